#pragma once
// Forcing written bytes to the disk: the one place that knows how the operating system does it.
// Used by the crash-safe saves, which must not drop a backup before the new file is durable.
#include <QString>

class QFileDevice;

namespace vostrel {

// Flushes Qt's buffer and the system's cache of an open file to the disk.
bool syncFile(QFileDevice &file);
// Makes the folder's entries (a created, renamed or removed file) durable.
bool syncFolder(const QString &folder);
// Replaces the file's whole content at once: the bytes go to a temporary file beside it, made
// durable, which then takes the file's name in one step. Cut anywhere, the file is old or new.
bool replaceFile(const QString &path, const QByteArray &bytes);

} // namespace vostrel
