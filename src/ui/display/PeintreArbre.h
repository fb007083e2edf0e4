#pragma once
// What the two trees draw themselves: the pictures of the message and forum lists (numbered as in
// the main window's picture list), painted once and cached. Thread: the UI thread.
#include <QPixmap>

namespace vostrel {

// Picture `numero` of the message list (0 followed, 1 closed unread conversation, 2 unread,
// 3 multi-forum, 4 ignored, 7 downloading, 8..16 queued 1st..9th, 17 queued later, 22 attachments,
// 23 body not stored, 24 superseded, 25 pseudo-conversation); null for an unknown number.
QPixmap imageMessage(int numero);
// Picture `numero` of the forum tree (3, 4, 5 and 8 synchronisation modes, 6 server with new
// groups, 9 group or local folders, 10 server, 11 being synchronised).
QPixmap imageForum(int numero);

} // namespace vostrel
