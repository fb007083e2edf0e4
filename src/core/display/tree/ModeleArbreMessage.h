#pragma once
// TModeleArbreMessage: the open forum's messages as a tree model for the message list. It never
// copies a message: a root row is 16 bytes (record pointer, pseudo-conversation, children list),
// a row below a root is 16 bytes too (record pointer, parent, row), and the children of a root
// exist only once the conversation was opened. It fills the root level from the store by the
// current view (grouping 0 to 3, the view's criteria), opens conversations on demand, takes in
// messages integrated while the forum refreshes (rows inserted in place, so selections hold),
// sorts by the key a column's template names, and gives every cell its text (placeholder engine),
// picture number, font and colours (marks, rules, own messages).
// Owner: the message list frame. Thread: the single UI thread.
#include "display/tree/DispositionColonnes.h"
#include "shell/OptionAffichage.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel {

struct AppContext;
struct TUnMessageMem;
struct TPseudoFils;
class TMonForum;
class TMoteurBalises;
class TModeleBalises;
class TReglesMessages;
struct TMessageRegle;

// What a cell's decoration stands for: an index of the main window's picture list, -1 none.
enum TRoleArbre : int {
    raImage = Qt::UserRole + 1,  // int: picture number of columns 0 to 2
    raNumero,                    // int: the record's article number (0: pseudo or missing)
    raPseudo,                    // bool: the row stands for a pseudo-conversation of several members
    raFlagRacine,                // int 0/1: alternating conversations (second background)
    raFinConversation,           // bool: last row of a conversation (separator line)
    raStyle,                     // int: font style bits (1 bold, 2 italic, 4 underline, 8 strike-out)
    raCouleurTexte,              // qlonglong: 0x00BBGGRR text colour, 0xFFFFFFFF none
    raCouleurFond,               // qlonglong: background colour, 0xFFFFFFFF none
};

// Plug-in hooks: a plug-in may take a double-click on a column, rewrite a cell's text and change a
// cell's font. The default does nothing, so the list behaves as if no plug-in were loaded.
class TCrochetsArbreMessage {
public:
    virtual ~TCrochetsArbreMessage() = default;
    virtual bool doubleClic(const TUnMessageMem *, int /*colonne*/) { return false; }
    virtual void texteCellule(const TUnMessageMem *, int /*colonne*/, QString & /*texte*/) {}
    virtual void policeCellule(const TUnMessageMem *, int /*colonne*/, int & /*style*/) {}
};

class TModeleArbreMessage : public QAbstractItemModel {
    Q_OBJECT
public:
    TModeleArbreMessage(AppContext &ctx, QObject *parent = nullptr);
    ~TModeleArbreMessage() override;

    // ---- what the list shows ----
    // The engine that expands the column templates (not owned; one is made when none is given).
    void setMoteur(TMoteurBalises *moteur);
    // Colour rules of the forum (not owned, may be null).
    void setRegles(TReglesMessages *regles) { m_regles = regles; }
    // The user's own-message test for the text colour MessageMoi.
    std::function<bool(const TUnMessageMem &)> estMessagePropre;
    // Where a body stands in the download queue: -2 being downloaded, -1 not queued, else its place.
    std::function<int(const TUnMessageMem &)> placeTelechargement;
    // Whether the view shows a row expanded (closed conversations get their own picture and style).
    std::function<bool(const QModelIndex &)> estDeploye;
    void setCrochets(TCrochetsArbreMessage *c) { m_crochets = c ? c : &m_crochetsVides; }
    TCrochetsArbreMessage &crochets() { return *m_crochets; }

    TConfigGestion &disposition() { return m_config; }
    // Takes a new layout (templates recompiled, header texts changed).
    void appliquerDisposition(const TConfigGestion &config);

    // ---- filling ----
    // Builds the root level of `forum` (null: empty list) by `vue`. dossierLocal: the forum is a
    // local folder (every record in a flat list, only conversation starts otherwise). The date
    // limit is computed once from the clock of the context.
    void Remplir(TMonForum *forum, const TOptionAffichage &vue, bool dossierLocal);
    // The same rows told to the views as new (a reset without refilling): every open branch,
    // selection and persistent index goes at once, instead of one by one as closing each would.
    void relancerVues()
    {
        beginResetModel();
        endResetModel();
    }
    const TOptionAffichage &vue() const { return m_vue; }
    int grouper() const { return m_dossier ? (m_vue.Conversation ? 1 : 0) : m_groupe; }
    TMonForum *forum() const { return m_forum; }
    // Records repaired while filling (test and log).
    int nbReparations() const { return m_nbReparations; }

    // Creates the children of a root row (the conversation, or the members of a
    // pseudo-conversation). False when there is nothing to open or it was open already.
    bool Ouvrir(const QModelIndex &racine);
    // Every conversation opened at once, the rows told to the views as new: opened one by one, each
    // would cost every view a pass over its persistent indexes (minutes on large forums).
    void OuvrirTout();
    bool estOuvert(const QModelIndex &index) const;
    // A message the refresh of the open forum has just put into the list. Returns the row that
    // should be expanded (the view decides), or an invalid index. *marque is set when the news
    // mark is to be set.
    QModelIndex Integrer(TUnMessageMem *m, bool *marque = nullptr);
    // Repaints the row(s) of that message.
    void Rafraichir(int numero);
    // A thread repair gave x a new parent (ancOrigine: its conversation start until now). x's row
    // moves, with the rows below it, to the end of its new parent's row in the new start's opened
    // conversation, or goes when that parent has no row (x then shows when the conversation is
    // opened). info: build the new start's conversation first. Returns the row showing x now,
    // invalid when none; *sansOrigine is set when the new start has no row (nothing changes).
    QModelIndex ArbreChangePere(TUnMessageMem *x, int ancOrigine, bool info, bool *sansOrigine = nullptr);

    // ---- sorting ----
    void sort(int colonne, Qt::SortOrder ordre = Qt::AscendingOrder) override;
    void retrier() { sort(m_config.ColonneTri, m_config.TriCroissant ? Qt::AscendingOrder : Qt::DescendingOrder); }

    // ---- rows ----
    TUnMessageMem *message(const QModelIndex &index) const;
    TPseudoFils *pseudo(const QModelIndex &index) const;  // only on root rows
    QModelIndex indexDe(int numero, int colonne = 0) const;  // among the rows that exist
    int nbRacines() const { return int(m_racines.size()); }
    bool estRacine(const QModelIndex &index) const { return index.isValid() && index.internalId() == 0; }
    // The root row above index (itself for a root).
    QModelIndex racineDe(const QModelIndex &index) const;
    // Whether the row's conversation still has unread messages (start's ToutLu and pseudo).
    bool conversationNonLue(const QModelIndex &racine) const;
    // The next row in tree order (children first), opening conversations on the way when ouvrir.
    QModelIndex suivant(const QModelIndex &index, bool ouvrir);
    // The last row of the tree in tree order, among the rows that exist.
    QModelIndex dernier() const;

    // ---- the generic walk of the searches ----
    enum TModeParcours { mpOrdre, mpRacineSuivante, mpRacinePrecedente, mpFrereSuivant, mpFrerePrecedent };
    struct TParcours {
        TModeParcours mode = mpOrdre;
        double dateMini = 0;       // only conversations whose start is later (0: all)
        bool regarderMembres = false;  // test the conversation's records first, open it only on a match
        std::function<bool(int racine, int nbRacines)> avancement;  // every second; false stops
    };
    QModelIndex Chercher(const QModelIndex &depuis, const TParcours &options,
                         const std::function<bool(const TUnMessageMem &)> &predicat);

    // ---- memory ----
    // Bytes held for the rows (root and child rows, lists), not counting the store.
    qsizetype octetsLignes() const;

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The cell text of a record (as shown, before the plug-ins), for tests and the column search.
    QString texte(const QModelIndex &index) const;

    // A cell as painted, every value in one call: the list's delegate asks this instead of one
    // data() role after another. The row's share (state, style, marks, rule input, separator) is
    // kept for the row last asked, so the columns of a row cost one row lookup; the painter drops
    // it with oublierApparence() at each paint pass, and every change to the rows drops it too.
    struct TApparenceCellule {
        QString texte;
        int image = -1;
        int style = 0;
        uint32_t couleurTexte = 0xFFFFFFFFu;
        uint32_t couleurFond = 0xFFFFFFFFu;
        int alignement = 0;
        int flagRacine = 0;
        bool finConversation = false;
    };
    void apparence(const QModelIndex &index, TApparenceCellule &a) const;
    void oublierApparence() const { m_ligne.valide = false; }

signals:
    void statut(const QString &texte);

private:
    static constexpr uint32_t kSousRacine = 0x80000000u;  // parent field: a root row number
    struct TRacine {
        TUnMessageMem *message;
        int32_t pseudo;     // index in m_pseudos, -1 none
        uint32_t enfants;   // children list + 1, 0: not opened
    };
    struct TNoeud {
        TUnMessageMem *message;
        uint32_t parent;    // kSousRacine | root row, or node id
        uint32_t rang;      // row under the parent
    };
    static_assert(sizeof(TRacine) <= 16 && sizeof(TNoeud) <= 16, "a row costs at most 16 bytes");

    bool testVue(const TUnMessageMem &m) const;
    bool critere1(const TUnMessageMem &m) const;
    void reparer(TUnMessageMem &m, bool &tous, bool &arreter);
    TPseudoFils *pseudoPour(const TUnMessageMem &m, bool creer, const TUnMessageMem *debut);
    int indexPseudo(TPseudoFils *p);
    void ajouterRacine(TUnMessageMem *m, bool integration);
    std::vector<uint32_t> &liste(uint32_t &champ);
    const std::vector<uint32_t> *enfantsDe(const QModelIndex &parent) const;
    std::vector<uint32_t> *enfantsDe(const QModelIndex &parent);
    uint32_t nouveauNoeud(TUnMessageMem *m, uint32_t parent, uint32_t rang);
    // The sorted children of a root row not opened yet; false when it has none.
    bool construireEnfants(const QModelIndex &racine, std::vector<uint32_t> &enfants);
    void construireConversation(const QModelIndex &sous, uint32_t parentCode, std::vector<uint32_t> &cible,
                                TUnMessageMem *debut, const TUnMessageMem *exclu);
    QModelIndex chercherDessous(const QModelIndex &racine, int numero) const;
    int racineDeNumero(int numero) const;
    void supprimerLigne(const QModelIndex &i);
    void oublierSousArbre(uint32_t liste);
    void detacher(const QModelIndex &i);
    void majParentsRacines(size_t depuis);
    int nbDescendants(const QModelIndex &index) const;
    QString texteCellule(const QModelIndex &index, int colonne) const;
    void texteCellule(const QModelIndex &index, int colonne, QString &sortie) const;
    // What every cell of a row shares.
    struct TLigne {
        bool valide = false;
        quintptr id = 0;
        int rang = -1;
        const TUnMessageMem *message = nullptr;
        bool ferme = false;        // a closed conversation
        bool nonLue = false;       // ... that still has unread messages
        int style = 0;             // state and marks, before the rules and plug-ins
        int flagRacine = 0;
        bool finConversation = false;
        std::shared_ptr<TMessageRegle> regle;  // the rules' view of the record, made on first use
    };
    void calculerLigne(const QModelIndex &index, TLigne &l) const;
    const TLigne &ligne(const QModelIndex &index) const;
    bool finConversation(const QModelIndex &index) const;
    int image(const QModelIndex &index, int colonne, const TLigne &l) const;
    void couleurs(const QModelIndex &index, int colonne, TLigne &l, uint32_t &texte, uint32_t &fond, int &styleRegle) const;
    void compilerModeles();
    bool ferme(const QModelIndex &index) const;

    AppContext &m_ctx;
    TMonForum *m_forum = nullptr;
    TOptionAffichage m_vue;
    bool m_dossier = false;
    int m_groupe = 1;
    double m_limiteDate = 0;
    int m_nbReparations = 0;

    std::vector<TRacine> m_racines;
    std::vector<TNoeud> m_noeuds;
    std::vector<uint32_t> m_enfantsNoeud;  // per node: children list + 1, 0 none
    std::vector<std::vector<uint32_t>> m_listes;
    std::vector<TPseudoFils *> m_pseudos;  // owned by the store's conversations
    QHash<QByteArray, int> m_pseudoParID;
    QHash<int, int> m_pseudoParCle;

    TConfigGestion m_config;
    std::vector<TModeleBalises> m_modeles;
    std::unique_ptr<TMoteurBalises> m_moteurPropre;
    TMoteurBalises *m_moteur = nullptr;
    TReglesMessages *m_regles = nullptr;
    TCrochetsArbreMessage m_crochetsVides;
    TCrochetsArbreMessage *m_crochets = &m_crochetsVides;
    mutable TLigne m_ligne;  // the row being painted
};

} // namespace vostrel
