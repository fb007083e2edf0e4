#include "shell/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vostrel {

bool syncFile(QFileDevice &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd < 0)
        return false;
    return ::fsync(fd) == 0;
#else
    return true;
#endif
}

bool syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QStringLiteral(".tmp");
    QFile f(temp);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && syncFile(f);
    f.close();
    ok = ok && f.error() == QFileDevice::NoError;
    // std::rename replaces the target in one step where QFile::rename refuses an existing one.
    ok = ok && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        QFile::remove(temp);
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

DurableWriter::DurableWriter(const QString &path) : m_path(path), m_file(path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Unbuffered: the buffer here is the only copy on the way to the system.
    m_ok = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    m_buffer.reserve(kBuffer + 64 * 1024);
}

DurableWriter::DurableWriter(const QString &path, qint64 depuis) : m_path(path), m_file(path)
{
    // Read-write opens an existing file without truncating it.
    m_ok = m_file.exists() && m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) && m_file.seek(depuis);
    m_ecrits = m_lance = depuis;
    m_buffer.reserve(kBuffer + 64 * 1024);
}

bool DurableWriter::writeOut()
{
    m_ok = m_ok && m_file.write(m_buffer) == m_buffer.size();
    m_ecrits += m_buffer.size();
    m_buffer.resize(0);  // keeps the capacity
#if defined(Q_OS_LINUX)
    // A long file goes to the disk while the rest is still being made, rather than all of it at
    // the sync in finish(): a hint, whose failure changes nothing.
    if (m_ok && m_ecrits - m_lance >= kLancer) {
        ::sync_file_range(m_file.handle(), m_lance, m_ecrits - m_lance, SYNC_FILE_RANGE_WRITE);
        m_lance = m_ecrits;
    }
#endif
    return m_ok;
}

bool DurableWriter::finish()
{
    bool ok = writeOut() && m_file.flush() && syncFile(m_file);
    m_file.close();
    ok = ok && m_file.error() == QFileDevice::NoError;
    if (ok)
        syncFolder(QFileInfo(m_path).absolutePath());
    return ok;
}

} // namespace vostrel
