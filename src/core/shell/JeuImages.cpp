/*
 * Loads picture sets that replace the pictures of the window lists. InitImagesBoutons reads the
 * set named in the configuration, and each "list=image" line after the first sends one BMP file to
 * LoadPictureStrip for the list of that name. The BMP is cut into rows of the list's height and
 * each row into tiles of its width. The top-left pixel of each row sets that row's transparent
 * colour. Blank pictures at the end are dropped, and a short result is padded with the previous
 * last picture.
 */
#include "shell/JeuImages.h"

#include "shell/ConfigStore.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

namespace vostrel {

namespace {
// Caps the rows read; when a file reaches the cap, trailing blank pictures are not trimmed.
constexpr int kBandesMax = 1000;
const QString kInit = QStringLiteral("Init");
const QString kInterface = QStringLiteral("Interface");

QStringList lignesFichier(const QString &chemin)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Splits on any of the three endings; an unreadable file gives an empty list, which callers
    // treat as no header.
    return fromSystemBytes(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

// The top-left pixel's colour becomes transparent in every picture cut from the strip.
void ajouterBande(TListeImages &liste, const QImage &bande)
{
    const QRgb transparent = bande.pixel(0, 0);
    // Width 100 with 16-pixel pictures gives 6 pictures; the 4 leftover columns are ignored.
    const int n = bande.width() / liste.taille.width();
    for (int i = 0; i < n; ++i) {
        liste.images << avecTransparence(
            bande.copy(i * liste.taille.width(), 0, liste.taille.width(), liste.taille.height()), transparent);
    }
}

bool estVide(const QImage &img, QSize taille)
{
    // Painting onto white turns transparent pixels white, so a picture that is all transparent
    // colour counts as blank.
    QImage carre(taille, QImage::Format_RGB32);
    carre.fill(Qt::white);
    QPainter(&carre).drawImage(0, 0, img);
    const QRgb premier = carre.pixel(0, 0);
    for (int y = 0; y < carre.height(); ++y)
        for (int x = 0; x < carre.width(); ++x)
            if (carre.pixel(x, y) != premier)
                return false;
    return true;
}
} // namespace

QImage avecTransparence(const QImage &image, QRgb transparent)
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *ligne = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((ligne[x] & 0xffffff) == (transparent & 0xffffff))
                ligne[x] = 0;
    }
    return img;
}

QString nomJeuInterface(const QString &chemin)
{
    const QString premiere = lignesFichier(chemin).value(0);
    const QString marque = QStringLiteral("#COLLECTION#");
    if (!premiere.startsWith(marque, Qt::CaseInsensitive))
        return rs("[interf02](inconnu)");
    // "#COLLECTION# Bleu #" gives "Bleu"; every '#' after the marker is removed, not only the
    // closing one.
    return premiere.mid(marque.size()).remove(u'#').trimmed();
}

QList<JeuInterface> jeuxInterface(const QString &dossier)
{
    QList<JeuInterface> jeux{{QString(), rs("[interf03](par défaut)")}};
    // The folder is joined to the file name by plain concatenation, so it must already end with a
    // separator.
    const QStringList fichiers = QDir(dossier).entryList({QStringLiteral("interface*.vrx")}, QDir::Files, QDir::NoSort);
    for (const QString &f : fichiers)
        jeux << JeuInterface{f, nomJeuInterface(dossier + f)};
    return jeux;
}

void LoadPictureStrip(TListeImages &liste, const QString &fichier, Notifier *notifier)
{
    // A missing file or an empty picture size leaves the list untouched without any notice.
    if (!QFileInfo::exists(fichier) || liste.taille.isEmpty())
        return;
    QImageReader lecteur(fichier, "bmp");
    const QImage bmp = lecteur.read();
    if (bmp.isNull()) {
        if (notifier)
            notifier->error(rsf("[princ88]Fichier \"%s\" : ne contient pas un format correct (bmp)", {fichier})
                            + QStringLiteral("\r\n") + lecteur.errorString());
        return;
    }
    // Shorter than one picture means not even one row can be cut.
    if (bmp.height() < liste.taille.height()) {
        if (notifier)
            notifier->error(rsf("[princ87]Fichier \"%s\" : hauteur incorrecte (%d au lieu de %d)",
                                {fichier, bmp.height(), liste.taille.height()}));
        return;
    }
    // The old pictures are kept only to pad the new list below.
    const QList<QImage> avant = liste.images;
    liste.images.clear();
    // Height 40 with 16-pixel pictures gives 2 rows; pixel rows 32 to 39 are ignored.
    const int bandes = bmp.height() / liste.taille.height();
    if (bandes == 1) {
        ajouterBande(liste, bmp.copy(0, 0, bmp.width(), liste.taille.height()));
    } else {
        const int n = qMin(bandes, kBandesMax);
        for (int b = 0; b < n; ++b)
            ajouterBande(liste, bmp.copy(0, b * liste.taille.height(), bmp.width(), liste.taille.height()));
        // A partly filled last row leaves blank pictures at the end.
        if (bandes < kBandesMax)
            while (!liste.images.isEmpty() && estVide(liste.images.last(), liste.taille))
                liste.images.removeLast();
    }
    // With 5 new and 8 old pictures, the last old picture is appended three times, not old
    // pictures 6 to 8.
    while (!avant.isEmpty() && liste.images.size() < avant.size())
        liste.images << avant.last();
}

bool InitImagesBoutons(AppContext &ctx, const QList<TListeImages *> &listes)
{
    if (!ctx.config)
        return false;
    const QString nom = ctx.config->readString(kInit, kInterface, QString());
    if (ctx.log)
        ctx.log->debugLog(QStringLiteral("FormVostrel"), QStringLiteral("InitImagesBoutons"));
    if (nom.isEmpty())
        return false;
    const QString dossier = ctx.folders.interfaceFolder();
    // Clearing the key stops later start-ups from looking for the missing file again.
    if (!QFileInfo::exists(dossier + nom)) {
        ctx.config->writeString(kInit, kInterface, QString());
        if (ctx.notifier)
            ctx.notifier->beep();
        return false;
    }
    const QStringList lignes = lignesFichier(dossier + nom);
    // Index 0 is the "#COLLECTION#" header line; lines without '=' are skipped.
    for (qsizetype i = 1; i < lignes.size(); ++i) {
        const qsizetype egal = lignes[i].indexOf(u'=');
        if (egal < 0)
            continue;
        const QString liste = lignes[i].left(egal).trimmed();
        const QString image = lignes[i].mid(egal + 1).trimmed();
        TListeImages *cible = nullptr;
        // No break, so when two lists share a name the last one wins; an unknown list name only
        // beeps and the loop goes on.
        for (TListeImages *l : listes)
            if (l && l->nom.compare(liste, Qt::CaseInsensitive) == 0)
                cible = l;
        if (cible)
            LoadPictureStrip(*cible, dossier + image, ctx.notifier);
        else if (ctx.notifier)
            ctx.notifier->beep();
    }
    // True once the set file exists, even if some of its strips were refused.
    return true;
}

} // namespace vostrel
