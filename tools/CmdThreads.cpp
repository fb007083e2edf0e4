// relink: rebuilds the conversations of a forum and prints them as an indented tree.
// FORUM is the forum's file base, as for dump-forum (e.g. Donnees/Serveur-1/fr.comp.test).
#include "ToolCommand.h"

#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace vostrel::tool {

namespace {

const char *const kUsage = "relink [--dry-run] FORUM";

// Prints m and everything below it, indented two spaces per depth level. vus is shared across
// calls, so each message is printed once over the whole run.
void imprimer(QTextStream &out, TUnMessageMem *m, int profondeur,
              const QMultiHash<int, TUnMessageMem *> &enfants, QSet<const TUnMessageMem *> &vus)
{
    // Depth-first with an explicit stack: a corrupt Pere cycle cannot keep it going.
    std::vector<std::pair<TUnMessageMem *, int>> pile{{m, profondeur}};
    while (!pile.empty()) {
        auto [x, p] = pile.back();
        pile.pop_back();
        // A message already printed is skipped, which ends both cycles and repeated visits.
        if (vus.contains(x))
            continue;
        vus.insert(x);
        // An unread message ends with " *".
        out << QString(p * 2, u' ') << x->Numero << ' ' << QString::fromUtf8(x->MessageID()) << (x->Lu ? "" : " *");
        if (x->estDebutConversation())
            out << "  (" << x->NbFils << ")";
        if (!x->References().isEmpty())
            out << "  refs=" << QString::fromUtf8(x->References());
        out << "\n";
        std::vector<TUnMessageMem *> fils;
        for (auto it = enfants.constFind(x->Numero); it != enfants.cend() && it.key() == x->Numero; ++it)
            fils.push_back(it.value());
        // Children are pushed from highest to lowest number, so the stack pops them in ascending
        // order. Children 7, 3 and 5 are pushed as 7, 5, 3, and 3 prints first.
        std::sort(fils.begin(), fils.end(), [](auto *a, auto *b) { return a->Numero > b->Numero; });
        for (TUnMessageMem *f : fils)
            pile.emplace_back(f, p + 1);
    }
}

int relink(Invocation &inv)
{
    QStringList args = inv.args;
    // --dry-run is accepted in any position and removed before the arguments are counted.
    const bool essai = args.removeAll(QStringLiteral("--dry-run")) > 0;
    if (args.size() != 1)
        return inv.usageError(QString::fromUtf8(kUsage));
    QString base = args[0];
    // Either forum file can be given: "base-var.vrx" and "base-fix.vrx" both become "base".
    for (const char *suffixe : {"-var.vrx", "-fix.vrx"})
        if (base.endsWith(QString::fromUtf8(suffixe)))
            base.chop(int(qstrlen(suffixe)));
    if (QFileInfo(base).isRelative())
        base = inv.ctx.folders.workRoot + base;
    TUnForum forum;
    // The forum record is built here rather than taken from the registry, so the files are opened
    // by path alone.
    forum.Numero = 1;
    forum.Serveur = 1;
    forum.Abonne = true;
    TMonForum store(inv.ctx);
    // A dry run opens the store read-only and, further down, never calls Fermer.
    store.LectureSeule = essai;
    store.Ouvrir(&forum, ForumFichiers{QDir::cleanPath(base)});
    if (!store.estCharge())
        return 1;
    int deplaces = 0;
    // Each rebuild signal is counted as one moved message.
    QObject::connect(&store, &TMonForum::OnReconstruitArborescence, [&](TUnMessageMem *, int, int, bool) { ++deplaces; });
    store.ReconstruireThreads(nullptr, false, false);

    QMultiHash<int, TUnMessageMem *> enfants;
    // Children are keyed by parent number; conversation starts and messages with no positive Pere
    // are left out.
    for (int i = 0; i < store.count(); ++i)
        if (TUnMessageMem *m = store.MessageSelonIndice(i); m && !m->estDebutConversation() && m->Pere > 0)
            enfants.insert(m->Pere, m);
    QSet<const TUnMessageMem *> vus;
    for (int i = 0; i < store.count(); ++i)
        if (TUnMessageMem *m = store.MessageSelonIndice(i); m && m->estDebutConversation())
            imprimer(inv.out, m, 0, enfants, vus);
    // Messages no start leads to (a missing start or a cycle) are shown apart.
    for (int i = 0; i < store.count(); ++i)
        if (TUnMessageMem *m = store.MessageSelonIndice(i); m && !vus.contains(m)) {
            inv.out << "? ";
            imprimer(inv.out, m, 0, enfants, vus);
        }
    inv.out << "moved=" << deplaces << "\n";
    if (!essai && !store.Fermer())
        return 1;
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("relink", "relink [--dry-run] FORUM", relink);

} // namespace vostrel::tool
