#pragma once
// The pictures the main window draws itself: the notification-area icon in its four states
// ("TRAY1".."TRAY4"), the two session-state pictures of the status bar, the server bar's marks
// (announced articles, new groups) and the forum-menu pictures; and the conversion of the
// program's colour values (0x00BBGGRR, or 0xFF0000nn for system colour nn) to Qt colours.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <cstdint>

namespace vostrel {

// state 0..3 = "TRAY1".."TRAY4"; anything else is the application icon ("DEFAUT").
QIcon trayPicture(int state);
QIcon applicationIcon();
// An NNTP session state 0..4 (not connected, lookup, waiting banner, ready, waiting reply);
// -1 = synchronisation disabled.
QPixmap sessionPicture(int state);
// Server bar marks: 14 announced articles, 1 new groups.
QPixmap serverMark(int picture);
// Forum menu: 11 being synchronised, else the synchronisation mode 0..3.
QPixmap forumPicture(int picture);
QColor colourFrom(uint32_t value);

} // namespace vostrel
