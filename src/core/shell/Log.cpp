/*
 * Writes the debug and exception logs of one run. Each entry goes through append, which opens the
 * file, writes the lines with CR LF, flushes and closes it. debugLog stamps and masks each line
 * and may keep it among the last four remembered. logException also writes to the debug log, then
 * adds a numbered block and the remembered lines to the exception file. start rotates the debug
 * file only once per process. The beep, openForUser and productString callbacks are optional and
 * checked before use.
 */
#include "shell/Log.h"

#include <QFile>
#include <QRegularExpression>

namespace vostrel {

namespace {
const QString kStars = QString(54, u'*');
QString stamp(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
} // namespace

Log::Log(Settings settings)
    : m_s(std::move(settings))
{
}

QString Log::maskSecrets(const QString &text)
{
    // NNTP (RFC 4643) and SMTP (RFC 4954) credentials; the SMTP client also logs the bare
    // continuation lines of AUTH LOGIN through the "AUTH DATA" marker.
    static const QRegularExpression re(QStringLiteral(
        R"((AUTHINFO\s+PASS\s+|AUTH\s+(?:PLAIN|LOGIN|CRAM-MD5|XOAUTH2|OAUTHBEARER)\s+|AUTH DATA\s*:?\s*)(\S[^\r\n]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // Group 1, the command prefix, is kept and the rest of the line becomes eight asterisks, so
    // "AUTHINFO PASS xyz" logs as "AUTHINFO PASS ********" and the secret's length is hidden too.
    out.replace(re, QStringLiteral("\\1********"));
    return out;
}

bool Log::append(const QString &path, const QStringList &lines)
{
    QFile f(path);
    const bool existed = f.exists();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (beep)
            beep();
        return false;
    }
    // Only a newly created file gets owner-only permissions; an existing file keeps its mode.
    if (!existed)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray data;
    for (const QString &l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    // A short write or a failed flush counts as failure and beeps like a failed open.
    const bool ok = f.write(data) == data.size() && f.flush();
    f.close();
    if (!ok && beep)
        beep();
    return ok;
}

void Log::start()
{
    // Returning before setting m_started while debugging is off lets setDebugLogOn start the log
    // later in the run.
    if (m_started || !m_s.debugLogOn)
        return;
    m_started = true;
    const QString old = m_s.folder + QStringLiteral("debug.old.txt");
    // The old generation is removed first because QFile::rename does not replace an existing file.
    QFile::remove(old);
    QFile::rename(debugPath(), old);
    append(debugPath(), {kStars, QStringLiteral("Démarrage : ") + stamp(now()), QString()});
}

void Log::setDebugLogOn(bool on)
{
    m_s.debugLogOn = on;
    if (on)
        start();
}

void Log::stop()
{
    if (m_s.debugLogOn)
        append(debugPath(), {QString(), QStringLiteral("Arrêt : ") + stamp(now()), kStars});
    // The exception log opens again at exit only if this run recorded an exception and the file
    // still exists.
    if (m_exceptions > 0 && m_s.exceptionLogOn && QFile::exists(exceptionPath()) && openForUser)
        openForUser(exceptionPath());
}

void Log::debugLog(const QString &where, const QString &text, bool remember)
{
    const QString line = now().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" : ") + where
        + QStringLiteral(" : ") + maskSecrets(text);
    // Lines are remembered even when debugging is off, so an exception block can still show the
    // four most recent ones.
    if (remember) {
        m_remembered.append(line);
        while (m_remembered.size() > 4)
            m_remembered.removeFirst();
    }
    if (m_s.debugLogOn)
        append(debugPath(), {line});
}

void Log::logException(const QString &message, const QString &window, const QString &where)
{
    debugLog(window + u'.' + where, message);
    if (!m_s.exceptionLogOn)
        return;
    // The first exception of the run deletes the previous file and writes a header, so numbering
    // restarts at 1 each run.
    const bool first = (m_exceptions == 0);
    if (first) {
        QFile::remove(exceptionPath());
        append(exceptionPath(), {QStringLiteral("Fichier des exceptions"),
                                 QStringLiteral("Création : ") + stamp(now()),
                                 QStringLiteral("Version : ") + (productString ? productString() : QString())});
    }
    ++m_exceptions;
    QStringList lines{QString(),
                      QStringLiteral("***** Exception n°%1 à %2 *****")
                          .arg(m_exceptions)
                          .arg(now().toString(QStringLiteral("HH:mm:ss.zzz"))),
                      QStringLiteral("[INFO]"),
                      window + u',' + where + u',' + maskSecrets(message),
                      QString(),
                      QStringLiteral("[DEBUG PRECEDENT]")};
    // The remembered lines are copied here and stay remembered for the next exception.
    lines += m_remembered;
    append(exceptionPath(), lines);
    if (first) {
        if (beep)
            beep(); // the beep that announces the first exception (rate-limited by the owner)
        if (openForUser)
            openForUser(exceptionPath());
    }
}

} // namespace vostrel
