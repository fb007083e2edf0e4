/*
 * Rewrites an HTML body so that references to attachments point at their saved files. CidScanner
 * walks a copy of the text once, tracking whether it is inside a tag and inside a quoted value. At
 * each src, href or background attribute, and at "cid:" met in text (or, with forceDetection,
 * anywhere in a tag), examine() compares the value with each attachment's Content-ID and Location.
 * A match marks the attachment as shown and either puts the escaped file name in place of the
 * reference or, with removePictures, deletes the whole tag. examine then reports through m_leftTag
 * and m_openedQuote how run() must change its tag and quote state before it resumes.
 */
#include "display/page/CidReferences.h"

#include "display/page/Enrichissement.h"
#include "shell/ResourceString.h"

namespace vostrel {

namespace {

bool matchCi(QStringView text, qsizetype pos, QStringView word)
{
    // Bounds are checked first, so a negative position or a word running past the text end is
    // simply no match.
    return pos >= 0 && pos + word.size() <= text.size()
        && text.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

bool isAttrNameChar(QChar c)
{
    // One of these just before a candidate makes it the tail of a longer name: "data-src" is not
    // taken as "src".
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':';
}

// An attribute name at pos, standing alone and followed by a tab, a blank or '='.
bool attributeAt(QStringView text, qsizetype pos, QStringView name)
{
    if (!matchCi(text, pos, name) || (pos > 0 && isAttrNameChar(text[pos - 1])))
        return false;
    const qsizetype after = pos + name.size();
    // A name at the very end of the text, or followed by a line break or '>', is not taken.
    return after < text.size() && (text[after] == u'\t' || text[after] == u' ' || text[after] == u'=');
}

bool isTerminator(QChar c)
{
    // Ends a Content-ID match, so a longer ID that merely starts with a shorter one is not
    // mistaken for it.
    return c.unicode() < 32 || c == u' ' || c == u'"' || c == u'\'' || c == u'<' || c == u'=' || c == u'>';
}

class CidScanner {
public:
    // The text is copied into s and rewritten there; attachments and options are held by
    // reference, so they must outlive the scanner, and the Affiche flags land on the caller's
    // list.
    CidScanner(const QString &text, QList<TAttachementAffiche> &attachments, const CidOptions &o)
        : s(text), m_attachments(attachments), m_o(o)
    {
    }

    QString run(bool *hasSound)
    {
        bool inTag = false;
        // The quote character of the value the scanner is inside; null when it is in no quoted
        // value.
        QChar quote;
        // Resumes after an examined value; false when nothing was replaced there.
        auto resume = [&](qsizetype result, qsizetype &i) {
            if (result < 0)
                return false;
            // One before the result because the loop's ++i follows.
            i = result - 1;
            // The deleted tag took its closing '>' with it, so the scanner is outside any tag
            // again.
            if (m_leftTag) {
                inTag = false;
                m_leftTag = false;
            } else if (!m_openedQuote.isNull()) {
                // examine consumed the opening quote, so the scanner must count itself inside that
                // value to meet its closing quote.
                quote = m_openedQuote;
            }
            return true;
        };
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            if (!inTag) {
                if (c == u'<') {
                    inTag = true;
                    quote = QChar();
                    // Remembered for removePictures, which deletes the tag from here.
                    m_tagStart = i;
                    m_tagIsSound = false;
                } else if (matchCi(s, i, u"cid:")) {
                    // A quote just before "cid:" means the value is already quoted, so no quotes
                    // are added around the file name; with no match, i += 3 and the loop step skip
                    // the four characters of "cid:".
                    if (!resume(examine(i, QString(), i > 0 && (s[i - 1] == u'"' || s[i - 1] == u'\'')), i))
                        i += 3;
                }
                continue;
            }
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                else if (m_o.forceDetection && matchCi(s, i, u"cid:") && !resume(examine(i, QString(), true), i))
                    i += 3;
                continue;
            }
            if (c == u'>') {
                inTag = false;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
                // The letter after the opening quote becomes 'X', so the value no longer reads
                // SHOWDISPLAY.
                if (c == u'"' && matchCi(s, i, u"\"SHOWDISPLAY\""))
                    s[i + 1] = u'X';
            } else if (attributeAt(s, i, u"src") || attributeAt(s, i, u"href") || attributeAt(s, i, u"background")) {
                // Length of the name found: 10 for background, 3 for src, 4 for href; the
                // lowercased name lets examine tell src, which leaves a placeholder when removed,
                // from the others.
                const qsizetype len = attributeAt(s, i, u"background") ? 10 : (attributeAt(s, i, u"src") ? 3 : 4);
                const QString name = s.mid(i, len).toLower();
                if (!resume(examine(i + len, name, false), i))
                    i += len - 1;
            } else if (attributeAt(s, i, u"bgsound")) {
                // The bgsound tag name marks the current tag as a background sound until the next
                // '<'; i += 6 and the loop step land just past its seven letters.
                m_tagIsSound = true;
                m_hasSound = true;
                i += 6;
            } else if (m_o.forceDetection && matchCi(s, i, u"cid:")) {
                if (!resume(examine(i, QString(), false), i))
                    i += 3;
            }
        }
        if (hasSound)
            *hasSound = m_hasSound;
        return s;
    }

private:
    // Examines the value at pos; returns where scanning resumes.
    qsizetype examine(qsizetype pos, const QString &attribute, bool quotedBefore)
    {
        // Cleared first, so a value without its own opening quote leaves the scanner's quote state
        // alone.
        m_openedQuote = QChar();
        qsizetype j = pos;
        // Skips the blanks and '=' between an attribute name and its value; for a "cid:" reached
        // directly, j stays at pos.
        while (j < s.size() && (s[j] == u'\t' || s[j] == u' ' || s[j] == u'='))
            ++j;
        bool quoted = quotedBefore;
        QChar opened;
        if (j < s.size() && (s[j] == u'"' || s[j] == u'\'')) {
            quoted = true;
            opened = s[j];
            ++j;
        }
        // Attachments are tried in list order and the first match wins.
        for (TAttachementAffiche &a : m_attachments) {
            qsizetype len = 0;
            if (!a.ContentId.isEmpty()) {
                const QString key = QStringLiteral("cid:") + a.ContentId;
                const qsizetype after = j + key.size();
                // Example: "cid:part1" matches in "cid:part1>" or at the text end, but not in
                // "cid:part12".
                if (matchCi(s, j, key) && (after >= s.size() || isTerminator(s[after])))
                    len = key.size();
            }
            // A Location needs at least two characters and is matched as a prefix with no
            // terminator check; only its own characters are replaced.
            if (len == 0 && a.Location.size() > 1 && matchCi(s, j, a.Location))
                len = a.Location.size();
            if (len == 0)
                continue;
            a.Affiche = true;
            // Removal applies only to a named attribute inside a tag; a "cid:" met in text or
            // found by forced detection is rewritten normally.
            if (m_o.removePictures && m_tagStart >= 0 && !attribute.isEmpty()) {
                const qsizetype gt = s.indexOf(u'>', j);
                // Everything from the tag's '<' through the first '>' after the value, or to the
                // text end, is replaced; only src leaves a visible placeholder.
                const qsizetype end = gt < 0 ? s.size() : gt + 1;
                const QString replacement = attribute == u"src" ? rs("[princ18](image supprimée)") : QString();
                s.replace(m_tagStart, end - m_tagStart, replacement);
                m_leftTag = true;
                return m_tagStart + replacement.size();
            }
            // A background-sound tag with removeSounds keeps its attribute but gets an empty file
            // name.
            const QString file = (m_tagIsSound && m_o.removeSounds) ? QString() : html::escapeAttribute(a.Fichier);
            // Example: src=cid:part1 with Fichier "a.jpg" becomes src="a.jpg"; inside an existing
            // quote only a.jpg is written.
            const QString replacement = quoted ? file : u'"' + file + u'"';
            s.replace(j, len, replacement);
            // Passed back so run() stays inside the quoted value whose opening quote was consumed
            // here.
            m_openedQuote = opened;
            return j + replacement.size();
        }
        // No attachment matched; the caller then steps past the name or "cid:".
        return -1;
    }

    QString s;
    QList<TAttachementAffiche> &m_attachments;
    const CidOptions &m_o;
    qsizetype m_tagStart = -1;
    bool m_tagIsSound = false;
    bool m_hasSound = false;
    bool m_leftTag = false;
    QChar m_openedQuote;
};

} // namespace

QString replaceCid(const QString &text, QList<TAttachementAffiche> &attachments, const CidOptions &options,
                   bool *hasSound)
{
    // A fresh scanner for each call, so no state carries over from one text to the next.
    return CidScanner(text, attachments, options).run(hasSound);
}

} // namespace vostrel
