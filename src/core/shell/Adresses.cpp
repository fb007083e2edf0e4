#include "shell/Adresses.h"

namespace vostrel {

void SplitAddress(const QString &valueIn, QString &display, QString &address)
{
    const QString value = valueIn.trimmed();
    const QStringView v(value);
    const qsizetype n = v.size();
    display.clear();
    address.clear();
    bool toAddress = false;
    bool quoted = false;
    bool sawAt = false;
    // Runs of ordinary characters are copied whole; the side only changes at a delimiter.
    qsizetype debut = 0;
    auto vider = [&](qsizetype fin) {
        if (fin > debut)
            (toAddress ? address : display).append(v.sliced(debut, fin - debut));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = v[i];
        if (c == u'\\') {
            // The escaped character starts the next run.
            vider(i);
            debut = i + 1;
            ++i;
            continue;
        }
        if (c == u'"') {
            vider(i);
            debut = i + 1;
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'@')
            sawAt = true;
        if (c == u'<' || (c == u'(' && sawAt)) {
            vider(i);
            debut = i + 1;
            toAddress = true;
            continue;
        }
        if (c == u'>' || (c == u')' && sawAt)) {
            vider(i);
            debut = i + 1;
        }
    }
    vider(n);
    if (!address.contains(u'@') && display.contains(u'@'))
        std::swap(display, address);
    display = display.trimmed();
    address = address.trimmed();
}

QString AddressOnly(const QString &value)
{
    QString d, a;
    SplitAddress(value, d, a);
    return a;
}

QString DisplayOrAddress(const QString &value)
{
    QString d, a;
    SplitAddress(value, d, a);
    return d.isEmpty() ? a : d;
}

} // namespace vostrel
