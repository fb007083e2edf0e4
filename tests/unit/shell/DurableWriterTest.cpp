// Files written through the reused buffer: records across many buffer loads read back whole, an
// older longer file is replaced, and a write the disk refuses is reported.
#include "shell/DurableFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::readFile;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

TEST(DurableWriter, RecordsAcrossManyBufferLoadsReadBackWhole)
{
    TempRoot root;
    const QString chemin = root.path() + QStringLiteral("dossier/neuf/f.bin");  // folders made on the way
    // Records of every size up to 5000 bytes, so that loads end anywhere inside one.
    QByteArrayList records;
    qsizetype total = 0;
    for (int i = 0; total < 3 * DurableWriter::kBuffer + 1234; ++i) {
        records << QByteArray::number(i) + QByteArray(i * 37 % 5000, char('a' + i % 26));
        total += records.back().size();
    }
    const QByteArray attendu = records.join();
    for (int tour = 0; tour < 2; ++tour) {
        if (tour == 1) {
            ASSERT_TRUE(writeFile(chemin, attendu + attendu));  // a longer file is cut to the new one
        }
        DurableWriter f(chemin);
        for (const QByteArray &r : std::as_const(records)) {
            f.buffer().append(r);
            ASSERT_TRUE(f.next());
        }
        ASSERT_TRUE(f.finish());
        EXPECT_EQ(readFile(chemin), attendu) << tour;
    }
}

TEST(DurableWriter, AWriteTheDiskRefusesIsAFailure)
{
    TempRoot root;
    ASSERT_TRUE(writeFile(root.path() + QStringLiteral("fichier"), "x"));
    // A full disk (short data, refused only when finish() writes it; long data, refused by a load),
    // and a file under a plain file, which cannot be made.
    for (const QString &chemin : QStringList{QStringLiteral("/dev/full"), root.path() + QStringLiteral("fichier/f.bin")}) {
        for (const qsizetype taille : {qsizetype(10), 2 * DurableWriter::kBuffer}) {
            DurableWriter f(chemin);
            f.buffer().append(QByteArray(taille, 'x'));
            const bool charge = f.next();
            EXPECT_FALSE(charge && f.finish()) << chemin.toStdString() << " " << taille;
        }
    }
}
