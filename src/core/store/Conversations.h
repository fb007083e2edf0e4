#pragma once
// TConversations: the conversation algorithms of a forum's message list. They link a new message
// to its parent from its References, repair links later, spread read, followed and marked states
// through a conversation, build the ancestors' References, group conversations whose start is
// missing into pseudo-conversations, and compute the reply alerts of the unread messages.
// Every walk up (Pere) or down (children) a conversation is bounded, so corrupt links that form a
// cycle end. Owner: the forum store, one per store, over that store's list. Thread: the single UI
// thread.
#include "store/UnMessageMem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel {

class Notifier;

// What the conversation algorithms need from a forum's message list. The list is ordered by
// increasing Numero and may hold empty slots.
class ListeMessagesForum {
public:
    virtual ~ListeMessagesForum() = default;
    virtual int NbMessage() const = 0;                         // slots, empty ones included
    virtual TUnMessageMem *MessageSelonIndice(int i) = 0;      // nullptr for an empty slot
    virtual TUnMessageMem *MessageSelonNumero(int numero) = 0; // sets DerniereRecherche
    // Searches positions premier..dernier (both included); premier < 0 searches the whole list.
    virtual TUnMessageMem *MessageSelonID(QByteArrayView id, int premier = -1, int dernier = -1) = 0;
    virtual int DerniereRecherche() const = 0;                 // position of the last number found, -1 none
};

// A conversation whose start is missing, grouped for the message tree.
struct TPseudoFils {
    std::vector<int> Membres;  // article numbers
    qint64 CodeID = -1;        // hash of IDRacine, or -1 for a group keyed by number
    QByteArray IDRacine;       // the Message-ID of the missing start
    int Cle = 0;               // the Origine shared by the members when keyed by number
    int NbFilsTotal = 0;
    bool SuiviPseudo = false;
    int NbMembres() const { return int(Membres.size()); }
};

// The Message-IDs of a References text, in order (each from a "<" to the next ">").
struct ElementReference {
    qsizetype debut;  // index of "<"
    qsizetype fin;    // index just past ">"
};
std::vector<ElementReference> elementsReferences(QByteArrayView references);
// The first Message-ID of a References text ("" when there is none).
QByteArrayView premierID(QByteArrayView references);

class TConversations : public QObject {
    Q_OBJECT
public:
    // Positions searched around a message by an incremental repair, and how far below the first
    // newly integrated number it starts.
    static constexpr int kFenetreIncrementale = 500;

    TConversations(ListeMessagesForum &liste, Notifier *notifier, QObject *parent = nullptr);
    ~TConversations() override;

    // A multi-forum message changed its read state: the owner updates the multi-forum entry.
    std::function<void(TUnMessageMem &x)> OnMultiForumLu;

    struct ResultatLien {
        bool pereProprietaire = false;  // a message that is not own answers an own one
        bool messageSuivi = false;      // an unread, not own message joined a followed conversation
    };
    // Links a message already in the list: parent from References (the unresolved rest stays in
    // x.References), conversation from the root ID when no parent resolves, then the start's
    // counters and states. ignorerConversation is the rule action that makes the start auto-read.
    // dejaCherche: chercherPere's answer for these References, asked before x entered the list
    // (x cannot be its own parent then either), so it is not looked up twice.
    struct PereCherche {
        TUnMessageMem *pere = nullptr;
        QByteArrayView reste;
        bool resteStocke = false;  // x.References() already holds reste
    };
    ResultatLien LierMessage(TUnMessageMem &x, QByteArrayView references, QByteArrayView idRacine = {},
                             bool ignorerConversation = false, const PereCherche *dejaCherche = nullptr);
    // The parent LierMessage would take (the last stored element of References, never `sauf`),
    // and the text after it; without a parent, the whole text, trimmed.
    TUnMessageMem *chercherPere(QByteArrayView references, const TUnMessageMem *sauf, QByteArrayView &reste);

    // Retries the unresolved References of one message (x given) or of every message. Incremental:
    // only messages numbered from PremierNumeroIntegre - 500 on, each lookup within +-500 positions.
    // True when any referenced message was found. A full pass resets PremierNumeroIntegre.
    bool ReconstruireThreads(TUnMessageMem *x, bool incremental, bool info);
    // The store notes every number it integrates (lowest kept) for the incremental repair.
    void noterIntegre(int numero);
    int PremierNumeroIntegre = 0;  // 0: nothing integrated since the last full pass

    void MarquerLu(TUnMessageMem &x, bool lu, bool tout);
    void MarquerConversationLue(int debut);
    void MarquerBrancheLu(TUnMessageMem &x, bool lu);
    int NbNonLuSousArbre(TUnMessageMem &x);
    void Marquer(TUnMessageMem &x, bool valeur, bool propager);
    // Message-IDs from the conversation start down to the parent (or x itself), blank-separated.
    QByteArray ConstruireReferences(int numero, bool avecSoi);
    // TRechercheReponse bits from the unread replies.
    uint8_t AlertesNonLus();

    // Messages of the conversation started by `origine` (start first when present). Scans from
    // the start's position - 10 forwards, then backwards, until NbFils + 1 are found.
    std::vector<TUnMessageMem *> Membres(int origine);
    // The messages below x through Pere (x not included), each once.
    std::vector<TUnMessageMem *> Descendants(TUnMessageMem &x);

    // Pseudo-conversations.
    TPseudoFils *PseudoSelonID(QByteArrayView idRacine);
    TPseudoFils *PseudoSelonCle(int cle);
    // Adds x to pseudo, or to the group found (created when missing) by idRacine, or by cle when
    // idRacine is empty.
    TPseudoFils *AjouterAuPseudo(TPseudoFils *pseudo, QByteArrayView idRacine, int cle, const TUnMessageMem &x);
    bool PseudoToutLu(const TPseudoFils *pseudo, const TUnMessageMem &x);
    void ViderPseudos()
    {
        m_pseudos.clear();
        m_pseudosParCode.clear();
        m_pseudosParCle.clear();
    }
    int NbPseudos() const { return int(m_pseudos.size()); }

signals:
    // A repair moved x (its old Origine and Pere); the message tree moves it too.
    void OnReconstruitArborescence(TUnMessageMem *x, int iAncOrigine, int iAncPere, bool bInfo);

private:
    TUnMessageMem *chercherID(QByteArrayView id, int premier, int dernier, const TUnMessageMem *sauf);
    bool reparer(TUnMessageMem &x, bool incremental, bool info);
    void fusionner(TUnMessageMem &x, TUnMessageMem &trouve);
    void appliquerLu(TUnMessageMem &x, bool lu);
    bool aucunNonLu(int origine);
    int positionDe(const TUnMessageMem &x);
    void beep();

    ListeMessagesForum &m_liste;
    Notifier *m_notifier;
    std::vector<std::unique_ptr<TPseudoFils>> m_pseudos;
    // Lookups of the message tree's fill run once per record: hashed, not scanned.
    QMultiHash<qint64, TPseudoFils *> m_pseudosParCode;
    QHash<int, TPseudoFils *> m_pseudosParCle;
};

} // namespace vostrel
