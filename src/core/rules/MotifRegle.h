#pragma once
// A rule's regular expression, matched straight through PCRE2 with the options QRegularExpression
// uses by default (UTF, JIT), so patterns mean the same, without a match object and its
// allocations on every header: the rules run once per incoming overview line.
#include <QByteArray>
#include <QString>
#include <QByteArrayView>
#include <QStringView>

#include <cstdint>
#include <cstring>

struct pcre2_real_code_16;
struct pcre2_real_code_8;

namespace vostrel {

// Whether v holds aiguille: on values as short as headers, a scan for the first byte beats the
// general search's setup.
bool contientOctets(QByteArrayView v, QByteArrayView aiguille);

// The pairs of adjacent bytes of a text, hashed into 64 bits. A text holds a needle only if it
// holds every pair of the needle: many rules search the same header, whose pairs are found once,
// and most needles are then answered "absent" from the bits alone.
struct SignatureOctets {
    uint64_t bits = 0;
    static SignatureOctets de(QByteArrayView v)
    {
        SignatureOctets s;
        const char *p = v.data();
        for (qsizetype i = 1; i < v.size(); ++i) {
            uint16_t paire;
            std::memcpy(&paire, p + i - 1, 2);
            s.bits |= uint64_t(1) << ((uint32_t(paire) * 0x9E3779B1u) >> 26);
        }
        return s;
    }
    // False when a text of this signature cannot hold a needle of signature aiguille.
    bool peutContenir(const SignatureOctets &aiguille) const { return (bits & aiguille.bits) == aiguille.bits; }
};

class MotifRegle {
public:
    explicit MotifRegle(const QString &pattern);
    ~MotifRegle();
    MotifRegle(const MotifRegle &) = delete;
    MotifRegle &operator=(const MotifRegle &) = delete;

    bool isValid() const { return m_code != nullptr; }
    // The engine's message for a refused pattern, as QRegularExpression words it.
    QString errorString() const { return m_erreur; }
    // True when the pattern matches somewhere in text; false for an invalid pattern.
    bool trouve(QStringView text) const;
    // The same question on the UTF-8 form of a text (bytes that are valid UTF-8): the pattern is
    // compiled a second time for 8-bit code units, where it means the same. -1 when this pattern
    // has no such form (it reads single code units, "\\C"), and the caller asks trouve().
    // signature: utf8's, when the caller has it (texts without the required run are answered from it).
    int trouveUtf8(QByteArrayView utf8, const SignatureOctets *signature = nullptr) const;
    // A run of characters every match holds ("linux" in "(urgent|aide)\\s+linux"), empty when
    // the pattern is not simple enough to tell: texts without it are answered without the engine.
    QStringView litteral() const { return m_litteral; }

private:
    static QString litteralRequis(const QString &pattern);

    pcre2_real_code_16 *m_code = nullptr;
    pcre2_real_code_8 *m_code8 = nullptr;
    bool m_jit8 = false;
    QString m_erreur;
    QString m_litteral;
    QByteArray m_litteral8;
    SignatureOctets m_signature8;
};

} // namespace vostrel
