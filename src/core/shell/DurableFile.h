#pragma once
// Forcing written bytes to the disk: the one place that knows how the operating system does it.
// Used by the crash-safe saves, which must not drop a backup before the new file is durable.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace vostrel {

// Flushes Qt's buffer and the system's cache of an open file to the disk.
bool syncFile(QFileDevice &file);
// Makes the folder's entries (a created, renamed or removed file) durable.
bool syncFolder(const QString &folder);
// Replaces the file's whole content at once: the bytes go to a temporary file beside it, made
// durable, which then takes the file's name in one step. Cut anywhere, the file is old or new.
bool replaceFile(const QString &path, const QByteArray &bytes);

// Writes a file in place through one reused buffer, so that a file of hundreds of MB never sits
// whole in memory: fresh pages cost far more than writing the same buffer again. Every write is
// checked (a full disk must not pass for a saved file); finish() makes the bytes and the folder
// entry durable. Where the file goes and what stands in for it meanwhile is the caller's protocol.
class DurableWriter {
public:
    static constexpr qsizetype kBuffer = 256 * 1024;
    // Truncates or creates the file (and its folder).
    explicit DurableWriter(const QString &path);
    // Writes from byte depuis of a file another writer has made (while that one writes what comes
    // before): the file is neither created nor truncated.
    DurableWriter(const QString &path, qint64 depuis);
    DurableWriter(const DurableWriter &) = delete;
    DurableWriter &operator=(const DurableWriter &) = delete;

    // Append records here, calling next() after each; one record may be up to 64 KB.
    QByteArray &buffer() { return m_buffer; }
    // Writes the buffer out once it holds kBuffer bytes; false when the file could not take it.
    bool next() { return m_buffer.size() < kBuffer || writeOut(); }
    // The rest written, the file synced and closed, the folder synced; false on any failure.
    bool finish();

private:
    bool writeOut();

    QString m_path;
    QFile m_file;
    QByteArray m_buffer;
    bool m_ok = false;
    static constexpr qint64 kLancer = 8 << 20;
    qint64 m_ecrits = 0;  // bytes handed to the system
    qint64 m_lance = 0;   // of which sent on to the disk
};

} // namespace vostrel
