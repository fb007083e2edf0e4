#pragma once
// The 51 screen layouts of the display frame: which zone takes which place and edge, the default
// size coefficients, the automatic side of the central bar, and the sums that turn a stored
// coefficient into a size and a dragged size back into a coefficient. Pure functions; the display
// frame (ui) applies them to its splitters.
#include <array>

namespace vostrel {

// Zone numbers as stored in the configuration keys.
enum ZoneAffichage : int { zaArbre = 0, zaListe = 1, zaWeb = 2 };

enum class BordZone { Gauche, Droite, Haut, Bas, Remplit, Cache };

struct PlaceZone {
    int zone = zaArbre;
    BordZone bord = BordZone::Cache;
    bool surCadre = true;  // placed on the display frame itself, else inside the inner panel
};

struct Disposition {
    std::array<PlaceZone, 3> places;  // first, second, third place
    int zoneRemplissante(bool surCadre) const;
    const PlaceZone *place(int zone) const;
};

// Layout 0..50 (anything else is taken as 0).
Disposition disposition(int layout);
// Default coefficient (thousandths) of a zone that does not fill its parent.
int coefficientParDefaut(int layout, BordZone bord);
// Side of the central bar chosen by layout: 1 top, 2 bottom, 3 left, 4 right.
int positionBarreAuto(int layout);

// State "_Max": -1 minimised, 1 maximised, 0 normal.
struct TailleZone {
    int coefficient = 0;
    int etat = 0;
};
// The size of a zone for an available length: never below 1.
int tailleDepuisCoefficient(TailleZone t, int longueur);
// After a drag: the new state and coefficient (coefficient unchanged when minimised or maximised);
// false when nothing is to be saved (no usable length).
bool coefficientDepuisTaille(int taille, int longueur, TailleZone &t);

} // namespace vostrel
