#pragma once
// One overview (XOVER) line into a message record: number, subject, From, date, Message-ID,
// References, bytes, lines, separated by TABs (RFC 2980 2.8 / RFC 3977 8.3). Subject and From
// stay in their header encoding; decoding is the store's job. Hot path of a refresh.
#include "store/TextArena.h"
#include "store/UnMessageMem.h"
#include "transport/Rfc822Date.h"

namespace vostrel {

// False when the line has no valid article number (>= 1). An empty or unreadable date gives 0.
// The record's References keep the text up to its last ">".
// With an arena the record's texts are written there and borrowed (no allocation per record);
// the arena must then outlive the record.
bool parseOverviewLine(QByteArrayView line, TUnMessageMem &out, rfc822::ZoneOffsets &zones,
                       TextArena *arena = nullptr);

// The References text up to its first ">": the conversation's first message.
QByteArrayView rootIdOf(QByteArrayView references);

} // namespace vostrel
