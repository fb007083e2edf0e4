#pragma once
// The send queue as the tool commands drive it (queue, cancel).
#include "ToolCommand.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace vostrel {
class TMonEnvoiBis;
class TMonServeur;
}

namespace vostrel::tool {

// Mail settings from the configuration, and a cancel that went out marks its target deleted.
void configurerQueue(Invocation &inv, TMonEnvoiBis &q, TMonServeur &registre);
// Runs deliveries in an event loop: entry `seul` only, or every entry due until a pass starts
// nothing. Each (number, result) is printed and appended to `resultats`. 1 when `seul` could not start.
int livrer(Invocation &inv, TMonEnvoiBis &q, int seul, QList<QPair<int, int>> *resultats, bool afficher = true);
void marquerAnnule(Invocation &inv, TMonServeur &registre, int forum, const QByteArray &cible);

} // namespace vostrel::tool
