/*
 * Displays the program's HTML pages in an embedded web engine, or in a script-less text browser
 * when the engine is refused or the simple view is chosen. AfficherHTML queues a page while
 * another loads. AfficherHTMLInterne either loads it or swaps its content into an already loaded
 * empty document (the "coquille"). The load, swap and paint callbacks are matched by a display
 * number that each new page raises. PageVue and NavigateurTexte route every navigation through
 * avantNavigation, which lets only the two folders' pages in and sends clicked links to
 * traiterLien. The frame also builds the central toolbars and places them.
 */
#include "display/FrameWeb.h"

#include "ui_FrameWeb.h"

#include "display/view/DispositionZones.h"
#include "display/charset/EncodageDecodage.h"
#include "display/view/LiensVue.h"
#include "display/ProfilVue.h"
#include "plugins/CrochetsPlugins.h"
#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTextBrowser>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <unistd.h>

namespace vostrel {

namespace {

// Configuration section holding the saved zoom percentage.
const QString kSection = QStringLiteral("FrameAffichage");

// Scripts of the program run in their own world, which article content cannot reach.
constexpr quint32 kMondeProgramme = QWebEngineScript::ApplicationWorld;

// The array's compact JSON text is inserted into a script as its argument literal, so strings
// reach the script without hand quoting.
QString json(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Console messages starting with these markers carry a display number back to the frame: painted,
// or swapped page loaded.
const QString kMarquePeinte = QStringLiteral("vostrel-peinte:");
const QString kMarqueChargee = QStringLiteral("vostrel-chargee:");

// Above this a page is loaded rather than handed to the page as a string.
constexpr qint64 kTailleEchangeMax = 8 * 1024 * 1024;

} // namespace

// The engine's page: every navigation goes through the frame; new windows only carry a link.
class PageVue : public QWebEnginePage {
public:
    // `fenetre` marks a page made for a new window; it exists only to carry that window's first
    // link.
    PageVue(QWebEngineProfile *profil, TFrameWeb *frame, bool fenetre = false)
        : QWebEnginePage(profil, frame), m_frame(frame), m_fenetre(fenetre)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The window page deletes itself, and its link is handled as a click in the main frame;
        // refusing it keeps any window from opening.
        if (m_fenetre) {
            // A link meant for a new window: handled as a click, the window never opens.
            deleteLater();
            m_frame->avantNavigation(url, true, true);
            return false;
        }
        return m_frame->avantNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
    }
    // The engine's request for a new window gets a throwaway page whose first navigation request
    // carries the link.
    QWebEnginePage *createWindow(WebWindowType) override { return new PageVue(profile(), m_frame, true); }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &) override
    {
        // Article content runs no script: only the program's world writes here.
        if (level == InfoMessageLevel && message.startsWith(kMarquePeinte)) {
            // The number after the marker is passed on as is; peinte and echangeCharge drop any
            // number that is not the current display's.
            m_frame->peinte(message.mid(kMarquePeinte.size()).toULongLong());
            return;
        }
        if (level == InfoMessageLevel && message.startsWith(kMarqueChargee)) {
            m_frame->echangeCharge(message.mid(kMarqueChargee.size()).toULongLong());
            return;
        }
        // Script errors go to the debug log with their line, unless the options silence them.
        if (level == ErrorMessageLevel && m_frame->m_ctx.options && !m_frame->m_ctx.options->ScriptErreurSilence)
            m_frame->log(QStringLiteral("ScriptError"),
                         QStringLiteral("(ligne=%1, code=0)=").arg(line) + message);
    }

private:
    TFrameWeb *m_frame;
    bool m_fenetre;
};

// The fallback view: the same pages, no script, resources read only from the two folders.
class NavigateurTexte : public QTextBrowser {
public:
    NavigateurTexte(TFrameWeb *frame) : QTextBrowser(frame), m_frame(frame)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            // The text browser opens nothing itself: relative links are resolved against the
            // page's file, the frame decides, and only local files are then shown here.
            const QUrl cible = url.isRelative() ? m_base.resolved(url) : url;
            if (m_frame->avantNavigation(cible, true, true) && cible.isLocalFile())
                m_frame->AfficherHTMLInterne(cible.toLocalFile(), false);
        });
    }
    bool charger(const QString &page)
    {
        QFile f(page);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // The base is the page's own file, so its relative links and pictures resolve beside it.
        m_base = QUrl::fromLocalFile(page);
        document()->clear();
        setHtml(QString::fromUtf8(f.readAll()));
        return true;
    }
    // Pictures and sheets are read only from inside the display folder, then the smileys folder;
    // anything else yields an empty variant, so the resource is not shown.
    QVariant loadResource(int, const QUrl &name) override
    {
        const QUrl url = name.isRelative() ? m_base.resolved(name) : name;
        if (!url.isLocalFile())
            return {};
        const QString aff = m_frame->m_ctx.folders.displayFolder(), smi = m_frame->m_ctx.folders.smileysFolder();
        QString fichier = cheminDansDossier(url.toLocalFile(), aff);
        if (fichier.isEmpty())
            fichier = cheminDansDossier(url.toLocalFile(), smi);
        QFile f(fichier);
        if (fichier.isEmpty() || !f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

private:
    TFrameWeb *m_frame;
    QUrl m_base;
};

// The two central bars start hidden. Bar 0 gets, in order, the options menu, the commands, the
// information label, a spring, the format label, the size actions and the percentage menu.
// positionnerBarres then places the bars.
TFrameWeb::TFrameWeb(AppContext &ctx, QWidget *parent) : QWidget(parent), m_ctx(ctx), ui(std::make_unique<Ui::TFrameWeb>())
{
    ui->setupUi(this);
    // Each frame gets its own numbered object name (FrameWeb1, FrameWeb2, ...).
    static int compteur = 0;
    setObjectName(QStringLiteral("FrameWeb%1").arg(++compteur));
    log(QStringLiteral("FrameWebs"), QStringLiteral("CreationFrameWebs"));
    for (int i = 0; i < 2; ++i) {
        m_barres[i] = new QToolBar(this);
        m_barres[i]->setObjectName(QStringLiteral("BarreCentrale%1").arg(i + 1));
        m_barres[i]->setIconSize(QSize(16, 16));
        m_barres[i]->hide();
    }
    QToolBar *b = m_barres[0];
    auto *options = new QToolButton(b);
    options->setObjectName(QStringLiteral("BtnOptionsAffichage"));
    options->setText(rs("[H]Options d'affichage ..."));
    options->setPopupMode(QToolButton::InstantPopup);
    m_menuOptions = new QMenu(options);
    m_menuOptions->setObjectName(QStringLiteral("MenuOptionsAffichage"));
    options->setMenu(m_menuOptions);
    b->addWidget(options);
    const struct {
        const char *nom, *texte;
        double facteur;
    } zooms[] = {{"MnuZoomPlus", "[fweb07]Agrandir le texte", 1.1},
                 {"MnuZoomMoins", "[fweb08]Réduire le texte", 1 / 1.1},
                 {"MnuZoomNormal", "[fweb09]Taille normale du texte", 0}};
    for (const auto &z : zooms) {
        QAction *a = m_menuOptions->addAction(rs(z.texte));
        a->setObjectName(QString::fromLatin1(z.nom));
        // Only the principal frame zooms. A factor of 0 resets to 1.0; otherwise the current zoom
        // is multiplied, e.g. 1.0 → 1.1 with Agrandir, then back to 1.0 with Réduire.
        connect(a, &QAction::triggered, this, [this, f = z.facteur] {
            if (principal)
                setZoom(f == 0 ? 1.0 : m_zoom * f);
        });
    }
    creerCommandes();
    m_barres[0]->addWidget(ui->LabelInformation);
    auto *ressort = new QWidget(b);
    ressort->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_ressort = b->addWidget(ressort);
    b->addWidget(ui->LabelFormat);
    const struct {
        const char *nom, *texte;
        int k;
    } tailles[] = {{"BtnReduit", "[fweb10]Minimize la zone d'affichage des messages", 0},
                   {"BtnAugmente", "[fweb11]Maximize la zone d'affichage des messages", 10},
                   {"BtnChangeZoom2", "[fweb12]Redonne la taille intiale", 255}};
    static const QString symboles[] = {QStringLiteral("▁"), QStringLiteral("█"), QStringLiteral("▣")};
    int n = 0;
    for (const auto &t : tailles) {
        QAction *a = b->addAction(symboles[n++]);
        a->setObjectName(QString::fromLatin1(t.nom));
        a->setToolTip(rs(t.texte));
        // Only the principal frame emits the size command; k is passed to the receiver as is.
        connect(a, &QAction::triggered, this, [this, k = t.k] {
            if (principal)
                emit commandeTaille(k);
        });
    }
    auto *pourcent = new QToolButton(b);
    pourcent->setObjectName(QStringLiteral("BtnTaillePourcent"));
    pourcent->setText(QStringLiteral("%"));
    pourcent->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(pourcent);
    // The percentage entries send k = 1 to 9 for 10 % to 90 %.
    for (int k = 1; k <= 9; ++k) {
        QAction *a = menu->addAction(QStringLiteral("%1 %").arg(k * 10));
        a->setObjectName(QStringLiteral("N%101").arg(k));
        connect(a, &QAction::triggered, this, [this, k] {
            if (principal)
                emit commandeTaille(k);
        });
    }
    pourcent->setMenu(menu);
    b->addWidget(pourcent);
    // The stored percentage is clamped to 25..500 before becoming a factor: 150 gives 1.5, 10
    // gives 0.25.
    if (m_ctx.config)
        m_zoom = std::clamp(m_ctx.config->readInteger(kSection, QStringLiteral("Zoom"), 100), 25, 500) / 100.0;
    ui->LabelInformation->clear();
    ui->LabelFormat->clear();
    positionnerBarres(0);
}

TFrameWeb::~TFrameWeb()
{
    // The plug-in hears of the view's end while the view still exists.
    if (crochets && vue())
        crochets->AvantDestructionVue();
    // Stops following remote pictures for the last page before the view goes.
    suivreImagesDistantes(QUrl(), false);
    // The page goes before its profile's users are torn down, and after the view: a view left
    // without its page makes a new one of its own as it is hidden on its way out.
    if (m_web) {
        QWebEnginePage *page = m_web->page();
        delete m_web;
        delete page;
    }
}

void TFrameWeb::log(const QString &where, const QString &text) const
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(where, text);
}

void TFrameWeb::beep() const
{
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
}

qint64 TFrameWeb::maintenant() const
{
    return m_ctx.now().toMSecsSinceEpoch();
}

TFrameWeb::Moteur TFrameWeb::moteur() const
{
    return m_moteur;
}

// Null before creerVue, when no view is to be made, or when making one threw.
QWidget *TFrameWeb::vue() const
{
    if (m_web)
        return m_web;
    return m_texte;
}

QWebEngineView *TFrameWeb::vueWeb() const
{
    return m_web;
}

QTextBrowser *TFrameWeb::vueTexte() const
{
    return m_texte;
}

// Run by root, the web engine's sandbox refuses to start and takes the process down with it; the text
// view shows the same pages. Whoever turned the sandbox off on purpose keeps the engine.
static bool moteurWebRefuse()
{
    // Not root, or a sandbox turned off by QTWEBENGINE_DISABLE_SANDBOX: the engine is used.
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    // Root with --no-sandbox among the engine's flags keeps the engine too.
    return !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

void TFrameWeb::creerVue()
{
    if (m_vueCreee)
        return;
    // Set before any way out, so a skipped or failed creation is never retried; vue() then stays
    // null and AfficherHTML only logs.
    m_vueCreee = true;
    log(QStringLiteral("CreationZoneAffichage"), QStringLiteral("1"));
    if (m_ctx.flags.noWeb)
        return;
    const bool refuse = moteurWebRefuse();
    if (refuse)
        log(QStringLiteral("CreationZoneAffichage"),
            QStringLiteral("administrateur : le moteur web refuse de démarrer, affichage en texte simple"));
    // The text view is used when the engine would be refused or the options ask for the simple
    // view.
    const bool simple = refuse || (m_ctx.options && m_ctx.options->VueHTMLSimple);
    try {
        if (simple) {
            m_texte = new NavigateurTexte(this);
            m_texte->setObjectName(QStringLiteral("VueTexte"));
            m_texte->installEventFilter(this);
            m_moteur = Moteur::Texte;
        } else {
            m_web = new QWebEngineView(this);
            m_web->setObjectName(QStringLiteral("EmbeddedWB1"));
            // The page's profile is built for the display and smileys folders, the only ones the
            // view serves.
            auto *page = new PageVue(profilVue(m_ctx.folders.displayFolder(), m_ctx.folders.smileysFolder()), this);
            m_web->setPage(page);
            m_web->setContextMenuPolicy(Qt::NoContextMenu);
            page->setZoomFactor(m_zoom);
            log(QStringLiteral("CreationZoneAffichage"), QStringLiteral("2"));
            // Any load in progress counts as loading and makes the document not ready until
            // finChargement.
            connect(page, &QWebEnginePage::loadStarted, this, [this] {
                m_chargement = true;
                m_documentPret = false;
            });
            // Every finished load, the empty document's or a page's, goes through finChargement,
            // which tells them apart by m_coquille.
            connect(page, &QWebEnginePage::loadFinished, this, &TFrameWeb::finChargement);
            // A page cannot close the view: the close request is left unanswered.
            m_moteur = Moteur::Web;
            // The empty document is ready before the first page is written: every page is a swap.
            if (echangerPages)
                chargerCoquille();
        }
        ui->LayoutVue->addWidget(vue());
        log(QStringLiteral("CreationZoneAffichage"), QStringLiteral("4"));
        // The handle is the view control itself, opaque to the plug-in.
        if (crochets)
            crochets->ApresCreationVue(quintptr(vue()));
    } catch (const std::exception &e) {
        // A throw leaves no usable engine; views made before the throw stay as they are.
        log(QStringLiteral("FrameWebs.Exception"), QString::fromUtf8(e.what()));
        m_moteur = Moteur::Aucun;
    }
}

void TFrameWeb::AfficherHTML(const QString &page, bool verifierCadres, const QByteArray &contenu)
{
    // Content handed in with the page is kept so that a swap of that same page uses it instead of
    // reading the file; without content, nothing is kept.
    m_pageConnue = contenu.isEmpty() ? QString() : page;
    m_contenuConnu = contenu;
    creerVue();
    if (!vue()) {
        log(QStringLiteral("FrameWebs"), QStringLiteral("xEmbeddedWB1=nil"));
        return;
    }
    log(QStringLiteral("AfficherHTML"), QStringLiteral("Page \"") + page + u'"');
    // Without options, pages always replace the current load at once.
    const bool force = !m_ctx.options || m_ctx.options->AfficheHTMLForce;
    // While a page loads, only the newest request waits: each call overwrites the waiting page.
    // After 5 s of waiting the next call forces its page, e.g. first wait at 1000 ms, call at 7000
    // ms → 6000 > 5000 → shown now.
    if (!force && m_chargement) {
        if (m_debutAttente != 0 && maintenant() - m_debutAttente > 5000) {
            log(QStringLiteral("AfficherHTML"), QStringLiteral("forçage nouvelle page"));
            m_pageEnAttente.clear();
            m_debutAttente = 0;
            AfficherHTMLInterne(page, verifierCadres, distantPermis());
            return;
        }
        // The waiting page is shown by documentComplet when the current load ends.
        log(QStringLiteral("AfficherHTML"), QStringLiteral("attente"));
        if (m_debutAttente == 0)
            m_debutAttente = maintenant();
        m_pageEnAttente = page;
        m_verifierEnAttente = verifierCadres;
        m_distantEnAttente = distantPermis();
        return;
    }
    m_pageEnAttente.clear();
    AfficherHTMLInterne(page, verifierCadres, distantPermis());
}

bool TFrameWeb::distantPermis() const
{
    return imagesDistantes || (m_ctx.options && m_ctx.options->ImagesDistantes);
}

void TFrameWeb::AfficherHTMLInterne(const QString &page, bool verifierCadres, bool distant)
{
    log(QStringLiteral("AfficherHTMLInterne"), QStringLiteral("Page \"") + page + u'"');
    const QString aff = m_ctx.folders.displayFolder(), smi = m_ctx.folders.smileysFolder();
    // A page from the smileys folder clears the format label.
    if (!cheminDansDossier(page, smi).isEmpty())
        setFormat(QString());
    m_verifierCadres = verifierCadres;
    m_reponseCadres = 0;
    // A new page resets the frame answer, so the inline-frame question is asked at most once per
    // page.
    m_documentPret = false;
    // The text view shows only pages of the two folders; a page outside them, or one that cannot
    // be read, beeps and leaves the view as it was.
    if (m_texte) {
        if (!cheminDansDossier(page, aff).isEmpty() || !cheminDansDossier(page, smi).isEmpty())
            if (static_cast<NavigateurTexte *>(m_texte.data())->charger(page)) {
                m_pageCourante = page;
                m_documentPret = true;
                pageAffichee();
                return;
            }
        beep();
        return;
    }
    if (!m_web)
        return;
    // urlVue gives an empty URL for a file outside both folders.
    const QUrl url = urlVue(page, aff, smi);
    if (url.isEmpty()) {
        // Only the two folders are served; anything else never reaches the engine.
        log(QStringLiteral("AfficherHTMLInterne"), QStringLiteral("hors des dossiers d'affichage"));
        beep();
        return;
    }
    // Raising the display number makes callbacks, timers and console markers from earlier pages be
    // ignored.
    ++m_numeroAffichage;
    m_echangeEnCours = false;
    m_pageCourante = page;
    m_chargement = true;
    // A swappable page goes into the empty document if it is ready. Otherwise the page is
    // remembered and the empty document is loaded if absent; if it is already loading,
    // coquilleChargee swaps the page in.
    if (echangeable(page, distant)) {
        suivreImagesDistantes(QUrl(), false);
        if (m_coquille == Coquille::Prete) {
            echanger(page);
            return;
        }
        m_pageAEchanger = page;
        if (m_coquille == Coquille::Absente)
            chargerCoquille();
        return;
    }
    // A full load replaces the empty document, so it is marked absent. The expected URL lets
    // avantNavigation accept this navigation, which is not a click.
    m_pageAEchanger.clear();
    m_coquille = Coquille::Absente;
    m_urlAttendue = url.toString();
    suivreImagesDistantes(url, distant);
    m_web->load(url);
}

bool TFrameWeb::echangeable(const QString &page, bool distant) const
{
    // Remote pictures are allowed per loaded page; pages of other folders resolve their links elsewhere.
    if (!echangerPages || m_coquilleEnEchec || distant || !m_web)
        return false;
    // Only regular files up to 8 MiB are swapped; larger pages are loaded.
    const QFileInfo f(page);
    if (!f.isFile() || f.size() > kTailleEchangeMax)
        return false;
    // The file's own folder must be one of the two folders exactly; a file in a subfolder is
    // loaded instead.
    const QString dossier = f.canonicalPath();
    return dossier == QFileInfo(m_ctx.folders.displayFolder()).canonicalFilePath()
        || dossier == QFileInfo(m_ctx.folders.smileysFolder()).canonicalFilePath();
}

void TFrameWeb::feuilleStyleModifiee()
{
    // The next swap reloads the empty document with the new sheet; one still loading is left to
    // finish.
    if (m_coquille == Coquille::Prete)
        m_coquille = Coquille::Absente;
    // The engine keeps what it fetched by address: the sheet's address has not changed.
    if (m_web)
        m_web->page()->profile()->clearHttpCache();
}

void TFrameWeb::chargerCoquille()
{
    m_coquille = Coquille::Chargement;
    // Recorded so that avantNavigation accepts the empty document's load.
    m_urlAttendue = urlCoquille().toString();
    m_web->load(urlCoquille());
}

void TFrameWeb::pageAffichee()
{
    if (crochets)
        crochets->PageAffichee();
    emit pageChargee();
}

void TFrameWeb::finChargement(bool ok)
{
    if (m_coquille == Coquille::Chargement)
        coquilleChargee(ok);
    else
        documentComplet(ok);
}

void TFrameWeb::coquilleChargee(bool ok)
{
    // The empty document is ready only if the load succeeded and the view really holds its URL.
    // Otherwise the failure flag is set, and echangeable refuses every later swap.
    m_coquille = ok && m_web && estUrlCoquille(m_web->url()) ? Coquille::Prete : Coquille::Absente;
    if (m_coquille == Coquille::Absente) {
        log(QStringLiteral("DocumentComplete"), QStringLiteral("document vide en échec, pages chargées"));
        m_coquilleEnEchec = true;
    }
    // The remembered page is taken once.
    const QString page = std::exchange(m_pageAEchanger, QString());
    // A page queued by AfficherHTML goes first through documentComplet, which shows it. Else the
    // remembered page is swapped in, or loaded normally if the empty document failed. Else nothing
    // is pending and loading ends.
    if (!m_pageEnAttente.isEmpty()) {
        documentComplet(ok);
    } else if (!page.isEmpty()) {
        if (m_coquille == Coquille::Prete)
            echanger(page);
        else
            AfficherHTMLInterne(page, m_verifierCadres);
    } else {
        m_chargement = false;
        m_debutAttente = 0;
    }
}

void TFrameWeb::echanger(const QString &page)
{
    QByteArray contenu;
    // The known content serves only the page it came with, and only once.
    if (!m_pageConnue.isEmpty() && page == m_pageConnue) {
        contenu = std::exchange(m_contenuConnu, {});
        m_pageConnue.clear();
    } else {
        // An unreadable file ends loading with a beep; the empty document keeps its previous page.
        QFile f(page);
        if (!f.open(QIODevice::ReadOnly)) {
            m_chargement = false;
            beep();
            return;
        }
        contenu = f.readAll();
    }
    m_documentPret = false;
    // Parsed apart (nothing of it runs or loads there), then put in place: what would act on the
    // document rather than show (base, refresh, policies) is dropped, the empty document's policy
    // stays, the head elements the pages share (the style sheet) stay loaded, and the view goes
    // back to the top.
    static const QString script = QStringLiteral(
        "(function(a){try{var n=new DOMParser().parseFromString(a[0],'text/html');"
        "var x=n.querySelectorAll('base,meta[http-equiv]');for(var i=0;i<x.length;i++)x[i].remove();"
        // A page of another folder than the empty document's: its relative links made whole first.
        "if(a[2]){var u=n.querySelectorAll('[src],[href],[background]');for(var i=0;i<u.length;i++)"
        "['src','href','background'].forEach(function(t){var v=u[i].getAttribute(t);"
        "if(v!==null&&v.charAt(0)!=='#')try{u[i].setAttribute(t,new URL(v,a[2]).href);}catch(e){}});}"
        "var d=document.documentElement,h=document.head;"
        "for(var i=d.attributes.length-1;i>=0;i--)d.removeAttribute(d.attributes[i].name);"
        "for(var i=0;i<n.documentElement.attributes.length;i++){var t=n.documentElement.attributes[i];"
        "d.setAttribute(t.name,t.value);}"
        "var v=[].filter.call(h.children,function(e){return !e.hasAttribute('data-vostrel-coquille');}),"
        "w=[].slice.call(n.head.children),k=0;"
        "while(k<v.length&&k<w.length&&v[k].isEqualNode(w[k]))k++;"
        "for(var i=k;i<v.length;i++)v[i].remove();"
        "for(var i=k;i<w.length;i++)h.appendChild(document.adoptNode(w[i]));"
        "var b=document.adoptNode(n.body||n.createElement('body'));"
        "if(document.body)d.replaceChild(b,document.body);else d.appendChild(b);"
        "window.scrollTo(0,0);"
        // Loaded (and marked ready) once its style sheets and pictures are, as a load waits for
        // them. Painted is told by the view's widget: animation frames asked for here would keep
        // the engine drawing frame after frame, and the next page would wait for its clock.
        "var r=[].filter.call(document.images,function(i){return !i.complete&&i.loading!=='lazy';}).concat("
        "[].filter.call(h.querySelectorAll('link[rel~=stylesheet]'),function(l){return !l.sheet;})),q=r.length+1,"
        "f=function(){if(--q===0){d.setAttribute('data-vostrel','ready');console.info('%2'+a[1]);}};"
        "r.forEach(function(e){e.addEventListener('load',f,{once:true});e.addEventListener('error',f,{once:true});});"
        "f();return 1;}catch(e){return 'E'+e.message;}})(%1)");
    // In the script, head children marked data-vostrel-coquille are never removed. Of the others,
    // the common leading run of equal nodes stays, and the rest is replaced: for [sheet, style A]
    // against [sheet, style B], the sheet stays and style B replaces A. The count q starts at
    // pending resources + 1, and the final f() call removes the extra, so with nothing pending the
    // page is marked ready at once.
    const QString html = QString::fromUtf8(contenu);
    const QString aff = m_ctx.folders.displayFolder();
    // Display-folder pages share the empty document's base. For others, the page's URL is passed
    // so the script makes their relative links whole.
    const QString base = cheminDansDossier(page, aff).isEmpty()
        ? urlVue(page, aff, m_ctx.folders.smileysFolder()).toString()
        : QString();
    // The callback may run after the frame is gone or after another page started; the pointer and
    // number check both.
    QPointer<TFrameWeb> moi(this);
    const quint64 numero = m_numeroAffichage;
    m_echangeEnCours = true;
    // Both placeholders are filled in one pass, so a "%2" inside the page's HTML is not replaced
    // by the marker.
    m_web->page()->runJavaScript(script.arg(json({html, double(numero), base}), kMarqueChargee), kMondeProgramme,
                                 [moi, numero, page](const QVariant &v) {
        if (!moi || numero != moi->m_numeroAffichage)
            return;
        // Result 1 means the swap is in place. The 5-second timer then completes it with marquee
        // false if the loaded marker never came; if it did come, echangeCharge finds no swap in
        // progress and ignores the timer.
        if (v.toInt() == 1) {
            // A resource that never answers does not keep the page from being ready.
            QTimer::singleShot(5000, moi.data(), [moi, numero] {
                if (moi)
                    moi->echangeCharge(numero, false);
            });
            return;
        }
        // Loaded the usual way from now on.
        moi->log(QStringLiteral("DocumentComplete"), QStringLiteral("échange en échec : ") + v.toString());
        // A script failure switches off swapping for good and loads this page the usual way.
        moi->m_coquilleEnEchec = true;
        moi->m_coquille = Coquille::Absente;
        moi->AfficherHTMLInterne(page, moi->m_verifierCadres);
    });
}

void TFrameWeb::echangeCharge(quint64 numero, bool marquee)
{
    // Only the first completion of the current swap counts, whether marker or timer.
    if (numero != m_numeroAffichage || !m_echangeEnCours)
        return;
    m_echangeEnCours = false;
    // The next paint of the view's widget shows the page (the engine's widget, watched for keys too);
    // a page that changed nothing on the screen brings no paint, and is painted as it stands.
    m_peintureAttendue = numero;
    // If no paint event of the engine's widget comes within 500 ms while it is visible, the page
    // is reported painted anyway.
    QTimer::singleShot(500, this, [this, numero] {
        if (m_peintureAttendue == numero && m_clavier && m_clavier->isVisible()) {
            m_peintureAttendue = 0;
            peinte(numero);
        }
    });
    // From the 5-second timer, marquee is false, so documentComplet marks the page ready itself.
    documentComplet(true, marquee);
}

void TFrameWeb::peinte(quint64 numero)
{
    // Each display is reported painted at most once; late reports of earlier displays are dropped.
    if (numero != m_numeroAffichage || numero == m_numeroPeint)
        return;
    m_numeroPeint = numero;
    emit pagePeinte();
}

void TFrameWeb::documentComplet(bool ok, bool marquee)
{
    m_chargement = false;
    log(QStringLiteral("DocumentComplete"), ok ? QStringLiteral("ok") : QStringLiteral("échec"));
    m_debutAttente = 0;
    // A page that waited during this load replaces it at once; the finished page gets no
    // pageChargee.
    if (!m_pageEnAttente.isEmpty()) {
        const QString page = std::exchange(m_pageEnAttente, QString());
        AfficherHTMLInterne(page, m_verifierEnAttente, m_distantEnAttente);
        return;
    }
    // A failed load beeps and leaves the document not ready.
    if (!ok) {
        beep();
        return;
    }
    m_documentPret = true;
    // The engine gives its keys to a child it makes once the page renders.
    if (QWidget *clavier = m_web->focusProxy(); clavier && clavier != m_clavier) {
        m_clavier = clavier;
        clavier->installEventFilter(this);
    }
    // The page's own code is not run for articles; the program marks the page ready itself, and
    // tells when the page has been painted: the second animation frame starts once the first,
    // which drew the page, has been handed over. A swapped page is marked by its own script and
    // told painted by the view's widget.
    if (!marquee)
        m_web->page()->runJavaScript(QStringLiteral("document.documentElement.setAttribute('data-vostrel','ready');"
                                                    "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                                                    "console.info('%1%2');});});")
                                         .arg(kMarquePeinte)
                                         .arg(m_numeroAffichage),
                                     kMondeProgramme);
    // The commands are refreshed before the host and plug-in hear of the page.
    majCommandes();
    pageAffichee();
}

bool TFrameWeb::avantNavigation(const QUrl &url, bool lienClique, bool cadrePrincipal)
{
    const QString aff = m_ctx.folders.displayFolder(), smi = m_ctx.folders.smileysFolder();
    // The navigation the frame itself started is let through once, then forgotten.
    if (cadrePrincipal && !lienClique && !m_urlAttendue.isEmpty() && url.toString() == m_urlAttendue) {
        m_urlAttendue.clear();
        return true;
    }
    // The empty document's address is never navigated to from outside; only a clicked anchor in
    // the swapped page is allowed to scroll.
    if (cadrePrincipal && estUrlCoquille(url)) {
        // The empty document holds the page shown: a link to one of its anchors only scrolls.
        return lienClique && url.hasFragment() && m_coquille == Coquille::Prete;
    }
    const Options *o = m_ctx.options;
    // Inline frames take no part in link handling.
    if (!cadrePrincipal) {
        // Inline frames: only pages of the two folders, and only when the user lets them.
        if (fichierDeUrlVue(url, aff, smi).isEmpty())
            return false;
        // When no check is asked for, or the option to remove inline frames is off, folder frames
        // show.
        if (!m_verifierCadres || !o || !o->EnleverIFrame)
            return true;
        // When the user is not to be asked, inline frames are blocked.
        if (!o->InfoEnleverIFrame)
            return false;
        // The question is asked once per page: Yes blocks (-1), any other answer allows (1), and
        // the answer holds for the rest of the page's frames.
        if (m_reponseCadres == 0 && m_ctx.asker)
            m_reponseCadres =
                m_ctx.asker->question(rs("[fweb06]le message html semble comporter des IFrames. Empêcher leur affichage ?"))
                    == Answer::Yes
                ? -1
                : 1;
        return m_reponseCadres == 1;
    }
    QString texte;
    // Addresses of the view's own scheme are turned back into a file of the two folders; one
    // outside them is refused with a beep.
    if (url.scheme() == QLatin1StringView(kSchemaVue)) {
        texte = fichierDeUrlVue(url, aff, smi);
        if (texte.isEmpty()) {
            beep();
            return false;
        }
    } else {
        texte = QUrl::fromPercentEncoding(url.toEncoded());
    }
    // The link is classed before the click test; only the log uses it for a navigation that was
    // not a click.
    const DecisionLien d = classerLien(texte, aff, smi);
    // Refresh, redirect or form: a page never moves the view by itself.
    if (!lienClique) {
        // Refresh, redirect or form: a page never moves the view by itself.
        log(QStringLiteral("BeforeNavigate"), QStringLiteral("refusé : ") + url.toString());
        return false;
    }
    // A page to show in the view: the text browser's own click handler loads it after this returns
    // true.
    if (d.action == ActionLien::DansVue) {
        if (m_texte)
            return true;
        // The engine loads that page in place of the empty document.
        m_pageCourante = d.texte;
        // For the engine this is a full load, so the empty document is given up. The number is
        // raised so that pending swap callbacks are dropped.
        m_pageAEchanger.clear();
        m_coquille = Coquille::Absente;
        ++m_numeroAffichage;
        return true;
    }
    // Only the principal frame acts on links; focus returns to the view and the engine never
    // navigates.
    if (principal)
        traiterLien(d, texte, QString::fromUtf8(url.toEncoded()));
    if (QWidget *v = vue())
        v->setFocus();
    return false;
}

void TFrameWeb::traiterLien(const DecisionLien &d, const QString &url, const QString &urlEncodee)
{
    const Options *o = m_ctx.options;
    const bool confirmer = o && o->ConfirmerURL;
    switch (d.action) {
    case ActionLien::Rafraichir:
        if (actions.rafraichir)
            actions.rafraichir(false);
        break;
    case ActionLien::FormatHtml:
        if (actions.rafraichir)
            actions.rafraichir(true);
        break;
    case ActionLien::ListeForums:
        // A negative forum-list number is refused with a beep.
        if (d.nombre < 0)
            beep();
        else if (actions.listeForums)
            actions.listeForums(d.nombre);
        break;
    case ActionLien::PageImage: {
        // The link text goes through the charset header decoder, when there is one, before being
        // looked up as a file of the display folder.
        const QString nom = charsets ? charsets->DecodeHeader(d.texte) : d.texte;
        const QString fichier = fichierDuDossier(nom, m_ctx.folders.displayFolder());
        if (fichier.isEmpty())
            beep();
        else if (actions.afficherImage)
            actions.afficherImage(fichier);
        break;
    }
    case ActionLien::News:
        if (actions.ouvrirNewsUrl)
            actions.ouvrirNewsUrl(d.texte, true);
        break;
    case ActionLien::Mail:
        // With ConfirmerURL, the mail is composed only on a Yes.
        if (confirmer && m_ctx.asker
            && m_ctx.asker->question(rsf("[fweb01]Envoyer un mail à %s", {d.texte})) != Answer::Yes)
            break;
        if (actions.composerMail)
            actions.composerMail(d.texte);
        break;
    case ActionLien::LienMessage:
        // The link is first tried as a news address; with no handler, or when the handler returns
        // false, the mail-link menu is offered.
        if (!actions.ouvrirNewsUrl || !actions.ouvrirNewsUrl(d.texte, false)) {
            if (actions.menuLienMail)
                actions.menuLienMail(d.texte);
        }
        break;
    case ActionLien::Externe:
        ouvrirExterne(d.texte, urlEncodee);
        break;
    case ActionLien::DansVue:
        break;
    case ActionLien::Refuse:
        log(QStringLiteral("BeforeNavigate"), QStringLiteral("lien refusé : ") + url);
        beep();
        break;
    }
}

void TFrameWeb::ouvrirExterne(const QString &texte, const QString &url)
{
    const Options *o = m_ctx.options;
    if (o && o->ConfirmerURL && m_ctx.asker
        && m_ctx.asker->question(rsf("[fweb02]Ouvrir le lien : %s", {texteQuestionLien(texte)})) != Answer::Yes)
        return;
    // When the default program is not wanted, the host's callback chooses it, or the option's
    // program when there is no callback.
    QString programme;
    if (o && !o->ProgrammeURLDefaut)
        programme = actions.programmePourUrl ? actions.programmePourUrl() : o->ProgrammeURL;
    bool ok;
    // No program: the system's handler opens the strictly parsed URL.
    if (programme.trimmed().isEmpty()) {
        ok = QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    } else {
        // A program path, or a path with its own arguments split without a shell; the URL is one argument.
        QStringList args;
        // A value that is not an existing file is split into a program and its arguments, e.g.
        // `browser --new-tab` → program `browser`, args [--new-tab, url].
        if (!QFileInfo(programme).isFile()) {
            args = QProcess::splitCommand(programme);
            programme = args.isEmpty() ? QString() : args.takeFirst();
        }
        args << url;
        // actions.lancer, when set, replaces the detached start. An empty program or a failed
        // start beeps.
        ok = !programme.isEmpty()
            && (actions.lancer ? actions.lancer(programme, args) : QProcess::startDetached(programme, args));
    }
    if (!ok)
        beep();
}

// Result codes passed to `resultat`: -1 no document ready; 0 no element with that id; -2 no id
// given and no element with the empty id; 1 done; -10 the script failed (a notice is shown unless
// silent). A property the element has that is not a method, such as value, is assigned; any other
// name is set as an attribute.
void TFrameWeb::ModifElement(const QString &id, const QString &attribut, const QString &valeur, bool silencieux,
                             std::function<void(int)> resultat)
{
    if (!m_documentPret || !m_web) {
        if (resultat)
            resultat(-1);
        return;
    }
    // With several elements of that id, the first in document order is changed.
    static const QString script = QStringLiteral(
        "(function(a){try{var id=a[0],n=a[1],v=a[2],e=null;"
        "if(id){var t=document.getElementsByTagName('*');for(var i=0;i<t.length;i++)if(t[i].id===id){e=t[i];break;}"
        "if(!e)return 0;}else{e=document.getElementById('');if(!e)return -2;}"
        "e.getAttribute(n);if(n in e&&typeof e[n]!=='function')e[n]=v;else e.setAttribute(n,v);return 1;"
        "}catch(x){return 'E'+x.message;}})(%1)");
    QPointer<TFrameWeb> moi(this);
    m_web->page()->runJavaScript(script.arg(json({id, attribut, valeur})), kMondeProgramme,
                                 [moi, silencieux, resultat](const QVariant &v) {
                                     // A string result means the script caught an error; the text
                                     // after its leading 'E' is the message. `resultat` is called
                                     // even if the frame is gone.
                                     int r = v.typeId() == QMetaType::QString ? -10 : v.toInt();
                                     if (r == -10 && moi && !silencieux && moi->m_ctx.notifier)
                                         moi->m_ctx.notifier->error(QStringLiteral("Erreur dans ModifElement : ")
                                                                    + v.toString().mid(1));
                                     if (resultat)
                                         resultat(r);
                                 });
}

void TFrameWeb::texteSelectionne(bool garderSelection, std::function<void(const QString &)> resultat)
{
    const bool normale = m_ctx.options && m_ctx.options->CitationNormale;
    // In the text view the answer is given at once: plain selected text, paragraph separators
    // turned into CR LF, selection cleared unless it is to be kept.
    if (m_texte) {
        QString s = m_texte->textCursor().selectedText();
        s.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
        if (!garderSelection) {
            QTextCursor c = m_texte->textCursor();
            c.clearSelection();
            m_texte->setTextCursor(c);
        }
        resultat(s);
        return;
    }
    // With no view at all the answer is an empty string.
    if (!m_web) {
        resultat(QString());
        return;
    }
    // The engine's own serialisation of the selected fragment, ancestors (quote levels) included.
    static const QString script = QStringLiteral(
        "(function(garder){var s=window.getSelection(),h='';if(s&&s.rangeCount){var d=document.createElement('div');"
        "for(var i=0;i<s.rangeCount;i++){var r=s.getRangeAt(i),c=r.commonAncestorContainer;"
        "var f=r.cloneContents();"
        "for(var p=c.nodeType===1?c:c.parentNode;p&&p.nodeType===1&&p!==document.body;p=p.parentNode){"
        "var q=p.cloneNode(false);q.appendChild(f);f=q;}d.appendChild(f);}"
        "h=d.innerHTML;if(!garder)s.removeAllRanges();}return h;})(%1)");
    // Each range's fragment is wrapped in shallow copies of its ancestors up to the body, so
    // nested quotes keep their levels. texteDeSelection then turns the HTML into text, as asked by
    // CitationNormale.
    m_web->page()->runJavaScript(script.arg(garderSelection ? QStringLiteral("true") : QStringLiteral("false")),
                                 kMondeProgramme, [resultat, normale](const QVariant &v) {
                                     resultat(texteDeSelection(v.toString(), normale));
                                 });
}

bool TFrameWeb::eventFilter(QObject *watched, QEvent *event)
{
    // A paint of the engine's widget while a display waits is reported after the paint ends;
    // taking the number out makes it count once.
    if (event->type() == QEvent::Paint && m_peintureAttendue && watched && watched == m_clavier) {
        // Told once the paint is over.
        QTimer::singleShot(0, this, [this, numero = std::exchange(m_peintureAttendue, 0)] { peinte(numero); });
    }
    const bool touche = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    // Keys are handled only in the principal frame, on the engine's key widget or the text view.
    if (touche && principal && watched && (watched == m_clavier || watched == m_texte)) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Tab without modifiers goes to the surTabulation hook; the key is consumed only when the
        // hook returns true.
        if (event->type() == QEvent::KeyPress && k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier
            && surTabulation && surTabulation())
            return true;
        // The view would take some keys for itself (Space scrolls): the command lists come first,
        // and the key is run here rather than by the shortcut map, the frame's list before the window's.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override keeps the view and the shortcut map from taking a key the
            // command lists handle.
            if (toucheCommande(k, false)) {
                event->accept();
                return true;
            }
        } else if (toucheCommande(k, true)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameWeb::InformationBarreCentrale(const QString &texte, int nonLu)
{
    QLabel *l = ui->LabelInformation;
    l->setText(texte);
    QPalette p = l->parentWidget() ? l->parentWidget()->palette() : palette();
    // With at least one unread message the text takes the BarreWeb colour: low byte red, next
    // green, next blue, e.g. 0x0000FF → red 255. Otherwise the parent's palette is taken back,
    // which undoes an earlier colour.
    if (nonLu >= 1 && m_ctx.options) {
        const uint32_t c = m_ctx.options->BarreWeb;
        // Navigation commands are enabled only while there are unread messages.
        p.setColor(QPalette::WindowText, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    }
    l->setPalette(p);
    for (QAction *a : std::as_const(m_navigation))
        a->setEnabled(nonLu > 0);
}

void TFrameWeb::setFormat(const QString &texte, const QString &explication)
{
    ui->LabelFormat->setText(texte);
    ui->LabelFormat->setToolTip(explication);
}

void TFrameWeb::setCommandesNavigation(const QList<QAction *> &commandes)
{
    m_navigation = commandes;
    // The commands go before bar 0's second action, right after the options button; if bar 0 has
    // no second action, they are appended.
    QAction *avant = m_barres[0]->actions().value(1);
    m_barres[0]->insertActions(avant, commandes);
}

// 999 stands for a bar that is not shown, and for any number other than 1 or 2.
int TFrameWeb::positionBarre(int barre) const
{
    return barre >= 1 && barre <= 2 ? m_positions[barre - 1] : 999;
}

void TFrameWeb::positionnerBarres(int layout)
{
    const Options *o = m_ctx.options;
    const bool double_ = o && o->BarreCentraleDouble;
    const int choix[2] = {o ? int(o->PositionBarreCentrale1) : 0, o ? int(o->PositionBarreCentrale2) : 0};
    for (int i = 0; i < 2; ++i) {
        // A stored choice of 1 to 4 is kept; any other value takes positionBarreAuto for the
        // layout.
        int p = choix[i] >= 1 && choix[i] <= 4 ? choix[i] : positionBarreAuto(layout);
        // Bar 1 is never shown for layouts 48 to 50, and bar 2 only with the double-bar option.
        if ((i == 0 && layout >= 48 && layout <= 50) || (i == 1 && !double_))
            p = 999;
        m_positions[i] = p;
    }
    // The information label lives in bar 2 when there are two bars.
    QLabel *info = ui->LabelInformation;
    // The information label is moved only when its bar changes: taken out of whichever bar holds
    // it, then added to bar 2 or put back before the spring in bar 0.
    QToolBar *porteur = double_ ? m_barres[1] : m_barres[0];
    if (info->parentWidget() != porteur) {
        for (QToolBar *b : m_barres)
            for (QAction *a : b->actions())
                if (b->widgetForAction(a) == info)
                    b->removeAction(a);
        if (double_)
            m_barres[1]->addWidget(info);
        else
            m_barres[0]->insertWidget(m_ressort, info);
        info->show();
    }
    for (int i = 0; i < 2; ++i) {
        QToolBar *b = m_barres[i];
        ui->GrilleWeb->removeWidget(b);
        const int p = m_positions[i];
        // Hidden bars also leave the grid, so they take no room.
        if (p == 999 || m_barresCachees) {
            b->hide();
            continue;
        }
        // Positions: 1 above, 2 below (horizontal); 3 left, 4 right (vertical), around the middle
        // cell (1, 1).
        b->setOrientation(p >= 3 ? Qt::Vertical : Qt::Horizontal);
        const int ligne = p == 1 ? 0 : p == 2 ? 2 : 1;
        const int colonne = p == 3 ? 0 : p == 4 ? 2 : 1;
        // Two bars on one side share the cell side by side.
        if (i == 1 && p == m_positions[0])
            ui->GrilleWeb->addWidget(b, p == 1 ? 0 : p == 2 ? 3 : 1, p == 3 ? 0 : p == 4 ? 3 : 1);
        else
            ui->GrilleWeb->addWidget(b, ligne, colonne);
        b->show();
    }
}

int TFrameWeb::epaisseurDocks(Qt::Orientation sens) const
{
    int total = 0;
    for (int i = 0; i < 2; ++i) {
        const int p = m_positions[i];
        // Bars counted are the placed bars visible within the frame.
        if (p == 999 || !m_barres[i]->isVisibleTo(const_cast<TFrameWeb *>(this)))
            continue;
        if (sens == Qt::Vertical && (p == 1 || p == 2))
            total += m_barres[i]->sizeHint().height();
        else if (sens == Qt::Horizontal && (p == 3 || p == 4))
            total += m_barres[i]->sizeHint().width();
    }
    return total;
}

void TFrameWeb::setZoom(double facteur)
{
    // The factor is kept within 0.25..5 and stored as a rounded percentage, e.g. 1.1 × 1.1 = 1.21
    // → 121.
    m_zoom = std::clamp(facteur, 0.25, 5.0);
    if (m_web)
        m_web->setZoomFactor(m_zoom);
    if (m_ctx.config)
        m_ctx.config->writeInteger(kSection, QStringLiteral("Zoom"), int(std::lround(m_zoom * 100)));
}

} // namespace vostrel
