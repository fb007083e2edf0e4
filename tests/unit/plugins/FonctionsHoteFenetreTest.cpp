// Host functions on the window and the view, reached through the plug-in host as the main window
// wires it: picture lists and the replacement of one picture (also asked by the example plug-in),
// the selected text copied within the length the plug-in was told, the appearance choice written
// over the page style sheet, and the column layout applied again before sorting.
#include "TestSupport.h"

#include "display/page/Apparences.h"
#include "plugins/Plugins.h"
#include "shell/ConfigStore.h"
#include "shell/JeuImages.h"
#include "shell/Options.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace vostrel;
using namespace vostrel::test;
using Liste = TPlugins::TListeImage;

namespace {

template <typename F>
F hote(const char *nom)
{
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, nom));
}

TListeImages liste(const char *nom, int n)
{
    TListeImages l{QString::fromLatin1(nom), QSize(16, 16), {}};
    for (int i = 0; i < n; ++i) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::green);
        l.images << img;
    }
    return l;
}

// A picture file: its top-left pixel red (the transparent colour), the rest blue.
void imageRougeBleu(const QString &chemin, int cote)
{
    QImage img(cote, cote, QImage::Format_RGB32);
    img.fill(Qt::blue);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    QDir().mkpath(QFileInfo(chemin).path());
    ASSERT_TRUE(img.save(chemin, "PNG"));
}

class FonctionsHoteFenetre : public ::testing::Test {
protected:
    FonctionsHoteFenetre()
    {
        plugins.Vue.Images = [this](Liste l) -> TListeImages * {
            switch (l) {
            case Liste::Bouton: return &bouton;
            case Liste::Arbre: return &arbre;
            default: return nullptr;
            }
        };
        plugins.Vue.ImagesModifiees = [this](Liste l) { modifiees << int(l); };
    }
    QString dossier() const { return root.ctx.folders.pluginFolder; }

    TempRoot root;
    TPlugins plugins{root.ctx};
    TListeImages bouton = liste("ImgBouton", 3), arbre = liste("ImgArbre", 2);
    QList<int> modifiees;
};

} // namespace

TEST_F(FonctionsHoteFenetre, PictureListsAreCountedAndOnePictureIsReplacedFromAFile)
{
    auto handle = hote<ImageListHandleFn>("ImageListHandle");
    auto nb = hote<NbImageFn>("NbImage");
    auto index = hote<IndexImageFn>("IndexImage");
    auto modifier = hote<ModifierBoutonFn>("ModifierBouton");
    ASSERT_TRUE(handle && nb && index && modifier);

    // Kinds of the first three functions: 0 toolbar, 4 message list; 2 (server) the window lacks.
    EXPECT_EQ(handle(0), VostrelHandle(&bouton));
    EXPECT_EQ(handle(4), VostrelHandle(&arbre));
    EXPECT_NE(handle(0), handle(4));
    for (int genre : {2, 6, -1})
        EXPECT_EQ(handle(genre), 0u) << genre;
    EXPECT_EQ(nb(0), 3);
    EXPECT_EQ(nb(4), 2);
    EXPECT_EQ(nb(9), 0);
    EXPECT_EQ(index(0, 2), 2);
    EXPECT_EQ(index(0, 3), 0);
    EXPECT_EQ(index(0, -1), 0);

    imageRougeBleu(dossier() + QStringLiteral("pic.png"), 4);
    imageRougeBleu(root.path() + QStringLiteral("dehors.png"), 4);
    const QString absolu = dossier() + QStringLiteral("pic.png");
    const struct {
        int genre, index;
        QByteArray fichier;
        int code;
    } cas[] = {
        {1, 0, "absente.png", -5},
        {1, 0, "../dehors.png", -5},  // a relative name stays in the plug-in folder
        {7, 0, "pic.png", -1},
        {-1, 0, "pic.png", -1},
        {4, 0, "pic.png", 0},          // the server pictures: no such list here
        {1, 2, "pic.png", -2},
        {1, -1, "pic.png", -2},
        {1, 1, "pic.png", 1},          // kind 1 of ModifierBouton is the message list
        {0, 2, absolu.toUtf8(), 1},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.fichier.toStdString() + " " + std::to_string(c.genre) + "/" + std::to_string(c.index));
        EXPECT_EQ(modifier(c.genre, c.index, c.fichier.constData()), c.code);
    }
    EXPECT_EQ(modifiees, (QList<int>{int(Liste::Arbre), int(Liste::Bouton)}));
    // Scaled to the list's size, its top-left colour transparent, the others untouched.
    const QImage &img = arbre.images[1];
    EXPECT_EQ(img.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(img.pixel(15, 15), qRgb(0, 0, 255));
    EXPECT_EQ(arbre.images[0].pixel(0, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(bouton.images[2].pixel(8, 8), qRgb(0, 0, 255));
}

TEST_F(FonctionsHoteFenetre, TheExamplePluginReplacesAPictureWhenItIsAdded)
{
    const QString journal = root.path() + QStringLiteral("journal.txt");
    imageRougeBleu(dossier() + QStringLiteral("arbre.png"), 16);
    installPlugin(dossier(), QStringLiteral("exemple.so"), "ImageArbre=arbre.png\nJournalVue=" + journal.toUtf8() + "\n");
    ASSERT_TRUE(writeFile(dossier() + TPlugins::nomFichierListe(), "1=exemple.so=Exemple Vostrel\r\n"));
    plugins.Charger();
    ASSERT_EQ(plugins.Actifs().size(), 1);
    EXPECT_EQ(readFile(journal), "image 1\n");
    EXPECT_EQ(arbre.images[0].pixel(5, 5), qRgb(0, 0, 255));
}

TEST_F(FonctionsHoteFenetre, SelectedTextIsCopiedWithinTheLengthThePluginWasTold)
{
    auto longueur = hote<LgTexteSelectionneFn>("LgTexteSelectionne");
    auto texte = hote<TexteSelectionneFn>("TexteSelectionne");
    auto texteTaille = hote<TexteSelectionneTailleFn>("TexteSelectionneTaille");
    ASSERT_TRUE(longueur && texte && texteTaille);
    char tampon[64];
    char *var = tampon;
    // No view: nothing selected, the buffer untouched.
    std::strcpy(tampon, "intact");
    EXPECT_EQ(longueur(), 0);
    EXPECT_FALSE(texte(0, &var));
    EXPECT_STREQ(tampon, "intact");

    QString selection = QStringLiteral("  héllo wörld \r\n");
    int vidages = 0;
    plugins.Vue.TexteSelectionne = [&] { return selection; };
    plugins.Vue.ViderSelection = [&] { ++vidages; };
    EXPECT_EQ(longueur(), 13) << "UTF-8 bytes, surrounding blanks left out";
    ASSERT_TRUE(texte(0, &var));
    EXPECT_STREQ(tampon, "héllo wörld");
    EXPECT_EQ(vidages, 0);

    // The selection grew after the plug-in sized its buffer: the copy stays within that size.
    selection = QStringLiteral("héllo wörld, and much more text");
    std::memset(tampon, 'z', sizeof tampon);
    ASSERT_TRUE(texte(1, &var));
    EXPECT_STREQ(tampon, "héllo wörld");
    EXPECT_EQ(tampon[14], 'z');
    EXPECT_EQ(vidages, 1);

    // The sized variant: the full length, the text cut at a character boundary ("hé" needs 3 bytes).
    std::memset(tampon, 'z', sizeof tampon);
    EXPECT_EQ(texteTaille(0, tampon, 3), 33);
    EXPECT_STREQ(tampon, "h");
    EXPECT_EQ(tampon[3], 'z');
    selection = QStringLiteral(" \t ");
    EXPECT_EQ(texteTaille(1, tampon, sizeof tampon), 0);
    EXPECT_EQ(vidages, 1) << "nothing selected, nothing emptied";
}

TEST_F(FonctionsHoteFenetre, ElementChangesWithoutAViewAnswerNoView)
{
    auto modifier = hote<ModifElementHTMLFn>("ModifElementHTML");
    ASSERT_TRUE(modifier);
    EXPECT_EQ(modifier("bandeau", "innerHTML", "x", 1), -100);
    // A null argument reads as an empty text.
    plugins.Vue.ModifElement = [](const QString &id, const QString &a, const QString &v, bool) {
        return id.isEmpty() && a.isEmpty() && v.isEmpty() ? 254 : 1;
    };
    EXPECT_EQ(modifier(nullptr, nullptr, nullptr, 0), 254);
}

TEST_F(FonctionsHoteFenetre, AnAppearanceIsWrittenOverTheStyleSheetKeptAndShown)
{
    ConfigStore config;
    config.open(root.path() + QStringLiteral("vostrel2.ini"));
    Options options;
    root.ctx.config = &config;
    root.ctx.options = &options;
    QDir().mkpath(root.ctx.folders.configFolder);
    ASSERT_TRUE(writeFile(root.ctx.folders.configFolder + QStringLiteral("Bleu.cssvl"),
                          "BODY {\r\n\tCOLOR : #0000FF;\r\n}\r\n#X1{\r\n\tcolor : #112233;\r\n}\r\n"));
    ASSERT_TRUE(writeFile(root.ctx.folders.configFolder + QStringLiteral("style-init.xxx"), "BODY {\r\n}\r\n"));
    ASSERT_TRUE(writeFile(root.path() + QStringLiteral("Secret.cssvl"), "BODY { color: red }\r\n"));
    int reaffichages = 0;
    plugins.Fenetre.Reafficher = [&] { ++reaffichages; };
    auto selectionner = hote<SelectionneApparenceFn>("SelectionneApparence");
    ASSERT_TRUE(selectionner);
    const QString feuille = root.ctx.folders.smileysFolder() + QStringLiteral("style.css");

    // Only a listed appearance is taken, by its name ignoring case.
    for (const char *nom : {"Rouge", "../Secret", "", "Bleu.cssvl"}) {
        SCOPED_TRACE(nom);
        selectionner(nom);
        EXPECT_FALSE(QFileInfo::exists(feuille));
    }
    EXPECT_EQ(reaffichages, 0);
    EXPECT_EQ(root.notifier.errors.size(), 4);

    options.CitationNormale = true;
    selectionner("bleu");
    const QString css = QString::fromUtf8(readFile(feuille));
    EXPECT_TRUE(css.startsWith(QStringLiteral("/* ATTENTION"))) << css.toStdString();
    EXPECT_TRUE(css.contains(QStringLiteral("\"Bleu\"")));
    EXPECT_TRUE(css.contains(QStringLiteral("\tCOLOR : #0000FF;\r\n")));
    EXPECT_EQ(css.count(QStringLiteral("#lemessage #lemessage3 DIV")), 1);
    EXPECT_EQ(config.readString(QStringLiteral("Init"), QStringLiteral("StyleSelectionne"), QString()), QStringLiteral("Bleu"));
    EXPECT_EQ(reaffichages, 1);
    // The rule is not added twice; level 1's quote colour is read back (0x00BBGGRR).
    const CouleursCitation c = AppliquerRegleCitation(root.ctx);
    EXPECT_EQ(c[1], 0x332211u);
    EXPECT_EQ(c[0], 0x000080u);
    EXPECT_EQ(QString::fromUtf8(readFile(feuille)).count(QStringLiteral("#lemessage #lemessage3 DIV")), 1);

    selectionner(nomApparenceDefaut().toUtf8().constData());
    EXPECT_EQ(config.readString(QStringLiteral("Init"), QStringLiteral("StyleSelectionne"), QString()), nomApparenceDefaut());
    EXPECT_FALSE(QString::fromUtf8(readFile(feuille)).contains(QStringLiteral("#0000FF")));
}

TEST_F(FonctionsHoteFenetre, ColumnLayoutIsAppliedAgainThenTheListSorted)
{
    auto init = hote<InitColonnesArbreFn>("InitColonnesArbre");
    ASSERT_TRUE(init);
    QStringList appels;
    plugins.Fenetre.Trier = [&](int colonne, bool croissant) {
        appels << QStringLiteral("tri %1 %2").arg(colonne).arg(croissant);
        return true;
    };
    plugins.Fenetre.TriActuel = [](int &colonne, bool &croissant) {
        colonne = 2;
        croissant = false;
        return true;
    };
    init(3, 1);
    EXPECT_TRUE(appels.isEmpty()) << "no message list";
    plugins.Vue.RechargerColonnes = [&] {
        appels << QStringLiteral("colonnes");
        return true;
    };
    init(3, 1);
    init(-1, 1);  // column 6 in the current direction, as TriColonne
    EXPECT_EQ(appels, QStringLiteral("colonnes|tri 3 1|colonnes|tri 6 0").split(u'|'));
}
