// Local folders on the command line: folders (list, add, rename, delete) and save-to-folder, which
// stores a copy of a forum's message, record and body, in a folder as the program's copy command does.
#include "ToolRegistry.h"

#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <algorithm>
#include <vector>

namespace vostrel::tool {

namespace {

const char *const kUsageFolders = "folders [list | add NAME | rename OLD NEW | delete NAME]";
const char *const kUsageSave = "save-to-folder FORUM NUMBER FOLDER";

QString uneLigne(QString s)
{
    return s.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
}

// A folder by number or by name: save folders first, then the fixed ones ("E", "A", "B").
TUnForum *dossier(ToolRegistry &r, const QString &arg)
{
    bool estNumero = false;
    const int n = arg.toInt(&estNumero);
    if (estNumero) {
        TUnForum *f = r->ForumSelonNumero(n);
        return f && f->Serveur >= TDossiersLocaux::kServeurMessages ? f : nullptr;
    }
    if (TUnForum *f = r.dossiers->DossierSelonNom(TDossiersLocaux::kServeurSauvegarde, arg))
        return f;
    return r.dossiers->DossierSelonNom(TDossiersLocaux::kServeurMessages, arg);
}

int folders(Invocation &inv)
{
    const QStringList &a = inv.args;
    const QString action = a.value(0, QStringLiteral("list"));
    const int attendus = action == QStringLiteral("list") ? 1 : action == QStringLiteral("rename") ? 3 : 2;
    if (a.size() > attendus || (a.size() != attendus && action != QStringLiteral("list"))
        || !QStringList{QStringLiteral("list"), QStringLiteral("add"), QStringLiteral("rename"), QStringLiteral("delete")}
                .contains(action))
        return inv.usageError(QString::fromUtf8(kUsageFolders));

    ToolRegistry r(inv, action == QStringLiteral("list"));
    if (action == QStringLiteral("list")) {
        // number, server, name, shown name, stored messages; by server, then number
        std::vector<const TUnForum *> liste;
        for (int i = 0; i < r->NbForums(); ++i)
            if (const TUnForum *f = r->Forum(i); f->Abonne && f->Serveur >= TDossiersLocaux::kServeurMessages)
                liste.push_back(f);
        std::sort(liste.begin(), liste.end(), [](const TUnForum *x, const TUnForum *y) {
            return std::pair(x->Serveur, x->Numero) < std::pair(y->Serveur, y->Numero);
        });
        for (const TUnForum *f : liste)
            inv.out << f->Numero << '\t' << f->Serveur << '\t' << uneLigne(f->Nom) << '\t' << uneLigne(f->NomLocal)
                    << '\t' << f->Total << '\n';
        return 0;
    }
    if (action == QStringLiteral("add")) {
        if (a[1].trimmed().isEmpty()) {
            inv.err << "error: a folder needs a name" << Qt::endl;
            return 1;
        }
        const TUnForum *f = r.dossiers->AjouterDossier(a[1]);  // saves the folder list, or adds nothing
        if (!f) {
            inv.err << "error: folder not created: " << a[1] << Qt::endl;
            return 1;
        }
        inv.out << "folder " << f->Numero << " " << uneLigne(f->Nom) << "\n";
        return 0;
    }
    TUnForum *f = dossier(r, a[1]);
    if (!f) {
        inv.err << "error: no folder " << a[1] << Qt::endl;
        return 1;
    }
    if (f->Serveur != TDossiersLocaux::kServeurSauvegarde) {
        inv.err << "error: " << a[1] << " is a fixed folder" << Qt::endl;
        return 1;
    }
    const int numero = f->Numero;
    if (action == QStringLiteral("rename")) {
        if (a[2].trimmed().isEmpty()) {
            inv.err << "error: a folder needs a name" << Qt::endl;
            return 1;
        }
        if (!r.dossiers->RenommerDossier(numero, a[2])) {  // saves the folder list
            inv.err << "error: folder not renamed: " << a[1] << " -> " << a[2] << Qt::endl;
            return 1;
        }
        inv.out << "folder " << numero << " " << uneLigne(f->Nom) << "\n";
        return 0;
    }
    // delete: the question goes to the console asker (--yes confirms).
    if (!r.dossiers->SupprimerDossier(numero)) {  // saves the folder list
        inv.err << "error: folder not deleted: " << a[1] << " (confirm with --yes or a writable root)" << Qt::endl;
        return 1;
    }
    inv.out << "deleted " << numero << "\n";
    return 0;
}

int saveToFolder(Invocation &inv)
{
    if (inv.args.size() != 3)
        return inv.usageError(QString::fromUtf8(kUsageSave));
    bool numeroOk = false;
    const int numero = inv.args[1].toInt(&numeroOk);
    if (!numeroOk || numero <= 0)
        return inv.usageError(QString::fromUtf8(kUsageSave));

    ToolRegistry r(inv);
    TUnForum *forum = r.forum(inv.args[0]);
    if (!forum || forum->Serveur >= TDossiersLocaux::kServeurMessages) {
        inv.err << "error: no subscribed forum " << inv.args[0] << Qt::endl;
        return 1;
    }
    TUnForum *cible = dossier(r, inv.args[2]);
    if (!cible) {
        inv.err << "error: no folder " << inv.args[2] << Qt::endl;
        return 1;
    }
    if (cible == r.dossiers->AEnvoyer()) {
        // A message there without its send-queue entry would never leave nor be seen as sent.
        inv.err << "error: the outbox is kept by the send queue" << Qt::endl;
        return 1;
    }
    TMonForum store(inv.ctx);  // the source forum stays as it is
    TUnMessageMem *m = r.storedMessage(store, *forum, numero);
    if (!m)
        return 1;
    QByteArray article;
    if (!store.LireCorps(m, article) || article.isEmpty()) {
        inv.err << "error: the body of message " << numero << " is not stored" << Qt::endl;
        return 1;
    }
    // The copy keeps its place in the conversation: the ancestors' IDs, then what never resolved.
    QByteArray references = store.conversations().ConstruireReferences(numero, false);
    if (!m->References().isEmpty())
        references += (references.isEmpty() ? "" : " ") + m->References().toByteArray();
    // One step: the copy and the folder's counters are saved together, or nothing is left.
    if (!r.dossiers->AjouterAuDossier(*cible, m, article, 0, false, premierID(references), references)) {
        inv.err << "error: not saved (already in the folder, or a file could not be written)" << Qt::endl;
        return 1;
    }
    inv.out << "saved " << cible->DernierMessageLocal << " in " << uneLigne(cible->Nom) << "\n";
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("folders", "folders [list | add NAME | rename OLD NEW | delete NAME]", folders);
VOSTREL_TOOL_COMMAND("save-to-folder", "save-to-folder FORUM NUMBER FOLDER", saveToFolder);

} // namespace vostrel::tool
