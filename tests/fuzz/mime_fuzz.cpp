// libFuzzer entry: any bytes as a stored article through DecodeStream, plus the stand-alone yEnc
// stage. Files go to one scratch folder that is checked to hold nothing but plain files.
#include "display/mime/Base64Decoder.h"
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/mime/QpDecoder.h"
#include "display/mime/YencDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

#include <zlib.h>

using namespace vostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "mime_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TEncodageDecodage charsets = [] {
        TEncodageDecodage c;
        c.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        return c;
    }();
    static QTemporaryDir parent;
    static const QString dest = parent.path() + QStringLiteral("/Aff/");
    static bool made = QDir().mkpath(dest);
    (void)made;

    const QByteArray article(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        TMonMimeDecode dec;
        dec.EncodageDecodage = &charsets;
        dec.RepDestination = dest;
        dec.MaxImageWidth = 64;
        dec.MaxImageHeight = 64;
        dec.Reset();
        QBuffer buf;
        buf.setData(article);
        buf.open(QIODevice::ReadOnly);
        dec.DecodeStream(buf);
        QString html;
        dec.AttachementsHtml(html);
        for (const TMarqueur &m : dec.Marqueurs)
            if (m.Ligne < 0 || m.Ligne >= dec.MessagePlain.size())
                abort();
    }
    // nothing may appear beside the destination folder
    if (QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 1)
        abort();
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);

    YencDecoder y(true);
    y.feed(article);
    y.finish();

    // The transfer stages on each line: the one-line base64 decoder must give what the stage
    // gives, and no stage may read or write outside its buffers.
    QByteArray out(Base64Decoder::maxOutput(article.size()) + QpDecoder::maxOutput(article.size()), Qt::Uninitialized);
    for (qsizetype at = 0; at < article.size();) {
        qsizetype lf = article.indexOf('\n', at);
        if (lf < 0)
            lf = article.size();
        const QByteArrayView line = QByteArrayView(article).sliced(at, lf - at);
        at = lf + 1;
        const qsizetype n = Base64Decoder::decodeLine(line, out.data());
        const QByteArray byLine(out.constData(), n);
        Base64Decoder b;
        qsizetype m = b.step(line, out.data());
        m += b.finish(out.data() + m);
        if (QByteArrayView(out.constData(), m) != byLine)
            abort();
        QpDecoder q;
        if (q.decodeLine(line, out.data()) > QpDecoder::maxOutput(line.size()))
            abort();
    }
    if (crc32Update(0x1234, article.constData(), article.size())
        != quint32(::crc32_z(0x1234, reinterpret_cast<const Bytef *>(article.constData()), size_t(article.size()))))
        abort();
    Base64Decoder whole;
    const qsizetype half = article.size() / 2;
    qsizetype n = whole.step(QByteArrayView(article).first(half), out.data());
    n += whole.step(QByteArrayView(article).sliced(half), out.data() + n);
    whole.finish(out.data() + n);
    return 0;
}
