/*
 * Splits an address header value into a display part and a mail address, using one template walk
 * for both QString text and ASCII bytes. The ASCII bytes go into fixed MorceauAdresse buffers.
 * SplitAddress and SplitAddressAscii run that walk. AddressOnly and DisplayOrAddress build on
 * SplitAddress.
 */
#include "shell/Adresses.h"

#include <cstring>

namespace vostrel {

namespace {

// Both overloads give one UTF-16 unit, so the walk compares text and bytes alike; a byte is read
// unsigned, so bytes above 127 never turn negative.
inline char16_t unite(QChar c)
{
    return c.unicode();
}
inline char16_t unite(char c)
{
    return char16_t(uchar(c));
}
// Trimmed in place: most values have nothing to cut.
inline void tailler(QString &t)
{
    const QStringView coupe = QStringView(t).trimmed();
    if (coupe.size() != t.size())
        t = coupe.toString();
}
inline void tailler(MorceauAdresse &t)
{
    t.tailler();
}

// One walk for text and for ASCII bytes: runs of ordinary characters are copied whole; the side
// only changes at a delimiter.
template <class Texte, class Vue>
void splitAddress(Vue v, Texte &display, Texte &address)
{
    v = v.trimmed();
    const qsizetype n = v.size();
    display.resize(0);
    address.resize(0);
    bool toAddress = false;
    bool quoted = false;
    bool sawAt = false;
    qsizetype debut = 0;
    // debut marks where the pending run starts; vider appends v[debut, fin) to whichever side is
    // current.
    auto vider = [&](qsizetype fin) {
        if (fin > debut)
            (toAddress ? address : display).append(v.sliced(debut, fin - debut));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = unite(v[i]);
        if (c == u'\\') {
            // The escaped character starts the next run.
            vider(i);
            debut = i + 1;
            ++i;
            continue;
        }
        // The quote marks themselves are dropped, and while quoted no delimiter changes side.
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
        // A parenthesis opens the address side only after an '@' has been seen.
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
    const auto at = typename Texte::value_type(u'@');
    // Example: "a@b (Name)" walks to display "a@b " and address "Name"; the address holds no '@',
    // so the sides swap and trimming gives "Name" and "a@b".
    if (!address.contains(at) && display.contains(at))
        std::swap(display, address);
    tailler(display);
    tailler(address);
}

} // namespace

void SplitAddress(const QString &valueIn, QString &display, QString &address)
{
    splitAddress<QString, QStringView>(QStringView(valueIn), display, address);
}

bool SplitAddressAscii(QByteArrayView valueIn, MorceauAdresse &display, MorceauAdresse &address)
{
    // The split never yields more bytes than its input, so this bound keeps every append inside
    // the fixed buffer.
    if (valueIn.size() > MorceauAdresse::kCapacite)
        return false;
    splitAddress<MorceauAdresse, QByteArrayView>(valueIn, display, address);
    return true;
}

void MorceauAdresse::tailler()
{
    const QByteArrayView coupe = view().trimmed();
    if (coupe.size() != m_taille) {
        // memmove, not memcpy: the trimmed view lies inside the same buffer.
        std::memmove(m_octets, coupe.data(), size_t(coupe.size()));
        m_taille = coupe.size();
    }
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
    // Falls back to the address when the value has no display part.
    return d.isEmpty() ? a : d;
}

} // namespace vostrel
