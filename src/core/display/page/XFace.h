#pragma once
// The sender's pictures in the header block: X-Face headers (48 x 48 black and white, the compface
// format) and Face headers (a base64 PNG drawn on a white 48 x 48 square). Faces collected for one
// article sit side by side, the latest at the left. Values that do not decode are ignored: the
// compface library accepts any text, so an X-Face must re-encode to exactly its own value.
// Owner: the article display. Thread: the single UI thread (the compface library keeps globals).
#include <QImage>
#include <QStringView>
#include <optional>

namespace vostrel {

class TXFace {
public:
    static constexpr int Size = 48;

    // Empties the picture at the start of an article.
    void clear();
    // One header line of the article (name without ":", any case); mode is AffichageXFace.
    // True when a picture was added.
    bool headerPicture(QStringView name, QStringView value, int mode);

    const QImage &image() const { return m_image; }
    bool isEmpty() const { return m_image.isNull(); }

    static std::optional<QImage> decodeXFace(QStringView value);
    static std::optional<QImage> decodeFace(QStringView value);

private:
    void addAtLeft(const QImage &face);

    QImage m_image;
    bool m_faceDecoded = false;
};

} // namespace vostrel
