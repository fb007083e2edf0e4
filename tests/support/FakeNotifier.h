#pragma once
// Scripted stand-ins for the user: they record every notice and answer questions from a queue.
#include "shell/Notifier.h"

#include <QList>
#include <QStringList>
#include <deque>

namespace vostrel::test {

class FakeNotifier : public Notifier {
public:
    void warning(const QString &text, bool withSound = false) override;
    void error(const QString &text, bool withSound = false) override;
    void status(const QString &text) override { statuses << text; }

    QStringList warnings;
    QStringList errors;
    QStringList statuses;
    QStringList soundsPlayed;
    int beeps = 0;

protected:
    void doBeep() override { ++beeps; }
    void playSoundFile(const QString &path) override { soundsPlayed << path; }
};

class FakeAsker : public Asker {
public:
    Answer question(const QString &text, bool withSound = false) override;
    Answer questionCancel(const QString &text, bool withSound = false) override;
    Answer questionYesToAll(const QString &text, bool withCancel) override;
    bool askNumber(const QString &caption, const QString &prompt, int &value) override;
    bool askText(const QString &caption, const QString &prompt, QString &value) override;
    // Recorded in `asked` like a question; its caption and buttons as "caption|yes|no" in `captions`.
    Answer questionBoutons(const QString &caption, const QString &text, const QString &oui, const QString &non,
                           bool withSound = false) override;

    // Answers given in order; when empty, defaultAnswer is used.
    std::deque<Answer> answers;
    Answer defaultAnswer = Answer::No;
    std::deque<int> numbers;      // for askNumber (empty: cancel)
    std::deque<QString> texts;    // for askText (empty: cancel)
    QStringList asked;
    QStringList captions;

private:
    Answer next();
};

} // namespace vostrel::test
