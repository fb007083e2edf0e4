/*
 * Turns the events of the MIME reader into a message body, saved files and a list of attachments.
 * Each header or part header line goes through readPartLine, which sets the part's type, names,
 * disposition and Content-ID, and setOutputForType then picks the buffer that the part's lines go
 * into: m_text for text or HTML, m_attach for files, or none. At each part end, the first plain
 * and first HTML parts become MessagePlain and MessageHtml, split into lines, and every other kept
 * part is written under RepDestination with a name from NomUnique. Inline uuencode and yEnc blocks
 * are written straight to their own files and leave markers in the text. Reset throws unless
 * EncodageDecodage is set; ImageTag and AttachementsHtml build HTML from the files and entries
 * collected.
 */
#include "display/mime/MonMimeDecode.h"

#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include "display/charset/EncodageDecodage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>
#include <stdexcept>

namespace vostrel {

namespace {

// Fallback file name, used whenever a name cleans down to nothing or a file cannot be opened under
// its own name.
const QString kNoName = QStringLiteral("xxx.xxx");

// Extension from the last dot, dot included: "a.b.jpg" gives ".jpg"; a name with no dot gives an
// empty string.
QString extensionOf(const QString &name)
{
    const int dot = int(name.lastIndexOf(u'.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// Trailing blanks are dropped and the extension is lower-cased first, so "Cat.JPG  " counts as a
// picture.
bool hasPictureExtension(const QString &name)
{
    static const QStringList exts = {QStringLiteral(".gif"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                     QStringLiteral(".bmp"), QStringLiteral(".tif"), QStringLiteral(".png"),
                                     QStringLiteral(".ico"), QStringLiteral(".jpe")};
    QString n = name;
    while (n.endsWith(u' '))
        n.chop(1);
    const QString ext = extensionOf(n).toLower();
    return exts.contains(ext);
}

// Value of "key=" in a lower-cased header line: up to the next ";", trimmed, one pair of
// double quotes removed.
bool paramValue(const QByteArray &lowerLine, QByteArrayView key, QByteArray &value)
{
    // Plain substring search: the first place the key appears wins. Example: key "charset=" in
    // `text/plain; charset="utf-8"; format=flowed` gives utf-8.
    const qsizetype at = lowerLine.indexOf(key);
    if (at < 0)
        return false;
    const qsizetype from = at + key.size();
    qsizetype end = lowerLine.indexOf(';', from);
    if (end < 0)
        end = lowerLine.size();
    QByteArray v = lowerLine.mid(from, end - from);
    // Control character 1 marks a header fold; turning it into a blank lets trimmed() remove it at
    // either end.
    for (char &c : v)
        if (c == '\x01')
            c = ' ';
    v = v.trimmed();
    // Quotes are removed only when they stand at both ends; a lone opening quote stays.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    value = v;
    return true;
}

// The value of a header line: after the colon and the blanks or folds that follow it
// ("Content-Type:text/plain" is a header too).
QByteArray headerValue(const QByteArray &line)
{
    // Every byte up to blank is skipped, so tabs, CR, LF and fold markers after the colon go too:
    // "Content-Type:\x01 text/plain" gives "text/plain". With no colon the result is empty.
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return QByteArray();
    qsizetype i = colon + 1;
    while (i < line.size() && uchar(line[i]) <= ' ')
        ++i;
    return line.mid(i);
}

// Trimmed and lower-cased, so callers compare it with lower-case literals; a line with no colon
// gives an empty name.
QByteArray headerName(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.left(colon).trimmed().toLower();
}

// Cuts at whichever separator comes last, forward slash or backslash: "C:\dir/x.gif" gives
// "x.gif".
QString lastPathElement(QString s)
{
    const int cut = int(qMax(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\')));
    if (cut >= 0)
        s = s.mid(cut + 1);
    return s;
}

} // namespace

TMonMimeDecode::TMonMimeDecode(QObject *parent) : TMimeDecode(parent)
{
    // This subclass always wants uuencode and yEnc blocks in text to be detected.
    m_inlineDecode = true;
}

TMonMimeDecode::~TMonMimeDecode()
{
    // An inline block still open at destruction has its file closed here.
    closeInlineFile();
}

// Uses EncodageDecodage when it is set; otherwise it reduces the bytes, decoded with the system
// encoding, to a safe base name.
QString TMonMimeDecode::cleanFileName(QByteArrayView raw) const
{
    return EncodageDecodage ? EncodageDecodage->CleanFileName(raw) : SafeBaseName(fromSystemBytes(raw));
}

QString TMonMimeDecode::decodeHeader(QByteArrayView raw) const
{
    return EncodageDecodage ? EncodageDecodage->DecodeHeader(raw) : fromSystemBytes(raw);
}

// The body results are cleared before the check, so the exception leaves them empty;
// EncodageDecodage must be set before decoding starts.
void TMonMimeDecode::Reset()
{
    MessageHtml.clear();
    CharsetHtml.clear();
    FormatHtml.clear();
    MessagePlain.clear();
    CharsetPlain.clear();
    FormatPlain.clear();
    DelSP = false;
    Marqueurs.clear();
    m_type = taRien;
    m_text.clear();
    if (!EncodageDecodage)
        throw std::logic_error("La propriété EncodageDecodage doit être définie");
}

// Keeps only the last path element, drops control characters and DEL, then trims the name and
// strips leading dots and blanks so the name cannot be hidden or climb directories.
QString TMonMimeDecode::SafeBaseName(const QString &name)
{
    QString s = lastPathElement(name);
    QString out;
    out.reserve(s.size());
    for (const QChar c : std::as_const(s))
        if (c.unicode() >= 32 && c.unicode() != 127)
            out += c;
    out = out.trimmed();
    while (out.startsWith(u'.') || out.startsWith(u' '))
        out.remove(0, 1);
    // file systems take 255 bytes: keep the extension of an overlong name
    if (out.toUtf8().size() > 200) {
        QString ext = extensionOf(out);
        if (ext.size() > 16)
            ext.clear();
        QString stem = out.left(out.size() - ext.size());
        while (!stem.isEmpty() && (stem + ext).toUtf8().size() > 200)
            stem.chop(1);
        // Chopping may have left the high half of a surrogate pair; it is removed so the name
        // stays valid UTF-16.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
        out = stem + ext;
    }
    // The result is never empty, "." or "..".
    if (out.isEmpty() || out == u"." || out == u"..")
        return kNoName;
    return out;
}

bool TMonMimeDecode::isInUse(const QString &name) const
{
    const QString up = name.toUpper();
    if (m_used.contains(up))
        return true;
    if (up.size() == 10) {
        if (up.startsWith(u"XFACE") && up[5] >= u'1' && up[5] <= u'5' && up.endsWith(u".BMP"))
            return true;
        if (up.startsWith(u"TEMP") && up[4] >= u'1' && up[4] <= u'9' && up.endsWith(u".HTML"))
            return true;
    }
    return false;
}

// A taken name gets a counter prefix and is upper-cased: a second "photo.jpg" becomes
// "(1)PHOTO.JPG". The next counter is stored per name in m_nextSuffix, so a third copy starts at
// 2. OnTrouveNom is emitted only for names kept as they were. Every result is added to
// ListeFichier and m_used.
QString TMonMimeDecode::NomUnique(const QString &rawName)
{
    const QString name = SafeBaseName(rawName);
    QString result = name;
    if (isInUse(name)) {
        const QString up = name.toUpper();
        int k = m_nextSuffix.value(up, 1);
        do {
            result = u'(' + QString::number(k++) + u')' + up;
        } while (m_used.contains(result.toUpper()));
        m_nextSuffix.insert(up, k);
    } else {
        emit OnTrouveNom(result);
    }
    ListeFichier.append(result);
    m_used.insert(result.toUpper());
    return result;
}

// Angle brackets around the Content-ID are removed first. An existing entry is matched by
// Content-ID (case ignored) when there is one, otherwise by Content-Location. A match is updated
// in place and its Affiche flag reset while Visible is kept; otherwise a new entry is appended.
void TMonMimeDecode::addEntry(const QString &cid, const QString &location, const QString &name,
                              TTypeAttachement type, bool visible, unsigned problems)
{
    QString id = cid;
    if (id.startsWith(u'<'))
        id.remove(0, 1);
    if (id.endsWith(u'>'))
        id.chop(1);
    for (TMemoAttachement &e : ListeAttachement) {
        const bool same = !id.isEmpty() ? e.ContentId.compare(id, Qt::CaseInsensitive) == 0
                                        : (!location.isEmpty() && e.Location.compare(location, Qt::CaseInsensitive) == 0);
        if (same) {
            e.Fichier = name;
            e.TypeAttachement = type;
            e.Affiche = false;
            e.Problemes = problems;
            return;
        }
    }
    TMemoAttachement e;
    e.ContentId = id;
    e.Location = location;
    e.Fichier = name;
    e.TypeAttachement = type;
    e.Visible = visible;
    e.Problemes = problems;
    ListeAttachement.append(e);
}

// m_out is left null, so part lines are dropped until a type chooses a buffer.
void TMonMimeDecode::clearPart()
{
    m_text.clear();
    m_attach.clear();
    m_markerOffsets.clear();
    m_pendingMarkers.clear();
    m_type = taRien;
    m_container = false;
    m_attachment = false;
    m_name.clear();
    m_dispName.clear();
    m_contentId.clear();
    m_location.clear();
    m_out = nullptr;
}

// Message-wide state is reset before the base call, and the file lists after it, so handlers of
// OnHeaderBegin still see the previous message's ListeFichier.
void TMonMimeDecode::TriggerHeaderBegin()
{
    clearPart();
    TypeMessage = taRien;
    CharsetPlain.clear();
    CharsetHtml.clear();
    FormatPlain.clear();
    FormatHtml.clear();
    DelSP = false;
    PremiereImage.clear();
    NbImage = 0;
    m_renamed.clear();
    ListeAttachement.clear();
    Marqueurs.clear();
    m_messageFile.clear();
    closeInlineFile();
    TMimeDecode::TriggerHeaderBegin();  // the host empties ListeFichier's files and sets RepDestination
    ListeFichier.clear();
    m_used.clear();
    m_nextSuffix.clear();
}

// Multipart containers collect nothing. Text and HTML go to m_text. Every other type goes to
// m_attach, or nowhere when IgnorePJ is set.
void TMonMimeDecode::setOutputForType()
{
    if (m_container)
        m_out = nullptr;
    else if (m_type == taTexte || m_type == taHTML)
        m_out = &m_text;
    else
        m_out = IgnorePJ ? nullptr : &m_attach;
}

// Takes a lower-cased line, so `charset="ISO-8859-1"` gives "iso-8859-1". Plain text keeps only
// "flowed" as its format, while HTML keeps any format value. Once DelSP is true, later lines do
// not change it.
void TMonMimeDecode::readTextParams(const QByteArray &lowerLine)
{
    if (m_type != taTexte && m_type != taHTML)
        return;
    // only the part that becomes the body sets the body's charset and format
    const bool plain = m_type == taTexte;
    if ((plain && !MessagePlain.isEmpty()) || (!plain && !MessageHtml.isEmpty()))
        return;
    QByteArray v;
    if (paramValue(lowerLine, "charset=", v))
        (plain ? CharsetPlain : CharsetHtml) = QString::fromLatin1(v);
    if (paramValue(lowerLine, "format=", v)) {
        if (!plain)
            FormatHtml = QString::fromLatin1(v);
        else if (v == "flowed")
            FormatPlain = QStringLiteral("flowed");
    }
    if (plain && !DelSP && paramValue(lowerLine, "delsp=", v))
        DelSP = v == "yes";
}

// A bare "text" counts as plain. An unknown type becomes taAutre only when no type is set yet, so
// a line with an empty value leaves an earlier type alone. Everything after "name=", which is
// searched for in the line as written, is handed to cleanFileName.
void TMonMimeDecode::typeFromContentType(const QByteArray &line)
{
    QByteArray value = headerValue(line).toLower();
    const qsizetype semi = value.indexOf(';');
    if (semi >= 0)
        value.truncate(semi);
    value = value.trimmed();
    if (value == "text/plain" || value == "text")
        m_type = taTexte;
    else if (value == "text/html")
        m_type = taHTML;
    else if (value.startsWith("image/"))
        m_type = taImage;
    else if (value.startsWith("audio/"))
        m_type = taSon;
    else if (value.startsWith("application/"))
        m_type = taApplication;
    else if (value.startsWith("multipart/")) {
        m_type = taRien;
        m_container = true;
    } else if (m_type == taRien)
        m_type = taAutre;
    const qsizetype at = line.indexOf("name=");
    if (at >= 0)
        m_name = cleanFileName(QByteArrayView(line).sliced(at + 5));
    setOutputForType();
    readTextParams(line.toLower());
}

void TMonMimeDecode::readPartLine(const QByteArray &line)
{
    const QByteArray name = headerName(line);
    // A line that begins with "name=" is a parameter folded off the Content-Type line; it goes
    // through the same code so the part's name is still found.
    if (name == "content-type") {
        typeFromContentType(line);
    } else if (line.startsWith("name=")) {
        typeFromContentType(line);
    } else if (name == "content-id") {
        QString v = QString::fromLatin1(Unfold(headerValue(line)).trimmed());
        if (v.startsWith(u'<') && v.endsWith(u'>') && v.size() >= 2)
            v = v.mid(1, v.size() - 2);
        m_contentId = v;
    } else if (name == "content-location") {
        m_location = QString::fromLatin1(Unfold(headerValue(line)).trimmed());
    } else if (name == "content-disposition") {
        const QByteArray value = headerValue(line);
        // Any disposition that does not begin with "inline", an empty one included, marks the part
        // as an attachment.
        m_attachment = !value.toLower().startsWith("inline");
        const QByteArray lower = line.toLower();
        const qsizetype at = lower.indexOf("filename");
        if (at >= 0) {
            const qsizetype eq = lower.indexOf("filename=", at);
            if (eq >= 0) {
                // taken from the line as written: lower-casing would spoil encoded words
                QByteArray v = line.mid(eq + 9, 1000);
                for (qsizetype i = 0; i < v.size(); ++i) {
                    // Cuts at a fold marker, CR, LF, or a ';' with no quote before it. Example:
                    // `"a;b.txt"; size=3` is not cut, and the quote handling below then keeps
                    // a;b.txt. At most 1000 bytes are looked at.
                    if (v[i] == '\x01' || v[i] == '\r' || v[i] == '\n' || (v[i] == ';' && !v.left(i).contains('"'))) {
                        v.truncate(i);
                        break;
                    }
                }
                v = v.trimmed();
                if (v.size() >= 2 && v.startsWith('"')) {
                    const qsizetype close = v.indexOf('"', 1);
                    v = close > 0 ? v.mid(1, close - 1) : v.mid(1);
                }
                // Encoded words are decoded before the path is stripped, so a separator hidden
                // inside an encoded word is removed as well.
                const QString last = lastPathElement(decodeHeader(v));
                m_dispName = cleanFileName(last.toUtf8());
            }
        } else {
            // A disposition without a filename takes the part's Content-Type name.
            m_dispName = m_name;
        }
        if (m_name.isEmpty())
            m_name = m_dispName;
    } else if (name == "x-rfc2646") {
        QByteArray v;
        if (paramValue(line.toLower(), "format=", v) && v == "flowed")
            FormatPlain = QStringLiteral("flowed");
    } else if (m_type == taTexte || m_type == taHTML) {
        readTextParams(line.toLower());  // parameters folded onto a line of their own
    }
}

void TMonMimeDecode::TriggerHeaderLine(const QByteArray &line)
{
    // Message header lines use the same reader as part headers, so a single-part message gets its
    // type and name the same way.
    readPartLine(line);
    TMimeDecode::TriggerHeaderLine(line);
}

void TMonMimeDecode::TriggerHeaderEnd()
{
    TypeMessage = taRien;
    if ((m_type == taImage || m_type == taSon) && !IgnorePJ) {
        // A message that is all picture or sound reserves its file name now, so MessageHtml can
        // point at it before the body is decoded. Its entry is added as not visible.
        QString name = !m_contentId.isEmpty() && m_name.isEmpty() ? cleanFileName(m_contentId.toUtf8()) : m_name;
        if (name.isEmpty())
            name = kNoName;
        m_messageFile = NomUnique(lastPathElement(name));
        TypeMessage = m_type;
        if (m_type == taImage)
            MessageHtml = {QByteArray("<hr size=\"1\" width=\"50%\"><p align=\"center\">"),
                           pictureHtml(m_messageFile).toUtf8(), QByteArray("</p>")};
        addEntry(m_contentId, m_location, m_messageFile, m_type, false);
    }
    TMimeDecode::TriggerHeaderEnd();
}

void TMonMimeDecode::TriggerPartHeaderBegin()
{
    clearPart();
    TMimeDecode::TriggerPartHeaderBegin();
}

void TMonMimeDecode::TriggerPartHeaderLine(const QByteArray &line)
{
    if (headerName(line) == "content-type")
        m_contentId.clear();  // a Content-ID given before the type belonged to no part we keep
    readPartLine(line);
    TMimeDecode::TriggerPartHeaderLine(line);
}

void TMonMimeDecode::TriggerPartHeaderEnd()
{
    // Named parts reachable by Content-ID or location get a visible entry now; TriggerPartEnd
    // finds the same entry again through addEntry's match and updates it.
    if (!IgnorePJ && !m_name.isEmpty() && (!m_contentId.isEmpty() || !m_location.isEmpty()))
        addEntry(m_contentId, m_location, m_name, m_type, true);
    TMimeDecode::TriggerPartHeaderEnd();
}

void TMonMimeDecode::TriggerPartBegin()
{
    // A part whose header gave no type is read as plain text.
    if (m_type == taRien && !m_container) {
        m_type = taTexte;
        m_out = &m_text;
    }
    TMimeDecode::TriggerPartBegin();
}

void TMonMimeDecode::TriggerPartLine(const char *data, qsizetype len)
{
    // With m_out null, the part's bytes are simply not kept.
    if (m_out)
        m_out->append(data, len);
    TMimeDecode::TriggerPartLine(data, len);
}

// Example: "a\r\nb\rc" gives a, b, c; a final line end adds no empty line. A marker is attached
// only when its stored offset is exactly the start of a line, and markers are matched in the order
// they were recorded.
void TMonMimeDecode::loadLines(QByteArrayList &lines, const QByteArray &text, bool markers)
{
    // lines end at CR, LF or CR LF over the whole text (NUL bytes included)
    lines.clear();
    int nextMarker = 0;
    const char *p = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype e = start;
        while (e < n && p[e] != '\r' && p[e] != '\n')
            ++e;
        if (markers && nextMarker < m_markerOffsets.size() && m_markerOffsets[nextMarker] == start) {
            TMarqueur m = m_pendingMarkers[nextMarker++];
            m.Ligne = int(lines.size());
            Marqueurs.append(m);
        }
        lines.append(QByteArray(p + start, e - start));
        if (e < n && p[e] == '\r' && e + 1 < n && p[e + 1] == '\n')
            ++e;
        start = e + 1;
    }
}

QString TMonMimeDecode::detectExtension(const QString &name, QByteArrayView head) const
{
    QString ext;
    // Only these four signatures are recognised; JPEG only with this four-byte start.
    if (head.startsWith("GIF"))
        ext = QStringLiteral(".gif");
    else if (head.startsWith("\x89PNG"))
        ext = QStringLiteral(".png");
    else if (head.startsWith("BM"))
        ext = QStringLiteral(".bmp");
    else if (head.startsWith("\xFF\xD8\xFF\xE0"))
        ext = QStringLiteral(".jpg");
    // Example: "scan.dat" whose bytes begin "GIF89a" becomes "scan.gif", and "scan" becomes
    // "scan.gif"; a matching extension in any case keeps the name unchanged.
    if (ext.isEmpty() || extensionOf(name).toLower() == ext)
        return name;
    const QString oldExt = extensionOf(name);
    return name.left(name.size() - oldExt.size()) + ext;
}

// Success needs the full byte count written, a successful flush and no error left after closing.
bool TMonMimeDecode::writeFile(const QString &name, const QByteArray &data)
{
    QFile f(RepDestination + SafeBaseName(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(data) == data.size() && f.flush();
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

bool TMonMimeDecode::saveFile(QString &name, const QByteArray &data, bool detect)
{
    // Control characters become '_' only in the copy used for detection, so such a name always
    // counts as changed and is renamed.
    if (detect && data.size() > 10) {
        QString n = name;
        for (QChar &c : n)
            if (c.unicode() < 32)
                c = u'_';
        const QString detected = detectExtension(n, QByteArrayView(data).first(10));
        if (detected != name) {
            // A change of case alone reuses the detected name without a new counter. m_renamed
            // maps the old upper-case name to the new one so later yEnc parts can find the file.
            const QString unique = detected.compare(name, Qt::CaseInsensitive) == 0 ? detected : NomUnique(detected);
            m_renamed.insert(name.toUpper(), unique);
            name = unique;
        }
    }
    if (writeFile(name, data))
        return true;
    // Second try with ".1" before the extension: "x.jpg" becomes "x.1.jpg". If that fails too,
    // OnErreur(0) is emitted.
    const QString ext = extensionOf(name);
    name = name.left(name.size() - ext.size()) + QStringLiteral(".1") + ext;
    if (writeFile(name, data)) {
        ListeFichier.append(name);
        m_used.insert(name.toUpper());
        return true;
    }
    emit OnErreur(0);
    return false;
}

void TMonMimeDecode::TriggerPartEnd()
{
    if (InlineBlockOpen())
        CloseInlineBlock();
    // A block still open here lacked its closing line. Containers produce no body and no file.
    if (!m_container) {
        if ((m_type == taTexte && !MessagePlain.isEmpty()) || (m_type == taHTML && !MessageHtml.isEmpty())) {
            // only the first plain and first HTML parts are bodies; later ones are files
            m_type = taAutre;
            m_attach = m_text;
            m_text.clear();
            m_markerOffsets.clear();
            m_pendingMarkers.clear();
        }
        if (m_type == taTexte)
            loadLines(MessagePlain, m_text, true);
        else if (m_type == taHTML)
            loadLines(MessageHtml, m_text, false);
        const bool picOrSound = m_type == taImage || m_type == taSon;
        const bool other = m_type == taApplication || m_type == taAutre;
        if (!IgnorePJ && (picOrSound || (other && !m_attach.isEmpty()))) {
            QString name;
            // The part holding a whole-message picture or sound reuses the name reserved at header
            // end.
            if (!m_messageFile.isEmpty() && m_type == TypeMessage) {
                name = m_messageFile;
            } else if (m_attachment) {
                name = NomUnique(m_dispName.isEmpty() ? kNoName : m_dispName);
            } else {
                if (!m_contentId.isEmpty() && m_name.isEmpty())
                    name = cleanFileName(m_contentId.toUtf8());
                else if (!m_name.isEmpty())
                    name = m_name;
                else if (!m_dispName.isEmpty())
                    name = m_dispName;
                if (name.isEmpty())
                    name = kNoName;
                name = NomUnique(cleanFileName(name.toUtf8()));
            }
            // Detection by content is skipped only for parts marked as attachments with an
            // application or other type.
            const bool detect = !(m_attachment && other);
            saveFile(name, m_attach, detect);
            // Rebuilt once the file exists on disk, so ImageTag can now read its size; the tag
            // built at header end had no file to read.
            if (TypeMessage == taImage && m_type == taImage)
                MessageHtml = {QByteArray("<hr size=\"1\" width=\"50%\"><p align=\"center\">"),
                               pictureHtml(name).toUtf8(), QByteArray("</p>")};
            // The message's own picture or sound already has its entry from header end.
            if (m_type != TypeMessage)
                addEntry(m_contentId, m_location, name, m_type, true);
        }
    }
    // Reset so a following part without a header of its own does not inherit this part's type or
    // buffer.
    m_type = taRien;
    m_container = false;
    m_out = nullptr;
    closeInlineFile();
    TMimeDecode::TriggerPartEnd();
}

bool TMonMimeDecode::openInlineFile(const QString &name, bool append)
{
    // Append mode is used only to join a later yEnc part onto a file written before.
    m_inline = std::make_unique<QFile>(RepDestination + SafeBaseName(name));
    const auto mode = append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!m_inline->open(mode)) {
        m_inline.reset();
        return false;
    }
    return true;
}

void TMonMimeDecode::closeInlineFile()
{
    if (m_inline) {
        m_inline->close();
        m_inline.reset();
    }
}

void TMonMimeDecode::TriggerInlineDecodeBegin(const QByteArray &filename)
{
    // Output stops during the block, so its encoded lines stay out of the text and the attachment.
    m_savedOut = m_out;
    m_out = nullptr;
    QString name = cleanFileName(filename);
    if (name.isEmpty())
        name = kNoName;
    m_inlinePicture = hasPictureExtension(name);
    m_inlineWritten = 0;
    closeInlineFile();
    bool joined = false;
    if (PartY > 1) {
        // a later part of a yEnc file posted in several articles: append to the file we wrote
        QString known = SafeBaseName(name);
        const QString renamed = m_renamed.value(known.toUpper());
        // Tries the name as given, then the name it was renamed to. A candidate must be a file
        // this object wrote for an inline block and must still exist on disk.
        for (const QString &candidate : {known, renamed}) {
            if (candidate.isEmpty() || !m_inlineFiles.contains(candidate.toUpper()))
                continue;
            if (QFileInfo::exists(RepDestination + candidate) && openInlineFile(candidate, true)) {
                name = candidate;
                joined = true;
                if (!m_used.contains(name.toUpper())) {
                    ListeFichier.append(name);
                    m_used.insert(name.toUpper());
                    emit OnTrouveNom(name);
                }
                m_inlineWritten = 1;  // the signature was judged on the first part
                break;
            }
        }
    }
    if (!joined) {
        // Not joined: PartY is reset so the block end treats it as a fresh file that needs a
        // marker.
        PartY = 0;
        name = NomUnique(name);
        // If the file cannot be opened under its own name, a kNoName-based name is tried.
        if (!openInlineFile(name, false)) {
            name = NomUnique(kNoName);
            openInlineFile(name, false);
        }
        m_inlineFiles.insert(name.toUpper());
    }
    m_inlineName = name;
    TMimeDecode::TriggerInlineDecodeBegin(filename);
}

void TMonMimeDecode::TriggerInlineDecodeLine(const char *line, qsizetype len)
{
    if (m_inline && len > 0) {
        // Only the first bytes of a picture-named block are checked, and not inside an image part.
        // A wrong extension means the file is deleted and reopened under the detected name.
        if (m_inlinePicture && m_inlineWritten == 0 && m_type != taImage) {
            const QString detected = detectExtension(m_inlineName, QByteArrayView(line, len).first(qMin<qsizetype>(len, 10)));
            if (detected != m_inlineName) {
                // reopen the block under the name its bytes call for
                m_inline->close();
                m_inline->remove();
                const QString old = m_inlineName;
                m_inlineName = NomUnique(detected);
                m_renamed.insert(old.toUpper(), m_inlineName);
                m_inlineFiles.insert(m_inlineName.toUpper());
                if (!openInlineFile(m_inlineName, false))
                    m_inline.reset();
            }
        }
        // A short write emits OnErreur(0), but the bytes are still counted as written.
        if (m_inline && m_inline->write(line, len) != len)
            emit OnErreur(0);
        m_inlineWritten += len;
    }
    TMimeDecode::TriggerInlineDecodeLine(line, len);
}

void TMonMimeDecode::TriggerInlineDecodeEnd(const QByteArray &filename)
{
    // Only a fresh block inside a plain text part leaves a marker. Example: a non-picture "cat
    // dog.zip" adds ELSE_BEGIN_666cat%20dog.zipELSE_TMP_666cat dog.zipELSE_END_666; its offset is
    // later turned into a line number by loadLines.
    if (PartY == 0 && m_type == taTexte) {
        // the marker starts a line of its own, whatever came before it on the line
        if (!m_text.isEmpty() && !m_text.endsWith('\n'))
            m_text += "\r\n";
        m_markerOffsets.append(m_text.size());
        TMarqueur m;
        m.Image = m_inlinePicture;
        m.Fichier = m_inlineName;
        m_pendingMarkers.append(m);
        const QByteArray n = m_inlineName.toUtf8();
        if (m_inlinePicture) {
            m_text += "IMG_BEGIN_666" + n + "IMG_END_666";
        } else {
            QByteArray spaced = n;
            spaced.replace(" ", "%20");
            m_text += "ELSE_BEGIN_666" + spaced + "ELSE_TMP_666" + n + "ELSE_END_666";
        }
        addEntry(QString(), QString(), m_inlineName, taSectionBeginEnd, true, InlineProblems());
    } else if (InlineProblems() != pbAucun) {
        // a joined part: report its problems on the file's entry
        for (TMemoAttachement &e : ListeAttachement)
            if (e.Fichier == m_inlineName)
                e.Problemes |= InlineProblems();
    }
    // Output resumes in the buffer the part's type calls for, as setOutputForType would choose.
    m_out = (m_type == taTexte || m_type == taHTML) ? &m_text : (IgnorePJ ? nullptr : &m_attach);
    if (m_container)
        m_out = nullptr;
    closeInlineFile();
    TMimeDecode::TriggerInlineDecodeEnd(filename);
}

QString TMonMimeDecode::pictureHtml(const QString &name)
{
    return ImageTag(name, false);
}

// The alt text can be changed by the OnAltImage callback. With both limits set, the file's header
// decides the size. Example: 1600×1200 with limits 800×800 gives scale min(0.5, 0.667) = 0.5, so
// the image is shown at 800×600 and linked to the full file. An unreadable or small enough image
// gets a plain tag.
QString TMonMimeDecode::ImageTag(const QString &fichierIn, bool detectType)
{
    QString fichier = fichierIn;
    QString alt = fichier;
    if (OnAltImage)
        OnAltImage(alt);
    QString tag;
    if (MaxImageWidth > 0 && MaxImageHeight > 0) {
        QFile f(RepDestination + SafeBaseName(fichier));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(10);
            f.close();
            if (detectType) {
                const QString detected = detectExtension(fichier, head);
                if (detected != fichier) {
                    const QString target = SafeBaseName(detected);
                    // If the rename fails, the old name stays in use.
                    if (QFile::rename(RepDestination + SafeBaseName(fichier), RepDestination + target)) {
                        fichier = target;
                        ListeFichier.append(target);
                        m_used.insert(target.toUpper());
                    }
                }
            }
            QImageReader reader(RepDestination + SafeBaseName(fichier));
            const QSize size = reader.size();
            if (size.isValid() && size.width() > 0 && size.height() > 0 &&
                (size.width() > MaxImageWidth || size.height() > MaxImageHeight)) {
                const double scale = qMin(double(MaxImageWidth) / size.width(), double(MaxImageHeight) / size.height());
                tag = QStringLiteral("<a href=\"") + AjoutAHref + fichier.toHtmlEscaped() +
                      QStringLiteral("\"><img src=\"./") + fichier.toHtmlEscaped() + QStringLiteral("\" width=\"") +
                      QString::number(qRound(size.width() * scale)) + QStringLiteral("\" height=\"") +
                      QString::number(qRound(size.height() * scale)) + QStringLiteral("\" alt=\"") +
                      alt.toHtmlEscaped() + QStringLiteral("\"></a>");
            }
        }
    }
    if (tag.isEmpty())
        tag = QStringLiteral("<img src=\"./") + fichier.toHtmlEscaped() + QStringLiteral("\" alt=\"") +
              alt.toHtmlEscaped() + QStringLiteral("\">");
    // The first image tag built records PremiereImage; NbImage counts every tag built.
    const bool first = NbImage == 0;
    if (first)
        PremiereImage = fichier;
    ++NbImage;
    emit OnGestionUneImage(fichier, first);
    return tag;
}

// Returns true when any visible entry not yet shown exists, even if all of them are inline markers
// that add no HTML; with IgnorePJ set it returns false at once.
bool TMonMimeDecode::AttachementsHtml(QString &html)
{
    bool any = false;
    if (IgnorePJ)
        return false;
    for (TMemoAttachement &e : ListeAttachement) {
        if (!e.Visible || e.Affiche)
            continue;
        any = true;
        if (e.TypeAttachement == taSectionBeginEnd)
            continue;  // already shown where its marker stands
        html += QStringLiteral("<hr size=\"1\" width=\"50%\"><p align=\"center\">");
        // A picture extension makes the entry an image, whatever type it was saved with.
        if (hasPictureExtension(e.Fichier))
            e.TypeAttachement = taImage;
        if (e.TypeAttachement == taImage)
            html += ImageTag(e.Fichier, true);
        else
            html += rs("[mime01]Fichier") + QStringLiteral(" : <A href=\"") + e.Fichier.toHtmlEscaped() +
                    QStringLiteral("\">") + lastPathElement(e.Fichier).toHtmlEscaped() + QStringLiteral("</A>");
        html += QStringLiteral("</p>");
    }
    return any;
}

} // namespace vostrel
