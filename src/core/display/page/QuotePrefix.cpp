/*
 * Finds quote-level marks at the start of a line and uses them to rewrite article lines in place.
 * findQuotePrefix counts '>', ':', '|' and "&gt;" marks, optionally after leading blanks and tags.
 * It then cuts the prefix back where a smiley code begins inside it, so ":-)" at a line start is
 * not read as a quote. rejoinBrokenQuotes, joinFlowedLines and removeTrailingLines all take depth
 * and end from findQuotePrefix. setSmileys must be used to fill the first-character table; without
 * it every code is searched.
 */
#include "display/page/QuotePrefix.h"

#include <array>
#include <vector>

namespace vostrel {

namespace {

bool isBlank(QStringView s)
{
    for (QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

// The index must lie inside line, as t[semicolon] is read directly; in "a&gt;" the ';' at index 4
// ends an entity.
bool endsEntity(QStringView line, qsizetype semicolon)
{
    // "&gt;", "&lt;" or "&amp;" ends at the semicolon.
    const char16_t *t = line.utf16();
    if (t[semicolon] != ';')
        return false;
    if (semicolon >= 3 && t[semicolon - 3] == '&' && (t[semicolon - 2] == 'g' || t[semicolon - 2] == 'l')
        && t[semicolon - 1] == 't')
        return true;
    return semicolon >= 4 && t[semicolon - 4] == '&' && t[semicolon - 3] == 'a' && t[semicolon - 2] == 'm'
        && t[semicolon - 1] == 'p';
}

} // namespace

// The table marks the ASCII first characters of the codes, and smileyFirstOther stands for every
// non-ASCII one; both are reset so an earlier list leaves no marks.
void QuotePrefixRules::setSmileys(const QStringList *codes)
{
    smileys = codes;
    smileyFirst = {};
    smileyFirstOther = false;
    smileyFirstKnown = true;
    if (!codes)
        return;
    for (const QString &code : *codes) {
        if (code.isEmpty())
            continue;
        const char16_t c = code.front().unicode();
        if (c < 128)
            smileyFirst[c] = true;
        else
            smileyFirstOther = true;
    }
}

QuotePrefix findQuotePrefix(QStringView line, const QuotePrefixRules &rules)
{
    const qsizetype n = line.size();
    const char16_t *t = line.utf16();
    qsizetype pos = 0;
    // With skipTags, "  <b>&gt; x" skips two blanks and the <b> tag, so the marks begin at index
    // 5.
    if (rules.skipTags) {
        while (pos < n) {
            const char16_t c = t[pos];
            if (c == u' ' || c == u'\t') {
                ++pos;
            } else if (c == u'<') {
                const qsizetype gt = line.indexOf(u'>', pos);
                if (gt < 0)
                    return {};  // an unclosed tag: no prefix at all
                pos = gt + 1;
            } else {
                break;
            }
        }
    }
    const qsizetype start = pos;
    QuotePrefix p;
    p.start = start;
    while (pos < n) {
        const char16_t c = t[pos];
        // "> > x" gives depth 2 and end 3: the blank at 1 is allowed because index 2 is not a
        // blank.
        if (c == '>' || c == ':' || c == '|') {
            ++p.depth;
            p.end = ++pos;
        } else if (c == '&' && pos + 3 < n && t[pos + 1] == 'g' && t[pos + 2] == 't' && t[pos + 3] == ';') {
            ++p.depth;
            pos += 4;
            p.end = pos;
        } else if (c == ' ' && p.depth > 0 && pos + 1 < n && t[pos + 1] != ' ') {
            ++pos;  // one blank may stand between two marks; two end the prefix
        } else {
            break;
        }
    }
    // ":-) hi" with code ":-)": ':' gives depth 1, end 1; the code begins at 0, inside [start,
    // end), so depth drops by end - at = 1 to 0 and end becomes 0.
    if (p.depth > 0 && rules.smileys) {
        // A cheap filter: the codes are searched only when some prefix character can begin one.
        bool maybe = !rules.smileyFirstKnown;
        for (qsizetype a = 0; !maybe && a < p.end; ++a) {
            const char16_t c = t[a];
            // A ';' that ends an entity never starts a code that cuts (see below).
            maybe = (c < 128 ? rules.smileyFirst[c] : rules.smileyFirstOther)
                && !(rules.semicolonRule && c == u';' && endsEntity(line, a));
        }
        if (!maybe)
            return p;
        // The characters a code could begin with inside the prefix.
        std::array<bool, 128> present{};
        bool presentOther = false;
        for (qsizetype a = 0; a < p.end; ++a) {
            const char16_t c = t[a];
            if (c < 128)
                present[c] = true;
            else
                presentOther = true;
        }
        for (const QString &code : *rules.smileys) {
            if (code.isEmpty())
                continue;
            const char16_t c0 = code.front().unicode();
            if (c0 < 128 ? !present[c0] : !presentOther)
                continue;
            // Only an occurrence that begins before the prefix end can be the first one inside it;
            // the prefix is a few characters, so a plain search beats a general one.
            const qsizetype len = code.size();
            const QChar first = code.front();
            qsizetype at = -1;
            // The range stops at p.end - 1 and at n - len so mid never runs past the line; a first
            // match lying before start makes the code be skipped.
            for (qsizetype a = 0, last = std::min(p.end - 1, n - len); a <= last; ++a) {
                if (line[a] == first && line.mid(a, len) == code) {
                    at = a;
                    break;
                }
            }
            if (at < start || at >= p.end)
                continue;
            if (rules.semicolonRule && code.front() == u';' && endsEntity(line, at))
                continue;
            // Depth loses one level per character cut, clamped at zero; blanks just before the
            // code are then dropped from the prefix.
            p.depth = std::max<qsizetype>(0, p.depth - (p.end - at));
            p.end = at;
            while (p.end > start && line[p.end - 1] == u' ')
                --p.end;
            // Only the first code in list order that cuts the prefix is applied.
            break;
        }
        // A fully cut prefix reports end 0, as an unquoted line does.
        if (p.depth == 0)
            p.end = 0;
    }
    return p;
}

qsizetype findSignatureSeparator(const QStringList &lines)
{
    // The search runs upward over at most the last 16 lines, so the lowest separator wins; a
    // 5-line list is searched whole.
    const qsizetype stop = std::max<qsizetype>(0, lines.size() - 16);
    for (qsizetype i = lines.size() - 1; i >= stop; --i)
        if (lines[i] == u"-- " || lines[i] == u"--")
            return i;
    return -1;
}

void rejoinBrokenQuotes(QStringList &lines, const QStringList &smileys)
{
    QuotePrefixRules rules;
    rules.setSmileys(&smileys);
    std::vector<QuotePrefix> prefixes;
    prefixes.reserve(size_t(lines.size()));
    for (const QString &l : std::as_const(lines))
        prefixes.push_back(findQuotePrefix(l, rules));
    // A line needs a neighbour on each side, so the first and last lines are never merged into.
    if (lines.size() > 2) {
        for (qsizetype i = 1; i + 1 < lines.size();) {
            const size_t k = size_t(i);
            const QuotePrefix p = prefixes[k];
            // Only a line shallower than both neighbours can be a broken piece.
            if (p.depth < prefixes[k - 1].depth && p.depth < prefixes[k + 1].depth) {
                const QString &line = lines[i];
                // Blank lines and pairs of up to 40 characters together stay apart; a 30-character
                // line above a 15-character one gives 45 and is merged.
                if (!isBlank(line) && lines[i - 1].size() + line.size() > 40) {
                    const QString rest = line.mid(p.end);
                    if (!rest.startsWith(u' '))
                        lines[i - 1] += u' ';
                    lines[i - 1] += rest;
                    // i is not advanced, so the line that moves up to i is tested against the
                    // merged line above it.
                    prefixes[k - 1] = findQuotePrefix(lines[i - 1], rules);
                    lines.removeAt(i);
                    prefixes.erase(prefixes.begin() + i);
                    continue;
                }
            }
            ++i;
        }
    }
    // The separator is looked for after merging, so its index fits the final list; lines after it
    // keep their prefixes.
    const qsizetype sep = findSignatureSeparator(lines);
    const qsizetype limit = sep >= 0 ? sep : lines.size();
    for (qsizetype i = 0; i < limit; ++i) {
        const QString &cline = std::as_const(lines)[i];
        const QuotePrefix p = prefixes[size_t(i)];
        if (p.depth > 0) {
            // A prefix already written as the marks and one blank stays as it is.
            bool normal = p.end == p.depth && cline.size() > p.end && cline[p.end] == u' ';
            for (qsizetype k = 0; normal && k < p.depth; ++k)
                normal = cline[k] == u'>';
            if (normal)
                continue;
            const QStringView rest = QStringView(cline).mid(p.end);
            QString line(p.depth, u'>');
            if (!rest.startsWith(u' '))
                line += u' ';
            line += rest;
            lines[i] = line;
        } else if (cline.startsWith(u':') || cline.startsWith(u'>') || cline.startsWith(u'|')) {
            lines[i].prepend(u' ');  // begins with a smiley, not a quote
        }
    }
}

void joinFlowedLines(QStringList &lines, bool delSp, const QStringList &smileys)
{
    QuotePrefixRules rules;
    rules.setSmileys(&smileys);
    // With semicolonRule off, a code beginning with ';' cuts the prefix even where the ';' ends an
    // entity.
    rules.semicolonRule = false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // Joining into line i goes on while it ends with a blank, so a run of soft breaks becomes
        // one line before i moves on.
        while (i + 1 < lines.size()) {
            QString &line = lines[i];
            if (!line.endsWith(u' ') || line == u"-- " || line == u"--")
                break;
            const QuotePrefix p1 = findQuotePrefix(line, rules);
            for (qsizetype k = 0; p1.depth > 0 && k < p1.end; ++k)
                if (line[k] == u':' || line[k] == u'|')
                    line[k] = u'>';
            if (line.size() <= p1.end)
                break;
            const QuotePrefix p2 = findQuotePrefix(lines[i + 1], rules);
            // Different prefix ends mean different quote levels: the soft break is dropped by
            // trimming the trailing blanks, and joining stops.
            if (p1.end != p2.end) {
                while (line.endsWith(u' '))
                    line.chop(1);
                break;
            }
            QString next = lines[i + 1].mid(p2.end);
            if (next.startsWith(u' '))
                next.remove(0, 1);  // space-stuffing (RFC 3676 4.4)
            // A following line with nothing after its prefix is not joined, and line i keeps its
            // trailing blank.
            if (next.isEmpty())
                break;
            // With delSp, "wo " and "rd" give "word"; without it, "wo rd".
            if (delSp)
                line.chop(1);
            line += next;
            lines.removeAt(i + 1);
        }
    }
}

void removeTrailingLines(QStringList &lines)
{
    // Works from the end, so a tail of "text", ">", "" loses its last two lines.
    while (!lines.isEmpty()) {
        const QString &last = lines.last();
        if (isBlank(last)) {
            lines.removeLast();
            continue;
        }
        const QuotePrefix p = findQuotePrefix(last);
        if (p.depth > 0 && isBlank(QStringView(last).mid(p.end))) {
            lines.removeLast();
            continue;
        }
        break;
    }
}

} // namespace vostrel
