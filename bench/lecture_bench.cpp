// Reading in the main window, through its real widgets: from a click on a stored message of about
// 20 KB to the page on the screen, read back from the X server (targets p50 <= 30 ms, p99 <= 80 ms;
// run under Xvfb with QT_QPA_PLATFORM=xcb); and next unread in a forum of 100,000 messages to the
// page request (target 50 ms). Beside the click, the engine alone putting the same pages in place by a
// script: the floor of the first figure on this machine.
#include "display/FrameAffiche.h"
#include "display/FrameArbreMessage.h"
#include "display/FrameWeb.h"
#include "display/ProfilVue.h"
#include "shell/AppContext.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormVostrel.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace vostrel;

namespace {

class NotifierMuet : public Notifier {
public:
    void warning(const QString &, bool) override {}
    void error(const QString &, bool) override {}

protected:
    void doBeep() override {}
    void playSoundFile(const QString &) override {}
};

// A main window on a fresh working root, offline, with one forum open.
struct Fenetre {
    QTemporaryDir dossier;
    NotifierMuet notifier;
    AppContext ctx;
    ConfigStore config;
    Options options;
    CommandLine cmd{QStringList{}};
    std::unique_ptr<StartupFolders> folders;
    std::unique_ptr<FormVostrel> w;
    TUnForum *forum = nullptr;

    Fenetre()
    {
        const QString racine = dossier.path() + u'/';
        ctx.folders.installRoot = ctx.folders.writableRoot = ctx.folders.workRoot = racine;
        ctx.folders.configFolder = racine + QStringLiteral("Config/");
        ctx.notifier = &notifier;
        config.open(racine + QStringLiteral("vostrel2.ini"));
        config.writeBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), false);
        config.writeBool(QStringLiteral("Init"), QStringLiteral("EnLigne"), false);
        ctx.config = &config;
        ctx.options = &options;
        options.Synchroniser = false;
        folders = std::make_unique<StartupFolders>(ctx);
        FormVostrel::Hooks hooks;
        hooks.trayAvailable = [] { return false; };
        hooks.startDetached = [](const QString &, const QStringList &) { return true; };
        w = std::make_unique<FormVostrel>(ctx, cmd, *folders, hooks);
        w->resize(1200, 800);
        w->show();
        attendre([this] { return w->statusText(1) == QStringLiteral("Prêt"); }, 20000);
        TMonServeur &reg = w->MonServeur();
        TUnServeur s;
        s.Adresse = QStringLiteral("news.bench.example");
        const int code = reg.EnregistrerServeur(reg.NouveauCodeServeur(), s, false)->Code;
        forum = reg.CreerForum(code, QStringLiteral("fr.bench.lecture"));
        w->SelectionneForum(forum, 0);
    }
    ~Fenetre()
    {
        w.reset();
        config.close();
    }
    static bool attendre(const std::function<bool()> &cond, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    TUnMessageMem *ajouter(int n, bool lu)
    {
        TUnMessageMem m;
        m.Numero = n;
        m.Date = 46000 + n / 1000.0;
        m.Taille = 20000;
        const QByteArray id = "<" + QByteArray::number(n) + "@bench.example>";
        m.Textes.setAll(id, QByteArray("Sujet " + QByteArray::number(n % 5000)), "Quelqu'un <q@example.org>", {});
        bool insere = false;
        TUnMessageMem *x = w->MonForum().AjouterMessage(m, {}, false, insere, {});
        if (x)
            x->Lu = lu;
        return x;
    }
};

// About 20 KB of plain text with quotes, links and a signature, as articles come. Every line
// carries the message's number, so that any strip of two pages on the screen tells them apart.
QByteArray article20k(int n)
{
    QByteArray a = "From: Quelqu'un <q@example.org>\r\nSubject: Sujet " + QByteArray::number(n)
        + "\r\nMessage-ID: <" + QByteArray::number(n) + "@bench.example>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    int i = 0;
    while (a.size() < 20000) {
        a += (i % 4 == 0 ? "> " : "") + QByteArray("Ligne ") + QByteArray::number(i)
            + " du message " + QByteArray::number(n)
            + ", avec un lien http://www.example.org/page et un sourire :-) pour voir.\r\n";
        ++i;
    }
    return a + "-- \r\nQuelqu'un\r\n";
}

void percentiles(benchmark::State &state, std::vector<double> &ms, const std::string &prefixe = {})
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    auto p = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    state.counters[prefixe + "p50_ms"] = p(0.50);
    state.counters[prefixe + "p99_ms"] = p(0.99);
}

double maintenantMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count())
        / 1000.0;
}

double mediane(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What the X server shows of the view: a strip across its top, read back on the program's own
// connection (so after every flush the program made). Asks for a look each time the engine's
// widget painted, once that paint has been flushed.
class EcranVue : public QObject {
    Q_DISABLE_COPY_MOVE(EcranVue)
public:
    EcranVue(QWidget *fenetre, QWebEngineView *vue) : m_fenetre(fenetre), m_vue(vue)
    {
        const QRect dansFenetre(vue->mapTo(fenetre, QPoint(0, 0)), vue->size());
        const QRect ecran = fenetre->screen()->geometry().translated(-fenetre->mapToGlobal(QPoint(0, 0)));
        m_zone = dansFenetre.intersected(ecran).intersected(fenetre->rect());
        m_zone.setHeight(std::min(m_zone.height(), 240));
        suivre();
    }
    // The engine may give the view a new widget with a navigation.
    void suivre()
    {
        for (QWidget *w : m_vue->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
    bool valide() const { return m_zone.width() > 100 && m_zone.height() > 100; }
    QImage lire() const
    {
        return m_fenetre->screen()
            ->grabWindow(m_fenetre->winId(), m_zone.x(), m_zone.y(), m_zone.width(), m_zone.height())
            .toImage();
    }
    std::function<void()> apresPeinture;
    int peintures = 0;
    // When the engine's widget last painted, and last had its timer (its scene drawn after a pause).
    double dernierePeinture = -1, dernierMinuteur = -1;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Timer)
            dernierMinuteur = maintenantMs();
        if (e->type() == QEvent::Paint) {
            dernierePeinture = maintenantMs();
            ++peintures;
            if (!m_lecturePrevue && apresPeinture) {
                m_lecturePrevue = true;
                // Posted: runs once the paint in progress is flushed to the window.
                QTimer::singleShot(0, this, [this] {
                    m_lecturePrevue = false;
                    if (apresPeinture)
                        apresPeinture();
                });
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    QWidget *m_fenetre;
    QWebEngineView *m_vue;
    QRect m_zone;
    bool m_lecturePrevue = false;
};

// The view's look once three reads 100 ms apart agree.
QImage regardPose(const EcranVue &ecran)
{
    QImage avant = ecran.lire();
    int pareilles = 0;
    Fenetre::attendre([&] {
        QThread::msleep(100);
        QImage i = ecran.lire();
        pareilles = i == avant ? pareilles + 1 : 0;
        avant = std::move(i);
        return pareilles >= 2;
    }, 15000);
    return avant;
}

// The look of a new page: two reads 100 ms apart agree and differ from the page before; *stable
// false when it kept changing for 15 s.
QImage nouveauRegard(const EcranVue &ecran, const QImage &precedente, bool *stable = nullptr)
{
    QImage avant;
    const bool ok = Fenetre::attendre([&] {
        QThread::msleep(100);
        QImage i = ecran.lire();
        const bool pareille = i == avant && i != precedente;
        avant = std::move(i);
        return pareille;
    }, 15000);
    if (stable)
        *stable = ok;
    return avant;
}

// Both timings' start: kMessages stored 20 KB articles listed, the last one shown once the view is
// ready (its first page, the engine's start, is not timed); premierePeinte set when it is painted.
struct Lecture {
    static constexpr int kMessages = 20;
    Fenetre f;
    TFrameArbreMessage *liste = nullptr;
    TFrameWeb *web = nullptr;
    bool premierePeinte = false;

    Lecture()
    {
        for (int n = 1; n <= kMessages; ++n)
            f.w->MonForum().EcrireCorps(f.ajouter(n, false), article20k(n));
        f.w->LireListeMessagesForum(f.forum->Numero, 0, false, true);
        liste = f.w->listeMessages();
        liste->selectionner(kMessages);
        web = f.w->frameAffiche().FrameWeb();
        if (web)
            QObject::connect(web, &TFrameWeb::pagePeinte, [this] { premierePeinte = true; });
        Fenetre::attendre([&] { return web && web->documentPret(); }, 30000);
    }
};

// What each page looks like on the screen once nothing moves any more, each shown once by the
// program and told painted; the first page's own look settled first, so that a page late on the
// screen is not taken for the next one. Two pages alike means a look was read while the view was
// still catching up (every later look then lags a page): all are read again from the look then
// settled, three times at most. apres(n), once page n's look is read, may end it (false, erreur set).
bool lireRegards(Lecture &l, const EcranVue &ecran, std::vector<QImage> &reference, std::string &erreur,
                 const std::function<bool(int)> &apres = {})
{
    Fenetre::attendre([&] { return l.premierePeinte; }, 10000);
    reference.assign(Lecture::kMessages + 1, QImage());
    for (int essai = 0; essai < 3; ++essai) {
        erreur.clear();
        const QImage premiere = regardPose(ecran);
        for (int n = 1; n <= Lecture::kMessages && erreur.empty(); ++n) {
            const QImage precedente = n == 1 ? premiere : reference[n - 1];
            bool peinte = false;
            const auto c = QObject::connect(l.web, &TFrameWeb::pagePeinte, [&] { peinte = true; });
            l.liste->selectionner(n);
            Fenetre::attendre([&] { return peinte && l.web->documentPret() && !l.web->chargementEnCours(); }, 10000);
            QObject::disconnect(c);
            bool stable = false;
            reference[n] = nouveauRegard(ecran, precedente, &stable);
            for (int k = 1; k < n && erreur.empty(); ++k)
                if (reference[k] == reference[n])
                    erreur = "pages " + std::to_string(k) + " and " + std::to_string(n) + " look the same on the screen"
                        + (stable ? "" : " (page still changing)");
            if (erreur.empty() && apres && !apres(n))
                return false;
        }
        if (erreur.empty())
            return true;
        std::fprintf(stderr, "%s: the looks are read again\n", erreur.c_str());
    }
    return false;
}

// Argument 0: every page is a navigation of the engine; 1: pages are swapped into the loaded document.
// Timed to the page on the screen: the strip of the view read back from the X server is the one
// seen for that page once everything had settled. The frame's own signal (the page's second
// animation frame) is timed beside it, with how often it came before the page was on the screen.
void BM_ClicMessageStockePagePeinte(benchmark::State &state)
{
    Lecture l;
    constexpr int kMessages = Lecture::kMessages;
    Fenetre &f = l.f;
    TFrameArbreMessage *liste = l.liste;
    TFrameWeb *web = l.web;
    web->echangerPages = state.range(0) == 1;
    if (QGuiApplication::platformName() != u"xcb") {
        state.SkipWithError("needs an X server (xvfb-run)");
        return;
    }
    EcranVue ecran(f.w.get(), web->vueWeb());
    if (!ecran.valide()) {
        state.SkipWithError("the view is not on the screen");
        return;
    }
    std::vector<QImage> reference;
    static std::string erreur;
    if (!lireRegards(l, ecran, reference, erreur)) {
        state.SkipWithError(erreur.c_str());
        return;
    }
    liste->selectionner(kMessages - 1);
    Fenetre::attendre([&] { return web->documentPret() && !web->chargementEnCours(); }, 30000);
    // Where the time goes, in milliseconds after the click: the program's share (stored article read,
    // decoded, page written, page asked for), the engine's stages, the page loaded and painted.
    double tDebut = 0, tDemarre = -1, tCharge = -1, tPeint = -1, tEcran = -1, tWidget = -1, tMinuteur = -1;
    const QImage *cible = nullptr;
    QEventLoop *boucle = nullptr;
    bool ecranAuSignal = false;
    auto regarder = [&] {
        if (tEcran >= 0 || !cible)
            return;
        const double t = maintenantMs();
        if (ecran.lire() == *cible) {
            tEcran = t;
            tWidget = ecran.dernierePeinture;
            tMinuteur = ecran.dernierMinuteur;
        }
        if (tEcran >= 0 && tPeint >= 0 && boucle)
            boucle->quit();
    };
    ecran.apresPeinture = regarder;
    QObject::connect(web->vueWeb()->page(), &QWebEnginePage::loadStarted, [&] { tDemarre = maintenantMs(); });
    QObject::connect(web, &TFrameWeb::pageChargee, [&] { tCharge = maintenantMs(); });
    QObject::connect(web, &TFrameWeb::pagePeinte, [&] {
        tPeint = maintenantMs();
        regarder();
        ecranAuSignal = tEcran >= 0;
        if (tEcran >= 0 && boucle)
            boucle->quit();
    });
    std::vector<double> ms, signal, widget, minuteur, programme, demarre, reponse, interactif, domPret, chargeMoteur, premierePeinture,
        charge;
    int signalTropTot = 0, peintures = 0;
    int n = 0;
    for (auto _ : state) {
        n = n % kMessages + 1;
        tDemarre = tCharge = tPeint = tEcran = tWidget = tMinuteur = -1;
        cible = &reference[n];
        prendreJournalRequetes();
        ecran.peintures = 0;
        ecran.suivre();
        QElapsedTimer t;
        t.start();
        tDebut = maintenantMs();
        liste->selectionner(n);
        programme.push_back(double(t.nsecsElapsed()) / 1e6);
        // Waits as the program's own loop does, asleep until something comes (a paint of the view,
        // the frame's signal); a slow look now and then in case a paint went by unseen.
        if (tPeint < 0 || tEcran < 0) {
            QEventLoop b;
            boucle = &b;
            QTimer regard;
            QObject::connect(&regard, &QTimer::timeout, regarder);
            regard.start(25);
            QTimer::singleShot(10000, &b, &QEventLoop::quit);
            b.exec();
            boucle = nullptr;
        }
        if (tEcran < 0 || tPeint < 0) {
            state.SkipWithError(tEcran < 0 ? "the page never showed on the screen" : "the page was not painted");
            break;
        }
        const double duree = tEcran - tDebut;
        ms.push_back(duree);
        signal.push_back(tPeint - tDebut);
        if (tWidget > tDebut)
            widget.push_back(tWidget - tDebut);
        if (tMinuteur > tDebut)
            minuteur.push_back(tMinuteur - tDebut);
        signalTropTot += ecranAuSignal ? 0 : 1;
        peintures += ecran.peintures;
        state.SetIterationTime(duree / 1000.0);
        charge.push_back(tCharge - tDebut);
        if (tDemarre > 0) {
            demarre.push_back(tDemarre - tDebut);
            const JournalRequetes j = prendreJournalRequetes();
            if (j.dernierServi > 0)
                reponse.push_back(double(j.dernierServi) - tDebut);
            // The engine's own clock of the navigation, read from the program's world.
            QVariantList v;
            bool fini = false;
            web->vueWeb()->page()->runJavaScript(
                QStringLiteral("(function(){var n=performance.getEntriesByType('navigation')[0],"
                               "p=performance.getEntriesByType('paint');return [performance.timeOrigin,"
                               "n.domInteractive,n.domContentLoadedEventEnd,n.loadEventEnd,p.length?p[0].startTime:-1];})()"),
                QWebEngineScript::ApplicationWorld, [&](const QVariant &r) {
                    v = r.toList();
                    fini = true;
                });
            Fenetre::attendre([&] { return fini; }, 5000);
            if (v.size() == 5) {
                const double origine = v[0].toDouble() - tDebut;
                interactif.push_back(origine + v[1].toDouble());
                domPret.push_back(origine + v[2].toDouble());
                chargeMoteur.push_back(origine + v[3].toDouble());
                if (v[4].toDouble() > 0)
                    premierePeinture.push_back(origine + v[4].toDouble());
            }
        }
    }
    ecran.apresPeinture = nullptr;
    const size_t iterations = std::max<size_t>(1, ms.size());
    percentiles(state, ms);
    percentiles(state, signal, "signal_");
    percentiles(state, programme, "programme_");
    state.counters["signal_avant_ecran_pct"] = 100.0 * signalTropTot / double(iterations);
    state.counters["peintures_vue"] = double(peintures) / double(iterations);
    state.counters["med_programme_ms"] = mediane(programme);
    // The engine's widget: its timer that drew the scene, then its paint, before the look that saw the page.
    state.counters["med_minuteur_widget_ms"] = mediane(minuteur);
    state.counters["med_peinture_widget_ms"] = mediane(widget);
    state.counters["med_chargee_ms"] = mediane(charge);
    if (!demarre.empty()) {
        state.counters["med_nav_demarree_ms"] = mediane(demarre);
        state.counters["med_nav_reponse_ms"] = mediane(reponse);
        state.counters["med_nav_dom_interactif_ms"] = mediane(interactif);
        state.counters["med_nav_dom_pret_ms"] = mediane(domPret);
        state.counters["med_nav_load_ms"] = mediane(chargeMoteur);
        state.counters["med_nav_premiere_peinture_ms"] = mediane(premierePeinture);
    }
}
BENCHMARK(BM_ClicMessageStockePagePeinte)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The floor: the engine alone, in the same view at the same size, showing the same pages. Each
// page's body, as the program put it there, is kept in the document beforehand (argument 1) or
// handed over with the script (argument 0); a script of the engine's world puts it in place, with
// no list, no article to page, no file. Timed to the page on the screen as the program's path is.
void BM_MoteurSeulPageALEcran(benchmark::State &state)
{
    Lecture l;
    constexpr int kMessages = Lecture::kMessages;
    Fenetre &f = l.f;
    TFrameWeb *web = l.web;
    if (QGuiApplication::platformName() != u"xcb") {
        state.SkipWithError("needs an X server (xvfb-run)");
        return;
    }
    QWebEnginePage *page = web->vueWeb()->page();
    EcranVue ecran(f.w.get(), web->vueWeb());
    if (!ecran.valide()) {
        state.SkipWithError("the view is not on the screen");
        return;
    }
    auto script = [&](const QString &code) {
        QVariant v;
        bool fini = false;
        page->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant &r) {
            v = r;
            fini = true;
        });
        Fenetre::attendre([&] { return fini; }, 5000);
        return v;
    };
    // Each page shown once by the program, settled on the screen: its look and its body.
    std::vector<QImage> reference;
    std::vector<QString> corps(kMessages + 1);
    static std::string erreur;
    const bool lus = lireRegards(l, ecran, reference, erreur, [&](int n) {
        corps[n] = script(QStringLiteral("document.body.innerHTML")).toString();
        if (corps[n].size() < 10000)
            erreur = "a page's body could not be read";
        return erreur.empty();
    });
    if (!lus) {
        state.SkipWithError(erreur.c_str());
        return;
    }
    const bool garde = state.range(0) == 1;
    if (garde) {
        QJsonArray a;
        for (const QString &c : corps)
            a.append(c);
        script(QStringLiteral("window.__pages=%1;").arg(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact))));
    }
    double tDebut = 0, tEnPlace = -1, tEcran = -1;
    const QImage *cible = nullptr;
    QEventLoop *boucle = nullptr;
    auto regarder = [&] {
        if (tEcran >= 0 || !cible)
            return;
        const double t = maintenantMs();
        if (ecran.lire() == *cible) {
            tEcran = t;
            if (boucle)
                boucle->quit();
        }
    };
    ecran.apresPeinture = regarder;
    std::vector<double> ms, enPlace;
    int n = 0;
    for (auto _ : state) {
        n = n % kMessages + 1;
        tEnPlace = tEcran = -1;
        cible = &reference[n];
        ecran.suivre();
        // Built before the clock starts: what a program would have ready.
        const QString code = garde
            ? QStringLiteral("try{document.body.innerHTML=window.__pages[%1];window.scrollTo(0,0);1}catch(e){'E'+e}").arg(n)
            : QStringLiteral("try{document.body.innerHTML=%1;window.scrollTo(0,0);1}catch(e){'E'+e}")
                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray{corps[n]}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
        tDebut = maintenantMs();
        QVariant reponse;
        page->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant &r) {
            tEnPlace = maintenantMs();
            reponse = r;
        });
        {
            QEventLoop b;
            boucle = &b;
            QTimer regard;
            QObject::connect(&regard, &QTimer::timeout, regarder);
            regard.start(25);
            QTimer::singleShot(10000, &b, &QEventLoop::quit);
            if (tEcran < 0)
                b.exec();
            boucle = nullptr;
        }
        Fenetre::attendre([&] { return tEnPlace >= 0; }, 5000);
        if (tEcran < 0 || reponse.toInt() != 1) {
            erreur = "page " + std::to_string(n) + (reponse.toInt() != 1 ? " not put in place: " + reponse.toString().toStdString()
                                                                         : std::string(" never showed on the screen"));
            state.SkipWithError(erreur.c_str());
            break;
        }
        ms.push_back(tEcran - tDebut);
        enPlace.push_back(tEnPlace - tDebut);
        state.SetIterationTime((tEcran - tDebut) / 1000.0);
    }
    ecran.apresPeinture = nullptr;
    percentiles(state, ms);
    // The script's answer back in the program: the page in place, and the round trip.
    state.counters["med_en_place_ms"] = mediane(enPlace);
}
BENCHMARK(BM_MoteurSeulPageALEcran)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_ProchainNonLuCentMilleJusquALaPage(benchmark::State &state)
{
    Fenetre f;
    constexpr int kMessages = 100000;
    for (int n = 1; n <= kMessages; ++n)
        f.ajouter(n, n != kMessages - 10);
    f.w->LireListeMessagesForum(f.forum->Numero, 0, false, true);
    TFrameArbreMessage *liste = f.w->listeMessages();
    std::vector<double> ms;
    bool trouve = false;
    for (auto _ : state) {
        liste->vue()->setCurrentIndex(liste->modele().index(0, 0));
        QElapsedTimer t;
        t.start();
        // Offline and not stored: the walk ends with the request of the page "vide".
        trouve = f.w->TrouveNonLu(true, false, true);
        const double duree = double(t.nsecsElapsed()) / 1e6;
        ms.push_back(duree);
        state.SetIterationTime(duree / 1000.0);
        // The message goes back to unread for the next walk.
        if (TUnMessageMem *m = liste->messageSelectionne())
            m->Lu = false;
    }
    if (!trouve || !liste->messageSelectionne() || liste->messageSelectionne()->Numero != kMessages - 10)
        state.SkipWithError("the unread message was not found");
    percentiles(state, ms);
}
BENCHMARK(BM_ProchainNonLuCentMilleJusquALaPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    enregistrerSchemaVue();
    QApplication app(argc, argv);
    // As the program starts; QSG_RHI_BACKEND=opengl draws the view through OpenGL whatever it is.
    choisirRenduVue();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
