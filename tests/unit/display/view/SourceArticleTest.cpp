// The source window's header size and the header and body parts of its copy menu.
#include "display/view/SourceArticle.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(SourceArticleTest, HeaderSizeIsTheOffsetOfTheFirstEmptyLine)
{
    const QByteArray longueEntete = "X-Long: " + QByteArray(10100, 'a') + "\r\n\r\ncorps";
    const QByteArray finALaLimite = "A: " + QByteArray(9993, 'b') + "\r\n\r\n";  // 10 000 bytes
    const struct {
        QByteArray flux;
        int taille;
    } cas[] = {
        {"", 0},
        {"From: a\r\nSubject: b\r\n\r\ncorps\r\n", 21},
        {"From: a\nSubject: b\n\ncorps\n", 19},
        {"From: a\rSubject: b\r\rcorps", 19},
        {"From: a\r\n\ncorps", 9},             // CR LF then a lone LF
        {"From: a\r\nSubject: b\r\n", kEnteteSansFin},
        {"Sujet sans fin de ligne", kEnteteSansFin},
        {"\r\n\r\ncorps", 2},                   // a leading empty line ends no header by itself
        {"A: b\r\n\r\n", 6},
        {"A: b\n\n", 5},                        // the empty line is the last byte
        {longueEntete, kEnteteSansFin},         // the empty line lies past the first 10 000 bytes
        {finALaLimite, 9998},
        {"A: " + QByteArray(9994, 'b') + "\r\n\n", 9999},  // its empty line is byte 10 000
        {"A: " + QByteArray(9995, 'b') + "\r\n\n", kEnteteSansFin},  // its empty line is byte 10 001
    };
    for (const auto &c : cas)
        EXPECT_EQ(tailleEnteteSource(c.flux), c.taille) << c.flux.left(40).toStdString();
}

TEST(SourceArticleTest, CopyPartsSplitAtTheFirstEmptyLine)
{
    const struct {
        QString texte, entete, corps;
    } cas[] = {
        {QStringLiteral("From: a\r\nSubject: b\r\n\r\nligne 1\r\n\r\nligne 2"), QStringLiteral("From: a\nSubject: b"),
         QStringLiteral("ligne 1\n\nligne 2")},
        {QStringLiteral("From: a\nSubject: b\nderniere"), QStringLiteral("From: a\nSubject: b"), QString()},
        {QStringLiteral("une seule ligne"), QString(), QString()},
        {QString(), QString(), QString()},
    };
    for (const auto &c : cas) {
        const PartiesSource p = partiesSource(c.texte);
        EXPECT_EQ(p.entete, c.entete) << c.texte.toStdString();
        EXPECT_EQ(p.corps, c.corps) << c.texte.toStdString();
    }
}
