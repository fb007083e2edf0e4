/*
 * Implements the scripted user from the header: notices are appended to their lists, and every
 * question-style call records its prompt and then takes the front of a queue, so a test fills the
 * queues before the code under test asks.
 */
#include "FakeNotifier.h"

namespace vostrel::test {

// With sound, event sound 0 is played first; the text is recorded whether or not a sound was asked
// for.
void FakeNotifier::warning(const QString &text, bool withSound)
{
    if (withSound)
        playEventSound(0);
    warnings << text;
}

void FakeNotifier::error(const QString &text, bool withSound)
{
    if (withSound)
        playEventSound(0);
    errors << text;
}

// Questions beyond the scripted ones get defaultAnswer rather than stopping the test.
Answer FakeAsker::next()
{
    if (answers.empty())
        return defaultAnswer;
    Answer a = answers.front();
    answers.pop_front();
    return a;
}

Answer FakeAsker::question(const QString &text, bool)
{
    asked << text;
    return next();
}

Answer FakeAsker::questionCancel(const QString &text, bool)
{
    asked << text;
    return next();
}

Answer FakeAsker::questionYesToAll(const QString &text, bool)
{
    asked << text;
    return next();
}

Answer FakeAsker::questionBoutons(const QString &caption, const QString &text, const QString &oui, const QString &non, bool)
{
    asked << text;
    captions << caption + u'|' + oui + u'|' + non;
    return next();
}

bool FakeAsker::askNumber(const QString &, const QString &prompt, int &value)
{
    asked << prompt;
    // An empty queue answers false, which the caller sees as a cancel, and value is left
    // untouched.
    if (numbers.empty())
        return false;
    value = numbers.front();
    numbers.pop_front();
    return true;
}

bool FakeAsker::askText(const QString &, const QString &prompt, QString &value)
{
    asked << prompt;
    if (texts.empty())
        return false;
    value = texts.front();
    texts.pop_front();
    return true;
}

} // namespace vostrel::test
