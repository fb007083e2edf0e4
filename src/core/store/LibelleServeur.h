#pragma once
// The name the user sees for a server: its local name, else its address.
#include "store/UnServeur.h"

namespace vostrel {

inline QString libelleServeur(const TUnServeur &s)
{
    return s.NomLocal.isEmpty() ? s.Adresse : s.NomLocal;
}

} // namespace vostrel
