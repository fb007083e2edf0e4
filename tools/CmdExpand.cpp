// expand: a template filled from a stored message of a subscribed forum, as an attribution line
// or a column of the message list would show it. FORUM is a forum number or name.
#include "ToolCommand.h"
#include "ToolRegistry.h"

#include "compose/Signatures.h"
#include "shell/ConfigStore.h"
#include "shell/Options.h"
#include "store/Conversations.h"
#include "store/MonForum.h"

#include <QFileInfo>

namespace vostrel::tool {

namespace {

const char *const kUsage = "expand TEMPLATE FORUM NUMBER";

int expand(Invocation &inv)
{
    if (inv.args.size() != 3)
        return inv.usageError(QString::fromUtf8(kUsage));
    bool numeroOk = false;
    const int numero = inv.args[2].toInt(&numeroOk);
    if (!numeroOk || numero <= 0)
        return inv.usageError(QString::fromUtf8(kUsage));

    Options options;
    ConfigStore config;
    const QString ini = inv.ctx.folders.workRoot + QStringLiteral("vostrel2.ini");
    if (QFileInfo::exists(ini) && config.open(ini))
        options.ReadAllOptions(config);

    ToolRegistry r(inv, true);
    r->OnMiseEnFormeSujet = [&r](QString &s) { s = r.encodage.NormaliseSubject(s, false, false); };
    TUnForum *forum = r.forum(inv.args[1]);
    if (!forum) {
        inv.err << "error: no subscribed forum " << inv.args[1] << Qt::endl;
        return 1;
    }
    TMonForum store(inv.ctx);
    TUnMessageMem *m = r.storedMessage(store, *forum, numero);
    if (!m)
        return 1;

    TSignatures signatures(*r, &options);
    TContexteBalises c;
    c.message = m;
    c.conversations = &store.conversations();
    // As a reply to the message's parent: its subject is the one "[SUJETCHANGE+NOM]" compares with.
    if (m->Pere > 0)
        c.autre = store.MessageSelonNumero(m->Pere);
    c.nbReponses = int(store.conversations().Descendants(*m).size());
    c.avecForum = true;
    c.forum = forum->Nom;
    c.forums = forum->Nom;
    inv.out << signatures.ExpandPlaceholders(inv.args[0], c) << "\n";
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("expand", "expand TEMPLATE FORUM NUMBER   a template filled from a stored message", expand);

} // namespace vostrel::tool
