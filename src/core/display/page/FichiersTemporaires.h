#pragma once
// The files the display writes for articles (saved parts, pictures, face pictures, pages) are
// deleted later, one at a time, from this list: filled at start-up from the display folder and
// after each article with the files of the previous one, emptied by one entry each time the main
// window refreshes its commands. Only files inside the display folder are ever deleted.
// Owner: the main window. Thread: the single UI thread.
#include <QString>
#include <QStringList>

namespace vostrel {

class TFichiersTemporaires {
public:
    explicit TFichiersTemporaires(QString displayFolder) : m_folder(std::move(displayFolder)) {}

    // Start-up: lists the draft subfolder and the display folder (each listing stops after
    // 3 seconds), then writes the notice file "info.txt".
    void startup();
    // Files of the previous article (names in the display folder, or full paths).
    void append(const QStringList &files);
    // A name chosen again, or the page about to be shown, is kept.
    void takeOff(const QString &file);
    // Deletes the last entry; false when the list is empty.
    bool deleteOne();

    const QStringList &entries() const { return m_entries; }
    QString folder() const { return m_folder; }

private:
    QString fullPath(const QString &entry) const;

    QString m_folder;  // ends with "/"
    QStringList m_entries;
};

} // namespace vostrel
