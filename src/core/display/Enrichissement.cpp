/*
 * Implements the escaping helpers and the enrichment passes. run feeds each pass the previous
 * pass's output: links, search words, the three emphasis marks, then smileys. Every pass copies
 * the input in runs, jumps from each '<' to its tagEnd, and splices new markup between the runs,
 * so earlier tags pass through as they were. LinkScanner holds the state of one link pass.
 */
#include "display/Enrichissement.h"

#include "display/MonSmileyEntete.h"

namespace vostrel {

namespace html {

QString escape(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // Unchanged characters are copied in runs between special ones: "a<b" copies "a", writes
    // "&lt;", then copies "b". The extra eighth reserved leaves room for a few entities.
    qsizetype run = 0;  // start of the current run of plain characters
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != '&' && c != '<' && c != '>')
            continue;
        out += text.mid(run, i - run);
        out += c == '&' ? QStringView(u"&amp;") : c == '<' ? QStringView(u"&lt;") : QStringView(u"&gt;");
        run = i + 1;
    }
    out += text.mid(run);
    return out;
}

QString escapeAttribute(QStringView text)
{
    return quoteEscaped(escape(text));
}

// Only quotes and control characters change here. '&' is left alone because the input already
// carries entities, and escaping it again would double them.
QString quoteEscaped(QStringView escaped)
{
    QString out;
    out.reserve(escaped.size());
    for (QChar c : escaped) {
        if (c == u'"')
            out += u"&quot;";
        else if (c == u'\'')
            out += u"&#39;";
        else if (c.unicode() < 32)
            out += u' ';  // no line break or control inside an attribute
        else
            out += c;
    }
    return out;
}

} // namespace html

namespace {

inline bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Any non-ASCII character counts as a word character, so accented letters act like ASCII letters
// next to emphasis marks.
inline bool isWordChar(QChar c)
{
    return isAsciiAlnum(c) || c.unicode() > 127;
}

inline bool isTrimChar(QChar c)
{
    switch (c.unicode()) {
    case '"': case '\'': case '(': case ')': case ',': case '.': case ':': case '<': case '>':
    case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

inline bool isSchemeChar(QChar c)
{
    return isAsciiAlnum(c) || c == u'-' || c == u'_';
}

// Gives false, rather than a partial compare, when pos is negative or what would run past the end
// of text.
inline bool at(QStringView text, qsizetype pos, QStringView what)
{
    return pos >= 0 && pos + what.size() <= text.size() && text.mid(pos, what.size()) == what;
}

// End of the tag that starts at pos ('<'), past its '>'; the text end when it is not closed.
inline qsizetype tagEnd(QStringView text, qsizetype pos)
{
    const qsizetype gt = text.indexOf(u'>', pos);
    return gt < 0 ? text.size() : gt + 1;
}

// One left-to-right pass over escaped text that wraps addresses in anchors. m_copied is how much
// input is already in m_out. m_floor keeps the backward scans for schemes and mail local parts out
// of a tag or a finished link. It holds a reference to the text, which must outlive it.
class LinkScanner {
public:
    explicit LinkScanner(const QString &text) : m_text(text), m_n(text.size()) { m_out.reserve(m_n + m_n / 4); }

    QString run()
    {
        qsizetype i = 0;
        while (i < m_n) {
            const QChar c = m_text[i];
            if (c == u'<') {
                i = m_floor = tagEnd(m_text, i);
                continue;
            }
            qsizetype next = -1;
            if (c == u'@')
                next = tryMail(i);
            else if (c == u'w' && at(m_text, i, u"www."))
                next = tryWeb(i);
            else if (c == u'n' && at(m_text, i, u"news:"))
                next = tryWeb(i);
            else if (c == u':' && at(m_text, i + 1, u"//")) {
                qsizetype s = i;
                while (s > m_floor && i - s < 8 && isSchemeChar(m_text[s - 1]))
                    --s;
                if (s < i)
                    next = tryWeb(s);
            }
            // After a link, scanning resumes at its end; otherwise at the next character.
            i = next >= 0 ? next : i + 1;
        }
        m_out += QStringView(m_text).mid(m_copied);
        return m_out;
    }

private:
    // Pending text is copied, then the anchor. shown is already escaped text; href only needs its
    // quotes escaped for the attribute.
    void emitLink(qsizetype s, qsizetype e, const QString &href, QStringView shown, qsizetype resume)
    {
        m_out += QStringView(m_text).mid(m_copied, s - m_copied);
        m_out += u"<A href=\"";
        m_out += html::quoteEscaped(href);
        m_out += u"\">";
        m_out += shown;
        m_out += u"</a>";
        m_copied = e;
        m_floor = resume;
    }

    qsizetype tryWeb(qsizetype s)
    {
        // Nothing is linked right after a letter or digit, as in "xwww.a", or when a blank or the
        // end follows the first character.
        if (s > 0 && isAsciiAlnum(m_text[s - 1]))
            return -1;
        if (s + 1 >= m_n || m_text[s + 1].unicode() <= ' ')
            return -1;
        QString addr;
        qsizetype e = -1;
        // An address written as <...> arrives escaped, so "&lt;" just before s marks it. The link
        // then runs up to "&gt;", which stays outside the anchor. The inner text must hold no tag
        // or control character.
        if (s >= 4 && at(m_text, s - 4, u"&lt;")) {
            // <address> may span one line break, which is dropped.
            const qsizetype close = m_text.indexOf(u"&gt;", s);
            if (close > s) {
                QString inner = m_text.mid(s, close - s);
                if (!inner.contains(u'<') && inner.count(QStringLiteral("\r\n")) <= 1) {
                    inner.remove(QStringLiteral("\r\n"));
                    bool clean = true;
                    for (QChar ch : inner)
                        clean = clean && ch.unicode() >= 32;
                    if (clean && !inner.isEmpty()) {
                        addr = inner;
                        e = close;
                    }
                }
            }
        }
        if (e < 0) {
            e = s;
            while (e < m_n) {
                const QChar ch = m_text[e];
                if (ch.unicode() <= ' ' || ch == u'"' || ch == u'\'' || ch == u'(' || ch == u')' || ch == u'<')
                    break;
                if (ch == u'&' && (at(m_text, e, u"&gt;") || at(m_text, e, u"&lt;")))
                    break;
                if (ch == u'[' && at(m_text, e, u"[/"))
                    break;
                ++e;
            }
            while (e > s && isTrimChar(m_text[e - 1]))
                --e;
            addr = m_text.mid(s, e - s);
        }
        // "www." or "news:" alone (the trim may have eaten the final mark) is no address.
        if ((addr.startsWith(u"www") && addr.size() <= 4) || (addr.startsWith(u"news") && addr.size() <= 5))
            return -1;
        QString href;
        if (addr.front() == u'w') {
            href = QStringLiteral("http://") + addr;
        } else {
            const qsizetype colon = addr.indexOf(u':');
            if (colon <= 0 || !TEnrichissement::isAllowedLinkScheme(QStringView(addr).left(colon)))
                return -1;
            const bool slashes = at(addr, colon + 1, u"//");
            if (slashes && addr.size() <= colon + 3)
                return -1;
            href = addr;
        }
        emitLink(s, e, href, addr, e);
        return e;
    }

    qsizetype tryMail(qsizetype p)
    {
        // '@' needs a non-blank character on each side, so it can be neither the first nor the
        // last character.
        if (p == 0 || p + 1 >= m_n || m_text[p - 1].unicode() <= ' ' || m_text[p + 1].unicode() <= ' ')
            return -1;
        // The domain runs right up to a blank, colon, tag or escaped angle bracket. The local part
        // runs left up to m_floor or a stop character; stopping at ';' keeps the tail of "&lt;"
        // out of it.
        qsizetype e = p + 1;
        while (e < m_n) {
            const QChar ch = m_text[e];
            if (ch.unicode() <= ' ' || ch == u':' || ch == u'<')
                break;
            if (ch == u'&' && (at(m_text, e, u"&gt;") || at(m_text, e, u"&lt;")))
                break;
            ++e;
        }
        qsizetype s = p;
        while (s > m_floor) {
            const QChar ch = m_text[s - 1];
            if (ch.unicode() <= ' ' || ch == u'"' || ch == u'\'' || ch == u':' || ch == u';' || ch == u'<'
                || ch == u'>')
                break;
            --s;
        }
        for (;;) {
            if (at(m_text, s, u"&lt;") || at(m_text, s, u"&gt;"))
                s += 4;
            else if (s < e && isTrimChar(m_text[s]))
                ++s;
            else
                break;
        }
        while (e > s && isTrimChar(m_text[e - 1]))
            --e;
        if (s >= p || e <= p + 1)
            return -1;
        const QString addr = m_text.mid(s, e - s);
        // The shown text is the bare address, without the prefix the href gets.
        emitLink(s, e, QStringLiteral("xxxx:") + addr, addr, e);
        return e;
    }

    const QString &m_text;
    const qsizetype m_n;
    QString m_out;
    qsizetype m_copied = 0;
    qsizetype m_floor = 0;  // no address starts before this (end of the last tag or link)
};

} // namespace

// Matching ignores case, so "HTTP" passes; an empty scheme matches none.
bool TEnrichissement::isAllowedLinkScheme(QStringView scheme)
{
    static const char16_t *const allowed[] = {u"http", u"https", u"ftp", u"ftps", u"news", u"nntp", u"snews"};
    for (const char16_t *a : allowed)
        if (scheme.compare(QStringView(a), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Text qualifies while maxSize is at least four times its length plus 2048; with 100000 the
// longest accepted text is 24488 characters. The 64-bit products keep large values from
// overflowing int.
bool TEnrichissement::fitsLimit(qsizetype length, int maxSize)
{
    return qint64(maxSize) >= 4 * qint64(length) + 2048;
}

QString TEnrichissement::run(const QString &text, const Settings &s)
{
    if (!fitsLimit(text.size(), s.maxSize))
        return text;
    QString out = text;
    // Links and emphasis run only on plain text; search words and smileys run on HTML bodies too.
    if (s.plainText && s.links)
        out = links(out);
    if (!s.searchText.trimmed().isEmpty())
        out = searchWords(out, s.searchText);
    if (s.plainText && s.emphasis) {
        out = emphasis(out, u'*', u"B", s.dropMarks);
        out = emphasis(out, u'/', u"I", s.dropMarks);
        out = emphasis(out, u'_', u"U", s.dropMarks);
    }
    if (s.smileys && !s.smileys->isEmpty()) {
        // One scan finds which codes occur at all; only those get their pass.
        const qsizetype count = s.smileys->size();
        QList<QString> codes(count);
        // The table marks which ASCII characters start some escaped code, and firstOther covers
        // all non-ASCII first characters, so most positions cost one lookup. Entries without image
        // or code keep an empty slot and are never marked present.
        bool firstAscii[128] = {};
        bool firstOther = false;
        for (qsizetype k = 0; k < count; ++k) {
            const TUnSmiley &sm = s.smileys->at(k);
            if (sm.Image.isEmpty() || sm.Code.isEmpty())
                continue;
            codes[k] = html::escape(sm.Code);
            const char16_t f = codes[k].front().unicode();
            if (f < 128)
                firstAscii[f] = true;
            else
                firstOther = true;
        }
        QList<bool> present(count, false);
        const QStringView view(out);
        // This scan also looks inside tags, so a code found only there costs one smiley pass that
        // replaces nothing.
        for (qsizetype i = 0; i < view.size(); ++i) {
            const char16_t c = view[i].unicode();
            if (c < 128 ? !firstAscii[c] : !firstOther)
                continue;
            for (qsizetype k = 0; k < count; ++k)
                if (!present[k] && !codes[k].isEmpty() && codes[k].front() == view[i] && view.mid(i).startsWith(codes[k]))
                    present[k] = true;
        }
        for (qsizetype k = 0; k < count; ++k)
            if (present[k])
                out = smiley(out, s.smileys->at(k).Code, s.smileys->at(k).Image);
    }
    return out;
}

QString TEnrichissement::links(const QString &text)
{
    // Text with none of the four triggers is returned without a scan.
    if (!text.contains(u'@') && !text.contains(u"www.") && !text.contains(u"news:") && !text.contains(u"://"))
        return text;
    return LinkScanner(text).run();
}

QString TEnrichissement::searchWords(const QString &text, const QString &searchText)
{
    QString out = text;
    // Each word is escaped to match the escaped text and applied to the previous word's output.
    // Hits ignore case and are searched only in the stretch before the next '<', so none runs into
    // markup. The highlighted span is written as the search word.
    const QStringList words = searchText.split(u' ', Qt::SkipEmptyParts);
    for (const QString &raw : words) {
        const QString word = html::escape(raw);
        QString next;
        next.reserve(out.size());
        qsizetype pos = 0;
        const qsizetype n = out.size();
        while (pos < n) {
            const qsizetype lt = out.indexOf(u'<', pos);
            const qsizetype segEnd = lt < 0 ? n : lt;
            qsizetype from = pos;
            for (;;) {
                const qsizetype hit = QStringView(out).mid(0, segEnd).indexOf(word, from, Qt::CaseInsensitive);
                if (hit < 0)
                    break;
                next += QStringView(out).mid(from, hit - from);
                next += u"<font color=\"#0000FF\"><b>";
                next += word;
                next += u"</b></font>";
                from = hit + word.size();
            }
            next += QStringView(out).mid(from, segEnd - from);
            // The tag that ends the stretch is copied as is, and the search resumes after it.
            if (lt < 0)
                break;
            const qsizetype te = tagEnd(out, lt);
            next += QStringView(out).mid(lt, te - lt);
            pos = te;
        }
        out = next;
    }
    return out;
}

QString TEnrichissement::emphasis(const QString &text, QChar mark, QStringView tag, bool dropMarks)
{
    if (!text.contains(mark))
        return text;
    // inner lists what may stand just inside a mark; outer lists what, outside it, stops the mark
    // from opening or closing.
    auto inner = [mark](QChar c) {
        return isWordChar(c) || c == u'*' || c == u'/' || c == u'<' || c == u'>' || c == u'_';
    };
    auto outer = [mark](QChar c) { return isWordChar(c) || c == mark; };
    const qsizetype n = text.size();
    QString out;
    out.reserve(n + 64);
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'<') {
            i = tagEnd(text, i);
            continue;
        }
        // An opening mark must not follow a word character, and the next character must be inner
        // but not the mark: "a*b" and "**" open nothing.
        if (c != mark || (i > 0 && outer(text[i - 1])) || i + 1 >= n || text[i + 1] == mark || !inner(text[i + 1])) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int counted = 0;
        qsizetype close = -1;
        // The close is sought on the same line within 80 characters; tags are skipped and not
        // counted. It must follow an inner character that is not the mark, and no outer character
        // may follow it.
        while (j < n && counted < 80) {
            const QChar d = text[j];
            if (d == u'\r' || d == u'\n')
                break;
            if (d == u'<') {
                j = tagEnd(text, j);
                continue;
            }
            if (d == mark && inner(text[j - 1]) && text[j - 1] != mark && (j + 1 >= n || !outer(text[j + 1]))) {
                close = j;
                break;
            }
            ++counted;
            ++j;
        }
        if (close < 0) {
            ++i;
            continue;
        }
        // With dropMarks, "*gras*" gives "<B>gras</B>", otherwise "<B>*gras*</B>". With no close
        // found, the mark stays as text.
        out += QStringView(text).mid(copied, i - copied);
        out += u'<';
        out += tag;
        out += u'>';
        if (!dropMarks)
            out += mark;
        out += QStringView(text).mid(i + 1, close - i - 1);
        if (!dropMarks)
            out += mark;
        out += u"</";
        out += tag;
        out += u'>';
        copied = i = close + 1;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString TEnrichissement::smiley(const QString &text, const QString &code, const QString &image)
{
    const QString esc = html::escape(code);
    if (esc.isEmpty() || !text.contains(esc))
        return text;
    auto blocks = [](QChar c) { return isAsciiAlnum(c) || c == u'/' || c == u'@' || c.unicode() > 127; };
    const QString tagText = QStringLiteral("<img smil=\"") + html::quoteEscaped(esc) + QStringLiteral("\" alt=\"")
        + html::quoteEscaped(esc) + QStringLiteral("\" src=\"") + html::escapeAttribute(image) + QStringLiteral("\">");
    const QChar last = esc.back();
    const qsizetype n = text.size();
    QString out;
    out.reserve(n + 64);
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype lt = text.indexOf(u'<', pos);
        const qsizetype segEnd = lt < 0 ? n : lt;
        qsizetype from = pos;
        for (;;) {
            const qsizetype hit = QStringView(text).left(segEnd).indexOf(esc, from);
            if (hit < 0)
                break;
            // Repeats of the code's last character go into the same picture: with code ":)", the
            // text ":)))" gives one image.
            qsizetype after = hit + esc.size();
            while (after < segEnd && text[after] == last)
                ++after;
            // A blocked hit is retried one character further on, so a later occurrence in the same
            // stretch can still match.
            if ((hit > 0 && blocks(text[hit - 1])) || (after < n && blocks(text[after]))) {
                from = hit + 1;
                continue;
            }
            out += QStringView(text).mid(copied, hit - copied);
            out += tagText;
            copied = from = after;
        }
        if (lt < 0)
            break;
        pos = tagEnd(text, lt);
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace vostrel
