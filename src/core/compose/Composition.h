#pragma once
// The state behind a composition window and every rule that acts on it, with no widget: opening
// by mode (subject, destination, References, quoted body, signature, extra lines), the Reformat
// commands, the checks that run before a send, and the send itself (header block and body
// through the encoder, hand-over to the send queue or the drafts folder). The window is a view
// over a TComposition; vostrel-tool compose drives the same object.
// Owner: one per composition window (or tool run). Thread: UI.
#include "compose/ArticleSortant.h"
#include "compose/RetourLigne.h"
#include "store/UnMessageMem.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace vostrel {

class Asker;
class Options;
class TEncodageDecodage;
class TMonEnvoiBis;
class TCrochetsPlugins;
class TMonServeur;
class TSignatures;
struct TUnForum;
struct TUnMessageMem;

enum TModeComposition {
    mcNouveau = 0,
    mcReponse = 1,
    mcSupersedes = 2,
    mcBrouillon = 3,         // re-edit a draft: the draft goes once the new version is queued
    mcEdition = 4,           // re-edit a copy of a stored message
    mcTransfert = 5,         // forward, quoted
    mcTransfertSansCitation = 6
};

enum class TGenreDestination { Forum, Email, ForumEmail };
enum class TTeinte { Normale, Verte, Bleue };  // how the destination field is shown

// The settings composition reads, clamped as the configuration store gives them.
struct TReglagesComposition {
    int largeur = 72;             // NbCaractereLigne
    int largeurCitation = 80;     // NbCaractereLigneQuote
    bool flowed = true;           // EnvoiFormatFlowed
    int longueurMaxiReference = 998;
    int enteteTropGrosse = 0;     // bytes; 0: no limit
    bool pasQuoterLigneVide = false;
    bool supprimerQuotageReponse = false;
    int styleFormatage = 0;
    bool focusMessage = false;
    bool reformater = false;
    bool confirmerEnvoi = false;
    bool confirmerVide = false;
    bool confirmerDestination = false;
    bool confirmerTropForum = false;
    bool confirmerAnnulation = false;
    bool pasSignatureHtml = false;
    bool dicoAvantEnvoi = false;
    static TReglagesComposition depuis(const Options &o);
};

// The article a composition starts from, already decoded (TArticleSource::lire does it).
struct TArticleSource {
    QList<QPair<QString, QString>> entetes;  // names as written, values unfolded and charset-decoded
    bool corpsCharge = true;      // the body is there (else "(message non chargé)")
    bool aTexte = false;          // it has a text part
    QStringList texte;            // the text part's lines
    bool flowed = false, delSp = false;
    QString html;                 // the HTML part, empty when none
    QStringList fichiers;         // files the decoder extracted for this composition
    QString sujetStocke;          // the store's subject (supersede)
    int code = -1;                // message code in the store
    const TUnMessageMem *message = nullptr;  // for the attribution placeholders

    QString entete(QStringView nom) const;  // first value, "" when absent
    bool aEntete(QStringView nom) const;
    // Decodes a stored article; files of its parts land in `dossierFichiers` (empty: not kept; a
    // re-edit or forward passes the display folder's "Brouillon/"), and the HTML's cid: pictures
    // then point at those copies.
    static TArticleSource lire(const QByteArray &article, TEncodageDecodage &charsets, const QString &dossierFichiers);
};

namespace composition {
// CR, LF and NUL dropped: outside values never reach a header line with them.
QString sansControle(QString v);
QString sujetReponse(const QString &sujetDecode, const TEncodageDecodage &charsets);
QString sujetTransfert(const QString &sujetDecode, const TEncodageDecodage &charsets);
// The References limit: first ID, three spaces and the newest IDs from a "<".
QString limiterReferences(const QString &references, int longueurMaxi);

struct TCibleSuivi {
    QString destination;
    QString destinataire;         // Reply-To
    bool auteurVeutMail = false;  // Followup-To: poster
    TTeinte teinte = TTeinte::Normale;
};
TCibleSuivi cibleSuivi(const QList<QPair<QString, QString>> &entetes, const QString &forumCourant);

struct TParamsCitation {
    int mode = mcReponse;
    TReglagesComposition reglages;
    bool flowed = false, delSp = false;  // of the source text part
    QStringList smileys;
};
// The quoted body lines (no attribution), from the source text lines.
QStringList citer(QStringList lignes, const TParamsCitation &p);
// Reformat: quoted lines re-wrapped (auto wrap) or soft breaks joined; `plus` separates depths.
QStringList reformater(QStringList lignes, bool retourAuto, bool plus, const TReglagesComposition &r);
// The lines sent: trailing empty lines dropped, wrapped (or cut at 996 without auto wrap).
QStringList lignesEnvoyees(QStringList lignes, bool retourAuto, const TReglagesComposition &r);

struct TMailto {
    QString adresse, sujet, corps;
};
TMailto analyserMailto(const QString &adresse, const QString &sujet = {}, const QString &corps = {});

// The colour level of an editor line (1..), 0 when it does not begin with ">".
int niveauCitation(QStringView ligne);
QStringList lignesDe(const QString &texte);
} // namespace composition

class TComposition {
public:
    TComposition(TMonServeur &registre, TEncodageDecodage &charsets, TSignatures *signatures);

    TReglagesComposition reglages;

    // --- State (the window's fields). ---
    int Mode = mcNouveau;
    TGenreDestination Genre = TGenreDestination::Forum;
    int Serveur = -1;
    int Forum = -1;               // destination forum code, -1 for e-mail or none
    int SourceCode = -1;
    QString NomForumCourant;      // the forum shown when the composition opened
    QString Sujet, Destination, FollowupTo, Destinataire, FromNom, FromMail, Distribution, Keywords;
    bool XNoArchive = false;
    bool Brouillon = false;       // CheckBoxBrouillon
    bool RetourAuto = true;       // CheckBoxRetourLigne
    bool DestinationAuto = true;  // BtnDestinationAuto
    bool AuteurVeutMail = false;
    TTeinte TeinteDestination = TTeinte::Normale;
    QStringList EntetesPlus;      // MemoPlus
    QStringList Joints;           // paths, optionally + "*cid:" + ID
    bool CodageY = false;
    QString Texte;                // the plain editor's text (CR LF or LF breaks)
    QString Html;                 // the HTML editor's source; used when FormatHtml
    bool FormatHtml = false;
    QString TexteAlternatif;      // the HTML document's text (its plain alternative)
    QStringList ImagesInserees;   // pictures the user put in the HTML in this composition
    QString References, Supersedes, Signature, Formulation, XFace, AutreDestination;
    int ICQ = 0;
    bool Envoye = false;
    bool VerifieOrthographe = false;  // the spell check already ran for this message

    struct Identite {
        QString nom, adresse;
    };
    Identite IdentiteForum, IdentiteMail;

    // Opens a composition (forum: the current forum, may be null; source: the article, null in
    // mode 0; referencesStore: the References rebuilt from the store when the source is not the
    // displayed article, else empty).
    void Ouvrir(int mode, TUnForum *forum, const TArticleSource *source, const QString &supersedes = {},
                const QString &referencesStore = {}, bool sourceAffichee = true);
    void OuvrirMailto(const QString &adresse, const QString &sujet = {}, const QString &corps = {});
    // The first-open identity check; empty when a name and an address are set, else the notice.
    QString IdentiteManquante() const;

    // Switches forum / e-mail / both; a reply whose author asked for e-mail asks first (No keeps e-mail).
    void ChangerGenre(TGenreDestination genre, Asker *asker);
    bool EnvoiPossible() const;
    QString Legende() const;
    void Reformater(bool plus);
    // Validating the attribution editor.
    void RemplacerFormulation(const QString &nouvelle);

    // The pre-send checks, in their order. Stops at the first failure with its notice (empty for
    // a stop the user chose) and the field the window should show.
    enum class Champ { Aucun, Sujet, Destinataire, Destination, Suivi, EntetesPlus };
    struct Verification {
        bool ok = true;
        QString message;
        Champ champ = Champ::Aucun;
        bool choisirForum = false;  // offer the forum chooser on the follow-up
    };
    Verification Verifier(Asker *asker);

    // The send: checks, body, encoding, size, hand-over. `maintenant`: Send (true) or Save (false).
    struct Resultat {
        bool ok = false;          // handed over
        bool fermer = false;      // the window closes
        QString message;          // what to show (empty: a silent stop)
        Champ champ = Champ::Aucun;
        QList<QByteArray> articles;  // what was handed over, in pass order
    };
    Resultat Envoyer(bool maintenant, TMonEnvoiBis *file, Asker *asker, const TOptionsEncodage &options = {});

    // Hands every plug-in hook of a composition to the plug-ins (attribution, signature, flowed
    // override, veto, preparation notice, header values and extra lines). Set before Ouvrir.
    void brancherPlugins(TCrochetsPlugins &plugins);

    // Hooks: plug-ins' flowed override and veto; the HTML source file and signature converter.
    std::function<void(bool &flowed)> OnFlowedPlugin;
    std::function<bool()> OnVetoPlugin;   // false vetoes
    std::function<QString(const QString &signature)> SignatureVersHtml;
    std::function<void()> OnPreparation;  // plug-ins told a message is being prepared
    // The spell check that runs before a send with `DicoAvantEnvoi`; it calls Envoyer again when done.
    std::function<void(bool maintenant)> OnOrthographe;
    QString DossierDonnees;               // where "dernier message envoyé.nws" goes (HTML)
    // The forum names the selected server knows (message29); null: the registry's subscribed forums.
    std::function<int(const QString &nom)> ForumAbonne;

    TMonServeur &registre() { return m_registre; }
    // The message the attribution was built from (a copy; empty in mode 0), for the attribution editor.
    const TUnMessageMem *messageSource() const { return Mode == mcNouveau ? nullptr : &m_messageSource; }

private:
    void reinitialiser(TUnForum *forum);
    void identiteSelonGenre();
    QString corpsCite(const TArticleSource &s, const TUnForum *forum);
    bool encoderPasse(bool email, const QStringList &lignes, const QString &signatureBloc, bool maintenant,
                      TMonEnvoiBis *file, const TOptionsEncodage &options, Resultat &r);

    TMonServeur &m_registre;
    TEncodageDecodage &m_charsets;
    TSignatures *m_signatures;
    TCrochetsPlugins *m_plugins = nullptr;
    TUnMessageMem m_messageSource;
};

} // namespace vostrel
