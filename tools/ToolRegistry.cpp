/*
 * Builds the server registry the way every tool command needs it: it loads the charset decoder,
 * creates the registry, hooks save problems to notifier warnings and invalid rule patterns to
 * error lines, attaches the local folders and only then activates the registry. The look-ups
 * resolve forums and servers from command-line text, and storedMessage opens a forum read-only to
 * fetch one message.
 */
#include "ToolRegistry.h"

#include "store/ListFile.h"
#include "store/UnForum.h"

namespace vostrel::tool {

// Order matters here: the decoder is loaded before the registry points at it, and the folders are
// attached before setActive.
ToolRegistry::ToolRegistry(Invocation &inv, bool readOnly) : m_err(inv.err)
{
    encodage.Load(inv.ctx.folders.charsetFolder());
    reg = std::make_unique<TMonServeur>(inv.ctx);
    reg->IgnoreModif = readOnly;
    // As the main window does: the user is told, and the last complete save comes back.
    reg->OnProblemeSauvegarde = [&inv](int code, const QString &, bool &) {
        if (inv.ctx.notifier)
            inv.ctx.notifier->warning(listfile::restoreMessage(code));
    };
    reg->DecodeurEntetes = &encodage;
    reg->ReglesMessages.OnInvalidPattern = [&inv](const QString &p, const QString &e) {
        inv.err << "warning: invalid pattern " << p << ": " << e << Qt::endl;
    };
    dossiers = std::make_unique<TDossiersLocaux>(inv.ctx, *reg);
    dossiers->brancher();
    reg->setActive(true);
}

TUnForum *ToolRegistry::forum(const QString &arg)
{
    bool isNumber = false;
    const int n = arg.toInt(&isNumber);
    if (isNumber)
        return reg->ForumSelonNumero(n);
    // A name is matched only among subscribed forums; the first match wins, whichever server it
    // belongs to.
    for (int i = 0; i < reg->NbForums(); ++i)
        if (TUnForum *f = reg->Forum(i); f && f->Abonne && f->Nom == arg)
            return f;
    return nullptr;
}

TUnServeur *ToolRegistry::server(const QString &arg)
{
    bool isCode = false;
    const int code = arg.toInt(&isCode);
    // A numeric code that is 0 or less gives nullptr without a look-up; non-numeric text is taken
    // as an address.
    return isCode ? (code > 0 ? reg->ServeurSelonCode(code) : nullptr) : reg->ServeurSelonAdresse(arg);
}

TUnMessageMem *ToolRegistry::storedMessage(TMonForum &store, const TUnForum &forum, int numero)
{
    store.LectureSeule = true;  // the forum stays as it is
    store.Ouvrir(*reg, forum.Numero);
    if (!store.estCharge()) {
        m_err << "error: the forum's files could not be read" << Qt::endl;
        return nullptr;
    }
    TUnMessageMem *m = store.MessageSelonNumero(numero);
    // Deleted messages, or any state other than emNormal, count as missing.
    if (!m || m->Etat != emNormal) {
        m_err << "error: no message " << numero << " in " << forum.Nom << Qt::endl;
        return nullptr;
    }
    return m;
}

} // namespace vostrel::tool
