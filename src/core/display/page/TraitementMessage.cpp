/*
 * Turns a decoded article into the lines of an HTML page for the article view. format sends the
 * lines to formatPlain or formatHtml and then appends the attachment list. The plain path rejoins
 * or flows quote lines, escapes the text and swaps decoder markers for pictures and file links. It
 * then replaces CID references, runs TEnrichissement for links, emphasis and smileys, and wraps
 * each quote level in divs. The HTML path removes a BASE tag, replaces CIDs and passes the body
 * through THtmlSanitizer::clean. A smiley cache holds the filtered smiley list, its codes, the
 * quote rules and the plain-page head, and is rebuilt when the smiley list storage, its size or
 * resourcePrefix changes.
 */
#include "display/page/TraitementMessage.h"

#include "display/page/CharScan.h"
#include "display/page/CidReferences.h"
#include "display/page/Enrichissement.h"
#include "display/page/HtmlSanitizer.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/QuotePrefix.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace vostrel {

namespace {

const QString Source = QStringLiteral("TraitementMessage");

bool isBlank(QStringView s)
{
    for (QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

// A file name the decoder may have written into the display folder: no folder, nothing that can
// leave an attribute.
bool isSafeFileName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'.'))
        return false;
    for (QChar c : name)
        if (c.unicode() < 32 || c == u'/' || c == u'\\' || c == u':' || c == u'"' || c == u'<' || c == u'>')
            return false;
    return true;
}

QString unescapeHtml(QString s)
{
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

bool isPictureName(QStringView name)
{
    // Matching is by the end of the trimmed name only, case ignored.
    static const char16_t *const exts[] = {u".gif", u".jpg", u".jpeg", u".bmp", u".tif", u".png", u".ico", u".jpe"};
    const QStringView trimmed = name.trimmed();
    for (const char16_t *e : exts)
        if (trimmed.endsWith(QStringView(e), Qt::CaseInsensitive))
            return true;
    return false;
}

// Double blanks, leading blanks and tabs become non-breaking blanks so the text keeps its layout.
void keepBlanks(QString &line, bool addBreak)
{
    const qsizetype n = line.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(line.constData());
    // Only a leading blank, two blanks in a row or a tab change anything.
    const bool needed = n > 1 && (in[0] == ' ' || in[0] == '\t' || hasTabOrDoubleBlank(in, 1, n - 1));
    if (!needed) {
        if (addBreak)
            line += u"<br>";
        return;
    }
    const bool blankFirst = in[0] == ' ' || in[0] == '\t';
    // First pass sizes the output: a tab grows by 13 ("&nbsp; &nbsp; " replaces one character),
    // and a blank that is leading or followed by a blank grows by 5 ("&nbsp;"). The last character
    // is not examined, as the second pass copies it unchanged.
    qsizetype grow = 0;
    for (qsizetype i = blankFirst ? 0 : 1, leading = blankFirst; i + 1 < n; ++i) {
        if (in[i] == '\t')
            grow += 13;
        else if (in[i] == ' ')
            grow += (leading || in[i + 1] == ' ') ? 5 : 0;
        else
            leading = false;
    }
    // "  a" grows by 10: both leading blanks become "&nbsp;", giving "&nbsp;&nbsp;a" of 13
    // characters.
    QString out(n + grow + (addBreak ? 4 : 0), Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    auto put = [&w](const char16_t *s, qsizetype len) {
        std::copy(s, s + len, w);
        w += len;
    };
    qsizetype i = 0;
    bool leading = true;
    if (in[0] != ' ' && in[0] != '\t') {
        *w++ = in[i++];
        leading = false;
    }
    for (; i < n - 1; ++i) {
        const char16_t c = in[i];
        if (c == '\t') {
            put(u"&nbsp; &nbsp; ", 14);
        } else if (c == ' ') {
            if (leading || in[i + 1] == ' ')
                put(u"&nbsp;", 6);
            else
                *w++ = ' ';
        } else {
            leading = false;
            *w++ = c;
        }
    }
    *w++ = in[n - 1];
    if (addBreak)
        put(u"<br>", 4);
    out.truncate(w - reinterpret_cast<char16_t *>(out.data()));
    line = std::move(out);
}

// The lines joined by CR LF with & < > escaped, written once into one string. Tells whether a
// picture or file marker may be in the text.
QString escapeJoin(const QStringList &lines, qsizetype from, bool &markers)
{
    // '_' is in the set only to spot "_666"; it is never escaped.
    static const CharSet special{u'&', u'<', u'>', u'_'};
    markers = false;
    qsizetype size = 0;
    // Each line is counted with 2 more for its CR LF; the writer gets another sixteenth plus 32
    // for entity growth.
    for (qsizetype li = from; li < lines.size(); ++li)
        size += lines[li].size() + 2;
    TextWriter out(size + size / 16 + 32);
    for (qsizetype li = from; li < lines.size(); ++li) {
        if (li > from)
            out.append(u"\r\n");
        const QString &l = lines[li];
        const char16_t *s = reinterpret_cast<const char16_t *>(l.constData());
        const qsizetype n = l.size();
        qsizetype run = 0;
        CharSet::Block block;
        // Text between special characters is copied in runs, so a line without any is appended in
        // one piece.
        for (qsizetype i = special.next(s, 0, n, block); i < n; i = special.next(s, i + 1, n, block)) {
            const char16_t c = s[i];
            if (c == '_') {
                // Any '_' followed by "666" sets markers, whether or not a whole marker follows;
                // it only tells replaceMarkers to look.
                markers = markers || (i + 3 < n && s[i + 1] == '6' && s[i + 2] == '6' && s[i + 3] == '6');
                continue;
            }
            out.append(s + run, i - run);
            if (c == '&')
                out.append(u"&amp;");
            else
                out.append(c == '<' ? u"&lt;" : u"&gt;");
            run = i + 1;
        }
        out.append(s + run, n - run);
    }
    return out.take();
}

// Calls f(line) for each line of text split at CR LF, as QString::split would give them.
template <typename F>
void forEachLine(QStringView text, F &&f)
{
    // Only CR LF splits, and a lone CR stays in its line; "a\r\nb" gives "a" and "b", and "a\r\n"
    // gives "a" and an empty last line.
    static const CharSet returns{u'\r'};
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    CharSet::Block block;
    qsizetype start = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = returns.next(s, from, n, block);
        if (cr + 1 >= n) {
            f(text.mid(start));
            return;
        }
        if (text[cr + 1] != u'\n') {
            from = cr + 1;
            continue;
        }
        f(text.mid(start, cr - start));
        start = from = cr + 2;
    }
}

void appendOpenDivs(TextWriter &s, int depth, bool normal)
{
    // Normal mode writes one div, named from depth - 1 modulo 10, and then depth "&gt;" marks:
    // depth 3 gives id "X2" and three marks. Otherwise it writes depth nested divs X0, X1 and so
    // on.
    if (normal) {
        s.append(u"<div id=\"X");
        s.append(char16_t(u'0' + (depth - 1) % 10));
        s.append(u"\">");
        for (int l = 0; l < depth; ++l)
            s.append(u"&gt;");
        return;
    }
    for (int l = 0; l < depth; ++l) {
        s.append(u"<div id=\"X");
        s.append(char16_t(u'0' + l % 10));
        s.append(u"\">");
    }
}

// Closes one div in normal mode and depth divs otherwise, matching appendOpenDivs.
void appendCloseDivs(TextWriter &s, int depth, bool normal)
{
    for (int l = 0; l < (normal ? 1 : depth); ++l)
        s.append(u"</div>");
}

} // namespace

TTraitementMessage::TTraitementMessage(AppContext &ctx, const TMonSmileyEntete *smileys)
    : displayFolder(ctx.folders.displayFolder()), m_ctx(ctx), m_smileys(smileys)
{
}

void TTraitementMessage::log(const QString &text) const
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(Source, text);
}

void TTraitementMessage::beginArticle()
{
    // The face pictures gathered from the previous article's headers are dropped before this
    // article's are collected.
    m_faces.clear();
}

void TTraitementMessage::headerPicture(QStringView name, QStringView value)
{
    m_faces.headerPicture(name, value, options.AffichageXFace);
}

QString TTraitementMessage::contentSecurityPolicy(bool ownScript, bool remotePictures)
{
    // Without ownScript, script-src is 'none'. With it, scripts come from the page's origin, and
    // the inline onload handler is admitted by the base64 SHA-256 of its text. remotePictures
    // widens img-src only.
    QString script = QStringLiteral("'none'");
    if (ownScript) {
        const QByteArray hash =
            QCryptographicHash::hash(onloadHandler().toUtf8(), QCryptographicHash::Sha256).toBase64();
        script = QStringLiteral("'self' 'unsafe-hashes' 'sha256-") + QString::fromLatin1(hash) + u'\'';
    }
    return QStringLiteral("default-src 'none'; script-src ") + script
        + QStringLiteral("; style-src 'self' 'unsafe-inline'; img-src 'self'")
        + (remotePictures ? QStringLiteral(" http: https:") : QString())
        + QStringLiteral("; media-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'");
}

static QString policyMeta(bool ownScript, bool remotePictures = false)
{
    const auto meta = [](bool script, bool remote) -> QString {
        return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"")
            + TTraitementMessage::contentSecurityPolicy(script, remote) + QStringLiteral("\"><meta charset=\"utf-8\">");
    };
    // The four strings are built at the first call and picked by the flags (script 1, remote
    // pictures 2), so the hash reflects onloadHandler() as it was then.
    static const QString metas[4] = {meta(false, false), meta(true, false), meta(false, true), meta(true, true)};
    return metas[(ownScript ? 1 : 0) + (remotePictures ? 2 : 0)];
}

QByteArray TTraitementMessage::pageBytes(const QStringList &lines)
{
    // Every line, the last included, ends with CR LF, encoded in UTF-8.
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QString TTraitementMessage::smileyImage(const QString &image) const
{
    // "../Smileys/x.gif" becomes resourcePrefix + "x.gif"; other images are kept only as local
    // references, and an empty result drops the smiley from the cache.
    static const QString shipped = QStringLiteral("../Smileys/");
    if (image.startsWith(shipped, Qt::CaseInsensitive)) {
        const QString rest = image.mid(shipped.size());
        return THtmlSanitizer::isLocalReference(rest) ? resourcePrefix + rest : QString();
    }
    return THtmlSanitizer::isLocalReference(image) ? image : QString();
}

TEnrichissement::Settings TTraitementMessage::enrichment(const QList<TUnSmiley> *smileys, bool withSearch) const
{
    TEnrichissement::Settings s;
    const SmileyCache &cache = smileyCache();
    // The prebuilt table is used only for the cached list or an unmodified copy sharing its
    // storage; any other list goes without it.
    if (smileys && smileys->constData() == cache.list.constData() && smileys->size() == cache.list.size())
        s.smileyTable = &cache.table;
    s.links = options.MiseEnFormeURL;
    s.emphasis = options.MiseEnFormeGras;
    s.dropMarks = options.MiseEnFormeSupprimerBalise;
    s.maxSize = options.MiseEnformeMaxi;
    // Search-text highlighting is added only on request; the header block is run without it.
    if (withSearch)
        s.searchText = searchText;
    s.smileys = smileys;
    return s;
}

const TTraitementMessage::SmileyCache &TTraitementMessage::smileyCache() const
{
    const TUnSmiley *source = m_smileys ? m_smileys->smileys().constData() : nullptr;
    const int count = m_smileys ? m_smileys->smileyCount() : 0;
    if (m_smileyCache.valid && m_smileyCache.source == source && m_smileyCache.count == count
        && m_smileyCache.prefix == resourcePrefix)
        return m_smileyCache;
    SmileyCache c;
    c.valid = true;
    c.source = source;
    c.count = count;
    c.prefix = resourcePrefix;
    if (m_smileys) {
        // s is a copy, so the image path is rewritten without touching the owner's list.
        for (TUnSmiley s : m_smileys->smileys()) {
            if (s.Image.isEmpty())
                continue;
            // codes and escapedCodes keep every smiley with a picture, even one whose image is
            // rejected next; list keeps only usable images.
            c.codes << s.Code;
            c.escapedCodes << html::escape(s.Code);
            s.Image = smileyImage(s.Image);
            if (!s.Image.isEmpty())
                c.list.append(s);
        }
        c.table = TEnrichissement::SmileyTable(c.list);
    }
    // These rules serve escaped HTML lines: tags are skipped, and the first-character table comes
    // from the escaped codes. smileys is then cleared because it points into the local c, which is
    // moved away below. Copies of the rules must set it again.
    c.quoteRules.skipTags = true;
    c.quoteRules.setSmileys(&c.escapedCodes);
    c.quoteRules.smileys = nullptr;
    const QString prefix = html::escapeAttribute(resourcePrefix);
    // The head links style.css and animation.js from resourcePrefix, and its policy allows own
    // script, matching the onload handler it installs.
    c.plainHead = QStringLiteral("<html><HEAD>") + policyMeta(true) + QStringLiteral("<link rel=\"stylesheet\" href=\"")
        + prefix + QStringLiteral("style.css\"><SCRIPT LANGUAGE=JavaScript SRC=\"") + prefix
        + QStringLiteral("animation.js\"></SCRIPT></HEAD><BODY onload=\"") + onloadHandler() + QStringLiteral("\">");
    m_smileyCache = std::move(c);
    return m_smileyCache;
}

QList<TUnSmiley> TTraitementMessage::displaySmileys() const
{
    return smileyCache().list;
}

QString TTraitementMessage::plainToHtml(const QString &text) const
{
    const QList<TUnSmiley> smileys = displaySmileys();
    // The text is escaped first, so it shows as written with only links, emphasis and smileys
    // added.
    return TEnrichissement::run(html::escape(text), enrichment(&smileys, true));
}

bool TTraitementMessage::format(QStringList &lines, bool isHtml, TArticleAffiche &article)
{
    // m_written is reset per page, so it lists only the face file written for this page.
    m_written.clear();
    if (isHtml)
        formatHtml(lines, article);
    else
        formatPlain(lines, article);
    bool has = false;
    // has tells whether a visible attachment was not shown inline. Only plain pages are closed
    // here; HTML pages keep their own end.
    lines.append(attachmentList(article, has));
    if (!isHtml)
        lines.append(QStringLiteral("</body></html>"));
    return has;
}

QString TTraitementMessage::replaceMarkers(const QString &text, const TArticleAffiche &article) const
{
    // Text without "_666" holds no marker and comes back unchanged.
    if (!text.contains(u"_666"))
        return text;
    // Markers are honoured only for files the decoder wrote for this article: a marker typed into
    // an article stays text.
    auto known = [&article](const QString &name) {
        if (!isSafeFileName(name))
            return false;
        for (const QString &f : article.fichiers)
            if (f.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        for (const TAttachementAffiche &a : article.attachments)
            if (a.TypeAttachement == taaSectionBeginEnd && a.Fichier.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString out = text;
    log(QStringLiteral("2/3 Remplacement des balises d'images"));
    // A picture marker sits on one line, and a CR LF right after it is removed with it; a name the
    // decoder did not write leaves the marker as text.
    static const QRegularExpression img(QStringLiteral("IMG_BEGIN_666([^\\r\\n]*?)IMG_END_666(\\r\\n)?"));
    QString next;
    qsizetype last = 0;
    for (auto it = img.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        // The name is still escaped from escapeJoin, so it is unescaped for the comparison and
        // escaped again for the attribute.
        const QString name = unescapeHtml(m.captured(1));
        if (!known(name))
            continue;
        next += QStringView(out).mid(last, m.capturedStart() - last);
        next += QStringLiteral("<hr size=\"1\" width=\"50%\" id=\"sepimg\"><p align=\"center\">");
        next += article.pictureTag ? article.pictureTag(name)
                                   : QStringLiteral("<img src=\"./") + html::escapeAttribute(name)
                + QStringLiteral("\" alt=\"") + html::escapeAttribute(name) + QStringLiteral("\">");
        next += QStringLiteral("</p>");
        last = m.capturedEnd();
    }
    next += QStringView(out).mid(last);
    out = next;

    log(QStringLiteral("3/3 Remplacement des balises fichiers autres"));
    static const QRegularExpression other(
        QStringLiteral("ELSE_BEGIN_666([^\\r\\n]*?)ELSE_TMP_666([^\\r\\n]*?)ELSE_END_666(\\r\\n)?"));
    next.clear();
    last = 0;
    for (auto it = other.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const QString name = unescapeHtml(m.captured(2));
        QString href = name;
        href.replace(u' ', QStringLiteral("%20"));
        // The marker is honoured only when its href equals the name with blanks as %20: "my
        // file.txt" needs "my%20file.txt".
        if (!known(name) || unescapeHtml(m.captured(1)) != href)
            continue;
        next += QStringView(out).mid(last, m.capturedStart() - last);
        next += QStringLiteral("<hr size=\"1\" width=\"50%\" id=\"sepautre\"><p align=\"center\"><a href=\"")
            + html::escapeAttribute(href) + QStringLiteral("\">") + html::escape(name) + QStringLiteral("</a></p>");
        last = m.capturedEnd();
    }
    next += QStringView(out).mid(last);
    return next;
}

bool TTraitementMessage::colourQuotes(QStringView text, QStringList &out) const
{
    const bool normal = options.CitationNormale;
    const int k = options.StyleFormatage;
    const SmileyCache &cache = smileyCache();
    // The cached rules are copied and pointed at the cache's escaped codes, as these lines are
    // escaped text.
    QuotePrefixRules rules = cache.quoteRules;
    rules.smileys = &cache.escapedCodes;
    std::vector<QStringView> lines;
    lines.reserve(size_t(text.size() / 32 + 8));
    forEachLine(text, [&lines](QStringView l) { lines.push_back(l); });
    qsizetype sep = -1;
    // Same search as findSignatureSeparator, over views: the lowest separator among the last 16
    // lines.
    for (qsizetype i = qsizetype(lines.size()) - 1, stop = std::max<qsizetype>(0, qsizetype(lines.size()) - 16);
         i >= stop; --i) {
        if (lines[size_t(i)] == u"-- " || lines[size_t(i)] == u"--") {
            sep = i;
            break;
        }
    }
    const qsizetype bodyEnd = sep >= 0 ? sep : qsizetype(lines.size());
    bool prevHidden = false;
    for (qsizetype i = 0; i < bodyEnd; ++i) {
        const QStringView line = lines[size_t(i)];
        const QuotePrefix p = findQuotePrefix(line, rules);
        if (p.depth == 0) {
            // A blank line right after hidden lines is dropped with them.
            if (prevHidden && isBlank(line)) {
                prevHidden = false;
                continue;
            }
            TextWriter o(line.size() + 4);
            o.append(line);
            o.append(u"<br>");
            out << o.take();
            prevHidden = false;
            continue;
        }
        const QStringView before = line.left(p.start);
        const QStringView after = line.mid(p.end);
        const bool restBlank = isBlank(before) && isBlank(after);
        // With StyleFormatage 3, depth 2 and deeper are hidden, and 2 hides every quote; a quote
        // line with nothing but its marks, right after hidden ones, is hidden too.
        const bool hidden = (k >= 2 && p.depth >= k - 1) || (prevHidden && restBlank);
        if (hidden) {
            // One notice per hidden run, at the depth of its first line.
            if (options.AfficherInfoSuppressionQuotage && !prevHidden) {
                TextWriter o(64 + 20 * p.depth);
                appendOpenDivs(o, p.depth, normal);
                o.append(rs("[princ82]Zone supprimée ..."));
                appendCloseDivs(o, p.depth, normal);
                out << o.take();
            }
            prevHidden = true;
            continue;
        }
        // Written to its exact size: the divs, the text, the closing divs.
        const qsizetype divs = normal ? 13 + 4 * p.depth + 6 : 19 * p.depth;
        TextWriter o(divs + (restBlank ? 6 : before.size() + after.size()));
        appendOpenDivs(o, p.depth, normal);
        // The marks themselves are dropped, since the divs show the level; a quote line with
        // nothing else gets "&nbsp;" as content.
        if (restBlank) {
            o.append(u"&nbsp;");
        } else {
            o.append(before);
            o.append(after);
        }
        appendCloseDivs(o, p.depth, normal);
        out << o.take();
        prevHidden = false;
    }
    bool signatureOpen = false;
    if (sep < 0) {
        out << QStringLiteral("</div>");
    } else {
        // The separator closes the two message divs and opens the signature div; a later line
        // starting "<hr size=\"1\"" closes the signature, so what follows sits outside it.
        out << QStringLiteral("</div></div><div id=\"signature\"><div id=\"separateur\">") + lines[size_t(sep)]
                + QStringLiteral("</div>");
        signatureOpen = true;
        for (size_t i = size_t(sep) + 1; i < lines.size(); ++i) {
            if (!signatureOpen)
                out << lines[i].toString();
            else if (lines[i].startsWith(u"<hr size=\"1\"")) {
                out << QStringLiteral("</div>") + lines[i] + QStringLiteral("<br>");
                signatureOpen = false;
            } else {
                out << lines[i] + QStringLiteral("<br>");
            }
        }
    }
    // Tells formatPlain whether the signature div is still open, so it writes only the closing div
    // still needed.
    return signatureOpen;
}

void TTraitementMessage::formatPlain(QStringList &lines, TArticleAffiche &article)
{
    const bool on = options.StyleFormatage != 0;
    const SmileyCache &smileys = smileyCache();
    if (on) {
        // Both passes get the smiley codes, so a smiley at a line start is not taken for a quote.
        if (article.formatPlain.compare(u"flowed", Qt::CaseInsensitive) == 0)
            joinFlowedLines(lines, article.delSP, smileys.codes);
        else
            rejoinBrokenQuotes(lines, smileys.codes);
        removeTrailingLines(lines);
    }
    qsizetype first = 0;
    // Leading blank lines are left out of the escaped text.
    while (first < lines.size() && isBlank(lines[first]))
        ++first;

    log(QStringLiteral("1/3 Codage des caractères spéciaux"));
    bool markers = false;
    QString text = escapeJoin(lines, first, markers);
    if (markers)
        text = replaceMarkers(text, article);

    QStringList page;
    page.reserve(lines.size() - first + 8);
    page << smileys.plainHead;
    // With formatting off, each line is only escaped, keeps its blanks and gets a <br>, after the
    // common head; no header block is shown.
    if (!on) {
        log(QStringLiteral("Remplacement des doubles-espaces"));
        forEachLine(text, [&page](QStringView l) {
            QString line = l.toString();
            keepBlanks(line, true);
            page << line;
        });
        lines = std::move(page);
        return;
    }

    log(QStringLiteral("Remplacement des CID"));
    bool anyRef = false;
    // CID replacement runs only when some attachment has a Content-ID or a Location longer than
    // one character.
    for (const TAttachementAffiche &a : article.attachments)
        anyRef = anyRef || !a.ContentId.isEmpty() || a.Location.size() > 1;
    if (anyRef) {
        CidOptions co;
        co.forceDetection = options.ForceDetectionCID;
        co.removeSounds = options.EnleverSonHTML;
        text = replaceCid(text, article.attachments, co);
    }
    log(QStringLiteral("Remplacement des smileys"));
    text = TEnrichissement::run(text, enrichment(&smileys.list, true));
    log(QStringLiteral("Mise en couleur des réponses"));
    // The header block holds the page's second line (and any line breaks of its own).
    forEachLine(headerBlock(article), [&page](QStringView l) { page << l.toString(); });
    const qsizetype bodyStart = page.size();
    const bool signatureOpen = colourQuotes(text, page);
    // page[bodyStart] exists because colourQuotes always appends at least its closing line.
    page[bodyStart].prepend(options.CitationNormale ? QStringLiteral("<div id=\"lemessage\"><div id=\"lemessage3\">")
                                                    : QStringLiteral("<div id=\"lemessage\"><div id=\"lemessage2\">"));
    page.last() += signatureOpen ? QStringLiteral("</div>") : QStringLiteral("</div></div>");
    log(QStringLiteral("Remplacement des doubles-espaces"));
    // Index 0 is the head and 1 the header block's first line (forEachLine gives one line even for
    // an empty block); breaks were written by colourQuotes, so none is added.
    for (qsizetype i = 2; i < page.size(); ++i)
        keepBlanks(page[i], false);
    lines = std::move(page);
}

void TTraitementMessage::formatHtml(QStringList &lines, TArticleAffiche &article)
{
    const bool on = options.StyleFormatage != 0;
    const bool touch = on && !options.Test_HTMLJamaisModifie;
    // Joined with CR LF so the head and BASE are found across lines.
    QString doc = lines.join(QStringLiteral("\r\n"));

    const qsizetype headEnd = doc.indexOf(u"</HEAD>", 0, Qt::CaseInsensitive);
    // "<BASE" is matched case-sensitively and only before "</HEAD>" (anywhere when there is none);
    // it is removed through its '>', or to the end when unclosed.
    const qsizetype base = doc.indexOf(u"<BASE");
    if (base >= 0 && (headEnd < 0 || base < headEnd)) {
        const qsizetype gt = doc.indexOf(u'>', base + 7);
        doc.remove(base, (gt < 0 ? doc.size() : gt + 1) - base);
    }
    if (on) {
        log(QStringLiteral("Remplacement des CID"));
        CidOptions co;
        co.forceDetection = options.ForceDetectionCID;
        co.removeSounds = options.EnleverSonHTML;
        doc = replaceCid(doc, article.attachments, co);
    }
    log(QStringLiteral("Nettoyage du HTML"));
    // Sanitising runs after CID replacement, so rewritten references are checked too, and it runs
    // even with formatting off.
    doc = THtmlSanitizer::clean(doc, options.ImagesDistantes);

    if (touch) {
        const QString prefix = html::escapeAttribute(resourcePrefix);
        const QString inject = QStringLiteral("<link rel=\"stylesheet\" href=\"") + prefix
            + QStringLiteral("style.css\"><style type=\"text/css\">img {behavior:url(\"") + prefix
            + QStringLiteral("pngbehavior.htc\");}</style>");
        // The first "<HEAD>", in any case, is replaced by an upper-case tag followed by the
        // injection; without one, a whole head is prepended.
        const qsizetype head = doc.indexOf(u"<HEAD>", 0, Qt::CaseInsensitive);
        if (head >= 0)
            doc.replace(head, 6, QStringLiteral("<HEAD>") + inject);
        else
            doc.prepend(QStringLiteral("<HEAD>") + inject + QStringLiteral("</HEAD>"));
        log(QStringLiteral("Remplacement des smileys"));
        const QList<TUnSmiley> smileys = displaySmileys();
        TEnrichissement::Settings s = enrichment(&smileys, true);
        // plainText is off because doc is HTML, not escaped text.
        s.plainText = false;
        doc = TEnrichissement::run(doc, s);
        doc.prepend(headerBlock(article) + QStringLiteral("\r\n"));
    }
    // The policy comes before anything of the article: a browser takes a leading meta into the head.
    doc.prepend(policyMeta(false, options.ImagesDistantes));
    // Split back at CR LF so format can append the attachment list as lines.
    lines = doc.split(QStringLiteral("\r\n"));
}

QString TTraitementMessage::headerText(const TArticleAffiche &article) const
{
    struct Line {
        QString name;   // lower case, with its colon
        QString value;  // decoded and escaped
    };
    QList<Line> parsed;
    for (const QString &raw : article.headerLines) {
        // "Subject: Hi" gives name "subject:" and value "Hi"; a line without a blank has an empty
        // value. Values are cut to 1000 characters before decoding, NULs become blanks, and the
        // result is escaped.
        const qsizetype blank = raw.indexOf(u' ');
        Line l;
        l.name = (blank < 0 ? raw : raw.left(blank)).toLower();
        QString value = blank < 0 ? QString() : raw.mid(blank + 1).left(1000);
        if (article.decodeHeader)
            value = article.decodeHeader(value);
        value.replace(QChar(0), u' ');
        l.value = html::escape(value);
        parsed.append(l);
    }
    QString txt;
    const QString br = QStringLiteral(" <BR>");
    // The first header of that name wins.
    auto valueOf = [&parsed](QStringView name) -> std::optional<QString> {
        for (const Line &l : parsed)
            if (l.name == name)
                return l.value;
        return std::nullopt;
    };
    switch (options.AffichageEntete) {
    // Summary: the reader headers joined by " | " (or the rs("inconnu") text), then Newsgroups,
    // Followup-To and Reply-To when present.
    case 1: {
        QStringList readers;
        for (QStringView n : {QStringView(u"x-newsreader:"), QStringView(u"user-agent:"), QStringView(u"x-mailer:")})
            if (const auto v = valueOf(n))
                readers << *v;
        txt += QStringLiteral("NewsReader : ") + (readers.isEmpty() ? html::escape(rs("inconnu")) : readers.join(u" | "))
            + br;
        if (const auto v = valueOf(u"newsgroups:"))
            txt += QStringLiteral("Newsgroups : ") + *v + br;
        if (const auto v = valueOf(u"followup-to:"))
            txt += QStringLiteral("Followup-To : ") + *v + br;
        if (const auto v = valueOf(u"reply-to:"))
            txt += QStringLiteral("Reply-To : ") + *v + br;
        break;
    }
    // InverserEntete false shows only headers listed among the visible entries, labelled by their
    // Libelle and ordered by position. True shows only the unlisted ones, all keyed 1, so they
    // sort by name.
    case 3: {
        QStringList keyed;
        for (const Line &l : parsed) {
            int p = m_smileys ? m_smileys->positionEntete(l.name) : 0;
            const bool found = p > 0;
            if (found == options.InverserEntete)
                continue;
            QString label = l.name;
            if (found) {
                int visible = 0;
                // The label is found by counting visible entries again up to p, as positionEntete
                // counts.
                for (const TUneEntete &e : m_smileys->entetes())
                    if (e.Visible && ++visible == p)
                        label = html::escape(e.Libelle);
            } else {
                p = 1;
            }
            // Positions become three digits, capped at 999, so a string sort orders by position
            // and then label; position 7 gives "007". The key is cut off when appended.
            keyed << QStringLiteral("%1").arg(std::min(p, 999), 3, 10, QChar(u'0')) + label + QStringLiteral(" : ")
                    + l.value + br;
        }
        std::sort(keyed.begin(), keyed.end());
        for (const QString &k : keyed)
            txt += k.mid(3);
        break;
    }
    default:
        // Mode 2 and any other value: every header in article order.
        for (const Line &l : parsed)
            txt += html::escape(l.name) + u' ' + l.value + br;
        break;
    }
    return txt;
}

QString TTraitementMessage::headerBlock(const TArticleAffiche &article)
{
    // Nothing is shown when headers are off or the article has none.
    if (options.AffichageEntete == 0 || article.headerLines.isEmpty())
        return {};
    QString txt = headerText(article);
    if (options.MiseEnFormeURLEntete) {
        const QList<TUnSmiley> smileys = displaySmileys();
        txt = TEnrichissement::run(txt, enrichment(&smileys, false));
    }
    int width = 69;
    QString img;
    if (!m_faces.isEmpty()) {
        // The file name cycles XFace1, XFace2, XFace3, XFace1, so each new page uses a file other
        // than the one just shown.
        m_faceCounter = m_faceCounter % 3 + 1;
        const QString name = QStringLiteral("XFace") + QString::number(m_faceCounter) + QStringLiteral(".bmp");
        QDir().mkpath(displayFolder);
        // Only a saved picture is recorded and widens the cell to its width plus 21; otherwise the
        // empty cell keeps width 69.
        if (m_faces.image().save(displayFolder + name, "BMP")) {
            m_written << name;
            width = m_faces.image().width() + 21;
            img = QStringLiteral("<div id=\"bface\" align=\"center\"><img src=\"./") + name
                + QStringLiteral("\" id=\"xface\"></div>");
        }
    }
    const QString faceCell = QStringLiteral("<td id=\"faces\" width=\"") + QString::number(width) + QStringLiteral("\">")
        + img + QStringLiteral("</td>");
    const QString textCell = QStringLiteral("<td id=\"xentetes\">") + txt + QStringLiteral("</td>");
    return QStringLiteral("<table id=\"ENTETE\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" class=\"ENTETE\">"
                          "<tr id=\"faceetentete\">")
        + (options.FaceAGauche ? faceCell + textCell : textCell + faceCell)
        + QStringLiteral("</tr></table><hr size=\"1\" width=\"90%\" align=\"center\" noshade id=\"sepent\"><BR>");
}

QString TTraitementMessage::attachmentList(TArticleAffiche &article, bool &has) const
{
    // A builder set on the article replaces this whole list.
    if (article.attachmentList)
        return article.attachmentList(has);
    has = false;
    QString out;
    for (const TAttachementAffiche &a : article.attachments) {
        // has is set by any visible attachment not shown inline, even one left out below (section
        // markers, unsafe names).
        if (!a.Visible || a.Affiche)
            continue;
        has = true;
        if (a.TypeAttachement == taaSectionBeginEnd || !isSafeFileName(a.Fichier))
            continue;
        out += QStringLiteral("<hr size=\"1\" width=\"50%\"><p align=\"center\">");
        const QString name = html::escapeAttribute(a.Fichier);
        // Pictures get an img tag (or pictureTag's); other files get a link labelled by the part
        // after the last '/'.
        if (isPictureName(a.Fichier)) {
            out += article.pictureTag ? article.pictureTag(a.Fichier)
                                      : QStringLiteral("<img src=\"./") + name + QStringLiteral("\" alt=\"") + name
                    + QStringLiteral("\">");
        } else {
            out += html::escape(rs("Fichier")) + QStringLiteral(" : <A href=\"") + name + QStringLiteral("\">")
                + html::escape(a.Fichier.section(u'/', -1)) + QStringLiteral("</A>");
        }
        out += QStringLiteral("</p>");
    }
    return out;
}

} // namespace vostrel
