#pragma once
// Copies chosen groups of settings from one subscribed forum to another (the "Appliquer la
// configuration d'un forum" dialog). A copied password stays in memory only: the registry hands it
// to the secret store when it saves, and the list file keeps the field empty.
#include "store/UnForum.h"

#include <QString>

namespace vostrel {

// The check boxes of the dialog by position (their state is kept under "Option" + position).
enum TGroupeConfig : int {
    gcIdentite = 0,
    gcMethodeSynchro,   // enables the next three
    gcSynchronisation,
    gcDureeStockage,
    gcParcours,
    gcSignature,
    gcXFace,
    gcFormulation,
    gcEntetes,
    gcAuthentification,
    gcScinder,
    gcCharsets,
    gcNombre
};
inline constexpr unsigned bitGroupe(TGroupeConfig g) { return 1u << unsigned(g); }

// True when anything was copied (the sub-groups of gcMethodeSynchro count only with it).
bool copierGroupesConfig(TUnForum &cible, const TUnForum &source, unsigned groupes);

} // namespace vostrel
