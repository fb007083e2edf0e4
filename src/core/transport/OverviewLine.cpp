#include "transport/OverviewLine.h"

#include <cstring>

namespace vostrel {

namespace {

struct Fields {
    QByteArrayView f[8];
    int count = 0;
};

inline void split(QByteArrayView line, Fields &out)
{
    const char *p = line.data();
    const char *end = p + line.size();
    while (out.count < 8) {
        const void *tab = std::memchr(p, '\t', size_t(end - p));
        const char *stop = tab ? static_cast<const char *>(tab) : end;
        out.f[out.count++] = QByteArrayView(p, stop - p);
        if (!tab)
            break;
        p = stop + 1;
    }
}

inline qint64 number(QByteArrayView t, bool &ok)
{
    qint64 v = 0;
    qsizetype i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    const qsizetype start = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > 0x7fffffff) {
            ok = false;
            return 0;
        }
    }
    ok = i > start;
    return v;
}

inline QByteArrayView trimmed(QByteArrayView t)
{
    qsizetype a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t'))
        ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t'))
        --b;
    return t.sliced(a, b - a);
}

} // namespace

bool parseOverviewLine(QByteArrayView line, TUnMessageMem &out, rfc822::ZoneOffsets &zones)
{
    Fields fs;
    split(line, fs);
    bool ok = false;
    const qint64 num = number(fs.f[0], ok);
    if (!ok || num < 1)
        return false;
    out.Numero = std::int32_t(num);
    out.Date = fs.count > 3 ? rfc822::parseToDays(fs.f[3], zones) : 0.0;
    QByteArrayView refs = fs.count > 5 ? trimmed(fs.f[5]) : QByteArrayView();
    const qsizetype lastGt = refs.lastIndexOf('>');
    refs = lastGt >= 0 ? refs.first(lastGt + 1) : QByteArrayView();
    const QByteArrayView id = fs.count > 4 ? trimmed(fs.f[4]) : QByteArrayView();
    out.Textes.setAll(id, fs.count > 1 ? fs.f[1] : QByteArrayView(), fs.count > 2 ? fs.f[2] : QByteArrayView(), refs);
    out.CodeID = CodeID(id);
    bool okN = false;
    out.Taille = fs.count > 6 ? std::int32_t(number(fs.f[6], okN)) : 0;
    out.NbLigne = fs.count > 7 ? std::int32_t(number(fs.f[7], okN)) : 0;
    return true;
}

QByteArrayView rootIdOf(QByteArrayView references)
{
    const qsizetype gt = references.indexOf('>');
    return gt >= 0 ? references.first(gt + 1) : QByteArrayView();
}

} // namespace vostrel
