/*
 * Keeps the list of display files waiting to be deleted. startup lists what is already in the
 * draft subfolder and the display folder, append and takeOff adjust the list as articles are
 * shown, and deleteOne removes the file of the newest entry. Entries are either bare names or full
 * paths, and fullPath resolves bare names against the display folder. Before deleting, links are
 * resolved and the target must lie inside that folder.
 */
#include "display/page/FichiersTemporaires.h"

#include "shell/ResourceString.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vostrel {

namespace {

// Milliseconds allowed for each folder listing; in a folder with many files only part gets listed,
// and the rest stays on disk.
constexpr qint64 ListingBudgetMs = 3000;

// Adds folder + name for each file, hidden and system ones included, whose name matches no `kept`
// name (case ignored); folder must end with "/" because the two are joined directly.
void listFolder(const QString &folder, const QStringList &kept, QStringList &out)
{
    QElapsedTimer timer;
    timer.start();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext() && timer.elapsed() < ListingBudgetMs) {
        it.next();
        const QString name = it.fileName();
        bool keep = false;
        for (const QString &k : kept)
            keep = keep || name.compare(k, Qt::CaseInsensitive) == 0;
        if (!keep)
            out << folder + name;
    }
}

} // namespace

void TFichiersTemporaires::startup()
{
    m_entries.clear();
    // The draft subfolder is listed first, so its files sit at the front and deleteOne, which
    // takes from the back, reaches them last.
    listFolder(m_folder + QStringLiteral("Brouillon/"), {}, m_entries);
    listFolder(m_folder, {QStringLiteral("xface1.bmp"), QStringLiteral("temp1.html"), QStringLiteral("info.txt")},
               m_entries);
    // QSaveFile writes to a temporary file and replaces info.txt only on commit, so a short write
    // leaves the previous notice in place.
    QSaveFile info(m_folder + QStringLiteral("info.txt"));
    if (info.open(QIODevice::WriteOnly)) {
        const QByteArray text =
            rs("[princ01]ATTENTION : Le répertoire Aff est supprimé automatiquement.\r\n(ainsi que ce fichier)").toUtf8();
        if (info.write(text) == text.size())
            info.commit();
        else
            info.cancelWriting();
    }
}

void TFichiersTemporaires::append(const QStringList &files)
{
    m_entries += files;
}

void TFichiersTemporaires::takeOff(const QString &file)
{
    const QString full = fullPath(file);
    // An entry matches as written or after resolving, so a bare name and its full path count as
    // the same file; every matching entry is removed.
    m_entries.removeIf([&](const QString &e) {
        return e.compare(file, Qt::CaseInsensitive) == 0 || fullPath(e).compare(full, Qt::CaseInsensitive) == 0;
    });
}

QString TFichiersTemporaires::fullPath(const QString &entry) const
{
    return entry.contains(u'/') ? entry : m_folder + entry;
}

bool TFichiersTemporaires::deleteOne()
{
    if (m_entries.isEmpty())
        return false;
    // The entry is taken even when its file cannot be deleted, so each call shortens the list by
    // one; true only means an entry was used up.
    const QString path = fullPath(m_entries.takeLast());
    // Names come from articles: never delete anything that is not inside the display folder.
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that no longer exists, so such files are skipped; the
    // added '/' stops a sibling folder that shares the prefix from matching.
    if (!folder.isEmpty() && !target.isEmpty() && target.startsWith(folder + u'/') && QFileInfo(target).isFile())
        QFile::remove(target);
    return true;
}

} // namespace vostrel
