#pragma once
// A rule's regular expression, matched straight through PCRE2 with the options QRegularExpression
// uses by default (UTF, JIT), so patterns mean the same, without a match object and its
// allocations on every header: the rules run once per incoming overview line.
#include <QString>
#include <QStringView>

struct pcre2_real_code_16;

namespace vostrel {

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

private:
    pcre2_real_code_16 *m_code = nullptr;
    QString m_erreur;
};

} // namespace vostrel
