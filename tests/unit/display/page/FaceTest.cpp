// X-Face pictures against Debian's compface/uncompface tools, Face pictures from a PNG written by
// Python's zlib, and the rules that choose between them.
#include "display/page/XFace.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

QByteArray runTool(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(20000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// A 48 x 48 picture in the compface text form: 48 rows of three 16-bit words.
QByteArray pattern()
{
    QByteArray hex;
    for (int y = 0; y < 48; ++y) {
        for (int w = 0; w < 3; ++w) {
            uint bits = 0;
            for (int b = 0; b < 16; ++b) {
                const int x = w * 16 + b;
                const bool on = ((x - 24) * (x - 24) + (y - 24) * (y - 24) < 400 && (x + y) % 3 != 0) || x == y;
                if (on)
                    bits |= 1u << (15 - b);
            }
            hex += "0x" + QByteArray::number(bits, 16).rightJustified(4, '0').toUpper() + ",";
        }
        hex += "\n";
    }
    return hex;
}

QList<bool> pixelsOfDump(const QByteArray &dump)
{
    QList<bool> px;
    for (QByteArray w : dump.simplified().replace(' ', "").split(',')) {
        if (w.isEmpty())
            continue;
        const uint bits = w.toUInt(nullptr, 16);
        for (int b = 15; b >= 0; --b)
            px << bool(bits & (1u << b));
    }
    return px;
}

QString pngFace(QRgb colour)
{
    // An 8 x 8 PNG written by Python's own zlib and struct, not by Qt.
    const QString script = QStringLiteral(
        "import struct,zlib,base64,sys\n"
        "r,g,b=%1,%2,%3\n"
        "raw=b''.join(b'\\x00'+bytes([r,g,b])*8 for _ in range(8))\n"
        "c=lambda k,d: struct.pack('>I',len(d))+k+d+struct.pack('>I',zlib.crc32(k+d)&0xffffffff)\n"
        "png=b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',8,8,8,2,0,0,0))+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b'')\n"
        "sys.stdout.write(base64.b64encode(png).decode())\n")
                               .arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
    return QString::fromLatin1(runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script}, {}));
}

} // namespace

TEST(FaceTest, XFaceMatchesUncompfacePixelForPixel)
{
    const QByteArray header = runTool(QStringLiteral("compface"), {}, pattern());
    ASSERT_FALSE(header.isEmpty()) << "compface (Debian package compface) is needed";
    const QByteArray dump = runTool(QStringLiteral("uncompface"), {}, header);
    const QList<bool> expected = pixelsOfDump(dump);
    ASSERT_EQ(expected.size(), 48 * 48);

    // As a header value: folded over several lines with a leading blank.
    const auto img = TXFace::decodeXFace(QString::fromLatin1(" " + header));
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->size(), QSize(48, 48));
    int differences = 0;
    for (int i = 0; i < 48 * 48; ++i)
        differences += (img->pixel(i % 48, i / 48) == qRgb(0, 0, 0)) != expected[i];
    EXPECT_EQ(differences, 0);
}

TEST(FaceTest, UndecodableValuesAreIgnored)
{
    const QByteArray header = runTool(QStringLiteral("compface"), {}, pattern()).simplified().replace(' ', "");
    ASSERT_FALSE(header.isEmpty());
    const QString cases[] = {
        QString(),
        QStringLiteral("bonjour tout le monde"),                 // printable garbage
        QString::fromLatin1(header) + QStringLiteral("!!!"),     // trailing junk
        QString::fromLatin1(header.left(header.size() / 2)),     // cut short
        QString(900, u'~'),                                      // too large a number
        QStringLiteral("caf\u00e9"),
    };
    for (const QString &v : cases)
        EXPECT_FALSE(TXFace::decodeXFace(v).has_value()) << v.left(40).toStdString();
    EXPECT_FALSE(TXFace::decodeFace(QStringLiteral("not base64 !")).has_value());
    EXPECT_FALSE(TXFace::decodeFace(QStringLiteral("aGVsbG8=")).has_value());  // base64, not a PNG
}

TEST(FaceTest, FaceAndXFaceChoiceByMode)
{
    const QString xface = QString::fromLatin1(runTool(QStringLiteral("compface"), {}, pattern()));
    const QString face = pngFace(qRgb(200, 30, 40));
    ASSERT_FALSE(xface.isEmpty());
    ASSERT_FALSE(face.isEmpty());
    const auto decoded = TXFace::decodeFace(face);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixel(3, 3), qRgb(200, 30, 40));
    EXPECT_EQ(decoded->pixel(20, 20), qRgb(255, 255, 255));  // the 8 x 8 face on a white square

    const struct {
        int mode;
        int width;
        bool faceAtLeft;
    } cases[] = {{0, 0, false}, {1, 96, false}, {2, 48, true}, {3, 144, false}, {4, 48, true}};
    for (const auto &c : cases) {
        TXFace f;
        f.headerPicture(u"X-Face", xface, c.mode);
        f.headerPicture(u"Face", face, c.mode);
        f.headerPicture(u"X-Face", xface, c.mode);  // after a Face, mode 4 takes no X-Face
        EXPECT_EQ(f.isEmpty() ? 0 : f.image().width(), c.width) << c.mode;
        if (c.faceAtLeft) {
            EXPECT_EQ(f.image().pixel(3, 3), qRgb(200, 30, 40)) << c.mode;
        }
    }
    TXFace f;
    f.headerPicture(u"face", QStringLiteral("garbage"), 4);
    EXPECT_TRUE(f.isEmpty());  // a Face that does not load takes no slot
}
