#pragma once
// TPasseSynchro: the background synchronisation of every subscribed forum other than the open one,
// on the background session. Servers by increasing order (IgnorerSynchro and plug-in vetoes passed
// over), a new-groups check at a server's first forum, then its forums in list order: count-only
// forums get GROUP, header and body forums their overview written through TMonForumSynchro, then
// their queued bodies. Watches the session for silence (two time-outs end the pass), skips a server
// after 502/503, saves the subscribed forums at the end. Runs without any window: the owner calls
// Tick() every 10 s (or lets the built-in timer do it) and listens to the signals.
// Owner: the main window (or `vostrel-tool sync --background`). Thread: the UI thread.
#include <deque>
#include <memory>
#include "transport/MonForumSynchro.h"
#include "transport/NntpCliPlus.h"
#include "transport/OverviewReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

namespace vostrel {

struct AppContext;
class TMonServeur;
class TStatutSynchro;
class TCrochetsSynchro;

class TPasseSynchro : public QObject {
    Q_OBJECT
public:
    enum TEtatPasse { epRepos = 0, epEnCours = 1, epTimeout = 2 };  // the timer's tag
    static constexpr int kTickMs = 10000;

    // The session is set to synchronisation mode and its events are taken here; it must not be
    // used for anything else. crochets may be null (no veto).
    TPasseSynchro(AppContext &ctx, TMonServeur &registre, TNntpCliPlus &session, TStatutSynchro &statut,
                  TCrochetsSynchro *crochets = nullptr, QObject *parent = nullptr);
    ~TPasseSynchro() override;

    // "Rafraîchir tous les forums/serveurs": starts a pass now when idle and online (the owner
    // checks that synchronisation is switched on; a tool may run a pass regardless).
    bool Demarrer();
    // The 10-second tick: starts a pass when idle and due, watches the session while running.
    void Tick();
    // Synchronisation switched off: the session closes, the pass ends ("Synchro désactivée").
    void Desactiver();
    // Program closing or going offline: the forum in progress is saved, the session closed.
    void Arreter();
    // The user is opening `forum`: when the pass is working on it, what it has is saved (bodies
    // not answered stay queued) and the pass goes on with its next forum. False when the pass
    // was not on that forum.
    bool LaisserForum(int forum);
    int ForumEnCours() const { return m_etat == epRepos ? 0 : m_forum; }

    TEtatPasse Etat() const { return m_etat; }
    bool EnCours() const { return m_etat != epRepos; }
    QTimer &Minuterie() { return m_minuterie; }  // started by the owner (interval kTickMs)
    TMonForumSynchro &Store() { return m_store; }
    TNntpCliPlus &Session() { return m_session; }

    bool EnLigne = true;   // working offline stops every flow
    // Forums the pass must leave alone: the open forum and the one the bulk-action dialog works on.
    std::function<int()> ForumOuvert;
    std::function<int()> ForumTraitementGroupe;
    // Restrictions for a tool: only this server (0 = all) and this forum (0 = all).
    int ServeurSeul = 0;
    int ForumSeul = 0;

    // Counts of the pass (also for a progress line).
    int NbLignes() const { return m_nbLignes; }           // overview lines received
    int NbArticlesEcrits() const { return m_nbEcrits; }   // new-article records written
    int NbCorps() const { return m_nbCorps; }             // bodies stored
    int NbForums() const { return m_nbForums; }           // forums visited
    uint8_t AlertesTrouvees() const { return m_alertes; } // alert bits found in the pass

signals:
    void OnDebutPasse();
    // End of a pass. son: the event sound due (2, 3 or 4; 0 for none), already filtered by the
    // options JouerSonSynchro and SonSynchroAutre.
    void OnFinPasse(bool nouvelles, int son);
    void OnForumModifie(int forum);  // counters or alerts changed: redraw it
    void OnTrouveReponse(int forum, uint8_t bits);
    void OnNouveauxForums(int serveur);
    void OnProgression();  // lines or bodies arrived (at most a few times a second)

private:
    enum TPhase { phRien, phNouveauxGroupes, phCompte, phEntetes, phCorps };
    bool demarrerPasse();
    void forumSuivant();
    void suivantPlusTard();
    bool chercherForum();
    bool serveurPret(const TUnServeur &s);
    void traiterForum(TUnForum &f);
    void onRequestDone(TNntpRequest rq, quint16 err);
    void onLignes(LineBatch lignes);
    void onSessionClosed(quint16 err);
    void erreur(TNntpRequest rq, quint16 err);
    void nouveauxGroupesRecus();
    void compter();
    void reponseGroupe();
    void trancheFinie();
    void lancerCorps();
    void corpsSuivant();
    void corpsRecu();
    void finForum();
    void finPasse();
    void timeout();
    void serveurIgnore(const QString &hote);
    void interrompre();
    void fermerSession();
    void progression(bool forcer = false);

    AppContext &m_ctx;
    TMonServeur &m_registre;
    TNntpCliPlus &m_session;
    TStatutSynchro &m_statut;
    TCrochetsSynchro *m_crochets;
    TMonForumSynchro m_store;
    QTimer m_minuterie;
    TEtatPasse m_etat = epRepos;
    TPhase m_phase = phRien;
    QElapsedTimer m_derniereActivite;  // last pass activity (start of the next pass)
    bool m_activiteConnue = false;
    QElapsedTimer m_dernieresDonnees;  // last bytes on the session
    int m_serveur = 0;                 // code of the server being visited
    int m_ordre = 0;                   // order being visited
    int m_indexForum = -1;             // position in the registry's forum list
    int m_forum = 0;
    QList<int> m_serveursIgnores;      // skipped for the rest of this pass
    QList<int> m_serveursVus;          // new-groups check done or refused in this pass
    QSet<int> m_forumsVus;             // forums taken (or passed over) in this pass
    OverviewReader m_lecteur;
    qint64 m_debut = 0, m_fin = 0;     // overview range asked
    QByteArrayList m_tranches;
    int m_tranche = 0;
    int m_nbLignes = 0, m_nbEcrits = 0, m_nbCorps = 0, m_nbForums = 0;
    uint8_t m_alertes = 0;
    bool m_nouvelles = false;
    // Bodies asked and not answered, oldest first, each with its buffer (the store keeps the same
    // entries in flight).
    struct CorpsEnVol {
        fichiers::TUnCorpsALire entree;
        std::unique_ptr<QBuffer> tampon;
    };
    std::deque<CorpsEnVol> m_enVol;
    void remplirPipeline();
    void viderEnVol();
    static std::unique_ptr<QBuffer> nouveauTampon();
    QBuffer m_nouveauxGroupes;
    QElapsedTimer m_progression;
};

} // namespace vostrel
