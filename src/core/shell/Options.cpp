/*
 * Reads, writes, resets and lists the central set of options, all driven by one table of Def rows.
 * Each row names a section, a key, a member pointer of Options, a default and some rules.
 * resetToDefaults, ReadAllOptions, WriteAllOptions and entries all walk that table in the same
 * order. A std::variant of member pointers lets heldInt and setInt convert between each member's
 * type and the integer kept in the file. Reading records every raw integer, so that later rows can
 * derive their default from a value read earlier. Rows of section Plus are never written back.
 */
#include "shell/Options.h"

#include "shell/ConfigStore.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

namespace vostrel {

namespace {
const QString kInit = QStringLiteral("Init");
const QString kInitCouleur = QStringLiteral("InitCouleur");
const QString kPlus = QStringLiteral("Plus");

enum class Sec { Init, InitCouleur, Plus };

// Bit flags combined per row. The read loop and applyRules test each flag on its own, so one row
// can carry several rules.
enum Rule : unsigned {
    rNone = 0,
    rFixedDefault = 1u << 0,      // read with the built-in default, not the value held
    rReadOnly = 1u << 1,          // never written
    // A value of 0 or below is read as 1.
    rZeroToOne = 1u << 2,
    rNegativeToDefault = 1u << 3, // a negative value gives the built-in default
    // An empty text read from the file gives the row's built-in text.
    rEmptyToDefault = 1u << 4,
    rStyleBits = 1u << 5,         // font styles: only bits 1, 2 and 4
    rEmbeddedWB = 1u << 6,        // file bits 1..8 held as 8..64
    rLayout = 1u << 7,            // screen layout with the older key AffichageZones
    rClamp = 1u << 8,             // limited to lo..hi
    rDefaultFromPrevious = 1u << 9, // default: the raw value of `from` just read, plus `offset`
};

using Member = std::variant<bool Options::*, int Options::*, uint8_t Options::*, uint16_t Options::*,
                            uint32_t Options::*, QString Options::*>;

// One option row. def holds Boolean, integer and colour defaults, and text holds string defaults.
// lo and hi are used only with rClamp or rLayout. from and offset are used only with
// rDefaultFromPrevious and are filled in after the table is built.
struct Def {
    Sec sec;
    const char *key;
    Member member;
    qint64 def = 0;            // Boolean, integer and colour defaults
    const char *text = nullptr; // text default (UTF-8)
    unsigned rules = rNone;
    int lo = 0, hi = 0;
    const char *from = nullptr;
    int offset = 0;
};

// Each helper fixes the member type and which Def fields get filled. C widens the colour to qint64
// without a sign change, and setInt later restores the same 32 bits.
Def B(Sec s, const char *key, bool Options::*m, bool def, unsigned rules = rNone)
{
    return Def{s, key, m, def, nullptr, rules};
}
Def I(Sec s, const char *key, int Options::*m, int def, unsigned rules = rNone, int lo = 0, int hi = 0)
{
    return Def{s, key, m, def, nullptr, rules, lo, hi};
}
Def I8(Sec s, const char *key, uint8_t Options::*m, int def)
{
    return Def{s, key, m, def, nullptr, rNone};
}
Def I16(Sec s, const char *key, uint16_t Options::*m, int def, unsigned rules = rNone)
{
    return Def{s, key, m, def, nullptr, rules};
}
Def C(Sec s, const char *key, uint32_t Options::*m, uint32_t def, unsigned rules = rNone)
{
    return Def{s, key, m, qint64(def), nullptr, rules};
}
Def T(Sec s, const char *key, QString Options::*m, const char *def, unsigned rules = rNone)
{
    return Def{s, key, m, 0, def, rules};
}

// Short aliases keep each table row compact.
constexpr Sec In = Sec::Init;
constexpr Sec Co = Sec::InitCouleur;
constexpr Sec Pl = Sec::Plus;
using O = Options;

// Every option of the central set, in reading order. Writing follows the same rows.
const std::vector<Def> &table()
{
    // Built once, on the first call; every walk afterwards sees the same row order.
    static const std::vector<Def> t = [] {
        std::vector<Def> v = {
            B(In, "Son0", &O::Son0, false), B(In, "Son1", &O::Son1, false), B(In, "Son2", &O::Son2, true),
            B(In, "Son3", &O::Son3, false), B(In, "Son4", &O::Son4, true),
            B(In, "BarreServeur", &O::BarreServeur, true),
            B(In, "BarreServeurHaut", &O::BarreServeurHaut, true),
            I(In, "AffichageZones3", &O::AffichageZones3, -1, rLayout, 0, 51),
            B(In, "UneLigneServeur", &O::UneLigneServeur, true),
            B(In, "OuvrirBrancheServeurAuto", &O::OuvrirBrancheServeurAuto, true),
            B(In, "OuvrirBrancheLocal", &O::OuvrirBrancheLocal, true),
            B(In, "ComposeHTML", &O::ComposeHTML, true),
            B(In, "AnimerSmileys", &O::AnimerSmileys, true),
            B(In, "FocusMessage", &O::FocusMessage, false),
            B(In, "EnvoiFormatFlowed", &O::EnvoiFormatFlowed, true),
            I(In, "NbCaractereLigne", &O::NbCaractereLigne, 72, rClamp, 50, 200),
            I(In, "NbCaractereLigneQuote", &O::NbCaractereLigneQuote, 80, rClamp | rDefaultFromPrevious, 50, 200),
            B(In, "CitationCouleur", &O::CitationCouleur, true),
            B(In, "DessinLigneMaxi", &O::DessinLigneMaxi, true),
            B(In, "RetourSurFinLigne", &O::RetourSurFinLigne, true),
            B(In, "Reformater", &O::Reformater, true),
            I(In, "TailleCorpsMaxi", &O::TailleCorpsMaxi, 0),
            B(In, "ConfirmerChangementForum", &O::ConfirmerChangementForum, true),
            B(In, "ConfirmerTropForum", &O::ConfirmerTropForum, true),
            I(In, "NbMaxMessageCharge", &O::NbMaxMessageCharge, 300),
            B(In, "QuestionMessageCharge", &O::QuestionMessageCharge, true),
            I(In, "CodeForumDefaut", &O::CodeForumDefaut, -1),
            B(In, "MarquerToutLuEnQuittant", &O::MarquerToutLuEnQuittant, false),
            B(In, "RelireForumApresEnvoi", &O::RelireForumApresEnvoi, true),
            I16(In, "SynchroniserForum", &O::SynchroniserForum, 5, rZeroToOne),
            B(In, "SynchroCorpsForumNonSynchronise", &O::SynchroCorpsForumNonSynchronise, false),
            B(In, "SynchroCorpsForumSynchroniseNbMessage", &O::SynchroCorpsForumSynchroniseNbMessage, false),
            B(In, "SynchroCorpsForumSynchroniseEntete", &O::SynchroCorpsForumSynchroniseEntete, true),
            B(In, "SynchroCorpsForumSynchroniseCorps", &O::SynchroCorpsForumSynchroniseCorps, true),
            B(In, "SynchroCorpsIgnorerLu", &O::SynchroCorpsIgnorerLu, true),
            B(In, "SynchroCorpsConfirmation", &O::SynchroCorpsConfirmation, false),
            B(In, "PeutRepondreMessageNonCharge", &O::PeutRepondreMessageNonCharge, false),
            B(In, "UnSeulNouveauMessage", &O::UnSeulNouveauMessage, true),
            B(In, "MarquerAussiOrigine", &O::MarquerAussiOrigine, true),
            B(In, "F5RelireForum", &O::F5RelireForum, true),
            B(In, "IntegrerMessagesDansArbre", &O::IntegrerMessagesDansArbre, false),
            B(In, "ProprietaireSuivi", &O::ProprietaireSuivi, true),
            I8(In, "TypeFermeture", &O::TypeFermeture, 1),
            B(In, "ConfirmerURL", &O::ConfirmerURL, true),
            B(In, "ConfirmerFermeture", &O::ConfirmerFermeture, false),
            B(In, "ConfirmerAnnulationComposition", &O::ConfirmerAnnulationComposition, true),
            B(In, "ConfirmerEnvoi", &O::ConfirmerEnvoi, false),
            B(In, "ConfirmerVide", &O::ConfirmerVide, true),
            B(In, "ConfirmerDestination", &O::ConfirmerDestination, true),
            B(In, "MiseEnFormeURL", &O::MiseEnFormeURL, true),
            B(In, "MiseEnFormeURLEntete", &O::MiseEnFormeURLEntete, false),
            B(In, "MiseEnFormeGras", &O::MiseEnFormeGras, true),
            B(In, "MiseEnFormeSupprimerBalise", &O::MiseEnFormeSupprimerBalise, true),
            B(In, "OuvrirBranches", &O::OuvrirBranches, false),
            B(In, "OuvrirBranchesNonLues", &O::OuvrirBranchesNonLues, true),
            B(In, "SelectionMessageNonLu", &O::SelectionMessageNonLu, true),
            B(In, "ClicColonne", &O::ClicColonne, true),
            I8(In, "StyleFormatage", &O::StyleFormatage, 1),
            B(In, "CitationNormale", &O::CitationNormale, false),
            B(In, "SupprimerQuotageReponse", &O::SupprimerQuotageReponse, true),
            B(In, "AfficherInfoSuppressionQuotage", &O::AfficherInfoSuppressionQuotage, true),
            T(In, "InformationBarreCentrale", &O::InformationBarreCentrale, "[IDFORUM] - [NOMFORUM] [NBNONLU]"),
            B(In, "BarreCentraleDouble", &O::BarreCentraleDouble, false),
            I16(In, "PositionBarreCentrale1", &O::PositionBarreCentrale1, 0),
            I16(In, "PositionBarreCentrale2", &O::PositionBarreCentrale2, 0),
            T(In, "InformationTitreIcone", &O::InformationTitreIcone,
              "Vostrel - [NOMFORUM] ([NBNONLUSYNCHRO]/[NBTOTAL])"),
            B(In, "Synchroniser", &O::Synchroniser, true),
            I16(In, "SynchroniserFrequence", &O::SynchroniserFrequence, 10, rZeroToOne),
            B(In, "MasquerPluginInactif", &O::MasquerPluginInactif, false),
            B(In, "FaceAGauche", &O::FaceAGauche, true),
            B(In, "InverserEntete", &O::InverserEntete, false),
            B(In, "AfficherDAbordLocal", &O::AfficherDAbordLocal, false),
            B(In, "PseudoServeurDansBarre", &O::PseudoServeurDansBarre, false),
            T(In, "NomPseudoServeurDansBarre", &O::NomPseudoServeurDansBarre, "[local11]Local", rEmptyToDefault),
            I(In, "PositionPseudoServeur", &O::PositionPseudoServeur, -1),
            I(In, "FrequenceSauvegarde", &O::FrequenceSauvegarde, 10),
            B(In, "PasQuoterLigneVide", &O::PasQuoterLigneVide, false),
            B(In, "CompteurLigne", &O::CompteurLigne, false),
            B(In, "CompteurParagraphe", &O::CompteurParagraphe, true),
            B(In, "CentrerNoeud", &O::CentrerNoeud, false),
            I(In, "TempoMarqueLu", &O::TempoMarqueLu, 0),
            B(In, "FermerBranches", &O::FermerBranches, false),
            B(In, "InfoBulle", &O::InfoBulle, true),
            I(In, "HintPause", &O::HintPause, 500),
            I(In, "HintHidePause", &O::HintHidePause, 2500),
            B(In, "PatienterVisible", &O::PatienterVisible, true),
            B(In, "AfficherPetitesIcones", &O::AfficherPetitesIcones, false),
            I8(In, "AffichageXFace", &O::AffichageXFace, 4),
            I8(In, "AffichageImage", &O::AffichageImage, 0),
            B(In, "AffichageImageAuto", &O::AffichageImageAuto, false),
            I(In, "OptionEmbeddedWB", &O::OptionEmbeddedWB, 15, rEmbeddedWB),
            B(In, "EnleverSonHTML", &O::EnleverSonHTML, false),
            B(In, "EnleverIFrame", &O::EnleverIFrame, true),
            B(In, "ImagesDistantes", &O::ImagesDistantes, false),
            B(In, "ScriptErreurSilence", &O::ScriptErreurSilence, true),
            B(In, "JouerSonSynchro", &O::JouerSonSynchro, false),
            T(In, "SujetChangeNomDiff", &O::SujetChangeNomDiff, "[SUJET]  ([NOM])"),
            T(In, "SujetChangeNomIdent", &O::SujetChangeNomIdent, "([NOM])"),
            B(In, "DicoIgnoreQuotage", &O::DicoIgnoreQuotage, true),
            B(In, "DicoComplet", &O::DicoComplet, true),
            B(In, "DicoAvantEnvoi", &O::DicoAvantEnvoi, false),
            B(In, "ProgrammeURLDefaut", &O::ProgrammeURLDefaut, true),
            T(In, "ProgrammeURL", &O::ProgrammeURL, ""),
            I(In, "AffichageEntete", &O::AffichageEntete, 1, rFixedDefault),
            I(In, "FormatAffichageMessage", &O::FormatAffichageMessage, 3, rFixedDefault),

            C(Co, "TVUnfocusSelection", &O::TVUnfocusSelection, 0xFF00000F),
            C(Co, "TVFocusSelection", &O::TVFocusSelection, 0xFF00000D),
            C(Co, "BarreWeb", &O::BarreWeb, 0x00669933),
            C(Co, "MessageMoi", &O::MessageMoi, 0x00FF0000),
            C(Co, "SynchroMenu_1", &O::SynchroMenu_1, 0x000D0DFF),
            C(Co, "SynchroMenu_2", &O::SynchroMenu_2, 0x004783FE),
            C(Co, "SynchroMenu_3", &O::SynchroMenu_3, 0x00FF00D4),
            C(Co, "SynchroMenu_4", &O::SynchroMenu_4, 0x00000000),
            C(Co, "SynchroMenu_5", &O::SynchroMenu_5, 0x004783FE),
            C(Co, "SynchroArbo1", &O::SynchroArbo1, 0x00008000),
            C(Co, "SynchroArbo2", &O::SynchroArbo2, 0x000000FF),
            C(Co, "SynchroArbo", &O::SynchroArbo, 0x000099FF),
            C(Co, "SynchroArbo4", &O::SynchroArbo4, 0x00000000),
            C(Co, "SynchroArbo5", &O::SynchroArbo5, 0x000000FF),
            C(Co, "ServeurSelectionne", &O::ServeurSelectionne, 0x0000FFFF, rReadOnly),
            C(Co, "FondTreeView", &O::FondTreeView, 0xFF000005),
            C(Co, "FondTreeView2", &O::FondTreeView2, 0xFF000005, rDefaultFromPrevious),
            C(Co, "CouleurRecherche", &O::CouleurRecherche, 0x00800080),
            B(Co, "SelectionCouleur", &O::SelectionCouleur, true),
            B(Co, "ChangerCouleurServeur", &O::ChangerCouleurServeur, false),
            B(Co, "GarderCouleurSynchro", &O::GarderCouleurSynchro, false),
            C(Co, "CouleurTraitSeparation", &O::CouleurTraitSeparation, 0x000000FF),
            I8(Co, "TypeTraitSeparation", &O::TypeTraitSeparation, 2),
            B(Co, "TraitSeparationConversation", &O::TraitSeparationConversation, false),
            B(Co, "TraitSeparationUneColonne", &O::TraitSeparationUneColonne, false),
            I(Co, "MessageMarqueStyle", &O::MessageMarqueStyle, Options::fsItalic, rStyleBits),
            C(Co, "MessageMarqueCouleur", &O::MessageMarqueCouleur, Options::kNoColour),
            C(Co, "MessageMarqueCouleurFond", &O::MessageMarqueCouleurFond, Options::kNoColour),
            I(Co, "MessageSuiviStyle", &O::MessageSuiviStyle, 0, rStyleBits),
            C(Co, "MessageSuiviCouleur", &O::MessageSuiviCouleur, Options::kNoColour),
            C(Co, "MessageSuiviCouleurFond", &O::MessageSuiviCouleurFond, Options::kNoColour),
            I(Co, "HauteurMenuServeur", &O::HauteurMenuServeur, 0),
            I(Co, "ArbreDecalage", &O::ArbreDecalage, 12),
            I(Co, "ArbreHauteurNode", &O::ArbreHauteurNode, 14),

            B(Pl, "NewsreaderConfiguration", &O::NewsreaderConfiguration, true),
            I(Pl, "MiseEnformeMaxi", &O::MiseEnformeMaxi, 100000),
            B(Pl, "MarquerLuQuandAffiche", &O::MarquerLuQuandAffiche, true),
            B(Pl, "Test_HTMLJamaisModifie", &O::Test_HTMLJamaisModifie, false),
            I(Pl, "DureeAvantTimeoutSynchro", &O::DureeAvantTimeoutSynchro, 60000),
            I(Pl, "EnteteTropGrosse", &O::EnteteTropGrosse, 10240),
            // RFC 5536 3.1: a header line holds at most 998 octets.
            I(Pl, "LongueurMaxiReference", &O::LongueurMaxiReference, 998, rClamp, 400, 998),
            B(Pl, "UtiliserCharsetHTML", &O::UtiliserCharsetHTML, true),
            B(Pl, "InfoEnleverIFrame", &O::InfoEnleverIFrame, true),
            I(Pl, "IntegrerMessagesDansArbreMax", &O::IntegrerMessagesDansArbreMax, 50),
            B(Pl, "ForceDetectionCID", &O::ForceDetectionCID, false),
            B(Pl, "ArticlesDisponibles", &O::ArticlesDisponibles, true),
            B(Pl, "RAZAvantChangementForum", &O::RAZAvantChangementForum, true),
            I(Pl, "FrequenceIP", &O::FrequenceIP, 24, rNegativeToDefault),
            I(Pl, "DecalServeurGauche", &O::DecalServeurGauche, 5),
            I(Pl, "DecalServeurDroite", &O::DecalServeurDroite, 5),
            I(Pl, "DecalServeurImage", &O::DecalServeurImage, 0),
            B(Pl, "SonSynchroAutre", &O::SonSynchroAutre, true),
            B(Pl, "PasSignatureHTML", &O::PasSignatureHTML, false),
            B(Pl, "AfficherPageRienAvantDecodage", &O::AfficherPageRienAvantDecodage, true),
            B(Pl, "AfficheHTMLForce", &O::AfficheHTMLForce, true),
            B(Pl, "VueHTMLSimple", &O::VueHTMLSimple, false),
            B(Pl, "BtnICQVisible", &O::BtnICQVisible, false),
            B(Pl, "GestionEvenement", &O::GestionEvenement, true),
            B(Pl, "GestionEvenementApp", &O::GestionEvenementApp, true),
            B(Pl, "TabDansCreationMessage", &O::TabDansCreationMessage, false),
            B(Pl, "DestroyEmbeddedWB", &O::DestroyEmbeddedWB, true),
            B(Pl, "Maitre", &O::Maitre, false),
            B(Pl, "DuppliquerMessageMultiForums", &O::DuppliquerMessageMultiForums, true),
            B(Pl, "RepositionneFrameWeb", &O::RepositionneFrameWeb, true),
            B(Pl, "ChoixFormatage", &O::ChoixFormatage, false),
            B(Pl, "GoogleModeFreenix", &O::GoogleModeFreenix, true),
            B(Pl, "AliasFreenixEnlever", &O::AliasFreenixEnlever, true),
            B(Pl, "AliasGoogleEnlever", &O::AliasGoogleEnlever, true),
            B(Pl, "GoogleSupprimerInfo", &O::GoogleSupprimerInfo, false),
            B(Pl, "FreenixDecoder", &O::FreenixDecoder, true),
            T(Pl, "AliasFreenix", &O::AliasFreenix, "http://al.howardknight.net/?STYPE=msgid&MSGI=%s"),
            T(Pl, "AliasGoogle", &O::AliasGoogle, "https://groups.google.com/groups?selm=%s"),
            T(Pl, "FreenixSupprimerAvant", &O::FreenixSupprimerAvant, "<pre>"),
            T(Pl, "FreenixSupprimerApres", &O::FreenixSupprimerApres, "</pre>"),
        };
        for (Def &d : v) {
            // Every Plus row is made read-only here, so WriteAllOptions skips the whole section
            // and entries marks it as not written.
            if (d.sec == Pl)
                d.rules |= rReadOnly;
            // NbCaractereLigneQuote defaults to NbCaractereLigne as read plus 8, and FondTreeView2
            // defaults to FondTreeView as read. Each must stay after its source in the table,
            // because raw holds only rows already read.
            if (qstrcmp(d.key, "NbCaractereLigneQuote") == 0) {
                d.from = "NbCaractereLigne";
                d.offset = 8;
            } else if (qstrcmp(d.key, "FondTreeView2") == 0) {
                d.from = "FondTreeView";
            }
        }
        return v;
    }();
    return t;
}

const QString &sectionName(Sec s)
{
    switch (s) {
    case Sec::Init: return kInit;
    case Sec::InitCouleur: return kInitCouleur;
    // Plus leaves the switch and gets its name from the return below.
    case Sec::Plus: break;
    }
    return kPlus;
}

// The value an option holds, as the integer the file keeps (Booleans 0/1, colours as int32).
qint64 heldInt(const Options &o, const Def &d)
{
    // Text members have no integer form and give 0. Colours are reinterpreted as signed 32-bit
    // values, so a colour with the top bit set is stored as a negative number in the file.
    return std::visit(
        [&](auto m) -> qint64 {
            using T = std::decay_t<decltype(o.*m)>;
            if constexpr (std::is_same_v<T, QString>)
                return 0;
            else if constexpr (std::is_same_v<T, uint32_t>)
                return qint64(int32_t(o.*m));
            else if constexpr (std::is_same_v<T, bool>)
                return (o.*m) ? 1 : 0;
            else if (d.rules & rEmbeddedWB)
                return (qint64(o.*m) >> 3) & 15;
            else
                return qint64(o.*m);
        },
        d.member);
}

// Stores an integer read from the file into the option, limiting it to the member's range.
void setInt(Options &o, const Def &d, qint64 v)
{
    std::visit(
        [&](auto m) {
            using T = std::decay_t<decltype(o.*m)>;
            if constexpr (std::is_same_v<T, QString>) {
                return;
            } else if constexpr (std::is_same_v<T, bool>) {
                // Any non-zero value counts as true.
                o.*m = v != 0;
            } else if constexpr (std::is_same_v<T, uint32_t>) {
                // Only the low 32 bits are kept, so the signed form read from the file restores
                // the original bit pattern.
                o.*m = uint32_t(int32_t(v));
            } else {
                // Only the low four bits of the file value are kept, then moved up three places:
                // 15 becomes 120 and 17 becomes 8.
                if (d.rules & rEmbeddedWB)
                    v = (v & 15) << 3;
                // Values are clamped to the range of the member's type rather than wrapped, so 300
                // read into a uint8_t member gives 255.
                o.*m = T(std::clamp<qint64>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
            }
        },
        d.member);
}

bool isText(const Def &d)
{
    return std::holds_alternative<QString Options::*>(d.member);
}

bool isBool(const Def &d)
{
    return std::holds_alternative<bool Options::*>(d.member);
}

bool isColour(const Def &d)
{
    return std::holds_alternative<uint32_t Options::*>(d.member);
}

qint64 applyRules(const Def &d, qint64 v)
{
    // The rules run in this order, so with several flags a raised or replaced value is then masked
    // and clamped.
    if ((d.rules & rZeroToOne) && v <= 0)
        v = 1;  // 16-bit minutes: 0 (or a negative value clamped to 0) would stop the timer
    // For example, FrequenceIP read as -5 becomes its default, 24.
    if ((d.rules & rNegativeToDefault) && v < 0)
        v = d.def;
    // Any style bits other than bold, italic and underline are dropped.
    if (d.rules & rStyleBits)
        v &= Options::fsBold | Options::fsItalic | Options::fsUnderline;
    // For example, NbCaractereLigne read as 30 becomes 50, and 300 becomes 200.
    if (d.rules & rClamp)
        v = std::clamp<qint64>(v, d.lo, d.hi);
    return v;
}

// The older single layout key: the remainder of its value by 8 (sign of the value) picks the
// layout; above 7 the server bar is shown, and 8..15 puts it at the top.
void readOlderLayout(const ConfigStore &store, Options &o)
{
    const int older = store.readInteger(kInit, QStringLiteral("AffichageZones"), -1);
    // When the older key is absent too, the first layout is used and the server bar is shown at
    // the top.
    if (older == -1) {
        o.AffichageZones3 = 0;
        o.BarreServeur = true;
        o.BarreServeurHaut = true;
        return;
    }
    static const int layouts[8] = {0, 16, 20, 39, 1, 14, 22, 41};
    // The C++ remainder takes the sign of the value, so a negative older value sets the layout to
    // -1, which the caller then replaces with 0 as out of range. For example, 10 gives layouts[2]
    // with the bar shown at the top, and 17 gives layouts[1] with the bar shown but not at the
    // top.
    const int r = older % 8;
    o.AffichageZones3 = r >= 0 ? layouts[r] : -1;
    o.BarreServeur = older > 7;
    o.BarreServeurHaut = older >= 8 && older <= 15;
}
} // namespace

Options::Options()
{
    // A new Options holds exactly the table defaults and the default views.
    resetToDefaults();
}

void Options::resetToDefaults()
{
    // Defaults go through setInt without applyRules, so the same type conversions as reading
    // apply; for example, OptionEmbeddedWB's 15 is held as 120.
    for (const Def &d : table()) {
        if (isText(d))
            this->*std::get<QString Options::*>(d.member) = QString::fromUtf8(d.text);
        else
            setInt(*this, d, d.def);
    }
    // Display views are not in the table, so they are reset separately.
    Vues = DisplayViews();
}

void Options::ReadAllOptions(const ConfigStore &store)
{
    QHash<QByteArray, qint64> raw;  // integers as read, before limits, for defaults of later keys
    for (const Def &d : table()) {
        const QString &sec = sectionName(d.sec);
        const QString key = QLatin1String(d.key);
        if (isText(d)) {
            QString &field = this->*std::get<QString Options::*>(d.member);
            // Normally the fallback is the text already held, so a missing key leaves the option
            // unchanged. rFixedDefault makes it the table text instead.
            const QString def = (d.rules & rFixedDefault) ? QString::fromUtf8(d.text) : field;
            field = store.readString(sec, key, def);
            if ((d.rules & rEmptyToDefault) && field.isEmpty())
                field = QString::fromUtf8(d.text);
            continue;
        }
        // For non-text rows too, the fallback is the value already held, so a missing key leaves
        // the option as it was. rFixedDefault rows fall back to the table default instead.
        qint64 def = (d.rules & rFixedDefault) ? d.def : heldInt(*this, d);
        if (d.rules & rDefaultFromPrevious)
            def = std::clamp<qint64>(raw.value(d.from, d.def) + d.offset, INT_MIN, INT_MAX);
        qint64 v;
        if (isBool(d))
            v = store.readBool(sec, key, def != 0) ? 1 : 0;
        else
            v = store.readInteger(sec, key, int(def));
        // The value is recorded before rules and limits. So NbCaractereLigne read as 300 gives its
        // dependent row a default of 308, which that row's clamp then brings down to 200.
        raw.insert(d.key, v);
        // The layout row skips applyRules and setInt. A value of -1 means the key is absent and
        // the older key decides, and any value outside 0 to 51 becomes 0.
        if (d.rules & rLayout) {
            AffichageZones3 = int(v);
            if (v == -1)
                readOlderLayout(store, *this);
            if (AffichageZones3 < d.lo || AffichageZones3 > d.hi)
                AffichageZones3 = 0;
            continue;
        }
        setInt(*this, d, applyRules(d, v));
    }
}

void Options::WriteAllOptions(ConfigStore &store) const
{
    ConfigStore::Batch batch(store);
    for (const Def &d : table()) {
        // Plus rows and ServeurSelectionne are read but never written back.
        if (d.rules & rReadOnly)
            continue;
        const QString &sec = sectionName(d.sec);
        const QString key = QLatin1String(d.key);
        if (isText(d))
            store.writeString(sec, key, this->*std::get<QString Options::*>(d.member));
        else if (isBool(d))
            store.writeBool(sec, key, heldInt(*this, d) != 0);
        else
            store.writeInteger(sec, key, int(heldInt(*this, d)));
    }
}

QList<Options::Entry> Options::entries() const
{
    QList<Entry> out;
    for (const Def &d : table()) {
        // The last field tells whether the option is written back; it is false for the read-only
        // rows.
        Entry e{sectionName(d.sec), QLatin1String(d.key), QString(), !(d.rules & rReadOnly)};
        if (isText(d))
            e.value = this->*std::get<QString Options::*>(d.member);
        else if (isColour(d))
            e.value = QStringLiteral("0x")
                + QString::number(uint32_t(heldInt(*this, d)), 16).rightJustified(8, u'0').toUpper();
        else
            e.value = QString::number(heldInt(*this, d));
        out << e;
    }
    return out;
}

bool Options::son(int index) const
{
    // Any other index answers false.
    switch (index) {
    case 0: return Son0;
    case 1: return Son1;
    case 2: return Son2;
    case 3: return Son3;
    case 4: return Son4;
    default: return false;
    }
}

int Options::minutesToMs(qint64 minutes)
{
    constexpr qint64 kMsPerMinute = 60 * 1000;
    // Minutes are clamped to 0 through 35791 (INT_MAX / 60000) before multiplying, so the result
    // fits in an int: 10 gives 600000 and -5 gives 0.
    return int(std::clamp<qint64>(minutes, 0, INT_MAX / kMsPerMinute) * kMsPerMinute);
}

void ApplyToggle(const ConfigStore &store, const QString &key, bool def, const std::function<void(bool)> &apply)
{
    // The key is read from section Init with def as the fallback, even when no callback is set.
    // The value is passed on only when apply is set.
    const bool value = store.readBool(kInit, key, def);
    if (apply)
        apply(value);
}

} // namespace vostrel
