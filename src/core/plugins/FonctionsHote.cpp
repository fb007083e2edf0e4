// The host functions exported to plug-ins: the shared buffer's size, shortcuts, commands by name,
// folders, version, a plug-in's own settings file, and the registry of servers and forums. Every text copied into a plug-in's buffer is bounded: 4096 bytes with the
// zero for the calls without a size, the given size for the "...Taille" variants, which return the
// full length so that a plug-in can ask again with room enough.
#include "plugins/Plugins.h"
#include "plugins/PluginsAppel.h"

#include "shell/AppContext.h"
#include "shell/IniFile.h"
#include "shell/Options.h"
#include "shell/Notifier.h"
#include "shell/Product.h"
#include "shell/SystemText.h"
#include "compose/MonEnvoiBis.h"
#include "shell/Adresses.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/UnMessageMem.h"
#include "store/UnForum.h"
#include "store/UnServeur.h"

#include <QFile>
#include <QMetaObject>
#include <QFileInfo>
#include <QSaveFile>
#include <cstddef>
#include <cstring>
#include <optional>

using vostrel::TPlugins;

namespace vostrel {

// Defined here so that the program always links this file (and its exported functions) in.
TPlugins *&hoteCourant()
{
    static TPlugins *hote = nullptr;
    return hote;
}

TPlugins *TPlugins::hote()
{
    return hoteCourant();
}

namespace {
const char *reference(const QByteArray &t)
{
    return t.isEmpty() ? nullptr : t.constData();
}
} // namespace

void TPlugins::horsAppel(std::function<void()> f)
{
    if (m_profondeur > 0)
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    else
        f();
}

bool TPlugins::remplirServeur(const TUnServeur *s, VostrelInfoServeur *info)
{
    if (!s || !info)
        return false;
    QByteArrayList &textes = m_textesEnregistrements[{'S', s->Code}];
    textes = {s->Adresse.toUtf8(), s->NomLocal.toUtf8()};
    info->code = s->Code;
    info->adresse = reference(textes[0]);
    info->nomLocal = reference(textes[1]);
    return true;
}

bool TPlugins::remplirForum(const TUnForum *f, VostrelInfoForum *info)
{
    if (!f || !info)
        return false;
    QByteArrayList &textes = m_textesEnregistrements[{'F', f->Numero}];
    textes = {f->Nom.toUtf8(), f->NomLocal.toUtf8()};
    info->serveur = f->Serveur;
    info->numero = f->Numero;
    info->nom = reference(textes[0]);
    info->total = f->Total;
    info->nonLu = f->NonLu;
    info->abonne = f->Abonne;
    info->nomLocal = reference(textes[1]);
    info->typeSynchro = int16_t(f->TypeSynchro);
    info->joursStockage = f->JoursStockage;
    info->restreint = f->Statut != 0;
    info->parcoursCtrlU = f->ParcoursCtrlU;
    info->loginRequis = f->LoginRequis;
    info->ordre = f->Ordre;
    return true;
}

} // namespace vostrel

// plugin.h promises plug-ins these first fields of a message record.
static_assert(offsetof(vostrel::TUnMessageMem, Numero) == offsetof(VostrelEnteteMessage, numero));
static_assert(offsetof(vostrel::TUnMessageMem, Pere) == offsetof(VostrelEnteteMessage, pere));
static_assert(offsetof(vostrel::TUnMessageMem, Origine) == offsetof(VostrelEnteteMessage, origine));
static_assert(offsetof(vostrel::TUnMessageMem, NbLigne) == offsetof(VostrelEnteteMessage, nbLigne));
static_assert(offsetof(vostrel::TUnMessageMem, Taille) == offsetof(VostrelEnteteMessage, taille));
static_assert(offsetof(vostrel::TUnMessageMem, NbFils) == offsetof(VostrelEnteteMessage, nbFils));
static_assert(offsetof(vostrel::TUnMessageMem, IP) == offsetof(VostrelEnteteMessage, ip));

namespace {

constexpr int32_t kTailleSansLimite = 4096;  // the buffer of a call that gives no size

// Copies `texte` cut at a character boundary into `taille` bytes with its zero; the full length.
int32_t copier(char *tampon, int32_t taille, const QByteArray &texte)
{
    if (tampon && taille > 0) {
        const QByteArray coupe = vostrel::utf8TruncateBytes(texte, taille - 1);
        std::memcpy(tampon, coupe.constData(), size_t(coupe.size()));
        tampon[coupe.size()] = '\0';
    }
    return int32_t(texte.size());
}

// A "var buffer" argument: the address of the caller's pointer to its buffer.
void copierVar(char **tampon, const QByteArray &texte)
{
    if (tampon)
        copier(*tampon, kTailleSansLimite, texte);
}

// A text argument from a plug-in, read within a bound.
QString texteDe(const char *t, size_t maxi = 4096)
{
    return t ? QString::fromUtf8(t, qsizetype(::strnlen(t, maxi))) : QString();
}

vostrel::TMonServeur *registre()
{
    TPlugins *h = TPlugins::hote();
    return h ? h->Registre : nullptr;
}

QByteArray dossier(int quoi)
{
    TPlugins *h = TPlugins::hote();
    if (!h)
        return {};
    const vostrel::AppFolders &f = h->contexte().folders;
    switch (quoi) {
    case 0: return f.installRoot.toUtf8();
    case 1: return f.workRoot.toUtf8();
    case 2: return (f.workRoot + QStringLiteral("vostrel2.ini")).toUtf8();
    case 3: return (h->Dossier() + TPlugins::nomFichierListe()).toUtf8();
    default: return h->Dossier().toUtf8();
    }
}

QByteArray ipTexte(int32_t ip)
{
    if (ip == 0)
        return {};
    const auto u = uint32_t(ip);
    return QByteArray::number(u & 0xFF) + '.' + QByteArray::number((u >> 8) & 0xFF) + '.' +
           QByteArray::number((u >> 16) & 0xFF) + '.' + QByteArray::number(u >> 24);
}

// The key of the plug-in's own settings file (its library's path + ".ini"); nullopt for an
// unknown identifier.
std::optional<QByteArray> traductionPlugin(VostrelHandle plugin, const char *section, const char *cle, const char *defaut)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TPlugin *p = h ? h->SelonIdentifiant(plugin) : nullptr;
    if (!p)
        return std::nullopt;
    vostrel::IniFile ini;
    QFile f(p->Fichier + QStringLiteral(".ini"));
    if (f.open(QIODevice::ReadOnly))
        ini.parse(f.readAll());
    const std::optional<QString> v = ini.value(texteDe(section), texteDe(cle));
    return (v ? *v : texteDe(defaut)).toUtf8();
}

TPlugins::TFenetrePlugins *fenetre()
{
    TPlugins *h = TPlugins::hote();
    return h ? &h->Fenetre : nullptr;
}

vostrel::TMonForum *store()
{
    TPlugins::TFenetrePlugins *f = fenetre();
    return f && f->Store ? f->Store() : nullptr;
}

QList<vostrel::TUnMessageMem *> selection()
{
    TPlugins::TFenetrePlugins *f = fenetre();
    return f && f->Selection && store() ? f->Selection() : QList<vostrel::TUnMessageMem *>();
}

const VostrelMessage *versPlugin(const vostrel::TUnMessageMem *m)
{
    return reinterpret_cast<const VostrelMessage *>(m);
}

vostrel::TUnMessageMem *message(int32_t numero)
{
    vostrel::TMonForum *s = store();
    return s && numero > 0 ? s->MessageSelonNumero(numero) : nullptr;
}

void modifie()
{
    if (TPlugins::TFenetrePlugins *f = fenetre(); f && f->Modifie)
        f->Modifie();
}

// The sender's name (quoted) or address, as the message list shows the From text.
QByteArray emetteur(const VostrelMessage *m, bool adresse)
{
    if (!m)
        return {};
    const QString brut = QString::fromUtf8(reinterpret_cast<const vostrel::TUnMessageMem *>(m)->Emetteur());
    TPlugins::TFenetrePlugins *f = fenetre();
    const QString from = f && f->DecoderEntete ? f->DecoderEntete(brut) : brut;
    QString nom, mail;
    vostrel::SplitAddress(from, nom, mail);
    return (adresse ? mail : nom).toUtf8();
}

bool sauvegarder(int32_t numero, const char *fichier, bool enteteSeule)
{
    vostrel::TMonForum *s = store();
    vostrel::TUnMessageMem *m = message(numero);
    const QString nom = texteDe(fichier);
    QByteArray octets;
    if (!m || nom.isEmpty() || !s->LireCorps(m, octets, enteteSeule) || octets.isEmpty())
        return false;
    QSaveFile f(nom);
    return f.open(QIODevice::WriteOnly) && f.write(octets) == octets.size() && f.commit();
}

// A plug-in's finished article: the file as named, else in the plug-in folder; null when missing.
std::optional<QByteArray> lireArticle(const char *fichier)
{
    TPlugins *h = TPlugins::hote();
    QString nom = texteDe(fichier);
    if (!nom.isEmpty() && !QFileInfo(nom).isFile() && h)
        nom = h->Dossier() + nom;
    QFile f(nom);
    if (nom.isEmpty() || !QFileInfo(nom).isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Values that go into queue records and protocol commands: a CR, LF or NUL refuses the hand-over.
bool sansControle(std::initializer_list<const char *> valeurs)
{
    for (const char *v : valeurs)
        if (v && std::strpbrk(QByteArray(v, qsizetype(::strnlen(v, 4096))).constData(), "\r\n"))
            return false;
    return true;
}

QByteArray octetsDe(const char *t)
{
    return t ? QByteArray(t, qsizetype(::strnlen(t, 4096))) : QByteArray();
}

} // namespace

extern "C" {

VOSTREL_EXPORT int32_t VOSTREL_APPEL TailleBuffer(void)
{
    TPlugins *h = TPlugins::hote();
    return h ? h->TailleBuffer() : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL GestionRaccourciPlugin(VostrelHandle plugin, VostrelBool actif, uint16_t raccourci)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TPlugin *p = h ? h->SelonIdentifiant(plugin) : nullptr;
    if (!p)
        return 0;
    p->Raccourci = actif ? raccourci : 0;
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ExecuteAction(const char *commande)
{
    TPlugins *h = TPlugins::hote();
    if (!h || !commande)
        return 0;
    return h->ExecuterAction(QString::fromUtf8(commande, qsizetype(::strnlen(commande, 256)))) ? 1 : 0;
}


VOSTREL_EXPORT void VOSTREL_APPEL Version(int32_t *version)
{
    if (!version)
        return;
    version[0] = VOSTREL_VERSION_MAJOR * 65536 + VOSTREL_VERSION_MINOR;
    version[1] = VOSTREL_VERSION_RELEASE * 65536 + VOSTREL_VERSION_BUILD;
}

VOSTREL_EXPORT void VOSTREL_APPEL Beep(void)
{
    if (TPlugins *h = TPlugins::hote(); h && h->contexte().notifier)
        h->contexte().notifier->beep();
}

VOSTREL_EXPORT void VOSTREL_APPEL Newsreader(char **tampon)
{
    TPlugins *h = TPlugins::hote();
    copierVar(tampon, vostrel::productString(h ? h->contexte().languageCode : QString()).toUtf8());
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NewsreaderTaille(char *tampon, int32_t taille)
{
    TPlugins *h = TPlugins::hote();
    return copier(tampon, taille, vostrel::productString(h ? h->contexte().languageCode : QString()).toUtf8());
}

VOSTREL_EXPORT void VOSTREL_APPEL IPToStr(int32_t ip, char **tampon)
{
    copierVar(tampon, ipTexte(ip));
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL IPToStrTaille(int32_t ip, char *tampon, int32_t taille)
{
    return copier(tampon, taille, ipTexte(ip));
}

VOSTREL_EXPORT void VOSTREL_APPEL RepertoireVostrel(char **tampon) { copierVar(tampon, dossier(0)); }
VOSTREL_EXPORT void VOSTREL_APPEL RepertoireDonnees(char **tampon) { copierVar(tampon, dossier(1)); }
VOSTREL_EXPORT void VOSTREL_APPEL FichierIni(char **tampon) { copierVar(tampon, dossier(2)); }
VOSTREL_EXPORT void VOSTREL_APPEL FichierPlugin(char **tampon) { copierVar(tampon, dossier(3)); }
VOSTREL_EXPORT void VOSTREL_APPEL RepertoirePlugins(char **tampon) { copierVar(tampon, dossier(4)); }
VOSTREL_EXPORT int32_t VOSTREL_APPEL RepertoireVostrelTaille(char *tampon, int32_t taille) { return copier(tampon, taille, dossier(0)); }
VOSTREL_EXPORT int32_t VOSTREL_APPEL RepertoireDonneesTaille(char *tampon, int32_t taille) { return copier(tampon, taille, dossier(1)); }
VOSTREL_EXPORT int32_t VOSTREL_APPEL FichierIniTaille(char *tampon, int32_t taille) { return copier(tampon, taille, dossier(2)); }
VOSTREL_EXPORT int32_t VOSTREL_APPEL FichierPluginTaille(char *tampon, int32_t taille) { return copier(tampon, taille, dossier(3)); }
VOSTREL_EXPORT int32_t VOSTREL_APPEL RepertoirePluginsTaille(char *tampon, int32_t taille) { return copier(tampon, taille, dossier(4)); }

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL UneTraductionPlugin(VostrelHandle plugin, const char *section, const char *cle,
                                                              const char *defaut, char *tampon)
{
    const std::optional<QByteArray> v = traductionPlugin(plugin, section, cle, defaut);
    if (!v)
        return 0;
    copier(tampon, kTailleSansLimite, *v);
    return !v->isEmpty();
}

// -1 for an unknown identifier (the buffer untouched), else the full length of the text.
VOSTREL_EXPORT int32_t VOSTREL_APPEL UneTraductionPluginTaille(VostrelHandle plugin, const char *section, const char *cle,
                                                                const char *defaut, char *tampon, int32_t taille)
{
    const std::optional<QByteArray> v = traductionPlugin(plugin, section, cle, defaut);
    return v ? copier(tampon, taille, *v) : -1;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbServeur(void)
{
    vostrel::TMonServeur *r = registre();
    return r ? r->NbServeur() : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbForum(void)
{
    vostrel::TMonServeur *r = registre();
    return r ? r->NbForums() : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbForumServeur(int32_t serveur)
{
    vostrel::TMonServeur *r = registre();
    int n = 0;
    for (int i = 0; r && i < r->NbForums(); ++i)
        if (const vostrel::TUnForum *f = r->Forum(i); f->Serveur == serveur && f->Abonne)
            ++n;
    return n;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL IsVraiServeur(int32_t serveur)
{
    vostrel::TMonServeur *r = registre();
    const vostrel::TUnServeur *s = r ? r->ServeurSelonCode(serveur) : nullptr;
    return s && s->VraiServeur;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL IsVraiForum(int32_t forum)
{
    vostrel::TMonServeur *r = registre();
    const vostrel::TUnForum *f = r ? r->ForumSelonNumero(forum) : nullptr;
    return f && IsVraiServeur(f->Serveur);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL CodeToServeur(int32_t serveur, VostrelInfoServeur *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    return h && r && h->remplirServeur(r->ServeurSelonCode(serveur), info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL InfoServeur(int32_t serveur, VostrelInfoServeur *info)
{
    return CodeToServeur(serveur, info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL UnServeur(int32_t index, VostrelInfoServeur *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    return h && r && index >= 0 && index < r->NbServeur() && h->remplirServeur(r->ServeurSelonIndex(index), info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL CodeToForum(int32_t forum, VostrelInfoForum *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    return h && r && h->remplirForum(r->ForumSelonNumero(forum), info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL InfoForum(int32_t forum, VostrelInfoForum *info)
{
    return CodeToForum(forum, info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL UnForum(int32_t index, VostrelInfoForum *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    return h && r && index >= 0 && index < r->NbForums() && h->remplirForum(r->Forum(index), info);
}

// ---- messages of the open forum ----

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbMessage(void)
{
    vostrel::TMonForum *s = store();
    return s ? s->count() : 0;
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL UnMessage(int32_t index)
{
    vostrel::TMonForum *s = store();
    return s && index >= 0 && index < s->count() ? versPlugin(s->MessageSelonIndice(index)) : nullptr;
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL CodeToMessage(int32_t numero)
{
    return versPlugin(message(numero));
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL MessageSelectionne(void)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    return f && f->Affiche && store() ? versPlugin(f->Affiche()) : nullptr;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbMessageSelectionne(void)
{
    return int32_t(selection().size());
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL UnMessageSelectionne(int32_t i)
{
    const QList<vostrel::TUnMessageMem *> s = selection();
    return i >= 0 && i < s.size() ? versPlugin(s[i]) : nullptr;
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL PremierMessageSelectionne(void)
{
    return UnMessageSelectionne(0);
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL DernierMessageSelectionne(void)
{
    return UnMessageSelectionne(NbMessageSelectionne() - 1);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessage(int32_t numero)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    return message(numero) && f->Selectionner && f->Selectionner(numero);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessageID(const char *id)
{
    vostrel::TMonForum *s = store();
    if (!s || !id)
        return 0;
    const vostrel::TUnMessageMem *m = s->MessageSelonID(QByteArrayView(id, qsizetype(::strnlen(id, 1024))));
    return m && SelectMessage(m->Numero);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL MarquerMessageLu(int32_t numero, VostrelBool lu)
{
    vostrel::TUnMessageMem *m = message(numero);
    if (!m)
        return 0;
    store()->MarquerLu(m, lu != 0);
    modifie();
    return 1;
}

VOSTREL_EXPORT void VOSTREL_APPEL MarquerMessage(int32_t numero, VostrelBool marque)
{
    vostrel::TUnMessageMem *m = message(numero);
    if (!m)
        return;
    m->Marque = marque != 0;
    TPlugins *h = TPlugins::hote();
    const vostrel::Options *o = h->contexte().options;
    if ((!o || o->MarquerAussiOrigine) && m->Origine > 0 && m->Origine != m->Numero)
        if (vostrel::TUnMessageMem *origine = message(m->Origine))
            origine->Marque = marque != 0;
    store()->FixeModifie = true;
    modifie();
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SauvegardeMessage(int32_t numero, const char *fichier)
{
    return sauvegarder(numero, fichier, false);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SauvegardeEnteteMessage(int32_t numero, const char *fichier)
{
    return sauvegarder(numero, fichier, true);
}

VOSTREL_EXPORT void VOSTREL_APPEL MarquerToutLu(void)
{
    ExecuteAction("ActMarquerToutLu");
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL NomEmetteur(const VostrelMessage *m, char **tampon)
{
    const QByteArray t = emetteur(m, false);
    copierVar(tampon, t);
    return !t.isEmpty();
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL EmailEmetteur(const VostrelMessage *m, char **tampon)
{
    const QByteArray t = emetteur(m, true);
    copierVar(tampon, t);
    return !t.isEmpty();
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NomEmetteurTaille(const VostrelMessage *m, char *tampon, int32_t taille)
{
    return copier(tampon, taille, emetteur(m, false));
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL EmailEmetteurTaille(const VostrelMessage *m, char *tampon, int32_t taille)
{
    return copier(tampon, taille, emetteur(m, true));
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ForumSelectionne(VostrelInfoForum *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonForum *s = store();
    return h && s && h->remplirForum(s->Forum(), info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ServeurSelectionne(VostrelInfoServeur *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonForum *s = store();
    vostrel::TMonServeur *r = registre();
    return h && s && r && s->Forum() && h->remplirServeur(r->ServeurSelonCode(s->Forum()->Serveur), info);
}

// The shown message's neighbour in the list's order (pas -1 or +1), or the first or last (pas 0
// with depuisFin); false when there is none or, for a neighbour, nothing is shown.
static VostrelBool selectionnerDansListe(int pas, bool depuisFin)
{
    vostrel::TMonForum *s = store();
    TPlugins::TFenetrePlugins *f = fenetre();
    if (!s || !f->Selectionner)
        return 0;
    int i;
    if (pas == 0) {
        i = depuisFin ? s->count() - 1 : 0;
        pas = depuisFin ? -1 : 1;
    } else {
        const vostrel::TUnMessageMem *affiche = f->Affiche ? f->Affiche() : nullptr;
        if (!affiche || affiche->Indice < 0)
            return 0;
        i = affiche->Indice + pas;
    }
    for (; i >= 0 && i < s->count(); i += pas)  // empty slots of the list are passed over
        if (const vostrel::TUnMessageMem *m = s->MessageSelonIndice(i))
            return f->Selectionner(m->Numero);
    return 0;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectPremierMessage(void) { return selectionnerDansListe(0, false); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectDernierMessage(void) { return selectionnerDansListe(0, true); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessageSuivant(void) { return selectionnerDansListe(1, false); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessagePrecedent(void) { return selectionnerDansListe(-1, false); }

// Both replace the records a hook's caller may hold: run once no plug-in code is on the stack.
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectionneForum(int32_t forum, VostrelBool drapeau)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    if (!r || !r->ForumSelonNumero(forum) || !h->Fenetre.OuvrirForum)
        return 0;
    h->horsAppel([h, forum, d = drapeau != 0] {
        if (h->Fenetre.OuvrirForum)
            h->Fenetre.OuvrirForum(forum, d);
    });
    return 1;
}

VOSTREL_EXPORT void VOSTREL_APPEL RelireForumSelectionne(void)
{
    TPlugins *h = TPlugins::hote();
    if (h && h->Fenetre.Relire)
        h->horsAppel([h] {
            if (h->Fenetre.Relire)
                h->Fenetre.Relire();
        });
}

// The current sort of the message list: 1 with its column and direction, 0 without a list.
VOSTREL_EXPORT int32_t VOSTREL_APPEL TriColonneActuel(int32_t *colonne, VostrelBool *croissant)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    int c = 0;
    bool a = true;
    if (!f || !f->TriActuel || !f->TriActuel(c, a))
        return 0;
    if (colonne)
        *colonne = c;
    if (croissant)
        *croissant = a;
    return 1;
}

// Sorts the message list by that column (a negative one: column 6 in the current direction).
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL TriColonne(int32_t colonne, VostrelBool croissant)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    bool sens = croissant != 0;
    if (colonne < 0) {
        int c = 0;
        if (f && f->TriActuel)
            f->TriActuel(c, sens);
        colonne = 6;
    }
    if (f && f->Trier)
        f->Trier(colonne, sens);
    return 1;
}

// Shows the current article again; from a hook (a decoding one among them), once it has returned.
VOSTREL_EXPORT void VOSTREL_APPEL Reafficher(void)
{
    TPlugins *h = TPlugins::hote();
    if (h && h->Fenetre.Reafficher)
        h->horsAppel([h] {
            if (h->Fenetre.Reafficher)
                h->Fenetre.Reafficher();
        });
}

// The public IPv4 address learned by the version check, first component in the lowest byte; 0
// until known.
VOSTREL_EXPORT int32_t VOSTREL_APPEL AdresseIP(void)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    const QStringList parties = f && f->AdresseIP ? f->AdresseIP().trimmed().split(u'.') : QStringList();
    if (parties.size() != 4)
        return 0;
    uint32_t ip = 0;
    for (int i = 3; i >= 0; --i) {
        bool ok = false;
        const uint v = parties[i].toUInt(&ok);
        if (!ok || v > 255)
            return 0;
        ip = ip << 8 | v;
    }
    return int32_t(ip);
}

// ---- articles and e-mails handed to the send queue ----

// 1 handed over; -1 missing file; -2 refused (a plug-in's veto, a line break in a value, no queue);
// -3 an error; -4 forum code <= 0; -5 unknown forum.
VOSTREL_EXPORT int32_t VOSTREL_APPEL EnvoiMessageForum(int32_t forum, const char *sujet, const char *messageId,
                                                        const char *from, const char *fichier, VostrelBool brouillon)
{
    if (forum <= 0)
        return -4;
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    if (!r || !r->ForumSelonNumero(forum))
        return -5;
    const std::optional<QByteArray> article = lireArticle(fichier);
    if (!article)
        return -1;
    if (!h->FileEnvoi || !sansControle({sujet, messageId, from}))
        return -2;
    try {
        return h->FileEnvoi->MemoriserNouveauMessageForum(forum, true, 0, brouillon != 0, true, *article, octetsDe(from),
                                                          octetsDe(messageId), octetsDe(sujet), 0)
                   ? 1
                   : -2;
    } catch (...) {
        return -3;
    }
}

// 1 once handed over (also when a plug-in vetoed it: then nothing is stored); -1 missing file;
// -2 refused (a line break in a value, no queue, nothing queued); -3 an error.
VOSTREL_EXPORT int32_t VOSTREL_APPEL EnvoiMessageMail(const char *destinataire, const char *messageId, const char *from,
                                                       const char *fichier, VostrelBool brouillon)
{
    TPlugins *h = TPlugins::hote();
    const std::optional<QByteArray> article = lireArticle(fichier);
    if (!article)
        return -1;
    if (!h || !h->FileEnvoi || !sansControle({destinataire, messageId, from}))
        return -2;
    try {
        return h->FileEnvoi->MemoriserNouveauMessageEmail(octetsDe(destinataire), octetsDe(messageId), 0, brouillon != 0,
                                                          true, *article, octetsDe(from))
                   ? 1
                   : -2;
    } catch (...) {
        return -3;
    }
}

} // extern "C"
