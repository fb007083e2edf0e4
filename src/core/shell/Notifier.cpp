/*
 * Holds the parts of the notification interfaces that need no platform code: a beep limited in
 * rate, event sounds filtered by the owner's callbacks, and debug logging passed on to the log
 * when one is set.
 */
#include "shell/Notifier.h"

#include "shell/Log.h"

#include <QFileInfo>

namespace vostrel {

Notifier::Notifier() = default;
Notifier::~Notifier() = default;
Asker::~Asker() = default;

Answer Asker::questionBoutons(const QString &, const QString &text, const QString &, const QString &, bool withSound)
{
    return question(text, withSound);
}

void Notifier::beep()
{
    if (m_beeps.allow())
        doBeep();
}

QString Notifier::eventSoundFile(int index)
{
    static const char *const files[5] = {"Question.wav", "Demarrage.wav", "Suivi.wav", "Nouveau.wav", "Marque.wav"};
    if (index < 0 || index > 4)
        index = 0;
    return QString::fromLatin1(files[index]);
}

void Notifier::playEventSound(int index)
{
    if (index < 0 || index > 4)
        index = 0;
    // When set, either callback can silence the sound, and an unset callback lets it through. The
    // sound file must also exist inside a non-empty soundFolder.
    if (soundEnabled && !soundEnabled(index))
        return;
    if (soundVeto && !soundVeto(index))
        return;
    const QString path = soundFolder + eventSoundFile(index);
    if (soundFolder.isEmpty() || !QFileInfo(path).isFile())
        return;
    playSoundFile(path);
}

void Notifier::debugLog(const QString &where, const QString &text, bool remember)
{
    if (m_log)
        m_log->debugLog(where, text, remember);
}

} // namespace vostrel
