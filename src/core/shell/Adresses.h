// Address splitting: the display part and the mail address of an address header value
// ("Name <a@b>", "a@b (Name)", "a@b", quoted and escaped names). The store, the rules, the
// decoder and the composition all read authors this one way.
#pragma once

#include <QByteArray>
#include <cstring>
#include <QString>

namespace vostrel {

void SplitAddress(const QString &value, QString &display, QString &address);
// One side of a split of ASCII bytes, kept inline: no allocation per header.
class MorceauAdresse {
public:
    using value_type = char;
    static constexpr qsizetype kCapacite = 256;
    void resize(qsizetype n) { m_taille = n; }  // only to shrink
    qsizetype size() const { return m_taille; }
    bool isEmpty() const { return m_taille == 0; }
    void append(QByteArrayView v)
    {
        std::memcpy(m_octets + m_taille, v.data(), size_t(v.size()));
        m_taille += v.size();
    }
    bool contains(char c) const { return view().contains(c); }
    QByteArrayView view() const { return QByteArrayView(m_octets, m_taille); }
    void tailler();

private:
    char m_octets[kCapacite];
    qsizetype m_taille = 0;
};
// The same for a value of ASCII bytes (on such bytes the two agree exactly); false, with nothing
// split, for a value longer than a MorceauAdresse holds.
bool SplitAddressAscii(QByteArrayView value, MorceauAdresse &display, MorceauAdresse &address);
QString AddressOnly(const QString &value);
QString DisplayOrAddress(const QString &value);

} // namespace vostrel
