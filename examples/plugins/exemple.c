/*
 * An example Vostrel plug-in in C. Build it with CMake (target "exemple"), copy exemple.so into
 * the plug-in folder and enable it in Configuration > Plugins.
 *
 * It shows three kinds of hook:
 * - a header hook: every posted article gets "X-Exemple: <Entete>" (LigneEntetePlus);
 * - a cell hook: message-tree cells of column <Colonne> start with "[ex] " (AffichageMessageCellule);
 * - a veto: the background synchronisation passes over forum <ForumInterdit> (SynchroniserForum),
 *   and the program will not quit while <RefuserArret> is 1 (OnArretVostrel).
 * - decoded headers: the Subject shown is prefixed with "[ex] " and a line "X-Lu-Par: exemple" is
 *   added (DebutDecodageMessage2 opens the decoding hooks, EnteteDecodageMessage(Plus)).
 * - composition: the signature becomes <Signature> (Signature2), the recipient box lists the
 *   addresses of <Carnet> (UnCarnetAdresse), the Organization header becomes <Organisation>
 *   (LigneEntete), a send is refused while <RefuserEnvoi> is 1 (AutoriserValidationMessage), and
 *   with <Reecrire>=1 the article handed to the queue is rewritten on disk with a first line
 *   "X-Reecrit: exemple" (AvantEnvoiMessage; the file is found through RepertoireDonneesTaille).
 * Its main-toolbar button and drop-down (35 entries asked) show AjouterBoutonRaccourci(Menu).
 * With Raccourci=<16-bit shortcut> it registers that key (GestionRaccourciPlugin) and takes it.
 * Its toolbar button (OnGereRaccourci with 0) asks the host to open the plug-in dialog, which
 * reloads every plug-in: the host runs that reload once this hook has returned.
 * With JournalVue=<file> the HTML view's creation, each page shown and its destruction are
 * appended to that file, one line each (ApresCreationFrameWeb, OnAffichageHTML,
 * AvantDestructionFrameWeb), and so are the answers of the host functions below.
 * - the page: with Bandeau=<text>, each page shown gets <text> as the attribute <BandeauAttribut>
 *   (default innerHTML) of its element of id <BandeauId> (default "bandeau"): ModifElementHTML,
 *   whose answer is noted "bandeau <answer>";
 * - help: with Aide=1 it says help is available (AideActive) and takes every help request,
 *   noted "aide <context>" (AfficheAideID);
 * - instant messaging: with ICQ=1 it takes the command, noted "icq <number>" (ICQ);
 * - pictures: with ImageArbre=<picture file>, picture 0 of the message list becomes that file when
 *   the plug-in is added (ModifierBouton), noted "image <answer>".
 * With URL=<http or https address> the first tick (Timer10Secondes) asks the host for that page
 * (OuvreURL); with JournalURL=<file>, the end of the request is appended to that file: "fin" from
 * OnFinRequeteHTTP, then "recu <bytes> <file>" from the completion routine.
 *
 * Settings come from the file beside the library named after it with ".ini" appended
 * (exemple.so.ini), lines "Key=Value":
 *   Entete=bonjour   ForumInterdit=0   Colonne=-1 (every column)   RefuserArret=0   Raccourci=0
 *   Signature=   Carnet=a@example.org,b@example.org   Organisation=   RefuserEnvoi=0   Reecrire=0
 *   JournalVue=   URL=   JournalURL=   Bandeau=   BandeauId=bandeau   BandeauAttribut=innerHTML
 *   Aide=0   ICQ=0   ImageArbre=
 */
#define _GNU_SOURCE
#include "vostrel/plugin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

VOSTREL_PLUGIN_INFO()

static char entete[1024] = "bonjour";
static int forumInterdit = 0;
static int colonne = -1;
static int refuserArret = 0;
static int raccourci = 0;
static char image[256] = "";
static char signature[1024] = "";
static char carnet[1024] = "";
static char organisation[1024] = "";
static int refuserEnvoi = 0;
static int reecrire = 0;
static char journalVue[1024] = "";
static char url[1024] = "";
static char journalUrl[1024] = "";
static int urlDemandee = 0;
static char bandeau[2048] = "";
static char bandeauId[256] = "bandeau";
static char bandeauAttribut[256] = "innerHTML";
static int aide = 0;
static int icq = 0;
static char imageArbre[1024] = "";

/* Copies src into dst of `taille` bytes, always zero-terminated. */
static void copier(char *dst, size_t taille, const char *src)
{
    size_t n = strlen(src);
    if (taille == 0)
        return;
    if (n >= taille)
        n = taille - 1;
    memmove(dst, src, n);
    dst[n] = '\0';
}

static void lireReglages(void)
{
    Dl_info info;
    char chemin[4096];
    char ligne[2048];
    FILE *f;
    if (!dladdr((void *)&lireReglages, &info) || !info.dli_fname)
        return;
    if (snprintf(chemin, sizeof chemin, "%s.ini", info.dli_fname) >= (int)sizeof chemin)
        return;
    f = fopen(chemin, "r");
    if (!f)
        return;
    while (fgets(ligne, sizeof ligne, f)) {
        char *egal = strchr(ligne, '=');
        char *fin;
        if (!egal || ligne[0] == ';' || ligne[0] == '[')
            continue;
        *egal = '\0';
        fin = egal + 1 + strcspn(egal + 1, "\r\n");
        *fin = '\0';
        if (strcmp(ligne, "Entete") == 0)
            copier(entete, sizeof entete, egal + 1);
        else if (strcmp(ligne, "ForumInterdit") == 0)
            forumInterdit = atoi(egal + 1);
        else if (strcmp(ligne, "Colonne") == 0)
            colonne = atoi(egal + 1);
        else if (strcmp(ligne, "RefuserArret") == 0)
            refuserArret = atoi(egal + 1);
        else if (strcmp(ligne, "Raccourci") == 0)
            raccourci = atoi(egal + 1);
        else if (strcmp(ligne, "Image") == 0)
            copier(image, sizeof image, egal + 1);
        else if (strcmp(ligne, "Signature") == 0)
            copier(signature, sizeof signature, egal + 1);
        else if (strcmp(ligne, "Carnet") == 0)
            copier(carnet, sizeof carnet, egal + 1);
        else if (strcmp(ligne, "Organisation") == 0)
            copier(organisation, sizeof organisation, egal + 1);
        else if (strcmp(ligne, "RefuserEnvoi") == 0)
            refuserEnvoi = atoi(egal + 1);
        else if (strcmp(ligne, "Reecrire") == 0)
            reecrire = atoi(egal + 1);
        else if (strcmp(ligne, "JournalVue") == 0)
            copier(journalVue, sizeof journalVue, egal + 1);
        else if (strcmp(ligne, "URL") == 0)
            copier(url, sizeof url, egal + 1);
        else if (strcmp(ligne, "JournalURL") == 0)
            copier(journalUrl, sizeof journalUrl, egal + 1);
        else if (strcmp(ligne, "Bandeau") == 0)
            copier(bandeau, sizeof bandeau, egal + 1);
        else if (strcmp(ligne, "BandeauId") == 0)
            copier(bandeauId, sizeof bandeauId, egal + 1);
        else if (strcmp(ligne, "BandeauAttribut") == 0)
            copier(bandeauAttribut, sizeof bandeauAttribut, egal + 1);
        else if (strcmp(ligne, "Aide") == 0)
            aide = atoi(egal + 1);
        else if (strcmp(ligne, "ICQ") == 0)
            icq = atoi(egal + 1);
        else if (strcmp(ligne, "ImageArbre") == 0)
            copier(imageArbre, sizeof imageArbre, egal + 1);
    }
    fclose(f);
}

VOSTREL_EXPORT void VOSTREL_APPEL Init(const char *dossier, VostrelHandle fenetre)
{
    GestionRaccourciPluginFn gestion;
    Dl_info info;
    (void)dossier;
    (void)fenetre;
    lireReglages();
    /* The host knows this plug-in by the loader's handle of this very library. */
    gestion = (GestionRaccourciPluginFn)dlsym(RTLD_DEFAULT, "GestionRaccourciPlugin");
    if (raccourci && gestion && dladdr((void *)&lireReglages, &info) && info.dli_fname) {
        void *soi = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (soi)
            gestion((VostrelHandle)soi, 1, (uint16_t)raccourci);
    }
}

VOSTREL_EXPORT void VOSTREL_APPEL NomPlugin(char *tampon, int32_t *taille)
{
    copier(tampon, (size_t)*taille, "Exemple Vostrel");
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL LigneEntetePlus(int32_t i, char *tampon, int32_t *taille)
{
    if (i != 1)
        return 0;
    snprintf(tampon, (size_t)*taille, "X-Exemple: %s", entete);
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AffichageMessageCellule(const VostrelMessage *message, int32_t col,
                                                                  char *tampon)
{
    static const char prefixe[] = "[ex] ";
    const size_t taille = 2048; /* the minimum the host gives this hook */
    size_t n = strnlen(tampon, taille - 1);
    (void)message;
    if (colonne >= 0 && col != colonne)
        return 0;
    if (n + sizeof prefixe > taille)
        n = taille - sizeof prefixe;
    memmove(tampon + sizeof prefixe - 1, tampon, n);
    memcpy(tampon, prefixe, sizeof prefixe - 1);
    tampon[n + sizeof prefixe - 1] = '\0';
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SynchroniserForum(int32_t forum)
{
    return forum != forumInterdit;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnArretVostrel(void)
{
    return refuserArret ? 0 : 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnGereRaccourci(uint16_t touche)
{
    ExecuteActionFn executer;
    if (touche != 0)
        return touche == raccourci;
    executer = (ExecuteActionFn)dlsym(RTLD_DEFAULT, "ExecuteAction");
    return executer ? executer("MnuChoixPlugins") : 0;
}

/* On the main toolbar (kinds 0 and 1): a button, with the program's picture 3 or the picture file
   <Image> of the plug-in folder, and a drop-down asking for 35 entries (the host gives 20). */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AjouterBoutonRaccourci(int32_t genre, int32_t *indexImage, char *tampon,
                                                                int32_t *position)
{
    if (genre > 1)
        return 0;
    *indexImage = image[0] ? -1 : 3;
    copier(tampon, 1024, image);
    *position = 0;
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AjouterBoutonRaccourciMenu(int32_t genre, int32_t *indexImage, char *tampon,
                                                                    int32_t *position, int32_t *sousMenus)
{
    (void)tampon;
    if (genre > 1)
        return 0;
    *indexImage = 4;
    *position = 1;
    *sousMenus = 35;
    return 1;
}

static int dernierChoix = -1;

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL DefinirUnSousMenu(int32_t index, VostrelBool *actif, VostrelBool *visible,
                                                           VostrelBool *coche, char *tampon)
{
    *actif = 1;
    *visible = 1;
    *coche = index == dernierChoix;
    snprintf(tampon, 1024, "Choix %d", (int)index);
    return 1;
}

VOSTREL_EXPORT void VOSTREL_APPEL OnClicSousMenu(int32_t index)
{
    dernierChoix = index;
}

VOSTREL_EXPORT void VOSTREL_APPEL DebutDecodageMessage2(const VostrelMessage *message)
{
    (void)message;
}

/* The value may be rewritten in place: at least 1024 bytes from `valeur`. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL EnteteDecodageMessage(char *nom, char *valeur)
{
    static const char prefixe[] = "[ex] ";
    size_t n;
    if (strcmp(nom, "Subject") != 0)
        return 0;
    n = strnlen(valeur, 1023);
    if (n + sizeof prefixe > 1024)
        n = 1024 - sizeof prefixe;
    memmove(valeur + sizeof prefixe - 1, valeur, n);
    memcpy(valeur, prefixe, sizeof prefixe - 1);
    valeur[n + sizeof prefixe - 1] = '\0';
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL EnteteDecodageMessagePlus(int32_t i, char *tampon, int32_t *taille)
{
    if (i != 1)
        return 0;
    copier(tampon, (size_t)*taille, "X-Lu-Par: exemple");
    return 1;
}

/* ---- composition ---- */

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL Signature2(char *tampon)
{
    if (!signature[0])
        return 0;
    copier(tampon, 1024, signature);
    return 1;
}

/* Entry `index` of the comma-separated list <Carnet>. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL UnCarnetAdresse(int32_t index, char *tampon)
{
    const char *debut = carnet;
    size_t n;
    if (!carnet[0] || index < 0)
        return 0;
    while (index-- > 0) {
        debut = strchr(debut, ',');
        if (!debut)
            return 0;
        ++debut;
    }
    n = strcspn(debut, ",");
    if (n >= 1024)
        n = 1023;
    memcpy(tampon, debut, n);
    tampon[n] = '\0';
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL LigneEntete(const char *nom, char *tampon, int32_t *taille)
{
    if (!organisation[0] || strcmp(nom, "Organization") != 0)
        return 0;
    copier(tampon, (size_t)*taille, organisation);
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AutoriserValidationMessage(void)
{
    return refuserEnvoi ? 0 : 1;
}

/* Puts "X-Reecrit: exemple" in front of the article file the host wrote, and says so. */
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AvantEnvoiMessage(int32_t forum, int32_t source, VostrelBool *reecrit)
{
    static const char ligne[] = "X-Reecrit: exemple\r\n";
    RepertoireDonneesTailleFn donnees;
    char chemin[4096];
    char *article;
    long taille;
    int32_t n;
    FILE *f;
    (void)source;
    if (!reecrire)
        return 1;
    donnees = (RepertoireDonneesTailleFn)dlsym(RTLD_DEFAULT, "RepertoireDonneesTaille");
    if (!donnees)
        return 1;
    n = donnees(chemin, (int32_t)sizeof chemin);
    if (n < 0 || (size_t)n >= sizeof chemin - 32)
        return 1;
    strcat(chemin, forum ? "dernier message.nws" : "dernier message.eml");
    f = fopen(chemin, "rb");
    if (!f)
        return 1;
    if (fseek(f, 0, SEEK_END) != 0 || (taille = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 1;
    }
    article = malloc((size_t)taille + 1);
    if (!article || fread(article, 1, (size_t)taille, f) != (size_t)taille) {
        free(article);
        fclose(f);
        return 1;
    }
    fclose(f);
    f = fopen(chemin, "wb");
    if (f) {
        int ok = fwrite(ligne, 1, sizeof ligne - 1, f) == sizeof ligne - 1 &&
                 fwrite(article, 1, (size_t)taille, f) == (size_t)taille;
        if (fclose(f) == 0 && ok)
            *reecrit = 1;
    }
    free(article);
    return 1;
}

/* Appends one line to the journal file `journal` (empty name: nothing). */
static void noter(const char *journal, const char *ligne)
{
    FILE *f;
    if (!journal[0])
        return;
    f = fopen(journal, "a");
    if (!f)
        return;
    fprintf(f, "%s\n", ligne);
    fclose(f);
}

/* The HTML view's life, one line per event, appended to the file named by JournalVue. */
static void noterVue(const char *evenement)
{
    noter(journalVue, evenement);
}

VOSTREL_EXPORT void VOSTREL_APPEL ApresCreationFrameWeb(VostrelHandle vue)
{
    noterVue(vue ? "creation" : "creation sans vue");
}

VOSTREL_EXPORT void VOSTREL_APPEL AvantDestructionFrameWeb(void)
{
    noterVue("destruction");
}

static void noterNombre(const char *evenement, long n)
{
    char ligne[64];
    snprintf(ligne, sizeof ligne, "%s %ld", evenement, n);
    noterVue(ligne);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnAffichageHTML(void)
{
    ModifElementHTMLFn modifier;
    noterVue("affichage");
    if (!bandeau[0])
        return 0;
    modifier = (ModifElementHTMLFn)dlsym(RTLD_DEFAULT, "ModifElementHTML");
    if (modifier)
        noterNombre("bandeau", modifier(bandeauId, bandeauAttribut, bandeau, 1));
    return 0;
}

/* ---- an HTTP request through the host ---- */

static void VOSTREL_APPEL finRequete(const char *fichier, int32_t taille)
{
    char ligne[4200];
    snprintf(ligne, sizeof ligne, "recu %ld %s", (long)taille, fichier ? fichier : "");
    noter(journalUrl, ligne);
}

VOSTREL_EXPORT void VOSTREL_APPEL Timer10Secondes(void)
{
    OuvreURLFn ouvrir;
    if (!url[0] || urlDemandee)
        return;
    ouvrir = (OuvreURLFn)dlsym(RTLD_DEFAULT, "OuvreURL");
    urlDemandee = ouvrir && ouvrir(url, finRequete);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OnFinRequeteHTTP(void)
{
    noter(journalUrl, "fin");
    return 0;
}

/* ---- window: help, instant messaging, pictures ---- */

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AideActive(void)
{
    return aide ? 1 : 0;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL AfficheAideID(int32_t contexte)
{
    if (!aide)
        return 0;
    noterNombre("aide", contexte);
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ICQ(VostrelHandle fenetre, int32_t numero)
{
    (void)fenetre;
    if (!icq)
        return 0;
    noterNombre("icq", numero);
    return 1;
}

VOSTREL_EXPORT void VOSTREL_APPEL ApresCreationPlugin(void)
{
    ModifierBoutonFn modifier;
    if (!imageArbre[0])
        return;
    modifier = (ModifierBoutonFn)dlsym(RTLD_DEFAULT, "ModifierBouton");
    if (modifier)
        noterNombre("image", modifier(1, 0, imageArbre));
}
