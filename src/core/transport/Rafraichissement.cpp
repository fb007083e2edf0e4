/*
 * Refreshes the forum open in a TMonForum over one NNTP session, then fetches the bodies it
 * queued. Rafraichir sets phGroupe and has the session send GROUP. reponseGroupe checks the reply,
 * expires or deletes local articles, picks and chunks the range, and sends XOVER. Lines go through
 * onLignes, either stored here or parsed by an EtageEntetes worker. onRequestDone moves from chunk
 * to chunk until finEntetes, which starts the body pipeline (corpsSuivant, remplirPipeline,
 * corpsArrive, corpsAbsent). m_phase, the in-flight deque m_enVol and the m_relire and m_pause
 * timers tie these steps together, and AvantChangementForum must run before the store switches
 * forum.
 */
#include "transport/Rafraichissement.h"

#include "rules/AppliquerRegle.h"
#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/CrochetsSynchro.h"
#include "transport/EtageEntetes.h"
#include "transport/NntpReply.h"
#include "transport/OverviewLine.h"
#include "transport/SynchroCommun.h"
#include "transport/StatutSynchro.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <climits>

namespace vostrel {

using namespace nntp;

namespace {

// Only applies while the session is not ready: a refresh on a ready session is never throttled.
constexpr int kRafraichirMinMs = 1000;  // a refresh this soon after another is refused
// Length of the single-shot m_pause; while it runs, armerRelecture and onSessionClosed do not arm
// the periodic refresh.
constexpr int kPauseErreurMs = 30000;   // automatic work waits this long after a session error
// An error code for which erreur() shows no status and starts no pause.
constexpr int kErreurSilencieuse = 11001;

} // namespace

// A null crochets is replaced by crochetsSansVeto(), so m_crochets is never null and every later
// call uses it unchecked.
TRafraichissement::TRafraichissement(AppContext &ctx, TMonServeur &registre, TMonForum &forum, TNntpCliPlus &session,
                                     TStatutSynchro &statut, TCrochetsSynchro *crochets, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_registre(registre), m_forum(forum), m_session(session), m_statut(statut),
      m_crochets(crochets ? crochets : &crochetsSansVeto())
{
    brancherRegistre(m_session, m_registre);
    connect(&m_session, &TNntpCli::OnRequestDone, this, &TRafraichissement::onRequestDone);
    connect(&m_session, &TNntpCli::OnMessageLines, this, &TRafraichissement::onLignes);
    connect(&m_session, &TNntpCli::OnSessionClosed, this, &TRafraichissement::onSessionClosed);
    connect(&m_session, &TNntpCli::OnDataAvailable, this, &TRafraichissement::onDonnees);
    // The option's delay with a floor of one minute: an option of 30000 ms gives 60000 ms; with no
    // options at all, 300000 ms.
    m_relire.setInterval(m_ctx.options ? std::max(60000, m_ctx.options->synchroniserForumMs()) : 300000);
    // The periodic refresh beeps instead of stacking on an overview still running, and starts only
    // when idle on a ready or unconnected session, not in the middle of a request.
    connect(&m_relire, &QTimer::timeout, this, [this] {
        if (m_ctx.flags.closing || !EnLigne)
            return;
        if (EnEntetes()) {
            if (m_ctx.notifier)
                m_ctx.notifier->beep();
            return;
        }
        if (!Occupe() && (m_session.State() == nntpReady || m_session.State() == nntpNotConnected))
            Rafraichir(false);
    });
    // After an error pause the periodic refresh is armed again, under armerRelecture's own
    // conditions.
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] { armerRelecture(); });
}

TRafraichissement::~TRafraichissement() = default;

// The forum the store has open; it may be null, so every caller checks it.
TUnForum *TRafraichissement::forum() const
{
    return m_forum.Forum();
}

// ---- the store's hooks --------------------------------------------------------------------------

void TRafraichissement::BrancherForum()
{
    // Decides whether a message integrated into the open forum gets its body queued; true means it
    // was queued. A new message qualifies only if it is unloaded, unread and wanted by corpsVoulu;
    // imsCorps always queues; a loaded or deleted message leaves the queue.
    m_forum.OnIntegreMessageSynchro = [this](TUnMessageMem &m, TIntegreMessageSynchro info) {
        switch (info) {
        case imsNouveau:
            if (m.Charge || m.Lu || !corpsVoulu(m, RecupererCorps))
                return false;
            m_forum.AjouterCorpsALire(m.Numero, m.MultiForum ? 1 : 0, m.Date, m.Taille);
            return true;
        case imsCorps:
            m_forum.AjouterCorpsALire(m.Numero, m.MultiForum ? 1 : 0, m.Date, m.Taille);
            return true;
        case imsCharge:
        case imsSupprime:
            m_forum.RetirerCorpsALire(m.Numero);
            return false;
        }
        return false;
    };
    // Decides whether the body queue is kept when the forum is left. It is never kept for an
    // unsubscribed forum, a server code outside 1..9999, a non-real server, an empty queue, or
    // when both mark-all-read-on-leaving and ignore-read are on.
    m_forum.OnMemoriserListeCorpsALire = [this](bool &memoriser, bool &ignorerLu) {
        const Options *o = m_ctx.options;
        const TUnForum *f = forum();
        const TUnServeur *s = f ? m_registre.ServeurSelonCode(f->Serveur) : nullptr;
        ignorerLu = o && o->SynchroCorpsIgnorerLu;
        if (!f || !f->Abonne || !s || s->Code <= 0 || s->Code >= 10000 || !s->VraiServeur
            || (o && o->MarquerToutLuEnQuittant && o->SynchroCorpsIgnorerLu) || m_forum.corpsALire().isEmpty()) {
            memoriser = false;
            return;
        }
        // No question wanted, the program quitting, or no options: the queue is kept without
        // asking.
        if (!m_forum.QuestionCorpsALireSiBesoin || Quitter || !o) {
            memoriser = true;
            return;
        }
        // With confirmation on, the user decides; without an asker the queue is dropped.
        if (o->SynchroCorpsConfirmation) {
            memoriser = m_ctx.asker
                        && m_ctx.asker->question(rs("[princ102]Charger les corps des messages non chargés lors de la "
                                                    "prochaine synchronisation du forum ?"))
                               == Answer::Yes;
            return;
        }
        // Otherwise an option per synchronisation type decides.
        switch (f->TypeSynchro) {
        case tsPasSynchro: memoriser = o->SynchroCorpsForumNonSynchronise; break;
        case tsNbMessage: memoriser = o->SynchroCorpsForumSynchroniseNbMessage; break;
        case tsEntete: memoriser = o->SynchroCorpsForumSynchroniseEntete; break;
        case tsCorps: memoriser = o->SynchroCorpsForumSynchroniseCorps; break;
        }
    };
    // A day file is removed when no message in emNormal state falls on the date its first eight
    // characters spell; files whose name does not start with a valid date stay.
    m_forum.OnApresPurgeForum = [this](TUnForum &, int, bool &valider) {
        // Day files whose day has no message left go.
        QSet<QDate> jours;
        for (int i = 0; i < m_forum.count(); ++i)
            if (const TUnMessageMem *m = m_forum.MessageSelonIndice(i); m && m->Etat == emNormal)
                jours.insert(dates::fromDays(m->Date).date());
        const QString dossier = m_forum.fichiers().dossierCorps();
        const QStringList fichiersJour = QDir(dossier).entryList({QStringLiteral("*.news")}, QDir::Files);
        for (const QString &nom : fichiersJour) {
            const QDate d = QDate::fromString(nom.left(8), QStringLiteral("yyyyMMdd"));
            if (d.isValid() && !jours.contains(d))
                QFile::remove(dossier + nom);
        }
        valider = true;
    };
}

// A loaded body, or one larger than a positive TailleCorpsMaxi (maxi 50000, size 60000), is never
// wanted. Without load rules (m_reglesCorps, computed in Rafraichir) or without a forum, the
// caller's default `commande` decides; otherwise the rules decide with `commande` as their
// default.
bool TRafraichissement::corpsVoulu(const TUnMessageMem &m, bool commande) const
{
    const Options *o = m_ctx.options;
    const int maxi = o ? o->TailleCorpsMaxi : 0;
    if (m.Charge || (maxi > 0 && m.Taille > maxi))
        return false;
    const TUnForum *f = forum();
    if (!m_reglesCorps || !f)
        return commande;
    return m_registre.ReglesMessages.LoadBody(f->Serveur, f->Numero, commande,
                                              messageRegleBrut(m, const_cast<TMonForum *>(&m_forum)));
}

// ---- refresh ------------------------------------------------------------------------------------

bool TRafraichissement::Rafraichir(bool parUtilisateur)
{
    // Returns false for every refusal; true only once the session has accepted the request.
    if (m_ctx.flags.closing || !EnLigne)
        return false;
    if (m_session.State() != nntpReady && m_dernierRafraichir.isValid() && m_dernierRafraichir.elapsed() < kRafraichirMinMs) {
        m_statut.Statut(rs("[princ26]Trop de rafraichissement"));
        return false;
    }
    // An overview is already running: a second one is refused with a beep.
    if (EnEntetes()) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return false;
    }
    // Only a user refresh clears a cancellation left by a declined question; automatic refreshes
    // keep it, so reponseGroupe ends them at once.
    if (parUtilisateur)
        m_annuleSession = false;
    TUnForum *f = forum();
    const TUnServeur *s = f ? m_registre.ServeurSelonCode(f->Serveur) : nullptr;
    // Server codes outside 1..9999, non-real servers and a hook veto all refuse the refresh.
    if (!f || !s || s->Code <= 0 || s->Code >= 10000 || !s->VraiServeur || !m_crochets->AutoriserRafraichir(f->Numero))
        return false;
    if (m_phase == phCorps)
        remettreCorps();  // the overview comes first; the bodies go on after it
    m_dernierRafraichir.restart();
    m_relire.stop();
    // True when any active rule filters on load or don't-load; corpsVoulu consults the rules only
    // then.
    m_reglesCorps = false;
    for (const TUneRegleMessage &r : m_registre.ReglesMessages.regles())
        m_reglesCorps = m_reglesCorps || (r.Active && (r.Filtrage.has(fmCharger) || r.Filtrage.has(fmNePasCharger)));
    m_anciens = false;
    // A regular refresh, unlike RecupererAnciens, which sets this to true.
    m_session.setMemoRecupPasse(false);
    // Set before the request so that the GROUP reply reaches reponseGroupe through onRequestDone.
    m_phase = phGroupe;
    if (!m_session.LireXOver(f->Serveur, f->Numero, {}, false)) {
        m_phase = phRien;
        return false;
    }
    return true;
}

// A reply for another group (compared without case) or an absurd first/last pair beeps and drops
// the action without reading anything.
void TRafraichissement::reponseGroupe()
{
    TUnForum *f = forum();
    const qint64 premier = m_session.ArticleFirst(), dernier = m_session.ArticleLast();
    if (!f || m_session.GroupName().compare(f->Nom.toUtf8(), Qt::CaseInsensitive) != 0 || reponseGroupeAbsurde(premier, dernier)) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        m_session.setMemoAction(aecRien);
        m_phase = phRien;
        return;
    }
    // Set by stocker when new messages were not put in the tree one by one; finEntetes uses it to
    // pick a rebuild and a sound.
    m_marque = false;
    f->PremierDispo = int(premier);
    f->DernierDispo = int(dernier);
    // The server now ends below the local high mark: the marks go back to the last local message
    // so new numbers are read again.
    if (dernier < f->PlusGrandNumero) {
        f->PlusGrandNumero = f->DernierMessageLocal;
        f->NumeroMemo = f->DernierMessageLocal;
        m_forum.DernierMessageMemoriseTmp = f->PlusGrandNumero;
    }
    // Local numbers above the server's last. YesToAll is remembered for this object's lifetime.
    // Without an asker the answer is No and the refresh goes on.
    if (dernier > 0 && dernier < m_forum.DernierNumMessage()) {
        Answer r = Answer::YesToAll;
        if (!m_ouiPourTous)
            r = m_ctx.asker ? m_ctx.asker->questionYesToAll(
                                  rsf("[princ85]ATTENTION : vous avez des messages en local avec un ID supérieur au plus "
                                      "récent des messages sur le serveur.\r\nArticle le plus récent en local : %d\r\n"
                                      "Article le plus récent sur le serveur : %d\r\n\r\nSupprimer ces articles ?\r\n"
                                      "Remarque : il est recommandé de les supprimer pour avoir accès aux nouveaux messages.",
                                      {m_forum.DernierNumMessage(), int(dernier)}),
                                  false)
                            : Answer::No;
        if (r == Answer::YesToAll)
            m_ouiPourTous = true;
        if (r == Answer::Yes || r == Answer::YesToAll) {
            // Deletion closes and reopens the forum, clamps both marks to the server's last, and
            // ends the refresh with no overview.
            const int numero = f->Numero;
            m_forum.SupprimerAuDela(int(dernier));
            m_forum.Fermer();
            m_forum.Ouvrir(m_registre, numero);
            if (TUnForum *g = forum()) {
                g->PlusGrandNumero = std::min<qint64>(g->PlusGrandNumero, dernier);
                m_forum.DernierMessageMemoriseTmp = std::min<int>(m_forum.DernierMessageMemoriseTmp, int(dernier));
            }
            m_session.setMemoAction(aecRien);
            m_phase = phRien;
            emit OnForumRouvert();
            emit OnTermine();
            return;
        }
    }
    // Everything numbered below the server's first article is gone there.
    if (m_ctx.options && m_ctx.options->ArticlesDisponibles && premier - 1 >= 1 && m_forum.count() > 0
        && m_forum.PremierNumMessage() <= premier - 1) {
        // With the server's first at 1200 and the lowest local number at 1000, everything up to
        // 1199 is expired.
        m_forum.ExpirerJusqua(int(premier - 1), int(dernier));
        emit OnExpiration();
    }

    // The article after the last one stored, but never below the server's first: memorised 1500
    // with first 1200 gives 1501.
    qint64 debut = std::max<qint64>(qint64(m_forum.DernierMessageMemoriseTmp) + 1, premier);
    const int plafond = m_ctx.options ? m_ctx.options->NbMaxMessageCharge : 300;
    // A cancellation still in force ends the overview at once.
    if (m_annuleSession) {
        m_statut.Statut(QStringLiteral("lecture en-têtes annulées"));
        finEntetes();
        return;
    }
    // Compares the span minus one with the cap: 1501..3000 gives 1499 > 300. Without
    // QuestionMessageCharge the answer is Yes, and the whole range is read, limited only by
    // PlafondXOver.
    if (dernier - debut > plafond) {
        Answer r = Answer::Yes;
        if (m_ctx.options && m_ctx.options->QuestionMessageCharge)
            r = m_ctx.asker ? m_ctx.asker->questionCancel(rsf("[princ16]Choisissez OUI pour lire les %d derniers articles, "
                                                               "\r\net NON pour spécifier le nombre de message à lire.",
                                                               {dernier - debut}))
                            : Answer::Yes;
        bool annule = r == Answer::Cancel;
        // No lets the user give a count n: 1501..3000 with n = 200 starts at 2801. An empty or
        // refused count cancels.
        if (r == Answer::No) {
            int n = plafond;
            if (m_ctx.asker && m_ctx.asker->askNumber(QStringLiteral("Nombre de message à lire"),
                                                      QStringLiteral("Entrez le nombre de message à lire"), n)
                && n > 0)
                debut = std::max<qint64>(debut, dernier - n + 1);
            else
                annule = true;
        }
        // Cancelling sets m_annuleSession, so automatic refreshes end at once until the next user
        // refresh.
        if (annule) {
            m_annuleSession = true;
            m_statut.Statut(QStringLiteral("lecture en-têtes annulées"));
            finEntetes();
            return;
        }
    }
    if (debut > dernier) {
        finEntetes();
        return;
    }
    // The session keeps the newest numbers of a span above its bound: so do the chunks here.
    if (m_session.PlafondXOver() > 0 && dernier - debut + 1 > m_session.PlafondXOver())
        debut = dernier - m_session.PlafondXOver() + 1;
    // The count the gauge and the status measure against: 2801..3000 gives 200.
    m_attendus = int(dernier - debut + 1);
    // Any worker from an earlier overview is flushed and dropped before the counters are reset.
    nouvelEtage();
    m_recus = m_nouveaux = 0;
    m_debut = debut;
    m_fin = dernier;
    // m_tranche indexes the chunk in progress; onRequestDone raises the memorised mark to each
    // chunk's end as it completes.
    m_tranches = TNntpCliPlus::chunksOf(debut, dernier);
    m_tranche = 0;
    m_forum.ReserverIndex(m_attendus);
    // Reset before storing; finEntetes reads them to choose the sound.
    m_forum.PereProprietaire = false;
    m_forum.MessageSuivi = false;
    m_forum.QueMessageProprietaire = true;
    m_session.setNbMessageXOverAttendu(m_attendus);
    m_statut.Statut(QStringLiteral("lecture en-têtes ") + QString::number(debut) + u'-' + QString::number(dernier));
    m_phase = phEntetes;
    // Invalidated so the first stored batch shows its status at once.
    m_dernierStatut.invalidate();
    // A refused XOVER still goes through finEntetes, so the hooks, the sound and the bodies follow
    // as usual.
    if (!m_session.XOverDeA(debut, dernier)) {
        m_phase = phRien;
        finEntetes();
    }
}

// The range is clamped to what the server offers (100..500 with first 300 gives 300..500). Only
// numbers missing locally are asked, on the group the session already has, with no GROUP sent.
bool TRafraichissement::RecupererAnciens(int premier, int dernier)
{
    TUnForum *f = forum();
    premier = f ? std::max(premier, f->PremierDispo) : premier;
    dernier = f ? std::min(dernier, f->DernierDispo) : dernier;
    QString manquants;
    const int n = f && premier <= dernier ? m_forum.Manquants(premier, dernier, manquants) : 0;
    // Nothing missing, busy, offline, a session not ready, or one selected on another group: beep
    // and refuse.
    if (n <= 0 || Occupe() || !EnLigne || m_session.State() != nntpReady
        || m_session.GroupName().compare(f->Nom.toUtf8(), Qt::CaseInsensitive) != 0) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return false;
    }
    m_session.setMemoRecupPasse(true);
    m_session.setNbMessageXOverAttendu(n);
    // m_anciens makes finEntetes rebuild threads without moving PlusGrandNumero, and stops
    // onRequestDone from moving the memorised mark.
    m_anciens = true;
    m_marque = false;
    m_attendus = n;
    nouvelEtage();
    m_recus = m_nouveaux = 0;
    m_debut = premier;
    m_fin = dernier;
    // No chunks here: m_tranche is never below the list size, so the per-chunk mark update is
    // skipped.
    m_tranches.clear();
    m_tranche = 0;
    m_relire.stop();
    m_phase = phEntetes;
    if (!m_session.XOverMulti(manquants.toLatin1())) {
        m_phase = phRien;
        m_anciens = false;
        return false;
    }
    return true;
}

// Only XOVER lines during phEntetes are taken; other replies' lines go to the session's own
// readers.
void TRafraichissement::onLignes(LineBatch lignes)
{
    if (m_phase != phEntetes || m_session.RequestType() != nntpXOver)
        return;
    TUnForum *f = forum();
    if (!f)
        return;
    // The hooks see every raw line before it is parsed.
    for (QByteArrayView l : lignes)
        m_crochets->LigneXOver(f->Numero, l);
    // Decided once per overview, at its first batch: from SeuilEnParallele expected lines upward a
    // worker parses.
    if (!m_etage && m_attendus >= SeuilEnParallele && !m_sansEtage) {
        // A long overview: parsing and the rules go to a worker while this thread stores.
        std::unique_ptr<TReglesMessages> regles;
        bool motsCodes = false;
        // Rules are copied for the worker only when they are evaluated and the server code is
        // below 10000.
        if (m_forum.EvaluerRegles && f->Serveur < 10000)
            regles = EtageEntetes::copiePourTravailleur(m_registre.ReglesMessages, motsCodes);
        // A failed copy while rules are needed sets m_sansEtage, so this thread parses for the
        // rest of this overview.
        if (regles || !m_forum.EvaluerRegles)
            m_etage = std::make_unique<EtageEntetes>(std::move(regles), motsCodes, f->Serveur, f->Numero, [this] {
                // A batch done while no line arrives (a slow server) is stored all the same.
                QMetaObject::invokeMethod(this, [this] {
                    // m_etage may have been reset between the worker's signal and this queued
                    // call.
                    if (m_etage)
                        m_etage->recuperer([this](EtageEntetes::Lot &lot) { stockerLot(lot); });
                }, Qt::QueuedConnection);
            });
        else
            m_sansEtage = true;
    }
    // The worker hands back finished batches, which are stored here on this thread.
    if (m_etage) {
        m_etage->pousser(lignes, [this](EtageEntetes::Lot &lot) { stockerLot(lot); });
        return;
    }
    // Direct path: each batch is parsed, stored, and the reader reset for the next one.
    m_lecteur.read(lignes);
    stocker(m_lecteur, nullptr, nullptr);
    m_lecteur.reset();
}

// Stores every batch the worker still holds; does nothing when no worker runs.
void TRafraichissement::viderEtage()
{
    if (!m_etage)
        return;
    m_etage->vider([this](EtageEntetes::Lot &lot) { stockerLot(lot); });
}

void TRafraichissement::nouvelEtage()
{
    // The rules, the forum or the range may have changed since the last overview.
    viderEtage();
    m_etage.reset();
    m_sansEtage = false;
}

// Passes the worker's rule actions and its per-line fallback flags.
void TRafraichissement::stockerLot(EtageEntetes::Lot &lot)
{
    stocker(lot.lecteur, &lot.actions, &lot.repli);
}

void TRafraichissement::stocker(const OverviewReader &lecteur, const std::vector<TFiltrageMessage> *actions,
                                const std::vector<uint8_t> *repli)
{
    const Options *o = m_ctx.options;
    // New messages go to the tree one by one when the option is on or fewer than the maximum
    // (default 50) are expected. With 200 expected and the option off, only m_marque is set, and a
    // rebuild is asked at the end.
    const bool arbre = (o && o->IntegrerMessagesDansArbre) || m_attendus < (o ? o->IntegrerMessagesDansArbreMax : 50);
    const uint32_t n = lecteur.count();
    // What storing a record reads, asked for ahead in steps, each once the one before has had time
    // to arrive: the record kRecord records ahead, its texts kTextes ahead (both written by the
    // worker, on the other core), the index places its IDs fall in kIndex ahead.
    constexpr uint32_t kRecord = 48, kTextes = 32, kIndex = 16;
    // __builtin_prefetch is the GCC/Clang hint to load a cache line ahead of use.
    const auto record = [&](uint32_t j) { __builtin_prefetch(&lecteur[j]); };
    const auto textes = [&](uint32_t j) { lecteur[j].Textes.precharger(); };
    const auto index = [&](uint32_t j) {
        const TUnMessageMem &r = lecteur[j];
        m_forum.PrechargerIndex(r.MessageID(), r.References());
    };
    // Warm-up: the first 48, 32 and 16 records are requested before the loop, which then keeps
    // each distance by asking for i + k each step.
    for (uint32_t j = 0; j < std::min(n, kRecord); ++j)
        record(j);
    for (uint32_t j = 0; j < std::min(n, kTextes); ++j)
        textes(j);
    for (uint32_t j = 0; j < std::min(n, kIndex); ++j)
        index(j);
    for (uint32_t i = 0; i < n; ++i) {
        if (i + kRecord < n)
            record(i + kRecord);
        if (i + kTextes < n)
            textes(i + kTextes);
        if (i + kIndex < n)
            index(i + kIndex);
        const TUnMessageMem &rec = lecteur[i];
        // Lines outside m_debut..m_fin are not counted or stored.
        if (rec.Numero < m_debut || rec.Numero > m_fin)
            continue;  // not a line of the range asked for
        ++m_recus;
        const QByteArrayView refs = rec.References();
        bool insere = false;
        // The worker's rule outcome is reused unless its fallback flag is set for that line; the
        // direct path passes null.
        const TFiltrageMessage *dejaVu = actions && !(*repli)[i] ? &(*actions)[i] : nullptr;
        TUnMessageMem *m = m_forum.AjouterMessage(rec, refs, true, insere, rootIdOf(refs), dejaVu);
        // A message already present, or one the store refused, is not counted as new.
        if (!m || !insere)
            continue;
        ++m_nouveaux;
        if (arbre)
            emit OnNouveauMessage(m);
        else
            m_marque = true;
        if (corpsVoulu(*m, RecupererCorps))
            m_forum.AjouterCorpsALire(m->Numero, m->MultiForum ? 1 : 0, m->Date, m->Taille);
    }
    // The gauge never goes past the expected count.
    jauge(std::min(m_recus, m_attendus), m_attendus);
    // At most one status line a second: 150 of 200 shows 75 %, capped at 100, with the last
    // record's number as ID.
    if (lecteur.count() > 0 && (!m_dernierStatut.isValid() || m_dernierStatut.elapsed() >= 1000)) {
        m_dernierStatut.restart();
        const int num = int(lecteur[lecteur.count() - 1].Numero);
        const int pourcent = m_attendus > 0 ? std::min(100, int(qint64(m_recus) * 100 / m_attendus)) : 100;
        m_statut.Statut(rsf("[princ15]Article %d sur %d (%d %%) (ID=%d)", {m_recus, m_attendus, pourcent, num}));
        emit OnProgression();
    }
}

// Every overview ends here, finished, refused or cancelled.
void TRafraichissement::finEntetes()
{
    TUnForum *f = forum();
    m_statut.Statut(rs("[princ81]Reconstruction des threads ..."));
    if (m_anciens)
        m_forum.ReconstruireThreads(nullptr, false, false);
    // A regular overview raises the high mark to what the chunks memorised and flags the registry
    // as modified.
    if (f && !m_anciens) {
        f->PlusGrandNumero = std::max(f->PlusGrandNumero, m_forum.DernierMessageMemoriseTmp);
        m_registre.ModifForums = true;
    }
    m_anciens = false;
    m_session.setMemoRecupPasse(false);
    m_statut.Statut(QStringLiteral("Fini"));
    const Options *o = m_ctx.options;
    const int max = o ? o->IntegrerMessagesDansArbreMax : 50;
    // A rebuild is asked only when messages were held back from the tree, the option is off and at
    // least the maximum was expected.
    const bool reconstruire = m_marque && !(o && o->IntegrerMessagesDansArbre) && m_attendus >= max;
    m_statut.Panneau(TStatutSynchro::kPanneauEntetes, rs("[princ110]Fin réception des en-têtes"));
    // Priority: a reply to one's own message (2), then a followed message (4), then other new
    // messages when not all are one's own (3).
    int son = 0;
    if (m_forum.PereProprietaire)
        son = 2;
    else if (m_forum.MessageSuivi)
        son = 4;
    else if (m_marque && !m_forum.QueMessageProprietaire)
        son = 3;
    m_session.setMemoAction(aecRien);
    m_phase = phRien;
    jauge(0, 0);
    if (f)
        m_crochets->FinLecture(f->Numero);
    emit OnFinEntetes(reconstruire, son);
    // With no bodies queued the refresh is over; otherwise the body pipeline starts.
    if (m_forum.corpsALire().isEmpty()) {
        armerRelecture();
        emit OnTermine();
    } else {
        corpsSuivant();
    }
}

// ---- bodies -------------------------------------------------------------------------------------

void TRafraichissement::LireCorps()
{
    // Starts the queued bodies only when no overview or body reading is running.
    if (!Occupe())
        corpsSuivant();
}

void TRafraichissement::corpsSuivant()
{
    TUnForum *f = forum();
    // A first request goes out only once the pipeline is empty.
    if (!m_enVol.empty())
        return;  // the replies on their way come first
    int numero = 0, taille = 0;
    // Closing, offline, no forum or an empty queue: the body phase ends.
    if (m_ctx.flags.closing || !EnLigne || !f || !m_forum.ProchainCorpsALire(0, numero, taille)) {
        finCorps();
        return;
    }
    // Remembered so that replies arriving after a forum change are never written into another
    // forum.
    m_forumCorps = f->Numero;
    m_enVol.push_back({numero, taille, tampon()});
    m_phase = phCorps;
    jauge(0, taille);
    // A refused request puts the taken entry back into the queue.
    if (!m_session.LireArticle(f->Serveur, f->Numero, false, taille, m_enVol.back().tampon.get(), numero)) {
        remettreCorps();
        m_phase = phRien;
        jauge(0, 0);
        return;
    }
    // Usually returns at once while the session's action is under way; corpsArrive and corpsAbsent
    // top the pipeline up later.
    remplirPipeline();
}

// A freed buffer is reused, emptied and rewound; otherwise a new one is opened. Buffers come back
// from corpsArrive, corpsAbsent, remettreCorps and a refused ArticleEnPlus.
std::unique_ptr<QBuffer> TRafraichissement::tampon()
{
    if (!m_tamponsLibres.empty()) {
        auto t = std::move(m_tamponsLibres.back());
        m_tamponsLibres.pop_back();
        t->buffer().clear();
        t->seek(0);
        return t;
    }
    auto t = std::make_unique<QBuffer>();
    t->open(QIODevice::ReadWrite);
    return t;
}

// Tops the pipeline up to the server's depth once the action's GROUP and first ARTICLE are out.
void TRafraichissement::remplirPipeline()
{
    // Nothing is added after a forum change, while closing or offline, or while the session still
    // runs an action.
    TUnForum *f = forum();
    if (!f || f->Numero != m_forumCorps || m_ctx.flags.closing || !EnLigne || m_session.MemoAction() != aecRien)
        return;
    // m_enVol stays in request order, so its front is always the reply the session will deliver
    // next.
    while (int(m_enVol.size()) < m_session.ProfondeurPipeline()) {
        int numero = 0, taille = 0;
        if (!m_forum.ProchainCorpsALire(0, numero, taille))
            return;
        m_enVol.push_back({numero, taille, tampon()});
        // A refused request goes back into the queue with the message's date and size, or date 0
        // and the asked size when the message is unknown.
        if (!m_session.ArticleEnPlus(numero, m_enVol.back().tampon.get())) {
            CorpsEnVol c = std::move(m_enVol.back());
            m_enVol.pop_back();
            const TUnMessageMem *m = m_forum.MessageSelonNumero(numero);
            m_forum.AjouterCorpsALire(numero, m && m->MultiForum ? 1 : 0, m ? m->Date : 0, m ? m->Taille : taille);
            m_tamponsLibres.push_back(std::move(c.tampon));
            return;
        }
    }
}

// Oldest request first.
QList<int> TRafraichissement::NumerosEnVol() const
{
    QList<int> out;
    for (const auto &c : m_enVol)
        out << c.numero;
    return out;
}

// Entries are requeued only while the store still has their forum open; otherwise they are
// dropped. Either way every buffer is recycled.
void TRafraichissement::remettreCorps()
{
    // Every body asked and not answered goes back whole into the queue.
    const bool memeForum = forum() && forum()->Numero == m_forumCorps;
    while (!m_enVol.empty()) {
        CorpsEnVol c = std::move(m_enVol.front());
        m_enVol.pop_front();
        if (memeForum && c.numero > 0) {
            const TUnMessageMem *m = m_forum.MessageSelonNumero(c.numero);
            m_forum.AjouterCorpsALire(c.numero, m && m->MultiForum ? 1 : 0, m ? m->Date : 0, m ? m->Taille : c.taille);
        }
        m_tamponsLibres.push_back(std::move(c.tampon));
    }
}

// The front entry is the one answered, since replies come in request order.
void TRafraichissement::corpsArrive()
{
    if (m_enVol.empty())
        return;
    CorpsEnVol c = std::move(m_enVol.front());
    m_enVol.pop_front();
    // A body often ends in the same read that brings the next replies: show it whole, then the
    // next one from its start.
    jauge(c.tampon->size(), c.taille);
    if (!m_enVol.empty())
        jauge(0, m_enVol.front().taille);
    const int numero = c.numero;
    TUnForum *f = forum();
    // The body is written only into the forum it was asked for.
    TUnMessageMem *m = f && f->Numero == m_forumCorps ? m_forum.MessageSelonNumero(numero) : nullptr;
    if (m) {
        const QByteArray &article = c.tampon->buffer();
        if (!article.isEmpty() && m_forum.EcrireCorps(m, article)) {
            m_crochets->ArticleRecu(f->Numero, numero, article);
            m->Charge = true;
            m->IP = m_session.DerniereIP();
            // The header size is clamped to 16 bits: 70000 is stored as 65535.
            m->TailleEntete = uint16_t(std::clamp(m_session.TailleEntete(), 0, 65535));
            m_forum.NoterMultiForum(*m, m_session.Newsgroups());
            relier(*m);
            ++m_corpsRecus;
            m_statut.Statut(QStringLiteral("Message ") + QString::number(numero) + QStringLiteral(" reçu."));
            emit OnCorpsRecu(m);
        } else if (m_ctx.notifier) {
            m_ctx.notifier->beep();
        }
    }
    m_tamponsLibres.push_back(std::move(c.tampon));
    // The pipeline is topped up first; corpsSuivant then starts a new first request only once
    // every entry has been answered.
    remplirPipeline();
    corpsSuivant();
}

// The article's own References may name a closer parent than the overview let us find.
void TRafraichissement::relier(TUnMessageMem &m)
{
    // Anything after the last '>' is cut; with no '>' at all nothing moves.
    QByteArray refs = m_session.RefMessagePere();
    const qsizetype fin = refs.lastIndexOf('>');
    if (fin < 0)
        return;
    refs.truncate(fin + 1);
    QByteArrayView reste;
    TUnMessageMem *pere = m_forum.conversations().chercherPere(refs, &m, reste);
    // The message moves only to a parent different from its current one and from itself, and with
    // the same Origine.
    if (!pere || pere->Numero == m.Pere || pere->Origine != m.Origine || pere->Numero == m.Numero)
        return;
    const int ancPere = m.Pere;
    m.Pere = pere->Numero;
    m_forum.FixeModifie = true;
    emit OnMessageDeplace(&m, m.Origine, ancPere);
}

// The server has no such article: the message is flagged deleted and marked read, and OnCorpsRecu
// lets the view redraw it.
void TRafraichissement::corpsAbsent()
{
    if (m_enVol.empty())
        return;
    const int numero = m_enVol.front().numero;
    m_tamponsLibres.push_back(std::move(m_enVol.front().tampon));
    m_enVol.pop_front();
    TUnForum *f = forum();
    if (TUnMessageMem *m = f && f->Numero == m_forumCorps ? m_forum.MessageSelonNumero(numero) : nullptr) {
        m->Supprime = true;
        if (!m->Lu)
            m_forum.MarquerLu(m, true);
        m_statut.Statut(QStringLiteral("Message supprimé (id=") + QString::number(numero) + u')');
        emit OnCorpsRecu(m);
    }
    remplirPipeline();
    corpsSuivant();
}

void TRafraichissement::finCorps()
{
    m_phase = phRien;
    jauge(0, 0);
    armerRelecture();
    emit OnTermine();
}

// Flushes the worker and empties the body queue; requests already in flight stay.
void TRafraichissement::AnnulerChargements()
{
    viderEtage();
    m_forum.ViderCorpsALire(-1);
}

// The order matters: the worker is flushed and in-flight bodies are requeued while forum() is
// still the forum being left.
void TRafraichissement::AvantChangementForum()
{
    viderEtage();  // the lines already read belong to the forum being left
    if (m_phase == phCorps)
        remettreCorps();
    jauge(0, 0);
    if (m_phase != phRien) {
        // What still arrives belongs to the forum being left.
        m_session.setMemoAction(aecRien);
        if (m_session.State() == nntpWaitingResponse)
            m_session.Abort();
        m_phase = phRien;
    }
    // Requeues anything left in flight outside phCorps. Resetting m_forumCorps makes later replies
    // miss every same-forum check.
    remettreCorps();
    m_forumCorps = 0;
}

// ---- the session ---------------------------------------------------------------------------------

void TRafraichissement::onRequestDone(TNntpRequest rq, quint16 err)
{
    // Whatever ends or interrupts the overview sees every line read before it stored; a chunk that
    // is simply followed by the next one lets the worker run on.
    const bool trancheSuivante = m_phase == phEntetes && rq == nntpXOver
                                 && (err == 0 || err == kNoArticleInRange || err == kNoArticleWithNumber)
                                 && m_session.RequestDoneChaineXOver();
    // The phase filter comes after this flush, so lines read before a late reply are still stored.
    if (!trancheSuivante)
        viderEtage();
    if (m_phase == phRien || rq == nntpQuit || rq == nntpAbort)
        return;
    // Access denied, not supported, and a chunk the session chains onward show no completion.
    if (err != kAccessDenied && err != kNotSupported && !(rq == nntpXOver && m_session.RequestDoneChaineXOver()))
        m_statut.Completion(false, m_session.LastResponse(), err);
    // A connect success needs nothing here; the request it opened comes next.
    if (rq == nntpConnect && err == 0)
        return;
    // Body replies: found is stored, missing is flagged deleted, anything else is an error.
    if (m_phase == phCorps && rq == nntpArticleByNumber) {
        if (err == 0)
            corpsArrive();
        else if (err == kNoArticleWithNumber || err == kNoArticleWithId)
            corpsAbsent();
        else
            erreur(err);
        return;
    }
    // A chunk ending at 2900 lifts the memorised mark to at least 2900, so a refresh after an
    // interruption starts at 2901.
    if (m_phase == phEntetes && rq == nntpXOver && (err == 0 || err == kNoArticleInRange || err == kNoArticleWithNumber)) {
        // A chunk is done (or the server had nothing in it): the range never has to be asked again.
        if (!m_anciens && m_tranche < m_tranches.size())
            m_forum.DernierMessageMemoriseTmp = std::max<int>(m_forum.DernierMessageMemoriseTmp,
                                                              int(finTranche(m_tranches[m_tranche])));
        ++m_tranche;
        // Only the last chunk, the one not chained onward, ends the overview.
        if (!m_session.RequestDoneChaineXOver())
            finEntetes();
        return;
    }
    if (err != 0) {
        erreur(err);
        return;
    }
    // A successful GROUP in phGroupe chooses the range and starts the XOVER.
    if (m_phase == phGroupe && rq == nntpGroup)
        reponseGroupe();
}

void TRafraichissement::erreur(quint16 err)
{
    // A network error while the session still runs an action means it is reconnecting: nothing is
    // reset.
    if (m_session.MemoAction() != aecRien && classOf(NetError(err)) == ErrorClass::Network) {
        // The session is reconnecting: its GROUP starts the overview again after what arrived
        // (bodies: the article is asked again by the session itself).
        if (m_phase == phEntetes && !m_anciens)
            m_phase = phGroupe;
        return;
    }
    // Any other error ends the work: in-flight bodies are requeued, the action is dropped, the
    // gauge is cleared.
    if (m_phase == phCorps)
        remettreCorps();
    const bool entetes = m_phase == phEntetes;
    m_session.setMemoAction(aecRien);
    m_phase = phRien;
    jauge(0, 0);
    if (err == kAuthRequired || err == kAuthOutOfSequence) {
        if (m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("Forum"), QStringLiteral("authentification requise (%1)").arg(err));
    }
    // Shown, and followed by the 30-second pause, unless the session is silenced or the code is 0
    // or kErreurSilencieuse.
    if (!m_session.Silence && err != 0 && err != kErreurSilencieuse) {
        m_statut.Statut(err == kAccessDenied ? rsf("[princ05]Erreur : login/mdp incorrect - erreur n°%d", {int(err)})
                                             : rsf("[princ06]Erreur : connexion échouée - erreur n°%d", {int(err)}));
        m_relire.stop();
        m_pause.start(kPauseErreurMs);
    }
    // An overview stopped here skips finEntetes: no thread rebuild, sound or body reading follows.
    if (entetes)
        m_anciens = false;
    emit OnTermine();
}

// Each read moves the gauge of the oldest body in flight, whose reply is the one arriving; each
// body arrives into its own buffer as it comes.
void TRafraichissement::onDonnees()
{
    // Moves the gauge of the front body, the reply now arriving.
    if (m_phase == phCorps && !m_enVol.empty() && m_session.RequestType() == nntpArticleByNumber)
        jauge(m_enVol.front().tampon->size(), m_enVol.front().taille);
}

// Sent when the shown value moves by at least a thousandth, so a large overview read in many
// small batches does not repaint the panel for every one.
void TRafraichissement::jauge(qint64 recu, qint64 attendu)
{
    // For a 1000000-byte body, 500 bytes gives 0 ‰ and is skipped after a 0 ‰ update, while 1000
    // bytes gives 1 ‰ and is emitted. An unknown size keeps -1 ‰ with 0 received.
    if (attendu <= 0)
        recu = 0;  // an unknown size shows an empty panel
    const int pourMille = attendu > 0 ? int(std::min(recu, attendu) * 1000 / attendu) : -1;
    if (attendu == m_jaugeAttendu && (pourMille == m_jaugePourMille || recu == m_jaugeRecu))
        return;
    m_jaugeRecu = recu;
    m_jaugeAttendu = attendu;
    m_jaugePourMille = pourMille;
    emit OnJauge(recu, attendu);
}

void TRafraichissement::onSessionClosed(quint16)
{
    // Lines read before the close are still stored.
    viderEtage();
    if (EnLigne && !m_ctx.flags.closing && !m_pause.isActive() && !Occupe())
        armerRelecture();
}

void TRafraichissement::armerRelecture()
{
    // A queued body means reading goes on, so the periodic refresh waits; so do the Relire flag,
    // offline, and an error pause.
    if (!Relire || !EnLigne || m_pause.isActive() || !m_forum.corpsALire().isEmpty())
        return;
    // A session in the middle of a request is never interrupted by the periodic refresh.
    if (m_session.State() != nntpReady && m_session.State() != nntpNotConnected)
        return;
    // The delay is re-read on each arming with a one-minute floor; without options the last
    // interval stays.
    if (m_ctx.options)
        m_relire.setInterval(std::max(60000, m_ctx.options->synchroniserForumMs()));
    m_relire.start();
}

} // namespace vostrel
