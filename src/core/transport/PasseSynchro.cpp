/*
 * Runs synchronisation passes over the registry's subscribed forums, one forum at a time, on a
 * shared session. Tick() starts a pass when one is due and watches for silence while it runs.
 * chercherForum() walks the servers by rising Ordre to pick the next forum, and forumSuivant() may
 * first ask that server for new groups. traiterForum() then either counts the group, or reads its
 * overview in chunks into the store and fetches the queued bodies through a pipeline of ARTICLE
 * requests, with the session's completions dispatched on m_phase by onRequestDone(). finForum()
 * adds each forum's counts to its record, and finPasse() saves the registry and reports a sound
 * code; moving to the next forum is a queued call that runs after the current handler returns.
 */
#include "transport/PasseSynchro.h"

#include "display/charset/EncodageDecodage.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"
#include "store/MonServeur.h"
#include "transport/CrochetsSynchro.h"
#include "transport/NntpReply.h"
#include "transport/OverviewReader.h"
#include "transport/SynchroCommun.h"
#include "transport/StatutSynchro.h"

#include <algorithm>
#include <climits>

namespace vostrel {

using namespace nntp;

namespace {

// Counts consecutive orders with no server at all; any order with a server resets it, so gaps of
// up to ten in the Ordre values are crossed before the pass ends.
constexpr int kOrdresSansServeur = 10;  // the pass ends after this many orders without a server
constexpr int kCorpsParEcriture = 20;   // bodies fetched between two writes of the queue
// The reply kinds searched for in a pass; a kind already in a forum's Couleurs is left out of that
// forum's search (see reponseGroupe).
constexpr uint8_t kAlertes = rrReponseThread | rrReponseBranche | rrReponseDirecte;

} // namespace

TPasseSynchro::TPasseSynchro(AppContext &ctx, TMonServeur &registre, TNntpCliPlus &session, TStatutSynchro &statut,
                             TCrochetsSynchro *crochets, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_registre(registre), m_session(session), m_statut(statut),
      m_crochets(crochets ? crochets : &crochetsSansVeto()), m_store(ctx, registre)
{
    m_session.ModeSynchro = true;
    brancherRegistre(m_session, m_registre);
    connect(&m_session, &TNntpCli::OnRequestDone, this, &TPasseSynchro::onRequestDone);
    connect(&m_session, &TNntpCli::OnMessageLines, this, &TPasseSynchro::onLignes);
    connect(&m_session, &TNntpCli::OnSessionClosed, this, &TPasseSynchro::onSessionClosed);
    m_store.DecodeHeader = [this](QByteArrayView v) {
        // Valid UTF-8 reads the same through a string: the decoder takes the bytes as they are.
        if (!m_registre.OnDecodeCharset && m_registre.DecodeurEntetes && isValidUtf8(v))
            return m_registre.DecodeurEntetes->DecodeHeader(v);
        QString t = fromSystemBytes(v);
        m_registre.DecoderEntete(t);
        return t;
    };
    // What the registry promises of OnDecodeCharset.
    m_store.DecodeNeutreSansMotCode = true;
    m_store.NormaliserSujet = [this](const QString &s) {
        QString t = s;
        if (m_registre.OnMiseEnFormeSujet)
            m_registre.OnMiseEnFormeSujet(t);
        return t;
    };
    // The bits gathered here choose the end-of-pass sound, and storing them in the forum's
    // Couleurs keeps later passes from searching that forum for the same kinds.
    connect(&m_store, &TMonForumSynchro::OnTrouveReponse, this, [this](int forum, uint8_t bits) {
        m_alertes |= bits;
        if (TUnForum *f = m_registre.ForumSelonNumero(forum)) {
            f->Couleurs |= bits;
            m_registre.ModifForums = true;
        }
        emit OnTrouveReponse(forum, bits);
        emit OnForumModifie(forum);
    });
    m_minuterie.setInterval(kTickMs);
    connect(&m_minuterie, &QTimer::timeout, this, &TPasseSynchro::Tick);
    // Opened once; each new-groups request clears it and writes from the start.
    m_nouveauxGroupes.open(QIODevice::ReadWrite);
}

TPasseSynchro::~TPasseSynchro()
{
    m_store.FermerSynchro();
}

// ---- starting, ticking, stopping ----------------------------------------------------------------

bool TPasseSynchro::Demarrer()
{
    // Refused while a pass runs or has timed out, while offline, and while the application closes.
    if (m_etat != epRepos || !EnLigne || m_ctx.flags.closing)
        return false;
    return demarrerPasse();
}

// At rest, starts a pass when one is due. During a pass it is a watchdog: data seen since the last
// tick restarts the silence timer, and silence as long as the time-out (60000 ms by default) calls
// timeout().
void TPasseSynchro::Tick()
{
    if (m_ctx.flags.closing || !EnLigne)
        return;
    const Options *o = m_ctx.options;
    if (m_etat == epRepos) {
        if (o && !o->Synchroniser)
            return;
        const qint64 frequence = o ? o->synchroniserFrequenceMs() : 600000;
        // Before any activity is known, the first tick starts a pass at once; without options the
        // frequency is 600000 ms.
        if (!m_activiteConnue || m_derniereActivite.elapsed() >= frequence)
            demarrerPasse();
        return;
    }
    if (m_session.ARecuDesDonnees()) {
        m_session.setARecuDesDonnees(false);
        m_dernieresDonnees.restart();
        return;
    }
    const int delai = o && o->DureeAvantTimeoutSynchro > 0 ? o->DureeAvantTimeoutSynchro : 60000;
    if (m_dernieresDonnees.elapsed() >= delai)
        timeout();
}

bool TPasseSynchro::demarrerPasse()
{
    if (!m_crochets->AutoriserPasse()) {
        // Asked again when the next pass is due.
        m_derniereActivite.restart();
        m_activiteConnue = true;
        return false;
    }
    m_etat = epEnCours;
    m_phase = phRien;
    m_nbLignes = m_nbEcrits = m_nbCorps = m_nbForums = 0;
    m_alertes = 0;
    m_nouvelles = false;
    m_serveursIgnores.clear();
    m_serveursVus.clear();
    m_forumsVus.clear();
    m_serveur = 0;
    m_forum = 0;
    // The pass starts at the lowest Ordre among servers with a code from 1 to 9999, so Ordre
    // values 3 and 1 give 1; INT_MIN marks that none was found, and 0 is then used.
    m_ordre = INT_MIN;
    for (int i = 0; i < m_registre.NbServeur(); ++i)
        if (const TUnServeur *s = m_registre.ServeurSelonIndex(i); s && s->Code > 0 && s->Code < 10000)
            m_ordre = m_ordre == INT_MIN ? s->Ordre : std::min(m_ordre, s->Ordre);
    if (m_ordre == INT_MIN)
        m_ordre = 0;
    // A data flag left from before the pass must not count as this pass's activity.
    m_session.setARecuDesDonnees(false);
    m_dernieresDonnees.restart();
    m_derniereActivite.restart();
    m_activiteConnue = true;
    m_progression.start();
    m_statut.Statut(rs("[princ53]Début synchro ..."));
    emit OnDebutPasse();
    forumSuivant();
    return true;
}

// Same as Arreter(), except that the status line says the synchro is disabled.
void TPasseSynchro::Desactiver()
{
    if (m_etat == epRepos)
        return;
    interrompre();
    m_statut.Statut(QStringLiteral("Synchro désactivée"));
    m_etat = epRepos;
}

void TPasseSynchro::Arreter()
{
    if (m_etat == epRepos)
        return;
    interrompre();
    m_etat = epRepos;
}

// Gives up the forum being synchronised, as when it is opened; returns false when no pass runs or
// when another forum is in progress.
bool TPasseSynchro::LaisserForum(int forum)
{
    if (m_etat == epRepos || forum <= 0 || m_forum != forum)
        return false;
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("Synchro"), QStringLiteral("forum ouvert : passage au forum suivant"));
    m_forum = 0;  // answers still on their way are not this forum's
    if (m_phase == phNouveauxGroupes)
        return true;  // the server's check ends first, then the next forum
    m_store.RemettreCorps();
    finForum();
    fermerSession();
    suivantPlusTard();
    return true;
}

// The forum in progress is saved as it stands (the journal and the queue stay consistent), the
// session closes.
void TPasseSynchro::interrompre()
{
    m_store.RemettreCorps();
    finForum();
    fermerSession();
    m_phase = phRien;
}

void TPasseSynchro::fermerSession()
{
    m_session.setMemoAction(aecRien);  // no reconnection for an abandoned action
    // QUIT is sent only from the ready state; any other state except not connected is aborted
    // instead.
    if (m_session.State() == nntpReady)
        m_session.Quit();
    else if (m_session.State() != nntpNotConnected)
        m_session.Abort();
}

// Works in two stages. The first silence of a pass moves to epTimeout and skips the current
// server, with the timer restarted so the next stage needs another full delay. The state stays
// epTimeout until the pass ends, so any later silence ends the pass.
void TPasseSynchro::timeout()
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("Synchro"), QStringLiteral("TIMEOUT synchro"));
    if (m_etat == epEnCours) {
        m_etat = epTimeout;
        m_statut.Statut(QStringLiteral("Timeout"));
        m_dernieresDonnees.restart();
        const TUnServeur *s = m_registre.ServeurSelonCode(m_serveur);
        serveurIgnore(s ? s->Adresse : QString());
        return;
    }
    // Silence again after a first time-out: the pass stops.
    m_statut.Statut(QStringLiteral("Synchro : timeout"));
    m_store.RemettreCorps();
    finForum();
    fermerSession();
    m_statut.Statut(QStringLiteral("Fin timeout"));
    finPasse();
}

// The rest of the current server is skipped for this pass.
void TPasseSynchro::serveurIgnore(const QString &hote)
{
    // Added once; serveurPret() then refuses the server for the rest of the pass.
    if (m_serveur > 0 && !m_serveursIgnores.contains(m_serveur))
        m_serveursIgnores << m_serveur;
    m_store.RemettreCorps();
    finForum();
    fermerSession();
    m_statut.Statut(QStringLiteral("serveur \"") + hote + QStringLiteral("\" ignoré"));
    suivantPlusTard();
}

// ---- choosing the next forum ---------------------------------------------------------------------

void TPasseSynchro::suivantPlusTard()
{
    // Queued, so the next forum is chosen from the event loop once the current handler has
    // returned, which is often one running inside a session signal.
    QMetaObject::invokeMethod(this, [this] { forumSuivant(); }, Qt::QueuedConnection);
}

void TPasseSynchro::forumSuivant()
{
    if (m_etat == epRepos || m_ctx.flags.closing)
        return;
    m_derniereActivite.restart();
    if (m_phase != phRien)
        return;  // a forum is still in progress
    if (!chercherForum()) {
        finPasse();
        return;
    }
    TUnServeur *s = m_registre.ServeurSelonCode(m_serveur);
    // New groups are asked at most once per server per pass, and not at all once
    // VerifieCetteSession is set; if the request cannot be sent, the forum is handled directly.
    if (s && !m_serveursVus.contains(m_serveur)) {
        m_serveursVus << m_serveur;
        if (s->ChercherNouveauxForums && !s->VerifieCetteSession && m_crochets->AutoriserNouveauxForums(m_serveur)) {
            m_statut.Statut(rsf("[princ03]Cherche forums \"%s\"", {s->Adresse}));
            m_phase = phNouveauxGroupes;
            m_nouveauxGroupes.buffer().clear();
            m_nouveauxGroupes.seek(0);
            if (m_session.NouveauxGroupes(m_serveur, &m_nouveauxGroupes))
                return;
            m_phase = phRien;
        }
    }
    if (TUnForum *f = m_registre.ForumSelonNumero(m_forum))
        traiterForum(*f);
    else
        suivantPlusTard();
}

bool TPasseSynchro::serveurPret(const TUnServeur &s)
{
    // Refuses servers outside codes 1 to 9999, servers that are not real, skipped servers and,
    // when ServeurSeul is set, all others. A disabled or vetoed server also goes on the skipped
    // list, so its check and its status line come only once.
    if (s.Code <= 0 || s.Code >= 10000 || !s.VraiServeur || m_serveursIgnores.contains(s.Code))
        return false;
    if (ServeurSeul > 0 && s.Code != ServeurSeul)
        return false;
    if (s.IgnorerSynchro) {
        m_serveursIgnores << s.Code;
        m_statut.Statut(QStringLiteral("Serveur ") + s.Adresse + QStringLiteral(" désactivé"));
        return false;
    }
    if (!m_crochets->AutoriserServeur(s.Code)) {
        m_serveursIgnores << s.Code;
        m_statut.Statut(QStringLiteral("Serveur ") + s.Adresse + QStringLiteral(" désactivé"));
        return false;
    }
    return true;
}

// Scans the servers of the current order in registry order and, for each ready one, its subscribed
// forums not yet seen. It leaves out the open forum, the one from ForumTraitementGroupe,
// unsynchronised forums and, when ForumSeul is set, all others. The order stays put while it
// yields forums; when it yields none, m_ordre moves up and lower orders are not visited again in
// the pass.
bool TPasseSynchro::chercherForum()
{
    const int ouvert = ForumOuvert ? ForumOuvert() : 0;
    const int groupe = ForumTraitementGroupe ? ForumTraitementGroupe() : 0;
    int sansServeur = 0;
    for (;;) {
        QList<TUnServeur *> serveurs;
        for (int i = 0; i < m_registre.NbServeur(); ++i)
            if (TUnServeur *s = m_registre.ServeurSelonIndex(i); s && s->Code > 0 && s->Code < 10000 && s->Ordre == m_ordre)
                serveurs << s;
        if (!serveurs.isEmpty())
            sansServeur = 0;
        for (TUnServeur *s : serveurs) {
            if (!serveurPret(*s))
                continue;
            for (int i = 0; i < m_registre.NbForums(); ++i) {
                TUnForum *f = m_registre.Forum(i);
                if (!f || f->Serveur != s->Code || !f->Abonne || m_forumsVus.contains(f->Numero))
                    continue;
                if (f->Numero == ouvert || f->Numero == groupe || f->TypeSynchro == tsPasSynchro)
                    continue;
                if (ForumSeul > 0 && f->Numero != ForumSeul)
                    continue;
                // Marked seen before the hook is asked, so a vetoed forum is not offered again in
                // this pass.
                m_forumsVus << f->Numero;
                if (!m_crochets->AutoriserForum(f->Numero))
                    continue;
                m_serveur = s->Code;
                m_forum = f->Numero;
                return true;
            }
        }
        if (m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("Synchro"), QStringLiteral("passage a l'ordre suivant"));
        ++m_ordre;
        if (++sansServeur > kOrdresSansServeur)
            return false;
    }
}

void TPasseSynchro::traiterForum(TUnForum &f)
{
    ++m_nbForums;
    m_statut.Statut(rsf("[princ04]Synchro \"%s\"", {f.nomAffiche()}));
    bool ok = false;
    // A tsNbMessage forum only has its count estimated from GROUP; any other type reads the
    // overview.
    if (f.TypeSynchro == tsNbMessage) {
        m_phase = phCompte;
        ok = m_session.CompterGroupe(f.Serveur, f.Numero);
    } else {
        m_phase = phEntetes;
        ok = m_session.LireXOver(f.Serveur, f.Numero, {}, true);
    }
    if (!ok) {
        m_phase = phRien;
        suivantPlusTard();
    }
}

// ---- the session's answers ----------------------------------------------------------------------

void TPasseSynchro::onSessionClosed(quint16)
{
    // The session reconnects by itself while an action is pending; when it gives up its completion
    // (nntpConnect with an error) moves the pass on.
}

void TPasseSynchro::onRequestDone(TNntpRequest rq, quint16 err)
{
    // Completions of QUIT and of an abort come from closing the session and carry nothing for the
    // pass.
    if (m_etat == epRepos || rq == nntpQuit || rq == nntpAbort)
        return;
    m_derniereActivite.restart();
    // Access denied and not supported lead to skipping the server, and a chained XOVER chunk is
    // not the end of the request, so none of these is reported as a completion.
    if (err != kAccessDenied && err != kNotSupported && !(rq == nntpXOver && m_session.RequestDoneChaineXOver()))
        m_statut.Completion(true, m_session.LastResponse(), err);
    if (rq == nntpConnect && err == 0)
        return;  // connected: the steps go on in the session
    if (err != 0) {
        erreur(rq, err);
        return;
    }
    switch (m_phase) {
    case phNouveauxGroupes:
        if (rq == nntpNewGroups)
            nouveauxGroupesRecus();
        return;
    case phCompte:
        if (rq == nntpGroup) {
            compter();
            m_phase = phRien;
            suivantPlusTard();
        }
        return;
    case phEntetes:
        if (rq == nntpGroup)
            reponseGroupe();
        else if (rq == nntpXOver)
            trancheFinie();
        return;
    case phCorps:
        if (rq == nntpArticleByNumber)
            corpsRecu();
        return;
    case phRien:
        return;
    }
}

void TPasseSynchro::erreur(TNntpRequest rq, quint16 err)
{
    // A network error while an action is still pending means the session is reconnecting, so the
    // store is flushed and the pass waits for the completions that follow.
    if (m_session.MemoAction() != aecRien && classOf(NetError(err)) == ErrorClass::Network) {
        // The connection dropped and the session is reconnecting: what arrived is written now, and
        // the GROUP that follows takes the overview up again after the journal's last article.
        m_store.Vider();
        return;
    }
    // Only logged; the cases below still apply.
    if (err == kAuthRequired || err == kAuthOutOfSequence) {
        if (m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("Synchro"), QStringLiteral("authentification requise (%1)").arg(err));
    }
    if (err == kAccessDenied || err == kNotSupported) {
        const TUnServeur *s = m_registre.ServeurSelonCode(m_serveur);
        serveurIgnore(s ? s->Adresse : QString());
        return;
    }
    // Replies come in the order asked, so the front entry is the missing article; it is marked
    // gone and the pipeline goes on.
    if (m_phase == phCorps && rq == nntpArticleByNumber && (err == kNoArticleWithNumber || err == kNoArticleWithId)) {
        if (!m_enVol.empty()) {
            m_store.ArticleDisparu(m_enVol.front().entree.Numero);
            m_enVol.pop_front();
        }
        remplirPipeline();
        corpsSuivant();
        return;
    }
    // An empty chunk is handled like a completed one.
    if (m_phase == phEntetes && rq == nntpXOver && (err == kNoArticleInRange || err == kNoArticleWithNumber)) {
        trancheFinie();
        return;
    }
    if (m_phase == phNouveauxGroupes) {
        // The check failed: the forum still gets its turn.
        m_phase = phRien;
        if (TUnForum *f = m_registre.ForumSelonNumero(m_forum))
            traiterForum(*f);
        return;
    }
    // Anything else: on to the next forum; what was asked and not answered stays queued.
    m_store.RemettreCorps();
    m_enVol.clear();
    finForum();
    suivantPlusTard();
}

void TPasseSynchro::nouveauxGroupesRecus()
{
    QStringList lignes;
    // Lines are split on LF and trimmed, which also drops the CR, and empty lines are skipped.
    for (const QByteArray &l : m_nouveauxGroupes.buffer().split('\n')) {
        const QByteArray t = l.trimmed();
        if (!t.isEmpty())
            lignes << QString::fromUtf8(t);
    }
    if (TUnServeur *s = m_registre.ServeurSelonCode(m_serveur)) {
        if (!lignes.isEmpty())
            m_registre.EnregistrerNouveauxForums(m_serveur, lignes);
        // Set even when nothing new arrived, so the server is not asked again in this session.
        s->VerifieCetteSession = true;
        if (!lignes.isEmpty()) {
            s->NouveauxForums = true;
            emit OnNouveauxForums(m_serveur);
        }
    }
    m_phase = phRien;
    if (TUnForum *f = m_registre.ForumSelonNumero(m_forum))
        traiterForum(*f);
    else
        suivantPlusTard();
}

// Estimates the new-message count of a count-only forum from GROUP's first and last numbers and
// stores it in NbSynchro.
void TPasseSynchro::compter()
{
    TUnForum *f = m_registre.ForumSelonNumero(m_forum);
    if (!f)
        return;
    const qint64 premier = m_session.ArticleFirst(), dernier = m_session.ArticleLast();
    // A reply for another group, or numbers that make no sense, changes nothing apart from the
    // beep.
    if (m_session.GroupName().compare(f->Nom.toUtf8(), Qt::CaseInsensitive) != 0 || reponseGroupeAbsurde(premier, dernier)) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    // When the server's last number is below the known highest, both the highest and the memo are
    // brought down to it.
    if (dernier < f->PlusGrandNumero) {
        f->PlusGrandNumero = int(dernier);
        f->NumeroMemo = int(dernier);
    }
    const qint64 b = f->PlusGrandNumero;
    const QString titre = rsf("[princ04]Synchro \"%s\"", {f->nomAffiche()});
    // A forum that has messages but no known highest number gets no estimate.
    if (b <= 0 && (f->Total > 0 || f->DernierMessageLocal > 0)) {
        m_statut.Statut(titre + QStringLiteral(" : nouv. message=0"));
        return;
    }
    // With the known highest above the server's first number, the new articles are those past it:
    // first 50, highest 100 and last 130 give 30. Otherwise the whole range is added: first 150
    // and last 160 give NbSynchro + 10.
    const qint64 n = premier < b ? dernier - b : f->NbSynchro + dernier - premier;
    if (f->DernierMessageXOver >= dernier || n == f->NbSynchro) {
        m_statut.Statut(titre + QStringLiteral(" : nouv. message inchangé"));
        return;
    }
    const qint64 estime = m_session.ArticleEstimated();
    // The server's estimate caps the count when it gives one (0 or more), and the count never goes
    // below 0, so 30 with an estimate of 12 gives 12.
    f->NbSynchro = int(std::max<qint64>(0, estime >= 0 ? std::min(n, estime) : n));
    m_registre.ModifForums = true;
    emit OnForumModifie(f->Numero);
}

// Handles GROUP for an overview forum: it settles the range of new articles, opens the forum in
// the store and starts the chunked XOVER, or goes straight to the bodies.
void TPasseSynchro::reponseGroupe()
{
    TUnForum *f = m_registre.ForumSelonNumero(m_forum);
    const qint64 premier = m_session.ArticleFirst(), dernier = m_session.ArticleLast();
    // A reply for another group, or a forum gone from the registry, makes the pass skip the forum.
    if (!f || m_session.GroupName().compare(f->Nom.toUtf8(), Qt::CaseInsensitive) != 0) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        m_phase = phRien;
        suivantPlusTard();
        return;
    }
    const QString titre = rsf("[princ04]Synchro \"%s\"", {f->nomAffiche()});
    if (reponseGroupeAbsurde(premier, dernier)) {
        m_statut.Statut(titre + QStringLiteral(" : réponse GROUP incohérente"));
        m_phase = phRien;
        suivantPlusTard();
        return;
    }
    // When the server's last number is below the known highest, the forum falls back to its last
    // local message.
    if (dernier < f->PlusGrandNumero) {
        f->PlusGrandNumero = f->DernierMessageLocal;
        f->NumeroMemo = f->DernierMessageLocal;
    }
    if (f->PlusGrandNumero < dernier) {
        // After a reconnection the forum is still open here: its counts of this pass stay.
        if (m_store.Forum() == f->Numero)
            m_store.Vider();
        else if (!m_store.OuvrirSynchro(f->Numero, f->TypeSynchro)) {
            m_phase = phRien;
            suivantPlusTard();
            return;
        }
        m_store.RechercheReponse = uint8_t(kAlertes & ~f->Couleurs);
        m_store.TailleCorpsMaxi = m_ctx.options ? m_ctx.options->TailleCorpsMaxi : 0;
        // Starts after both the registry's highest number and the journal's last one, but not
        // before the server's first: 100 and 120 with a first of 130 give 129, so the fetch starts
        // at 130.
        qint64 de = std::max<qint64>(f->PlusGrandNumero, m_store.DernierNumMessage());
        if (de < premier - 1)
            de = premier - 1;
        // A forum never synchronised before starts with the newest articles only.
        if (f->PlusGrandNumero <= 0 && m_store.DernierNumMessage() <= 0 && f->DernierMessageLocal <= 0) {
            // With a last of 5000 and a ceiling of 300, de becomes 4700, so articles 4701 to 5000
            // are fetched.
            const int plafond = m_ctx.options && m_ctx.options->NbMaxMessageCharge > 0 ? m_ctx.options->NbMaxMessageCharge : 300;
            de = std::max<qint64>(de, dernier - plafond);
        }
        if (de < dernier) {
            // The range 1 to 5000 with a session bound of 1000 is narrowed to 4001 to 5000.
            m_debut = de + 1;
            m_fin = dernier;
            // The session keeps the newest numbers of a span above its bound: so do the chunks here.
            if (m_session.PlafondXOver() > 0 && m_fin - m_debut + 1 > m_session.PlafondXOver())
                m_debut = m_fin - m_session.PlafondXOver() + 1;
            m_tranches = TNntpCliPlus::chunksOf(m_debut, m_fin);
            m_tranche = 0;
            // The session is told how many lines to expect over the whole range, across all
            // chunks.
            m_session.setNbMessageXOverAttendu(int(m_fin - m_debut + 1));
            if (m_session.XOverDeA(m_debut, m_fin))
                return;
            finForum();
            suivantPlusTard();
            return;
        }
        // There are no new numbers, but bodies queued earlier are still fetched.
        m_statut.Statut(titre + QStringLiteral(" : 0 message"));
        lancerCorps();
        return;
    }
    // No new articles: a forum with bodies left to fetch is opened only for those, with no reply
    // search.
    if (m_store.CorpsSynExiste(f->Numero)) {
        if (m_store.OuvrirSynchro(f->Numero, f->TypeSynchro)) {
            m_store.RechercheReponse = 0;
            lancerCorps();
            return;
        }
    }
    m_statut.Statut(titre + QStringLiteral(" : 0 nouveau message"));
    m_phase = phRien;
    suivantPlusTard();
}

void TPasseSynchro::onLignes(LineBatch lignes)
{
    // Batches outside an overview, or belonging to another request, are not this pass's.
    if (m_etat == epRepos || m_phase != phEntetes || m_session.RequestType() != nntpXOver)
        return;
    m_dernieresDonnees.restart();
    const int forum = m_forum;
    for (QByteArrayView l : lignes)
        m_crochets->LigneXOver(forum, l);
    // The whole batch is parsed at once and the reader is reset afterwards, so its memory serves
    // the next batch; m_nbLignes counts raw lines, including rejected and out-of-range ones.
    m_lecteur.read(lignes);
    m_nbLignes += int(lignes.size());
    for (uint32_t i = 0; i < m_lecteur.count(); ++i) {
        const TUnMessageMem &m = m_lecteur[i];
        // A line outside the range asked for is not this overview's.
        if (m.Numero < m_debut || m.Numero > m_fin)
            continue;
        if (m_store.AjouterArticle(m))
            ++m_nbEcrits;
    }
    m_lecteur.reset();
    progression();
}

// A chunk has completed (or the server had nothing in it): the journal goes to disk and its last
// number moves past the chunk, so a pass cut later does not ask for it again.
void TPasseSynchro::trancheFinie()
{
    if (m_tranche < m_tranches.size())
        m_store.AvancerDernierNumero(int(finTranche(m_tranches[m_tranche])));
    ++m_tranche;
    m_store.Vider();
    // Only the last chunk of the chain leads on to the bodies.
    if (m_session.RequestDoneChaineXOver())
        return;  // more chunks to come
    progression(true);
    lancerCorps();
}

void TPasseSynchro::lancerCorps()
{
    m_phase = phCorps;
    corpsSuivant();
}

std::unique_ptr<QBuffer> TPasseSynchro::nouveauTampon()
{
    auto t = std::make_unique<QBuffer>();
    t->open(QIODevice::ReadWrite);
    return t;
}

// Sends the first ARTICLE of a run only when no reply is pending; once the queue is empty the
// forum ends.
void TPasseSynchro::corpsSuivant()
{
    if (m_etat == epRepos || !m_enVol.empty())
        return;  // the replies on their way come first
    fichiers::TUnCorpsALire entree;
    if (!m_store.ProchainCorpsALire(entree)) {
        finForum();
        suivantPlusTard();
        return;
    }
    m_enVol.push_back({entree, nouveauTampon()});
    // If the request cannot be sent, the taken entries go back to the queue and the forum ends.
    if (!m_session.LireArticle(m_serveur, m_forum, true, entree.Taille, m_enVol.back().tampon.get(), entree.Numero)) {
        m_store.RemettreCorps();
        m_enVol.clear();
        finForum();
        suivantPlusTard();
        return;
    }
    remplirPipeline();
}

// Up to the server's depth in flight, once the action's GROUP and first ARTICLE are out.
void TPasseSynchro::remplirPipeline()
{
    if (m_etat == epRepos || m_phase != phCorps || m_session.MemoAction() != aecRien)
        return;
    // Adds requests while fewer than the session's depth are in flight and while the store's count
    // of entries in flight matches this list.
    while (int(m_enVol.size()) < m_session.ProfondeurPipeline() && m_store.NbCorpsEnVol() == int(m_enVol.size())) {
        fichiers::TUnCorpsALire entree;
        if (!m_store.CorpsEnPlus(entree))
            return;
        m_enVol.push_back({entree, nouveauTampon()});
        if (!m_session.ArticleEnPlus(entree.Numero, m_enVol.back().tampon.get())) {
            m_enVol.pop_back();
            // Back to the queue's head, behind the entries still in flight.
            m_store.RemettreCorps();
            // RemettreCorps puts back every taken entry, so one is taken again for each reply
            // still in flight to make the store's count match the list.
            for (const CorpsEnVol &c : m_enVol) {
                fichiers::TUnCorpsALire e;
                m_store.CorpsEnPlus(e);
                Q_UNUSED(c);
            }
            return;
        }
    }
}

void TPasseSynchro::corpsRecu()
{
    if (m_enVol.empty())
        return;
    // Replies come in the order asked, so the front entry is the one answered.
    const CorpsEnVol c = std::move(m_enVol.front());
    m_enVol.pop_front();
    const QByteArray &article = c.tampon->buffer();
    m_crochets->ArticleRecu(m_forum, c.entree.Numero, article);
    if (m_store.StockerCorps(c.entree.Numero, c.entree.Date, article, m_session.DerniereIP(), m_session.Newsgroups(),
                             m_session.MessageID()))
        ++m_nbCorps;
    // The count grows only for a stored body, so a write follows every 20 stored bodies; while the
    // count sits on a multiple of 20, 0 included, each reply writes.
    if (m_nbCorps % kCorpsParEcriture == 0)
        m_store.Vider();
    progression();
    remplirPipeline();
    // Does nothing while replies are pending; after the last one it takes the next body or ends
    // the forum.
    corpsSuivant();
}

void TPasseSynchro::finForum()
{
    m_enVol.clear();  // the store puts what is in flight back at closing
    if (m_store.Forum() > 0) {
        TUnForum *f = m_store.ForumCourant();
        // Read before FermerSynchro and added to the forum record: unread messages to NbSynchro
        // and already-read ones to Total, neither going below 0.
        const int nonLu = m_store.NbMessageNonLu, dejaLu = m_store.NbMessageDejaLu;
        m_nouvelles = m_nouvelles || m_store.Nouvelles;
        m_store.Nouvelles = false;
        m_store.FermerSynchro();
        if (f && (nonLu || dejaLu)) {
            f->NbSynchro = std::max(0, f->NbSynchro + nonLu);
            f->Total = std::max(0, f->Total + dejaLu);
            m_registre.ModifForums = true;
            emit OnForumModifie(f->Numero);
        }
    }
    m_phase = phRien;
}

void TPasseSynchro::finPasse()
{
    m_statut.Statut(QStringLiteral("Fin synchro"));
    fermerSession();
    m_crochets->FinSynchro();
    m_registre.enregistrer(false, true);
    // 0 by default; a direct reply gives 2, a thread or branch reply gives 4, and other news gives
    // 3 when SonSynchroAutre is set.
    int son = 0;
    const Options *o = m_ctx.options;
    if (o && o->JouerSonSynchro) {
        if (m_alertes & rrReponseDirecte)
            son = 2;
        else if (m_alertes & (rrReponseThread | rrReponseBranche))
            son = 4;
        else if (m_nouvelles && o->SonSynchroAutre)
            son = 3;
    }
    m_etat = epRepos;
    m_phase = phRien;
    m_derniereActivite.restart();
    progression(true);
    emit OnFinPasse(m_nouvelles, son);
}

void TPasseSynchro::progression(bool forcer)
{
    // OnProgression is emitted at most every 250 ms unless forced.
    if (forcer || !m_progression.isValid() || m_progression.elapsed() >= 250) {
        m_progression.restart();
        emit OnProgression();
    }
}

} // namespace vostrel
