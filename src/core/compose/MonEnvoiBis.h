#pragma once
// TMonEnvoiBis: the send queue (`MonEnvoi`). Every article and e-mail the program sends waits in
// the outbox: one line per entry in "envois.vrx" (folders folder) and the article bytes, exactly as
// they go out, in "Messages/A/<number>.new". The list is saved after every change and a ".new" file
// without a line is taken back at activation, so a crash after queueing loses nothing; a queue
// number is never reused while a file or an entry carries it.
//
// Delivery: the owner drives it with its send tick (Envoyer) and its online switch (setEnLigne);
// one message at a time goes out, a forum article on a posting NNTP session of its own, an e-mail
// on the SMTP client. Each delivery's result is posted once, tagged with the delivery, so a late
// or second completion is ignored. Results: 1 sent (to sent items), 2 delete, 3 failed (retry in a
// minute), 4 nothing (stays), 5 to drafts. The target folder is written before the outbox file goes.
//
// Owner: the main window (or a tool), next to the registry and the local folders. Thread: the UI
// thread; questions go through the context's asker, notices through its notifier.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel {

struct AppContext;
struct SmtpOutcome;
class TDossiersLocaux;
class TMonForum;
class TMonServeur;
class TNntpCliPlus;
class TSmtpCli;

struct TUnEnvoiBis {
    int Numero = 0;
    int Destination = 0;       // forum number; <= 0: an e-mail
    double DateEnvoi = 0;      // queued at (days since 1899-12-30)
    double DernierEssai = 0;   // last attempt; 0 = never tried; not stored
    QByteArray Sujet;          // encoded subject; the recipient text for an e-mail
    QByteArray MessageID;
};

enum TResultatEnvoi : int {
    reRien = 0, reEnvoye = 1, reSupprime = 2, reEchec = 3, reAttente = 4, reBrouillon = 5
};

class TMonEnvoiBis : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalle = 60000;   // the send tick
    static constexpr int kSuivant = 250;        // the next message after a result
    static constexpr int kPauseErreur = 3000;   // after a connection error
    static constexpr double kMinute = 1.0 / (24 * 60);

    TMonEnvoiBis(AppContext &ctx, TMonServeur &serveur, TDossiersLocaux &dossiers, QObject *parent = nullptr);
    ~TMonEnvoiBis() override;

    // --- Published properties. ---
    bool Active() const { return m_active; }
    // true: reads the list and adopts orphan article files; false: saves (unless IgnoreModif).
    void setActive(bool active);
    bool IgnoreModif = false;
    bool ModifEnvois = false;

    QString cheminEnvois() const;
    QString dossierArticles() const;  // ends with "/"
    QString cheminArticle(int numero) const;

    // --- The queue. ---
    int NewNumber() const;
    // The queue number, 0 when the article file could not be written (nothing queued).
    int Enqueue(int destination, const QByteArray &sujet, const QByteArray &article, const QByteArray &messageId);
    // Pieces of at most `limite` bytes (message/partial) or the whole article; the numbers queued.
    QList<int> EnqueueSplit(int destination, const QByteArray &sujet, qint64 limite, const QByteArray &article,
                            const QByteArray &messageId);
    int Count() const { return int(m_liste.size()); }
    const std::vector<TUnEnvoiBis> &Entrees() const { return m_liste; }
    TUnEnvoiBis *Find(int numero);
    // A missing file drops the entry (and fails).
    bool LoadArticle(int numero, QByteArray *article, bool supprimerFichier);
    // The user deleted or edits the message shown in the outbox: file and entry go.
    bool Remove(int numero);
    // Never-tried entries first, earliest queued (list order on a tie); then the earliest attempt.
    TUnEnvoiBis *PickNext(bool automatique, int *count = nullptr, const QSet<int> &sauf = {});
    // Applies a result; false when it could not (unknown entry, target folder not written).
    bool Finish(int numero, int resultat);
    // Clears the attempt stamp: the entry goes next.
    bool Reessayer(int numero);
    QString DestinationName(int destination);
    // The outbox folder's view: every entry not listed yet becomes a read message of `vue` (number =
    // queue number, date = queued at, its Message-ID and subject, author = the destination's name),
    // whose body is the queued article (LoadArticle). Returns the number of messages added.
    int RemplirVueEnvois(TMonForum &vue);
    bool enregistrer();

    // --- Hand-overs from composition and plug-ins. ---
    // Plug-ins' before-send hook: false vetoes; set `reecrit` when the file was rewritten.
    std::function<bool(int forum, int source, const QString &fichier, bool &reecrit)> AvantEnvoi;
    bool MemoriserNouveauMessageForum(int forum, bool scissionSilencieuse, int brouillonASupprimer, bool versBrouillons,
                                      bool envoyerMaintenant, QByteArray article, const QByteArray &from,
                                      const QByteArray &messageId, const QByteArray &sujet, int source);
    bool MemoriserNouveauMessageEmail(const QByteArray &destinataire, const QByteArray &messageId,
                                      int brouillonASupprimer, bool versBrouillons, bool envoyerMaintenant,
                                      QByteArray article, const QByteArray &from);
    bool MemoriserNouveauMessageBrouillon(int destination, int brouillonASupprimer, const QByteArray &article,
                                          const QByteArray &from, const QByteArray &messageId, const QByteArray &sujet);

    // --- Delivery. ---
    bool EnLigne() const { return m_enLigne; }
    void setEnLigne(bool enLigne);
    // The send tick (automatic) or the send command (not automatic).
    void Envoyer(bool automatique);
    // Delivers this entry now (online and idle); false when it could not start.
    bool EnvoyerEntree(int numero);
    // The send command: asks to go online when offline with messages waiting.
    void CommandeEnvoyer();
    bool LivraisonEnCours() const { return m_enCours != 0; }
    int NumeroEnCours() const { return m_enCours ? m_numeroEnCours : 0; }
    // The status panel's cancel button.
    void AnnulerLivraison();
    QTimer &TimerEnvoi() { return *m_timer; }
    // The owner's send timer takes the place of the queue's own: the queue sets its interval and
    // starts or stops it, the owner calls Envoyer(true) when it fires.
    void setTimerEnvoi(QTimer *timer);
    // Set by the owner: true while one of its alert boxes is open (the tick then does nothing).
    std::function<bool()> AlerteOuverte;
    // The user allows AUTH on an SMTP connection without TLS.
    bool SmtpAuthEnClair = false;
    int DelaiReseau = 60000;  // network time-out of the sessions

signals:
    void NotifyLecture(int iQuoi);
    // The send button's hint ("[princ27]Envoi en attente : %d").
    void OnIndication(const QString &texte);
    // Status panel: shown at the start of a delivery, fed with the server's replies and the bytes.
    void OnDebutLivraison(const QString &destination, qint64 taille);
    void OnReponseServeur(const QString &texte);
    void OnProgression(qint64 envoye, qint64 total);
    void OnFinLivraison(int numero, int resultat);
    // The outbox list or a folder changed (the owner refreshes its views).
    void OnListeModifiee();
    void OnDossierModifie(int forum);
    // A sent article went to this forum (the owner re-reads it when RelireForumApresEnvoi is set).
    void OnForumEnvoye(int forum);
    // The composition source message was answered (flagged by the owner when that forum is shown).
    void OnMessageRepondu(int forum, int source);
    // A pass of the tick ended; `livraison`: a delivery is under way.
    void OnPasseTerminee(bool livraison);
    // A cancel article went out: the owner marks its target deleted in that forum.
    void OnAnnulationEnvoyee(int forum, const QByteArray &cible);
    // The owner's online switch should go on (the send command's question was answered Yes).
    void OnDemandeEnLigne();

private:
    void charger();
    void adopterOrphelins();
    bool ecrireFichier(const QString &chemin, const QByteArray &octets) const;
    void changement();
    bool versDossier(TUnEnvoiBis &e, bool brouillons);
    bool retirerBrouillon(int numero);
    QString ecrireDernierMessage(const QString &nom, const QByteArray &article) const;
    void indication();

    // Delivery (MonEnvoiLivraison.cpp).
    bool lancer(TUnEnvoiBis &e, const QByteArray &article);
    bool livrerForum(TUnEnvoiBis &e, const QByteArray &article);
    int livrerEmail(TUnEnvoiBis &e, const QByteArray &article);
    void posterResultat(quint64 tag, int numero, int resultat);
    void resultat(quint64 tag, int numero, int resultat);
    int demanderEchec(const QString &code, const QString &reponse, bool mail);
    void finSmtp(quint64 tag, int numero, const SmtpOutcome &r);
    void fermerSessions();

    AppContext &m_ctx;
    TMonServeur &m_serveur;
    TDossiersLocaux &m_dossiers;
    std::vector<TUnEnvoiBis> m_liste;
    bool m_active = false;
    bool m_refuse = false;  // the list file could not be read: never overwritten

    bool m_enLigne = false;
    QTimer m_timerPropre;
    QTimer *m_timer = &m_timerPropre;
    QTimer m_timerErreur;
    quint64 m_tag = 0;       // the last delivery started
    quint64 m_enCours = 0;   // the delivery running, 0 = idle
    quint64 m_resultatPoste = 0;  // the delivery whose result is on its way
    int m_numeroEnCours = 0;
    bool m_succes = false;
    QSet<int> m_avertis;     // entries whose "no SMTP server" notice was shown this run
    std::unique_ptr<TNntpCliPlus> m_nntp;
    std::unique_ptr<TSmtpCli> m_smtp;
    QByteArray m_articleEnCours;
};

} // namespace vostrel
