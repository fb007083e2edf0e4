/*
 * Finds and reads the key=value file that the start script writes, turns it into a TestServers
 * description and checks that each port accepts a TCP connection. E2eTest::SetUp does this once
 * per process and fails every test when it cannot. Other helpers poll the mail folder for a
 * delivered message, create and remove groups through INN's ctlinnd with INNCONF pointed at the
 * state folder, and build unique group names and Message-IDs from a tag and a UUID.
 */
#include "TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <QHash>
#include <QTcpSocket>
#include <QThread>
#include <QProcess>
#include <QUuid>

namespace vostrel::test {

namespace {

const char kStartHint[] = "run scripts/test-servers.sh start (as root or through sudo), then run the test again";

// Lines are trimmed, and blank lines, "#" lines and lines with nothing before "=" are skipped. The
// value is everything after the first "=", so "A=b=c" stores A as "b=c". The error pointer is
// written through without a check when the file cannot be opened.
QHash<QString, QString> readEnvFile(const QString &path, QString *error)
{
    QHash<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the test servers are not running (no %1): %2")
                     .arg(path, QLatin1String(kStartHint));
        return values;
    }
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('#') || eq <= 0)
            continue;
        values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// A connection within 3 seconds counts as an answer; the socket is aborted at once, so nothing is
// sent.
bool portAnswers(const QString &host, quint16 port)
{
    QTcpSocket s;
    s.connectToHost(host, port);
    const bool ok = s.waitForConnected(3000);
    s.abort();
    return ok;
}

} // namespace

// VOSTREL_TEST_SERVERS_ENV names the file outright. Otherwise VOSTREL_TEST_SERVERS_DIR, or
// /tmp/vostrel-test-servers, gets a trailing slash and "servers.env".
QString TestServers::envFilePath()
{
    const QString explicitFile = qEnvironmentVariable("VOSTREL_TEST_SERVERS_ENV");
    if (!explicitFile.isEmpty())
        return explicitFile;
    QString dir = qEnvironmentVariable("VOSTREL_TEST_SERVERS_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp/vostrel-test-servers");
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("servers.env");
}

std::optional<TestServers> TestServers::load(QString *error)
{
    const QString path = envFilePath();
    const QHash<QString, QString> v = readEnvFile(path, error);
    // A readable file with no key lines also returns here, with error left as it was.
    if (v.isEmpty())
        return std::nullopt;

    QStringList missing;
    auto text = [&](const char *key) {
        const QString value = v.value(QLatin1String(key));
        if (value.isEmpty())
            missing << QLatin1String(key);
        return value;
    };
    // A port must parse as a number from 1 to 65535; "0", "70000" or text is listed as missing and
    // stored as 0.
    auto port = [&](const char *key) {
        bool ok = false;
        const uint n = text(key).toUInt(&ok);
        if (!ok || n == 0 || n > 65535) {
            missing << QLatin1String(key);
            return quint16(0);
        }
        return quint16(n);
    };

    TestServers s;
    s.stateDir = text("STATE_DIR");
    s.host = text("HOST");
    s.nntpPort = port("NNTP_PORT");
    s.nntpsPort = port("NNTPS_PORT");
    s.nntpAuthPort = port("NNTP_AUTH_PORT");
    s.nntpUser = text("NNTP_USER");
    s.nntpPassword = text("NNTP_PASSWORD");
    s.groups = text("NNTP_GROUPS").split(u',', Qt::SkipEmptyParts);
    s.authGroup = text("NNTP_AUTH_GROUP");
    s.pathHost = text("NNTP_PATHHOST");
    s.certPath = text("TLS_CERT");
    s.certSha256 = text("TLS_CERT_SHA256").toLatin1();
    s.smtpPort = port("SMTP_PORT");
    s.smtpStartTlsPort = port("SMTP_STARTTLS_PORT");
    s.smtpsPort = port("SMTPS_PORT");
    s.smtpUser = text("SMTP_USER");
    s.smtpPassword = text("SMTP_PASSWORD");
    s.mailDir = text("SMTP_MAIL_DIR");
    // Every missing or bad key has been gathered by now, so a single message names them all.
    if (!missing.isEmpty()) {
        *error = QStringLiteral("%1 lacks %2 (written by an older script?): %3")
                     .arg(path, missing.join(QStringLiteral(", ")), QLatin1String(kStartHint));
        return std::nullopt;
    }

    // The env file outlives servers that died or a machine restart: check they answer.
    const quint16 ports[] = {s.nntpPort, s.nntpsPort, s.nntpAuthPort, s.smtpPort, s.smtpStartTlsPort,
                             s.smtpsPort};
    // Ports are probed in this order, each for up to 3 seconds, and the first silent one ends the
    // load.
    for (quint16 p : ports) {
        if (!portAnswers(s.host, p)) {
            *error = QStringLiteral("nothing answers on %1:%2 although %3 exists: %4")
                         .arg(s.host)
                         .arg(p)
                         .arg(path, QLatin1String(kStartHint));
            return std::nullopt;
        }
    }
    return s;
}

// Rescans every 100 ms, and scans at least once even with a zero timeout. The first .eml holding
// needle is returned, and with envelopeJson its sibling "x.json" for "x.eml" is read as well, or
// left empty when unreadable. Empty on time-out.
QByteArray TestServers::waitForMail(const QByteArray &needle, int timeoutMs, QByteArray *envelopeJson) const
{
    QDeadlineTimer deadline(timeoutMs);
    QDir dir(mailDir);
    do {
        // Newest first: the message waited for is usually the last one stored.
        const QStringList names = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name | QDir::Reversed);
        for (const QString &name : names) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            if (!bytes.contains(needle))
                continue;
            if (envelopeJson) {
                QFile json(dir.filePath(name.chopped(4) + QStringLiteral(".json")));
                *envelopeJson = json.open(QIODevice::ReadOnly) ? json.readAll() : QByteArray();
            }
            return bytes;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return {};
}

namespace {
// ctlinnd is given a 10-second server time-out and 20 seconds to finish. Success needs a normal
// exit with code 0; on failure its standard output and error go to error when one is given.
bool ctlinnd(const TestServers &s, const QStringList &args, QString *error)
{
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("INNCONF"), s.stateDir + QStringLiteral("inn/etc/inn.conf"));
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral("/usr/lib/news/bin/ctlinnd"), QStringList{QStringLiteral("-t"), QStringLiteral("10")} + args);
    const bool ok = ctl.waitForFinished(20000) && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(ctl.readAllStandardOutput() + ctl.readAllStandardError());
    return ok;
}
} // namespace

bool TestServers::createGroup(const QString &name, QString *error) const
{
    // Status "y" and no description, so only the newgroup step runs.
    return createGroup(name, QStringLiteral("y"), QString(), error);
}

bool TestServers::createGroup(const QString &name, const QString &status, const QString &description,
                              QString *error) const
{
    if (!ctlinnd(*this, {QStringLiteral("newgroup"), name, status, QStringLiteral("vostrel")}, error))
        return false;
    if (description.isEmpty())
        return true;
    // One write in append mode: other test processes may append at the same time.
    QFile f(stateDir + QStringLiteral("inn/db/newsgroups"));
    const QByteArray line = name.toUtf8() + '\t' + description.toUtf8() + '\n';
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line) != line.size()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

void TestServers::removeGroup(const QString &name) const
{
    ctlinnd(*this, {QStringLiteral("rmgroup"), name}, nullptr);
    // rmgroup leaves the description: drop its line, keeping the file's owner and mode.
    QFile f(stateDir + QStringLiteral("inn/db/newsgroups"));
    if (!f.open(QIODevice::ReadWrite))
        return;
    const QByteArray prefix = name.toUtf8() + '\t';
    QByteArray kept;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith(prefix))
            kept += line + '\n';
    // Truncating and rewriting the same file keeps its owner and mode. Blank lines are dropped
    // too, and the description goes even when rmgroup failed.
    f.resize(0);
    f.write(kept);
}

QString uniqueGroupName(const char *tag)
{
    // Id128 gives 32 hex digits without braces, and only the first 12 are kept: tag "x" gives
    // "vostrel.t.x." followed by 12 hex digits.
    return QStringLiteral("vostrel.t.") + QString::fromLatin1(tag) + u'.'
           + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QByteArray uniqueMessageId(const char *tag)
{
    // All 32 hex digits are kept, giving "<tag.", the digits, then "@vostrel.test>".
    return '<' + QByteArray(tag) + '.' + QUuid::createUuid().toByteArray(QUuid::Id128) + "@vostrel.test>";
}

// The static initialisation runs load only on the first SetUp, so a failure is reported again with
// the same message in each later test. FAIL() returns from SetUp before servers is assigned.
void E2eTest::SetUp()
{
    // Probed once per test process: the ports do not move while the servers run.
    static QString error;
    static const std::optional<TestServers> loaded = TestServers::load(&error);
    if (!loaded)
        FAIL() << error.toStdString();
    servers = *loaded;
}

} // namespace vostrel::test
