#pragma once
// The list files of the program (".vrx" text lists): grammar, escaping, integer rules and the
// crash-safe save. Every list the program keeps (servers, forums, folders, signatures, rules,
// plug-ins, secrets) is read and written through this one toolkit.
//
// Grammar: lines of TAB-separated fields; an empty line or one beginning with ";" is a comment;
// the first data line may be "VERSION=" + one digit (no such line: version 0). Every string field
// is escaped on write (LF -> 1, CR -> 2, TAB -> 3, any other byte below 32 -> "_") and unescaped
// on read. Files are written as UTF-8 with CR LF line ends; readers accept LF alone and decode
// lines that are not UTF-8 as Windows-1252.
//
// Owner: each component that keeps a list holds a SafeListFiles. Thread: the single UI thread.
#include <QByteArray>
#include <QFileDevice>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vostrel {

class Notifier;

namespace listfile {

// File codes handed to OnProblemeSauvegarde; each names a list in the question shown to the user.
enum FileCode : int {
    fcServeurs = 1,
    fcForums = 2,
    fcForumsSuivi = 3,
    fcEnvois = 4,
    fcMultiForums = 5,
    fcCouleurs = 6,
    fcFormulations = 8,
    fcSignatures = 9,
    fcInfos = 10,
    fcForumSelectionne = 11,
    fcSynchro = 12,
    fcRegles = 14,
    fcDossierLocal = 15,
};

// The list's description for the restore question ("la liste des serveurs"); empty when unknown.
QString fileDescription(int code);
// The warning shown before a half-saved file is restored.
QString restoreMessage(int code);

QString escape(QStringView text);
QString unescape(QStringView text);

// Optional sign and decimal digits after skipped blanks, TABs and line breaks; reading stops at the
// first other character; an empty field reads 0; values beyond the type saturate.
qint64 parseInteger64(QStringView field);
int parseInteger(QStringView field);

// Reads the fields of one data line from left to right; reading past the end gives empty fields.
class LineReader {
public:
    // The reader keeps a view: the line must outlive it.
    explicit LineReader(QStringView line);
    explicit LineReader(const QString &&) = delete;
    bool atEnd() const { return m_index >= m_count; }
    qsizetype remaining() const { return m_count - m_index; }
    QString raw();          // the next field as stored
    QStringView field();    // the same, as a view into the line
    QString text();         // the next field, unescaped
    int integer();
    qint64 integer64();
    bool flag();            // integer != 0
    void skip(qsizetype count = 1);
    qsizetype position() const { return m_index; }  // index of the next field

private:
    // Fields are cut from the line as they are read: no list of copies per line (group lists
    // run to 100,000 lines).
    QStringView m_line;
    qsizetype m_start = 0;  // where the next field begins
    qsizetype m_count = 0;
    qsizetype m_index = 0;
};

// Builds one data line; strings are always escaped.
class LineWriter {
public:
    LineWriter &text(QStringView value);
    LineWriter &integer(qint64 value);
    LineWriter &flag(bool value);
    QString line() const { return m_fields.join(u'\t'); }

private:
    QStringList m_fields;
};

struct Document {
    int version = 0;
    bool hasVersion = false;
    QStringList lines;  // data lines only, in order, without the version line
};

// versionLine false: a first line "VERSION=..." is data like any other (lists of free texts).
Document parse(QByteArrayView bytes, bool versionLine = true);
// The same, handing each data line to `onLine` instead of keeping a copy of it (group lists run
// to 100,000 lines); the view lives for the call only. The answer holds the version, no lines.
// Past maxVersion no line is handed over.
Document parseLines(QByteArrayView bytes, bool versionLine, const std::function<void(QStringView)> &onLine,
                    int maxVersion = 9);

// Lists of one free text per line (signatures, formulations). The reader skips an empty line or
// one beginning with ";", so such a value (";-)" is a common signature) is written behind the byte
// 04, which escape() never lets into a stored text: files without it read as they always did.
// `alsoPrefix`: another start the caller's reader would take for something else ("#DEBUT#").
QString protectEntry(const QString &escaped, QStringView alsoPrefix = {});
// The stored text of a line (still escaped), the protecting byte dropped.
QString unprotectEntry(const QString &line);

// Builds a file: comment lines, the version line and data lines, in the order given.
class DocumentWriter {
public:
    DocumentWriter &comment(const QString &line);  // written as given (it carries its own ";")
    DocumentWriter &version(int digit);
    DocumentWriter &line(const QString &dataLine);
    DocumentWriter &line(const LineWriter &writer) { return line(writer.line()); }
    QByteArray bytes() const;

private:
    QByteArray m_bytes;
};

enum class LoadStatus { Loaded, Missing, Refused };

// The crash-safe save and its recovery. Saving F: delete F.bak, rename F to F.bak, write F, make
// F and its folder durable, delete F.bak. Before F is read, a leftover F.bak means the last save
// was cut short: the owner is asked (bRestaure starts true) and F.bak replaces F, or is deleted.
// A file that exists but could not be read, or that carries a newer version than the reader knows,
// is refused: no later save overwrites or deletes it.
class SafeListFiles {
public:
    explicit SafeListFiles(Notifier *notifier = nullptr) : m_notifier(notifier) {}

    std::function<void(int code, const QString &path, bool &restore)> onProblemeSauvegarde;

    // For a file pair, one question covers both files.
    void restoreIfHalfSaved(int code, const QStringList &paths);
    void restoreIfHalfSaved(int code, const QString &path) { restoreIfHalfSaved(code, QStringList{path}); }

    LoadStatus readBytes(const QString &path, QByteArray &bytes);
    // Reads and parses; a version above maxVersion refuses the file.
    LoadStatus read(const QString &path, Document &doc, int maxVersion = 9);
    // The same through parseLines(): doc gets the version only.
    LoadStatus readLines(const QString &path, Document &doc, const std::function<void(QStringView)> &onLine,
                         int maxVersion = 9);

    // False when nothing was written (refused file, full disk...): the previous F is then in place.
    bool save(const QString &path, const QByteArray &bytes,
              std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // Deletes F through the same refusal rule.
    bool remove(const QString &path);

    bool isRefused(const QString &path) const;
    void refuse(const QString &path);

    static QString backupPath(const QString &path) { return path + QStringLiteral(".bak"); }

private:
    void beep();

    Notifier *m_notifier;
    QSet<QString> m_refused;
};

} // namespace listfile
} // namespace vostrel
