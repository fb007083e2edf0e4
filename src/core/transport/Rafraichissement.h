#pragma once
// TRafraichissement: the refresh of the open forum on the interactive session. GROUP, the
// corrections of the stored counters (with the "[princ85]" question), expiry, the range choice
// (the "[princ16]" question), the overview read into the open store `MonForum` with the rules, the
// multi-forum list and threading, the news mark and the end-of-overview steps; then the bodies of
// the store's body queue with ARTICLE. Also older headers on request, the periodic re-read timer
// and the store's integration hooks (OnIntegreMessageSynchro, OnMemoriserListeCorpsALire,
// OnApresPurgeForum), installed by BrancherForum(). Nothing here touches a widget: the main window
// listens to the signals (new messages for the tree, sounds, list rebuild) and reads the status
// model. Owner: the main window (or `vostrel-tool sync SERVER FORUM`). Thread: the UI thread.
#include <deque>
#include <memory>
#include <vector>
#include "store/FichiersForum.h"
#include "transport/NntpCliPlus.h"
#include "transport/EtageEntetes.h"
#include "transport/OverviewReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace vostrel {

struct AppContext;
class TMonForum;
class TMonServeur;
class TStatutSynchro;
class TCrochetsSynchro;
struct TUnMessageMem;
struct TUnForum;

class TRafraichissement : public QObject {
    Q_OBJECT
public:
    // The session's events are taken here while a refresh or a body is pending (Occupe()); other
    // users of the interactive session (article display, posting) must wait until it is idle.
    TRafraichissement(AppContext &ctx, TMonServeur &registre, TMonForum &forum, TNntpCliPlus &session,
                      TStatutSynchro &statut, TCrochetsSynchro *crochets = nullptr, QObject *parent = nullptr);
    ~TRafraichissement() override;

    // Installs the store's integration hooks (call once; the store keeps them across openings).
    void BrancherForum();

    // "Rafraîchir le forum sélectionné" (parUtilisateur) or the re-read timer. False when refused
    // (too soon, offline, no real forum open, vetoed, or the session refused the action).
    bool Rafraichir(bool parUtilisateur);
    // Older headers on request: the missing numbers of [premier, dernier] within the server's range
    // of the last GROUP, on the group already selected. False (with a beep) when nothing goes out.
    bool RecupererAnciens(int premier, int dernier);
    // Starts fetching the store's queued bodies when idle.
    void LireCorps();
    // "Annuler tous les chargements en attente".
    void AnnulerChargements();
    // The user is leaving the open forum: a body in flight goes back to the queue, nothing more is
    // taken. Call before closing the store.
    void AvantChangementForum();

    bool Occupe() const { return m_phase != phRien; }
    bool EnEntetes() const { return m_phase == phGroupe || m_phase == phEntetes; }
    bool MarqueNouvelles() const { return m_marque; }
    void setMarqueNouvelles(bool v) { m_marque = v; }  // the message list sets it (new message shown)
    int NbMessageXOverAttendu() const { return m_attendus; }
    int NbRecus() const { return m_recus; }         // overview lines integrated in this refresh
    int NbNouveaux() const { return m_nouveaux; }   // of which new in the store
    int NbCorpsRecus() const { return m_corpsRecus; }

    // Command states and options of the main window.
    bool EnLigne = true;
    bool RecupererCorps = false;  // "Récupérer aussi le corps des nouveaux messages"
    bool Relire = false;          // "Relire le forum en automatique"
    bool Quitter = false;         // the program is closing (the body queue is kept without asking)
    // From this many lines asked for, the overview is parsed and given the rules' actions on a
    // worker thread while this one stores; below, the thread and the batches cost more than they save.
    int SeuilEnParallele = 4096;
    // The periodic re-read; the owner connects nothing: its timeout refreshes (online only).
    QTimer &MinuterieRelecture() { return m_relire; }

signals:
    // A new message to take into the message tree at once (step 7); others only set the news mark.
    void OnNouveauMessage(vostrel::TUnMessageMem *m);
    void OnExpiration();                 // expiry changed messages: refresh the tree
    void OnForumRouvert();               // stored messages above the server's last were deleted
    // End of the overview: rebuild the list when asked; son: 2, 3, 4 or 0.
    void OnFinEntetes(bool reconstruireListe, int son);
    void OnCorpsRecu(vostrel::TUnMessageMem *m);
    // Relinked to a closer parent when its body arrived (old conversation start and parent).
    void OnMessageDeplace(vostrel::TUnMessageMem *m, int ancOrigine, int ancPere);
    void OnTermine();                    // headers and bodies done; the session is idle
    void OnProgression();                // at most once a second while lines arrive
    // Download gauge: overview lines against the range asked for, then the bytes of the body in
    // flight against its size from the overview. attendu <= 0: nothing to show (idle, or a body
    // of unknown size).
    void OnJauge(qint64 recu, qint64 attendu);

private:
    enum TPhase { phRien, phGroupe, phEntetes, phCorps };
    void onRequestDone(TNntpRequest rq, quint16 err);
    void onLignes(LineBatch lignes);
    // Stores a batch of records; actions: the rules' answers found ahead (a record with its repli
    // flag set has its rules evaluated here after all).
    void stocker(const OverviewReader &lecteur, const std::vector<TFiltrageMessage> *actions,
                 const std::vector<uint8_t> *repli);
    void stockerLot(EtageEntetes::Lot &lot);
    // Stores every batch still in the worker stage.
    void viderEtage();
    void nouvelEtage();
    void onSessionClosed(quint16 err);
    void reponseGroupe();
    void finEntetes();
    void corpsSuivant();
    void corpsArrive();
    void corpsAbsent();
    void remettreCorps();
    void relier(TUnMessageMem &m);
    void finCorps();
    void erreur(quint16 err);
    void jauge(qint64 recu, qint64 attendu);
    void onDonnees();
    void armerRelecture();
    bool corpsVoulu(const TUnMessageMem &m, bool commande) const;
    TUnForum *forum() const;

    AppContext &m_ctx;
    TMonServeur &m_registre;
    TMonForum &m_forum;
    TNntpCliPlus &m_session;
    TStatutSynchro &m_statut;
    TCrochetsSynchro *m_crochets;
    QTimer m_relire;
    QTimer m_pause;                 // 30 s after a session error
    TPhase m_phase = phRien;
    QElapsedTimer m_dernierRafraichir;
    QElapsedTimer m_dernierStatut;
    bool m_annuleSession = false;   // the user cancelled the range question in this session
    bool m_ouiPourTous = false;     // "[princ85]" answered Yes to all
    bool m_marque = false;
    bool m_anciens = false;         // older headers on request (threads repaired at the end)
    bool m_reglesCorps = false;     // some active rule decides on bodies
    qint64 m_debut = 0, m_fin = 0;
    QByteArrayList m_tranches;
    int m_tranche = 0;
    int m_attendus = 0, m_recus = 0, m_nouveaux = 0, m_corpsRecus = 0;
    OverviewReader m_lecteur;
    std::unique_ptr<EtageEntetes> m_etage;  // a long overview's first stage, while it runs
    bool m_sansEtage = false;               // the rules' hooks cannot be used off this thread
    // Bodies asked and not answered yet, in the order of their replies (RFC 3977 3.5): up to the
    // server's pipeline depth; each has its own buffer.
    struct CorpsEnVol {
        int numero = 0;
        int taille = 0;
        std::unique_ptr<QBuffer> tampon;
    };
    std::deque<CorpsEnVol> m_enVol;
    std::vector<std::unique_ptr<QBuffer>> m_tamponsLibres;
    int m_forumCorps = 0;           // forum whose bodies are in flight
    qint64 m_jaugeRecu = -1, m_jaugeAttendu = -1;  // last gauge sent
    int m_jaugePourMille = -1;
    void remplirPipeline();
    std::unique_ptr<QBuffer> tampon();
public:
    // Numbers of the bodies asked and not answered yet, oldest first.
    QList<int> NumerosEnVol() const;
};

} // namespace vostrel
