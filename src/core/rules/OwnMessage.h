#pragma once
// Whether the user wrote a message, judged from its From text against the identity in force for
// the current forum (name N, address A). Comparisons are exact, byte for byte.
#include "rules/UneRegleMessage.h"

#include <QString>
#include <functional>

namespace vostrel {

struct OwnIdentity {
    QString name;     // N
    QString address;  // A
};

using AddressSplitter = std::function<void(const QString &author, QString &name, QString &address)>;
using HeaderDecoder = std::function<QString(const QString &header)>;

bool IsOwnMessage(const QString &from, const OwnIdentity &me, const AddressSplitter &split, const HeaderDecoder &decode);

// The main window's answer to the store's filter event: the user's own new headers are marked as
// such, and their conversation followed when the option says so.
void addOwnMessageActions(TFiltrageMessage &actions, bool own, bool followOwn);

} // namespace vostrel
