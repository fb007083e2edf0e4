/*
 * Draws the built-in 16×16 pictures of the message-list and forum-tree lists, each kept as a
 * static list filled on first use. Pixmaps are handed out through a cache per list, keyed by each
 * image's cacheKey. InitImagesBoutonsEtArbres resets both lists to the built-in pictures and lets
 * InitImagesBoutons apply the configured set with the other lists. It then emits changees so the
 * trees repaint. A replaced image carries a new cacheKey, so the next imageMessage or imageForum
 * call rebuilds that pixmap.
 */
#include "display/PeintreArbre.h"

#include <QPainter>

#include <vector>

namespace vostrel {

namespace {
constexpr int kTaille = 16;

// Draws a disc, or a rounded square when rond is false, in fond with an outline 40% darker. An
// optional bold 9-pixel letter in encre is centred on it. Everything outside the shape stays
// transparent.
QImage dessiner(const QColor &fond, const QString &lettre, bool rond = true, const QColor &encre = Qt::white)
{
    QImage p(kTaille, kTaille, QImage::Format_ARGB32_Premultiplied);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(fond.darker(140));
    g.setBrush(fond);
    // The .5 offsets put the one-pixel outline on pixel centres, so antialiasing does not blur it;
    // the disc is 11 by 11.
    if (rond)
        g.drawEllipse(QRectF(2.5, 2.5, kTaille - 5, kTaille - 5));
    else
        g.drawRoundedRect(QRectF(1.5, 2.5, kTaille - 3, kTaille - 5), 2, 2);
    if (!lettre.isEmpty()) {
        QFont f = g.font();
        f.setPixelSize(9);
        f.setBold(true);
        g.setFont(f);
        g.setPen(encre);
        g.drawText(QRect(0, 0, kTaille, kTaille), Qt::AlignCenter, lettre);
    }
    return p;
}

// A fully transparent picture for numbers without meaning; it keeps every later number at its
// index.
QImage vide()
{
    QImage p(kTaille, kTaille, QImage::Format_ARGB32_Premultiplied);
    p.fill(Qt::transparent);
    return p;
}

// Twenty-six pictures, numbered 0 to 25. Numbers 8 to 16 show the digit numero - 7, so 10 shows
// "3".
void remplirArbre(TListeImages &l)
{
    l.images.clear();
    for (int numero = 0; numero <= 25; ++numero) {
        QImage p;
        switch (numero) {
        case 0: p = dessiner(QColor(230, 160, 0), QStringLiteral("S")); break;
        case 1: p = dessiner(QColor(30, 90, 200), QStringLiteral("+")); break;
        case 2: p = dessiner(QColor(30, 90, 200), QString()); break;
        case 3: p = dessiner(QColor(120, 60, 160), QStringLiteral("M"), false); break;
        case 4: p = dessiner(QColor(140, 140, 140), QStringLiteral("x")); break;
        case 7: p = dessiner(QColor(0, 150, 70), QStringLiteral("↓")); break;
        case 17: p = dessiner(QColor(90, 120, 90), QStringLiteral("…"), false); break;
        case 22: p = dessiner(QColor(160, 100, 40), QStringLiteral("@"), false); break;
        case 23: p = dessiner(QColor(250, 250, 250), QString(), true, Qt::black); break;
        case 24: p = dessiner(QColor(200, 60, 60), QStringLiteral("R"), false); break;
        case 25: p = dessiner(QColor(60, 140, 160), QStringLiteral("P"), false); break;
        default:
            // The other numbers left over (5, 6 and 18 to 21) fall here as blanks.
            p = numero >= 8 && numero <= 16 ? dessiner(QColor(90, 120, 90), QString::number(numero - 7), false) : vide();
            break;
        }
        l.images << p;
    }
}

// Twelve pictures, numbered 0 to 11; numbers 0, 1, 2 and 7 are blank.
void remplirForum(TListeImages &l)
{
    l.images.clear();
    for (int numero = 0; numero <= 11; ++numero) {
        QImage p;
        switch (numero) {
        case 3: p = dessiner(QColor(120, 160, 220), QStringLiteral("n"), false); break;
        case 4: p = dessiner(QColor(60, 120, 200), QStringLiteral("e"), false); break;
        case 5: p = dessiner(QColor(20, 70, 160), QStringLiteral("c"), false); break;
        case 6: p = dessiner(QColor(220, 120, 0), QStringLiteral("N")); break;
        case 8: p = dessiner(QColor(170, 170, 170), QString(), false); break;
        case 9: p = dessiner(QColor(200, 170, 60), QString(), false); break;
        case 10: p = dessiner(QColor(60, 130, 60), QStringLiteral("S")); break;
        case 11: p = dessiner(QColor(0, 160, 80), QStringLiteral("↻")); break;
        default: p = vide(); break;
        }
        l.images << p;
    }
}

// Pixmaps made from the list's images, made again when a picture set replaced one.
QPixmap pixmap(const TListeImages &l, std::vector<std::pair<qint64, QPixmap>> &cache, int numero)
{
    // A number outside the list gives a null pixmap.
    if (numero < 0 || numero >= l.images.size())
        return {};
    // The cache grows to the list's size and never shrinks. New slots hold key 0 and a null
    // pixmap, so they are built on first use.
    if (cache.size() < size_t(l.images.size()))
        cache.resize(size_t(l.images.size()));
    auto &[cle, px] = cache[size_t(numero)];
    const QImage &img = l.images[numero];
    // Rebuilt when the image at this number was replaced, giving a different cacheKey, or when the
    // slot was never built.
    if (cle != img.cacheKey() || px.isNull()) {
        px = QPixmap::fromImage(img);
        cle = img.cacheKey();
    }
    return px;
}
} // namespace

TListeImages &listeImagesArbre()
{
    // Built once, on the first call, with the built-in pictures; later calls return the same list.
    static TListeImages l = [] {
        TListeImages x{QStringLiteral("ImgArbre"), QSize(kTaille, kTaille), {}};
        remplirArbre(x);
        return x;
    }();
    return l;
}

TListeImages &listeImagesForum()
{
    static TListeImages l = [] {
        TListeImages x{QStringLiteral("ImgForum"), QSize(kTaille, kTaille), {}};
        remplirForum(x);
        return x;
    }();
    return l;
}

void imagesArbresParDefaut()
{
    remplirArbre(listeImagesArbre());
    remplirForum(listeImagesForum());
}

AvisImagesArbres &avisImagesArbres()
{
    static AvisImagesArbres avis;
    return avis;
}

// Takes autres by value and appends the two tree lists to it. changees is emitted whatever
// InitImagesBoutons answers.
bool InitImagesBoutonsEtArbres(AppContext &ctx, QList<TListeImages *> autres)
{
    imagesArbresParDefaut();
    autres << &listeImagesArbre() << &listeImagesForum();
    const bool applique = InitImagesBoutons(ctx, autres);
    emit avisImagesArbres().changees();
    return applique;
}

QPixmap imageMessage(int numero)
{
    // Each list has its own cache, so the two never share slots.
    static std::vector<std::pair<qint64, QPixmap>> cache;
    return pixmap(listeImagesArbre(), cache, numero);
}

QPixmap imageForum(int numero)
{
    static std::vector<std::pair<qint64, QPixmap>> cache;
    return pixmap(listeImagesForum(), cache, numero);
}

} // namespace vostrel
