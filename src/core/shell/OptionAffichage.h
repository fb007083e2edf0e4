#pragma once
// Display views of the message list: the current view and 11 stored views (0..10), kept in
// section "Init" (the current view under the bare key names, view n under "Opt" + n + "-" + key).
// Owner: Options::Vues. Thread: the single UI thread.
#include <QString>
#include <array>
#include <cstdint>

namespace vostrel {

class ConfigStore;

struct TOptionAffichage {
    bool AfficherNonLu = true;
    bool AfficherLu = true;
    bool AfficherSupprime = true;
    uint8_t CritereDate = 0;  // 0 none
    bool CritereOu = false;
    bool AfficherSuivi = true;
    bool AfficherMarque = true;
    bool AfficherPieceJointe = true;
    bool AfficherPseudoFils = false;  // only with grouping 2
    uint8_t Conversation = 1;         // 0 flat, 1 conversations, 2 with pseudo-threads
    QString NomVue;                   // "_" built-in name, empty: view not defined

    bool operator==(const TOptionAffichage &) const = default;
};

struct DisplayViews {
    static constexpr int kStoredCount = 11;
    static constexpr int kCurrent = -1;

    DisplayViews();  // the defaults of every view

    TOptionAffichage current;
    std::array<TOptionAffichage, kStoredCount> stored;

    // The defaults of view number (kCurrent for the current view).
    static TOptionAffichage defaults(int number);

    // onlyStored: leave the current view alone.
    void ReadViews(const ConfigStore &store, bool onlyStored);
    void WriteViews(ConfigStore &store) const;
    // The view's name for display: the built-in one when the name is "_", or when it is empty
    // and useBuiltIn is set; "?" for a number outside 0..10.
    QString ViewName(int number, bool useBuiltIn) const;
    static QString BuiltInViewName(int number);  // resource string
};

} // namespace vostrel
