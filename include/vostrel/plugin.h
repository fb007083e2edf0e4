/*
 * Vostrel plug-in interface, version 3.
 *
 * A plug-in is a shared library ("*.so") placed in the plug-in folder. Vostrel never loads a
 * library the user has not enabled in the plug-in dialog (Configuration > Plugins); it refuses a
 * library, or a folder holding it, that is not owned by the user or is writable by the group or
 * by others. Once loaded, a library stays mapped until the program ends: disabling a plug-in or
 * reloading the list only makes Vostrel stop calling it, so pointers it handed out stay valid.
 *
 * Versioning. Every plug-in must export VostrelInfoPlugin() (use VOSTREL_PLUGIN_INFO() below),
 * which tells the interface version it was built for. A library built for a newer version than
 * the program's is refused with a message. This header only grows: entry points, fields and
 * host functions are appended, never changed, and a new version keeps every older one working.
 *
 * Binary conventions.
 * - Every function uses VOSTREL_APPEL (the platform's standard convention; stdcall on 32-bit
 *   Windows). Integers and codes are 32-bit; identifiers and window handles are VostrelHandle.
 * - VostrelBool is one byte: 0 false, anything else true.
 * - Texts are zero-terminated UTF-8.
 * - No C++ exception, longjmp or signal may leave a plug-in function.
 * - Everything runs on the program's single user-interface thread. A plug-in may call host
 *   functions from its hooks; a reload of the plug-ins asked for from inside a hook runs after
 *   the hook has returned.
 *
 * Entry points. A plug-in exports any subset of the functions declared under "Entry points"
 * with exactly these names. Only NomPlugin, ApresCreationPlugin, ShowInformation and Init are
 * called while the plug-in is disabled; the others are called only while it is enabled, walking
 * the enabled plug-ins in the user's order. A missing entry point counts as the comment says.
 *
 * The shared buffer. Texts go to and come from hooks through one buffer owned by the host.
 * - Owner: the host. It stays valid until the hook returns; do not keep the pointer.
 * - Size: at least the minimum stated for each hook (1024, 2048 or 4096 bytes) and at least the
 *   text the host put in it plus its zero. Where a hook has an `int32_t *taille` argument, it
 *   holds the buffer's size in bytes; TailleBuffer() tells it in the other hooks.
 * - The answer is written in place, zero-terminated, within the size. The host reads at most
 *   that many bytes (an answer without its zero is cut at the size) and, as a rule, only when
 *   the hook answers true.
 *
 * Text arguments that are not the buffer (header names, overview lines, file names) belong to
 * the host and are valid only during the call. Message records (VostrelMessage) belong to the
 * host and are valid only during the call.
 */
#ifndef VOSTREL_PLUGIN_H
#define VOSTREL_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define VOSTREL_APPEL __stdcall
#else
#define VOSTREL_APPEL
#endif

#if defined(_WIN32)
#define VOSTREL_EXPORT __declspec(dllexport)
#else
#define VOSTREL_EXPORT __attribute__((visibility("default")))
#endif

/* The version this header describes. */
#define VOSTREL_PLUGIN_VERSION 3
/* Version 2 adds VostrelEnteteMessage and the host functions from the folders to the messages
   below (folders, version, settings file, registry and message records) with their "...Taille"
   variants. Version 3 adds the block "Version 3: messages, files, options, URLs" at the end:
   moves in the message list, branches, the display's files and attachments (VostrelPieceJointe),
   the program's options, the interface language, HTTP requests (OuvreURL with OnFinRequeteHTTP)
   and the registry records by address (CodeToServeur2, ...); and the block "Version 3: window and
   view": picture lists, page elements, appearance, columns, selected text. */

typedef uint8_t VostrelBool;
typedef uintptr_t VostrelHandle;

/* One stored article header of the open forum. Only its first fields are promised (read them
   through VostrelEnteteMessage); its texts come through host functions (NomEmetteur, ...). */
typedef struct VostrelMessage VostrelMessage;
typedef struct VostrelEnteteMessage {
    int32_t numero;   /* article number */
    int32_t pere;     /* number of the message answered, -1 for none */
    int32_t origine;  /* first message of the conversation */
    int32_t nbLigne;
    int32_t taille;
    int32_t nbFils;   /* on a conversation start: the other messages of the conversation */
    uint32_t ip;      /* poster's IPv4, first component in the lowest byte; 0 unknown */
} VostrelEnteteMessage;

/* What a plug-in was built for. `taille` comes first so the record can grow. */
typedef struct VostrelInfo {
    uint32_t taille;   /* sizeof(VostrelInfo) as the plug-in was built */
    uint32_t version;  /* VOSTREL_PLUGIN_VERSION as the plug-in was built */
} VostrelInfo;

/* Exports VostrelInfoPlugin(); put it once in one source file of the plug-in. */
#define VOSTREL_PLUGIN_INFO()                                                                  \
    VOSTREL_EXPORT const VostrelInfo *VOSTREL_APPEL VostrelInfoPlugin(void)                    \
    {                                                                                          \
        static const VostrelInfo info = {sizeof(VostrelInfo), VOSTREL_PLUGIN_VERSION};         \
        return &info;                                                                          \
    }

/* Font styles of the colour hooks (a one-byte set). */
enum {
    VOSTREL_STYLE_GRAS = 1,
    VOSTREL_STYLE_ITALIQUE = 2,
    VOSTREL_STYLE_SOULIGNE = 4,
    VOSTREL_STYLE_BARRE = 8
};

/* Colours are 0x00BBGGRR, or 0xFF0000nn for system colour nn. Shortcuts are 16 bits: the key
   code in bits 0-7, plus 0x2000 with Shift, 0x4000 with Ctrl, 0x8000 with Alt. */

/* ---- Entry points (exported by plug-ins; all optional but VostrelInfoPlugin) ---------------- */

/* Required: see VOSTREL_PLUGIN_INFO(). */
typedef const VostrelInfo *(VOSTREL_APPEL *VostrelInfoPluginFn)(void);

/* Right after the library is loaded. `dossier`: the plug-in folder, ending with "/". */
VOSTREL_EXPORT void VOSTREL_APPEL Init(const char *dossier, VostrelHandle fenetre);
/* The name shown in menus and in the plug-in dialog (buffer >= 4096). */
VOSTREL_EXPORT void VOSTREL_APPEL NomPlugin(char *tampon, int32_t *taille);
/* After the plug-in was added to the list (enabled ones). */
VOSTREL_EXPORT void VOSTREL_APPEL ApresCreationPlugin(void);
/* The user clicked the plug-in's entry in the Configuration menu. */
VOSTREL_EXPORT void VOSTREL_APPEL ShowInformation(void);
/* False hides the plug-in's entry in the Configuration menu. Missing: shown. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL VisibleDansMenu(void);

/* Composition and encoding. */
/* X-Face value in the buffer (>= 1024): true makes the buffer the value; empty drops the line. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL XFace(char *tampon, int32_t *taille);
/* Any other header of an article being encoded; first true wins. An answer that would not make a
   valid header line (bare CR or LF, NUL, over-long) is ignored. X-Newsreader keeps the program's
   own value unless the answer begins with it. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL LigneEntete(const char *nom, char *tampon, int32_t *taille);
/* Extra header lines: i = 1..10 until false; "Name: value", several lines joined with CR LF.
   Lines of all plug-ins are sorted; of equal names the last one is kept; invalid lines dropped. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL LigneEntetePlus(int32_t i, char *tampon, int32_t *taille);
/* The attribution line (buffer >= 1024); message null and buffer empty for a new message. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL Formulation2(const VostrelMessage *message, char *tampon);
/* The signature (buffer >= 1024); first true wins. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL Signature2(char *tampon);
/* Send was pressed: before the body is built. */
VOSTREL_EXPORT void VOSTREL_APPEL PreparationEnvoiMessage(int32_t forum, int32_t source, VostrelBool nouveau);
/* Send was pressed and the article is built: false stops the send. Missing: true. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AutoriserValidationMessage(void);
/* Gets the previous plug-in's answer; the last answer is the flowed setting of this send. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ForcerModeFlowed(VostrelBool flowed);
/* E-mail recipients, index 0, 1, ... until false (buffer >= 1024). Capped at 1000 per plug-in. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL UnCarnetAdresse(int32_t index, char *tampon);
/* The article is in "dernier message.nws" (forum) or "dernier message.eml" (e-mail, codes 0) of
   the working root. False vetoes; set *reecrit when the file was rewritten. Missing: true. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AvantEnvoiMessage(int32_t forum, int32_t source, VostrelBool *reecrit);

/* Decoding for display (called only when some enabled plug-in exports DebutDecodageMessage2). */
VOSTREL_EXPORT void VOSTREL_APPEL DebutDecodageMessage2(const VostrelMessage *message);
/* One header line: `nom` and `valeur` lie in the buffer; the value may be rewritten in place
   within the buffer's end (TailleBuffer() from `nom`; at least 1024 bytes from `valeur`). */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL EnteteDecodageMessage(char *nom, char *valeur);
/* Lines added to the header list: i = 1..10 until false (buffer >= 1024). */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL EnteteDecodageMessagePlus(int32_t i, char *tampon, int32_t *taille);
VOSTREL_EXPORT void VOSTREL_APPEL FinDecodageMessage2(const VostrelMessage *message);
/* Alternative text of a picture (buffer >= 2048 holding the file name); first true wins. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AltFichier(const char *fichier, char *tampon);
/* Around the display of a message body: avant true before, false after. */
VOSTREL_EXPORT void VOSTREL_APPEL AffichageCorps(const VostrelMessage *message, VostrelBool avant);

/* Message tree. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL CouleurMessage(const VostrelMessage *message, VostrelBool selectionne,
                                         uint32_t *couleur, uint8_t *style);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL CouleurMessageCellule(const VostrelMessage *message, VostrelBool selectionne,
                                                int32_t colonne, uint32_t *couleur, uint8_t *style);
/* The cell's text in the buffer (>= 2048); first true wins. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AffichageMessageCellule(const VostrelMessage *message, int32_t colonne, char *tampon);
/* arbre: 1 forum tree, 0 message tree. True takes the double-click over. Missing: false. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL DoubleClicArbre(int32_t arbre, int32_t colonne);

/* Synchronisation. */
/* debut true: before the reading session connects (lecture true) or a background pass starts
   (lecture false); false cancels. debut false: the fetch or the pass has ended. Missing: true. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL DebutFinSynchronisation(VostrelBool lecture, VostrelBool debut);
/* False passes the forum over in a background pass. Missing: true. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SynchroniserForum(int32_t forum);
/* False skips the server's new-groups check. Missing: true. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SynchroniserServeur(int32_t serveur);
/* True passes the whole server over. Missing: false. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL DesactiverSynchroForums(int32_t serveur);
/* Each overview line as received (only while some enabled plug-in exports it). */
VOSTREL_EXPORT void VOSTREL_APPEL OnXOver(int32_t forum, const char *ligne);
VOSTREL_EXPORT void VOSTREL_APPEL OnSelectionneForum(int32_t forum);
VOSTREL_EXPORT void VOSTREL_APPEL OnChargeCorpsMessage(int32_t forum, int32_t numero);

/* Main window. */
/* Every 10 seconds. */
VOSTREL_EXPORT void VOSTREL_APPEL Timer10Secondes(void);
/* The user asked to quit: false cancels the quit. Missing: true. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnArretVostrel(void);
/* The registered shortcut was pressed (or the toolbar button clicked: 0); true handles it. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnGereRaccourci(uint16_t raccourci);
/* Sound 0-4 about to play; the last enabled plug-in decides. Missing: passes `configure`. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL JouerSon(int32_t son, VostrelBool configure);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ICQ(VostrelHandle fenetre, int32_t numero);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AfficheAideID(int32_t contexte);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AideActive(void);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnFinRequeteHTTP(void);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnAffichageHTML(void);
VOSTREL_EXPORT void VOSTREL_APPEL ApresCreationFrameWeb(VostrelHandle vue);
VOSTREL_EXPORT void VOSTREL_APPEL AvantDestructionFrameWeb(void);
/* Toolbar buttons: genre 0-6 (see the program's documentation); buffer >= 1024 for a picture. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AjouterBoutonRaccourci(int32_t genre, int32_t *image, char *tampon, int32_t *position);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AjouterBoutonRaccourciMenu(int32_t genre, int32_t *image, char *tampon, int32_t *position,
                                                     int32_t *sousMenus);
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL DefinirUnSousMenu(int32_t index, VostrelBool *actif, VostrelBool *visible,
                                            VostrelBool *coche, char *tampon);
VOSTREL_EXPORT void VOSTREL_APPEL OnClicSousMenu(int32_t index);

/* ---- Records filled by host functions (packed, no padding) ----------------------------------- */

#pragma pack(push, 1)
/* A text reference is the host's own zero-terminated text, or null for an empty one; pass these
   fields as null. It stays readable until the same record is asked for again. */
typedef struct VostrelInfoServeur {
    int32_t code;
    const char *adresse;    /* host name */
    const char *nomLocal;   /* the name shown for the server */
} VostrelInfoServeur;

typedef struct VostrelInfoForum {
    int32_t serveur;
    int32_t numero;         /* the forum code */
    const char *nom;        /* newsgroup name */
    int32_t total;
    int32_t nonLu;
    VostrelBool abonne;
    const char *nomLocal;
    int16_t typeSynchro;    /* 0 none .. 3 bodies */
    int32_t joursStockage;
    VostrelBool restreint;  /* 1: posting not allowed, or moderated */
    VostrelBool parcoursCtrlU;
    VostrelBool loginRequis;
    int32_t ordre;
} VostrelInfoForum;
#pragma pack(pop)

/* ---- Host functions (exported by the program; look them up with dlsym(RTLD_DEFAULT, ...)) --- */
/* Buffers. A function with a `char **tampon` argument takes the address of the caller's pointer
   to its buffer and writes at most 4096 bytes there, the zero included (a longer text is cut at a
   character boundary). Each has a "...Taille" variant taking the buffer and its size, which
   writes within that size and returns the text's full length without the zero: ask again with
   more room when the answer is not below the size. Text arguments are read up to 4096 bytes. */

/* Size of the shared buffer in bytes, 0 before it exists. */
typedef int32_t(VOSTREL_APPEL *TailleBufferFn)(void);
/* Registers the plug-in's keyboard shortcut (0 when `actif` is false); OnGereRaccourci is then
   called when it is pressed. `plugin` is the plug-in's identifier: the handle that
   dlopen(<the plug-in's own path>, RTLD_NOW | RTLD_NOLOAD) returns. 1 when the plug-in is known. */
typedef int32_t(VOSTREL_APPEL *GestionRaccourciPluginFn)(VostrelHandle plugin, VostrelBool actif, uint16_t raccourci);
/* Runs a command of the main window by its name (for example "MnuChoixPlugins"). */
typedef VostrelBool(VOSTREL_APPEL *ExecuteActionFn)(const char *commande);
/* Folders, all ending with "/": the installation root, the working root, the plug-in folder; and
   the files: working root + "vostrel2.ini", plug-in folder + "liste-plugins2.vrx". */
typedef void(VOSTREL_APPEL *RepertoireVostrelFn)(char **tampon);
typedef void(VOSTREL_APPEL *RepertoireDonneesFn)(char **tampon);
typedef void(VOSTREL_APPEL *RepertoirePluginsFn)(char **tampon);
typedef void(VOSTREL_APPEL *FichierIniFn)(char **tampon);
typedef void(VOSTREL_APPEL *FichierPluginFn)(char **tampon);
typedef int32_t(VOSTREL_APPEL *RepertoireVostrelTailleFn)(char *tampon, int32_t taille);
typedef int32_t(VOSTREL_APPEL *RepertoireDonneesTailleFn)(char *tampon, int32_t taille);
typedef int32_t(VOSTREL_APPEL *RepertoirePluginsTailleFn)(char *tampon, int32_t taille);
typedef int32_t(VOSTREL_APPEL *FichierIniTailleFn)(char *tampon, int32_t taille);
typedef int32_t(VOSTREL_APPEL *FichierPluginTailleFn)(char *tampon, int32_t taille);
/* The program's version: major * 65536 + minor, then release * 65536 + build. */
typedef void(VOSTREL_APPEL *VersionFn)(int32_t version[2]);
/* The program's X-Newsreader value. */
typedef void(VOSTREL_APPEL *NewsreaderFn)(char **tampon);
typedef int32_t(VOSTREL_APPEL *NewsreaderTailleFn)(char *tampon, int32_t taille);
/* Dotted form of an IPv4 address whose first component is the lowest byte; "" for 0. */
typedef void(VOSTREL_APPEL *IPToStrFn)(int32_t ip, char **tampon);
typedef int32_t(VOSTREL_APPEL *IPToStrTailleFn)(int32_t ip, char *tampon, int32_t taille);
typedef void(VOSTREL_APPEL *BeepFn)(void);
/* A key of the plug-in's own settings file (its library's path + ".ini"), or `defaut`, into a
   buffer of 4096 bytes; true when the text is not empty; false, buffer untouched, for an unknown
   identifier. The sized variant returns -1 for an unknown identifier. */
typedef VostrelBool(VOSTREL_APPEL *UneTraductionPluginFn)(VostrelHandle plugin, const char *section, const char *cle,
                                                         const char *defaut, char *tampon);
typedef int32_t(VOSTREL_APPEL *UneTraductionPluginTailleFn)(VostrelHandle plugin, const char *section, const char *cle,
                                                           const char *defaut, char *tampon, int32_t taille);
/* The registry: counts, and records by code or by position (false when there is none). */
typedef int32_t(VOSTREL_APPEL *NbServeurFn)(void);
typedef int32_t(VOSTREL_APPEL *NbForumFn)(void);
typedef int32_t(VOSTREL_APPEL *NbForumServeurFn)(int32_t serveur);  /* subscribed forums */
typedef VostrelBool(VOSTREL_APPEL *IsVraiServeurFn)(int32_t serveur);
typedef VostrelBool(VOSTREL_APPEL *IsVraiForumFn)(int32_t forum);
typedef VostrelBool(VOSTREL_APPEL *CodeToServeurFn)(int32_t serveur, VostrelInfoServeur *info);
typedef VostrelBool(VOSTREL_APPEL *InfoServeurFn)(int32_t serveur, VostrelInfoServeur *info);
typedef VostrelBool(VOSTREL_APPEL *UnServeurFn)(int32_t index, VostrelInfoServeur *info);
typedef VostrelBool(VOSTREL_APPEL *CodeToForumFn)(int32_t forum, VostrelInfoForum *info);
typedef VostrelBool(VOSTREL_APPEL *InfoForumFn)(int32_t forum, VostrelInfoForum *info);
typedef VostrelBool(VOSTREL_APPEL *UnForumFn)(int32_t index, VostrelInfoForum *info);
/* The open forum and its server (false when no forum is open). */
typedef VostrelBool(VOSTREL_APPEL *ForumSelectionneFn)(VostrelInfoForum *info);
typedef VostrelBool(VOSTREL_APPEL *ServeurSelectionneFn)(VostrelInfoServeur *info);

/* Messages of the open forum; a record stays valid until another forum is opened or the list is
   reloaded. Null, 0 or false when nothing is open or for an unknown number or position. */
typedef int32_t(VOSTREL_APPEL *NbMessageFn)(void);
typedef const VostrelMessage *(VOSTREL_APPEL *UnMessageFn)(int32_t index);          /* article-number order */
typedef const VostrelMessage *(VOSTREL_APPEL *CodeToMessageFn)(int32_t numero);
typedef const VostrelMessage *(VOSTREL_APPEL *MessageSelectionneFn)(void);         /* the one shown */
typedef int32_t(VOSTREL_APPEL *NbMessageSelectionneFn)(void);
typedef const VostrelMessage *(VOSTREL_APPEL *UnMessageSelectionneFn)(int32_t i);  /* tree order, from 0 */
typedef const VostrelMessage *(VOSTREL_APPEL *PremierMessageSelectionneFn)(void);
typedef const VostrelMessage *(VOSTREL_APPEL *DernierMessageSelectionneFn)(void);
/* Selects that message in the message list and shows it. */
typedef VostrelBool(VOSTREL_APPEL *SelectMessageFn)(int32_t numero);
typedef VostrelBool(VOSTREL_APPEL *SelectMessageIDFn)(const char *messageId);
/* The first or last message of the open forum's list (article-number order), or the one after
   or before the message shown (false when nothing is shown). */
typedef VostrelBool(VOSTREL_APPEL *SelectPremierMessageFn)(void);
typedef VostrelBool(VOSTREL_APPEL *SelectDernierMessageFn)(void);
typedef VostrelBool(VOSTREL_APPEL *SelectMessageSuivantFn)(void);
typedef VostrelBool(VOSTREL_APPEL *SelectMessagePrecedentFn)(void);
/* Opens a forum as a choice in the forum tree does (false for an unknown code), or reloads the
   open forum's list. Both replace the message records: called from a hook, they run once the
   hook has returned. */
typedef VostrelBool(VOSTREL_APPEL *SelectionneForumFn)(int32_t forum, VostrelBool drapeau);
typedef void(VOSTREL_APPEL *RelireForumSelectionneFn)(void);
/* Sorts the message list by a column and shows the sort mark (a negative column: column 6 in the
   current direction); always true. The current sort: 1 with the column and direction, 0 when
   there is no message list. */
typedef VostrelBool(VOSTREL_APPEL *TriColonneFn)(int32_t colonne, VostrelBool croissant);
typedef int32_t(VOSTREL_APPEL *TriColonneActuelFn)(int32_t *colonne, VostrelBool *croissant);
/* Shows the current article again (called from a hook: once it has returned). */
typedef void(VOSTREL_APPEL *ReafficherFn)(void);
/* The public IPv4 address learned by the version check, first component in the lowest byte
   (IPToStr gives its text); 0 until known. */
typedef int32_t(VOSTREL_APPEL *AdresseIPFn)(void);
/* One message read or unread (not its conversation). */
typedef VostrelBool(VOSTREL_APPEL *MarquerMessageLuFn)(int32_t numero, VostrelBool lu);
/* Marks or unmarks a message, and its conversation start with the option MarquerAussiOrigine. */
typedef void(VOSTREL_APPEL *MarquerMessageFn)(int32_t numero, VostrelBool marque);
typedef void(VOSTREL_APPEL *MarquerToutLuFn)(void);
/* The stored article (or its header part) into a file; true when something was written. */
typedef VostrelBool(VOSTREL_APPEL *SauvegardeMessageFn)(int32_t numero, const char *fichier);
typedef VostrelBool(VOSTREL_APPEL *SauvegardeEnteteMessageFn)(int32_t numero, const char *fichier);
/* The sender's name and address from the From text; false for a null record or an empty text. */
typedef VostrelBool(VOSTREL_APPEL *NomEmetteurFn)(const VostrelMessage *message, char **tampon);
typedef VostrelBool(VOSTREL_APPEL *EmailEmetteurFn)(const VostrelMessage *message, char **tampon);
typedef int32_t(VOSTREL_APPEL *NomEmetteurTailleFn)(const VostrelMessage *message, char *tampon, int32_t taille);
typedef int32_t(VOSTREL_APPEL *EmailEmetteurTailleFn)(const VostrelMessage *message, char *tampon, int32_t taille);

/* A finished article (headers and body, as the program writes them) handed to the send queue; a
   file name that does not exist as given is looked for in the plug-in folder. Subject, Message-ID,
   From line and recipient must not hold a line break. EnvoiMessageForum: 1 handed over, -1
   missing file, -2 refused (a plug-in's veto, a line break, no queue), -3 an error, -4 a forum
   code <= 0, -5 an unknown forum. EnvoiMessageMail: 1 handed over (also when a plug-in vetoed
   it: nothing is then stored), -1, -2 and -3 as above. */
typedef int32_t(VOSTREL_APPEL *EnvoiMessageForumFn)(int32_t forum, const char *sujet, const char *messageId,
                                                    const char *from, const char *fichier, VostrelBool brouillon);
typedef int32_t(VOSTREL_APPEL *EnvoiMessageMailFn)(const char *destinataire, const char *messageId, const char *from,
                                                   const char *fichier, VostrelBool brouillon);

/* ---- Version 3: messages, files, options, URLs ---------------------------------------------- */

/* Moves in the open forum's message list as the main window's commands make them; false when
   nothing was found (the selection is then kept). They never open another forum (ask for that
   with SelectionneForum): the next message in tree order; the first unread message; the next
   unread one (from the top again while unread messages are left above); the start of the next
   conversation that has unread messages. */
typedef VostrelBool(VOSTREL_APPEL *SelectMessageSuivantArbreFn)(void);
typedef VostrelBool(VOSTREL_APPEL *SelectPremierMessageNonLuFn)(void);
typedef VostrelBool(VOSTREL_APPEL *SelectMessageSuivantNonLuFn)(void);
typedef VostrelBool(VOSTREL_APPEL *SelectArborescenceSuivanteNonLueFn)(void);
/* Expands (its conversation opened first) or collapses the branch of that message; false when the
   message is not in the list. */
typedef VostrelBool(VOSTREL_APPEL *OuvrirBrancheFn)(int32_t numero);
typedef VostrelBool(VOSTREL_APPEL *FermerBrancheFn)(int32_t numero);

/* A new name (full path) for a temporary page file of the display folder, as the display takes
   them in turn: the file may be in use again a few pages later. */
typedef void(VOSTREL_APPEL *NomFichierTempFn)(char **tampon);
typedef int32_t(VOSTREL_APPEL *NomFichierTempTailleFn)(char *tampon, int32_t taille);
/* Whether the decoded article of the selected message has a plain-text part and an HTML part;
   false, the variables untouched, when no message is selected or its article is not shown. */
typedef VostrelBool(VOSTREL_APPEL *FormatMessageAfficheFn)(VostrelBool *texte, VostrelBool *html);

/* One file of the selected message's decoded article (the display's attachment list; none while
   the selected message's article is not shown). The program's own record is
   not handed out: this is the host's copy in a fixed layout. The address of entry i stays the
   same; the record and its texts are refreshed when entry i is asked for again, so read it before
   the next decoding. Texts are null when empty. */
#pragma pack(push, 1)
typedef struct VostrelPieceJointe {
    const char *contentId;  /* without angle brackets */
    const char *fichier;    /* file name in the display folder */
    const char *chemin;     /* full path of that file */
    const char *location;   /* Content-Location */
    int32_t type;           /* 0 none, 1 text, 2 HTML, 3 picture, 4 sound, 5 application, 6 other,
                               7 an inline begin/end block */
    VostrelBool affiche;    /* the HTML body showed it (cid:) */
    VostrelBool visible;
} VostrelPieceJointe;
#pragma pack(pop)
typedef int32_t(VOSTREL_APPEL *NbPiecesJointesFn)(void);
typedef const VostrelPieceJointe *(VOSTREL_APPEL *UnePieceJointeFn)(int32_t index);  /* from 0; null outside */

/* The program's options. The Lire... functions read them again from the configuration file (a
   plug-in may have changed it, see FichierIni) and apply them: the program options as the options
   dialog's OK does, the display options by reloading the open forum's list. The Ecrire... ones
   write the options the program holds; a plug-in cannot name a key through them. Called from a
   hook, the display reload runs once the hook has returned. */
typedef void(VOSTREL_APPEL *LireOptionsConfigurationFn)(void);
typedef void(VOSTREL_APPEL *LireOptionsAffichageFn)(void);
typedef void(VOSTREL_APPEL *EcrireOptionsConfigurationFn)(void);
typedef void(VOSTREL_APPEL *EcrireOptionsAffichageFn)(void);

/* The interface language: its code in upper case ("FR" when none is chosen) into a buffer of at
   least 4 bytes; the answer is 1 when the language follows the system's. */
typedef int32_t(VOSTREL_APPEL *CodeLangueFn)(char *tampon);
/* A key of the current language file (section "resourcestring" holds the program's texts by their
   key), into a buffer of 4096 bytes; empty without a language file. True when not empty. */
typedef VostrelBool(VOSTREL_APPEL *UneTraductionFn)(const char *section, const char *cle, char *tampon);
typedef int32_t(VOSTREL_APPEL *UneTraductionTailleFn)(const char *section, const char *cle, char *tampon, int32_t taille);

/* An HTTP GET for the plug-in (http and https only), answered later on the user-interface
   thread: the bytes received replace the file display folder + "result-plugin.txt", then every
   enabled plug-in's OnFinRequeteHTTP is asked until one answers true, then `fin` (when not null)
   is called once with that file's path and the number of bytes received, whatever the request's
   status (a failed connection gives 0). An answer larger than the user's limit (key
   TailleMaxiReponseHTTP of section "Plus", 64 MiB unless set) is abandoned: the file is left
   empty and the size is -1. One request at a time: false while one is running, or for another
   scheme or a malformed URL (at most 4096 bytes). `fin` replaces any routine given before, even
   when the answer is false. */
typedef void(VOSTREL_APPEL *VostrelFinRequete)(const char *fichier, int32_t taille);
typedef VostrelBool(VOSTREL_APPEL *OuvreURLFn)(const char *url, VostrelFinRequete fin);

/* The registry's records by address. The program's own objects are not handed out: these are the
   host's records in the layouts above, one per server or forum code, at the same address for the
   same code and refreshed at each call (texts as in the records filled by CodeToServeur...).
   Null when there is none. */
typedef const VostrelInfoServeur *(VOSTREL_APPEL *CodeToServeur2Fn)(int32_t serveur);
typedef const VostrelInfoServeur *(VOSTREL_APPEL *UnServeur2Fn)(int32_t index);
typedef const VostrelInfoServeur *(VOSTREL_APPEL *ServeurSelectionne2Fn)(void);
typedef const VostrelInfoForum *(VOSTREL_APPEL *CodeToForum2Fn)(int32_t forum);
typedef const VostrelInfoForum *(VOSTREL_APPEL *UnForum2Fn)(int32_t index);
typedef const VostrelInfoForum *(VOSTREL_APPEL *ForumSelectionne2Fn)(void);

/* ---- Version 3: window and view ------------------------------------------------------------ */

/* Changes an attribute of an element of the page shown in the main HTML view: the first element,
   in document order, whose id equals `id` exactly (the id is compared, never used as a selector);
   `attribut` is set as the element's property when it has one ("innerHTML", "title", ...), else
   as an attribute. The view runs the page in its own process, so the change cannot be made while
   this call waits: once the page is ready the change is accepted and applied right after, in the
   order of the calls and before any later page replaces this one. Answers:
     1    accepted (the page is ready);
     255  the page is not ready yet (OnAffichageHTML tells when one is);
     254  an empty id (no element has one);
     -100 no HTML view, or a plain-text one.
   Whether an element was found is only known afterwards: no such element is written to the debug
   log; an error raised by the page (an invalid attribute name) is shown as "Erreur dans
   ModifElement : " + its text unless `silencieux`. Texts are UTF-8, each read up to 64 KiB; what
   the plug-in puts into the page is its own choice (no script of the page runs, though). */
typedef int32_t(VOSTREL_APPEL *ModifElementHTMLFn)(const char *id, const char *attribut, const char *valeur,
                                                   VostrelBool silencieux);

/* The program's picture lists. Kinds of these three: 0 small toolbar pictures, 1 forum tree,
   2 server pictures, 3 large toolbar pictures, 4 message list, 5 the display's list.
   ImageListHandle: an opaque non-null value naming the list (not a platform object: use it only to
   tell lists apart), null for an unknown kind or a list the program does not have. */
typedef VostrelHandle(VOSTREL_APPEL *ImageListHandleFn)(int32_t genre);
/* i when it is a valid index of that list, else 0. */
typedef int32_t(VOSTREL_APPEL *IndexImageFn)(int32_t genre, int32_t i);
/* The number of pictures in that list, 0 for an unknown kind. */
typedef int32_t(VOSTREL_APPEL *NbImageFn)(int32_t genre);
/* Replaces picture `index` of a list with a picture file (any format Qt reads; the colour of its
   top-left pixel becomes transparent; scaled to the list's size). The file is the given name when
   it has a folder part and exists, else the plug-in folder + the name. Kinds here (they differ from
   the ones above): 0 small toolbar, 1 message list, 2 large toolbar, 3 forum tree, 4 server
   pictures, 5 the display's list, 6 the composition window's. Answers 1 done, -5 no such file (or
   not a picture), -1 an unknown kind, 0 a list the program does not have, -2 an index outside it.
   Windows show the new picture at their next repaint. */
typedef int32_t(VOSTREL_APPEL *ModifierBoutonFn)(int32_t genre, int32_t index, const char *fichier);

/* Selects the appearance (style sheet) of that name for the article pages, as the appearance menu
   does, keeps it as the user's choice and shows the article again (called from a hook: once it has
   returned). Only an existing appearance is taken, its name compared ignoring case; the default
   one is named as the menus show it. */
typedef void(VOSTREL_APPEL *SelectionneApparenceFn)(const char *nom);
/* Applies the stored column layout of the message list again, then sorts as TriColonne does. */
typedef void(VOSTREL_APPEL *InitColonnesArbreFn)(int32_t colonne, VostrelBool croissant);

/* The text selected in the HTML view, without surrounding blanks: its length in bytes (UTF-8,
   without the zero), 0 when nothing is selected. */
typedef int32_t(VOSTREL_APPEL *LgTexteSelectionneFn)(void);
/* Copies that text into the caller's buffer, which must hold the length LgTexteSelectionne answered
   + 1: the host writes at most the length LgTexteSelectionne last answered + 1 bytes (4096 before
   it was first asked), cut at a character boundary. `vider`: the selection is emptied
   afterwards. False, the buffer untouched, when nothing is selected. The sized variant writes within
   `taille` and returns the full length (0: nothing selected). */
typedef VostrelBool(VOSTREL_APPEL *TexteSelectionneFn)(VostrelBool vider, char **tampon);
typedef int32_t(VOSTREL_APPEL *TexteSelectionneTailleFn)(VostrelBool vider, char *tampon, int32_t taille);

#ifdef __cplusplus
}
#endif

#endif /* VOSTREL_PLUGIN_H */
