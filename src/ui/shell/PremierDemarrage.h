#pragma once
// The first start of a working root: the set-up dialog, then the offer to create a first server,
// then the group list of that server. The main window calls it once after its first activation
// while "PremierDemarrage" of section "Racine" is true. Thread: the UI thread (modal dialogs).
#include "shell/AppContext.h"

#include <functional>

class QWidget;

namespace vostrel {

class TEncodageDecodage;
class TMonServeur;

struct EtapesPremierDemarrage {
    // Opens the group list of the server just created (the group list window).
    std::function<void(int code)> ouvrirListeGroupes;
};

// Answers the code of the server created, 0 when none was (set-up cancelled, the offer declined,
// the server dialog cancelled, or not a first start).
int PremierDemarrage(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets,
                     const EtapesPremierDemarrage &etapes = {});

} // namespace vostrel
