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

} // namespace vostrel
