#pragma once
// A small disk for full-disk tests: a tmpfs of a few hundred kB mounted on a temporary folder.
// Mounting needs root (CI runs as root); elsewhere the caller skips the test.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace vostrel::test {

class PetitDisque {
public:
    explicit PetitDisque(qint64 octets)
    {
        const QByteArray options = "size=" + QByteArray::number(octets);
        m_monte = m_dir.isValid()
                  && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~PetitDisque()
    {
        if (m_monte)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    PetitDisque(const PetitDisque &) = delete;
    PetitDisque &operator=(const PetitDisque &) = delete;

    bool monte() const { return m_monte; }
    QString path() const { return m_dir.path() + u'/'; }
    // Takes the free space but `laisser` bytes, in a file that remplir() can give back.
    void remplir(qint64 laisser)
    {
        QFile f(path() + QStringLiteral("remplissage"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        const QByteArray bloc(4096, 'x');
        while (f.write(bloc) == bloc.size()) {
        }
        f.resize(qMax<qint64>(0, f.size() - laisser));
    }
    void liberer() { QFile::remove(path() + QStringLiteral("remplissage")); }

private:
    QTemporaryDir m_dir;
    bool m_monte = false;
};

} // namespace vostrel::test
