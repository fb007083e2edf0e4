/*
 * Decodes the pictures an article's headers carry, X-Face through the compface library and Face as
 * base64 PNG, into squares of side Size. It joins them into one strip held in m_image.
 * headerPicture is called once per header line, and its mode argument chooses which headers count;
 * each accepted picture is put to the left of those before it. m_image and m_faceDecoded carry
 * over from call to call, so clear has to run between articles. BigClear is called before each
 * compface routine.
 */
#include "display/page/XFace.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include <cstring>

// compface.h defines short macros (WIDTH, WORD, BLACK...): it comes last and stays in this file.
extern "C" {
#include <compface.h>
}

namespace vostrel {

namespace {

// Longer values are cut to this many characters, so the digits plus their terminating zero always
// fit in BufferSize.
constexpr qsizetype MaxXFaceChars = 2047;
constexpr qsizetype BufferSize = 8192;

// Drops whitespace and fails on any other character outside compface's printable range; a value
// that is all whitespace also fails.
QByteArray compactPrintable(QStringView value, bool &ok)
{
    QByteArray out;
    ok = true;
    for (QChar c : value.left(MaxXFaceChars)) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\r' || u == '\n')
            continue;
        if (u < FIRSTPRINT || u > LASTPRINT) {
            ok = false;
            return {};
        }
        out += char(u);
    }
    ok = !out.isEmpty();
    return out;
}

} // namespace

std::optional<QImage> TXFace::decodeXFace(QStringView value)
{
    bool ok = false;
    const QByteArray digits = compactPrintable(value, ok);
    if (!ok)
        return std::nullopt;

    // The buffer is zeroed so the copied digits end with a nul; uncompface writes its hex text
    // back into the same buffer.
    char buf[BufferSize];
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, digits.constData(), size_t(digits.size()));
    BigClear();
    if (uncompface(buf) != 0)
        return std::nullopt;
    const QByteArray hex(buf);

    // Garbage decodes to some picture without complaint; a real X-Face encodes back to itself.
    char again[BufferSize];
    std::memset(again, 0, sizeof again);
    std::memcpy(again, hex.constData(), size_t(hex.size()));
    BigClear();
    if (compface(again) < 0)
        return std::nullopt;
    // compface's output holds line breaks, so only the printable digits are compared.
    QByteArray reencoded;
    for (const char *p = again; *p; ++p)
        if (*p >= FIRSTPRINT && *p <= LASTPRINT)
            reencoded += *p;
    if (reencoded != digits)
        return std::nullopt;

    QImage img(Size, Size, QImage::Format_RGB32);
    img.fill(Qt::white);
    int pixel = 0;
    // Each comma-separated hex word gives 16 pixels, highest bit first, filling rows from left to
    // right; too many or too few words reject the picture.
    const QList<QByteArray> words = hex.simplified().replace(' ', "").split(',');
    for (const QByteArray &w : words) {
        if (w.isEmpty())
            continue;
        bool okWord = false;
        const uint bits = w.toUInt(&okWord, 16);
        if (!okWord || pixel + 16 > Size * Size)
            return std::nullopt;
        for (int b = 15; b >= 0; --b, ++pixel)
            if (bits & (1u << b))
                img.setPixel(pixel % Size, pixel / Size, qRgb(0, 0, 0));
    }
    if (pixel != Size * Size)
        return std::nullopt;
    return img;
}

std::optional<QImage> TXFace::decodeFace(QStringView value)
{
    QByteArray b64;
    for (QChar c : value) {
        if (c.isSpace())
            continue;
        if (c.unicode() > 127)
            return std::nullopt;
        b64 += char(c.unicode());
    }
    if (b64.isEmpty() || b64.size() > 64 * 1024)
        return std::nullopt;
    // Strict decoding: an invalid base64 character rejects the whole value instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray png = *decoded;
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // The size is read from the PNG header, so oversized pictures are refused before their pixels
    // are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 1024 || size.height() > 1024)
        return std::nullopt;
    QImage face;
    if (!reader.read(&face) || face.isNull())
        return std::nullopt;
    // Pictures larger than Size are cropped at the top-left, and smaller ones are padded with
    // white.
    QImage img(Size, Size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.drawImage(0, 0, face);
    painter.end();
    return img;
}

void TXFace::clear()
{
    m_image = QImage();
    m_faceDecoded = false;
}

// Example: a strip two faces wide becomes three wide, with the new face at x 0 and the old strip
// starting at x Size.
void TXFace::addAtLeft(const QImage &face)
{
    const int oldWidth = m_image.isNull() ? 0 : m_image.width();
    QImage wider(oldWidth + Size, Size, QImage::Format_RGB32);
    wider.fill(Qt::white);
    QPainter painter(&wider);
    painter.drawImage(0, 0, face);
    if (oldWidth > 0)
        painter.drawImage(Size, 0, m_image);
    painter.end();
    m_image = wider;
}

// Mode 1 takes X-Face only, 2 Face only and 3 both. Mode 4 takes X-Faces until the first Face
// decodes; that Face drops them, and later X-Faces are ignored. Returns whether a picture was
// added.
bool TXFace::headerPicture(QStringView name, QStringView value, int mode)
{
    if (name.compare(u"x-face", Qt::CaseInsensitive) == 0) {
        if (!(mode == 1 || mode == 3 || (mode == 4 && !m_faceDecoded)))
            return false;
        const auto img = decodeXFace(value);
        if (!img)
            return false;
        addAtLeft(*img);
        return true;
    }
    if (name.compare(u"face", Qt::CaseInsensitive) == 0 || name.compare(u"x-original-face", Qt::CaseInsensitive) == 0) {
        if (!(mode == 2 || mode == 3 || mode == 4))
            return false;
        const auto img = decodeFace(value);
        if (!img)
            return false;
        if (mode == 4 && !m_faceDecoded)
            m_image = QImage();  // a Face replaces the X-Faces drawn so far
        m_faceDecoded = true;
        addAtLeft(*img);
        return true;
    }
    return false;
}

} // namespace vostrel
