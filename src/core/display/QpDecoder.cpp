#include "display/QpDecoder.h"

#include <cstring>

namespace vostrel {

namespace {
inline int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

qsizetype QpDecoder::decodeLine(QByteArrayView line, char *out)
{
    const char *p = line.data();
    const char *end = p + line.size();
    char *o = out;
    m_soft = false;
    while (p < end) {
        const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
        if (!eq) {
            std::memcpy(o, p, size_t(end - p));
            o += end - p;
            break;
        }
        std::memcpy(o, p, size_t(eq - p));
        o += eq - p;
        p = eq + 1;
        const qsizetype left = end - p;
        if (left >= 2) {
            const int hi = hexValue(uchar(p[0]));
            const int lo = hexValue(uchar(p[1]));
            if (hi >= 0 && lo >= 0) {
                *o++ = char(hi << 4 | lo);
                p += 2;
                continue;
            }
        }
        // "=" followed only by blanks: a soft break whose blanks a transport added
        const char *q = p;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        if (q == end) {
            m_soft = true;
            return o - out;
        }
        if (left == 1) {  // "=" and one character at the end: both go
            if (m_mode == DecodeMode::Strict)
                m_error = true;
            m_soft = false;
            p = end;
            break;
        }
        if (m_mode == DecodeMode::Strict)
            m_error = true;
        *o++ = '=';
    }
    *o++ = '\r';
    *o++ = '\n';
    return o - out;
}

void QpDecoder::decodeLineTo(QByteArrayView line, QByteArray &out)
{
    const qsizetype old = out.size();
    out.resize(old + maxOutput(line.size()));
    out.resize(old + decodeLine(line, out.data() + old));
}

} // namespace vostrel
