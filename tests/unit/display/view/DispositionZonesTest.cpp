// Layout table, default coefficients, bar side and the size sums of the display frame.
#include "display/view/DispositionZones.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// One expected row of the layout table: the layout number and the three places that
// Disposition::places must hold, f at index 0, s at index 1 and t at index 2.
struct CasDisposition {
    int layout;
    PlaceZone f, s, t;
};

bool operator==(const PlaceZone &a, const PlaceZone &b)
{
    // A hidden place matches whatever its surCadre flag is, so only the zone and the edge decide
    // for a Cache place. A shown place must also agree on surCadre.
    return a.zone == b.zone && a.bord == b.bord && (a.bord == BordZone::Cache || a.surCadre == b.surCadre);
}

} // namespace

TEST(DispositionZonesTest, PlacesOfRepresentativeLayouts)
{
    using B = BordZone;
    const CasDisposition cas[] = {
        {0, {zaArbre, B::Gauche, true}, {zaListe, B::Haut, false}, {zaWeb, B::Remplit, false}},
        // forum tree at the right edge, the HTML view on top of the rest, the list below it
        {7, {zaArbre, B::Droite, true}, {zaWeb, B::Haut, false}, {zaListe, B::Remplit, false}},
        {15, {zaListe, B::Bas, true}, {zaWeb, B::Gauche, false}, {zaArbre, B::Remplit, false}},
        {22, {zaWeb, B::Haut, true}, {zaArbre, B::Gauche, false}, {zaListe, B::Remplit, false}},
        {26, {zaListe, B::Haut, true}, {zaArbre, B::Haut, false}, {zaWeb, B::Remplit, false}},
        {35, {zaWeb, B::Gauche, true}, {zaListe, B::Gauche, false}, {zaArbre, B::Remplit, false}},
        {39, {zaListe, B::Haut, true}, {zaWeb, B::Remplit, true}, {zaArbre, B::Cache, true}},
        {46, {zaWeb, B::Gauche, true}, {zaArbre, B::Remplit, true}, {zaListe, B::Cache, true}},
        {48, {zaArbre, B::Cache, true}, {zaListe, B::Remplit, true}, {zaWeb, B::Cache, true}},
        {49, {zaArbre, B::Cache, true}, {zaWeb, B::Remplit, true}, {zaListe, B::Cache, true}},
        {50, {zaListe, B::Cache, true}, {zaArbre, B::Remplit, true}, {zaWeb, B::Cache, true}},
    };
    // Each row is checked whole in one expectation, so a mismatch reports its layout number.
    // Layouts 39 to 50 show one or two zones and mark the others Cache.
    for (const CasDisposition &c : cas) {
        const Disposition d = disposition(c.layout);
        EXPECT_TRUE(d.places[0] == c.f && d.places[1] == c.s && d.places[2] == c.t) << "layout " << c.layout;
    }
    // Every layout shows each zone at most once and fills exactly one place of the frame.
    for (int l = 0; l <= 50; ++l) {
        const Disposition d = disposition(l);
        EXPECT_NE(d.places[0].zone, d.places[1].zone);
        EXPECT_NE(d.places[1].zone, d.places[2].zone);
        EXPECT_NE(d.places[0].zone, d.places[2].zone);
        // The flag handed to zoneRemplissante is true from layout 36 up and false up to 35. A
        // non-negative answer means a filling place was found for that flag.
        EXPECT_GE(d.zoneRemplissante(/*surCadre=*/l > 35), 0) << l;
    }
}

TEST(DispositionZonesTest, DefaultCoefficientsAndBarSide)
{
    // Coefficients are thousandths of the frame length, as the size test below shows (250 over a
    // length of 1000 gives 250). So 250 is a quarter, 500 a half and 333 a third, and the filling
    // place of layout 49 gets the whole 1000.
    EXPECT_EQ(coefficientParDefaut(0, BordZone::Gauche), 250);
    EXPECT_EQ(coefficientParDefaut(0, BordZone::Haut), 500);
    EXPECT_EQ(coefficientParDefaut(13, BordZone::Bas), 500);
    EXPECT_EQ(coefficientParDefaut(24, BordZone::Haut), 333);
    EXPECT_EQ(coefficientParDefaut(35, BordZone::Gauche), 333);
    EXPECT_EQ(coefficientParDefaut(42, BordZone::Gauche), 250);
    EXPECT_EQ(coefficientParDefaut(49, BordZone::Remplit), 1000);
    // Pairs of layout and expected bar side, which runs from 1 to 4. Layouts 4 and 47 give 4, 10
    // and 45 give 3, 0 and 49 give 1, and 7, 1 and 50 give 2.
    const std::pair<int, int> barres[] = {{7, 2}, {4, 4}, {47, 4}, {10, 3}, {45, 3}, {0, 1}, {49, 1}, {1, 2}, {50, 2}};
    for (auto [layout, cote] : barres)
        EXPECT_EQ(positionBarreAuto(layout), cote) << layout;
}

TEST(DispositionZonesTest, SizesFromCoefficientsAndBack)
{
    // Each row holds a stored size (coefficient, state), a frame length and the expected length in
    // the frame. Traced: {333, 0} over 100 gives 33 after truncation. State -1 gives 1, state 1
    // gives the whole 800, 1500 is held to 1000 and gives 400, and -20 is held to 0 and still
    // gives 1.
    struct {
        TailleZone t;
        int longueur, taille;
    } versTaille[] = {
        {{250, 0}, 1000, 250}, {{333, 0}, 100, 33}, {{250, -1}, 1000, 1},  // minimised: at least 1
        {{250, 1}, 800, 800},  {{1500, 0}, 400, 400}, {{-20, 0}, 400, 1},  // stored value limited to 0..1000
    };
    for (const auto &c : versTaille)
        EXPECT_EQ(tailleDepuisCoefficient(c.t, c.longueur), c.taille) << c.t.coefficient << "/" << c.longueur;

    // The reverse way. 300 of 1000 stores 300 with state 0. A size of 1 or 0 becomes state -1 and
    // 999 of 1000 becomes state 1, both keeping the earlier coefficient. 2 of 1000 stays a plain
    // coefficient of 2.
    struct {
        int taille, longueur;
        TailleZone attendu;
    } versCoeff[] = {
        {300, 1000, {300, 0}}, {1, 1000, {123, -1}}, {0, 500, {123, -1}}, {999, 1000, {123, 1}}, {2, 1000, {2, 0}},
    };
    for (const auto &c : versCoeff) {
        // Each case starts from 123, so the cases that only change the state show the coefficient
        // left as it was.
        TailleZone t{123, 0};
        ASSERT_TRUE(coefficientDepuisTaille(c.taille, c.longueur, t));
        EXPECT_EQ(t.coefficient, c.attendu.coefficient) << c.taille;
        EXPECT_EQ(t.etat, c.attendu.etat) << c.taille;
    }
    TailleZone t{123, 0};
    // A negative frame length is refused, and the size is left untouched.
    EXPECT_FALSE(coefficientDepuisTaille(10, -3, t));
    EXPECT_EQ(t.coefficient, 123);
}
