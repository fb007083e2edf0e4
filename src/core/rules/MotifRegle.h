#pragma once
// A rule's regular expression, matched straight through PCRE2 with the options QRegularExpression
// uses by default (UTF, JIT), so patterns mean the same, without a match object and its
// allocations on every header: the rules run once per incoming overview line.
#include <QByteArray>
#include <QString>
#include <QByteArrayView>
#include <QStringView>

struct pcre2_real_code_16;
struct pcre2_real_code_8;

namespace vostrel {

// Whether v holds aiguille: on values as short as headers, a scan for the first byte beats the
// general search's setup.
bool contientOctets(QByteArrayView v, QByteArrayView aiguille);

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
    int trouveUtf8(QByteArrayView utf8) const;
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
};

} // namespace vostrel
