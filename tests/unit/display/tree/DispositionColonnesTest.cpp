/*
 * Checks how one column of the tree display's layout becomes a "|"-separated config value and is
 * read back. Reading also covers older and hand-edited values, where any field that is missing or
 * rejected keeps the column's previous value. A second test saves a whole layout in the Init
 * section under keys suffixed with its layout number and loads it back. It also checks that a
 * layout never saved does not load, and how layout 0 reads French titles and an out-of-range sort
 * column.
 */
#include "display/tree/DispositionColonnes.h"

#include "shell/ConfigStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {
QString q(const char *s)
{
    return QString::fromUtf8(s);
}
} // namespace

TEST(DispositionColonnes, ColumnValuesEncodeAndDecode)
{
    // Encoding: title and template "|"-doubled with a blank on each side, the value trimmed on the
    // right; decoding gives the column back.
    struct Cas {
        TUneColonne col;
        const char *valeur;
    };
    // Fields are width, position, visible, title, template and alignment. A "|" in a title or
    // template is doubled, so "A|B" is written " A||B ". An empty title leaves two blanks between
    // bars. A title's own outer blanks stay inside the added pair, because decoding removes one
    // blank per side.
    const Cas cas[] = {
        {{300, 3, true, q("Message"), q("[SUJET]"), 0}, "300|3|1| Message | [SUJET] |0"},
        {{90, 9, false, q("IP"), q("[IP]"), 1}, "90|9|0| IP | [IP] |1"},
        {{120, 12, true, q("A|B"), q("[SUJET] | [NOM]"), 2}, "120|12|1| A||B | [SUJET] || [NOM] |2"},
        {{80, 15, false, {}, {}, 0}, "80|15|0|  |  |0"},
        {{60, 4, true, q(" espacé "), q("[NOM] "), 0}, "60|4|1|  espacé  | [NOM]  |0"},
        {{70, 5, true, q("|"), q("||"), 0}, "70|5|1| || | |||| |0"},
    };
    for (const Cas &c : cas) {
        EXPECT_EQ(encoderColonne(c.col), q(c.valeur)) << c.valeur;
        TUneColonne lu;
        // Presetting 2 proves that a decoded alignment of 0 overwrites it. Index 5 is neither of
        // columns 0 and 1, whose width decoding ignores.
        lu.Alignement = 2;
        decoderColonne(q(c.valeur), 5, lu);
        EXPECT_EQ(lu.Largeur, c.col.Largeur) << c.valeur;
        EXPECT_EQ(lu.Position, c.col.Position) << c.valeur;
        EXPECT_EQ(lu.Visible, c.col.Visible) << c.valeur;
        EXPECT_EQ(lu.Titre, c.col.Titre) << c.valeur;
        EXPECT_EQ(lu.Modele, c.col.Modele) << c.valeur;
        EXPECT_EQ(lu.Alignement, c.col.Alignement) << c.valeur;
    }

    // Values as other versions and hand edits leave them.
    struct Lecture {
        const char *valeur;
        int index;
        int largeur, position;
        bool visible;
        const char *titre, *modele;
        int alignement;
    };
    const TUneColonne avant{111, 7, true, q("Avant"), q("[AVANT]"), 2};
    // Each reading starts from `avant`. A bare number sets only the width. A width of "-5" is
    // rejected while the other fields are still read, and alignment 9 leaves the old 2.
    const Lecture lectures[] = {
        {"250", 4, 250, 7, true, "Avant", "[AVANT]", 2},                  // a bare width
        {" 250 ", 4, 250, 7, true, "Avant", "[AVANT]", 2},
        {"0", 4, 111, 7, true, "Avant", "[AVANT]", 2},                    // width below 1 ignored
        {"250", 1, 111, 7, true, "Avant", "[AVANT]", 2},                  // picture column: width ignored
        {"1|2|3", 4, 111, 7, true, "Avant", "[AVANT]", 2},                // fewer than four "|": no width either
        {"a||b||c", 4, 111, 7, true, "Avant", "[AVANT]", 2},
        {"40|6|1| T | M ", 4, 40, 6, true, "T", "M", 2},                   // no alignment: kept
        {"-5|6|0|T|M|1", 4, 111, 6, false, "T", "M", 1},                   // no blanks around fields
        {"200|1|1| Suivi | x |0", 0, 111, 1, true, "Suivi", "x", 0},       // picture column keeps its width
        {"200|1|1| T | M |9", 4, 200, 1, true, "T", "M", 2},               // alignment out of range ignored
    };
    for (const Lecture &l : lectures) {
        TUneColonne c = avant;
        decoderColonne(q(l.valeur), l.index, c);
        EXPECT_EQ(c.Largeur, l.largeur) << l.valeur << " col " << l.index;
        EXPECT_EQ(c.Position, l.position) << l.valeur;
        EXPECT_EQ(c.Visible, l.visible) << l.valeur;
        EXPECT_EQ(c.Titre, q(l.titre)) << l.valeur;
        EXPECT_EQ(c.Modele, q(l.modele)) << l.valeur;
        EXPECT_EQ(c.Alignement, l.alignement) << l.valeur;
    }
}

TEST(DispositionColonnes, LayoutsLiveInInitUnderTheirOwnKeys)
{
    test::TempRoot root;
    ConfigStore config;
    ASSERT_TRUE(config.open(root.path() + QStringLiteral("vostrel2.ini")));
    const QString init = QStringLiteral("Init");

    TConfigGestion c = TConfigGestion::parDefaut();
    c.ColonnePrincipale = 4;
    c.ColonneTri = 7;
    c.TriCroissant = false;
    c.Colonnes[12].Titre = QStringLiteral("Sujet | auteur");
    c.Colonnes[12].Visible = true;
    EnregistrerDisposition(config, 2, c);
    // Layout 2 writes column 12 under Section12_2. Width 300 and the template "[SUJET] ([NOM])"
    // come from the defaults, and the title's "|" is doubled.
    EXPECT_EQ(config.readString(init, QStringLiteral("Section12_2"), {}), QStringLiteral("300|12|1| Sujet || auteur | [SUJET] ([NOM]) |0"));
    EXPECT_EQ(config.readInteger(init, QStringLiteral("MainColumn_2"), -1), 4);
    EXPECT_EQ(config.readInteger(init, QStringLiteral("VirtualTVTri_2"), -1), 7);
    // A descending sort (TriCroissant false) is stored as direction 1.
    EXPECT_EQ(config.readInteger(init, QStringLiteral("VirtualTVDirection_2"), -1), 1);
    EXPECT_TRUE(config.readBool(init, QStringLiteral("SectionDefinie_2"), false));
    EXPECT_FALSE(config.hasKey(init, QStringLiteral("Section12"))) << "layout 0 untouched";

    TConfigGestion lu = TConfigGestion::parDefaut();
    ASSERT_TRUE(ChargerDisposition(config, 2, lu));
    EXPECT_EQ(lu.ColonnePrincipale, 4);
    EXPECT_EQ(lu.ColonneTri, 7);
    EXPECT_FALSE(lu.TriCroissant);
    for (int i = 0; i < TConfigGestion::kNbColonnes; ++i) {
        EXPECT_EQ(lu.Colonnes[size_t(i)].Titre, c.Colonnes[size_t(i)].Titre) << i;
        EXPECT_EQ(lu.Colonnes[size_t(i)].Modele, c.Colonnes[size_t(i)].Modele) << i;
        EXPECT_EQ(lu.Colonnes[size_t(i)].Visible, c.Colonnes[size_t(i)].Visible) << i;
        EXPECT_EQ(lu.Colonnes[size_t(i)].Position, c.Colonnes[size_t(i)].Position) << i;
    }

    // A layout never saved is not loaded; layout 0 always is, with its French titles and an
    // out-of-range sort column falling back to column 6.
    TConfigGestion intact = TConfigGestion::parDefaut();
    // Layout 3 was never saved, so loading returns false and the sort column keeps its default.
    EXPECT_FALSE(ChargerDisposition(config, 3, intact));
    EXPECT_EQ(intact.ColonneTri, TConfigGestion::parDefaut().ColonneTri);
    config.writeString(init, QStringLiteral("Section4-FR"), QStringLiteral("\"Expéditeur\""));
    config.writeString(init, QStringLiteral("Section5-FR"), QStringLiteral("sans guillemets"));
    // Sort column 40 is out of range, so loading falls back to column 6.
    config.writeInteger(init, QStringLiteral("VirtualTVTri"), 40);
    TConfigGestion zero = TConfigGestion::parDefaut();
    ASSERT_TRUE(ChargerDisposition(config, 0, zero));
    EXPECT_EQ(zero.Colonnes[4].Titre, QStringLiteral("Expéditeur"));
    EXPECT_EQ(zero.Colonnes[5].Titre, QStringLiteral("Date"));
    EXPECT_EQ(zero.ColonneTri, 6);
}
