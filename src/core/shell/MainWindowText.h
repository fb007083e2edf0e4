#pragma once
// What the main window shows about the program's state, computed without widgets so it can be
// checked on its own: the title and tip with their forum placeholders, byte counts, the widths of
// the status panels, the notification-icon state, the close and minimise rules, and the counts and
// colours of the server bar. Pure functions; any thread.
#include <QList>
#include <QString>
#include <cstdint>

namespace vostrel {

struct TUnForum;
class Options;

// The counts of the forum shown; local folders are forums of a pseudo-server (code > 9999).
struct ForumCounts {
    int numero = 0;
    QString nom;        // newsgroup name
    QString nomAffiche; // NomLocal, or Nom when empty
    int nonLu = 0;
    int nbSynchro = 0;
    int total = 0;
    bool vraiServeur = true;
    static ForumCounts of(const TUnForum &f, int total, int nonLu);
};

// "[IDFORUM]", "[NOMFORUM]", "[NBNONLU]", "[NBNONLU2]", "[NBTOTAL]", "[NBNONLUSYNCHRO]", in this
// order, every occurrence, case-sensitive.
QString expandForumPlaceholders(const QString &pattern, const ForumCounts &f);

inline const QString kDefaultTitlePattern = QStringLiteral("Vostrel - [NOMFORUM] ([NBNONLUSYNCHRO]/[NBTOTAL])");
// With no forum (or one being loaded): "Vostrel". An empty pattern builds the title from the
// display name.
QString windowTitleFor(const QString &pattern, const ForumCounts *f);
QString trayTipFor(const ForumCounts *f);

// n octets as "n o" up to 2048, "x.y ko" up to 2 MiB, "x.y mo" above.
QString formatBytes(qint64 n);

// Widths of status panels 1..5 (3, 4, 4, 4, 5 twentieths of what panels 0 and 6 leave), cut at
// rounded cumulative positions so that they always add up to the width left.
QList<int> statusPanelWidths(int clientWidth, int panel0Width = 34, int panel6Width = 120);

// Notification-icon picture: 1 synchronising, 2 offline or synchronisation off, 3 something
// unread or announced, 0 otherwise ("TRAY1" + state).
int trayIconState(bool synchroRunning, bool online, bool synchroOption, bool unreadOrAnnounced);

// `TypeFermeture` 0..4. Where the desktop offers no notification area, the modes that would hide
// the window behave as mode 1, so the window can never become unreachable.
struct CloseRule {
    bool trayIcon = false;       // the icon is shown
    bool closeMinimises = false; // the close button minimises instead of quitting
    bool minimiseHides = false;  // minimising hides the window and its task-bar button
};
CloseRule closeRuleFor(int typeFermeture, bool trayAvailable);

// The server bar's alert colour from a forum's or a server's reply bits.
uint32_t alertColour(uint8_t couleurs, const Options &o);

// A forum entry of a server button's menu: the counts text and how it is drawn.
struct ForumMenuEntry {
    QString name;
    QString counts;             // "(12)", "(3/12)" or "(2/5/14)"
    bool bold = false;
    bool alert = false;          // name and first number in the alert colour
    bool resetCouleurs = false;  // nothing unread: the forum's alert bits are cleared
};
ForumMenuEntry forumMenuEntry(const TUnForum &f, bool garderCouleurSynchro);

} // namespace vostrel
