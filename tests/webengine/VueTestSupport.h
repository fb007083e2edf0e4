#pragma once
// Helpers of the HTML view tests: a working root with the display and smileys folders, the
// options and configuration of one run, pages made from real articles, and waiting on the view.
#include "display/FrameWeb.h"
#include "display/page/ArticlePage.h"
#include "display/charset/EncodageDecodage.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"
#include "shell/ConfigStore.h"
#include "shell/Options.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>

namespace vostrel::test {

// Runs the event loop until `fait` holds or `ms` passed; answers whether it held.
inline bool attendre(const std::function<bool()> &fait, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!fait() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fait();
}

// Shows a page in the frame and waits until it is loaded.
inline bool afficher(TFrameWeb &frame, const QString &page)
{
    bool charge = false;
    auto c = QObject::connect(&frame, &TFrameWeb::pageChargee, [&] { charge = true; });
    frame.AfficherHTML(page);
    const bool ok = attendre([&] { return charge; });
    QObject::disconnect(c);
    return ok;
}

inline void pause(int ms)
{
    QEventLoop l;
    QTimer::singleShot(ms, &l, &QEventLoop::quit);
    l.exec();
}

// A script of the program's own world (article scripts never run).
inline QVariant evaluer(QWebEngineView *vue, const QString &script)
{
    QVariant resultat;
    bool fini = false;
    vue->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        resultat = v;
        fini = true;
    });
    attendre([&] { return fini; }, 5000);
    return resultat;
}

// A click of the mouse on the element of that id, as the user does it.
inline bool cliquer(QWebEngineView *vue, const QString &id)
{
    const QVariantList centre = evaluer(vue, QStringLiteral(
        "(function(){var b=document.getElementById('%1').getBoundingClientRect();"
        "return [b.left+b.width/2,b.top+b.height/2];})()").arg(id)).toList();
    if (centre.size() != 2)
        return false;
    QWidget *cible = vue->focusProxy();
    const QPointF p(centre[0].toDouble(), centre[1].toDouble());
    QMouseEvent appui(QEvent::MouseButtonPress, p, cible->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &appui);
    QMouseEvent relache(QEvent::MouseButtonRelease, p, cible->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &relache);
    pause(400);
    return true;
}

struct RacineVue {
    TempRoot root;
    ConfigStore config;
    Options options;
    TEncodageDecodage charsets;
    std::unique_ptr<TMonSmileyEntete> listes;

    RacineVue()
    {
        QDir().mkpath(aff());
        QDir().mkpath(smileys());
        for (const QString &f : QDir(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Smileys/")).entryList(QDir::Files))
            QFile::copy(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Smileys/") + f, smileys() + f);
        config.open(root.path() + QStringLiteral("vostrel2.ini"));
        root.ctx.config = &config;
        root.ctx.options = &options;
        root.ctx.folders.configFolder = QStringLiteral(VOSTREL_SOURCE_DIR "/data/Config/");
        root.ctx.folders.installRoot = QStringLiteral(VOSTREL_BINARY_DIR "/bin/");
        charsets.Load(root.ctx.folders.charsetFolder());
        listes = std::make_unique<TMonSmileyEntete>(root.ctx);
        listes->setActive(true);
        options.ConfirmerURL = true;
        options.ProgrammeURLDefaut = true;
        options.AfficheHTMLForce = true;
        options.ScriptErreurSilence = true;
    }
    QString aff() const { return root.path() + QStringLiteral("Aff/"); }
    QString smileys() const { return root.path() + QStringLiteral("Smileys/"); }

    // The page of a raw article, written into the display folder as `nom`.
    QString page(const QByteArray &article, const QString &nom)
    {
        TTraitementMessage formatter(root.ctx, listes.get());
        const ArticlePage p = articleToPage(article, formatter, charsets, true);
        const QString f = aff() + nom;
        writeFile(f, TTraitementMessage::pageBytes(p.lines));
        return f;
    }
};

inline const QByteArray kArticleCite =
    "From: Alice <alice@example.com>\r\nNewsgroups: fr.test\r\nSubject: Citations\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\n"
    "Bonjour,\r\n> premier niveau\r\n>> second niveau & <balise>\r\n> retour :-)\r\nFin du message.\r\n";

} // namespace vostrel::test
