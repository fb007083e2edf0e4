#pragma once
// The disk-usage report: the size of every subscribed forum's body folder, per server and in all.
// The walk hands control back at most every `intervalleMs` so the window can process events and
// ask it to stop. Thread: the UI thread.
#include <QString>
#include <functional>

namespace vostrel {

class TMonServeur;

struct ParcoursOccupation {
    // Called at most every intervalleMs while walking; false stops the count.
    std::function<bool()> continuer;
    int intervalleMs = 500;
};

// Sum of the sizes of every file in the folder and its subfolders (hidden ones included); a folder
// that cannot be listed counts 0. *interrompu is set when `continuer` said stop.
quint64 tailleDossier(const QString &dossier, ParcoursOccupation &parcours, bool *interrompu);

// Writes the report line by line; answers false when the count was interrupted. A forum whose
// body folder is missing while its older numbered folder exists gets that folder renamed.
bool rapportOccupation(TMonServeur &registre, const std::function<void(const QString &)> &ligne,
                       ParcoursOccupation &parcours);

} // namespace vostrel
