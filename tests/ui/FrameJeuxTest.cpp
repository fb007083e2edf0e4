/*
 * Checks the charset-order frame against a converter loaded from a temporary folder of three
 * charset files. Remplir takes a line list and a flag, items() shows every row the frame holds,
 * and Resultat() and Toujours() give back the chosen list and the flag. Verifier reports through
 * the notifier and calls the showPage hook when the list is refused.
 */
#include "display/charset/EncodageDecodage.h"
#include "display/FrameJeux.h"

#include "TestSupport.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct FrameJeuxFixture : ::testing::Test {
    test::TempRoot root;
    TEncodageDecodage conv;
    void SetUp() override
    {
        // Each file is named after its charset and holds the single line "nom <charset>".
        const QString dir = root.path() + QStringLiteral("Encodage/");
        for (const char *n : {"koi8-r", "iso-8859-1", "windows-1252"})
            test::writeFile(dir + QString::fromLatin1(n) + QStringLiteral(".vrx"), QByteArray("nom ") + n + "\n");
        conv.Load(dir);
    }
};
} // namespace

TEST_F(FrameJeuxFixture, FillMoveAndResult)
{
    TFrameJeux frame(conv, &root.notifier);
    frame.Remplir(QStringLiteral("windows-1252\r\nno-such\r\nUTF-8\r\n"), false);
    // The rows expected here are the listed charsets first, in their given order, then the
    // remaining ones.
    EXPECT_EQ(frame.items(), QStringList({QStringLiteral("windows-1252"), QStringLiteral("utf-8"), QStringLiteral("iso-8859-1"),
                                          QStringLiteral("koi8-r"), QStringLiteral("utf-7")}));
    // Only the listed charsets come back, each ended by CRLF; "no-such" is dropped and "UTF-8"
    // comes back in lower case.
    EXPECT_EQ(frame.Resultat(), QStringLiteral("windows-1252\r\nutf-8\r\n"));
    EXPECT_FALSE(frame.Toujours());

    frame.select(0);
    frame.moveUp();  // at the top: nothing moves
    // With rows 0 and 1 listed, moving row 0 down swaps windows-1252 and utf-8 in the result.
    frame.moveDown();
    EXPECT_EQ(frame.Resultat(), QStringLiteral("utf-8\r\nwindows-1252\r\n"));
    // Row 4 is the last row (utf-7), so moving it down must leave it last.
    frame.select(4);
    frame.moveDown();
    EXPECT_EQ(frame.items().last(), QStringLiteral("utf-7"));

    // The hook stands in for the default list that the BtnConfigInitiale button loads; the click
    // also sets the always-use flag.
    frame.defaultList = [] { return QStringLiteral("iso-8859-1\r\nutf-8\r\n"); };
    frame.findChild<QPushButton *>(QStringLiteral("BtnConfigInitiale"))->click();
    EXPECT_EQ(frame.Resultat(), QStringLiteral("iso-8859-1\r\nutf-8\r\n"));
    EXPECT_TRUE(frame.Toujours());
}

TEST_F(FrameJeuxFixture, CheckWantsOneCharsetAndUtf8Last)
{
    TFrameJeux frame(conv, &root.notifier);
    int pageShown = 0;
    frame.showPage = [&] { ++pageShown; };

    frame.Remplir(QString(), false);
    EXPECT_TRUE(frame.Verifier()) << "no check without the always-use flag";
    frame.Remplir(QString(), true);
    EXPECT_FALSE(frame.Verifier());
    frame.Remplir(QStringLiteral("utf-8\nkoi8-r"), true);
    EXPECT_FALSE(frame.Verifier());
    ASSERT_EQ(root.notifier.errors.size(), 2);
    EXPECT_EQ(root.notifier.errors[0], QStringLiteral("Vous devez sélectionner au moins un charset"));
    EXPECT_EQ(root.notifier.errors[1], QStringLiteral("Le charset utf-8 doit être le dernier de la liste"));
    EXPECT_EQ(pageShown, 2);
    frame.Remplir(QStringLiteral("koi8-r\nutf-8"), true);
    EXPECT_TRUE(frame.Verifier());
}
