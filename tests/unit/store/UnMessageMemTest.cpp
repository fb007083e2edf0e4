#include "store/UnMessageMem.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vostrel;

TEST(UnMessageMem, CodeIDMatchesAnIndependentComputation)
{
    // Values computed by a separate Python implementation of the hash.
    const struct {
        QByteArray id;
        uint32_t code;
    } cases[] = {
        {"", 0},
        {"<a>", 3},
        {"<ab>", 4},
        {"<abc>", 83886080u},          // n = 5: step 0, every sample is 0
        {"<a@b.c>", 117485451u},       // step 1, '@' and '.' have their own codes
        {"<x@y-z>", 117579682u},       // '-' codes as 0
        {"<abcdefghij>", 203998096u},  // step 2
        {"<1234@host.fr>", 235159448u},
        {"<part1of3.abcdefXYZ@news.example.org>", 623382731u},  // step 3
        {QByteArray("<").append(QByteArray(298, 'Z')).append(">"), 754442109u},        // wraps in 32 bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodeID(c.id), c.code) << c.id.constData();
}

TEST(UnMessageMem, MessageIDsCompareCaseSensitively)
{
    EXPECT_TRUE(memeMessageID("<AbC@x.FR>", "<AbC@x.FR>"));
    EXPECT_FALSE(memeMessageID("<AbC@x.FR>", "<abc@X.fr>"));
    EXPECT_FALSE(memeMessageID("<abc@x.fr>", "<abc@x.fr >"));
    EXPECT_FALSE(memeMessageID("<\xc3\x89@x>", "<\xc3\xa9@x>"));  // É and é differ
}

TEST(UnMessageMem, TextsShareOneBlockAndSurviveCopiesAndEdits)
{
    static_assert(sizeof(TUnMessageMem) <= 64, "the loaded list must stay compact");
    TUnMessageMem m;
    m.setMessageID("<id@host>");
    m.setSujet("Sujet");
    m.setEmetteur("Moi <moi@host>");
    EXPECT_EQ(m.CodeID, CodeID("<id@host>"));
    TUnMessageMem copy = m;
    m.setSujet("Autre sujet plus long");
    m.setReferences("<r@x>");
    EXPECT_EQ(copy.Sujet(), "Sujet");
    EXPECT_EQ(copy.References(), "");
    EXPECT_EQ(m.MessageID(), "<id@host>");
    EXPECT_EQ(m.Sujet(), "Autre sujet plus long");
    EXPECT_EQ(m.Emetteur(), "Moi <moi@host>");
    EXPECT_EQ(m.References(), "<r@x>");

    // A text over 65535 bytes is cut at a character boundary, never wrapped.
    QByteArray longText = QByteArray(65534, 'a').append("\xc3\xa9\xc3\xa9");
    m.setSujet(longText);
    EXPECT_EQ(m.Sujet().size(), 65534);
    EXPECT_EQ(m.Emetteur(), "Moi <moi@host>");
}

// One text read alone is the same as all four read together, whatever mix of short, long and
// shared texts the block holds.
TEST(UnMessageMem, OneTextReadsAsTheBlock)
{
    const QByteArray longue(300, 'l'), partagee = "Shared <s@x>";
    const QByteArrayView formes[] = {QByteArrayView(), QByteArrayView("<id@x>"), QByteArrayView(longue)};
    for (int combinaison = 0; combinaison < 81 * 16; ++combinaison) {
        QByteArrayView textes[4];
        bool partages[4];
        for (int i = 0, c = combinaison % 81; i < 4; ++i, c /= 3) {
            partages[i] = (combinaison / 81) >> i & 1;
            textes[i] = partages[i] ? QByteArrayView(partagee) : formes[c % 3];
        }
        std::vector<char> bloc(size_t(MessageTexts::blockSize(textes, &partages)));
        MessageTexts::writeBlock(bloc.data(), textes, &partages);
        MessageTexts t;
        t.borrow(bloc.data());
        QByteArrayView tous[4];
        t.texts(tous);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t.text(i), textes[i]) << combinaison << " text " << i;
            EXPECT_EQ(t.text(i).data(), tous[i].data()) << combinaison << " text " << i;
        }
    }
}

TEST(UnMessageMem, FlagBytesRoundTrip)
{
    TUnMessageMem m;
    for (int b = 0; b < 256; ++b) {
        m.setDrapeaux1(uint8_t(b));
        EXPECT_EQ(m.drapeaux1(), b);
    }
    m.setDrapeaux2(0x1f);
    EXPECT_EQ(m.drapeaux2(), 0x1f);
    EXPECT_TRUE(m.DrapeauSupplementaire && m.Proprietaire && m.Marque && m.Remplace && m.AvecPiecesJointes);
    m.setDrapeaux2(0xe0);  // bits above 4 are not ours
    EXPECT_EQ(m.drapeaux2(), 0);
}
