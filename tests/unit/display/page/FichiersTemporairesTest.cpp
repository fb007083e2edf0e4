// The display's list of files to delete.
#include "display/page/FichiersTemporaires.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

TEST(FichiersTemporairesTest, StartupListsDeletesOneAtATimeAndStaysInsideTheFolder)
{
    TempRoot root;
    const QString aff = root.path() + QStringLiteral("Aff/");
    QDir().mkpath(aff + QStringLiteral("Brouillon"));
    for (const char *f : {"Brouillon/draft.txt", "page3.html", "XFACE1.BMP", "Temp1.html", "pic.png"})
        writeFile(aff + QString::fromLatin1(f), "x");
    // This file sits one level above the display folder; the "../outside.txt" entry appended later
    // must not reach it.
    writeFile(root.path() + QStringLiteral("outside.txt"), "keep");

    TFichiersTemporaires list(aff);
    list.startup();
    EXPECT_EQ(list.entries().size(), 3);  // the draft, page3.html, pic.png
    EXPECT_TRUE(QFile::exists(aff + QStringLiteral("info.txt")));

    list.append({QStringLiteral("next.jpg"), QStringLiteral("../outside.txt")});
    list.takeOff(QStringLiteral("PIC.PNG"));  // chosen again for a new file
    writeFile(aff + QStringLiteral("next.jpg"), "x");
    // Each call deletes one entry and returns false once none is left, so this empty loop drains
    // the list.
    while (list.deleteOne()) {
    }
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("next.jpg")));
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("page3.html")));
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("Brouillon/draft.txt")));
    EXPECT_TRUE(QFile::exists(aff + QStringLiteral("pic.png")));
    EXPECT_TRUE(QFile::exists(aff + QStringLiteral("XFACE1.BMP")));
    EXPECT_TRUE(QFile::exists(root.path() + QStringLiteral("outside.txt")));
    EXPECT_FALSE(list.deleteOne());
}
