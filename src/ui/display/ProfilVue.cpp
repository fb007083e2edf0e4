#include "display/ProfilVue.h"

#include "display/page/TraitementMessage.h"
#include "display/view/LiensVue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>

namespace vostrel {

namespace {

const QString kHote = QStringLiteral("local");
// First path segment of a scheme URL: which folder serves it. Pages of the display folder refer
// to the smileys folder as "../Smileys/", which these two names keep working.
const QString kSegmentAffichage = QStringLiteral("Aff");
const QString kSegmentSmileys = QStringLiteral("Smileys");
// Not a name the program writes: the display folder only holds "temp<n>.html" pages and decoded parts.
const QString kNomCoquille = QStringLiteral("vostrel-vue.html");

JournalRequetes g_journal;
// Pages (URLs of the scheme) whose pictures may come from the network, with how many views show them.
QHash<QString, int> g_imagesDistantes;


class ServeurVue : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QString affichage, smileys;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (job->requestMethod() == "GET" && estUrlCoquille(job->requestUrl())) {
            // No doctype, like the pages swapped into it: the same layout mode as when they are loaded.
            static const QByteArray coquille = "<html><head><meta data-vostrel-coquille http-equiv=\"Content-Security-Policy\" content=\""
                + TTraitementMessage::contentSecurityPolicy(false, false).toUtf8()
                + "\"><meta data-vostrel-coquille charset=\"utf-8\"></head><body></body></html>";
            auto *buffer = new QBuffer(job);
            buffer->setData(coquille);
            buffer->open(QIODevice::ReadOnly);
            g_journal.dernierServi = QDateTime::currentMSecsSinceEpoch();
            job->reply("text/html", buffer);
            return;
        }
        const QString fichier = job->requestMethod() == "GET" ? fichierDeUrlVue(job->requestUrl(), affichage, smileys)
                                                               : QString();
        QFile f(fichier);
        if (fichier.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            g_journal.refuses << job->requestUrl().toString();
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        static const QMimeDatabase mimes;
        const QByteArray type = mimes.mimeTypeForFile(fichier, QMimeDatabase::MatchExtension).name().toLatin1();
        auto *buffer = new QBuffer(job);
        buffer->setData(f.readAll());
        buffer->open(QIODevice::ReadOnly);
        g_journal.servis << fichier;
        g_journal.dernierServi = QDateTime::currentMSecsSinceEpoch();
        job->reply(type, buffer);
    }
};

// Only the program's scheme loads; remote content, files and data URLs are refused.
class FiltreRequetes : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1StringView(kSchemaVue) && url.host() == kHote)
            return;
        // A picture of a page the user allowed: nothing else of that page, and nothing of other pages.
        if ((url.scheme() == u"http" || url.scheme() == u"https")
            && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage
            && g_imagesDistantes.value(info.firstPartyUrl().toString()) > 0) {
            g_journal.distants << url.toString();
            return;
        }
        g_journal.refuses << url.toString();
        info.block(true);
    }
};

ServeurVue *g_serveur = nullptr;

// Links the page hands to the program. Declared to the engine so that a click on them reaches the
// page's navigation filter (which always keeps them) instead of the desktop's URL handlers.
const char *const kSchemasProgramme[] = {"vostrel", "news", "nntp", "mailto", "xxxx"};

class RefusVue : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

void enregistrerSchemaVue()
{
    QWebEngineUrlScheme schema(kSchemaVue);
    schema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    schema.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    schema.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(schema);
    for (const char *nom : kSchemasProgramme) {
        QWebEngineUrlScheme lien(nom);
        lien.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(lien);
    }
}

void choisirRenduVue()
{
    // The user's or the platform's own choice stays.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    // Each frame of the view would otherwise be drawn through a software OpenGL on the window's
    // thread, which costs several times what the page itself does.
    bool logiciel = true;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext contexte;
    if (contexte.create() && contexte.makeCurrent(&surface)) {
        const QByteArray rendu = reinterpret_cast<const char *>(contexte.functions()->glGetString(GL_RENDERER));
        logiciel = rendu.isEmpty() || rendu.contains("llvmpipe") || rendu.contains("softpipe")
            || rendu.contains("swrast") || rendu.contains("Software");
        contexte.doneCurrent();
    }
    if (logiciel)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QWebEngineProfile *profilVue(const QString &dossierAffichage, const QString &dossierSmileys)
{
    static QWebEngineProfile *profil = nullptr;
    if (!profil) {
        profil = new QWebEngineProfile(QCoreApplication::instance());  // no storage name: off the record
        profil->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profil->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profil->setHttpUserAgent(QStringLiteral("Vostrel"));
        profil->setSpellCheckEnabled(false);
        g_serveur = new ServeurVue(profil);
        profil->installUrlSchemeHandler(kSchemaVue, g_serveur);
        auto *refus = new RefusVue(profil);
        for (const char *nom : kSchemasProgramme)
            profil->installUrlSchemeHandler(nom, refus);
        profil->setUrlRequestInterceptor(new FiltreRequetes(profil));
        QWebEngineSettings *s = profil->settings();
        // Article content never runs script; the program's own scripts run in their own world.
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
        s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
        s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        s->setAttribute(QWebEngineSettings::XSSAuditingEnabled, true);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    }
    g_serveur->affichage = dossierAffichage;
    g_serveur->smileys = dossierSmileys;
    return profil;
}

QUrl urlVue(const QString &fichier, const QString &dossierAffichage, const QString &dossierSmileys)
{
    const QString canon = QFileInfo(fichier).canonicalFilePath();
    for (const auto &[dossier, segment] : {std::pair{&dossierAffichage, &kSegmentAffichage},
                                           std::pair{&dossierSmileys, &kSegmentSmileys}}) {
        const QString base = QFileInfo(*dossier).canonicalFilePath();
        if (!canon.isEmpty() && !base.isEmpty() && canon.startsWith(base + u'/')) {
            QUrl u;
            u.setScheme(QLatin1StringView(kSchemaVue));
            u.setHost(kHote);
            u.setPath(u'/' + *segment + canon.mid(base.size()));
            return u;
        }
    }
    return {};
}

QString fichierDeUrlVue(const QUrl &url, const QString &dossierAffichage, const QString &dossierSmileys)
{
    if (url.scheme() != QLatin1StringView(kSchemaVue) || url.host() != kHote)
        return {};
    const QString chemin = url.path(QUrl::FullyDecoded);
    const qsizetype fin = chemin.indexOf(u'/', 1);
    if (!chemin.startsWith(u'/') || fin < 0)
        return {};
    const QString segment = chemin.mid(1, fin - 1);
    const QString reste = chemin.mid(fin + 1);
    const QString *dossier = segment.compare(kSegmentAffichage, Qt::CaseInsensitive) == 0 ? &dossierAffichage
        : segment.compare(kSegmentSmileys, Qt::CaseInsensitive) == 0                       ? &dossierSmileys
                                                                                           : nullptr;
    if (!dossier || dossier->isEmpty() || reste.isEmpty())
        return {};
    const QString f = cheminDansDossier(*dossier + reste, *dossier);
    return !f.isEmpty() && QFileInfo(f).isFile() ? f : QString();
}

QUrl urlCoquille()
{
    QUrl u;
    u.setScheme(QLatin1StringView(kSchemaVue));
    u.setHost(kHote);
    u.setPath(u'/' + kSegmentAffichage + u'/' + kNomCoquille);
    return u;
}

bool estUrlCoquille(const QUrl &url)
{
    static const QUrl coquille = urlCoquille();
    return url.adjusted(QUrl::RemoveFragment) == coquille;
}

void autoriserImagesDistantes(const QUrl &page, bool oui)
{
    const QString cle = page.toString();
    int &n = g_imagesDistantes[cle];
    n = std::max(0, n + (oui ? 1 : -1));
    if (n == 0)
        g_imagesDistantes.remove(cle);
}

JournalRequetes prendreJournalRequetes()
{
    JournalRequetes j;
    std::swap(j, g_journal);
    return j;
}

} // namespace vostrel
