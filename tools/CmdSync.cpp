// sync: brings the registered servers' articles into the working root, as the program does.
//   sync SERVER FORUM        refresh of that forum as the open forum (overview into the store, saved)
//   sync [SERVER]            a background pass (every server, or one): journals, body queues
//   sync SERVER FORUM --background   the same pass for that forum alone
//   --bodies                 also fetch bodies (refresh: the "also fetch bodies" command; background:
//                            header-mode forums get theirs as body-mode forums do)
// A progress line (counts, rate) goes to the terminal's standard error, then a summary. The files
// written are the program's own: after sync, the program shows the same forums.
#include "shell/Adresses.h"
#include "ToolCommand.h"
#include "ToolRegistry.h"

#include "plugins/Plugins.h"
#include "rules/AppliquerRegle.h"
#include "rules/OwnMessage.h"
#include "shell/ConfigStore.h"
#include "shell/Options.h"
#include "shell/SystemText.h"
#include "store/MonForum.h"
#include "transport/NntpCliPlus.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

namespace vostrel::tool {

namespace {

// Both the usage error and the registered help line use this string.
const char *const kUsage = "sync [SERVER [FORUM]] [--background] [--bodies] [--timeout SECONDS] [--plugins]";

// One line rewritten in place on a terminal; whole lines otherwise (at most one a second).
class Progression {
public:
    // m_tty is decided once, from whether file descriptor 2 (standard error) is a terminal; the
    // rate is measured from construction.
    explicit Progression(QTextStream &err) : m_err(err), m_tty(isatty(2)) { m_debut.start(); }
    void afficher(int lignes, int ecrits, int corps, bool forcer = false)
    {
        // Unless forced, a line less than 200 ms (terminal) or 1000 ms (other output) after the
        // last one is dropped. The first call always shows, because m_dernier has not been started
        // yet.
        if (!forcer && m_dernier.isValid() && m_dernier.elapsed() < (m_tty ? 200 : 1000))
            return;
        m_dernier.restart();
        // The elapsed milliseconds are held to at least 1, so the rate never divides by zero. For
        // example, 3000 lines after 1500 ms give 3000 / 1.5 = 2000/s.
        const double s = std::max<double>(m_debut.elapsed(), 1) / 1000.0;
        const QString ligne = QStringLiteral("%1 lines (%2/s), %3 new, %4 bodies")
                                  .arg(lignes)
                                  .arg(qint64(lignes / s))
                                  .arg(ecrits)
                                  .arg(corps);
        // On a terminal, the carriage return rewrites the same line, and the erase-to-end-of-line
        // sequence clears what a longer earlier line left behind.
        if (m_tty)
            m_err << '\r' << ligne << "\x1b[K";
        else
            m_err << ligne << '\n';
        m_err.flush();
        // This records that something was shown, so finir knows whether a terminal line is still
        // open.
        m_affiche = true;
    }
    void finir()
    {
        // Only a terminal line that was actually shown needs closing. Lines on other output
        // already end in a newline.
        if (m_tty && m_affiche)
            m_err << '\n';
        m_err.flush();
    }
    double secondes() const { return m_debut.elapsed() / 1000.0; }

private:
    QTextStream &m_err;
    bool m_tty;
    bool m_affiche = false;
    QElapsedTimer m_debut, m_dernier;
};

// When the forum has a name or an address in the registry, this installs a store filter that marks
// each message as the user's own or not, going by its sender and using the registry's header
// decoder. The lambda keeps a pointer to reg, so the registry must outlive the store's use of the
// hook. If both values are empty, no hook is installed.
void brancherProprietaire(TMonForum &store, TMonServeur &reg, TUnForum *f)
{
    const OwnIdentity moi{reg.InformationForum(f, 0), reg.InformationForum(f, 2)};
    if (moi.name.isEmpty() && moi.address.isEmpty())
        return;
    TMonServeur *r = &reg;
    store.OnFiltrageMessage = [moi, r](const TUnMessageMem &m, TFiltrageMessage &filtrage) {
        const QString de = fromSystemBytes(m.Emetteur());
        const bool propre = IsOwnMessage(
            de, moi, [](const QString &a, QString &n, QString &adr) { SplitAddress(a, n, adr); },
            [r](const QString &t) {
                QString x = t;
                r->DecoderEntete(x);
                return x;
            });
        addOwnMessageActions(filtrage, propre, false);
    };
}

// Parses the arguments, loads the options, resolves the server and forum, runs either the
// background pass or the open-forum refresh, and then saves the registry. It returns 0, 1 on a
// failure, or 2 on a usage error.
int run(Invocation &inv)
{
    QStringList positionnels;
    bool arrierePlan = false, corps = false, avecPlugins = false;
    int delai = 0;
    QStringList a = inv.args;
    // Options may sit anywhere among the positionals. A --timeout with nothing after it falls
    // through to the "--" branch and is a usage error. A non-numeric value gives 0, which leaves
    // the configured timeout unchanged.
    while (!a.isEmpty()) {
        const QString x = a.takeFirst();
        if (x == QStringLiteral("--background"))
            arrierePlan = true;
        else if (x == QStringLiteral("--bodies"))
            corps = true;
        else if (x == QStringLiteral("--plugins"))
            avecPlugins = true;
        else if (x == QStringLiteral("--timeout") && !a.isEmpty())
            delai = a.takeFirst().toInt();
        else if (x.startsWith(QStringLiteral("--")))
            return inv.usageError(QString::fromLatin1(kUsage));
        else
            positionnels << x;
    }
    if (positionnels.size() > 2)
        return inv.usageError(QString::fromLatin1(kUsage));
    // With zero or one positional, --background is implied; the flag only changes anything when a
    // forum is named.
    if (positionnels.size() < 2)
        arrierePlan = true;  // every forum of one server, or of all

    ConfigStore config;
    config.open(inv.ctx.folders.workRoot + QStringLiteral("vostrel2.ini"));
    Options options;
    options.ReadAllOptions(config);
    // Seconds are turned into milliseconds; for example, --timeout 30 sets 30000.
    if (delai > 0)
        options.DureeAvantTimeoutSynchro = delai * 1000;
    // The context points at locals of run, so these pointers are valid only while run is
    // executing.
    inv.ctx.config = &config;
    inv.ctx.options = &options;

    // --plugins: the plug-ins enabled in the root's plug-in folder answer the synchronisation's hooks.
    TPlugins plugins(inv.ctx);
    if (avecPlugins)
        plugins.Charger();
    // Without --plugins the plug-ins object is still built, but the pass and the refresh get null
    // hooks.
    TCrochetsSynchro *crochets = avecPlugins ? &plugins.crochetsSynchro() : nullptr;

    ToolRegistry outils(inv);
    TMonServeur &reg = *outils;
    plugins.Registre = &reg;
    reg.OnMiseEnFormeSujet = [&outils](QString &s) { s = outils.encodage.NormaliseSubject(s, false, false); };
    TUnServeur *serveur = nullptr;
    if (!positionnels.isEmpty()) {
        serveur = outils.server(positionnels[0]);
        // Only codes from 1 to 9999 are accepted; any other found server is reported as not
        // registered.
        if (!serveur || serveur->Code <= 0 || serveur->Code >= 10000) {
            inv.err << "error: no registered server " << positionnels[0] << Qt::endl;
            return 1;
        }
    }
    TUnForum *forum = nullptr;
    if (positionnels.size() == 2) {
        bool nombre = false;
        const int n = positionnels[1].toInt(&nombre);
        // serveur is non-null here, because two positionals were given. A numeric argument is
        // looked up by forum number across all servers, and the check below then rejects it if it
        // belongs to another server.
        forum = nombre ? reg.ForumSelonNumero(n) : reg.ForumSelonNom(serveur->Code, positionnels[1]);
        if (!forum || !forum->Abonne || forum->Serveur != serveur->Code) {
            inv.err << "error: no subscribed forum " << positionnels[1] << " on " << serveur->Adresse << Qt::endl;
            return 1;
        }
    }

    TStatutSynchro statut;
    statut.notifier = inv.ctx.notifier;
    TNntpCliPlus session;
    // When the option is not positive, 60000 ms is used.
    session.setTimeout(options.DureeAvantTimeoutSynchro > 0 ? options.DureeAvantTimeoutSynchro : 60000);
    QString derniereErreur;
    // Only the last status text carrying one of the three markers is kept. Any non-empty value
    // turns into exit code 1 after the run.
    QObject::connect(&statut, &TStatutSynchro::OnStatut, [&derniereErreur](const QString &t) {
        if (t.startsWith(QStringLiteral("Erreur")) || t.contains(QStringLiteral("ignoré")) || t.contains(QStringLiteral("timeout")))
            derniereErreur = t;
    });
    // --verbose: every completion line of the session too.
    if (auto *console = dynamic_cast<ConsoleNotifier *>(inv.ctx.notifier); console && console->verbose)
        QObject::connect(&statut, &TStatutSynchro::OnHistorique, [&inv](const QStringList &l) {
            inv.err << l.last() << Qt::endl;
        });
    Progression progression(inv.err);
    QEventLoop boucle;
    int rc = 0;

    // The background pass covers every server, or one server, or one forum, with 0 meaning no
    // restriction.
    if (arrierePlan) {
        TPasseSynchro passe(inv.ctx, reg, session, statut, crochets);
        passe.ServeurSeul = serveur ? serveur->Code : 0;
        passe.ForumSeul = forum ? forum->Numero : 0;
        passe.Store().CorpsForces = corps;
        passe.Minuterie().setInterval(1000);  // time-outs are watched each second
        QObject::connect(&passe, &TPasseSynchro::OnProgression, [&] {
            progression.afficher(passe.NbLignes(), passe.NbArticlesEcrits(), passe.NbCorps());
        });
        QObject::connect(&passe, &TPasseSynchro::OnFinPasse, [&](bool, int) { boucle.quit(); });
        // An early return here skips saving the registry.
        if (!passe.Demarrer()) {
            inv.err << "error: the pass could not start" << Qt::endl;
            return 1;
        }
        passe.Minuterie().start();
        // The loop is entered only while the pass is still running. A pass that finished inside
        // Demarrer already emitted OnFinPasse, and exec would wait forever.
        if (passe.EnCours())
            boucle.exec();
        passe.Minuterie().stop();
        // The display is forced, so the final counts show whatever the throttle says.
        progression.afficher(passe.NbLignes(), passe.NbArticlesEcrits(), passe.NbCorps(), true);
        progression.finir();
        // Let the QUIT go out before the session is destroyed.
        if (session.State() != nntpNotConnected) {
            // Waits for the close or for 2 s, whichever comes first.
            QTimer::singleShot(2000, &boucle, &QEventLoop::quit);
            QObject::connect(&session, &TNntpCli::OnSessionClosed, &boucle, &QEventLoop::quit);
            boucle.exec();
        }
        inv.out << "forums " << passe.NbForums() << ", lines " << passe.NbLignes() << ", new " << passe.NbArticlesEcrits()
                << ", bodies " << passe.NbCorps() << ", seconds " << QString::number(progression.secondes(), 'f', 2) << Qt::endl;
        if (passe.AlertesTrouvees())
            inv.out << "reply alerts " << int(passe.AlertesTrouvees()) << Qt::endl;
        // A recorded error line is printed after the summary and makes the exit code 1.
        if (!derniereErreur.isEmpty()) {
            inv.err << derniereErreur << Qt::endl;
            rc = 1;
        }
    } else {
        // forum is non-null here, since this branch needs two resolved positionals.
        TMonForum store(inv.ctx);
        store.Ouvrir(reg, forum->Numero);
        if (!store.estCharge()) {
            inv.err << "error: the forum's files could not be read" << Qt::endl;
            return 1;
        }
        // The message rules and the own-message filter are attached before the refresh, so
        // incoming articles go through them.
        brancherRegles(store, reg.ReglesMessages, forum->Serveur, forum->Numero);
        brancherProprietaire(store, reg, forum);
        TRafraichissement rafraichir(inv.ctx, reg, store, session, statut, crochets);
        rafraichir.BrancherForum();
        QString lien;
        // The link summary is taken when negotiation completes and appended as is to the summary;
        // it stays empty if negotiation never happens.
        QObject::connect(&session, &TNntpCliPlus::OnNegociee, [&] { lien = session.ResumeLien(); });
        rafraichir.RecupererCorps = corps;
        rafraichir.Quitter = true;  // the body queue is kept without asking
        bool echec = false;
        QObject::connect(&rafraichir, &TRafraichissement::OnProgression, [&] {
            progression.afficher(rafraichir.NbRecus(), rafraichir.NbNouveaux(), rafraichir.NbCorpsRecus());
        });
        QObject::connect(&rafraichir, &TRafraichissement::OnCorpsRecu, [&] {
            progression.afficher(rafraichir.NbRecus(), rafraichir.NbNouveaux(), rafraichir.NbCorpsRecus());
        });
        // quit has no effect on a loop that has not yet started. Queuing it through a zero timer
        // also covers an OnTermine emitted inside Rafraichir, before exec.
        QObject::connect(&rafraichir, &TRafraichissement::OnTermine, [&] {
            echec = !derniereErreur.isEmpty();
            QTimer::singleShot(0, &boucle, &QEventLoop::quit);
        });
        // Returning here skips both closing the store and saving the registry.
        if (!rafraichir.Rafraichir(true)) {
            inv.err << "error: the refresh could not start" << Qt::endl;
            return 1;
        }
        boucle.exec();
        progression.afficher(rafraichir.NbRecus(), rafraichir.NbNouveaux(), rafraichir.NbCorpsRecus(), true);
        progression.finir();
        // QUIT is sent only on a ready session and waited for (up to 2 s) only if Quit accepted
        // it.
        if (session.State() == nntpReady && session.Quit()) {
            QTimer::singleShot(2000, &boucle, &QEventLoop::quit);
            QObject::connect(&session, &TNntpCli::OnSessionClosed, &boucle, &QEventLoop::quit);
            boucle.exec();
        }
        // The count is read before Fermer closes the store.
        const int messages = store.count();
        // The registry's counters follow the store, as when the program closes the forum: the
        // forum tree shows the unread messages before the forum is first opened.
        forum->NonLu = store.NbNonLu();
        forum->Total = store.NbTotal();
        // Only a positive local number replaces the stored one, and the two high marks never move
        // back. For example, PlusGrandNumero 500 and DernierMessageLocal 520 give 520.
        if (store.DernierNumMessage() > 0)
            forum->DernierMessageLocal = store.DernierNumMessage();
        forum->PlusGrandNumero = qMax(forum->PlusGrandNumero, forum->DernierMessageLocal);
        forum->DernierMessageXOver = qMax(forum->DernierMessageXOver, forum->DernierMessageLocal);
        // A failed save still prints the summary, but the exit code becomes 1.
        const bool sauve = store.Fermer(false, false);
        inv.out << "lines " << rafraichir.NbRecus() << ", new " << rafraichir.NbNouveaux() << ", bodies "
                << rafraichir.NbCorpsRecus() << ", messages " << messages << ", seconds "
                << QString::number(progression.secondes(), 'f', 2) << ", received " << session.TotalReceived()
                << " bytes" << lien << Qt::endl;
        if (echec) {
            inv.err << derniereErreur << Qt::endl;
            rc = 1;
        }
        if (!sauve)
            rc = 1;
    }
    // Both branches reach this save; a failure sets exit code 1 even after a successful sync.
    if (!reg.enregistrer(false))
        rc = 1;
    return rc;
}

const char *const kUsageMode = "sync-mode SERVER FORUM none|count|headers|bodies";

// The forum's synchronisation mode, as the group list's menu sets it.
int mode(Invocation &inv)
{
    // The position in this list is the value cast to TTypeSynchro: none 0, count 1, headers 2,
    // bodies 3.
    static const QStringList noms = {QStringLiteral("none"), QStringLiteral("count"), QStringLiteral("headers"),
                                     QStringLiteral("bodies")};
    if (inv.args.size() != 3 || !noms.contains(inv.args[2]))
        return inv.usageError(QString::fromLatin1(kUsageMode));
    ToolRegistry outils(inv);
    const TUnServeur *s = outils.server(inv.args[0]);
    // Here the forum is looked up only by name on that server, never by number.
    TUnForum *f = s ? outils->ForumSelonNom(s->Code, inv.args[1]) : nullptr;
    if (!f || !f->Abonne) {
        inv.err << "error: no subscribed forum " << inv.args[1] << Qt::endl;
        return 1;
    }
    f->TypeSynchro = TTypeSynchro(noms.indexOf(inv.args[2]));
    // The forums are marked as changed before the registry is saved.
    outils->ModifForums = true;
    return outils->enregistrer(false) ? 0 : 1;
}

} // namespace

// The registrars run during static initialisation, before main reads the command table.
VOSTREL_TOOL_COMMAND("sync", kUsage, run);
VOSTREL_TOOL_COMMAND("sync-mode", kUsageMode, mode);

} // namespace vostrel::tool
