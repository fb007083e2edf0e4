#pragma once
// The e-mail address check shared by the set-up, server and forum dialogs, and the byte counts of
// the disk-usage window. Thread: the UI thread (CheckEmail asks the user through the context).
#include "shell/AppContext.h"

#include <QString>
#include <functional>

namespace vostrel {

enum class EmailVerdict { Ok, NoAt, Refused };

// The rules alone: letters and digits anywhere, "+" only before the "@", "-", "." and "_" never
// first, last or next to the "@", exactly one "@" with something on both sides. Blanks around the
// address are ignored.
EmailVerdict analyseEmail(const QString &address);

// True when the address may be used. A refused From address can still be kept by the user's yes;
// a refused Reply-To cannot (replyTo). showPage, when given, brings the field's page to the front
// before a refusal is shown.
bool CheckEmail(AppContext &ctx, const QString &address, bool replyTo, const std::function<void()> &showPage = {});

// The byte count in kilobytes rounded up, digits grouped by three with blanks, then "ko":
// 1 300 000 bytes -> "1 270ko".
QString FormatKilobytes(quint64 bytes);

} // namespace vostrel
