// The host functions exported to plug-ins: the shared buffer's size, shortcuts, commands by name,
// folders, version, a plug-in's own settings file, the registry of servers and forums, the open
// forum's messages, the display's files, options, language and HTTP requests. Every text copied
// into a plug-in's buffer is bounded: 4096 bytes with the
// zero for the calls without a size, the given size for the "...Taille" variants, which return the
// full length so that a plug-in can ask again with room enough.
#include "plugins/Plugins.h"
#include "plugins/PluginsAppel.h"

#include "display/mime/MonMimeDecode.h"
#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/IniFile.h"
#include "shell/Langue.h"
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

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

using vostrel::TPlugins;

namespace vostrel {

// Defined here so that the program always links this file (and its exported functions) in.
TPlugins *&hoteCourant()
{
    // A function-local static, null until something assigns through the returned reference. The
    // exported functions below reach the host only through TPlugins::hote(), and most of them
    // answer 0, null or an empty text while it is null.
    static TPlugins *hote = nullptr;
    return hote;
}

TPlugins *TPlugins::hote()
{
    // The same pointer as hoteCourant(), read anew on each call, so a host set or cleared later is
    // seen at once.
    return hoteCourant();
}

namespace {
const char *reference(const QByteArray &t)
{
    // Plug-ins get a null pointer for an empty text instead of a pointer to an empty string, so a
    // record field is tested for null, not for length.
    return t.isEmpty() ? nullptr : t.constData();
}
} // namespace

void TPlugins::horsAppel(std::function<void()> f)
{
    // m_profondeur above zero means plug-in code is still on the stack. The work is then queued on
    // this object and runs from the event loop after that code has returned; otherwise it runs
    // before horsAppel returns.
    if (m_profondeur > 0)
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    else
        f();
}

bool TPlugins::remplirServeur(const TUnServeur *s, VostrelInfoServeur *info, char genre)
{
    // A null server or a null record yields false and leaves the record untouched.
    if (!s || !info)
        return false;
    // The texts live in m_textesEnregistrements under the pair (genre, server code), created on
    // first use. The record's pointers stay valid until the same pair is filled again, which
    // replaces these arrays.
    QByteArrayList &textes = m_textesEnregistrements[{genre, s->Code}];
    textes = {s->Adresse.toUtf8(), s->NomLocal.toUtf8()};
    info->code = s->Code;
    info->adresse = reference(textes[0]);
    info->nomLocal = reference(textes[1]);
    return true;
}

bool TPlugins::remplirForum(const TUnForum *f, VostrelInfoForum *info, char genre)
{
    if (!f || !info)
        return false;
    // Forums share the map with servers, keyed by (genre, forum number), with the same lifetime
    // for the name pointers.
    QByteArrayList &textes = m_textesEnregistrements[{genre, f->Numero}];
    textes = {f->Nom.toUtf8(), f->NomLocal.toUtf8()};
    info->serveur = f->Serveur;
    info->numero = f->Numero;
    info->nom = reference(textes[0]);
    info->total = f->Total;
    info->nonLu = f->NonLu;
    info->abonne = f->Abonne;
    info->nomLocal = reference(textes[1]);
    // TypeSynchro is narrowed to 16 bits for the plug-in record.
    info->typeSynchro = int16_t(f->TypeSynchro);
    info->joursStockage = f->JoursStockage;
    // Any non-zero Statut is reported as restricted.
    info->restreint = f->Statut != 0;
    info->parcoursCtrlU = f->ParcoursCtrlU;
    info->loginRequis = f->LoginRequis;
    info->ordre = f->Ordre;
    return true;
}

// Their own texts ('s', 'f'): a record filled for the plug-in's variable does not move them.
const VostrelInfoServeur *TPlugins::enregistrement(const TUnServeur *s)
{
    if (!s)
        return nullptr;
    // One record per server code, made on first request and refilled on every call: a plug-in
    // keeps the same address and sees the latest values through it.
    std::shared_ptr<VostrelInfoServeur> &e = m_serveurs2[s->Code];
    if (!e)
        e = std::make_shared<VostrelInfoServeur>();
    remplirServeur(s, e.get(), 's');
    return e.get();
}

const VostrelInfoForum *TPlugins::enregistrement(const TUnForum *f)
{
    if (!f)
        return nullptr;
    // As for servers: one record per forum number, refilled on each call.
    std::shared_ptr<VostrelInfoForum> &e = m_forums2[f->Numero];
    if (!e)
        e = std::make_shared<VostrelInfoForum>();
    remplirForum(f, e.get(), 'f');
    return e.get();
}

const VostrelPieceJointe *TPlugins::pieceJointe(const TMonMimeDecode &decodeur, int i)
{
    if (i < 0 || i >= decodeur.ListeAttachement.size())
        return nullptr;
    const TMemoAttachement &a = decodeur.ListeAttachement.at(i);
    // Records are kept per index, not per message, so the pointer for index i is reused and
    // refilled when another article's attachment i is asked for.
    std::shared_ptr<TPieceJointe> &p = m_piecesJointes[i];
    if (!p)
        p = std::make_shared<TPieceJointe>();
    // The third text is the full path: the decoder's destination folder joined directly with the
    // file name.
    p->Textes = {a.ContentId.toUtf8(), a.Fichier.toUtf8(), (decodeur.RepDestination + a.Fichier).toUtf8(),
                 a.Location.toUtf8()};
    VostrelPieceJointe &e = p->Enregistrement;
    e.contentId = reference(p->Textes[0]);
    e.fichier = reference(p->Textes[1]);
    // Without a file name that path would be the destination folder alone, so it is given as null.
    e.chemin = a.Fichier.isEmpty() ? nullptr : reference(p->Textes[2]);
    e.location = reference(p->Textes[3]);
    e.type = int32_t(a.TypeAttachement);
    e.affiche = a.Affiche;
    e.visible = a.Visible;
    return &e;
}

namespace {
// Set on a reply abandoned for its size, to the limit it passed.
constexpr char kTropGrand[] = "vostrelTropGrand";

// The largest answer a plug-in's request may bring: key TailleMaxiReponseHTTP of "Plus" (bytes,
// at least 1 KiB), read at each request so that a change by hand needs no restart.
qint64 tailleMaxiReponse(const AppContext &ctx)
{
    // 64 << 20 is 67 108 864 bytes, 64 MiB.
    constexpr int kDefaut = 64 << 20;
    const int v = ctx.config ? ctx.config->readInteger(QStringLiteral("Plus"), QStringLiteral("TailleMaxiReponseHTTP"), kDefaut) : kDefaut;
    // Zero or a negative value falls back to the default. A positive one is raised to at least
    // 1024, so a setting of 500 becomes 1024 bytes.
    return v <= 0 ? kDefaut : std::max(v, 1024);
}
} // namespace

bool TPlugins::OuvrirURL(const QString &texte, VostrelFinRequete fin)
{
    m_finRequete = fin;
    // One request at a time: while m_requete is set, a new one is refused.
    if (m_requete)
        return false;
    // Only what a web server answers: no file, data or other scheme a plug-in could read through.
    const QUrl url(texte, QUrl::StrictMode);
    const QString schema = url.scheme().toLower();
    if (!url.isValid() || (schema != u"http" && schema != u"https") || url.host().isEmpty()) {
        // Not the address itself: it may carry a password.
        journal(QStringLiteral("OuvreURL : adresse refusée (schéma « ") + schema.left(20) + QStringLiteral(" »)"));
        return false;
    }
    if (!m_http) {
        // The manager is made on the first request and parented to the host, which deletes it.
        // NoProxy sends requests directly, whatever proxy the application sets.
        m_http = new QNetworkAccessManager(this);
        m_http->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest requete(url);
    // Redirections stay on http(s) and never go from https down to http.
    requete.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *r = m_http->get(requete);
    if (!r)
        return false;
    // m_requete marks the host busy until finRequete clears it.
    m_requete = r;
    // The answer is held in memory until it ends: one past the limit is abandoned as soon as its
    // announced or received size shows it.
    const qint64 maxi = tailleMaxiReponse(m_ctx);
    connect(r, &QNetworkReply::downloadProgress, this, [r, maxi](qint64 recus, qint64 total) {
        // total is -1 while the size is unknown, so only the received count can pass the limit
        // then. The property is set before abort so that finRequete sees it, and its check stops a
        // later progress signal from aborting twice. With a limit of 1024 and an announced size of
        // 5000, the first progress signal aborts.
        if ((recus > maxi || total > maxi) && !r->property(kTropGrand).toBool()) {
            r->setProperty(kTropGrand, maxi);
            r->abort();
        }
    });
    // abort also ends in finished, so every request, whether completed, failed or abandoned,
    // passes through finRequete.
    connect(r, &QNetworkReply::finished, this, [this, r] { finRequete(r); });
    return true;
}

void TPlugins::finRequete(QNetworkReply *r)
{
    // deleteLater lets the reply still be read below; it is deleted once control returns to the
    // event loop.
    r->deleteLater();
    // Cleared only when this reply is still the current one, which frees the host for the next
    // request.
    if (m_requete == r)
        m_requete = nullptr;
    // The property holds the limit that was passed, or nothing, which reads as 0.
    const qint64 limite = r->property(kTropGrand).toLongLong();
    // Past the limit nothing of the answer is kept: an empty file and a size of -1.
    const QByteArray recu = limite ? QByteArray() : r->readAll();
    // The answer is saved under nomFichierRequete() in the display folder, which is created first
    // when missing.
    const QString dossier = m_ctx.folders.displayFolder();
    const QString fichier = dossier + nomFichierRequete();
    QDir().mkpath(dossier);
    // QSaveFile writes a temporary file and renames it only on commit, so a plug-in never reads a
    // partly written answer. A failure is only logged, and the callback still gets the path.
    QSaveFile f(fichier);
    if (!f.open(QIODevice::WriteOnly) || f.write(recu) != recu.size() || !f.commit())
        journal(QStringLiteral("OuvreURL : impossible d'écrire ") + fichier);
    if (limite)
        journal(QStringLiteral("OuvreURL : réponse abandonnée, plus grande que %1 octets (clé TailleMaxiReponseHTTP de [Plus])")
                    .arg(limite));
    else
        journal(QStringLiteral("OuvreURL : fin (%1 octets)").arg(recu.size()) +
                (r->error() == QNetworkReply::NoError ? QString() : QStringLiteral(" : ") + r->errorString()));
    // The FinRequeteHTTP hook runs first, then the requesting plug-in's own callback.
    FinRequeteHTTP();
    // std::exchange clears the stored callback before it is called, so a new OuvreURL made from
    // inside the callback can set its own without it being wiped afterwards.
    if (VostrelFinRequete fin = std::exchange(m_finRequete, nullptr)) {
        // An Appel on the host is held for as long as the plug-in's callback runs.
        Appel a(*this);
        // The path is in QFile::encodeName's local file-name encoding. The size is -1 for an
        // abandoned answer and otherwise the count of bytes kept, which for a failed transfer may
        // be 0.
        fin(QFile::encodeName(fichier).constData(), limite ? -1 : int32_t(recu.size()));
    }
}

} // namespace vostrel

// plugin.h promises plug-ins these first fields of a message record.
static_assert(offsetof(vostrel::TUnMessageMem, Numero) == offsetof(VostrelEnteteMessage, numero));
// Each listed field must sit at the same offset in both types, since versPlugin hands a
// TUnMessageMem to plug-ins by reinterpreting its pointer as a VostrelMessage.
static_assert(offsetof(vostrel::TUnMessageMem, Pere) == offsetof(VostrelEnteteMessage, pere));
static_assert(offsetof(vostrel::TUnMessageMem, Origine) == offsetof(VostrelEnteteMessage, origine));
static_assert(offsetof(vostrel::TUnMessageMem, NbLigne) == offsetof(VostrelEnteteMessage, nbLigne));
static_assert(offsetof(vostrel::TUnMessageMem, Taille) == offsetof(VostrelEnteteMessage, taille));
static_assert(offsetof(vostrel::TUnMessageMem, NbFils) == offsetof(VostrelEnteteMessage, nbFils));
static_assert(offsetof(vostrel::TUnMessageMem, IP) == offsetof(VostrelEnteteMessage, ip));

namespace {

constexpr int32_t kTailleSansLimite = 4096;  // the buffer of a call that gives no size

int32_t copier(char *tampon, int32_t taille, const QByteArray &texte)
{
    return vostrel::copierVersPlugin(tampon, taille, texte);
}

// A "var buffer" argument: the address of the caller's pointer to its buffer.
void copierVar(char **tampon, const QByteArray &texte)
{
    // A null pointer-to-pointer is ignored; otherwise the text goes into the buffer it points to,
    // bounded at 4096 bytes.
    if (tampon)
        copier(*tampon, kTailleSansLimite, texte);
}

QString texteDe(const char *t, size_t maxi = 4096)
{
    // Reads at most maxi bytes of a plug-in's text, 4096 unless another bound is given.
    return vostrel::texteDePlugin(t, maxi);
}

vostrel::TMonServeur *registre()
{
    TPlugins *h = TPlugins::hote();
    // The host's server and forum registry, null without a host.
    return h ? h->Registre : nullptr;
}

QByteArray dossier(int quoi)
{
    TPlugins *h = TPlugins::hote();
    if (!h)
        return {};
    const vostrel::AppFolders &f = h->contexte().folders;
    // 0 is the install folder, 1 the work folder, 2 vostrel2.ini in the work folder, 3 the plug-in
    // list file in the plug-in folder, and any other value the plug-in folder itself. The
    // Repertoire… and Fichier… exports pass 0 to 4.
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
    // An identifier the host does not know gives nullopt, which the callers turn into 0 or -1.
    vostrel::TPlugin *p = h ? h->SelonIdentifiant(plugin) : nullptr;
    if (!p)
        return std::nullopt;
    vostrel::IniFile ini;
    QFile f(p->Fichier + QStringLiteral(".ini"));
    // A missing or unreadable settings file leaves the ini empty, so every key then gets the
    // default.
    if (f.open(QIODevice::ReadOnly))
        ini.parse(f.readAll());
    const std::optional<QString> v = ini.value(texteDe(section), texteDe(cle));
    // A key present with an empty value wins over the default.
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
    // The window's entries are callbacks that may be unset, so each is tested before it is called.
    // No window or no store gives null.
    return f && f->Store ? f->Store() : nullptr;
}

QList<vostrel::TUnMessageMem *> selection()
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // No selection callback or no open forum gives an empty list, so the selection functions then
    // report 0 or null.
    return f && f->Selection && store() ? f->Selection() : QList<vostrel::TUnMessageMem *>();
}

const VostrelMessage *versPlugin(const vostrel::TUnMessageMem *m)
{
    // No conversion is made: the plug-in reads the message record itself, through the fields whose
    // offsets the static_asserts above pin.
    return reinterpret_cast<const VostrelMessage *>(m);
}

vostrel::TUnMessageMem *message(int32_t numero)
{
    vostrel::TMonForum *s = store();
    // Numbers of 0 and below are never looked up.
    return s && numero > 0 ? s->MessageSelonNumero(numero) : nullptr;
}

void modifie()
{
    // Tells the window that the open forum has changed, when it offers that callback.
    if (TPlugins::TFenetrePlugins *f = fenetre(); f && f->Modifie)
        f->Modifie();
}

// The sender's name (quoted) or address, as the message list shows the From text.
QByteArray emetteur(const VostrelMessage *m, bool adresse)
{
    if (!m)
        return {};
    // The raw From is decoded by the window when it offers DecoderEntete, then split into display
    // name and address. A null message gives an empty text.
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
    // False for an unknown message, an empty file name, a failed read or an empty result; nothing
    // is written then.
    if (!m || nom.isEmpty() || !s->LireCorps(m, octets, enteteSeule) || octets.isEmpty())
        return false;
    QSaveFile f(nom);
    // QSaveFile replaces the target only when the whole text was written and committed.
    return f.open(QIODevice::WriteOnly) && f.write(octets) == octets.size() && f.commit();
}

// A plug-in's finished article: the file as named, else in the plug-in folder; null when missing.
std::optional<QByteArray> lireArticle(const char *fichier)
{
    TPlugins *h = TPlugins::hote();
    QString nom = texteDe(fichier);
    // A name that is not an existing file as given is looked for in the plug-in folder: "a.txt"
    // becomes Dossier() + "a.txt".
    if (!nom.isEmpty() && !QFileInfo(nom).isFile() && h)
        nom = h->Dossier() + nom;
    QFile f(nom);
    // Neither place holding a file, or the file failing to open, gives nullopt, which the send
    // functions report as -1.
    if (nom.isEmpty() || !QFileInfo(nom).isFile() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Values that go into queue records and protocol commands: a CR, LF or NUL refuses the hand-over.
bool sansControle(std::initializer_list<const char *> valeurs)
{
    // Each value is cut at 4096 bytes before the search, as octetsDe cuts it, so the bytes checked
    // are the bytes handed on. A null value passes.
    for (const char *v : valeurs)
        if (v && std::strpbrk(QByteArray(v, qsizetype(::strnlen(v, 4096))).constData(), "\r\n"))
            return false;
    return true;
}

QByteArray octetsDe(const char *t)
{
    // A null text gives an empty array, and a longer one is cut at 4096 bytes.
    return t ? QByteArray(t, qsizetype(::strnlen(t, 4096))) : QByteArray();
}

} // namespace

extern "C" {

VOSTREL_EXPORT int32_t VOSTREL_APPEL TailleBuffer(void)
{
    TPlugins *h = TPlugins::hote();
    // The size the host reports, 0 without a host.
    return h ? h->TailleBuffer() : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL GestionRaccourciPlugin(VostrelHandle plugin, VostrelBool actif, uint16_t raccourci)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TPlugin *p = h ? h->SelonIdentifiant(plugin) : nullptr;
    if (!p)
        return 0;
    // Disabling stores 0, which clears the plug-in's shortcut. The answer is 1 for a known plug-in
    // and 0 for an unknown one.
    p->Raccourci = actif ? raccourci : 0;
    return 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ExecuteAction(const char *commande)
{
    TPlugins *h = TPlugins::hote();
    if (!h || !commande)
        return 0;
    // The command name is read up to 256 bytes. The answer is 0 without a host, for a null name,
    // or when the host does not run the command.
    return h->ExecuterAction(QString::fromUtf8(commande, qsizetype(::strnlen(commande, 256)))) ? 1 : 0;
}


VOSTREL_EXPORT void VOSTREL_APPEL Version(int32_t *version)
{
    if (!version)
        return;
    // Two numbers go into each 32-bit value, the first in the high 16 bits: major 3 and minor 2
    // give 3 * 65536 + 2 = 196610.
    version[0] = VOSTREL_VERSION_MAJOR * 65536 + VOSTREL_VERSION_MINOR;
    version[1] = VOSTREL_VERSION_RELEASE * 65536 + VOSTREL_VERSION_BUILD;
}

VOSTREL_EXPORT void VOSTREL_APPEL Beep(void)
{
    // Silent when there is no host or no notifier.
    if (TPlugins *h = TPlugins::hote(); h && h->contexte().notifier)
        h->contexte().notifier->beep();
}

VOSTREL_EXPORT void VOSTREL_APPEL Newsreader(char **tampon)
{
    TPlugins *h = TPlugins::hote();
    // The product text in the host's language; without a host, the text for an empty language
    // code.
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
    // For an unknown plug-in the answer is 0 and the buffer is left untouched. Otherwise the value
    // or the default is copied with the 4096-byte bound, and the answer is 1 only for a non-empty
    // text.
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
    // Counts only the subscribed forums of that server, while NbForum returns the registry's
    // NbForums() as it is.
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
    // A forum is real when it exists and its server is real; an unknown forum gives false.
    return f && IsVraiServeur(f->Serveur);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL CodeToServeur(int32_t serveur, VostrelInfoServeur *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    // False without a host or registry, or when remplirServeur gets no server or no record.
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
    // 0 while no forum is open.
    vostrel::TMonForum *s = store();
    return s ? s->count() : 0;
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL UnMessage(int32_t index)
{
    vostrel::TMonForum *s = store();
    // The index follows the open forum's list order; an index out of range gives null.
    return s && index >= 0 && index < s->count() ? versPlugin(s->MessageSelonIndice(index)) : nullptr;
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL CodeToMessage(int32_t numero)
{
    return versPlugin(message(numero));
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL MessageSelectionne(void)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // The message the window shows (Affiche), not the list's selection; null while no forum is
    // open.
    return f && f->Affiche && store() ? versPlugin(f->Affiche()) : nullptr;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbMessageSelectionne(void)
{
    return int32_t(selection().size());
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL UnMessageSelectionne(int32_t i)
{
    // The selection is fetched anew on each call.
    const QList<vostrel::TUnMessageMem *> s = selection();
    return i >= 0 && i < s.size() ? versPlugin(s[i]) : nullptr;
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL PremierMessageSelectionne(void)
{
    return UnMessageSelectionne(0);
}

VOSTREL_EXPORT const VostrelMessage *VOSTREL_APPEL DernierMessageSelectionne(void)
{
    // With no selection the index is -1, so the answer is null.
    return UnMessageSelectionne(NbMessageSelectionne() - 1);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessage(int32_t numero)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // The number must belong to the open forum before the window is asked to select it; the answer
    // is the window's own.
    return message(numero) && f->Selectionner && f->Selectionner(numero);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessageID(const char *id)
{
    vostrel::TMonForum *s = store();
    if (!s || !id)
        return 0;
    // The Message-ID is read up to 1024 bytes and looked up in the open forum. A message that is
    // found is selected by number, as SelectMessage does.
    const vostrel::TUnMessageMem *m = s->MessageSelonID(QByteArrayView(id, qsizetype(::strnlen(id, 1024))));
    return m && SelectMessage(m->Numero);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL MarquerMessageLu(int32_t numero, VostrelBool lu)
{
    vostrel::TUnMessageMem *m = message(numero);
    if (!m)
        return 0;
    // The store records the read state, then the window is told of the change. The answer is 0
    // only for an unknown number.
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
    // The thread's origin is marked too when the option allows it or no options exist, as long as
    // the origin is another message with a number above 0.
    if ((!o || o->MarquerAussiOrigine) && m->Origine > 0 && m->Origine != m->Numero)
        if (vostrel::TUnMessageMem *origine = message(m->Origine))
            origine->Marque = marque != 0;
    // FixeModifie marks the store as changed, since the mark is set on the record directly rather
    // than through the store.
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
    // Goes through ExecuteAction with that action's name; its answer is dropped.
    ExecuteAction("ActMarquerToutLu");
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL NomEmetteur(const VostrelMessage *m, char **tampon)
{
    const QByteArray t = emetteur(m, false);
    copierVar(tampon, t);
    // True only when the name is not empty.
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
    // Also false when the store has no forum, since remplirForum refuses a null one.
    return h && s && h->remplirForum(s->Forum(), info);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL ServeurSelectionne(VostrelInfoServeur *info)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonForum *s = store();
    vostrel::TMonServeur *r = registre();
    // The server is looked up by the open forum's server code.
    return h && s && r && s->Forum() && h->remplirServeur(r->ServeurSelonCode(s->Forum()->Serveur), info);
}

// The shown message's neighbour in the list's order (pas -1 or +1), or the first or last (pas 0
// with depuisFin); false when there is none or, for a neighbour, nothing is shown.
static VostrelBool selectionnerDansListe(int pas, bool depuisFin)
{
    vostrel::TMonForum *s = store();
    TPlugins::TFenetrePlugins *f = fenetre();
    // Nothing is done without an open forum or a selection callback.
    if (!s || !f->Selectionner)
        return 0;
    int i;
    // With pas 0 the walk starts at an end and moves inward: from the start with step +1, from the
    // end with step -1.
    if (pas == 0) {
        i = depuisFin ? s->count() - 1 : 0;
        pas = depuisFin ? -1 : 1;
    } else {
        const vostrel::TUnMessageMem *affiche = f->Affiche ? f->Affiche() : nullptr;
        if (!affiche || affiche->Indice < 0)
            return 0;
        // A neighbour starts one step past the shown message's Indice. A shown message with a
        // negative Indice gives 0.
        i = affiche->Indice + pas;
    }
    // For example, when the shown message is at 4 with pas +1 and slots 5 and 6 are empty, the
    // message in slot 7 is selected. The window's answer is returned, and 0 when the walk leaves
    // the list.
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
    // Refused when the registry does not know the forum or the window cannot open forums.
    if (!r || !r->ForumSelonNumero(forum) || !h->Fenetre.OuvrirForum)
        return 0;
    // The callback is tested again when the queued work runs, since it may have been cleared in
    // between. The answer 1 means accepted, not yet opened.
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
            // Tested again when it runs, as in SelectionneForum.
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
    // The outputs are written only when the window reports a sort, and either output may be null.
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
    // A negative column takes the current direction in place of croissant, and keeps croissant
    // when the window reports no sort.
    if (colonne < 0) {
        int c = 0;
        if (f && f->TriActuel)
            f->TriActuel(c, sens);
        colonne = 6;
    }
    if (f && f->Trier)
        f->Trier(colonne, sens);
    // The answer is 1 even when there is no window or no sort callback.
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
    // The window's text, trimmed, must split into exactly four dot-separated parts; otherwise the
    // answer is 0.
    const QStringList parties = f && f->AdresseIP ? f->AdresseIP().trimmed().split(u'.') : QStringList();
    if (parties.size() != 4)
        return 0;
    uint32_t ip = 0;
    for (int i = 3; i >= 0; --i) {
        bool ok = false;
        const uint v = parties[i].toUInt(&ok);
        // A part that is not a number, or that is above 255, gives 0.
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
    // The checks run in this order and the first failure answers, so a forum 0 with a missing file
    // gives -4, not -1.
    if (forum <= 0)
        return -4;
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    if (!r || !r->ForumSelonNumero(forum))
        return -5;
    const std::optional<QByteArray> article = lireArticle(fichier);
    if (!article)
        return -1;
    // The subject, Message-ID and From must hold no line break before anything is queued.
    if (!h->FileEnvoi || !sansControle({sujet, messageId, from}))
        return -2;
    try {
        // A false answer from the queue gives -2.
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
    // Here the file is read first, so a missing file gives -1 even without a host or queue.
    if (!h || !h->FileEnvoi || !sansControle({destinataire, messageId, from}))
        return -2;
    try {
        // Recipient, Message-ID and From pass through octetsDe, so each is cut at 4096 bytes, just
        // as sansControle checked it.
        return h->FileEnvoi->MemoriserNouveauMessageEmail(octetsDe(destinataire), octetsDe(messageId), 0, brouillon != 0,
                                                          true, *article, octetsDe(from))
                   ? 1
                   : -2;
    } catch (...) {
        return -3;
    }
}

// ---- moves and branches in the message list ----

static VostrelBool deplacer(TPlugins::TDeplacement d)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // 0 without a window, an open forum or a move callback; otherwise the window's answer.
    return f && store() && f->Deplacer && f->Deplacer(d);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessageSuivantArbre(void) { return deplacer(TPlugins::dpSuivantArbre); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectPremierMessageNonLu(void) { return deplacer(TPlugins::dpPremierNonLu); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectMessageSuivantNonLu(void) { return deplacer(TPlugins::dpSuivantNonLu); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL SelectArborescenceSuivanteNonLue(void)
{
    return deplacer(TPlugins::dpConversationNonLue);
}

static VostrelBool branche(int32_t numero, bool ouvrir)
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // The message must be in the open forum; the window then opens or closes its branch and gives
    // the answer.
    return message(numero) && f->Branche && f->Branche(numero, ouvrir);
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OuvrirBranche(int32_t numero) { return branche(numero, true); }
VOSTREL_EXPORT VostrelBool VOSTREL_APPEL FermerBranche(int32_t numero) { return branche(numero, false); }

// ---- the display's files ----

static QByteArray nouvellePage()
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // A new page file name from the window, empty when it offers none.
    return f && f->NouvellePage ? f->NouvellePage().toUtf8() : QByteArray();
}

VOSTREL_EXPORT void VOSTREL_APPEL NomFichierTemp(char **tampon) { copierVar(tampon, nouvellePage()); }
VOSTREL_EXPORT int32_t VOSTREL_APPEL NomFichierTempTaille(char *tampon, int32_t taille)
{
    return copier(tampon, taille, nouvellePage());
}

static vostrel::TMonMimeDecode *decodeur()
{
    TPlugins::TFenetrePlugins *f = fenetre();
    // The decoder of the displayed article, null when the window offers none.
    return f && f->Decodeur ? f->Decodeur() : nullptr;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL FormatMessageAffiche(VostrelBool *texte, VostrelBool *html)
{
    const vostrel::TMonMimeDecode *d = decodeur();
    if (!d)
        return 0;
    // The text and HTML flags tell whether the decoded plain and HTML parts are non-empty. Either
    // output may be null, and 0 means there is no decoder.
    if (texte)
        *texte = !d->MessagePlain.isEmpty();
    if (html)
        *html = !d->MessageHtml.isEmpty();
    return 1;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbPiecesJointes(void)
{
    const vostrel::TMonMimeDecode *d = decodeur();
    return d ? d->NbAttachement() : 0;
}

VOSTREL_EXPORT const VostrelPieceJointe *VOSTREL_APPEL UnePieceJointe(int32_t index)
{
    const vostrel::TMonMimeDecode *d = decodeur();
    // The record for an index is kept and refilled on each call, so its pointers and texts stay
    // valid until the same index is asked for again.
    return d ? TPlugins::hote()->pieceJointe(*d, index) : nullptr;
}

// ---- options ----

// The options are the program's in-memory set and its configuration file: a plug-in names no key.
static bool optionsEtFichier(vostrel::Options *&o, vostrel::ConfigStore *&c)
{
    TPlugins *h = TPlugins::hote();
    o = h ? h->contexte().options : nullptr;
    c = h ? h->contexte().config : nullptr;
    // Both the options and an open configuration store are needed; otherwise the option functions
    // do nothing.
    return o && c && c->isOpen();
}

VOSTREL_EXPORT void VOSTREL_APPEL LireOptionsConfiguration(void)
{
    vostrel::Options *o;
    vostrel::ConfigStore *c;
    if (!optionsEtFichier(o, c))
        return;
    o->ReadAllOptions(*c);
    // The window is then told, so that it applies the options just read.
    if (TPlugins::TFenetrePlugins *f = fenetre(); f->OptionsAppliquees)
        f->OptionsAppliquees();
}

VOSTREL_EXPORT void VOSTREL_APPEL LireOptionsAffichage(void)
{
    vostrel::Options *o;
    vostrel::ConfigStore *c;
    if (!optionsEtFichier(o, c))
        return;
    o->Vues.ReadViews(*c, false);
    // Relire is then asked of the window, queued while plug-in code is on the stack, so the views
    // just read show.
    RelireForumSelectionne();
}

VOSTREL_EXPORT void VOSTREL_APPEL EcrireOptionsConfiguration(void)
{
    vostrel::Options *o;
    vostrel::ConfigStore *c;
    // The in-memory options are written to the open configuration store.
    if (optionsEtFichier(o, c))
        o->WriteAllOptions(*c);
}

VOSTREL_EXPORT void VOSTREL_APPEL EcrireOptionsAffichage(void)
{
    vostrel::Options *o;
    vostrel::ConfigStore *c;
    // Only the views part of the options is written.
    if (optionsEtFichier(o, c))
        o->Vues.WriteViews(*c);
}

// ---- language ----

VOSTREL_EXPORT int32_t VOSTREL_APPEL CodeLangue(char *tampon)
{
    TPlugins *h = TPlugins::hote();
    const QString code = h ? h->contexte().languageCode : QString();
    // The size 4 counts the final zero, which leaves at most three characters. The code is "FR"
    // when there is no host or the code is empty, and uppercase otherwise.
    copier(tampon, 4, code.isEmpty() ? QByteArray("FR") : code.toUpper().toUtf8());
    vostrel::ConfigStore *c = h ? h->contexte().config : nullptr;
    // The return value is LanguageDefaut of [Init], or 1 when no configuration is open.
    return c && c->isOpen() ? c->readBool(QStringLiteral("Init"), QStringLiteral("LanguageDefaut"), true) : 1;
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL UneTraduction(const char *section, const char *cle, char *tampon)
{
    TPlugins *h = TPlugins::hote();
    const QByteArray t = h ? vostrel::traductionLangue(h->contexte(), texteDe(section), texteDe(cle)).toUtf8() : QByteArray();
    copier(tampon, kTailleSansLimite, t);
    // True only for a non-empty translation; without a host the empty text is copied.
    return !t.isEmpty();
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL UneTraductionTaille(const char *section, const char *cle, char *tampon, int32_t taille)
{
    TPlugins *h = TPlugins::hote();
    return copier(tampon, taille, h ? vostrel::traductionLangue(h->contexte(), texteDe(section), texteDe(cle)).toUtf8() : QByteArray());
}

// ---- HTTP ----

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL OuvreURL(const char *url, VostrelFinRequete fin)
{
    TPlugins *h = TPlugins::hote();
    if (!h)
        return 0;
    // A longer address is refused rather than fetched cut short.
    const bool tropLongue = url && ::strnlen(url, kTailleSansLimite + 1) > size_t(kTailleSansLimite);
    // strnlen looks one byte past the limit, so a 4097-byte address is seen as too long. It is
    // replaced by an empty text, which has no http scheme and is refused.
    return h->OuvrirURL(tropLongue ? QString() : texteDe(url), fin);
}

// ---- the registry's records by address ----

VOSTREL_EXPORT const VostrelInfoServeur *VOSTREL_APPEL CodeToServeur2(int32_t serveur)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    // The record is returned by address: the same pointer for a code on every call, refilled each
    // time. It is null when the registry gives no server or there is no host.
    return h && r ? h->enregistrement(r->ServeurSelonCode(serveur)) : nullptr;
}

VOSTREL_EXPORT const VostrelInfoServeur *VOSTREL_APPEL UnServeur2(int32_t index)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    return h && r && index >= 0 && index < r->NbServeur() ? h->enregistrement(r->ServeurSelonIndex(index)) : nullptr;
}

VOSTREL_EXPORT const VostrelInfoServeur *VOSTREL_APPEL ServeurSelectionne2(void)
{
    vostrel::TMonForum *s = store();
    // Found through the open forum's server code; null without an open forum.
    return s && s->Forum() ? CodeToServeur2(s->Forum()->Serveur) : nullptr;
}

VOSTREL_EXPORT const VostrelInfoForum *VOSTREL_APPEL CodeToForum2(int32_t forum)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    return h && r ? h->enregistrement(r->ForumSelonNumero(forum)) : nullptr;
}

VOSTREL_EXPORT const VostrelInfoForum *VOSTREL_APPEL UnForum2(int32_t index)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonServeur *r = registre();
    // The index bounds are checked as in UnForum before the record is made.
    return h && r && index >= 0 && index < r->NbForums() ? h->enregistrement(r->Forum(index)) : nullptr;
}

VOSTREL_EXPORT const VostrelInfoForum *VOSTREL_APPEL ForumSelectionne2(void)
{
    TPlugins *h = TPlugins::hote();
    vostrel::TMonForum *s = store();
    // Null without an open forum, since enregistrement refuses a null forum.
    return h && s ? h->enregistrement(s->Forum()) : nullptr;
}

} // extern "C"
