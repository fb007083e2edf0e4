/*
 * Stores lists as text files of tab-separated fields, one record per line, with ";" lines as
 * comments and an optional "VERSION=" first line. Text fields go through escape so that no tab or
 * line break reaches the file. protectEntry guards entries that would otherwise read as comments,
 * blanks or another prefix. SafeListFiles saves by renaming the old file to its backup, writing
 * and syncing the new one, then deleting the backup; restoreIfHalfSaved deals with a backup left
 * by an interrupted save. A path that could not be read, or that holds a newer version, is
 * refused, and later saves and removals of it fail.
 */
#include "store/ListFile.h"

#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace vostrel::listfile {

// Unknown codes give an empty description.
QString fileDescription(int code)
{
    switch (code) {
    case fcServeurs: return rs("[table01]la liste des serveurs");
    case fcForums: return rs("[table02]la liste des forums");
    case fcForumsSuivi: return rs("[table03]les informations des forums abonnés");
    case fcEnvois: return rs("[table04]la liste des messages envoyé");
    case fcMultiForums: return rs("[table05]la liste des messages multi-forums");
    case fcCouleurs: return rs("[table06]la liste des couleurs");
    case fcFormulations: return rs("[table08]la liste des formulations");
    case fcSignatures: return rs("[table09]la liste des signatures");
    case fcInfos: return rs("[table10]la liste des infos Vostrel");
    case fcForumSelectionne: return rs("[table11]les messages du forum sélectionné");
    case fcSynchro: return rs("[table12]les messages synchronisés");
    case fcRegles: return rs("[table13]la liste des règles de messages");
    case fcDossierLocal: return rs("[table15]les messages du dossier local sélectionné");
    default: return {};
    }
}

QString restoreMessage(int code)
{
    return rsf("[princ55]ATTENTION : le fichier contenant %s\r\n a été mal enregistré. La version précédente va tentée "
               "d'être restaurée.",
               {fileDescription(code)});
}

// Line feed, carriage return and tab become the characters 1, 2 and 3. Every other control
// character, 1 to 4 included, becomes "_". The escaped text therefore never holds a field or line
// separator, and unescape restores exactly the three mapped characters.
QString escape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QChar(1);
        else if (u == u'\r')
            out += QChar(2);
        else if (u == u'\t')
            out += QChar(3);
        else if (u < 32)
            out += u'_';
        else
            out += c;
    }
    return out;
}

// Only characters 1, 2 and 3 are mapped back; an "_" made by escape stays "_".
QString unescape(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (c.unicode() == 1)
            c = u'\n';
        else if (c.unicode() == 2)
            c = u'\r';
        else if (c.unicode() == 3)
            c = u'\t';
    }
    return out;
}

// Skips leading blanks and one sign, then reads digits up to the first other character: " +42x"
// gives 42, while "" and "abc" give 0. Too many digits saturate at the qint64 maximum, or at its
// negation after a minus sign.
qint64 parseInteger64(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && (field[i] == u' ' || field[i] == u'\t' || field[i] == u'\r' || field[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+')) {
        negative = field[i] == u'-';
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        const int digit = field[i].unicode() - u'0';
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Clamps the 64-bit value to the int range: "3000000000" gives 2147483647.
int parseInteger(QStringView field)
{
    const qint64 v = parseInteger64(field);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

// A line has one more field than it has tabs, so an empty line holds one empty field.
LineReader::LineReader(QStringView line) : m_line(line), m_count(line.count(u'\t') + 1) {}

// Past the last field an empty view comes back, which reads as empty text, 0 or false. This lets a
// shorter line of an older version leave the later fields at their defaults.
QStringView LineReader::field()
{
    if (m_index >= m_count)
        return {};
    qsizetype end = m_line.indexOf(u'\t', m_start);
    if (end < 0)
        end = m_line.size();
    const QStringView field = m_line.sliced(m_start, end - m_start);
    m_start = end + 1;
    ++m_index;
    return field;
}

QString LineReader::raw()
{
    return field().toString();
}

QString LineReader::text()
{
    return unescape(field());
}

int LineReader::integer()
{
    return parseInteger(field());
}

qint64 LineReader::integer64()
{
    return parseInteger64(field());
}

bool LineReader::flag()
{
    return integer64() != 0;
}

// Stops early at the end of the line.
void LineReader::skip(qsizetype count)
{
    for (; count > 0 && m_index < m_count; --count)
        field();
}

LineWriter &LineWriter::text(QStringView value)
{
    m_fields << escape(value);
    return *this;
}

LineWriter &LineWriter::integer(qint64 value)
{
    m_fields << QString::number(value);
    return *this;
}

LineWriter &LineWriter::flag(bool value)
{
    m_fields << (value ? QStringLiteral("1") : QStringLiteral("0"));
    return *this;
}

// No version limit applies, so every line after the version line is kept.
Document parse(QByteArrayView bytes, bool versionLine)
{
    QStringList lines;
    Document doc = parseLines(bytes, versionLine, [&lines](QStringView line) { lines << line.toString(); },
                              std::numeric_limits<int>::max());
    doc.lines = std::move(lines);
    return doc;
}

Document parseLines(QByteArrayView bytes, bool versionLine, const std::function<void(QStringView)> &onLine,
                    int maxVersion)
{
    // Decoded in one piece: a valid file at once; otherwise line by line (each line UTF-8 when
    // valid, else Windows-1252), the line ends kept.
    QString text;
    if (isValidUtf8(bytes)) {
        text = QString::fromUtf8(bytes);
    } else {
        // Splitting at "\n" before decoding lets each line fall back to Windows-1252 on its own.
        for (qsizetype start = 0; start < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            text += fromSystemBytes(bytes.sliced(start, end - start));
            if (end < bytes.size())
                text += u'\n';
            start = end + 1;
        }
    }
    Document doc;
    bool first = true;
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView line = all.sliced(start, end - start);
        start = end + 1;
        // Both CRLF and LF endings are accepted. Blank and ";" lines are dropped before the first
        // line is judged, so the version line is the first line that remains.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (first) {
            first = false;
            if (versionLine && line.startsWith(u"VERSION=")) {
                doc.hasVersion = true;
                // Only the ninth character carries the version.
                doc.version = line.size() > 8 && line[8] >= u'0' && line[8] <= u'9' ? line[8].unicode() - u'0' : 0;
                // A version above maxVersion ends parsing at once, so onLine gets no lines and the
                // caller sees the version.
                if (doc.version > maxVersion)
                    return doc;
                continue;
            }
        }
        onLine(line);
    }
    return doc;
}

namespace {
// Character 4, which escape never lets through, marks a protected entry.
constexpr QChar kProtection = QChar(4);
}

// The parser would drop an entry that is empty or starts with ";", and would misread one starting
// with the mark or the caller's prefix. Each of these gets the mark in front, and unprotectEntry
// strips exactly one mark.
QString protectEntry(const QString &escaped, QStringView alsoPrefix)
{
    if (escaped.isEmpty() || escaped.startsWith(u';') || escaped.startsWith(kProtection)
        || (!alsoPrefix.isEmpty() && escaped.startsWith(alsoPrefix)))
        return kProtection + escaped;
    return escaped;
}

QString unprotectEntry(const QString &line)
{
    return line.startsWith(kProtection) ? line.mid(1) : line;
}

// Written as given: a comment only reads back as a comment if the text starts with ";".
DocumentWriter &DocumentWriter::comment(const QString &line)
{
    m_bytes += line.toUtf8() + "\r\n";
    return *this;
}

// The number is written in full, but parseLines reads only its first digit.
DocumentWriter &DocumentWriter::version(int digit)
{
    m_bytes += "VERSION=" + QByteArray::number(digit) + "\r\n";
    return *this;
}

DocumentWriter &DocumentWriter::line(const QString &dataLine)
{
    m_bytes += dataLine.toUtf8() + "\r\n";
    return *this;
}

QByteArray DocumentWriter::bytes() const
{
    return m_bytes;
}

// Refusals are keyed by absolute path, so relative and absolute spellings of one file match.
static QString key(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool SafeListFiles::isRefused(const QString &path) const
{
    return m_refused.contains(key(path));
}

void SafeListFiles::refuse(const QString &path)
{
    m_refused.insert(key(path));
}

void SafeListFiles::beep()
{
    if (m_notifier)
        m_notifier->beep();
}

// The callback is asked only when some path has a backup, and only once for the whole group, with
// the first path. Without a callback, restore stays true.
void SafeListFiles::restoreIfHalfSaved(int code, const QStringList &paths)
{
    bool anyBackup = false;
    for (const QString &p : paths)
        anyBackup = anyBackup || QFileInfo::exists(backupPath(p));
    if (!anyBackup)
        return;
    bool restore = true;
    if (onProblemeSauvegarde)
        onProblemeSauvegarde(code, paths.first(), restore);
    for (const QString &p : paths) {
        const QString bak = backupPath(p);
        if (!QFileInfo::exists(bak))
            continue;
        // The save was cut between the rename and the new file: the backup is the only copy left,
        // so it comes back whatever the answer.
        const bool only = !QFileInfo::exists(p);
        // Restoring deletes the current file, then renames the backup over it. If either step
        // fails, the path is refused, so later saves leave both files alone. Declining a restore
        // deletes the backup instead.
        if (restore || only) {
            if (!only && !QFile::remove(p)) {
                refuse(p);
                beep();
                continue;
            }
            if (!QFile::rename(bak, p)) {
                refuse(p);
                beep();
            }
        } else if (!QFile::remove(bak)) {
            beep();
        }
    }
}

// A missing file is not refused, so a later save can create it. A path that is not a plain file,
// or that cannot be opened or fully read, is refused.
LoadStatus SafeListFiles::readBytes(const QString &path, QByteArray &bytes)
{
    bytes.clear();
    QFileInfo fi(path);
    if (!fi.exists())
        return LoadStatus::Missing;
    QFile f(path);
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly)) {
        refuse(path);
        return LoadStatus::Refused;
    }
    bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        bytes.clear();
        refuse(path);
        return LoadStatus::Refused;
    }
    return LoadStatus::Loaded;
}

LoadStatus SafeListFiles::read(const QString &path, Document &doc, int maxVersion)
{
    QStringList lines;
    const LoadStatus st = readLines(path, doc, [&lines](QStringView line) { lines << line.toString(); }, maxVersion);
    doc.lines = std::move(lines);
    return st;
}

LoadStatus SafeListFiles::readLines(const QString &path, Document &doc, const std::function<void(QStringView)> &onLine,
                                    int maxVersion)
{
    doc = Document();
    QByteArray bytes;
    const LoadStatus st = readBytes(path, bytes);
    if (st != LoadStatus::Loaded)
        return st;
    doc = parseLines(bytes, true, onLine, maxVersion);
    if (doc.version > maxVersion) {
        // Written by a newer program: reading it would lose fields, saving over it would lose them for good.
        doc = Document();
        refuse(path);
        return LoadStatus::Refused;
    }
    return LoadStatus::Loaded;
}

// NewOnly makes the open fail if the path already exists. Success needs the full write, a sync and
// a clean close.
static bool writeNew(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> perms)
{
    QFile f(path);
    const bool opened = perms ? f.open(QIODevice::WriteOnly | QIODevice::NewOnly, *perms)
                              : f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!opened)
        return false;
    bool ok = f.write(bytes) == bytes.size() && syncFile(f);
    f.close();
    ok = ok && f.error() == QFileDevice::NoError;
    return ok;
}

// Order of steps: the stale backup is removed, the current file is renamed to the backup, the new
// file is written, then the backup is deleted. A stop at any point leaves the old file, the backup
// alone, or both, which restoreIfHalfSaved sorts out on the next start.
bool SafeListFiles::save(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> permissions)
{
    if (isRefused(path))
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const QString bak = backupPath(path);
    if (QFileInfo::exists(bak) && !QFile::remove(bak))
        return false;
    const bool hadFile = QFileInfo::exists(path);
    if (hadFile && !QFile::rename(path, bak))
        return false;
    if (!writeNew(path, bytes, permissions)) {
        // Put the previous file back so a full disk costs this save only.
        QFile::remove(path);
        if (hadFile)
            QFile::rename(bak, path);
        beep();
        return false;
    }
    // A folder that cannot be synced (some file systems refuse) still holds the new file.
    syncFolder(folder);
    // If the backup cannot be deleted the save still counts as done, with a beep;
    // restoreIfHalfSaved then finds the leftover backup next time.
    if (hadFile && !QFile::remove(bak)) {
        beep();
        return true;
    }
    syncFolder(folder);
    return true;
}

// A missing file counts as removed; a refused path is left in place.
bool SafeListFiles::remove(const QString &path)
{
    if (isRefused(path))
        return false;
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace vostrel::listfile
