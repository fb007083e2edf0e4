// The working root's server registry as every tool command opens it: the charset decoder behind its
// header hook, half-saved files told and restored as the main window does, and the local folders
// loaded at their step (so new forums never take a folder's number).
#pragma once

#include "ToolCommand.h"

#include "display/charset/EncodageDecodage.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"

#include <memory>

namespace vostrel::tool {

class ToolRegistry {
public:
    // readOnly: nothing is saved at the end (dumps, look-ups).
    explicit ToolRegistry(Invocation &inv, bool readOnly = false);
    ToolRegistry(const ToolRegistry &) = delete;
    ToolRegistry &operator=(const ToolRegistry &) = delete;

    TMonServeur &operator*() { return *reg; }
    TMonServeur *operator->() { return reg.get(); }

    // A subscribed forum by number or by name (every server).
    TUnForum *forum(const QString &arg);
    // A server by code or by address.
    TUnServeur *server(const QString &arg);
    // Opens the forum's store read-only and finds a message that is not deleted; nullptr after an
    // error line when the files cannot be read or there is no such message.
    TUnMessageMem *storedMessage(TMonForum &store, const TUnForum &forum, int numero);

    TEncodageDecodage encodage;
    std::unique_ptr<TMonServeur> reg;
    std::unique_ptr<TDossiersLocaux> dossiers;  // hung on reg's folder step

private:
    QTextStream &m_err;
};

} // namespace vostrel::tool
