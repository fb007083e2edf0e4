#pragma once
// Picture sets: a text file "interface*.vrx" in the interface folder names, for each picture list
// of the windows, a BMP strip that replaces its pictures. The lists are plain values here; the
// windows turn them into icons. Thread: the UI thread.
#include "shell/AppContext.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace vostrel {

class Notifier;

// One picture list ("ImgBouton", "ImgBoutonDouble", "ImgArbre", "ImgForum", "ImgFrameWeb").
struct TListeImages {
    QString nom;
    QSize taille;           // every picture's size
    QList<QImage> images;   // with their transparent colour already applied
};

struct JeuInterface {
    QString fichier;  // file name in the interface folder; empty: the built-in pictures
    QString nom;      // display name
};

// The picture with every pixel of the colour `transparent` (alpha ignored) made transparent.
QImage avecTransparence(const QImage &image, QRgb transparent);

// The display name of a set file: its "#COLLECTION#" line without any "#", else "(inconnu)".
QString nomJeuInterface(const QString &chemin);
// The built-in set first, then every "interface*.vrx" of the folder in listing order.
QList<JeuInterface> jeuxInterface(const QString &dossier);

// Replaces the pictures of one list from a BMP strip; see the notices for what is refused.
void LoadPictureStrip(TListeImages &liste, const QString &fichier, Notifier *notifier);
// Loads the set named by "Interface" of section "Init" into the lists; answers true when a set
// was applied (the caller then repaints). A missing set file clears the key with a beep.
bool InitImagesBoutons(AppContext &ctx, const QList<TListeImages *> &listes);

} // namespace vostrel
