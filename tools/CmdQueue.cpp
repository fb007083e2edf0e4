// The send queue on the command line: the same outbox ("envois.vrx" and "Messages/A/*.new") the
// program keeps. list, send (every entry due, one after the other), retry N, drop N, and add / mail
// to queue an article file for a forum or as an e-mail.
#include "CmdQueue.h"
#include "ToolRegistry.h"

#include "compose/ArticleSortant.h"
#include "compose/MonEnvoiBis.h"
#include "shell/ConfigStore.h"
#include "shell/DateUtil.h"
#include "store/MonForum.h"

#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace vostrel::tool {

namespace {

// Runs the "queue" command over the program's outbox. It opens the registry and a TMonEnvoiBis
// queue, and swaps in a RefusalAsker that answers the refusal question from --on-refusal. Then it
// dispatches on the action word. livrer drives deliveries inside a local QEventLoop fed by the
// queue's OnFinLivraison and OnPasseTerminee signals. configurerQueue connects a sent cancel to
// marquerAnnule, which marks the cancelled message deleted in its forum. Two scope guards restore
// the previous asker and save the registry on every return, the save only when folder or forum
// records changed. This usage text is printed for every malformed command.
const char *const kUsageQueue = "queue [list | send [--on-refusal retry|drop|drafts] | retry N | drop N | "
                                "add [--hold SECONDS] FORUM FILE | mail [--hold SECONDS] FILE]";

// The refusal question ("[envoi18]") answered by an option instead of the global --yes / --no,
// whose "no" would delete the message.
class RefusalAsker : public Asker {
public:
    // Does not own inner, and inner may be null; refus is the fixed answer given to the three-way
    // refusal prompt.
    RefusalAsker(Asker *inner, Answer refus) : m_inner(inner), m_refus(refus) {}
    // With no inner asker, every yes/no question answers No.
    Answer question(const QString &t, bool s) override { return m_inner ? m_inner->question(t, s) : Answer::No; }
    // Prints the question text to stderr so the refusal reason stays visible, then returns m_refus
    // whatever the text or default.
    Answer questionCancel(const QString &t, bool) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(t));
        return m_refus;
    }
    Answer questionYesToAll(const QString &t, bool c) override
    {
        return m_inner ? m_inner->questionYesToAll(t, c) : Answer::No;
    }
    // Both prompts report failure when there is no inner asker.
    bool askNumber(const QString &a, const QString &b, int &v) override { return m_inner && m_inner->askNumber(a, b, v); }
    bool askText(const QString &a, const QString &b, QString &v) override { return m_inner && m_inner->askText(a, b, v); }

private:
    Asker *m_inner;
    Answer m_refus;
};

} // namespace

// Opens forum `forum` through the registry, looks up the message whose Message-ID is cible, and
// marks it deleted and read before saving the forum.
void marquerAnnule(Invocation &inv, TMonServeur &registre, int forum, const QByteArray &cible)
{
    TMonForum store(inv.ctx);
    store.Ouvrir(registre, forum);
    // A forum that does not load is skipped without any message.
    if (!store.estCharge())
        return;
    if (TUnMessageMem *m = store.MessageSelonID(cible)) {
        m->Supprime = true;
        store.MarquerLu(m, true);
    }
    // The forum is closed and saved even when no message matched cible.
    if (!store.Fermer())
        inv.err << "error: the forum could not be saved" << Qt::endl;
}

int livrer(Invocation &inv, TMonEnvoiBis &q, int seul, QList<QPair<int, int>> *resultats, bool afficher)
{
    // Both connections use boucle as their context, so they are dropped when it goes out of scope;
    // the reference captures never outlive this call.
    QEventLoop boucle;
    QObject::connect(&q, &TMonEnvoiBis::OnFinLivraison, &boucle, [&](int numero, int r) {
        if (resultats)
            resultats->append({numero, r});
        if (afficher)
            inv.out << numero << "\t" << (r == reEnvoye ? "sent" : r == reSupprime ? "deleted" : r == reBrouillon ? "drafts"
                                                              : r == reEchec ? "failed" : "waiting")
                << Qt::endl;
        // For a single entry, its first end of delivery ends the loop, whatever the result.
        if (seul)
            boucle.quit();
    });
    // The queue's own tick runs the next one; the run ends with a pass that starts nothing.
    QObject::connect(&q, &TMonEnvoiBis::OnPasseTerminee, &boucle, [&](bool livraison) {
        // A pass that started a delivery keeps the loop running; the next pass, started by the
        // queue's tick, decides again.
        if (!livraison)
            boucle.quit();
    });
    // The single entry goes through Reessayer and is then started directly; if EnvoyerEntree
    // refuses, the loop never runs and 1 is returned.
    if (seul) {
        q.Reessayer(seul);
        if (!q.EnvoyerEntree(seul))
            return 1;
    } else {
        // The queue's own timer is stopped so only the posted Envoyer(true) starts the run. The
        // zero-delay post makes any quit() it triggers happen after exec() has begun, where it is
        // not lost.
        q.TimerEnvoi().stop();
        QTimer::singleShot(0, &q, [&q] { q.Envoyer(true); });
    }
    boucle.exec();
    // Stopped again so the queue does not keep ticking after the run.
    q.TimerEnvoi().stop();
    return 0;
}

void configurerQueue(Invocation &inv, TMonEnvoiBis &q, TMonServeur &registre)
{
    // Without a configuration, SmtpAuthEnClair keeps the queue's default.
    if (inv.ctx.config)
        q.SmtpAuthEnClair = inv.ctx.config->readBool(QStringLiteral("Plus"), QStringLiteral("SmtpAuthEnClair"), false);
    // The lambda holds inv and registre by reference, so both must outlive q; the connection's
    // context is q itself.
    QObject::connect(&q, &TMonEnvoiBis::OnAnnulationEnvoyee, &q, [&inv, &registre](int forum, const QByteArray &cible) {
        marquerAnnule(inv, registre, forum, cible);
    });
}

namespace {

int queue(Invocation &inv)
{
    QStringList a = inv.args;
    // No arguments at all means "list".
    const QString action = a.isEmpty() ? QStringLiteral("list") : a.takeFirst();
    int attente = 0;
    // Yes is the answer that --on-refusal retry gives, so retry is the default.
    Answer refus = Answer::Yes;
    // Options are read right after the action word, and each one takes a value. A missing value,
    // an unknown option or an unknown --on-refusal word gives the usage error. A non-numeric
    // --hold becomes 0, which means no wait.
    while (!a.isEmpty() && a.first().startsWith(QStringLiteral("--"))) {
        const QString opt = a.takeFirst();
        if (a.isEmpty())
            return inv.usageError(QString::fromUtf8(kUsageQueue));
        const QString v = a.takeFirst();
        if (opt == QStringLiteral("--hold"))
            attente = v.toInt();
        else if (opt == QStringLiteral("--on-refusal") && (v == u"retry" || v == u"drop" || v == u"drafts"))
            refus = v == u"retry" ? Answer::Yes : v == u"drop" ? Answer::No : Answer::Cancel;
        else
            return inv.usageError(QString::fromUtf8(kUsageQueue));
    }
    ToolRegistry r(inv);
    // The outbox and sent-items counters live in the folder records of the registry.
    struct Enregistrer {
        TMonServeur &reg;
        ~Enregistrer()
        {
            if (reg.ModifDossiers || reg.ModifForums)
                reg.enregistrer();
        }
    } enregistrer{*r};
    TMonEnvoiBis q(inv.ctx, *r, *r.dossiers);
    q.setActive(true);
    configurerQueue(inv, q, *r);
    RefusalAsker asker(inv.ctx.asker, refus);
    // Declared after asker, so ctx.asker is put back before the RefusalAsker it points at is
    // destroyed.
    struct Remettre {
        AppContext &ctx;
        Asker *avant;
        ~Remettre() { ctx.asker = avant; }
    } remettre{inv.ctx, inv.ctx.asker};
    // From here every question asked through the context reaches the RefusalAsker.
    inv.ctx.asker = &asker;

    // One tab-separated line per entry: number, destination name, send date as ISO text, subject,
    // Message-ID.
    if (action == u"list" && a.isEmpty()) {
        for (const TUnEnvoiBis &e : q.Entrees())
            inv.out << e.Numero << "\t" << q.DestinationName(e.Destination) << "\t"
                    << dates::toIsoText(dates::fromDays(e.DateEnvoi)) << "\t" << QString::fromUtf8(e.Sujet) << "\t"
                    << QString::fromUtf8(e.MessageID) << "\n";
        return 0;
    }
    // "add" takes FORUM FILE and "mail" takes FILE, so a.last() is the file in both cases.
    if ((action == u"add" && a.size() == 2) || (action == u"mail" && a.size() == 1)) {
        QFile f(a.last());
        if (!f.open(QIODevice::ReadOnly)) {
            inv.err << "error: cannot read " << a.last() << Qt::endl;
            return 1;
        }
        const QByteArray article = f.readAll();
        int destination = -1;
        // For mail the destination stays -1 and the To header fills the subject slot of the entry;
        // for add it is replaced below by the Subject header.
        QByteArray sujet = entetes::valeur(article, "To", true);
        if (action == u"add") {
            const TUnForum *forum = r.forum(a[0]);
            // Only forums whose Serveur lies strictly between 0 and kServeurMessages are accepted;
            // 0, negative values and kServeurMessages and above are refused.
            if (!forum || forum->Serveur <= 0 || forum->Serveur >= TDossiersLocaux::kServeurMessages) {
                inv.err << "error: no forum of a news server " << a[0] << Qt::endl;
                return 1;
            }
            destination = forum->Numero;
            sujet = entetes::valeur(article, "Subject", false);
        }
        // Enqueue returns the new entry number, or 0 when the article was not queued.
        const int n = q.Enqueue(destination, sujet, article, entetes::valeur(article, "Message-ID", true));
        if (n == 0) {
            inv.err << "error: the article could not be queued" << Qt::endl;
            return 1;
        }
        inv.out << "queued " << n << Qt::endl;
        if (attente > 0)
            QThread::sleep(attente);  // stays alive, queued and not yet closed (crash tests)
        return 0;
    }
    bool ok = false;
    // With no argument, a.value(0) is empty and ok stays false, so the branch below is skipped.
    const int n = a.value(0).toInt(&ok);
    // N must be the only argument and a positive integer; it must also name an existing entry.
    if ((action == u"retry" || action == u"drop") && a.size() == 1 && ok && n > 0) {
        if (!q.Find(n)) {
            inv.err << "error: no entry " << n << " in the queue" << Qt::endl;
            return 1;
        }
        if (action == u"drop")
            return q.Finish(n, reSupprime) ? 0 : 1;
        // Online mode lets the delivery actually connect.
        q.setEnLigne(true);
        QList<QPair<int, int>> res;
        if (livrer(inv, q, n, &res) != 0) {
            inv.err << "error: entry " << n << " could not be sent now" << Qt::endl;
            return 1;
        }
        // Success only when a result came back for the entry and it was reEnvoye.
        return !res.isEmpty() && res.last().second == reEnvoye ? 0 : 1;
    }
    // Send exits 1 when any delivered entry ended other than sent; an empty or idle queue gives 0.
    if (action == u"send" && a.isEmpty()) {
        q.setEnLigne(true);
        QList<QPair<int, int>> res;
        // The return value is not checked because the all-entries path of livrer always returns 0.
        livrer(inv, q, 0, &res);
        for (const auto &p : std::as_const(res))
            if (p.second != reEnvoye)
                return 1;
        return 0;
    }
    // Every other combination, including extra arguments, ends here.
    return inv.usageError(QString::fromUtf8(kUsageQueue));
}

} // namespace

VOSTREL_TOOL_COMMAND("queue", kUsageQueue, queue);

} // namespace vostrel::tool
