/*
 * Turns a layout number from 0 to 50 into the placement of the tree, list and web zones, and gives
 * the default sizes and the side of the central bar for that layout. The order of the three zones
 * comes from the layout modulo 6 through kOrdre. Their edges come from the layout's range: six
 * families of six up to 35, two-zone layouts from 36 to 47, and one zone from 48. The last two
 * functions convert between a stored coefficient in thousandths and a size in pixels, with the
 * minimised and maximised states overriding the coefficient.
 */
#include "display/view/DispositionZones.h"

#include <algorithm>
#include <cmath>

namespace vostrel {

namespace {

// Order of the zones in the three places, by layout mod 6.
constexpr int kOrdre[6][3] = {
    {zaArbre, zaListe, zaWeb}, {zaArbre, zaWeb, zaListe}, {zaListe, zaArbre, zaWeb},
    {zaListe, zaWeb, zaArbre}, {zaWeb, zaArbre, zaListe}, {zaWeb, zaListe, zaArbre},
};

} // namespace

// Looks only at places whose edge is Remplit. For layouts up to 35 the third place fills inside
// the panel. From 36 on, the second place keeps surCadre true and fills the frame, so -1 comes
// back when the other surface is asked.
int Disposition::zoneRemplissante(bool surCadre) const
{
    for (const PlaceZone &p : places)
        if (p.bord == BordZone::Remplit && p.surCadre == surCadre)
            return p.zone;
    return -1;
}

const PlaceZone *Disposition::place(int zone) const
{
    for (const PlaceZone &p : places)
        if (p.zone == zone)
            return &p;
    return nullptr;
}

// Example: layout 13 gives r = 1, so the order is tree, web, list, and family 2. The tree goes to
// the bottom, the web to the left, and the list fills inside the panel.
Disposition disposition(int layout)
{
    if (layout < 0 || layout > 50)
        layout = 0;
    const int r = layout % 6;
    Disposition d;
    for (int i = 0; i < 3; ++i)
        d.places[size_t(i)].zone = kOrdre[r][i];
    PlaceZone &f = d.places[0], &s = d.places[1], &t = d.places[2];
    if (layout <= 35) {
        const int famille = layout / 6;
        static constexpr BordZone premier[6] = {BordZone::Gauche, BordZone::Droite, BordZone::Bas,
                                                BordZone::Haut,   BordZone::Haut,   BordZone::Gauche};
        static constexpr BordZone second[6] = {BordZone::Haut,   BordZone::Haut, BordZone::Gauche,
                                               BordZone::Gauche, BordZone::Haut, BordZone::Gauche};
        f.bord = premier[famille];
        s.bord = second[famille];
        s.surCadre = false;
        t.bord = BordZone::Remplit;
        t.surCadre = false;
    } else if (layout <= 47) {
        f.bord = layout <= 41 ? BordZone::Haut : BordZone::Gauche;
        s.bord = BordZone::Remplit;
        t.bord = BordZone::Cache;
    } else {
        f.bord = BordZone::Cache;
        s.bord = BordZone::Remplit;
        t.bord = BordZone::Cache;
    }
    return d;
}

int coefficientParDefaut(int layout, BordZone bord)
{
    // The range tests come before the edge: layouts 24 to 35 give a third whatever the edge, and
    // 48 and above give the whole length.
    if (layout >= 24 && layout <= 35)
        return 333;
    if (layout >= 48)
        return 1000;
    return bord == BordZone::Gauche || bord == BordZone::Droite ? 250 : 500;
}

// The lists are searched in the order right, left, top. A layout in none of them, such as 1, gets
// the bottom (2).
int positionBarreAuto(int layout)
{
    static constexpr int droite[] = {4, 5, 13, 15, 19, 21, 31, 33, 34, 35, 46, 47};
    static constexpr int gauche[] = {10, 11, 12, 14, 18, 20, 30, 32, 43, 45};
    static constexpr int haut[] = {0, 2, 6, 8, 16, 17, 24, 26, 37, 39, 49};
    if (std::find(std::begin(droite), std::end(droite), layout) != std::end(droite))
        return 4;
    if (std::find(std::begin(gauche), std::end(gauche), layout) != std::end(gauche))
        return 3;
    if (std::find(std::begin(haut), std::end(haut), layout) != std::end(haut))
        return 1;
    return 2;
}

int tailleDepuisCoefficient(TailleZone t, int longueur)
{
    // The state wins over the coefficient. Example: coefficient 250 on a length of 801 gives
    // 200.25, rounded to 200. A minimised zone computes 0 and is raised to 1.
    const int c = t.etat < 0 ? 0 : t.etat > 0 ? 1000 : std::clamp(t.coefficient, 0, 1000);
    const int taille = int(std::lround(double(c) * longueur / 1000.0));
    return std::max(taille, 1);
}

bool coefficientDepuisTaille(int taille, int longueur, TailleZone &t)
{
    // A zero length returns before the division.
    if (longueur <= 0)
        return false;
    const int c = int(std::lround(double(taille) * 1000.0 / longueur));
    // Example: 300 dragged out of 1200 gives 250. A result of 1 or less only sets the state, so
    // the last normal coefficient is kept for restoring.
    if (c <= 1) {
        t.etat = -1;
    } else if (c >= 999) {
        t.etat = 1;
    } else {
        t.coefficient = c;
        t.etat = 0;
    }
    return true;
}

} // namespace vostrel
