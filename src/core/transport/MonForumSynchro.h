#pragma once
// TMonForumSynchro: the background store of one closed forum at a time. What the background pass
// brings is written to the forum's synchronisation journal ("-syn.vrx", through the store's journal
// codec), its body files and its body queue ("-corps.syn"), without loading the forum; the forum
// store integrates the journal when the forum is next opened. The journal and the queue are written
// to disk after every overview chunk (Vider) and at closing, so an interrupted pass loses at most
// the chunk in flight, and reopening finds where the journal really ends: a new pass neither loses
// nor duplicates articles. Owner: the main window (`MonForumSynchro`, used by TPasseSynchro) or a
// tool. Thread: the UI thread.
#include "rules/UneRegleMessage.h"
#include "store/FichiersForum.h"
#include "store/GestionFichierMessage.h"
#include "store/MessagesSuivis.h"
#include "store/UnForum.h"
#include "store/UnMessageMem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace vostrel {

struct AppContext;
class TMonServeur;

class TMonForumSynchro : public QObject {
    Q_OBJECT
public:
    TMonForumSynchro(AppContext &ctx, TMonServeur &registre, QObject *parent = nullptr);
    ~TMonForumSynchro() override;

    // Opens the forum's journal, body queue and followed-messages list (closing the previous forum
    // first). A forum <= 0 only closes. False when the forum is unknown or has no file name.
    bool OuvrirSynchro(int forum, TTypeSynchro mode);
    // Saves the queue and the journal when they changed (or when forced) and releases the forum.
    bool FermerSynchro(bool force = false);
    // Writes what arrived since the last call to disk: the new journal records (appended), the
    // journal's header and the body queue. False on a write error (reported once).
    bool Vider();

    // One overview record (texts as the overview holds them: From and subject still encoded,
    // References whole). Runs the rules, writes a new-article record, queues the body as the mode
    // and the rules say, counts the article as read or unread. False when it was not written (the
    // rules deleted it, or its number is not above the journal's last one).
    bool AjouterArticle(const TUnMessageMem &ligne);
    // A fetched article: into the day files, then a body record in the journal; a multi-forum entry
    // when its Newsgroups names another subscribed forum of the server. False for an empty body.
    bool StockerCorps(int numero, double date, QByteArrayView article, uint32_t ip, QByteArrayView newsgroups,
                      QByteArrayView messageId);
    // The server answered 423/430: the article is gone.
    void ArticleDisparu(int numero);

    // Body queue. An entry taken stays "in flight" until StockerCorps/ArticleDisparu for its
    // number, or RemettreCorps, so a pass cut in between keeps it for the next pass.
    // ProchainCorpsALire gives the oldest entry in flight again when there is one; CorpsEnPlus
    // always takes the next one of the queue (pipelined fetching).
    bool ProchainCorpsALire(fichiers::TUnCorpsALire &entree);
    bool CorpsEnPlus(fichiers::TUnCorpsALire &entree);
    void RemettreCorps();  // every entry in flight, in its order, back at the head of the queue
    int NbCorpsALire() const { return int(m_corps.size() + m_enVol.size()); }
    int NbCorpsEnVol() const { return int(m_enVol.size()); }
    bool CorpsSynExiste(int forum) const;

    // Raised by the journal writer to the end of a chunk the server had nothing for (420/423 or
    // only expired numbers), so the next pass does not ask for it again.
    void AvancerDernierNumero(int numero);

    // ---- state (published properties) ----
    int Forum() const { return m_forum ? m_forum->Numero : -1; }
    int Serveur() const { return m_forum ? m_forum->Serveur : 0; }
    TUnForum *ForumCourant() const { return m_forum; }
    int DernierNumMessage() const { return m_dernier; }
    TTypeSynchro TypeSynchro() const { return m_mode; }
    int NbMessageDejaLu = 0;
    int NbMessageNonLu = 0;
    int TailleCorpsMaxi = 0;      // bytes; 0 = no limit
    uint8_t RechercheReponse = 0;  // alerts still wanted (TRechercheReponseBits)
    bool Nouvelles = false;        // an article not read elsewhere was written in this pass
    bool CorpsForces = false;      // queue bodies as in body mode (a tool's --bodies)
    int NbEcrits() const { return m_nbEcrits; }  // new-article records written since opening

    // ---- hooks ----
    // From and subject as the journal keeps them: decoded (and the subject normalised). It gives
    // what the rules' decoder gives, so the rules take the subject it decoded.
    std::function<QString(QByteArrayView)> DecodeHeader;
    // Set when DecodeHeader gives back valid UTF-8 with no "=?", TAB, CR or LF as it stands.
    bool DecodeNeutreSansMotCode = false;
    std::function<QString(const QString &)> NormaliserSujet;
    std::function<void(int code, const QString &path, bool &restore)> OnProblemeSauvegarde;

signals:
    // A new article answers a followed message: the alert bits found (once each per pass).
    void OnTrouveReponse(int forum, uint8_t bits);

private:
    QString chemin(const QString &suffixe) const;
    void chargerJournal();
    void chargerCorpsSyn();
    bool ecrireCorpsSyn();
    bool ecrireJournal(bool force);
    bool regleActive() const;
    void retirerEnVol(int numero);
    void beep();

    AppContext &m_ctx;
    TMonServeur &m_registre;
    TUnForum *m_forum = nullptr;
    TTypeSynchro m_mode = tsPasSynchro;
    QString m_journal;          // path of the journal being written
    bool m_tague = true;        // "-syn.vrx" (tagged) or the older "-syn.syn"
    qint64 m_tailleDisque = 0;  // bytes of the journal already on disk
    QByteArray m_enAttente;     // records not yet on disk
    int m_dernier = 0;          // highest number written (the header's value)
    int m_dernierDisque = -1;   // the header's value on disk
    bool m_modifie = false;
    bool m_corpsModifie = false;   // the queue file must be written whole
    QByteArray m_corpsAjoutes;      // entries added since the queue file was last written
    int m_nbEcrits = 0;
    QList<fichiers::TUnCorpsALire> m_corps;
    QList<fichiers::TUnCorpsALire> m_enVol;  // asked, not answered; oldest first
    TMessagesSuivis m_suivis;
    std::unique_ptr<TGestionFichierMessage> m_fichiersCorps;
};

} // namespace vostrel
