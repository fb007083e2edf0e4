// The host functions exported to plug-ins: the shared buffer's size, shortcuts, commands by name,
// folders, version, a plug-in's own settings file, and the registry of servers and forums. Every text copied into a plug-in's buffer is bounded: 4096 bytes with the
// zero for the calls without a size, the given size for the "...Taille" variants, which return the
// full length so that a plug-in can ask again with room enough.
#include "plugins/Plugins.h"
#include "plugins/PluginsAppel.h"

#include "shell/AppContext.h"
#include "shell/IniFile.h"
#include "shell/Notifier.h"
#include "shell/Product.h"
#include "shell/SystemText.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"
#include "store/UnServeur.h"

#include <QFile>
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

} // extern "C"
