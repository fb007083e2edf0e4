/*
 * Tests the disk-usage window, which counts the space used by each followed forum's files while
 * the event loop keeps running. The fixture puts a known number of bytes in each forum's folder.
 * For fr.a and fr.b, half the bytes go in a hidden file in a subfolder and half in a plain file.
 * The fr.ancien forum's files sit in a folder named after its number. attendre runs the event loop
 * until termine() is true, so both tests can read the finished text. The second test tries to
 * close the window while the count is running and checks that the window stays open and the count
 * ends interrupted.
 */
#include "shell/FormOccupation.h"

#include "../unit/store/RegistryFixture.h"
#include "UiTestSupport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct Occupation : ::testing::Test {
    test::RegistryRoot r;
    void SetUp() override
    {
        r.reg->setActive(true);
        TUnServeur s;
        s.Adresse = QStringLiteral("news.exemple.org");
        r.reg->EnregistrerServeur(1, s, true);
        const std::pair<const char *, int> forums[] = {{"fr.a", 1500}, {"fr.b", 2048}, {"fr.c", 0}};
        for (const auto &[nom, taille] : forums) {
            TUnForum *f = r.reg->CreerForum(1, QString::fromLatin1(nom));
            const QString dossier = r.reg->dossierCorpsForum(*f);
            QDir().mkpath(dossier + QStringLiteral("/sous"));
            // fr.c gets its subfolder but no file, so it counts as zero.
            if (taille > 0) {
                // Split over a hidden file in a subfolder and a plain one.
                test::writeFile(dossier + QStringLiteral("/sous/.cache"), QByteArray(taille / 2, 'x'));
                test::writeFile(dossier + QStringLiteral("/1.news"), QByteArray(taille - taille / 2, 'y'));
            }
        }
        // A forum still in the folder named after its number: renamed, then counted.
        TUnForum *ancien = r.reg->CreerForum(1, QStringLiteral("fr.ancien"));
        // The named body folder is removed and 3000 bytes are written under "Forum-<numero>", so
        // the count has to pick up the folder named after the number.
        QDir(r.reg->dossierCorpsForum(*ancien)).removeRecursively();
        test::writeFile(r.reg->repServeur(1) + QStringLiteral("Forum-%1/1.news").arg(ancien->Numero), QByteArray(3000, 'z'));
    }
    // Gives up after 10 s; the result says whether the count finished.
    bool attendre(TFormOccupation &f)
    {
        QElapsedTimer t;
        t.start();
        while (!f.termine() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return f.termine();
    }
};
} // namespace

TEST_F(Occupation, CountsEveryForumAndTheTotals)
{
    TFormOccupation f(r.root.ctx, *r.reg);
    f.show();
    ASSERT_TRUE(attendre(f));
    test::saveScreenshot(&f, "FormOccupation");
    // Sizes are shown in ko: 1500 bytes shows as 2ko, 2048 as 2ko, 3000 as 3ko, and the server
    // total as 7ko. The hidden files are counted.
    const QStringList attendu = {
        QStringLiteral("Nombre de serveurs : 1"), QStringLiteral("Nombre de forums suivis : 4"), QString(),
        QStringLiteral("- news.exemple.org :"), QStringLiteral("  . fr.a : 2ko"), QStringLiteral("  . fr.b : 2ko"),
        QStringLiteral("  . fr.c : 0ko"), QStringLiteral("  . fr.ancien : 3ko"), QStringLiteral("Total serveur : 7ko"),
        QString(), QString(), QStringLiteral("TOTAL : 7ko")};
    EXPECT_EQ(f.texte().split(u'\n'), attendu) << f.texte().toStdString();
    EXPECT_EQ(test::child<QPushButton>(&f, "BtnFermer")->text(), QStringLiteral("Fermer"));
    test::child<QPushButton>(&f, "BtnFermer")->click();
    EXPECT_FALSE(f.isVisible());
}

TEST_F(Occupation, StopsWhenAskedAndRefusesToCloseMeanwhile)
{
    TFormOccupation f(r.root.ctx, *r.reg);
    f.intervalleMs = 0;
    bool refuse = false;
    bool planifie = false;
    // Once the count has begun (its first line is written), the user tries to close the window.
    auto *memo = f.findChild<QPlainTextEdit *>(QStringLiteral("MemoOccupation"));
    // On the first text change while counting, a close is scheduled through the event loop instead
    // of being called inside the signal.
    QObject::connect(memo, &QPlainTextEdit::textChanged, &f, [&] {
        if (planifie || !f.enCours())
            return;
        planifie = true;
        QTimer::singleShot(0, &f, [&] {
            // While the count runs, the button reads Annuler instead of Fermer.
            EXPECT_EQ(test::child<QPushButton>(&f, "BtnFermer")->text(), QStringLiteral("Annuler"));
            f.close();
            // refuse records that close() left the window visible.
            refuse = f.isVisible();
        });
    });
    f.show();
    ASSERT_TRUE(attendre(f));
    EXPECT_TRUE(refuse);
    EXPECT_GE(r.root.notifier.beeps, 1);
    // The close attempt stops the count, which beeps and ends its text with the interruption line.
    EXPECT_TRUE(f.texte().endsWith(QStringLiteral("CALCUL INTERROMPU"))) << f.texte().toStdString();
}
