/*
 * Keeps an ini document as a list of lines so it can be written back unchanged except where
 * edited. parse splits the bytes into Line records holding raw bytes, decoded text, line ending
 * and a kind. serialize joins raw bytes and endings again. Lookups scan the list linearly and
 * compare names without case. setValue rewrites only the found key line, or inserts new lines
 * using the file's own line ending. parse clears the earlier content, so queries reflect the last
 * parse plus later edits.
 */
#include "shell/IniFile.h"

#include "shell/SystemText.h"

namespace vostrel {

IniFile::Line IniFile::classify(const QByteArray &raw, const QByteArray &eol)
{
    Line l;
    l.raw = raw;
    l.eol = eol;
    l.text = fromSystemBytes(raw);
    const QString t = l.text.trimmed();
    // A section needs a ']' after the '['; "[]" still counts as a section with an empty name, and
    // "[abc" without ']' stays Other.
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            l.kind = Line::Section;
            l.name = t.mid(1, close - 1).trimmed();
        }
    } else if (!t.isEmpty() && t[0] != u';' && t[0] != u'#') {
        // The '=' is looked for in the untrimmed text and must not be its first character; lines
        // starting with ';' or '#' after trimming are comments and stay Other.
        const qsizetype eq = l.text.indexOf(u'=');
        if (eq > 0) {
            l.kind = Line::Key;
            l.name = l.text.left(eq).trimmed();
        }
    }
    return l;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    qsizetype offset = 0;
    // A UTF-8 byte-order mark is not part of the first line's text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = offset = 3;
    while (start < n) {
        qsizetype nl = bytes.indexOf('\n', start);
        QByteArray raw, eol;
        if (nl < 0) {
            raw = bytes.mid(start);
            start = n;
        } else {
            qsizetype end = nl;
            // "a\r\n" gives raw "a" and eol "\r\n"; the end > start test keeps an empty "\n" line
            // from reading before its own start.
            if (end > start && bytes[end - 1] == '\r') {
                --end;
                eol = "\r\n";
            } else {
                eol = "\n";
            }
            raw = bytes.mid(start, end - start);
            start = nl + 1;
        }
        m_lines.append(classify(raw, eol));
    }
    if (offset && !m_lines.isEmpty())
        m_lines.first().raw.prepend("\xEF\xBB\xBF");
}

QByteArray IniFile::serialize() const
{
    QByteArray out;
    for (const Line &l : m_lines) {
        out += l.raw;
        out += l.eol;
    }
    return out;
}

// New lines copy the first ending found, so a CRLF file stays CRLF; an empty document or one
// unterminated line falls back to "\n".
QByteArray IniFile::defaultEol() const
{
    for (const Line &l : m_lines)
        if (!l.eol.isEmpty())
            return l.eol;
    return "\n";
}

qsizetype IniFile::findSection(QStringView section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && m_lines[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Only the first section of that name is searched, and the scan stops at the next header, so a key
// repeated in a later section of the same name is never found.
qsizetype IniFile::findKey(QStringView section, QStringView key) const
{
    qsizetype i = findSection(section);
    if (i < 0)
        return -1;
    for (++i; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.kind == Line::Section)
            return -1;
        if (l.kind == Line::Key && l.name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return std::nullopt;
    const QString &t = m_lines[i].text;
    // Everything after the first '=' is returned untrimmed, so "a = b=c" gives " b=c".
    return t.mid(t.indexOf(u'=') + 1);
}

bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray eol = defaultEol();
    const qsizetype k = findKey(section, key);
    if (k >= 0) {
        Line &l = m_lines[k];
        // The existing key spelling and spacing before '=' are kept; re-classifying refreshes raw,
        // so this one line is re-encoded while the others keep their bytes.
        const QString keyPart = l.text.left(l.text.indexOf(u'='));
        const QString text = keyPart + u'=' + value;
        if (text == l.text)
            return false;
        l = classify(toSystemBytes(text), l.eol);
        return true;
    }
    const QByteArray newLine = toSystemBytes(QString(key + u'=' + value));
    qsizetype s = findSection(section);
    if (s < 0) {
        // Without an ending the last line would join the new header on output.
        if (!m_lines.isEmpty() && m_lines.last().eol.isEmpty())
            m_lines.last().eol = eol;
        m_lines.append(classify(toSystemBytes(QString(u'[' + section + u']')), eol));
        m_lines.append(classify(newLine, eol));
        return true;
    }
    // After the last non-blank line of the section.
    qsizetype insertAt = s + 1;
    // For "[S]", "a=1", "", "[T]" the new key goes at index 2, after "a=1" and before the blank
    // line that separates the sections.
    for (qsizetype i = s + 1; i < m_lines.size() && m_lines[i].kind != Line::Section; ++i)
        if (!m_lines[i].text.trimmed().isEmpty())
            insertAt = i + 1;
    if (insertAt == m_lines.size() && !m_lines.isEmpty() && m_lines.last().eol.isEmpty())
        m_lines.last().eol = eol;
    m_lines.insert(insertAt, classify(newLine, eol));
    return true;
}

bool IniFile::remove(QStringView section, QStringView key)
{
    // Only the first matching key in the first matching section goes; any duplicate stays.
    const qsizetype k = findKey(section, key);
    if (k < 0)
        return false;
    m_lines.removeAt(k);
    return true;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line &l : m_lines)
        if (l.kind == Line::Section)
            out << l.name;
    return out;
}

QStringList IniFile::keys(QStringView section) const
{
    QStringList out;
    qsizetype i = findSection(section);
    if (i < 0)
        return out;
    for (++i; i < m_lines.size() && m_lines[i].kind != Line::Section; ++i)
        if (m_lines[i].kind == Line::Key)
            out << m_lines[i].name;
    return out;
}

} // namespace vostrel
