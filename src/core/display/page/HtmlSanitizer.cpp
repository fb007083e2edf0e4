/*
 * Cleans an HTML article body before it is shown. clean scans the text tag by tag and drops
 * comments, declarations, processing instructions and the listed elements, some with their
 * content. Each kept tag is rewritten from its parsed name and attributes, so only checked
 * attributes come out, all in double quotes. URL values go through normaliseUrl, which rebuilds
 * what a browser reads, and then through isAllowedLink, isRemotePicture or isLocalReference. Style
 * attributes and style elements go through cleanCss, and text outside tags is copied except a lone
 * '<', which becomes "&lt;".
 */
#include "display/page/HtmlSanitizer.h"

#include "display/page/Enrichissement.h"

#include <QByteArray>
#include <QUrl>

namespace vostrel {

namespace {

// ASCII letters only; a non-ASCII letter neither starts a tag nor a valid name.
bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiAlpha(c) || (u >= '0' && u <= '9') || u == '-' || u == '_' || u == ':' || u == '.';
}

// A name must start with an ASCII letter and go on with letters, digits, '-', '_', ':' or '.'; a
// tag or attribute whose name fails this is left out.
bool validName(QStringView name)
{
    if (name.isEmpty() || !isAsciiAlpha(name.front()))
        return false;
    for (QChar c : name)
        if (!isNameChar(c))
            return false;
    return true;
}

// Decodes the character references a URL check must see through; any other named reference makes
// the value undecidable (nullopt-like: ok = false).
QString decodeReferences(QStringView v, bool &ok)
{
    ok = true;
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'&') {
            out += v[i];
            continue;
        }
        qsizetype j = i + 1;
        // Numeric references take decimal or hex digits with an optional ';', so "&#60;" and
        // "&#x3C" both give '<'; no digits, zero or a value above 0x10FFFF sets ok to false.
        if (j < v.size() && v[j] == u'#') {
            ++j;
            const bool hex = j < v.size() && (v[j] == u'x' || v[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digits = j;
            // Hex takes any ASCII letter or digit, and toUInt then rejects a run such as "1g",
            // which makes the value undecidable rather than half decoded.
            while (j < v.size() && (hex ? QChar(v[j]).isLetterOrNumber() && v[j].unicode() < 128 : v[j].isDigit()))
                ++j;
            bool okNum = false;
            const uint code = v.mid(digits, j - digits).toUInt(&okNum, hex ? 16 : 10);
            if (!okNum || code == 0 || code > 0x10FFFF) {
                ok = false;
                return {};
            }
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            if (j < v.size() && v[j] == u';')
                ++j;
            i = j - 1;
            continue;
        }
        while (j < v.size() && isAsciiAlpha(v[j]))
            ++j;
        const QStringView name = v.mid(i + 1, j - i - 1);
        // A '&' with no letters after it stays a literal '&'.
        if (name.isEmpty()) {
            out += u'&';
            continue;
        }
        // Only these five names are decoded, with or without ';'; any other name, such as
        // "&colon;", sets ok to false and the caller refuses the value.
        static const struct {
            const char16_t *name;
            char16_t ch;
        } known[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
        bool found = false;
        for (const auto &k : known) {
            if (name == QStringView(k.name)) {
                out += QChar(k.ch);
                found = true;
            }
        }
        if (!found) {
            ok = false;
            return {};
        }
        if (j < v.size() && v[j] == u';')
            ++j;
        i = j - 1;
    }
    return out;
}

// What a browser's URL parser sees: references decoded, tabs and line breaks removed, outer
// controls and blanks trimmed.
QString normaliseUrl(QStringView raw, bool &ok)
{
    // After decoding, tabs and line breaks are removed anywhere, so "java\tscript:" reads as one
    // word; characters at or below U+0020 are then trimmed from both ends.
    QString v = decodeReferences(raw, ok);
    if (!ok)
        return {};
    v.remove(u'\t').remove(u'\n').remove(u'\r');
    qsizetype a = 0, b = v.size();
    while (a < b && v[a].unicode() <= ' ')
        ++a;
    while (b > a && v[b - 1].unicode() <= ' ')
        --b;
    return v.mid(a, b - a);
}

// The scheme is whatever precedes the first ':' when no '/', '?' or '#' comes first: "x:y" has
// scheme "x", "a/b:c" has none; its characters are not checked.
bool hasScheme(QStringView url, QStringView *scheme = nullptr)
{
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c == u':') {
            if (scheme)
                *scheme = url.left(i);
            return true;
        }
        if (c == u'/' || c == u'?' || c == u'#')
            return false;
    }
    return false;
}

enum class Kind { Keep, DropTag, DropWithContent };

// DropWithContent elements are skipped together with everything up to their end tag; for DropTag
// elements only the tag goes, and their content still goes through the scan.
Kind elementKind(QStringView name)
{
    static const char16_t *const dropWithContent[] = {u"script", u"iframe", u"noscript", u"noembed", u"noframes",
                                                      u"xmp", u"plaintext"};
    static const char16_t *const dropTag[] = {u"svg", u"math", u"object", u"embed", u"applet", u"frame",
                                              u"frameset", u"param", u"base", u"portal", u"isindex",
                                              u"keygen", u"meta", u"link"};
    for (const char16_t *n : dropWithContent)
        if (name == QStringView(n))
            return Kind::DropWithContent;
    for (const char16_t *n : dropTag)
        if (name == QStringView(n))
            return Kind::DropTag;
    return Kind::Keep;
}

// Attributes whose value is a URL; except href on a and area, and img src when remote pictures are
// on, they must be local references.
bool isResourceAttribute(QStringView name)
{
    static const char16_t *const names[] = {u"src", u"lowsrc", u"dynsrc", u"background", u"poster", u"data",
                                            u"codebase", u"longdesc", u"usemap", u"cite", u"manifest",
                                            u"profile", u"xlink:href", u"imagesrc", u"archive", u"classid",
                                            u"datasrc", u"href"};
    for (const char16_t *n : names)
        if (name == QStringView(n))
            return true;
    return false;
}

// Every name beginning with "on" and each listed name is removed whatever its value; readTag has
// already lower-cased the name.
bool isDroppedAttribute(QStringView name)
{
    static const char16_t *const names[] = {u"srcset", u"imagesrcset", u"action", u"formaction", u"srcdoc",
                                            u"http-equiv", u"ping", u"is", u"xmlns:xlink"};
    if (name.startsWith(u"on"))
        return true;
    for (const char16_t *n : names)
        if (name == QStringView(n))
            return true;
    return false;
}

struct Attribute {
    QString name;   // lower case
    QString value;  // as written, without its quotes
};

struct Tag {
    QString name;  // lower case
    bool end = false;
    QList<Attribute> attributes;
    // Also -1 when a quoted value has no closing quote.
    qsizetype next = -1;  // position after the tag; -1 when the text ends inside it
};

// Reads a tag at text[pos] == '<' the way the HTML tokenizer does.
Tag readTag(QStringView text, qsizetype pos)
{
    Tag t;
    const qsizetype n = text.size();
    qsizetype i = pos + 1;
    if (i < n && text[i] == u'/') {
        t.end = true;
        ++i;
    }
    const qsizetype nameStart = i;
    // The tag name runs to a blank, '/' or '>' and is lower-cased: "<IMG/src=x>" gives "img".
    while (i < n && !isHtmlSpace(text[i]) && text[i] != u'/' && text[i] != u'>')
        ++i;
    t.name = text.mid(nameStart, i - nameStart).toString().toLower();
    for (;;) {
        // A '/' between attributes is skipped like a blank, so "<img/src=x>" has the attribute
        // src.
        while (i < n && (isHtmlSpace(text[i]) || text[i] == u'/'))
            ++i;
        if (i >= n)
            return t;
        if (text[i] == u'>') {
            t.next = i + 1;
            return t;
        }
        const qsizetype a = i;
        ++i;  // a leading '=' belongs to the name
        while (i < n && !isHtmlSpace(text[i]) && text[i] != u'/' && text[i] != u'>' && text[i] != u'=')
            ++i;
        Attribute attr;
        attr.name = text.mid(a, i - a).toString().toLower();
        while (i < n && isHtmlSpace(text[i]))
            ++i;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && isHtmlSpace(text[i]))
                ++i;
            // A quoted value runs to the same quote; without one the text ends inside the tag and
            // next stays -1, so clean drops the rest.
            if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
                const QChar q = text[i];
                const qsizetype close = text.indexOf(q, i + 1);
                if (close < 0)
                    return t;
                attr.value = text.mid(i + 1, close - i - 1).toString();
                i = close + 1;
            } else {
                const qsizetype v = i;
                while (i < n && !isHtmlSpace(text[i]) && text[i] != u'>')
                    ++i;
                attr.value = text.mid(v, i - v).toString();
            }
        }
        // An attribute without '=' gets an empty value; duplicates are all kept in order and
        // writeTag checks each one.
        t.attributes.append(attr);
    }
}

// Finds "</name" followed by a blank, '/' or '>' (the end of a raw-text element), case ignored.
qsizetype findRawEnd(QStringView text, qsizetype from, QStringView name)
{
    // "</script" matches "</SCRIPT>" but not "</scripts", after which the search goes on past it.
    const QString needle = QStringLiteral("</") + name;
    qsizetype at = from;
    for (;;) {
        at = text.indexOf(needle, at, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        const qsizetype after = at + needle.size();
        if (after >= text.size() || isHtmlSpace(text[after]) || text[after] == u'/' || text[after] == u'>')
            return at;
        at = after;
    }
}

// Only '"', '<' and '>' are replaced; '&' stays, so references written in the source reach the
// browser unchanged and decode to the value that was checked.
QString attributeValue(const QString &raw)
{
    QString v = raw;
    v.replace(u'"', QStringLiteral("&quot;"));
    v.replace(u'<', QStringLiteral("&lt;"));
    v.replace(u'>', QStringLiteral("&gt;"));
    return v;
}

void writeTag(QString &out, const Tag &t, bool remotePictures)
{
    // End tags are written without attributes.
    if (t.end) {
        out += u"</" + t.name + u'>';
        return;
    }
    const bool isLink = t.name == u"a" || t.name == u"area";
    out += u'<';
    out += t.name;
    for (const Attribute &a : t.attributes) {
        // A refused attribute is left out silently and the tag itself stays.
        if (!validName(a.name) || isDroppedAttribute(a.name))
            continue;
        // href is checked with isAllowedLink only on a and area; on other elements it is a
        // resource attribute and must be local.
        if (a.name == u"href" && isLink) {
            if (!THtmlSanitizer::isAllowedLink(a.value))
                continue;
        } else if (isResourceAttribute(a.name)) {
            // A remote source is accepted only for img src and only as http or https with a host.
            const bool remote = remotePictures && t.name == u"img" && a.name == u"src"
                && THtmlSanitizer::isRemotePicture(a.value);
            if (!remote && !THtmlSanitizer::isLocalReference(a.value))
                continue;
        } else if (a.name == u"style") {
            // The browser decodes references before the CSS parser sees the value: so must the check.
            bool ok = true;
            const QString decoded = decodeReferences(a.value, ok);
            const QString css = ok ? THtmlSanitizer::cleanCss(decoded, ok) : QString();
            if (!ok)
                continue;
            // The value was decoded before cleanCss, so '&' in its result is written as "&amp;";
            // the browser then hands the CSS parser exactly the text that was checked.
            out += u" style=\"" + attributeValue(QString(css).replace(u'&', QStringLiteral("&amp;"))) + u'"';
            continue;
        }
        out += u' ';
        out += a.name;
        out += u"=\"";
        out += attributeValue(a.value);
        out += u'"';
    }
    out += u'>';
}

// Functions that take a URL written as a plain string, besides url(): image-set("a.png" 1x) and
// its prefixed forms, image("a.png"), src("a.png"), cross-fade(). Their strings must be local.
bool takesUrlStrings(QStringView name)
{
    static const char16_t *const names[] = {u"image-set", u"-webkit-image-set", u"-moz-image-set", u"-o-image-set",
                                            u"image", u"-webkit-image", u"src", u"cross-fade",
                                            u"-webkit-cross-fade"};
    for (const char16_t *n : names)
        if (name == QStringView(n))
            return true;
    return false;
}

bool isCssNameChar(QChar c)
{
    // Non-ASCII characters count as name characters, so the whole identifier before '(' is read as
    // the function name.
    return isAsciiAlpha(c) || c.isDigit() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

bool isCssNewline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\f';
}

// Every string inside one of those functions, at any depth, is a local reference. Strings and
// comments are read as the CSS tokenizer reads them: a comment runs to "*/", a string to its
// quote or to a line break (a bad string, after which parsing goes on), so neither can hide a call.
bool stringUrlsLocal(QStringView css)
{
    int depth = 0;       // parentheses open
    int urlDepth = 0;    // the depth at which the outermost URL-taking function opened; 0 = none
    const qsizetype n = css.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < n && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            if (end < 0)
                break;
            i = end + 1;
        } else if (c == u'"' || c == u'\'') {
            qsizetype end = i + 1;
            while (end < n && css[end] != c && !isCssNewline(css[end]))
                ++end;
            if (urlDepth > 0 && (end >= n || css[end] != c || !THtmlSanitizer::isLocalReference(css.mid(i + 1, end - i - 1))))
                return false;
            i = end;
        } else if (c == u'(') {
            qsizetype a = i;
            // The function name is the run of name characters just before '(', lower-cased, so
            // "SRC(" counts.
            while (a > 0 && isCssNameChar(css[a - 1]))
                --a;
            ++depth;
            // Only the outermost such function is recorded; strings in functions nested inside it
            // are checked until its ')' closes.
            if (urlDepth == 0 && takesUrlStrings(css.mid(a, i - a).toString().toLower()))
                urlDepth = depth;
        } else if (c == u')') {
            // Closing the parenthesis at urlDepth leaves the function; the depth never goes below
            // zero.
            if (depth == urlDepth)
                urlDepth = 0;
            if (depth > 0)
                --depth;
        }
    }
    return true;
}

} // namespace

// Only relative paths pass: no scheme, no leading '/' (which also covers "//host") and no
// backslash. "img/a.png?x=1" passes; "../a.png" and "a/%2e%2e/b" fail.
bool THtmlSanitizer::isLocalReference(QStringView raw)
{
    bool ok = true;
    const QString url = normaliseUrl(raw, ok);
    if (!ok || url.isEmpty() || hasScheme(url) || url.startsWith(u'/') || url.contains(u'\\'))
        return false;
    QString path = url;
    // The query and fragment are cut off before the path segments are checked.
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u'?' || path[i] == u'#') {
            path.truncate(i);
            break;
        }
    }
    // Percent-decoding twice catches "%252e%252e" as well.
    const QString decoded = path.contains(u'%')
        ? QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(path.toUtf8()).toUtf8())
        : path;
    if (decoded.contains(u'\\') || decoded.startsWith(u'/'))
        return false;
    // Each segment is trimmed, so ".." with blanks around it is caught as well.
    for (QStringView seg : QStringView(decoded).split(u'/'))
        if (seg.trimmed() == u"..")
            return false;
    return true;
}

// Needs http or https, case ignored, and a URL that QUrl in strict mode finds valid with a host;
// "https:foo" has no host and is refused.
bool THtmlSanitizer::isRemotePicture(QStringView raw)
{
    bool ok = true;
    const QString url = normaliseUrl(raw, ok);
    QStringView scheme;
    if (!ok || !hasScheme(url, &scheme))
        return false;
    if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 && scheme.compare(u"https", Qt::CaseInsensitive) != 0)
        return false;
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && !u.host().isEmpty();
}

// A bare fragment such as "#top" is allowed; a URL with a scheme passes only for the schemes
// TEnrichissement allows, mailto and xxxx; any other URL must be a local reference.
bool THtmlSanitizer::isAllowedLink(QStringView raw)
{
    bool ok = true;
    const QString url = normaliseUrl(raw, ok);
    if (!ok || url.isEmpty())
        return false;
    if (url.startsWith(u'#'))
        return true;
    QStringView scheme;
    if (hasScheme(url, &scheme))
        return TEnrichissement::isAllowedLinkScheme(scheme) || scheme.compare(u"mailto", Qt::CaseInsensitive) == 0
            || scheme.compare(u"xxxx", Qt::CaseInsensitive) == 0;
    return isLocalReference(url);
}

QString THtmlSanitizer::cleanCss(QStringView css, bool &ok)
{
    ok = true;
    // The banned words are looked for in a lower-case copy, so "Expression(" is caught; a
    // backslash is refused because CSS escapes could spell any of them.
    const QString lower = css.toString().toLower();
    static const char16_t *const banned[] = {u"\\", u"expression", u"@import", u"behavior", u"-moz-binding",
                                             u"javascript:", u"<"};
    for (const char16_t *b : banned) {
        if (lower.contains(QStringView(b))) {
            ok = false;
            return {};
        }
    }
    QString out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = lower.indexOf(u"url(", pos);
        if (at < 0)
            break;
        // A url( with no ')' after it makes the whole value refused.
        const qsizetype close = lower.indexOf(u')', at + 4);
        if (close < 0) {
            ok = false;
            return {};
        }
        QString arg = css.mid(at + 4, close - at - 4).trimmed().toString();
        // One pair of matching outer quotes is removed: url( 'a.png' ) gives a.png.
        if (arg.size() >= 2 && (arg.front() == u'"' || arg.front() == u'\'') && arg.back() == arg.front())
            arg = arg.mid(1, arg.size() - 2);
        out += css.mid(pos, at - pos);
        if (isLocalReference(arg) && !arg.contains(u'"') && !arg.contains(u'\''))
            out += u"url(\"" + arg + u"\")";
        else
            out += u"none";
        pos = close + 1;
    }
    out += css.mid(pos);
    // Once url() is rewritten, the strings of the other URL-taking functions are checked on the
    // output.
    if (!stringUrlsLocal(out)) {
        ok = false;
        return {};
    }
    return out;
}

QString THtmlSanitizer::clean(QStringView text, bool remotePictures)
{
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype lt = text.indexOf(u'<', pos);
        if (lt < 0) {
            out += text.mid(pos);
            break;
        }
        out += text.mid(pos, lt - pos);
        const QStringView rest = text.mid(lt);
        // Comments are dropped whole; one that never ends drops the rest of the text, while "<!--
        // a --!> b" keeps " b".
        if (rest.startsWith(u"<!--")) {
            // Comments end at "-->" or "--!>"; "<!-->" and "<!--->" are empty comments.
            qsizetype end = -1;
            if (rest.startsWith(u"<!-->"))
                end = lt + 5;
            else if (rest.startsWith(u"<!--->"))
                end = lt + 6;
            else {
                const qsizetype a = text.indexOf(u"-->", lt + 4);
                const qsizetype b = text.indexOf(u"--!>", lt + 4);
                if (a >= 0 && (b < 0 || a < b))
                    end = a + 3;
                else if (b >= 0)
                    end = b + 4;
            }
            pos = end < 0 ? n : end;
            continue;
        }
        // "<!" and "<?" forms are dropped up to the next '>', or to the end when there is none.
        if (rest.size() > 1 && (rest[1] == u'!' || rest[1] == u'?')) {
            const qsizetype gt = text.indexOf(u'>', lt);
            pos = gt < 0 ? n : gt + 1;
            continue;
        }
        const bool endTag = rest.size() > 1 && rest[1] == u'/';
        const qsizetype nameAt = endTag ? 2 : 1;
        // A '<' not followed by a letter, or "</" not followed by one, does not start a tag.
        if (rest.size() <= nameAt || !isAsciiAlpha(rest[nameAt])) {
            if (endTag && rest.size() > 2 && rest[2] == u'>') {
                pos = lt + 3;  // "</>" is dropped by browsers
                continue;
            }
            if (endTag) {
                // "</" + non-letter is a bogus comment up to '>'.
                const qsizetype gt = text.indexOf(u'>', lt);
                pos = gt < 0 ? n : gt + 1;
                continue;
            }
            out += u"&lt;";
            pos = lt + 1;
            continue;
        }
        const Tag tag = readTag(text, lt);
        if (tag.next < 0)
            break;  // a tag cut by the end of the text is dropped, as browsers do
        pos = tag.next;
        // pos is already past the tag, so a tag with an invalid name disappears while the text
        // after it stays.
        if (!validName(tag.name))
            continue;
        const Kind kind = elementKind(tag.name);
        // End tags of dropped elements disappear; those of kept ones are written back.
        if (tag.end) {
            if (kind == Kind::Keep)
                writeTag(out, tag, remotePictures);
            continue;
        }
        if (kind == Kind::DropWithContent) {
            // plaintext has no end tag, so everything after it is dropped.
            if (tag.name == u"plaintext") {
                pos = n;
                continue;
            }
            // The end tag is searched from just after the start tag; without one the rest of the
            // text is dropped.
            const qsizetype close = findRawEnd(text, pos, tag.name);
            if (close < 0) {
                pos = n;
                continue;
            }
            const qsizetype gt = text.indexOf(u'>', close);
            pos = gt < 0 ? n : gt + 1;
            continue;
        }
        if (kind == Kind::DropTag)
            continue;
        // The content of these elements is not parsed as tags: style content goes through
        // cleanCss, which gives an empty string when it refuses it, and textarea and title have
        // '<' escaped. The end tag is always written here.
        if (tag.name == u"style" || tag.name == u"textarea" || tag.name == u"title") {
            const qsizetype close = findRawEnd(text, pos, tag.name);
            const qsizetype contentEnd = close < 0 ? n : close;
            const QStringView content = text.mid(pos, contentEnd - pos);
            writeTag(out, tag, remotePictures);
            if (tag.name == u"style") {
                bool ok = true;
                out += cleanCss(content, ok);
            } else {
                out += content.toString().replace(u'<', QStringLiteral("&lt;"));
            }
            out += u"</" + tag.name + u'>';
            // The source's end tag is skipped up to its '>'; without one the content has already
            // run to the end.
            const qsizetype gt = close < 0 ? -1 : text.indexOf(u'>', close);
            pos = gt < 0 ? n : gt + 1;
            continue;
        }
        // Any other element is written back with its checked attributes.
        writeTag(out, tag, remotePictures);
    }
    return out;
}

} // namespace vostrel
