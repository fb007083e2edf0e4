/*
 * Loads, saves and names the display views of the message list. readView and writeView move one
 * view between a TOptionAffichage and section "Init", using the key prefix of that view.
 * DisplayViews resets each view to its defaults before reading, so keys missing from the file give
 * the built-in values. The current view also reads two older grouping keys. A view whose grouping
 * is not 2 never keeps the pseudo-thread flag.
 */
#include "shell/OptionAffichage.h"

#include "shell/ConfigStore.h"
#include "shell/ResourceString.h"

#include <algorithm>

namespace vostrel {

namespace {
const QString kInit = QStringLiteral("Init");
const QString kBuiltInName = QStringLiteral("_");

QString prefix(int number)
{
    return number == DisplayViews::kCurrent ? QString() : QStringLiteral("Opt%1-").arg(number);
}

uint8_t toByte(int v)
{
    // Integers from the file are clamped rather than wrapped, so 300 becomes 255 and -3 becomes 0.
    return uint8_t(std::clamp(v, 0, 255));
}

void readView(const ConfigStore &store, TOptionAffichage &v, int number)
{
    const QString p = prefix(number);
    // Each read falls back to the value already in the field, which the callers have set to the
    // view's defaults.
    auto readBool = [&](const char *key, bool &field) {
        field = store.readBool(kInit, p + QLatin1String(key), field);
    };
    readBool("AfficherNonLu", v.AfficherNonLu);
    readBool("AfficherLu", v.AfficherLu);
    readBool("AfficherSupprime", v.AfficherSupprime);
    v.CritereDate = toByte(store.readInteger(kInit, p + QStringLiteral("CritereDate"), v.CritereDate));
    readBool("CritereOu", v.CritereOu);
    readBool("AfficherSuivi", v.AfficherSuivi);
    readBool("AfficherMarque", v.AfficherMarque);
    readBool("AfficherPieceJointe", v.AfficherPieceJointe);
    // Older files kept this one under the bare key for every view, although it is written with
    // the view's prefix: the prefixed key wins, the bare key is the fallback.
    const bool bare = store.readBool(kInit, QStringLiteral("AfficherPseudoFils"), v.AfficherPseudoFils);
    v.AfficherPseudoFils = store.readBool(kInit, p + QStringLiteral("AfficherPseudoFils"), bare);
    if (number == DisplayViews::kCurrent) {
        // -1 marks the single grouping key as absent, and then the two older Booleans decide: both
        // true give 2, only GrouperConversation gives 1, and neither gives 0. With none of these
        // keys, the result is 1.
        int grouping = store.readInteger(kInit, QStringLiteral("Conversation"), -1);
        if (grouping == -1) {
            const bool conv = store.readBool(kInit, QStringLiteral("GrouperConversation"), true);
            const bool pseudo = store.readBool(kInit, QStringLiteral("GrouperPseudoFils"), false);
            grouping = conv && pseudo ? 2 : conv ? 1 : 0;
        }
        v.Conversation = toByte(grouping);
    } else {
        v.Conversation = toByte(store.readInteger(kInit, p + QStringLiteral("Conversation"), v.Conversation));
        // Surrounding blanks are removed, so a name made only of spaces becomes empty, which means
        // the view is undefined.
        v.NomVue = store.readString(kInit, p + QStringLiteral("NomVue"), v.NomVue).trimmed();
    }
    // This runs after all reads, so a pseudo-thread flag read from either key survives only with
    // grouping 2.
    if (v.Conversation != 2)
        v.AfficherPseudoFils = false;
}

void writeView(ConfigStore &store, const TOptionAffichage &v, int number)
{
    const QString p = prefix(number);
    auto writeBool = [&](const char *key, bool value) { store.writeBool(kInit, p + QLatin1String(key), value); };
    writeBool("AfficherNonLu", v.AfficherNonLu);
    writeBool("AfficherLu", v.AfficherLu);
    writeBool("AfficherSupprime", v.AfficherSupprime);
    store.writeInteger(kInit, p + QStringLiteral("CritereDate"), v.CritereDate);
    writeBool("CritereOu", v.CritereOu);
    writeBool("AfficherSuivi", v.AfficherSuivi);
    writeBool("AfficherMarque", v.AfficherMarque);
    writeBool("AfficherPieceJointe", v.AfficherPieceJointe);
    writeBool("AfficherPseudoFils", v.AfficherPseudoFils);
    store.writeInteger(kInit, p + QStringLiteral("Conversation"), v.Conversation);
    if (number == DisplayViews::kCurrent)
        return;
    const QString nameKey = p + QStringLiteral("NomVue");
    // Views 0 to 5 default to the "_" marker, so deleting the key restores it. Views 6 to 10
    // default to an empty name, so the marker has to be written for them.
    if (v.NomVue != kBuiltInName)
        store.writeString(kInit, nameKey, v.NomVue);
    else if (DisplayViews::defaults(number).NomVue == kBuiltInName)
        store.deleteKey(kInit, nameKey);  // back to the built-in name, which is the default
    else
        store.writeString(kInit, nameKey, v.NomVue);
}
} // namespace

DisplayViews::DisplayViews()
{
    current = defaults(kCurrent);
    for (int i = 0; i < kStoredCount; ++i)
        stored[size_t(i)] = defaults(i);
}

TOptionAffichage DisplayViews::defaults(int number)
{
    struct Row {
        bool nonLu, lu, supprime, ou, suivi, marque, pj, pseudo;
        uint8_t conversation;
    };
    // Views 0..5 carry the built-in names; 6..10 stay undefined until the user names them.
    static const Row rows[] = {
        {true, true, true, false, true, true, true, true, 2},
        {true, false, false, false, false, false, false, false, 1},
        {false, true, false, false, false, false, false, false, 1},
        {false, false, false, false, true, false, false, false, 1},
        {false, false, false, false, false, true, false, false, 0},
        {false, false, false, false, false, false, true, false, 0},
    };
    // Any number outside 0 to 5, including kCurrent, keeps the member initialisers, so views 6 to
    // 10 start with an empty name and count as undefined.
    TOptionAffichage v;  // the current view's and views 6..10's defaults
    if (number >= 0 && number < 6) {
        const Row &r = rows[number];
        v.AfficherNonLu = r.nonLu;
        v.AfficherLu = r.lu;
        v.AfficherSupprime = r.supprime;
        v.CritereOu = r.ou;
        v.AfficherSuivi = r.suivi;
        v.AfficherMarque = r.marque;
        v.AfficherPieceJointe = r.pj;
        v.AfficherPseudoFils = r.pseudo;
        v.Conversation = r.conversation;
        v.NomVue = kBuiltInName;
    }
    return v;
}

void DisplayViews::ReadViews(const ConfigStore &store, bool onlyStored)
{
    // Every view is reset before it is read, so keys absent from the file never keep values from
    // an earlier read.
    if (!onlyStored) {
        current = defaults(kCurrent);
        readView(store, current, kCurrent);
    }
    for (int i = 0; i < kStoredCount; ++i) {
        stored[size_t(i)] = defaults(i);
        readView(store, stored[size_t(i)], i);
    }
}

void DisplayViews::WriteViews(ConfigStore &store) const
{
    ConfigStore::Batch batch(store);
    writeView(store, current, kCurrent);
    for (int i = 0; i < kStoredCount; ++i)
        writeView(store, stored[size_t(i)], i);
}

QString DisplayViews::BuiltInViewName(int number)
{
    switch (number) {
    case 0: return QStringLiteral("[local12]Afficher tous les messages");
    case 1: return QStringLiteral("[local13]Conversation avec des messages non lus");
    case 2: return QStringLiteral("[local14]Conversation avec des messages lus");
    case 3: return QStringLiteral("[local15]Conversations suivies");
    case 4: return QStringLiteral("[local16]Messages marqués");
    case 5: return QStringLiteral("[local17]Messages avec des pièces jointes");
    default: return QStringLiteral("[local18]Non défini");
    }
}

QString DisplayViews::ViewName(int number, bool useBuiltIn) const
{
    if (number < 0 || number >= kStoredCount)
        return QStringLiteral("?");
    const QString &name = stored[size_t(number)].NomVue;
    // An empty name without useBuiltIn comes back empty, so the caller can tell an undefined view
    // apart.
    if (name == kBuiltInName || (name.isEmpty() && useBuiltIn))
        return rs(BuiltInViewName(number));
    return name;
}

} // namespace vostrel
