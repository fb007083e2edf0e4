#pragma once
// The central option set: the user's options of sections "Init", "InitCouleur" and "Plus", read
// once at start into plain members that their consumers read directly, and written back at the
// end. Reading and writing are both driven by one table in Options.cpp, so they cannot drift
// apart. A key missing from the file never changes an option (the value held is the default).
// Owner: the composition root (AppContext::options). Thread: the single UI thread.
#include "shell/OptionAffichage.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace vostrel {

class ConfigStore;

class Options {
public:
    Options();  // every option at its built-in default

    void resetToDefaults();
    void ReadAllOptions(const ConfigStore &store);
    // "Init" and "InitCouleur"; "Plus", the older keys and the read-only colour are never written.
    void WriteAllOptions(ConfigStore &store) const;

    // Every option in reading order, as the file holds it (colours in hexadecimal), for dumps.
    struct Entry {
        QString section;
        QString key;
        QString value;
        bool written = true;  // WriteAllOptions writes it
    };
    QList<Entry> entries() const;

    bool son(int index) const;  // Son0..Son4 (index outside 0..4: false)
    // Minutes as a timer interval in milliseconds, never overflowing the timer's int (0 below 0).
    static int minutesToMs(qint64 minutes);
    int synchroniserForumMs() const { return minutesToMs(SynchroniserForum); }
    int synchroniserFrequenceMs() const { return minutesToMs(SynchroniserFrequence); }
    int frequenceSauvegardeMs() const { return minutesToMs(FrequenceSauvegarde); }

    static constexpr uint32_t kNoColour = 0xFFFFFFFFu;  // -1 in the file

    // Flags of the HTML view kept in OptionEmbeddedWB (the file's bits 1, 2, 4, 8 shifted left by 3).
    enum EmbeddedWBFlag : int {
        ewbScriptsOff = 8,
        ewbJavaOff = 16,
        ewbActiveXRunOff = 32,
        ewbActiveXDownloadOff = 64,
    };
    // Font-style bits of MessageMarqueStyle / MessageSuiviStyle.
    enum FontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

    // The display views (read and written by ReadViews / WriteViews, not by ReadAllOptions).
    DisplayViews Vues;

    // --- "Init" ---
    bool Son0 = false, Son1 = false, Son2 = false, Son3 = false, Son4 = false;
    bool BarreServeur = false;
    bool BarreServeurHaut = false;
    int AffichageZones3 = 0;  // screen layout 0..51
    bool UneLigneServeur = false;
    bool OuvrirBrancheServeurAuto = false;
    bool OuvrirBrancheLocal = false;
    bool ComposeHTML = false;
    bool AnimerSmileys = false;
    bool FocusMessage = false;
    bool EnvoiFormatFlowed = false;
    int NbCaractereLigne = 0;       // 50..200
    int NbCaractereLigneQuote = 0;  // 50..200
    bool CitationCouleur = false;
    bool DessinLigneMaxi = false;
    bool RetourSurFinLigne = false;
    bool Reformater = false;
    int TailleCorpsMaxi = 0;
    bool ConfirmerChangementForum = false;
    bool ConfirmerTropForum = false;
    int NbMaxMessageCharge = 0;
    bool QuestionMessageCharge = false;
    int CodeForumDefaut = 0;
    bool MarquerToutLuEnQuittant = false;
    bool RelireForumApresEnvoi = false;
    uint16_t SynchroniserForum = 0;  // minutes, at least 1
    bool SynchroCorpsForumNonSynchronise = false;
    bool SynchroCorpsForumSynchroniseNbMessage = false;
    bool SynchroCorpsForumSynchroniseEntete = false;
    bool SynchroCorpsForumSynchroniseCorps = false;
    bool SynchroCorpsIgnorerLu = false;
    bool SynchroCorpsConfirmation = false;
    bool PeutRepondreMessageNonCharge = false;
    bool UnSeulNouveauMessage = false;
    bool MarquerAussiOrigine = false;
    bool F5RelireForum = false;
    bool IntegrerMessagesDansArbre = false;
    bool ProprietaireSuivi = false;
    uint8_t TypeFermeture = 0;
    bool ConfirmerURL = false;
    bool ConfirmerFermeture = false;
    bool ConfirmerAnnulationComposition = false;
    bool ConfirmerEnvoi = false;
    bool ConfirmerVide = false;
    bool ConfirmerDestination = false;
    bool MiseEnFormeURL = false;
    bool MiseEnFormeURLEntete = false;
    bool MiseEnFormeGras = false;
    bool MiseEnFormeSupprimerBalise = false;
    bool OuvrirBranches = false;
    bool OuvrirBranchesNonLues = false;
    bool SelectionMessageNonLu = false;
    bool ClicColonne = false;
    uint8_t StyleFormatage = 0;
    bool CitationNormale = false;
    bool SupprimerQuotageReponse = false;
    bool AfficherInfoSuppressionQuotage = false;
    QString InformationBarreCentrale;
    bool BarreCentraleDouble = false;
    uint16_t PositionBarreCentrale1 = 0;
    uint16_t PositionBarreCentrale2 = 0;
    QString InformationTitreIcone;
    bool Synchroniser = false;
    uint16_t SynchroniserFrequence = 0;  // minutes, at least 1
    bool MasquerPluginInactif = false;
    bool FaceAGauche = false;
    bool InverserEntete = false;  // header block mode 3: show the headers not chosen instead
    bool AfficherDAbordLocal = false;
    bool PseudoServeurDansBarre = false;
    QString NomPseudoServeurDansBarre;  // a resource string: show it through rs()
    int PositionPseudoServeur = 0;
    int FrequenceSauvegarde = 0;  // minutes, 0 = off
    bool PasQuoterLigneVide = false;
    bool CompteurLigne = false;
    bool CompteurParagraphe = false;
    bool CentrerNoeud = false;
    int TempoMarqueLu = 0;  // milliseconds
    bool FermerBranches = false;
    bool InfoBulle = false;
    int HintPause = 0;
    int HintHidePause = 0;
    bool PatienterVisible = false;
    bool AfficherPetitesIcones = false;
    uint8_t AffichageXFace = 0;
    uint8_t AffichageImage = 0;
    bool AffichageImageAuto = false;
    int OptionEmbeddedWB = 0;  // EmbeddedWBFlag set
    bool EnleverSonHTML = false;
    bool EnleverIFrame = false;
    // Pictures of HTML articles from the network: off unless the user allows them for every article
    // (this option) or for one article (set for that display only).
    bool ImagesDistantes = false;
    bool ScriptErreurSilence = false;
    bool JouerSonSynchro = false;
    QString SujetChangeNomDiff;
    QString SujetChangeNomIdent;
    bool DicoIgnoreQuotage = false;
    bool DicoComplet = false;
    bool DicoAvantEnvoi = false;
    bool ProgrammeURLDefaut = false;
    QString ProgrammeURL;
    int AffichageEntete = 0;
    int FormatAffichageMessage = 0;

    // --- "InitCouleur" (colours 0x00BBGGRR, 0xFF0000nn system colour nn, kNoColour) ---
    uint32_t TVUnfocusSelection = 0;
    uint32_t TVFocusSelection = 0;
    uint32_t BarreWeb = 0;
    uint32_t MessageMoi = 0;
    uint32_t SynchroMenu_1 = 0, SynchroMenu_2 = 0, SynchroMenu_3 = 0, SynchroMenu_4 = 0, SynchroMenu_5 = 0;
    uint32_t SynchroArbo1 = 0, SynchroArbo2 = 0, SynchroArbo = 0, SynchroArbo4 = 0, SynchroArbo5 = 0;
    uint32_t ServeurSelectionne = 0;  // read only
    uint32_t FondTreeView = 0;
    uint32_t FondTreeView2 = 0;
    uint32_t CouleurRecherche = 0;
    bool SelectionCouleur = false;
    bool ChangerCouleurServeur = false;
    bool GarderCouleurSynchro = false;
    uint32_t CouleurTraitSeparation = 0;
    uint8_t TypeTraitSeparation = 0;
    bool TraitSeparationConversation = false;
    bool TraitSeparationUneColonne = false;
    int MessageMarqueStyle = 0;  // FontStyle set
    uint32_t MessageMarqueCouleur = 0;
    uint32_t MessageMarqueCouleurFond = 0;
    int MessageSuiviStyle = 0;  // FontStyle set
    uint32_t MessageSuiviCouleur = 0;
    uint32_t MessageSuiviCouleurFond = 0;
    int HauteurMenuServeur = 0;
    int ArbreDecalage = 0;
    int ArbreHauteurNode = 0;

    // --- "Plus" (expert options, edited by hand; never written) ---
    bool NewsreaderConfiguration = false;
    int MiseEnformeMaxi = 0;
    bool MarquerLuQuandAffiche = false;
    bool Test_HTMLJamaisModifie = false;
    int DureeAvantTimeoutSynchro = 0;  // milliseconds
    int EnteteTropGrosse = 0;          // bytes
    int LongueurMaxiReference = 0;     // 400..998
    bool UtiliserCharsetHTML = false;
    bool InfoEnleverIFrame = false;
    int IntegrerMessagesDansArbreMax = 0;
    bool ForceDetectionCID = false;
    bool ArticlesDisponibles = false;
    bool RAZAvantChangementForum = false;
    int FrequenceIP = 0;
    int DecalServeurGauche = 0, DecalServeurDroite = 0, DecalServeurImage = 0;
    bool SonSynchroAutre = false;
    bool PasSignatureHTML = false;
    bool AfficherPageRienAvantDecodage = false;
    bool AfficheHTMLForce = false;
    bool VueHTMLSimple = false;  // the plain text browser instead of the web engine
    bool BtnICQVisible = false;
    bool GestionEvenement = false, GestionEvenementApp = false;
    bool TabDansCreationMessage = false;
    bool DestroyEmbeddedWB = false;
    bool Maitre = false;
    bool DuppliquerMessageMultiForums = false;
    bool RepositionneFrameWeb = false;
    bool ChoixFormatage = false;
    bool GoogleModeFreenix = false, AliasFreenixEnlever = false, AliasGoogleEnlever = false,
         GoogleSupprimerInfo = false, FreenixDecoder = false;
    QString AliasFreenix, AliasGoogle;  // URL templates, "%s" receives the Message-ID
    QString FreenixSupprimerAvant, FreenixSupprimerApres;
};

// Sets a toggle command's checked state from a Boolean key of "Init" and runs its handler at once:
// apply receives the value read (def when the key is missing or not a number).
void ApplyToggle(const ConfigStore &store, const QString &key, bool def, const std::function<void(bool)> &apply);

} // namespace vostrel
