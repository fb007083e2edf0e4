#pragma once
// TMonForum: the messages of one forum in memory, one TUnMessageMem per article in a list ordered
// by article number (with empty slots for missing numbers). It loads the forum's record and text
// files, integrates the synchronisation journal written while the forum was closed, keeps the
// states, purges old conversations and writes everything back at closing; bodies go through
// TGestionFichierMessage. Owner: the main window (the open forum) and the local folders.
// Thread: the single UI thread.
//
// Records live in pools owned by the store (one allocation per 4096 records, texts in a shared
// arena) so a million loaded messages stay under 200 bytes each. Lookups by Message-ID go through a
// hash index with the same answer as a backward scan of the list.
#include "rules/UneRegleMessage.h"
#include "store/FichiersForum.h"
#include "store/GestionFichierMessage.h"
#include "store/ListFile.h"
#include "store/RecordPool.h"
#include "store/TextArena.h"
#include "store/UnMessageMem.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel {

class DurableWriter;

struct AppContext;
struct TUnForum;
class TMonServeur;
class ListeMessagesForum;
class TConversations;

enum TIntegreMessageSynchro { imsNouveau, imsCharge, imsSupprime, imsCorps };

// Where a forum's files live: base = server folder + "/" + the forum's safe name. The registry's
// file-name function gives the base; nothing here builds forum names.
struct ForumFichiers {
    QString base;
    QString var() const { return base + QStringLiteral("-var.vrx"); }
    QString fix() const { return base + QStringLiteral("-fix.vrx"); }
    QString synVrx() const { return base + QStringLiteral("-syn.vrx"); }
    QString synSyn() const { return base + QStringLiteral("-syn.syn"); }
    QString corpsSyn() const { return base + QStringLiteral("-corps.syn"); }
    QString sui() const { return base + QStringLiteral("-sui.vrx"); }
    QString dossierCorps() const { return base + QStringLiteral("/"); }
};

// What the multi-forum list knows of a Message-ID on the forum's server.
struct TInfoMultiForum {
    bool Lu = false;
    int ForumDetenteur = 0;  // forum holding the body; 0 = none
};

// Repairs reported by Verifier (bits of the answer).
enum TReparation : int {
    rvNumeroDouble = 1,
    rvOrigine = 2,
    rvNumeroInvalide = 4,
    rvDebutManquant = 8,
    rvNbFils = 16,
    rvToutLu = 32,
};

// Whether a Newsgroups header names another subscribed forum of ici's server (a cross-post the
// multi-forum list keeps).
bool nommeAutreForumAbonne(TMonServeur &registre, const TUnForum &ici, QByteArrayView newsgroups);

class TMonForum : public QObject {
    Q_OBJECT
public:
    explicit TMonForum(AppContext &ctx, QObject *parent = nullptr);
    ~TMonForum() override;

    // ---- life cycle ----
    // Opens the forum (closing nothing: the caller closes the previous one). With no forum or a
    // number <= 0 only clears the list. serveurExiste / abonne decide whether events are raised.
    void Ouvrir(TUnForum *forum, const ForumFichiers &fichiers, bool serveurExiste = true);
    void Ouvrir();  // no forum
    // The registry's forum, with its files where the registry names them; no forum when the
    // number is unknown or the forum's name gives no usable file name. From then on the store
    // shares cross-posted messages through the registry's multi-forum list (the hooks
    // ChercherMultiForum, CopierCorpsMultiForum and the read-state hook point to it), and every
    // opening takes the read state other forums gave them. The registry must outlive the store.
    void Ouvrir(TMonServeur &registre, int numero);
    // False when the save failed (the files keep their .bak for the next opening).
    bool Fermer(bool demanderCorps = false, bool garderCorpsALire = false);
    bool estCharge() const { return m_charge; }  // false when the record file was refused

    // ---- lookups ----
    TUnMessageMem *MessageSelonNumero(int numero, int indiceConseil = -1);
    TUnMessageMem *MessageSelonIndice(int indice) const;
    // From the end of the list backwards (or within [debut, fin]).
    TUnMessageMem *MessageSelonID(QByteArrayView id, int debut = -1, int fin = -1);
    int NumeroSelonID(QByteArrayView id);
    // Asks for the index places that adding a message with this Message-ID and References will
    // read (its own, and its References' last few elements, the parent looked for from the last),
    // some messages ahead: a long overview then waits on them together, not one after the other.
    void PrechargerIndex(QByteArrayView id, QByteArrayView references) const;
    int count() const { return int(m_liste.size()); }

    // ---- changes ----
    // Room in the Message-ID index for n more messages, so a long overview does not rebuild it
    // at every doubling.
    void ReserverIndex(qsizetype n);
    // record: number, date, lines, size and texts; references: up to the last ">"; racine: the
    // first Message-ID of the References. Returns the stored record (existing or new), or null
    // when refused (number <= 0 or deleted by the rules). actions: the storing rules' answer when
    // already found (EvaluerRegles is then not called).
    TUnMessageMem *AjouterMessage(const TUnMessageMem &record, QByteArrayView references, bool filtrer,
                                  bool &insere, QByteArrayView racine,
                                  const TFiltrageMessage *actions = nullptr);
    // Read state and the other conversation operations live in the thread algorithms.
    void MarquerLu(TUnMessageMem *m, bool lu, bool tout = false);
    void MarquerConversationLue(int numeroDebut);
    TConversations &conversations() { return *m_conv; }
    bool ReconstruireThreads(TUnMessageMem *m, bool incremental, bool info);
    // mode 0: everything; 1: unread messages dated on or before date; 2: on or after it.
    void MarquerToutLu(int mode, double date = 0);
    void MarquerRemplace(QByteArrayView id);
    void MarquerRepondu(int numero);
    void SupprimerMessage(int numero, bool avecReponses);
    void SupprimerAuDela(int numero);
    void ExpirerJusqua(int numero, int capacite);
    int Purger(int jours, bool garderSuivi, bool supprimerNonLu);
    // The missing ranges of [premier, dernier] ("a-b,c-d"); empty slots are inserted for them.
    int Manquants(int premier, int dernier, QString &texte);
    // Returns the repair bits; nbCorrections gets the count. stop(message) may end the scan.
    int Verifier(const std::function<bool(const TUnMessageMem &)> &stop, int &nbCorrections);
    void Compacter();

    // ---- bodies ----
    bool LireCorps(TUnMessageMem *m, QByteArray &corps, bool enteteSeule = false);
    bool EcrireCorps(TUnMessageMem *m, QByteArrayView corps);
    // A fetched article whose Newsgroups names another subscribed forum of the same server becomes
    // a multi-forum message held here (needs the registry). True when it was recorded.
    bool NoterMultiForum(TUnMessageMem &m, QByteArrayView newsgroups);
    bool CorpsPresent(TUnMessageMem *m);
    TGestionFichierMessage &gestionCorps() { return *m_corps; }
    enum TOptionsRecherche { orTout = 0, orCorpsSeul = 1, orEnteteSeule = 2 };
    bool ChercherDansCorps(TUnMessageMem *m, const QString &mots, int partie, bool ignorerCitations,
                           bool ignorerSignature);

    // ---- body queue ----
    void AjouterCorpsALire(int numero, int valeur, double date, int taille);
    void RetirerCorpsALire(int numero);
    bool ProchainCorpsALire(int numero, int &numeroTrouve, int &taille);
    void ViderCorpsALire(int jusqua = -1);
    void TrierCorpsALire(bool croissant, bool parTaille);
    const QList<fichiers::TUnCorpsALire> &corpsALire() const { return m_corpsALire; }

    // ---- state (published properties) ----
    TUnForum *Forum() const { return m_forum; }
    int Serveur() const;
    int PremierNumMessage() const;
    int DernierNumMessage() const;
    int NbMessage() const { return count(); }
    int NbNonLu() const;
    int NbTotal() const;
    int NbMessageAvantSynchro = 0;
    bool MessageSuivi = false;
    int DerniereRecherche = -1;
    int CodageIdentique = 0;
    bool FixeModifie = false;
    bool RecreerFichierSiBesoin = false;
    bool MarquerToutLuEnQuittant = false;
    bool IntegreCorps = false;
    bool QuestionCorpsALireSiBesoin = false;
    int DernierMessageMemoriseTmp = 0;
    qint64 TickOuverture = 0;
    bool PereProprietaire = false;
    bool QueMessageProprietaire = true;
    bool GarderCouleurSynchro = false;
    bool DuppliquerMessageMultiForums = true;
    bool Abonne = true;  // events of the journal are raised only for a subscribed forum
    // Looks without touching: no half-save recovery, the journal stays where it is, no save.
    bool LectureSeule = false;
    const ForumFichiers &fichiers() const { return m_fichiers; }
    bool supprimeCetteSession() const { return m_supprimeSession; }
    // What the loaded messages cost, from the pools' own counts: records, texts, the list and the
    // Message-ID index.
    struct TOctetsMemoire {
        qsizetype records = 0, textes = 0, liste = 0, index = 0;
        qsizetype total() const { return records + textes + liste + index; }
    };
    TOctetsMemoire octetsMemoire() const;

    // ---- events ----
    std::function<bool(TUnMessageMem &m, TIntegreMessageSynchro info)> OnIntegreMessageSynchro;
    std::function<void(TUnForum &forum, int nbSuppr, bool &valider)> OnApresPurgeForum;
    std::function<void(bool &memoriser, bool &ignorerLu)> OnMemoriserListeCorpsALire;
    std::function<void(const TUnMessageMem &m, TFiltrageMessage &filtrage)> OnFiltrageMessage;
    std::function<void(int code, const QString &path, bool &restore)> OnProblemeSauvegarde;
    // The registry's rule evaluation and multi-forum lookup (absent: no rules, no entry).
    std::function<TFiltrageMessage(const TUnMessageMem &m)> EvaluerRegles;
    std::function<bool(QByteArrayView id, double date, TInfoMultiForum &info)> ChercherMultiForum;
    std::function<bool(TUnMessageMem &m, int forumDetenteur)> CopierCorpsMultiForum;
    // The forum's reply alerts recomputed at closing when GarderCouleurSynchro (threads).
    std::function<void(TUnForum &forum)> RecalculerCouleurs;
    // Test seam: called after each step of the close; true stops there, as a crash would.
    std::function<bool(int etape)> PointDArret;

signals:
    void OnAvancement(int position);
    void OnReconstruitArborescence(TUnMessageMem *m, int ancOrigine, int ancPere, bool info);

private:
    friend class MonForumChargement;
    TUnMessageMem *nouveauRecord();
    const char *stockerTextes(const QByteArrayView (&t)[4]);
    void indexer(uint32_t id, QByteArrayView messageId);
    void reindexer(size_t auMoins = 0);
    uint32_t place(uint32_t id, uint32_t hache) const;
    void renumeroter(int depuis);
    void vider();
    void restaurerDemiSauvegarde();
    QString aLire(const QString &chemin) const;
    void charger();
    void integrerJournal(const QString &chemin, bool tague);
    void lireCorpsSyn();
    bool evenements() const;
    TUnMessageMem *debutDe(const TUnMessageMem *m);
    // Messages of m's conversation (the start first), scanned near DerniereRecherche.
    std::vector<TUnMessageMem *> conversation(TUnMessageMem *debut);
    bool sauver(bool purgeValidee);
    // Whether a save writes this record.
    static bool aSauver(const TUnMessageMem *m, bool purgeValidee);
    bool ecrireVar(const QString &chemin, bool purgeValidee) const;
    // The text file's records of the list's entries [debut, fin), then finish().
    bool ecrireFix(DurableWriter &f, bool purgeValidee, size_t debut, size_t fin) const;
    qint64 tailleFix(bool purgeValidee, size_t debut, size_t fin) const;
    QByteArray octetsSuivi() const;
    bool arret(int etape) { return PointDArret && PointDArret(etape); }
    void brancherMultiForums(TMonServeur &registre);
    bool multiChercher(QByteArrayView id, double date, TInfoMultiForum &info);
    bool multiCopier(TUnMessageMem &m, int detenteur);
    void multiAppliquer();
    double aujourdhui() const;
    double m_aujourdhuiLu = 0;  // the clock's last reading by AjouterMessage
    void beep();

    AppContext &m_ctx;
    TMonServeur *m_registre = nullptr;  // not owned; set by Ouvrir(registre, numero)
    TUnForum *m_forum = nullptr;
    ForumFichiers m_fichiers;
    bool m_serveurExiste = false;
    bool m_charge = false;
    bool m_supprimeSession = false;
    bool m_integrationJournal = false;
    QStringList m_journauxDeCote;
    std::unique_ptr<TGestionFichierMessage> m_corps;
    listfile::SafeListFiles m_fichiersSurs;

    std::vector<TUnMessageMem *> m_liste;  // null = empty slot
    TextArena m_textes;     // declared before the records, so it outlives them
    RecordPool m_records;   // a record's id is its place here
    QSet<QByteArrayView> m_emetteurs;  // shared From texts, in the arena
    // The Message-ID index: open addressing over a power of two of slots, each 0 or a record's
    // pool id + 1, with the top 8 bits of the ID's hash above it while ids fit in 24 bits.
    std::vector<uint32_t> m_seaux;
    bool m_empreintes = true;
    QList<fichiers::TUnCorpsALire> m_corpsALire;
    QList<fichiers::TUnCorpsALire> m_corpsNonRepris;  // queued entries no handler took
    bool m_corpsSynIntact = false;                    // the queue file could not be read
    std::unique_ptr<ListeMessagesForum> m_listeConv;
    std::unique_ptr<TConversations> m_conv;
};

} // namespace vostrel
