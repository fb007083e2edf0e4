/*
 * Checks NNTP command arguments byte by byte against RFC 3977 grammar, with no state shared
 * between calls. Group names and wildmats both rest on isGraphic, ranges on isArticleNumber, and
 * isDateTime splits its value at the first blank.
 */
#include "transport/NntpGrammar.h"

namespace vostrel::nntp {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(QByteArrayView v)
{
    for (char c : v)
        if (!isDigit(c))
            return false;
    return true;
}

// Printable US-ASCII (%x21-7E) or any byte of a UTF-8 sequence; never a blank or control.
bool isGraphic(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Each byte at or above 0x80 passes on its own; the bytes are not checked as a UTF-8 sequence.
    return (u >= 0x21 && u <= 0x7E) || u >= 0x80;
}

// RFC 3977 9.8: article-number = 1*16DIGIT.
bool isArticleNumber(QByteArrayView v)
{
    // Length is counted, not value: seventeen digits fail even when leading zeros make the number
    // small.
    return !v.isEmpty() && v.size() <= 16 && allDigits(v);
}

} // namespace

bool isGroupName(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (!isGraphic(c))
            return false;
        switch (c) {
        case '!': case '*': case ',': case '?': case '[': case '\\': case ']':
            return false;  // wildmat-special: a group name matches itself only
        default:
            break;
        }
    }
    return true;
}

bool isRange(QByteArrayView range)
{
    // Splits at the first dash. "10-" passes as open-ended, while "1-2-3" leaves "2-3" as the
    // upper part, which fails the digit check.
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return isArticleNumber(range);
    const QByteArrayView upper = range.sliced(dash + 1);
    return isArticleNumber(range.first(dash)) && (upper.isEmpty() || isArticleNumber(upper));
}

bool isMessageId(QByteArrayView id)
{
    // A size of 3 to 250 leaves 1 to 248 characters between the brackets.
    if (id.size() < 3 || id.size() > 250 || id.front() != '<' || id.back() != '>')
        return false;
    for (char c : id.sliced(1, id.size() - 2)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E || c == '>')
            return false;
    }
    return true;
}

bool isWildmat(QByteArrayView pattern)
{
    if (pattern.isEmpty())
        return false;
    for (char c : pattern)
        if (!isGraphic(c))
            return false;
    return true;
}

bool isHeaderName(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7E || c == ':')
            return false;
    }
    return true;
}

bool isDateTime(QByteArrayView v)
{
    if (v.endsWith(" GMT"))
        v.chop(4);
    const qsizetype blank = v.indexOf(' ');
    // The blank's index equals the date's length, so only a 6- or 8-digit date passes; the 4-byte
    // " GMT" suffix has already been removed.
    if (blank != 6 && blank != 8)
        return false;
    const QByteArrayView time = v.sliced(blank + 1);
    return allDigits(v.first(blank)) && time.size() == 6 && allDigits(time);
}

} // namespace vostrel::nntp
