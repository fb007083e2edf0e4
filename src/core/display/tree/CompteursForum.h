#pragma once
// How the forum tree (and the forum menus) show a forum: its counts text after the name, the
// colours of the counts and of the name, and whether the name is bold. Pure functions of the
// forum's counters, its reply alerts and the options. Thread: any.
#include <QString>
#include <cstdint>

namespace vostrel {

struct TUnForum;
class Options;

struct TCompteursForum {
    enum TCas { ccToutLu = 1, ccNonLus = 2, ccSynchro = 3 };
    TCas cas = ccToutLu;
    QString texte;        // "(120)", "(3/120)" or "(5/8/125)"
    QString premier;      // ccSynchro: the first number, drawn again in the alert colour
    uint32_t couleur = 0; // 0x00BBGGRR: green for ccToutLu, blue otherwise
};

// The alert colour of the bits of `Couleurs` (tree colours, or the menu colours with menu).
uint32_t couleurAlerte(uint8_t couleurs, const Options &o, bool menu = false);
bool alerteGardee(const TUnForum &f, const Options &o);
TCompteursForum compteursForum(const TUnForum &f, const Options &o);
bool nomEnGras(const TUnForum &f, const Options &o);
uint32_t couleurNom(const TUnForum &f, const Options &o);

} // namespace vostrel
