/*
 * Tests loading picture lists from bitmap strips and from interface set files copied into the
 * context's interface folder. listeDe builds lists of 16×16 pictures, each filled with its own
 * grey, so kept and replaced pictures can be told apart. copierJeu places the fixture sets and
 * strips where jeuxInterface and InitImagesBoutons look for them.
 */
#include "shell/JeuImages.h"

#include "shell/ConfigStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
QString fixture(const char *nom)
{
    return test::fixturePath(QStringLiteral("interface/") + QString::fromLatin1(nom));
}

TListeImages listeDe(int nombre)
{
    // Built from name, picture size and an initially empty picture list.
    TListeImages l{QStringLiteral("ImgBouton"), QSize(16, 16), {}};
    for (int i = 0; i < nombre; ++i) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(qRgb(i, i, i));
        l.images << img;
    }
    return l;
}

void copierJeu(const test::TempRoot &root)
{
    const QString dossier = root.ctx.folders.interfaceFolder();
    // Failures of mkpath or copy are not checked here; the later expectations would show them.
    QDir().mkpath(dossier);
    for (const char *n : {"interface-test.vrx", "interface-sans-nom.vrx", "une-rangee.bmp", "deux-rangees.bmp"})
        QFile::copy(fixture(n), dossier + QString::fromLatin1(n));
}
} // namespace

TEST(JeuImages, StripsReplaceAListOrLeaveItAsItWas)
{
    test::TempRoot root;
    TListeImages l = listeDe(10);
    // A one-row strip replaces the list with its 40 pictures. Each strip's top-left colour becomes
    // transparent.
    LoadPictureStrip(l, fixture("une-rangee.bmp"), &root.notifier);
    ASSERT_EQ(l.images.size(), 40);
    EXPECT_EQ(qAlpha(l.images[3].pixel(0, 0)), 0) << "the top-left colour is transparent";
    EXPECT_EQ(l.images[3].pixel(5, 5), qRgb(15, 100, 200));

    // Two rows, the second half blank: the pictures drawn, then the old last one up to the old count.
    l = listeDe(10);
    const QImage ancienneDerniere = l.images.last();
    LoadPictureStrip(l, fixture("deux-rangees.bmp"), &root.notifier);
    // The count stays at the old 10: pictures 0 to 5 come from the strip, and 6 to 9 repeat the
    // old last picture.
    ASSERT_EQ(l.images.size(), 10);
    EXPECT_EQ(l.images[5].pixel(5, 5), qRgb(25, 100, 200));
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(l.images[i], ancienneDerniere) << i;
    EXPECT_TRUE(root.notifier.errors.isEmpty());

    struct Refus {
        const char *fichier;
        const char *debut;
    };
    // A short strip, a file that is not a bitmap and a missing file all leave the list exactly as
    // it was. The first two report an error starting with the given text; the missing file reports
    // nothing.
    for (const Refus &r : {Refus{"basse.bmp", "hauteur incorrecte (8 au lieu de 16)"},
                           Refus{"pas-bmp.bmp", "ne contient pas un format correct (bmp)"}, Refus{"absent.bmp", ""}}) {
        TListeImages avant = listeDe(3);
        TListeImages apres = avant;
        root.notifier.errors.clear();
        LoadPictureStrip(apres, fixture(r.fichier), &root.notifier);
        EXPECT_EQ(apres.images, avant.images) << r.fichier;
        if (*r.debut)
            EXPECT_TRUE(root.notifier.errors.value(0).contains(QString::fromUtf8(r.debut))) << r.fichier;
        else
            EXPECT_TRUE(root.notifier.errors.isEmpty());
    }
}

TEST(JeuImages, SetFileLoadsItsListsAndNames)
{
    test::TempRoot root;
    ConfigStore config;
    config.open(root.path() + QStringLiteral("vostrel2.ini"));
    root.ctx.config = &config;
    copierJeu(root);

    QStringList noms;
    for (const JeuInterface &j : jeuxInterface(root.ctx.folders.interfaceFolder()))
        noms << j.nom;
    noms.sort();
    // A set without a name is listed as "(inconnu)", and the built-in set as "(par défaut)".
    EXPECT_EQ(noms, (QStringList{QStringLiteral("(inconnu)"), QStringLiteral("(par défaut)"), QStringLiteral("Mon jeu à moi")}));

    TListeImages bouton = listeDe(2);
    TListeImages arbre{QStringLiteral("ImgArbre"), QSize(16, 16), {}};
    // No Interface key is set yet, so the built-in set is used and the list keeps its two
    // pictures.
    EXPECT_FALSE(InitImagesBoutons(root.ctx, {&bouton, &arbre})) << "the built-in set loads nothing";
    EXPECT_EQ(bouton.images.size(), 2);

    config.writeString(QStringLiteral("Init"), QStringLiteral("Interface"), QStringLiteral("interface-test.vrx"));
    EXPECT_TRUE(InitImagesBoutons(root.ctx, {&bouton, &arbre}));
    EXPECT_EQ(bouton.images.size(), 40);
    EXPECT_EQ(arbre.images.size(), 6);
    // The set holds a list that matches neither passed TListeImages, and it costs one beep.
    EXPECT_EQ(root.notifier.beeps, 1) << "a list nobody takes";

    test::TempRoot autre;
    ConfigStore config2;
    config2.open(autre.path() + QStringLiteral("vostrel2.ini"));
    autre.ctx.config = &config2;
    config2.writeString(QStringLiteral("Init"), QStringLiteral("Interface"), QStringLiteral("interface-disparue.vrx"));
    EXPECT_FALSE(InitImagesBoutons(autre.ctx, {&bouton}));
    // A set file that has disappeared clears the Interface key: it now reads empty rather than the
    // "x" default, and one beep sounds.
    EXPECT_TRUE(config2.readString(QStringLiteral("Init"), QStringLiteral("Interface"), QStringLiteral("x")).isEmpty());
    EXPECT_EQ(autre.notifier.beeps, 1);
}
