#pragma once
// How the core talks to the user without knowing about windows. The GUI passes message-box based
// implementations; tests pass scripted fakes (tests/support/FakeNotifier.h).
// Owner: the composition root (src/app or a tool). Thread: the single UI thread.
#include <QString>
#include <functional>

#include "shell/BeepLimiter.h"

namespace vostrel {

class Log;

class Notifier {
public:
    Notifier();
    virtual ~Notifier();

    void setLog(Log *log) { m_log = log; }
    Log *log() const { return m_log; }

    // Notices; withSound first plays event sound 0.
    virtual void warning(const QString &text, bool withSound = false) = 0;
    virtual void error(const QString &text, bool withSound = false) = 0;

    // A beep, suppressed when the previous one was less than 500 ms ago.
    void beep();
    // Plays one of the five event sounds (index outside 0..4 plays 0), when enabled and present.
    void playEventSound(int index);
    virtual void status(const QString &) {}

    void debugLog(const QString &where, const QString &text, bool remember = false);

    // Which event sounds are on (Son0..Son4) and where their files live; set by the owner.
    std::function<bool(int index)> soundEnabled;
    QString soundFolder;
    // A loaded plug-in may veto a sound: returns false to silence it.
    std::function<bool(int index)> soundVeto;

    static QString eventSoundFile(int index);
    BeepLimiter &beepLimiter() { return m_beeps; }

protected:
    virtual void doBeep() = 0;
    virtual void playSoundFile(const QString &path) = 0;

private:
    Log *m_log = nullptr;
    BeepLimiter m_beeps;
};

enum class Answer { Yes, No, Cancel, YesToAll, NoToAll };

class Asker {
public:
    virtual ~Asker();
    virtual Answer question(const QString &text, bool withSound = false) = 0;
    virtual Answer questionCancel(const QString &text, bool withSound = false) = 0;
    // Yes / Yes to all / No / (Cancel when allowed).
    virtual Answer questionYesToAll(const QString &text, bool withCancel) = 0;
    // Modal number prompt (minimum 0); value in and out; false on cancel.
    virtual bool askNumber(const QString &caption, const QString &prompt, int &value) = 0;
    virtual bool askText(const QString &caption, const QString &prompt, QString &value) = 0;
    // A yes/no question with its own caption and button texts (yes first, then no). Askers that
    // show no buttons answer it as a plain question.
    virtual Answer questionBoutons(const QString &caption, const QString &text, const QString &oui, const QString &non,
                                   bool withSound = false);
};

} // namespace vostrel
