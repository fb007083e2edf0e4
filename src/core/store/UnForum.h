#pragma once
// One forum: a subscribed newsgroup, an entry of a server's group list, or a local folder (server
// codes 10000 and up). The forum number `Numero` is unique among the subscribed forums of all
// servers. Owned by TMonServeur's forum list.
#include <QString>
#include <cstdint>

namespace vostrel {

enum TTypeSynchro : int { tsPasSynchro = 0, tsNbMessage = 1, tsEntete = 2, tsCorps = 3 };

// Reply alerts of the forum tree (a set).
enum TRechercheReponseBits : uint8_t {
    rrReponseThread = 1,
    rrReponseBranche = 2,
    rrReponseDirecte = 4,
    rrAutreReponse = 8,
};

struct TUnForum {
    int Serveur = 0;
    int Numero = 0;
    QString Nom;                // newsgroup name
    int DernierMessageLocal = 0;
    int Total = 0;
    int NonLu = 0;
    bool Abonne = false;
    bool Nouveau = false;
    bool IssuNouveauxForums = false;  // not stored
    int NbSynchro = 0;
    QString NomLocal;
    QString XFace;
    TTypeSynchro TypeSynchro = tsPasSynchro;
    int Reserve = 0;
    bool XFaceServeur = true;
    bool IdentitePropre = false;
    QString NomUtilisateur;
    QString Organisation;
    QString Email;
    QString EntetesPlus;
    bool SignatureDefaut = true;
    bool SignatureAleatoire = true;
    QString Signature;
    bool ParcoursCtrlU = false;
    int JoursStockage = 0;
    int Ordre = 0;
    bool HorsListe = false;
    bool LoginRequis = false;
    QString Login;
    // Lives in the secret store; the list file keeps the field, written empty.
    QString MotDePasse;
    QString ReplyTo;
    QString Description;
    int DernierMessageXOver = 0;
    bool GarderSuivi = false;
    bool SupprimerNonLu = false;
    int TailleMaxi = 0;         // kB; 0 = never split
    bool ConfirmerScission = true;
    uint8_t Statut = 0;         // 0 posting ("y"), 1 no posting ("n"), 2 moderated ("m")
    bool FormulationDefaut = true;
    bool FormulationAleatoire = true;
    QString Formulation;
    uint8_t Couleurs = 0;       // TRechercheReponseBits
    int PlusGrandNumero = 0;
    QString Charsets;
    bool CharsetToujours = true;
    bool Separateur = false;

    // Not stored.
    int NumeroMemo = 0;
    int OrdreMemo = 0;          // order-dialog scratch
    bool SeparateurMemo = false;
    void *PointeurMemo = nullptr;
    int PremierDispo = 0;
    int DernierDispo = 0;
    int NbEstime = -1;          // -1 unknown, -2 the query failed

    QString nomAffiche() const { return NomLocal.isEmpty() ? Nom : NomLocal; }
};

} // namespace vostrel
