#pragma once
// The program's NNTP session: knows servers and forums, chooses credentials, runs the steps after
// connecting (MODE READER, AUTHINFO, GROUP), carries out one pending action (TActionEnCours),
// reconnects within a budget, splits overview requests into chunks and captures a few header
// values while an article arrives. Owner: the main window (interactive and background sessions),
// the wait dialog and tools. Thread: the UI thread.
#include "transport/NntpCli.h"
#include "transport/NntpServerSettings.h"

#include <QByteArrayList>
#include <QTimer>
#include <optional>

namespace vostrel {

enum TActionEnCours {
    aecRien = 0,
    aecCorpsArticleNum = 1,
    aecXOver = 2,
    aecPost = 3,
    aecGroupSynchro = 4,
    aecCorpsArticleNumSynchro = 5,
    aecXOverSynchro = 6,
    aecNouveauxGroups = 7,
    aecListeGroups = 8,
    aecDate = 9,
    aecListeDescriptifs = 10,
    aecArticleID = 11,
};

class TNntpCliPlus : public TNntpCli {
    Q_OBJECT
public:
    static constexpr int kChunk = 500;          // article numbers per XOVER command
    static constexpr int kReconnectBudget = 5;
    // Most article numbers one XOverDeA asks for: a GROUP reply claiming two billion articles
    // must not turn into millions of XOVER commands.
    static constexpr qint64 kPlafondXOver = 1000000;
    // Empty chunks in a row after which an overview stops (10,000 numbers with nothing in them).
    static constexpr int kTranchesVidesMax = 20;

    explicit TNntpCliPlus(QObject *parent = nullptr);

    // Where servers and forums come from (the registry).
    std::function<std::optional<NntpServerSettings>(int code)> findServer;
    std::function<std::optional<NntpForumSettings>(int numero)> findForum;
    // The background session; only it may count a group (CompterGroupe).
    bool ModeSynchro = false;

    // Actions. False when refused at once (unknown server or forum, misuse); ErrorMessage says why.
    bool LireArticle(int serveur, int forum, bool synchro, qint64 expectedSize, QIODevice *dest, qint64 number);
    bool LireXOver(int serveur, int forum, const QByteArray &range, bool synchro);
    bool CompterGroupe(int serveur, int forum);
    bool Poster(int serveur, int forum, QIODevice *article);
    bool NouveauxGroupes(int serveur, QIODevice *dest);
    bool ListeGroupes(int serveur, QIODevice *dest);
    bool ListeDescriptifs(int serveur, QIODevice *dest);
    bool ArticleSelonID(int serveur, const QByteArray &id, QIODevice *dest);
    // Connects and runs the steps after connecting, with no action: OnNegociee then tells the
    // session is ready (the tool's "capabilities").
    bool Connecter(int serveur) { return startAction(aecRien, serveur, 0, false); }

    // Overview of the selected group, sent as chunks of kChunk numbers, one XOVER per chunk. A span
    // above PlafondXOver keeps its newest numbers; a run of TranchesVidesMax empty chunks ends the
    // overview early (XOverInterrompu), completed like its last chunk.
    bool XOverDeA(qint64 first, qint64 last, QIODevice *dest = nullptr);
    bool XOverMulti(const QByteArray &ranges, QIODevice *dest = nullptr);
    bool ChaineXOverRestante() const { return m_chaineXOverEnCours && m_chunkIndex + 1 < m_chunks.size(); }
    static QByteArrayList chunksOf(qint64 first, qint64 last);
    qint64 PlafondXOver() const { return m_plafondXOver; }
    void setPlafondXOver(qint64 numbers) { m_plafondXOver = numbers; }  // 0: no bound
    int TranchesVidesMax() const { return m_tranchesVidesMax; }
    void setTranchesVidesMax(int chunks) { m_tranchesVidesMax = chunks; }  // 0: never stop early
    bool XOverInterrompu() const { return m_xoverInterrompu; }

    // One more ARTICLE by number of the selected group into its own `dest`, sent while earlier
    // ones are still answered (RFC 3977 3.5); each completes in order with nntpArticleByNumber.
    // Only once the action's own commands are out (MemoAction() == aecRien) on that group.
    bool ArticleEnPlus(qint64 number, QIODevice *dest);

    // What this connection runs on, for the status bar and the tool: TLS (implicit or STARTTLS),
    // compression, and the pipeline depth the server's setting allows.
    bool TlsActif() const { return Chiffre(); }
    bool CompressionActive() const { return Compresse(); }
    int ProfondeurPipeline() const { return m_profondeur; }
    bool PipelineActif() const { return m_profondeur > 1 && State() != nntpNotConnected; }
    TModeStartTls ModeStartTls() const { return m_modeStartTls; }
    // " (TLS, compression, pipeline 8)" while connected, else empty: appended to the state name.
    QString ResumeLien() const;

    // Received-data watch: false marks the current count; reading says whether bytes came since.
    bool ARecuDesDonnees() const;
    void setARecuDesDonnees(bool value);

    TActionEnCours MemoAction() const { return m_memoAction; }
    void setMemoAction(TActionEnCours a) { m_memoAction = a; }
    TActionEnCours Traitement() const { return m_traitement; }
    int ServeurSelectionne() const { return m_serveur; }
    int ForumSelectionne() const { return m_forum; }
    QString MemoServeur() const { return m_memoServeur; }
    QByteArray MemoForum() const { return m_memoForum; }
    bool MemoSSL() const { return m_memoSsl; }
    qint64 MemoNumber() const { return m_memoNumber; }
    QByteArray MemoID() const { return m_memoId; }
    QIODevice *MemoDest() const { return m_memoDest; }
    QIODevice *MemoPost() const { return m_memoPost; }
    qint64 TailleMsgAttendue() const { return m_tailleAttendue; }
    bool ConnectionReussie() const { return m_connectionReussie; }
    int EssaiLogin() const { return m_essaiLogin; }
    int ReconnexionsRestantes() const { return m_budget; }

    // Captured from the article being received.
    bool ReceptionEntete() const { return m_receptionEntete; }
    QByteArray RefMessage() const { return m_refMessage; }
    QByteArray Newsgroups() const { return m_newsgroups; }
    QByteArray MessageID() const { return m_messageId; }
    QByteArray RefMessagePere() const { return m_refMessagePere; }
    quint32 DerniereIP() const { return m_derniereIp; }
    int TailleEntete() const { return m_tailleEntete; }

    int NbMessageXOver() const { return m_nbXOver; }
    int NbMessageXOverAttendu() const { return m_nbXOverAttendu; }
    void setNbMessageXOverAttendu(int n) { m_nbXOverAttendu = n; }
    int NbNouveauxGroups() const { return m_nbNouveauxGroups; }
    bool ChaineXOverEnCours() const { return m_chaineXOverEnCours; }
    bool RequestDoneChaineXOver() const { return m_requestDoneChaine; }
    bool ActionXOverMulti() const { return m_actionXOverMulti; }
    bool MemoRecupPasse() const { return m_memoRecupPasse; }
    void setMemoRecupPasse(bool v) { m_memoRecupPasse = v; }
    bool Silence = false;
    QDateTime DateServeur() const { return ServerDate(); }

    // The first IPv4 address in a header value, packed with the first part in the lowest byte.
    static quint32 firstIPv4(QByteArrayView value);

signals:
    void OnMsgDebug(const QString &info, const QString &value);
    // The steps after connecting are done (CAPABILITIES, MODE READER, STARTTLS, AUTHINFO,
    // COMPRESS): TlsActif()/CompressionActive() now tell how this connection runs.
    void OnNegociee();
    // Not raised by this program; kept for plug-ins and owners that ask before logging in.
    void OnLogin(bool &bLogin);

protected:
    void requestDone(TNntpRequest request, quint16 error) override;
    void sessionConnected(quint16 error) override;
    void sessionClosed(quint16 error) override;
    void messageLine(QByteArrayView line) override;
    void linesSkipped(qsizetype count) override { countLines(count); }
    void replyEndAhead() override;
    bool eachLineWanted() const override { return capturingHeader(); }

private:
    bool startAction(TActionEnCours action, int serveur, int forum, bool needsForum);
    void apresConnexion();
    void suiteNegociation();
    void echecTls(const QString &why);
    void premiereCommande();
    void demanderReconnexion();
    void reconnecter();
    bool sendChunk();
    bool commencerChaine(QIODevice *dest);
    void captureHeader(QByteArrayView line);
    void countLines(qsizetype count);
    bool capturingHeader() const;
    void forward(TNntpRequest request, quint16 error);
    void failAction(TNntpRequest request, quint16 error);
    static void rewind(QIODevice *dev, bool clear);
    bool actionPending() const;
    void armerEcheance();
    void echeanceDepassee();

    TActionEnCours m_memoAction = aecRien;
    TActionEnCours m_traitement = aecRien;
    int m_serveur = 0;
    int m_forum = 0;
    QString m_memoServeur;
    quint16 m_memoPort = 0;
    QByteArray m_memoForum;
    bool m_memoSsl = false;
    qint64 m_memoNumber = 0;
    QByteArray m_memoId;
    QIODevice *m_memoDest = nullptr;
    QIODevice *m_memoPost = nullptr;
    qint64 m_tailleAttendue = 0;
    QDateTime m_newGroupsSince;
    QString m_credUser;
    QString m_credPass;

    bool m_connectionReussie = false;
    bool m_modeReaderSent = false;
    // Steps of this connection beyond the baseline.
    bool m_capsDemandees = false;
    bool m_startTlsEssaye = false;
    bool m_compressEssaye = false;
    bool m_capsApresAuth = false;
    // STARTTLS seen on an earlier connection of this session to the same host: its absence now
    // is a downgrade.
    QString m_tlsVuSur;
    TModeStartTls m_modeStartTls = mstJamais;
    bool m_compression = true;
    int m_profondeur = 1;
    bool m_authDone = false;
    int m_essaiLogin = 0;
    int m_budget = kReconnectBudget;
    // One deadline (the time-out) for an action to reach a ready session, whatever the number of
    // reconnections: a server that stalls before answering costs one time-out, not six.
    QTimer m_echeance;

    bool m_receptionEntete = false;
    bool m_inReferences = false;
    QByteArray m_refMessage, m_newsgroups, m_messageId, m_refMessagePere;
    quint32 m_derniereIp = 0;
    int m_tailleEntete = 0;

    QByteArrayList m_chunks;
    qsizetype m_chunkIndex = 0;
    QIODevice *m_xoverDest = nullptr;
    bool m_chaineXOverEnCours = false;
    bool m_requestDoneChaine = false;
    bool m_chunkAhead = false;  // the next chunk went out before the last one's lines were handed over
    bool m_actionXOverMulti = false;
    bool m_memoRecupPasse = false;
    int m_nbXOver = 0;
    int m_nbAuDernierChunk = 0;  // m_nbXOver when the last chunk completed
    int m_tranchesVides = 0;     // empty chunks in a row
    int m_tranchesVidesMax = kTranchesVidesMax;
    qint64 m_plafondXOver = kPlafondXOver;
    bool m_xoverInterrompu = false;
    int m_nbXOverAttendu = 0;
    int m_nbNouveauxGroups = 0;

    quint64 m_rcvdMark = 0;
    bool m_forceRecu = false;
};

} // namespace vostrel
