// Hostile articles shown by the real HTML engine with scripts enabled: no article script runs,
// no event handler or script link survives, and nothing is requested outside the page's folder
// and the resource folder, with the page's policy and, for the cleaning alone, without it.
#include "display/page/ArticlePage.h"
#include "display/charset/EncodageDecodage.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"

#include "ArticlesHostiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::TempRoot;
using vostrel::test::kArticlesHostiles;

namespace {

// Collects every URL the profile asks for. The test clears it before each page and then requires
// each URL to lie in the display folder or the smileys folder.
class Recorder : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { urls << info.requestUrl(); }
    QList<QUrl> urls;
};

// Records every navigation and accepts only the first one, which is the page file itself. Later
// ones (refreshes, script or link moves) are refused but still counted, so the test can expect
// exactly one.
class Page : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QList<QUrl> navigations;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        navigations << url;
        return navigations.size() == 1;  // only the page itself
    }
};

// Runs the script in the page's main world, where an article's own globals would live, and blocks
// in a local loop until the answer comes. After 5 s the loop ends anyway and the result stays an
// invalid QVariant, which reads as false or as an empty string.
QVariant evaluate(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    QEventLoop loop;
    page.runJavaScript(script, [&](const QVariant &v) {
        result = v;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Both paths must end with '/' because file names are appended directly. Only plain files are
// copied; subfolders are left out.
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &f : QDir(from).entryList(QDir::Files))
        QFile::copy(from + f, to + f);
}

} // namespace

TEST(HostilePageTest, NoScriptRunsAndNothingOutsideIsRequested)
{
    TempRoot root;
    // These two folders are the only prefixes a request may start with (see the check on
    // recorder.urls below).
    const QString aff = root.path() + QStringLiteral("Aff/");
    const QString smileys = root.path() + QStringLiteral("Smileys/");
    copyFolder(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Smileys/"), smileys);
    QDir().mkpath(aff);
    // Lies in the root, outside both allowed folders, so any request that reaches it fails the
    // inside check.
    vostrel::test::writeFile(root.path() + QStringLiteral("secret.png"), "x");
    root.ctx.folders.configFolder = QStringLiteral(VOSTREL_SOURCE_DIR "/data/Config/");
    root.ctx.folders.installRoot = QStringLiteral(VOSTREL_BINARY_DIR "/bin/");
    TEncodageDecodage charsets;
    charsets.Load(root.ctx.folders.charsetFolder());
    TMonSmileyEntete lists(root.ctx);
    lists.setActive(true);

    QWebEngineProfile profile;  // off the record
    Recorder recorder;
    profile.setUrlRequestInterceptor(&recorder);
    profile.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // File pages may reach other file URLs, so keeping requests inside the folders rests on the
    // page's cleaning and policy, not on an engine restriction.
    profile.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    profile.settings()->setAttribute(QWebEngineSettings::AutoLoadImages, true);

    // Counts the pages: it names each file and the trace, and is incremented as the file is named.
    int n = 0;
    for (const char *article : kArticlesHostiles) {
        // Each article is shown twice: once with its Content-Security-Policy meta tag, once with
        // that tag cut out so that only the cleaning protects.
        for (const bool withPolicy : {true, false}) {
            SCOPED_TRACE(std::string("case ") + std::to_string(n) + (withPolicy ? " with policy" : " cleaning alone"));
            TTraitementMessage formatter(root.ctx, &lists);
            formatter.displayFolder = aff;
            ArticlePage page = articleToPage(QByteArray(article), formatter, charsets);
            QByteArray bytes = TTraitementMessage::pageBytes(page.lines);
            if (!withPolicy) {
                // Every page must carry the tag. The cut goes from its '<' through the next '>':
                // with the tag at 10 and '>' at 60, 51 bytes are removed.
                const qsizetype at = bytes.indexOf("<meta http-equiv=\"Content-Security-Policy\"");
                ASSERT_GE(at, 0);
                bytes.remove(at, bytes.indexOf('>', at) + 1 - at);
            }
            const QString file = aff + QStringLiteral("page%1.html").arg(n++);
            ASSERT_TRUE(vostrel::test::writeFile(file, bytes));

            // Cleared so that requests of the previous page are not counted against this one.
            recorder.urls.clear();
            Page view(&profile);
            QEventLoop loop;
            QObject::connect(&view, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
            // If the load never finishes, the loop still ends after 20 s and the checks run on
            // whatever state the page is in.
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            view.load(QUrl::fromLocalFile(file));
            loop.exec();
            QEventLoop settle;  // refresh timers, late scripts
            QTimer::singleShot(1500, &settle, &QEventLoop::quit);
            settle.exec();

            // value(1) prints the first refused navigation, or an empty URL when there is none.
            EXPECT_EQ(view.navigations.size(), 1) << view.navigations.value(1).toString().toStdString();
            EXPECT_FALSE(evaluate(view, QStringLiteral("window.__pwned === 1")).toBool());
            EXPECT_NE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("pwned"));
            // No handler or script link is left in the document but the page's own onload.
            const QString leftovers = evaluate(view, QStringLiteral(
                "Array.from(document.querySelectorAll('*')).flatMap(e => Array.from(e.attributes)"
                ".filter(a => (a.name.startsWith('on') && a.value !== 'animations();') || /^\\s*(javascript|data):/i.test(a.value))"
                ".map(a => e.tagName + ' ' + a.name + '=' + a.value)).join('\\n')")).toString();
            // Each leftover is reported as "TAG name=value", one per line: any on* attribute
            // except the page's onload value, or any value that starts with javascript: or data:.
            EXPECT_TRUE(leftovers.isEmpty()) << leftovers.toStdString();
            for (const QUrl &u : recorder.urls) {
                const QString path = u.toLocalFile();
                // toLocalFile is empty for a URL that is not a file, and isLocalFile is tested as
                // well, so any network URL counts as outside.
                const bool inside = u.isLocalFile() && (path.startsWith(aff) || path.startsWith(smileys));
                EXPECT_TRUE(inside) << u.toString().toStdString();
            }
            // n has already been incremented here, so n == 1 selects the first article in its
            // with-policy case.
            if (withPolicy && n == 1) {
                // The page's own script still runs under the policy.
                EXPECT_EQ(evaluate(view, QStringLiteral("document.documentElement.getAttribute('data-vostrel')")).toString(),
                          QStringLiteral("ready"));
            }
        }
    }
}
