/*
 * Turns message text into enriched HTML. run() checks a size limit, then applies up to three
 * passes in order: LinkScanner wraps web, news and mail addresses in anchors (plain text only),
 * searchWords highlights search terms outside tags, and MarkupScanner turns the *, / and _
 * emphasis marks and smiley codes into tags and pictures in a single write. The html helpers
 * escape text and attribute values for these passes, and SmileyTable prepares each code's escaped
 * form, picture tag and the first-unit indexes that MarkupScanner's candidate scan relies on.
 * LinkScanner and MarkupScanner return their input unchanged when they find nothing to rewrite.
 */
#include "display/page/Enrichissement.h"

#include "display/page/CharScan.h"
#include "display/page/MonSmileyEntete.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vostrel {

namespace html {

QString escape(QStringView text)
{
    QString out;
    // Room for about one entity per eight characters; plain runs between special characters are
    // appended whole rather than unit by unit.
    out.reserve(text.size() + text.size() / 8);
    qsizetype run = 0;  // start of the current run of plain characters
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != '&' && c != '<' && c != '>')
            continue;
        out += text.mid(run, i - run);
        // Only &, < and > are escaped; quotes are left to quoteEscaped, which attribute values
        // also pass through.
        out += c == '&' ? QStringView(u"&amp;") : c == '<' ? QStringView(u"&lt;") : QStringView(u"&gt;");
        run = i + 1;
    }
    out += text.mid(run);
    return out;
}

QString escapeAttribute(QStringView text)
{
    // Order matters: escaping '&' first keeps the "&quot;" and "&#39;" added afterwards from
    // becoming "&amp;quot;".
    return quoteEscaped(escape(text));
}

QString quoteEscaped(QStringView escaped)
{
    // Expects text already passed through escape(): '&' is not touched here.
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

inline bool isWordChar(QChar c)
{
    // Every non-ASCII unit counts as a word character, so accented letters continue a word.
    return isAsciiAlnum(c) || c.unicode() > 127;
}

inline bool isTrimChar(QChar c)
{
    switch (c.unicode()) {
    // Punctuation stripped from either end of an address, such as a sentence's closing parenthesis
    // or full stop.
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

inline bool at(QStringView text, qsizetype pos, QStringView what)
{
    // Exact, case-sensitive match; false when the word would run past either end.
    return pos >= 0 && pos + what.size() <= text.size() && text.mid(pos, what.size()) == what;
}

// End of the tag that starts at pos ('<'), past its '>'; the text end when it is not closed.
inline qsizetype tagEnd(QStringView text, qsizetype pos)
{
    static const CharSet close{u'>'};
    const char16_t *t = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    // Most tags met here are short ("</a>", "<B>"): their first units are looked at one by one.
    const qsizetype stop = std::min(n, pos + 8);
    // Example: at "<B>x" the loop sees 'B', then '>' at pos+2, and returns pos+3; CharSet's search
    // is used only from pos+8 on.
    for (qsizetype k = pos + 1; k < stop; ++k)
        if (t[k] == '>')
            return k + 1;
    const qsizetype gt = close.next(t, stop, n);
    return gt < n ? gt + 1 : n;
}

// What ends a web address: 1 always, 2 when "&gt;", "&lt;" or "[/" begins there.
constexpr std::array<uint8_t, 128> WebStop = [] {
    std::array<uint8_t, 128> t{};
    // Control characters and the blank stop an address outright; units of 128 and above are never
    // looked up and never stop it.
    for (int c = 0; c <= ' '; ++c)
        t[size_t(c)] = 1;
    for (const char c : {'"', '\'', '(', ')', '<'})
        t[size_t(c)] = 1;
    t['&'] = 2;
    t['['] = 2;
    return t;
}();

// Link pass: one scan for the characters an address can hang on ('@', "www.", "news:", "://");
// the text between links is copied in runs.
class LinkScanner {
public:
    // Holds a reference to the text, which must outlive the scanner and may be returned as is.
    explicit LinkScanner(const QString &text) : m_text(text), m_t(reinterpret_cast<const char16_t *>(text.constData())), m_n(text.size()) {}

    QString run()
    {
        // "news:" is found from its colon: the letters before it are no candidates of their own.
        static const CharSet candidates{u'<', u'@', u'w', u':'};
        qsizetype i = 0;
        qsizetype pos = 0;  // where the search for the next candidate starts
        CharSet::Block block;
        while ((i = candidates.next(m_t, pos, m_n, block)) < m_n) {
            const char16_t c = m_t[i];
            qsizetype next = -1;
            switch (c) {
            case '<':
                // A tag is skipped whole and raises the floor, so no address is sought inside it
                // or reaches back across it.
                pos = m_floor = tagEnd(m_text, i);
                continue;
            case '@':
                next = tryMail(i);
                break;
            case 'w':
                if (at(i, u"www."))
                    next = tryWeb(i);
                break;
            default:
                // The colon of "news:" whose 'n' lies at or after the floor; if tryWeb refuses it,
                // the colon is still tried as "://".
                if (i - 4 >= m_floor && at(i - 4, u"news:")) {
                    next = tryWeb(i - 4);
                    if (next >= 0)
                        break;
                }
                if (at(i + 1, u"//")) {
                    qsizetype s = i;
                    while (s > m_floor && i - s < 8 && isSchemeChar(QChar(m_t[s - 1])))
                        --s;
                    if (s < i)
                        next = tryWeb(s);
                }
                break;
            }
            // After a link the search resumes at its end, otherwise at the next unit.
            pos = next >= 0 ? next : i + 1;
        }
        // m_copied stays 0 until the first link, so a text without links comes back without
        // copying.
        if (m_copied == 0)
            return m_text;
        m_out->append(m_t + m_copied, m_n - m_copied);
        return m_out->take();
    }

private:
    bool at(qsizetype pos, QStringView what) const
    {
        return pos >= 0 && pos + what.size() <= m_n
            && std::equal(what.utf16(), what.utf16() + what.size(), m_t + pos);
    }

    void emitLink(qsizetype s, qsizetype e, QStringView hrefPrefix, QStringView addr)
    {
        // The output is made at the first link, sized for the text plus a quarter.
        if (!m_out)
            m_out.emplace(m_n + m_n / 4 + 64);
        const char16_t *a = reinterpret_cast<const char16_t *>(addr.utf16());
        const qsizetype len = addr.size();
        // Written straight into the room for the longest form (every unit of the address quoted).
        char16_t *w = m_out->reserve(s - m_copied + 9 + hrefPrefix.size() + 6 * len + 2 + len + 4);
        w = std::copy(m_t + m_copied, m_t + s, w);
        w = TextWriter::put(w, u"<A href=\"");
        w = std::copy(hrefPrefix.utf16(), hrefPrefix.utf16() + hrefPrefix.size(), w);
        // The address is escaped text already; only what could end the attribute is left. Blocks
        // holding none of that are copied whole.
        qsizetype k = 0;
#ifdef VOSTREL_CHARSCAN_SSE2
        // A lane is flagged when it holds a quote, an apostrophe or a unit below 32 (masking with
        // 0xFFE0 leaves zero only then); the first flagged block hands over to the unit loop from
        // that block's start.
        const __m128i quote = _mm_set1_epi16('"'), apostrophe = _mm_set1_epi16('\''),
                      control = _mm_set1_epi16(short(0xFFE0)), zero = _mm_setzero_si128();
        for (; k + 8 <= len; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k));
            const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, apostrophe)),
                                             _mm_cmpeq_epi16(_mm_and_si128(v, control), zero));
            if (_mm_movemask_epi8(bad))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w), v);
            w += 8;
        }
#endif
        for (; k < len; ++k) {
            const char16_t c = a[k];
            if (c >= 32 && c != '"' && c != '\'')
                *w++ = c;
            else if (c == '"')
                w = TextWriter::put(w, u"&quot;");
            else if (c == '\'')
                w = TextWriter::put(w, u"&#39;");
            else
                *w++ = ' ';
        }
        w = TextWriter::put(w, u"\">");
        // The visible text repeats the address as it stands in the escaped text.
        w = std::copy(a, a + len, w);
        w = TextWriter::put(w, u"</a>");
        m_out->advance(w);
        // The text from s to e is replaced by the link, and no later address may start before e.
        m_copied = e;
        m_floor = e;
    }

    qsizetype tryWeb(qsizetype s)
    {
        // No address when it is the tail of a word, as in "xwww.", or when the unit after s is a
        // blank, a control character or past the end.
        if (s > 0 && isAsciiAlnum(QChar(m_t[s - 1])))
            return -1;
        if (s + 1 >= m_n || m_t[s + 1] <= ' ')
            return -1;
        QString joined;  // the address of a bracketed form split over two lines
        QStringView addr;
        qsizetype e = -1;
        if (s >= 4 && at(s - 4, u"&lt;")) {
            // <address> may span one line break, which is dropped.
            const qsizetype close = QStringView(m_text).indexOf(u"&gt;", s);
            if (close > s) {
                const QStringView inner = QStringView(m_text).mid(s, close - s);
                if (!inner.contains(u'<') && inner.count(u"\r\n") <= 1) {
                    joined = inner.toString();
                    joined.remove(QStringLiteral("\r\n"));
                    bool clean = true;
                    for (QChar ch : std::as_const(joined))
                        clean = clean && ch.unicode() >= 32;
                    // Any other control character left in the joined form makes it fall back to
                    // the plain scan below.
                    if (clean && !joined.isEmpty()) {
                        addr = joined;
                        e = close;
                    }
                }
            }
        }
        if (e < 0) {
            e = s;
            while (e < m_n) {
                const char16_t ch = m_t[e];
                // Runs to the first WebStop unit; '&' and '[' stop it only before "&gt;", "&lt;"
                // or "[/".
                if (ch < 128 && WebStop[ch]) {
                    if (WebStop[ch] == 1)
                        break;
                    if (ch == '&' ? at(e, u"&gt;") || at(e, u"&lt;") : at(e, u"[/"))
                        break;
                }
                ++e;
            }
            while (e > s && isTrimChar(QChar(m_t[e - 1])))
                --e;
            addr = QStringView(m_text).mid(s, e - s);
        }
        // "www." or "news:" alone (the trim may have eaten the final mark) is no address.
        if (addr.size() <= 5 && ((addr.startsWith(u"www") && addr.size() <= 4) || addr.startsWith(u"news")))
            return -1;
        if (addr.front() == u'w') {
            emitLink(s, e, u"http://", addr);
            return e;
        }
        qsizetype colon = 0;
        while (colon < addr.size() && addr[colon] != u':')
            ++colon;
        // Otherwise the part before the first colon must be one of the allowed schemes.
        if (colon == 0 || colon == addr.size() || !TEnrichissement::isAllowedLinkScheme(addr.left(colon)))
            return -1;
        if (addr.mid(colon + 1).startsWith(u"//") && addr.size() <= colon + 3)
            return -1;
        emitLink(s, e, {}, addr);
        return e;
    }

    qsizetype tryMail(qsizetype p)
    {
        // Both neighbours of '@' must exist and be printable, so "a @b" is not tried.
        if (p == 0 || p + 1 >= m_n || m_t[p - 1] <= ' ' || m_t[p + 1] <= ' ')
            return -1;
        qsizetype e = p + 1;
        while (e < m_n) {
            const char16_t ch = m_t[e];
            // Forward to a blank, control character, ':', '<' or an escaped angle bracket.
            if (ch <= ' ' || ch == ':' || ch == '<')
                break;
            if (ch == '&' && (at(e, u"&gt;") || at(e, u"&lt;")))
                break;
            ++e;
        }
        qsizetype s = p;
        while (s > m_floor) {
            const char16_t ch = m_t[s - 1];
            if (ch <= ' ' || ch == '"' || ch == '\'' || ch == ':' || ch == ';' || ch == '<' || ch == '>')
                break;
            --s;
        }
        for (;;) {
            if (at(s, u"&lt;") || at(s, u"&gt;"))
                s += 4;
            else if (s < e && isTrimChar(QChar(m_t[s])))
                ++s;
            else
                break;
        }
        while (e > s && isTrimChar(QChar(m_t[e - 1])))
            --e;
        // At least one unit must remain on each side of '@'.
        if (s >= p || e <= p + 1)
            return -1;
        emitLink(s, e, u"xxxx:", QStringView(m_text).mid(s, e - s));
        return e;
    }

    const QString &m_text;
    const char16_t *const m_t;
    const qsizetype m_n;
    std::optional<TextWriter> m_out;  // made at the first link
    qsizetype m_copied = 0;
    qsizetype m_floor = 0;  // no address starts before this (end of the last tag or link)
};

// Emphasis and smileys in one go. The marks are taken in the order *, /, _ and the smileys in list
// order, each as if it ran over the result of the ones before: a mark turned into a tag (or kept
// next to one) is a tag boundary for what comes later, and an earlier smiley's picture hides its
// characters from the later codes. Everything is decided on the positions of the candidate
// characters first; the output is then written in one scan.
class MarkupScanner {
public:
    // marks enables each of *, / and _; tags names the element written for each; dropMarks removes
    // the marks themselves instead of keeping them inside the element; a null smileys means no
    // smiley pass.
    struct Config {
        std::array<bool, 3> marks{};  // *, /, _
        std::array<QStringView, 3> tags{QStringView(u"B"), QStringView(u"I"), QStringView(u"U")};
        bool dropMarks = true;
        const TEnrichissement::SmileyTable *smileys = nullptr;
    };

    MarkupScanner(const QString &text, const Config &config)
        : m_text(text), m_t(reinterpret_cast<const char16_t *>(text.constData())), m_n(text.size()), m_cfg(config)
    {
    }

    QString run()
    {
        collect();
        bool any = false;
        for (int m = 0; m < 3; ++m)
            any = any || !m_markPos[m].empty();
        if (!any && m_found.empty())
            return m_text;
        // One flag byte per unit, shared by the emphasis passes and the smiley pass; assign also
        // clears whatever an earlier text left in the reused list.
        m_state.assign(size_t(m_n), 0);
        for (int m = 0; m < 3; ++m)
            if (m_cfg.marks[m])
                findEmphasis(m);
        size_t next = 0;
        // findSmiley moves next past every occurrence of one code, so each code gets a single
        // call, in list order.
        while (next < m_found.size())
            findSmiley(m_found[next].code, &next);
        if (m_events.empty())
            return m_text;
        return write();
    }

private:
    static constexpr char16_t Marks[3] = {u'*', u'/', u'_'};
    enum : uint8_t {
        Dropped = 1,    // a mark that became a tag
        CutBefore = 2,  // a tag stands between this character and the one before
        Smiley = 4,     // replaced by a smiley picture
        Converted = 8,  // a mark of an emphasis span (kept or dropped)
    };
    // At a single position an opening tag sorts before a picture, and a picture before a closing
    // tag.
    enum Kind { Open = 0, Picture = 1, Close = 2 };
    struct Found {
        int code;
        qsizetype pos;
    };
    struct Event {
        qsizetype pos;
        int kind;
        int which;       // mark index or smiley index
        qsizetype end;   // Picture: end of the replaced characters
    };

    // isInner: what may follow an opening mark or precede a closing one; isOuter: what must not
    // precede an opener or follow a closer; blocksSmiley: neighbours that stop a code from being
    // taken, as the 'a' in "a:)".
    static bool isInner(char16_t c) { return isWordChar(QChar(c)) || c == '*' || c == '/' || c == '<' || c == '>' || c == '_'; }
    static bool isOuter(char16_t c, char16_t mark) { return isWordChar(QChar(c)) || c == mark; }
    static bool blocksSmiley(char16_t c) { return isAsciiAlnum(QChar(c)) || c == '/' || c == '@' || c > 127; }

    qsizetype tagEndAt(qsizetype pos) const { return tagEnd(m_text, pos); }

    void collect()
    {
        static const std::array<bool, 128> noSmiley{};
        const TEnrichissement::SmileyTable *sm = m_cfg.smileys;
        const std::array<bool, 128> &smileyFirst = sm ? sm->firstAscii : noSmiley;
        const bool allMarks = m_cfg.marks[0] && m_cfg.marks[1] && m_cfg.marks[2];
        const bool noMarks = !m_cfg.marks[0] && !m_cfg.marks[1] && !m_cfg.marks[2];
        CharSet own;
        const CharSet *chosen = &own;
        // The table's prepared candidate sets cover only all marks or none; mixed marks, or no
        // table, build the set here.
        if (sm && (allMarks || noMarks)) {
            chosen = allMarks ? &sm->scanCharsWithMarks : &sm->scanChars;
        } else {
            own.add(u'<');
            for (int m = 0; m < 3; ++m)
                if (m_cfg.marks[size_t(m)])
                    own.add(Marks[m]);
            if (sm)
                for (char16_t c = 0; c < 128; ++c)
                    if (smileyFirst[c])
                        own.add(c);
            if (sm && sm->firstOther)
                own.add(u'\x80');
        }
        const CharSet &set = *chosen;
        // Which codes occur where; they are then taken in list order, each by position.
        auto match = [this, sm](qsizetype p, const std::vector<int> &codes) {
            for (const int k : codes) {
                const QString &code = sm->entries[size_t(k)].code;
                const qsizetype len = code.size();
                const char16_t *cp = reinterpret_cast<const char16_t *>(code.constData());
                // The first unit and the bounds are checked before the rest is compared.
                if (cp[0] != m_t[p] || p + len > m_n)
                    continue;
                // Codes are a few units: compared here rather than through a library call.
                qsizetype q = 1;
                while (q < len && cp[q] == m_t[p + q])
                    ++q;
                if (q == len)
                    m_found.push_back({k, p});
            }
        };
        CharSet::Block block;
        for (qsizetype i = set.next(m_t, 0, m_n, block); i < m_n; i = set.next(m_t, i + 1, m_n, block)) {
            const char16_t c = m_t[i];
            if (c >= 128) {
                match(i, sm->otherFirst);
                continue;
            }
            if (c == '<') {
                // Tags are skipped whole: no mark or code inside a tag is a candidate.
                i = tagEndAt(i) - 1;
                continue;
            }
            if ((c == '*' && m_cfg.marks[0]) || (c == '/' && m_cfg.marks[1]) || (c == '_' && m_cfg.marks[2]))
                m_markPos[c == '*' ? 0 : c == '/' ? 1 : 2].push_back(i);
            if (smileyFirst[c]) {
                const char16_t d = i + 1 < m_n ? m_t[i + 1] : 0;
                // The second unit filters before whole codes are compared: for ':' with codes ":)"
                // and ":(" only a ')' or '(' after it reaches match(); one-unit codes, or codes
                // with a non-ASCII second unit, set anySecond and always get through.
                if (sm->anySecond[c] || (d < 128 && (sm->second[c][d >> 6] >> (d & 63)) & 1))
                    match(i, sm->byFirst[c]);
            }
        }
        if (m_found.size() > 1)
            std::stable_sort(m_found.begin(), m_found.end(), [](const Found &a, const Found &b) { return a.code < b.code; });
    }

    void findEmphasis(int m)
    {
        const char16_t mark = Marks[m];
        // Held locally: the stores into the state below would otherwise make the compiler read
        // these again for every character.
        const char16_t *const t = m_t;
        const qsizetype n = m_n;
        const uint8_t *const state = m_state.data();
        const bool skipConverted = m_cfg.dropMarks;
        qsizetype resume = 0;
        // Positions ascend; an opener before resume lies inside the span just closed, so spans of
        // one mark never nest or overlap.
        for (const qsizetype i : m_markPos[m]) {
            if (i < resume)
                continue;
            // An opener must not follow a word character or the same mark, and must be followed by
            // an inner character other than the mark itself.
            if ((i > 0 && isOuter(t[i - 1], mark)) || i + 1 >= n || t[i + 1] == mark || !isInner(t[i + 1]))
                continue;
            qsizetype j = i + 1;
            int counted = 0;
            qsizetype close = -1;
            // The closing mark must come on the same line within 80 counted characters; tags are
            // skipped without counting.
            while (j < n && counted < 80) {
                const char16_t d = t[j];
                if (d == '\r' || d == '\n')
                    break;
                if (d == '<') {
                    j = tagEndAt(j);
                    continue;
                }
                // Example: in "*bold*" the opener at 0 is followed by 'b'; the '*' at 5 follows
                // 'd' and ends the text, so it closes after four counted characters.
                if (d == mark && isInner(t[j - 1]) && t[j - 1] != mark && (j + 1 >= n || !isOuter(t[j + 1], mark))) {
                    close = j;
                    break;
                }
                // A mark an earlier pass dropped is no longer there to be counted.
                if (!(skipConverted && (state[j] & Converted)))
                    ++counted;
                ++j;
            }
            if (close < 0)
                continue;
            // Dropped marks become tag boundaries for later passes; kept marks instead cut the
            // text before the opener and after the closer, where the tags go.
            if (m_cfg.dropMarks) {
                m_state[size_t(i)] |= Dropped | Converted;
                m_state[size_t(close)] |= Dropped | Converted;
            } else {
                m_state[size_t(i)] |= CutBefore | Converted;
                m_state[size_t(close)] |= Converted;
                if (close + 1 < m_n)
                    m_state[size_t(close + 1)] |= CutBefore;
            }
            m_events.push_back({i, Open, m, 0});
            m_events.push_back({close, Close, m, 0});
            resume = close + 1;
        }
    }

    // Position q is a character of the text as the smiley pass sees it, in the same run of text
    // as the character before it.
    bool joinsPrevious(qsizetype q) const
    {
        return !(m_state[size_t(q)] & (Dropped | Smiley | CutBefore)) && !(m_state[size_t(q - 1)] & (Dropped | Smiley))
            && m_t[q - 1] != '>' && m_t[q] != '<';
    }
    bool isPlain(qsizetype q) const { return !(m_state[size_t(q)] & (Dropped | Smiley)); }

    // The occurrences of code k, found in collect(), from *next on.
    void findSmiley(int k, size_t *next)
    {
        const QString &code = m_cfg.smileys->entries[size_t(k)].code;
        const qsizetype len = code.size();
        const char16_t last = code.back().unicode();
        qsizetype from = 0;
        // The pass compares neighbours against its own input: its earlier pictures still count as
        // their characters until it ends.
        const size_t firstEvent = m_events.size();
        for (; *next < m_found.size() && m_found[*next].code == k; ++*next) {
            const qsizetype p = m_found[*next].pos;
            // Occurrences that overlap this code's previous picture, or start on a dropped mark or
            // an earlier picture, are skipped.
            if (p < from || !isPlain(p))
                continue;
            bool whole = true;
            // The code's characters must form one unbroken run of text.
            for (qsizetype q = p + 1; whole && q < p + len; ++q)
                whole = joinsPrevious(q);
            if (!whole)
                continue;
            qsizetype after = p + len;
            // Repeats of the last character join the picture: with ":)" the text ":)))" becomes a
            // single picture.
            while (after < m_n && m_t[after] == last && joinsPrevious(after))
                ++after;
            // The neighbours as that pass sees them: a tag on either side blocks nothing.
            if (p > 0 && isPlain(p - 1) && !(m_state[size_t(p)] & CutBefore) && blocksSmiley(m_t[p - 1]))
                continue;
            // So "a:)" and ":)b" are refused while ":) b" is taken.
            if (after < m_n && isPlain(after) && !(m_state[size_t(after)] & CutBefore) && blocksSmiley(m_t[after]))
                continue;
            m_events.push_back({p, Picture, k, after});
            from = after;
        }
        for (size_t e = firstEvent; e < m_events.size(); ++e)
            for (qsizetype q = m_events[e].pos; q < m_events[e].end; ++q)
                m_state[size_t(q)] |= Smiley;
    }

    QString write()
    {
        // Sorted by position, then Open, Picture, Close, so a kept opening mark that begins a
        // smiley is written as the tag, then the picture.
        std::sort(m_events.begin(), m_events.end(), [](const Event &a, const Event &b) {
            return a.pos != b.pos ? a.pos < b.pos : a.kind < b.kind;
        });
        TextWriter out(m_n + qsizetype(m_events.size()) * 48);
        qsizetype copied = 0;
        for (const Event &e : m_events) {
            if (e.pos > copied)
                out.append(m_t + copied, e.pos - copied);
            switch (e.kind) {
            case Open:
                out.append(u'<');
                out.append(m_cfg.tags[size_t(e.which)]);
                out.append(u'>');
                // A kept mark may be the first character of a smiley.
                if (!m_cfg.dropMarks && !(m_state[size_t(e.pos)] & Smiley))
                    out.append(Marks[e.which]);
                // copied moves past the mark, so a dropped mark is never copied.
                copied = e.pos + 1;
                break;
            case Close:
                // With kept marks the closer is written unless a picture already covered it (e.pos
                // < copied).
                if (!m_cfg.dropMarks && e.pos >= copied)
                    out.append(Marks[e.which]);
                out.append(u"</");
                out.append(m_cfg.tags[size_t(e.which)]);
                out.append(u'>');
                // max keeps copied from going back when a picture ended beyond the closing mark.
                copied = std::max(copied, e.pos + 1);
                break;
            default:
                out.append(m_cfg.smileys->entries[size_t(e.which)].tag);
                copied = e.end;
                break;
            }
        }
        out.append(m_t + copied, m_n - copied);
        return out.take();
    }

    const QString &m_text;
    const char16_t *const m_t;
    const qsizetype m_n;
    const Config &m_cfg;
    // The lists keep their room from one text to the next (one scanner runs at a time per thread).
    struct Scratch {
        std::array<std::vector<qsizetype>, 3> markPos;
        std::vector<Found> found;
        std::vector<uint8_t> state;
        std::vector<Event> events;
    };
    // Clears the lists each time a scanner is made; state is left to run(), which reassigns it.
    static Scratch &scratch()
    {
        static thread_local Scratch s;
        for (auto &v : s.markPos)
            v.clear();
        s.found.clear();
        s.events.clear();
        return s;
    }
    // Declared before the references below, which are bound to its lists in declaration order.
    Scratch &m_scratch = scratch();
    std::array<std::vector<qsizetype>, 3> &m_markPos = m_scratch.markPos;
    std::vector<Found> &m_found = m_scratch.found;
    std::vector<uint8_t> &m_state = m_scratch.state;
    std::vector<Event> &m_events = m_scratch.events;
};

} // namespace

bool TEnrichissement::isAllowedLinkScheme(QStringView scheme)
{
    static const char *const allowed[] = {"http", "https", "ftp", "ftps", "news", "nntp", "snews"};
    for (const char *a : allowed) {
        const qsizetype len = qsizetype(strlen(a));
        if (scheme.size() != len)
            continue;
        bool same = true;
        for (qsizetype k = 0; same && k < len; ++k) {
            const char16_t c = scheme[k].unicode();
            // Only A to Z are folded, so "HTTP" matches "http" while any other character must
            // match exactly.
            same = (c >= 'A' && c <= 'Z' ? c + 32 : c) == char16_t(a[k]);
        }
        if (same)
            return true;
    }
    return false;
}

bool TEnrichissement::fitsLimit(qsizetype length, int maxSize)
{
    // Example: a 1000-unit text passes only when maxSize is at least 6048; computed in 64 bits so
    // 4 * length cannot overflow.
    return qint64(maxSize) >= 4 * qint64(length) + 2048;
}

TEnrichissement::SmileyTable::SmileyTable(const QList<TUnSmiley> &smileys)
{
    for (const TUnSmiley &sm : smileys) {
        // Entries without a picture or a code are dropped.
        if (sm.Image.isEmpty() || sm.Code.isEmpty())
            continue;
        Entry e;
        // Stored escaped, so a code holding '<', '>' or '&' matches its entity form in the text.
        e.code = html::escape(sm.Code);
        const QString quoted = html::quoteEscaped(e.code);
        // The picture tag carries the code as both its smil and alt values.
        e.tag = QStringLiteral("<img smil=\"") + quoted + QStringLiteral("\" alt=\"") + quoted
            + QStringLiteral("\" src=\"") + html::escapeAttribute(sm.Image) + QStringLiteral("\">");
        const char16_t f = e.code.front().unicode();
        if (f < 128) {
            firstAscii[f] = true;
            byFirst[f].push_back(int(entries.size()));
            // Example: for ":)" bit 41 of second[':'][0] is set, since ')' is 41.
            const char16_t d = e.code.size() > 1 ? e.code[1].unicode() : 0;
            if (e.code.size() < 2 || d >= 128)
                anySecond[f] = true;
            else
                second[f][d >> 6] |= uint64_t(1) << (d & 63);
        } else {
            firstOther = true;
            otherFirst.push_back(int(entries.size()));
        }
        entries.push_back(std::move(e));
    }
    // The candidate sets for collect(): '<' for tags, each ASCII first unit, and '\x80' when any
    // code starts outside ASCII; the second set adds the three marks.
    scanChars.add(u'<');
    for (char16_t c = 0; c < 128; ++c)
        if (firstAscii[c])
            scanChars.add(c);
    if (firstOther)
        scanChars.add(u'\x80');
    scanCharsWithMarks = scanChars;
    for (const char16_t m : {u'*', u'/', u'_'})
        scanCharsWithMarks.add(m);
}

QString TEnrichissement::run(const QString &text, const Settings &s)
{
    // A text too long for maxSize is returned untouched.
    if (!fitsLimit(text.size(), s.maxSize))
        return text;
    QString out = text;
    // Links are only looked for in plain text.
    if (s.plainText && s.links)
        out = links(out);
    if (!s.searchText.trimmed().isEmpty())
        out = searchWords(out, s.searchText);
    MarkupScanner::Config c;
    const bool marks = s.plainText && s.emphasis;
    c.marks = {marks, marks, marks};
    c.dropMarks = s.dropMarks;
    std::optional<SmileyTable> local;  // only when the caller keeps no prepared table
    if (s.smileyTable) {
        c.smileys = s.smileyTable;
    } else if (s.smileys) {
        local.emplace(*s.smileys);
        c.smileys = &*local;
    }
    // An empty table counts as none, so MarkupScanner never runs for it alone.
    if (c.smileys && c.smileys->isEmpty())
        c.smileys = nullptr;
    if (!marks && !c.smileys)
        return out;
    return MarkupScanner(out, c).run();
}

QString TEnrichissement::links(const QString &text)
{
    return LinkScanner(text).run();
}

QString TEnrichissement::searchWords(const QString &text, const QString &searchText)
{
    QString out = text;
    // SkipEmptyParts keeps out empty words, which indexOf would find at every position without
    // advancing.
    const QStringList words = searchText.split(u' ', Qt::SkipEmptyParts);
    for (const QString &raw : words) {
        // Escaped so the word matches the escaped text.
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
                // The view ends at the next '<', so no hit reaches into a tag; matching ignores
                // case.
                const qsizetype hit = QStringView(out).mid(0, segEnd).indexOf(word, from, Qt::CaseInsensitive);
                if (hit < 0)
                    break;
                next += QStringView(out).mid(from, hit - from);
                next += u"<font color=\"#0000FF\"><b>";
                // The hit is written as the search word, so its letter case follows the search.
                next += word;
                next += u"</b></font>";
                from = hit + word.size();
            }
            next += QStringView(out).mid(from, segEnd - from);
            if (lt < 0)
                break;
            // The tag is copied whole and the search resumes after it.
            const qsizetype te = tagEnd(out, lt);
            next += QStringView(out).mid(lt, te - lt);
            pos = te;
        }
        // Each word runs over the output of the words before it.
        out = next;
    }
    return out;
}

QString TEnrichissement::emphasis(const QString &text, QChar mark, QStringView tag, bool dropMarks)
{
    MarkupScanner::Config c;
    // Only *, / and _ are marks; any other leaves the text unchanged.
    const int m = mark == u'*' ? 0 : mark == u'/' ? 1 : mark == u'_' ? 2 : -1;
    if (m < 0)
        return text;
    c.marks[size_t(m)] = true;
    c.tags[size_t(m)] = tag;
    c.dropMarks = dropMarks;
    return MarkupScanner(text, c).run();
}

QString TEnrichissement::smiley(const QString &text, const QString &code, const QString &image)
{
    // A one-entry table; an empty code or image leaves it empty and the text comes back as is.
    const SmileyTable table(QList<TUnSmiley>{{code, false, image}});
    if (table.isEmpty())
        return text;
    MarkupScanner::Config c;
    c.smileys = &table;
    return MarkupScanner(text, c).run();
}

} // namespace vostrel
