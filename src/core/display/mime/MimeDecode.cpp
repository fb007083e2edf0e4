/*
 * Turns a raw article into a stream of signals: DecodeBytes (or DecodeStream, which first reads
 * the whole device) cuts it at LF, feedLine rejoins folded header lines into one pending line, and
 * handleLine sends each finished line to the handler for the current state (top header, single
 * body, multipart preamble, part header or part body). Body lines are decoded by their transfer
 * encoding and go through output(), which can divert uuencode and yEnc blocks found in plain text
 * to the inline-decode signals. resetArticle must run before each article, which DecodeBytes does.
 * At the end DecodeBytes flushes the pending header line, the held line end and any open inline
 * block before PartEnd and MessageEnd.
 */
#include "display/mime/MimeDecode.h"

#include "display/mime/Base64Decoder.h"
#include "display/mime/QpDecoder.h"
#include "display/mime/UuDecoder.h"
#include "display/mime/YencDecoder.h"

#include <QIODevice>

#include <zlib.h>

#include <cstring>
#include <limits>

namespace vostrel {

namespace {

// Only space and tab count as blanks, not CR, LF or other control characters.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Ends a header token; space and tab end it too.
inline bool isDelimiter(char c)
{
    return c == ' ' || c == '\t' || c == ':' || c == ';' || c == '=';
}

// ASCII only: bytes outside A to Z, including every byte above 127, come back unchanged.
inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

QByteArray lowered(QByteArrayView v)
{
    QByteArray r(v.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < v.size(); ++i)
        r[i] = lower(v[i]);
    return r;
}

// Only s is lowered, so prefix must already be lower case: "BEGIN 644" matches "begin ", but the
// prefix "Begin " would match nothing.
bool startsWithNoCase(QByteArrayView s, QByteArrayView prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i])
            return false;
    return true;
}

// Reads header tokens: names and values end at a blank, tab, ":", ";" or "=" outside
// parentheses (which are dropped, their content kept); quoted parameter values are verbatim.
struct Tokenizer {
    // A view only: the caller keeps the bytes alive for as long as the tokenizer is used.
    QByteArrayView s;
    qsizetype pos = 0;
    char delimiter = 0;  // the ":", ";", "=" or tab consumed after the last token, or 0

    // Skips spaces only; a tab is left for finishToken, which takes it as a delimiter.
    void skipBlanks()
    {
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
    }
    // After a token, at most one delimiter is consumed. For "charset = x" the token "charset" is
    // followed by skipped blanks, then "=" becomes the delimiter; a token followed only by spaces
    // and another word leaves the delimiter at 0.
    void finishToken()
    {
        skipBlanks();
        delimiter = 0;
        if (pos < s.size() && (s[pos] == ':' || s[pos] == ';' || s[pos] == '=' || s[pos] == '\t'))
            delimiter = s[pos++];
    }
    // A "(" is only noticed when it comes before the first delimiter: in "text/plain (x)" the
    // space ends the token first, so the fast path returns "text/plain".
    QByteArray token(bool toLower)
    {
        skipBlanks();
        // the usual case: no parentheses before the delimiter, so the token is one slice
        const qsizetype start = pos;
        qsizetype e = pos;
        while (e < s.size() && !isDelimiter(s[e]) && s[e] != '(' && s[e] != ')')
            ++e;
        if (e == s.size() || s[e] != '(') {
            if (e < s.size() && s[e] == ')')
                e = start;  // a stray ")": take the careful path below
            else {
                pos = e;
                QByteArray out = toLower ? lowered(s.sliced(start, e - start)) : s.sliced(start, e - start).toByteArray();
                finishToken();
                return out;
            }
        }
        // Parentheses are removed but their content is kept, and delimiters inside them do not end
        // the token: "a(b;c)d;" gives "ab;cd" with ";" as the delimiter.
        QByteArray out;
        int depth = 0;
        for (; pos < s.size(); ++pos) {
            const char c = s[pos];
            if (c == '(') {
                ++depth;
                continue;
            }
            if (c == ')' && depth > 0) {
                --depth;
                continue;
            }
            if (depth == 0 && isDelimiter(c))
                break;
            out += toLower ? lower(c) : c;
        }
        finishToken();
        return out;
    }
    // Quoted values keep their case and bytes and run to the next quote, or to the end when none
    // closes them. Unquoted values are lowered: as one token, or with toEndOfLine as the trimmed
    // rest of the line, so "filename=My File.txt" reads "my file.txt".
    QByteArray value(bool toEndOfLine = false)
    {
        skipBlanks();
        if (pos < s.size() && s[pos] == '"') {
            const qsizetype close = s.indexOf('"', pos + 1);
            const qsizetype end = close < 0 ? s.size() : close;
            QByteArray out = s.sliced(pos + 1, end - pos - 1).toByteArray();
            pos = close < 0 ? s.size() : close + 1;
            finishToken();
            return out;
        }
        if (toEndOfLine) {
            QByteArray out = lowered(s.sliced(pos)).trimmed();
            pos = s.size();
            delimiter = 0;
            return out;
        }
        return token(true);
    }
    bool atEnd() const { return pos >= s.size(); }
};

// Decodes the "=ybegin" parameters the way inline blocks read them: each found anywhere.
qint64 yNumber(QByteArrayView params, QByteArrayView key, qint64 absent, qint64 unreadable)
{
    // The key is found anywhere, first occurrence. It returns absent when the key is missing and
    // unreadable when no digit follows it; for example "line=128 size=9" gives 128 for "line=".
    const qsizetype at = params.indexOf(key);
    if (at < 0)
        return absent;
    qsizetype i = at + key.size();
    qint64 v = 0;
    qsizetype digits = 0;
    // At most 15 digits are read, so v stays below 10^15 and cannot overflow qint64.
    for (; i < params.size() && params[i] >= '0' && params[i] <= '9' && digits < 15; ++i, ++digits)
        v = v * 10 + (params[i] - '0');
    return digits ? v : unreadable;
}

// Reads up to 8 hex digits in either case after key, so "pcrc32=1A2b" gives 0x1A2B. The key only
// counts at the start or after a space.
bool yHex(QByteArrayView params, QByteArrayView key, quint32 &out)
{
    qsizetype at = -1;
    // "crc32=" must not match inside "pcrc32="
    for (qsizetype from = 0; (at = params.indexOf(key, from)) >= 0; from = at + 1)
        if (at == 0 || params[at - 1] == ' ')
            break;
    if (at < 0)
        return false;
    quint32 v = 0;
    int n = 0;
    // Eight digits fill exactly 32 bits, so the shifts never lose a digit that was read.
    for (qsizetype i = at + key.size(); i < params.size() && n < 8; ++i, ++n) {
        const char c = lower(params[i]);
        if (c >= '0' && c <= '9')
            v = v << 4 | quint32(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v << 4 | quint32(c - 'a' + 10);
        else
            break;
    }
    if (n == 0)
        return false;
    out = v;
    return true;
}

} // namespace

TMimeDecode::TMimeDecode(QObject *parent) : QObject(parent) {}
TMimeDecode::~TMimeDecode() = default;

// Each fold marker (control character 1), CR or LF becomes a single space, and the blanks and
// control characters on both sides of it are removed. For example "a \x01\x01 b" gives "a b". A
// line with no such byte is copied unchanged.
QByteArray TMimeDecode::Unfold(QByteArrayView v)
{
    qsizetype first = 0;
    while (first < v.size() && v[first] != '\x01' && v[first] != '\r' && v[first] != '\n')
        ++first;
    if (first == v.size())
        return v.toByteArray();  // nothing folded
    QByteArray out;
    out.reserve(v.size());
    qsizetype i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\x01' || c == '\r' || c == '\n') {
            // drop the blanks and control characters already written before the fold
            while (!out.isEmpty() && uchar(out.back()) <= ' ')
                out.chop(1);
            // Skipping every byte up to space also skips further markers, so a CR LF fold marked
            // by two 1s still gives a single space.
            while (i < v.size() && uchar(v[i]) <= ' ')
                ++i;
            out += ' ';
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Resets everything one article leaves behind. m_inlineDecode, PartY and the scratch buffers are
// not touched, so they carry over from one article to the next.
void TMimeDecode::resetArticle()
{
    m_state = stHeader;
    m_firstLine = true;
    m_hasPending = false;
    m_pending.clear();
    m_from.clear();
    m_to.clear();
    m_cc.clear();
    m_subject.clear();
    m_returnPath.clear();
    m_date.clear();
    m_mimeVersion.clear();
    m_contentType.clear();
    m_name.clear();
    m_charset.clear();
    m_format.clear();
    m_encoding.clear();
    m_disposition.clear();
    m_filename.clear();
    m_boundary.clear();
    m_multipart = false;
    m_headerLines.clear();
    m_headerSize = 0;
    m_nested.clear();
    m_partNumber = 0;
    m_part.clear();
    m_partHeaderSeenLine = false;
    m_partBegun = false;
    m_partOpen = false;
    m_closingSeen = false;
    m_uuFileOpen = false;
    m_heldEol = false;
    m_block = BlockNone;
    m_blockName.clear();
    m_blockProblems = 0;
}

// Each line loses its LF and at most one CR before it. A last line with no LF is still fed, while
// an article ending in LF yields no empty line after it.
void TMimeDecode::DecodeBytes(const QByteArray &article)
{
    resetArticle();
    const char *data = article.constData();
    const qsizetype n = article.size();
    qsizetype start = 0;
    while (start < n) {
        const char *lf = static_cast<const char *>(std::memchr(data + start, '\n', size_t(n - start)));
        const qsizetype end = lf ? lf - data : n;
        qsizetype len = end - start;
        // Whether the line had a CR decides how many fold markers a following continuation gets in
        // feedLine.
        const bool cr = len > 0 && data[end - 1] == '\r';
        if (cr)
            --len;
        feedLine(QByteArrayView(data + start, len), cr);
        start = end + 1;
    }
    // A header line still pending here belongs to an article with no empty line after its header;
    // its length counts two bytes for a CR LF.
    if (m_hasPending) {
        m_hasPending = false;
        const QByteArray pending = m_pending;
        handleLine(pending, pending.size() + 2);
    }
    // An empty article still gets a HeaderBegin, so every MessageEnd has one before it.
    if (m_firstLine) {
        m_firstLine = false;
        TriggerHeaderBegin();
    }
    // The held line end goes out before the block closes; output() drops it while a block is still
    // open.
    flushHeldEol();
    CloseInlineBlock();
    // A single-part article always ends its part here, even when it had no body line and so no
    // PartBegin. A multipart article ends one only if a part is still open, since a closing
    // boundary has already sent PartEnd.
    if (!m_multipart || m_partOpen) {
        m_partOpen = false;
        TriggerPartEnd();
    }
    TriggerMessageEnd();
}

void TMimeDecode::DecodeStream(QIODevice &stream)
{
    // Lines are cut from blocks; a line longer than a block simply grows the buffer, and the
    // search for its end resumes where it stopped, so long lines cost linear time.
    QByteArray all;
    // Reading stops at the first read that returns 0 or an error, and all of the data stays in
    // memory for DecodeBytes.
    const qint64 avail = stream.bytesAvailable();
    if (avail > 0)
        all.reserve(avail);
    constexpr qsizetype kBlock = 64 * 1024;
    while (true) {
        const qsizetype old = all.size();
        all.resize(old + kBlock);
        const qint64 got = stream.read(all.data() + old, kBlock);
        // A negative result (an error) counts as 0 bytes, so the block grown for it is dropped
        // again.
        all.resize(old + qMax<qint64>(got, 0));
        if (got <= 0)
            break;
    }
    DecodeBytes(all);
}

// Header lines (top or part) wait in m_pending until the next line shows they are not continued.
// Body lines go straight to handleLine.
void TMimeDecode::feedLine(QByteArrayView line, bool hadCr)
{
    if (m_firstLine) {
        m_firstLine = false;
        TriggerHeaderBegin();
    }
    if (m_state == stHeader || m_state == stPartHeader) {
        // A continuation starts with a space or a tab; it is never empty, so line[0] below is
        // safe.
        const bool continuation = !line.isEmpty() && isBlank(line[0]);
        if (m_hasPending) {
            if (continuation) {
                // the folded line end becomes control character 1 (two for CR LF), and so
                // does a leading tab of the continuation
                m_pending += m_pendingCr ? QByteArrayView("\x01\x01") : QByteArrayView("\x01");
                if (line[0] == '\t') {
                    m_pending += '\x01';
                    m_pending += line.sliced(1);
                } else {
                    m_pending += line;
                }
                m_pendingCr = hadCr;
                return;
            }
            // A new field, or the empty line, completes the pending line, and it is handled before
            // the current line.
            m_hasPending = false;
            const QByteArray pending = std::move(m_pending);
            m_pending = QByteArray();
            handleLine(pending, pending.size() + 2);
        }
        if (m_state == stHeader || m_state == stPartHeader) {
            const bool firstPartLine = m_state == stPartHeader && !m_partHeaderSeenLine;
            // Empty lines (end of header) bypass m_pending. So does a part's first line when it
            // starts with a blank, which partHeaderLine treats as body text.
            if (!line.isEmpty() && !(firstPartLine && continuation)) {
                m_pending = line.toByteArray();
                m_pendingCr = hadCr;
                m_hasPending = true;
                return;
            }
        }
    }
    // rawLen assumes CR LF endings, whatever the line actually had.
    handleLine(line, line.size() + 2);
}


// For a single body, PartBegin waits for the first body line, so a body with no lines sends none.
void TMimeDecode::handleLine(QByteArrayView line, qsizetype rawLen)
{
    switch (m_state) {
    case stHeader:
        headerLine(line, rawLen);
        break;
    case stBody:
        if (!m_partBegun) {
            m_partBegun = true;
            TriggerPartBegin();
        }
        bodyLine(line, m_encoding);
        break;
    case stPreamble:
        preambleLine(line);
        break;
    case stPartHeader:
        partHeaderLine(line);
        break;
    case stPartBody:
        partBodyLine(line);
        break;
    }
}

// The first token is the lowered media type; then name=value pairs follow, and any name not
// followed by "=" is skipped.
void TMimeDecode::parseContentType(QByteArrayView value, bool inPart)
{
    Tokenizer t{value};
    QByteArray type = t.token(true);
    PartFields &pf = m_part;
    if (inPart)
        pf.contentType = type;
    else
        m_contentType = type;
    while (!t.atEnd()) {
        const QByteArray name = t.token(true);
        // A read that returned nothing and consumed no delimiter only happens at the end; the step
        // keeps the loop moving.
        if (name.isEmpty() && t.delimiter == 0) {
            ++t.pos;  // a stray character: move on
            continue;
        }
        if (t.delimiter != '=')
            continue;
        QByteArray v = t.value();
        // A boundary is kept as "--" plus the lowered value, so boundary="XyZ" becomes "--xyz" and
        // matches lines compared after lowering. Only a boundary parameter makes the article
        // multipart; the media type alone does not.
        if (name == "boundary") {
            if (inPart) {
                addNestedBoundary(v);
            } else {
                m_boundary = "--" + lowered(v);
                m_multipart = true;
            }
        } else if (name == "name") {
            (inPart ? pf.name : m_name) = v;
        } else if (name == "charset") {
            (inPart ? pf.charset : m_charset) = v;
        } else if (name == "format") {
            (inPart ? pf.format : m_format) = v;
        }
    }
}

// The empty line ends the top header. In a multipart article the first part begins at once, so
// preamble text goes out as that part's lines; otherwise stBody waits for the first line.
void TMimeDecode::headerLine(QByteArrayView line, qsizetype rawLen)
{
    if (line.isEmpty()) {
        TriggerHeaderEnd();
        m_partOpen = true;
        if (m_multipart) {
            m_partBegun = true;
            TriggerPartBegin();
            m_state = stPreamble;
        } else {
            m_partBegun = false;
            m_state = stBody;
        }
        return;
    }
    Tokenizer t{line};
    const QByteArray name = t.token(true);
    // Only a name followed by ":" is a field, but every line, field or not, is recorded and
    // emitted below.
    if (t.delimiter == ':') {
        // The raw value still holds fold markers; Unfold turns each fold into one space before
        // parsing.
        const QByteArrayView rawValue = line.sliced(t.pos);
        if (name == "content-type") {
            parseContentType(Unfold(rawValue), false);
        } else if (name == "content-transfer-encoding") {
            const QByteArray unfolded = Unfold(rawValue);
            Tokenizer tv{unfolded};
            // Only the first token is kept, lowered: "Base64 (x)" gives "base64".
            m_encoding = tv.token(true);
        } else if (name == "content-disposition") {
            const QByteArray unfolded = Unfold(rawValue);
            Tokenizer tv{unfolded};
            m_disposition = tv.token(true);
            while (!tv.atEnd()) {
                const QByteArray p = tv.token(true);
                if (p.isEmpty() && tv.delimiter == 0) {
                    ++tv.pos;
                    continue;
                }
                if (tv.delimiter == '=') {
                    QByteArray v = tv.value();
                    if (p == "filename")
                        m_filename = v;
                }
            }
        } else {
            QByteArray *field = nullptr;
            if (name == "from")
                field = &m_from;
            else if (name == "to")
                field = &m_to;
            else if (name == "cc")
                field = &m_cc;
            else if (name == "subject")
                field = &m_subject;
            else if (name == "date")
                field = &m_date;
            else if (name == "mime-version")
                field = &m_mimeVersion;
            else if (name == "return-path")
                field = &m_returnPath;
            if (field) {
                *field = Unfold(rawValue).trimmed();
                // "<a@b>" becomes "a@b"; a value with only one bracket is kept as it is.
                if (field == &m_returnPath && field->startsWith('<') && field->endsWith('>'))
                    *field = field->mid(1, field->size() - 2);
            }
        }
    }
    const QByteArray unfolded = Unfold(line);
    m_headerLines.append(unfolded);
    // rawLen counts the line's bytes as stored: "Subject: a" folded before " b" with CR LF ends is
    // 16 raw bytes; the pending line holds 10 + 2 markers + 2, which is 14, plus 2 for the final
    // CR LF.
    m_headerSize += rawLen;
    TriggerHeaderLine(unfolded);
}

void TMimeDecode::addNestedBoundary(const QByteArray &value)
{
    // Boundaries beyond kMaxNestedBoundaries, and empty ones, are ignored.
    if (m_nested.size() >= kMaxNestedBoundaries || value.isEmpty())
        return;
    m_nested.append("--" + lowered(value));
}

bool TMimeDecode::isNestedBoundary(QByteArrayView lowerLine) const
{
    // Exact match on the lowered line, so a boundary line with trailing blanks does not count.
    for (const QByteArray &b : m_nested)
        if (lowerLine == b)
            return true;
    return false;
}

// A boundary line: the part before it ends and the next part's header follows.
void TMimeDecode::nextPartHeader()
{
    m_partOpen = false;
    TriggerPartEnd();
    m_state = stPartHeader;
    // Clears the last part's fields and closes any uuencoded file, so the next part header starts
    // from nothing.
    m_part.clear();
    m_partHeaderSeenLine = false;
    m_uuFileOpen = false;
}

// A preamble line goes to output() without a line end; lineEnd is not called for it.
void TMimeDecode::preambleLine(QByteArrayView line)
{
    if (line.startsWith("--")) {
        const QByteArray l = lowered(line);
        if (l == m_boundary || isNestedBoundary(l)) {
            nextPartHeader();
            return;
        }
    }
    output(line);
}

void TMimeDecode::partHeaderLine(QByteArrayView line)
{
    // An empty part header still gets a Begin/End pair, but m_partNumber is not advanced for it.
    if (line.isEmpty()) {
        if (!m_partHeaderSeenLine)
            TriggerPartHeaderBegin();
        TriggerPartHeaderEnd();
        m_state = stPartBody;
        m_partBegun = false;
        m_partOpen = true;
        return;
    }
    if (!m_partHeaderSeenLine) {
        m_partHeaderSeenLine = true;
        ++m_partNumber;
        TriggerPartHeaderBegin();
        // feedLine hands such a line over directly, because no pending field can precede it.
        if (isBlank(line[0])) {
            // no header at all: this is already body text
            TriggerPartHeaderEnd();
            m_state = stPartBody;
            m_partBegun = false;
            m_partOpen = true;
            partBodyLine(line);
            return;
        }
    }
    Tokenizer t{line};
    const QByteArray name = t.token(true);
    if (t.delimiter == ':') {
        const QByteArray value = Unfold(line.sliced(t.pos));
        if (name == "content-type") {
            parseContentType(value, true);
        } else if (name == "content-transfer-encoding") {
            Tokenizer tv{value};
            m_part.encoding = tv.token(true);
        } else if (name == "content-disposition" || name == "content-description") {
            const bool disposition = name == "content-disposition";
            Tokenizer tv{value};
            const QByteArray first = tv.token(true);
            if (disposition)
                m_part.disposition = first;
            while (!tv.atEnd()) {
                const QByteArray p = tv.token(true);
                if (p.isEmpty() && tv.delimiter == 0) {
                    ++tv.pos;
                    continue;
                }
                if (tv.delimiter == '=' && p == "filename") {
                    // Quoted: verbatim. Unquoted: the lowered, trimmed rest of the line, spaces
                    // included.
                    QByteArray v = tv.value(true);
                    if (disposition || m_part.filename.isEmpty())
                        m_part.filename = v;
                }
            }
        } else if (name == "content-id") {
            QByteArray v = value.trimmed();
            if (v.startsWith('<') && v.endsWith('>') && v.size() >= 2)
                v = v.mid(1, v.size() - 2);
            m_part.contentId = v;
        }
    }
    // The line is emitted as fed, fold markers included, whereas top-level header lines are
    // emitted unfolded.
    TriggerPartHeaderLine(line.toByteArray());
}

void TMimeDecode::partBodyLine(QByteArrayView line)
{
    if (m_closingSeen)
        return;  // the epilogue after the closing boundary belongs to no part
    // Boundaries are only looked for once the top header has given one.
    if (line.startsWith("--") && !m_boundary.isEmpty()) {
        // The held line end belongs to the boundary if this line is one, so it is cleared, and
        // restored below only when the line turns out to be text.
        const bool held = m_heldEol;
        m_heldEol = false;
        const QByteArray l = lowered(line);
        // "--xyz--" is a closing line whose opening form is "--xyz"; the minimum of 4 bytes leaves
        // at least "--" after chopping.
        const bool closing = l.endsWith("--") && l.size() >= 4;
        const QByteArrayView open = closing ? QByteArrayView(l).chopped(2) : QByteArrayView();
        if (l == m_boundary || isNestedBoundary(l)) {
            nextPartHeader();
            return;
        }
        // After the top closing boundary every later line is epilogue and is dropped by the check
        // at the top.
        if (closing && open == m_boundary) {
            m_closingSeen = true;
            if (m_partOpen) {
                m_partOpen = false;
                TriggerPartEnd();
            }
            return;
        }
        // A nested closing line is dropped, and the next body line sends PartBegin again.
        if (closing && isNestedBoundary(open)) {
            m_partBegun = false;
            return;
        }
        m_heldEol = held;
    }
    // The previous line's end is now known to belong to text, so it is written before this line.
    flushHeldEol();
    if (!m_partBegun) {
        m_partBegun = true;
        m_partOpen = true;
        TriggerPartBegin();
    }
    bodyLine(line, m_part.encoding);
}

// encoding is already lowered by the tokenizer, so these comparisons match any case in the header.
void TMimeDecode::bodyLine(QByteArrayView line, const QByteArray &encoding)
{
    // Base64 lines are trimmed of blanks and decoded each on their own, and no line end is written
    // between them.
    if (encoding == "base64") {
        qsizetype b = 0, e = line.size();
        while (b < e && isBlank(line[b]))
            ++b;
        while (e > b && isBlank(line[e - 1]))
            --e;
        // The scratch buffer only grows; it is reused for every line.
        if (m_scratch.size() < Base64Decoder::maxOutput(e - b))
            m_scratch.resize(Base64Decoder::maxOutput(e - b));
        const qsizetype n = Base64Decoder::decodeLine(line.sliced(b, e - b), m_scratch.data());
        if (n > 0)
            output(QByteArrayView(m_scratch.constData(), n));
    } else if (encoding == "quoted-printable") {
        if (m_scratch.size() < QpDecoder::maxOutput(line.size()))
            m_scratch.resize(QpDecoder::maxOutput(line.size()));
        // A new decoder per line carries no state from one line to the next; only the soft-break
        // flag of this line is read.
        QpDecoder qp;
        qsizetype n = qp.decodeLine(line, m_scratch.data());
        const bool soft = qp.lastLineSoftBreak();
        if (!soft)
            n -= 2;  // the line end goes through lineEnd(), which may hold it for a boundary
        if (n > 0)
            output(QByteArrayView(m_scratch.constData(), n));
        if (!soft)
            lineEnd();
    } else if (encoding == "x-uuencode") {
        // Lines outside begin/end are dropped. Any line starting with "end", in any case, closes
        // the file.
        if (startsWithNoCase(line, "begin ")) {
            m_uuFileOpen = true;  // the file name (third word) is not needed: the part names it
        } else if (startsWithNoCase(line, "end")) {
            m_uuFileOpen = false;
        } else if (m_uuFileOpen && !line.isEmpty()) {
            bool damaged = false;
            m_scratch.resize(0);
            UuDecoder::decodeLineTo(line, m_scratch, damaged);
            if (!m_scratch.isEmpty())
                output(m_scratch);
        }
    } else {
        // Any other encoding (7bit, 8bit, none) passes the line through unchanged and adds its
        // line end.
        if (!line.isEmpty())
            output(line);
        lineEnd();
    }
}

void TMimeDecode::lineEnd()
{
    // In a part body the line end before a boundary belongs to the boundary (RFC 2046 5.1.1),
    // so it is held until the next line shows it is not one.
    if (m_state == stPartBody)
        m_heldEol = true;
    else
        output("\r\n");
}

void TMimeDecode::flushHeldEol()
{
    if (m_heldEol) {
        m_heldEol = false;
        output("\r\n");
    }
}

void TMimeDecode::output(QByteArrayView piece)
{
    // Inline blocks are only looked for outside typed parts: in a top-level body, or in a part
    // whose header gave no Content-Type.
    if (m_inlineDecode && !piece.isEmpty() && m_part.contentType.isEmpty() && inlineDetect(piece))
        return;
    // While a block is open, pieces inlineDetect did not take, such as bare line ends, are
    // dropped.
    if (m_block != BlockNone)
        return;  // inside a block the line end of a consumed line goes nowhere
    TriggerPartLine(piece.data(), piece.size());
}

// Returns true when the piece was taken by block detection or by an open block, and false when it
// should go out as text.
bool TMimeDecode::inlineDetect(QByteArrayView piece)
{
    // Only one leading CR or LF is removed; the trim below covers the rest.
    if (piece.front() == '\r' || piece.front() == '\n')
        piece = piece.sliced(1);
    const QByteArrayView trimmed = piece.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (m_block == BlockNone) {
        // A uuencode block needs "begin ", at least two mode digits, a space, then the name:
        // "begin 644 cat.jpg" opens "cat.jpg", but "begin 6 x" is plain text.
        if (piece.startsWith("begin ")) {
            qsizetype i = 6;
            while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9')
                ++i;
            if (i - 6 >= 2 && i < piece.size() && piece[i] == ' ') {
                m_block = BlockUu;
                m_blockProblems = pbAucun;
                m_blockName = piece.sliced(i + 1).trimmed().toByteArray();
                TriggerInlineDecodeBegin(m_blockName);
                return true;
            }
            return false;
        }
        if (piece.startsWith("=ybegin ")) {
            const QByteArrayView params = piece.sliced(8);
            // A missing "line=" gives 0; one with no digits gives 128. A missing or unreadable
            // size or part gives -1.
            m_yLine = yNumber(params, "line=", 0, 128);
            m_ySize = yNumber(params, "size=", -1, -1);
            const qint64 part = yNumber(params, "part=", -1, -1);
            if (part >= 0)
                PartY = int(qMin<qint64>(part, std::numeric_limits<int>::max()));
            m_blockName.clear();
            const qsizetype at = params.indexOf("name=");
            if (at >= 0) {
                qsizetype e = at + 5;
                // The name runs to the line's end or to an "=" that directly follows a blank, then
                // is trimmed.
                while (e < params.size() && !(params[e] == '=' && params[e - 1] == ' '))
                    ++e;
                m_blockName = params.sliced(at + 5, e - at - 5).trimmed().toByteArray();
            }
            m_block = BlockYenc;
            m_blockProblems = pbAucun;
            m_yDecoded = 0;
            // zlib's start value, so m_yCrc continues from the empty string.
            m_yCrc = quint32(::crc32(0L, nullptr, 0));
            TriggerInlineDecodeBegin(m_blockName);
            return true;
        }
        return false;
    }
    if (m_block == BlockUu) {
        // A line starting with "end", in any case, closes the uuencode block.
        if (startsWithNoCase(piece, "end")) {
            const QByteArray name = m_blockName;
            m_block = BlockNone;
            m_blockName.clear();
            TriggerInlineDecodeEnd(name);
            return true;
        }
        bool damaged = false;
        // UuDecoder::kMaxLineOutput is taken to be the most one line can decode to; a short line
        // sets pbLigneCourte.
        char buf[UuDecoder::kMaxLineOutput];
        const qsizetype n = UuDecoder::decodeLine(piece, buf, damaged);
        if (damaged)
            m_blockProblems |= pbLigneCourte;
        TriggerInlineDecodeLine(buf, n);
        return true;
    }
    // yEnc block
    if (startsWithNoCase(piece, "=yend")) {
        const QByteArrayView params = piece.sliced(5);
        const qint64 size = yNumber(params, "size=", -1, -1);
        if (size >= 0 && size != m_yDecoded)
            m_blockProblems |= pbTailleFausse;
        quint32 crc = 0;
        if (yHex(params, "pcrc32=", crc)) {
            if (crc != m_yCrc)
                m_blockProblems |= pbCrcFaux;
        } else if (yNumber(params, "part=", -1, -1) < 0 && yHex(params, "crc32=", crc) && crc != m_yCrc) {
            m_blockProblems |= pbCrcFaux;
        }
        const QByteArray name = m_blockName;
        m_block = BlockNone;
        m_blockName.clear();
        TriggerInlineDecodeEnd(name);
        return true;
    }
    // "=ypart" lines carry no data and are consumed.
    if (startsWithNoCase(piece, "=ypart "))
        return true;
    // the whole line is decoded: a line longer than "line=" by an escape keeps its last byte
    m_scratch2.resize(YencDecoder::maxOutput(piece.size()));
    bool dangling = false;
    const qsizetype n = YencDecoder::decodeLine(piece, m_scratch2.data(), dangling);
    if (dangling)
        m_blockProblems |= pbEchappementCoupe;
    m_yDecoded += n;
    // m_yCrc runs over every decoded line, for the check at "=yend".
    m_yCrc = crc32Update(m_yCrc, m_scratch2.constData(), n);
    TriggerInlineDecodeLine(m_scratch2.constData(), n);
    return true;
}

// Called when the article ends inside a block: it marks the missing end, then still sends the end
// signal so receivers can close their file.
void TMimeDecode::CloseInlineBlock()
{
    if (m_block == BlockNone)
        return;
    m_blockProblems |= pbFinManquante;
    const QByteArray name = m_blockName;
    m_block = BlockNone;
    m_blockName.clear();
    TriggerInlineDecodeEnd(name);
}

// Each Trigger emits its signal directly. The data pointer given to OnPartLine and
// OnInlineDecodeLine points into the article or a scratch buffer reused on the next line, so a
// receiver must copy what it keeps.
void TMimeDecode::TriggerHeaderBegin() { emit OnHeaderBegin(); }
void TMimeDecode::TriggerHeaderLine(const QByteArray &line) { emit OnHeaderLine(line); }
void TMimeDecode::TriggerHeaderEnd() { emit OnHeaderEnd(); }
void TMimeDecode::TriggerPartHeaderBegin() { emit OnPartHeaderBegin(); }
void TMimeDecode::TriggerPartHeaderLine(const QByteArray &line) { emit OnPartHeaderLine(line); }
void TMimeDecode::TriggerPartHeaderEnd() { emit OnPartHeaderEnd(); }
void TMimeDecode::TriggerPartBegin() { emit OnPartBegin(); }
void TMimeDecode::TriggerPartLine(const char *data, qsizetype len) { emit OnPartLine(data, len); }
void TMimeDecode::TriggerPartEnd() { emit OnPartEnd(); }
void TMimeDecode::TriggerMessageEnd() { emit OnMessageEnd(); }
void TMimeDecode::TriggerInlineDecodeBegin(const QByteArray &filename) { emit OnInlineDecodeBegin(filename); }
void TMimeDecode::TriggerInlineDecodeLine(const char *line, qsizetype len) { emit OnInlineDecodeLine(line, len); }
void TMimeDecode::TriggerInlineDecodeEnd(const QByteArray &filename) { emit OnInlineDecodeEnd(filename); }

} // namespace vostrel
