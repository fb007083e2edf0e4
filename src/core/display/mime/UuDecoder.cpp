#include "display/mime/UuDecoder.h"

namespace vostrel {

namespace {
inline quint32 sextet(uchar c)
{
    return quint32(c - 32) & 63;
}
} // namespace

qsizetype UuDecoder::decodeLine(QByteArrayView line, char *out, bool &damaged)
{
    if (line.isEmpty())
        return 0;
    const uchar *in = reinterpret_cast<const uchar *>(line.data());
    const qsizetype count = sextet(in[0]);
    const qsizetype avail = line.size() - 1;
    // characters needed for count bytes: whole groups of four
    const qsizetype need = (count + 2) / 3 * 4;
    qsizetype usable = count;
    if (avail < need) {
        // only bytes whose bits are all present can be given (6 bits per character)
        usable = qMin(count, avail * 6 / 8);
        damaged = true;
    }
    const uchar *p = in + 1;
    qsizetype o = 0;
    // whole groups while three full bytes remain wanted
    while (o + 3 <= usable) {
        const quint32 v = sextet(p[0]) << 18 | sextet(p[1]) << 12 | sextet(p[2]) << 6 | sextet(p[3]);
        out[o] = char(v >> 16);
        out[o + 1] = char(v >> 8);
        out[o + 2] = char(v);
        o += 3;
        p += 4;
    }
    if (o < usable) {
        // last partial group: characters present in the line only
        const qsizetype charsLeft = qMin<qsizetype>(4, line.size() - (p - in));
        quint32 v = 0;
        for (qsizetype k = 0; k < 4; ++k)
            v = v << 6 | (k < charsLeft ? sextet(p[k]) : 0);
        const char bytes[3] = {char(v >> 16), char(v >> 8), char(v)};
        for (int k = 0; o < usable; ++k)
            out[o++] = bytes[k];
    }
    return o;
}

void UuDecoder::decodeLineTo(QByteArrayView line, QByteArray &out, bool &damaged)
{
    const qsizetype old = out.size();
    out.resize(old + kMaxLineOutput);
    out.resize(old + decodeLine(line, out.data() + old, damaged));
}

} // namespace vostrel
