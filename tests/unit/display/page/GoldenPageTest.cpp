// Golden pages: every tests/fixtures/html/<case>.eml is converted in-process and compared with
// <case>.html (options from <case>.options, "Key=Value" lines). VOSTREL_UPDATE_GOLDEN=1 rewrites
// the expected pages; review the diff before committing them.
#include "display/page/ArticlePage.h"
#include "display/charset/EncodageDecodage.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::TempRoot;

namespace {

// Maps a key from a case's .options file onto one member of TOptionsFormatage through a table of
// member pointers. Each row fills exactly one of the int and bool pointers and leaves the other
// nullptr. A bool takes v != 0, so "CitationNormale=2" sets true. An unknown key fails the test
// without stopping it.
void applyOption(TOptionsFormatage &o, const QString &key, int v)
{
    const struct {
        const char *key;
        int TOptionsFormatage::*i;
        bool TOptionsFormatage::*b;
    } table[] = {
        {"StyleFormatage", &TOptionsFormatage::StyleFormatage, nullptr},
        {"AffichageEntete", &TOptionsFormatage::AffichageEntete, nullptr},
        {"AffichageXFace", &TOptionsFormatage::AffichageXFace, nullptr},
        {"MiseEnformeMaxi", &TOptionsFormatage::MiseEnformeMaxi, nullptr},
        {"CitationNormale", nullptr, &TOptionsFormatage::CitationNormale},
        {"AfficherInfoSuppressionQuotage", nullptr, &TOptionsFormatage::AfficherInfoSuppressionQuotage},
        {"MiseEnFormeURL", nullptr, &TOptionsFormatage::MiseEnFormeURL},
        {"MiseEnFormeGras", nullptr, &TOptionsFormatage::MiseEnFormeGras},
        {"MiseEnFormeSupprimerBalise", nullptr, &TOptionsFormatage::MiseEnFormeSupprimerBalise},
        {"FaceAGauche", nullptr, &TOptionsFormatage::FaceAGauche},
    };
    for (const auto &t : table) {
        if (key == QLatin1String(t.key)) {
            if (t.i)
                o.*(t.i) = v;
            else
                o.*(t.b) = v != 0;
            // The first matching row ends the search, so only a key that matches no row reaches
            // the failure below.
            return;
        }
    }
    ADD_FAILURE() << "unknown option " << key.toStdString();
}

// The first differing line with two lines of context on each side.
std::string readableDiff(const QStringList &want, const QStringList &got)
{
    // i stops at the first index where the lists differ, or at the shorter list's length when one
    // is a prefix of the other.
    qsizetype i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        ++i;
    std::string out = "first difference at line " + std::to_string(i + 1) + "\n";
    for (qsizetype k = std::max<qsizetype>(0, i - 2); k < i; ++k)
        out += "  " + want[k].toStdString() + "\n";
    for (qsizetype k = i; k < std::min(want.size(), i + 3); ++k)
        out += "- " + want[k].toStdString() + "\n";
    for (qsizetype k = i; k < std::min(got.size(), i + 3); ++k)
        out += "+ " + got[k].toStdString() + "\n";
    return out;
}

} // namespace

TEST(GoldenPageTest, EveryCaseMatchesItsPage)
{
    const QString dir = vostrel::test::fixturePath(QStringLiteral("html/"));
    // Only .eml files are collected, sorted by name. The assertion stops an empty or misplaced
    // fixture folder from passing with no cases.
    const QStringList cases = QDir(dir).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(cases.isEmpty());
    const bool update = qEnvironmentVariableIntValue("VOSTREL_UPDATE_GOLDEN") == 1;

    TempRoot root;
    // The config and install roots point at the source tree's data and the built binaries, so the
    // charset tables and smiley list are the real ones.
    root.ctx.folders.configFolder = QStringLiteral(VOSTREL_SOURCE_DIR "/data/Config/");
    root.ctx.folders.installRoot = QStringLiteral(VOSTREL_BINARY_DIR "/bin/");
    TEncodageDecodage charsets;
    charsets.Load(root.ctx.folders.charsetFolder());
    TMonSmileyEntete lists(root.ctx);
    lists.setActive(true);
    // The smiley list must load with at least one entry; otherwise every page containing a smiley
    // would differ from its expected page.
    ASSERT_GT(lists.smileyCount(), 0);

    for (const QString &eml : cases) {
        // chopped(4) drops ".eml", leaving the base name that also finds the .options and .html
        // files.
        const QString name = eml.chopped(4);
        SCOPED_TRACE(name.toStdString());
        // A fresh formatter per case keeps options read for one case from carrying into the next.
        TTraitementMessage formatter(root.ctx, &lists);
        formatter.displayFolder = root.path() + QStringLiteral("Aff/");
        const QByteArray opts = vostrel::test::readFile(dir + name + QStringLiteral(".options"));
        // Each line splits at its first '='. Lines with no '=' or with '=' in first place (eq <=
        // 0) are skipped. toInt turns a non-numeric value into 0.
        for (const QByteArray &line : opts.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                applyOption(formatter.options, QString::fromUtf8(line.left(eq)).trimmed(), line.mid(eq + 1).trimmed().toInt());
        }
        const ArticlePage page = articleToPage(vostrel::test::readFile(dir + eml), formatter, charsets);
        const QByteArray got = TTraitementMessage::pageBytes(page.lines);
        const QString expectedPath = dir + name + QStringLiteral(".html");
        // In update mode the produced page is written before it is read back, so the comparison
        // below passes and the rewritten file is what needs checking.
        if (update)
            vostrel::test::writeFile(expectedPath, got);
        const QByteArray want = vostrel::test::readFile(expectedPath);
        // The pages are compared byte for byte. Only for the readable diff are both split into
        // lines on CRLF.
        if (want != got)
            ADD_FAILURE() << readableDiff(QString::fromUtf8(want).split(QStringLiteral("\r\n")),
                                          QString::fromUtf8(got).split(QStringLiteral("\r\n")));
    }
}
