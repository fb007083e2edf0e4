#pragma once
// The columns of the message list and their saved layouts: 19 columns (0 followed, 1 state,
// 2 multi-forum as pictures; 3 and up as text templates of the placeholder engine; 15 to 18
// untitled and hidden), five layouts kept in section "Init" of the configuration (0 a forum of a
// server, 1 a local folder, 2 sent items, 3 outbox, 4 drafts). Also the sort key a template names.
// Thread: the single UI thread.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace vostrel {

class ConfigStore;

struct TUneColonne {
    int Largeur = 100;
    int Position = 0;
    bool Visible = true;
    QString Titre;
    QString Modele;
    uint8_t Alignement = 0;  // 0 left, 1 right, 2 centre
};

struct TConfigGestion {
    static constexpr int kNbColonnes = 19;
    static constexpr int kNbDispositions = 5;
    int ColonnePrincipale = 3;
    int ColonneTri = 5;
    bool TriCroissant = true;
    std::array<TUneColonne, kNbColonnes> Colonnes;

    static TConfigGestion parDefaut();
};

// The kind of forum a layout is for.
enum TGenreDisposition { gdServeur = 0, gdDossier = 1, gdEnvoyes = 2, gdBoiteEnvoi = 3, gdBrouillons = 4 };

// One column key's value: width|position|visible| title | template |alignment ("|" doubled).
QString encoderColonne(const TUneColonne &c);
// Reads a value into c; a value with fewer than four "|" is a bare width. Widths below 1, and
// every width of the three picture columns, are ignored.
void decoderColonne(const QString &valeur, int index, TUneColonne &c);

// Layout k in section "Init": false (c untouched) when layout k was never saved (k >= 1).
bool ChargerDisposition(const ConfigStore &config, int k, TConfigGestion &c);
// Whether layout k's column widths were ever saved (else the defaults apply).
bool LargeursEnregistrees(const ConfigStore &config, int k);
void EnregistrerDisposition(ConfigStore &config, int k, const TConfigGestion &c);

// Sort keys, in the order a template is searched for them.
enum class TCleTri : int8_t {
    ctAucune = -1,
    ctNom, ctDate, ctID, ctJour, ctSujet, ctHeure, ctMail, ctNumID, ctTaille, ctNbFils, ctIP,
    ctTailleEntete, ctDateHeure, ctSujetChangeNom, ctNbLignes, ctIDNews, ctNbNonLu, ctNbNonLu2, ctTailleCorps,
    ctSuivi,   // column 0
    ctEtat,    // column 1
    ctMulti,   // column 2
};
TCleTri cleTri(int colonne, const QString &modele);

// The column menu: "title/template" of each visible text column with its index.
struct TEntreeMenuColonne {
    int colonne;
    QString texte;
};
std::vector<TEntreeMenuColonne> menuColonnes(const TConfigGestion &c);

} // namespace vostrel
