#pragma once
// The pictures of the two trees: the picture lists "ImgArbre" (message list) and "ImgForum"
// (forum tree), numbered as the main window's lists. They start with the program's own pictures;
// a picture set replaces them through InitImagesBoutons (the main window passes these lists), and
// the trees draw whatever the lists hold at their next repaint. Thread: the UI thread.
#include "shell/JeuImages.h"

#include <QObject>
#include <QPixmap>

namespace vostrel {

// "ImgArbre", 16x16: 0 followed, 1 closed unread conversation, 2 unread, 3 multi-forum, 4 ignored,
// 7 downloading, 8..16 queued 1st..9th, 17 queued later, 22 attachments, 23 body not stored,
// 24 superseded, 25 pseudo-conversation (5, 6 and 18..21 blank).
TListeImages &listeImagesArbre();
// "ImgForum", 16x16: 3, 4, 5 and 8 synchronisation modes, 6 server with new groups, 9 group or
// local folders, 10 server, 11 being synchronised (the others blank).
TListeImages &listeImagesForum();
// Both lists back to the program's own pictures (a set was dropped).
void imagesArbresParDefaut();

// Tells the trees that the lists changed; each tree repaints on `changees`.
class AvisImagesArbres : public QObject {
    Q_OBJECT
signals:
    void changees();
};
AvisImagesArbres &avisImagesArbres();

// The picture set named in the configuration applied to the trees' lists, together with the
// other lists of the windows (one pass over the set file): both tree lists start again from the
// program's own pictures, so the built-in set, or a set that leaves a list out, shows those.
// The trees repaint. Answers what InitImagesBoutons answers.
bool InitImagesBoutonsEtArbres(AppContext &ctx, QList<TListeImages *> autres);

// Picture `numero` of each list as a pixmap; null outside the list.
QPixmap imageMessage(int numero);
QPixmap imageForum(int numero);

} // namespace vostrel
