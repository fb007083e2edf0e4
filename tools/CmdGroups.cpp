// The group list of a registered server: optionally fetched again (full list, new groups,
// descriptions), then printed with its marks, optionally filtered like the window's filter box.
// A fetch that fails or is cut leaves the saved list as it was.
#include "ToolCommand.h"
#include "ToolRegistry.h"

#include "store/MonServeur.h"
#include "transport/ListeGroupes.h"
#include "transport/NntpWaitSession.h"

#include <QEventLoop>

namespace vostrel::tool {

namespace {

const char *const kUsage = "groups SERVER [--refresh] [--new] [--descriptions] [--regexp] [FILTER]";

// Runs one list command; on success applies it and saves the list. False on failure.
bool recuperer(Invocation &inv, TMonServeur &reg, TUnServeur &s, TReceptionGroupes::Genre genre)
{
    using Kind = NntpWaitSession::Kind;
    const Kind kind = genre == TReceptionGroupes::Genre::Liste ? Kind::Groups
        : genre == TReceptionGroupes::Genre::Nouveaux          ? Kind::NewGroups
                                                               : Kind::Descriptions;
    TReceptionGroupes reception(genre);
    NntpWaitSession w(kind, NntpServerSettings::from(s));
    w.onLine = [&reception](const QByteArray &ligne, int) { reception.ajouter(ligne); };
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&w, &NntpWaitSession::finished, &loop, [&](bool r) {
        ok = r;
        loop.quit();
    });
    if (!w.start()) {
        inv.err << "error: " << w.session().ErrorMessage() << Qt::endl;
        return false;
    }
    loop.exec();
    if (!ok) {
        inv.err << "error: " << w.errorMessage() << " (" << reception.recues()
                << " lines received, the saved list is unchanged)" << Qt::endl;
        return false;
    }
    const int resultat = reception.appliquer(reg, s.Code, inv.ctx.now());
    inv.err << reception.bilan(resultat).replace(QStringLiteral("\r\n"), QStringLiteral("; ")) << Qt::endl;
    if (!reg.EnregistrerListeForums(s.Code, false)) {
        inv.err << "error: the group list could not be saved" << Qt::endl;
        return false;
    }
    return true;
}

int run(Invocation &inv)
{
    QStringList a = inv.args;
    if (a.isEmpty())
        return inv.usageError(QString::fromLatin1(kUsage));
    const QString serveurArg = a.takeFirst();
    QList<TReceptionGroupes::Genre> commandes;
    bool regexp = false;
    QString filtre;
    for (const QString &arg : std::as_const(a)) {
        if (arg == QStringLiteral("--refresh"))
            commandes << TReceptionGroupes::Genre::Liste;
        else if (arg == QStringLiteral("--new"))
            commandes << TReceptionGroupes::Genre::Nouveaux;
        else if (arg == QStringLiteral("--descriptions"))
            commandes << TReceptionGroupes::Genre::Descriptifs;
        else if (arg == QStringLiteral("--regexp"))
            regexp = true;
        else if (arg.startsWith(QStringLiteral("--")) || !filtre.isEmpty())
            return inv.usageError(QString::fromLatin1(kUsage));
        else
            filtre = arg;
    }
    // Writable even for a plain listing: loading the list merges (and removes) the new-groups file.
    ToolRegistry tools(inv);
    TMonServeur &reg = *tools;
    TUnServeur *s = tools.server(serveurArg);
    if (!s || s->Code < 0 || !s->VraiServeur) {
        inv.err << "error: no registered server " << serveurArg << Qt::endl;
        return 1;
    }
    reg.ChargerListeForums(s->Code);
    int rc = 0;
    for (TReceptionGroupes::Genre g : std::as_const(commandes))
        if (!recuperer(inv, reg, *s, g)) {
            rc = 1;
            break;
        }

    TLignesForums lignes;
    lignes.reconstruire(reg, s->Code, false);
    lignes.setFiltre(filtre, regexp);
    if (!lignes.filtreValide()) {
        inv.err << "error: invalid regular expression " << filtre << Qt::endl;
        return 2;
    }
    const int correspondances = lignes.appliquerFiltre();
    const int n = filtre.isEmpty() ? lignes.count() : correspondances;
    // Marks: A subscribed, N new, then the posting status y (allowed), n (no posting), m (moderated).
    for (int i = 0; i < n; ++i) {
        const TUnForum &f = *lignes.forum(i);
        const QChar statut = f.Statut == 0 ? u'y' : f.Statut == 2 ? u'm' : u'n';
        inv.out << (f.Abonne ? u'A' : u'-') << (f.Nouveau ? u'N' : u'-') << statut << '\t' << f.Numero << '\t' << f.Nom
                << '\t' << QString(f.Description).replace(u'\t', u' ') << '\n';
    }
    inv.out.flush();
    int tous = 0, abonnes = 0;
    reg.CompteForums(s->Code, tous, abonnes);
    inv.err << tous << " forums, " << abonnes << " subscribed";
    if (!filtre.isEmpty())
        inv.err << ", " << correspondances << " matching";
    inv.err << Qt::endl;
    if (!reg.enregistrer()) {
        inv.err << "error: the registry could not be saved" << Qt::endl;
        rc = 1;
    }
    return rc;
}

} // namespace

VOSTREL_TOOL_COMMAND("groups", kUsage, run);

} // namespace vostrel::tool
