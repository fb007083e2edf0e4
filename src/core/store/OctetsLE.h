#pragma once
// Little-endian reading and writing for the store's record files. The reader checks every read
// against the bytes left: a read past the end returns 0 and clears ok(), so a damaged file can
// never send a parser outside its buffer.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace vostrel::octets {

template <typename T>
inline T lire(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));  // the platform is little-endian, like the files
    return v;
}

template <typename T>
inline void ecrire(char *p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

class Lecteur {
public:
    explicit Lecteur(QByteArrayView data, qsizetype pos = 0) : m_data(data), m_pos(pos) {}
    qsizetype pos() const { return m_pos; }
    qsizetype reste() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
    bool ok() const { return m_ok; }
    void aller(qsizetype pos) { m_pos = pos; }
    bool sauter(qsizetype n)
    {
        if (n < 0 || n > reste()) {
            m_ok = false;
            m_pos = m_data.size();
            return false;
        }
        m_pos += n;
        return true;
    }
    template <typename T>
    T lireValeur()
    {
        if (qsizetype(sizeof(T)) > reste()) {
            m_ok = false;
            m_pos = m_data.size();
            return T{};
        }
        T v = lire<T>(m_data.data() + m_pos);
        m_pos += qsizetype(sizeof(T));
        return v;
    }
    uint8_t u8() { return lireValeur<uint8_t>(); }
    int16_t i16() { return lireValeur<int16_t>(); }
    uint16_t u16() { return lireValeur<uint16_t>(); }
    int32_t i32() { return lireValeur<int32_t>(); }
    uint32_t u32() { return lireValeur<uint32_t>(); }
    double f64() { return lireValeur<double>(); }
    // n bytes, or what is left (ok() then false).
    QByteArrayView octets(qsizetype n)
    {
        if (n < 0)
            n = 0;
        if (n > reste()) {
            m_ok = false;
            n = reste();
        }
        QByteArrayView v = m_data.sliced(m_pos, n);
        m_pos += n;
        return v;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos;
    bool m_ok = true;
};

class Ecrivain {
public:
    explicit Ecrivain(QByteArray &out) : m_out(out) {}
    template <typename T>
    Ecrivain &valeur(T v)
    {
        char b[sizeof(T)];
        ecrire<T>(b, v);
        m_out.append(b, qsizetype(sizeof(T)));
        return *this;
    }
    Ecrivain &u8(uint8_t v) { return valeur(v); }
    Ecrivain &i16(int16_t v) { return valeur(v); }
    Ecrivain &u16(uint16_t v) { return valeur(v); }
    Ecrivain &i32(int32_t v) { return valeur(v); }
    Ecrivain &u32(uint32_t v) { return valeur(v); }
    Ecrivain &f64(double v) { return valeur(v); }
    Ecrivain &octets(QByteArrayView v)
    {
        m_out.append(v);
        return *this;
    }

private:
    QByteArray &m_out;
};

// The first bytes of v, at most max, cut back to a UTF-8 character boundary.
inline QByteArrayView coupeUtf8(QByteArrayView v, qsizetype max)
{
    if (max < 0)
        max = 0;
    if (v.size() <= max)
        return v;
    qsizetype cut = max;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80)
        --cut;
    return v.first(cut);
}

// 16-bit counts saturate instead of wrapping.
inline uint16_t sature16(int64_t v)
{
    return v < 0 ? 0 : v > 65535 ? 65535 : uint16_t(v);
}

} // namespace vostrel::octets
