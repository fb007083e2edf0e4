/*
 * Checks e-mail addresses and formats byte counts. analyseEmail applies the character rules alone
 * and returns a verdict. CheckEmail turns that verdict into a notice or a question through the
 * context's notifier and asker. FormatKilobytes stands apart from both.
 */
#include "shell/CheckEmail.h"

#include "shell/Notifier.h"
#include "shell/ResourceString.h"

namespace vostrel {

namespace {
bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}
} // namespace

EmailVerdict analyseEmail(const QString &address)
{
    // The "@" test runs before trimming and gives the missing "@" its own message; the position
    // check after the loop handles every other placement.
    if (!address.contains(u'@'))
        return EmailVerdict::NoAt;
    const QString a = address.trimmed();
    const qsizetype n = a.size();
    qsizetype at = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = a[i];
        if (isAsciiAlnum(c))
            continue;
        // A "+" may stand anywhere before the "@", even first: "+a@b" passes.
        if (c == u'+') {
            if (at >= 0)
                return EmailVerdict::Refused;
        } else if (c == u'-' || c == u'.' || c == u'_') {
            // The character after is looked at too: a separator right before the "@" is refused.
            if (i == 0 || i == n - 1 || a[i + 1] == u'@' || (at >= 0 && at == i - 1))
                return EmailVerdict::Refused;
        } else if (c == u'@') {
            if (at >= 0)
                return EmailVerdict::Refused;
            at = i;
        } else {
            // Any other character is refused, including non-ASCII letters and blanks inside the
            // address.
            return EmailVerdict::Refused;
        }
    }
    // Traced: "@b" gives at 0, and "a@" gives at 1 with n 2, so both are refused; "a.b@c" gives at
    // 3 with n 5 and passes.
    return at >= 1 && at < n - 1 ? EmailVerdict::Ok : EmailVerdict::Refused;
}

bool CheckEmail(AppContext &ctx, const QString &address, bool replyTo, const std::function<void()> &showPage)
{
    const EmailVerdict v = analyseEmail(address);
    if (v == EmailVerdict::Ok)
        return true;
    // A missing "@" is reported without showPage and without offering to keep the address.
    if (v == EmailVerdict::NoAt) {
        if (ctx.notifier)
            ctx.notifier->error(rs("[local06]Email incorrect (doit contenir un @)"), true);
        return false;
    }
    if (showPage)
        showPage();
    const QString regle =
        rs("[local19]Email incorrect : ne peut contenir que des lettre (a..z), des chiffres (0..9), le tiret et le point.");
    if (replyTo) {
        if (ctx.notifier)
            ctx.notifier->error(regle + QStringLiteral("\r\n")
                                    + rs("[local21]Remarque : le mail dans le champ Reply-to DOIT être correct. Laissez le "
                                         "champ vide si vous ne voulez pas mettre de mail correct."),
                                true);
        return false;
    }
    // With no asker, a refused address is rejected rather than kept.
    if (!ctx.asker)
        return false;
    const QString question = regle + QStringLiteral("\r\n")
        + rs("[local20]Remarque : si vous voulez mettre un mail invalide, ajoutez \".invalid\" à la fin du mail (le mail "
             "devant cependant vérifier les infos ci-dessus)")
        + QStringLiteral("\r\n\r\n")
        + rs("[local22]Si vous laissez ce mail, vos messages risques de ne pas pouvoir être visible par toutes les "
             "personnes. Garder ce mail ?");
    return ctx.asker->question(question, true) == Answer::Yes;
}

QString FormatKilobytes(quint64 bytes)
{
    // Rounds up: 1024 bytes give 1, 1025 give 2, and 0 gives "0ko".
    const quint64 ko = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    const QString digits = QString::number(ko);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A blank goes before each digit where the count of digits left is a multiple of three:
        // 1234567 becomes "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u' ';
        out += digits[i];
    }
    return out + QStringLiteral("ko");
}

} // namespace vostrel
