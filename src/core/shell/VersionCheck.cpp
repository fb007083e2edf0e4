/*
 * Asks a configured https address whether a newer version exists, and reads back an installation
 * number and the public IPv4 address. The constructor reads the settings and installs a default
 * send that issues a GET and, when it completes, passes at most kMaxAnswer bytes to handleAnswer.
 * schedule decides when sendRequest runs, using m_busy, m_started, m_checked and m_first.
 * handleAnswer sets m_checked once an address arrives. Results leave through signals and the
 * configuration.
 */
#include "shell/VersionCheck.h"

#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/Product.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace vostrel {

namespace {
// A second call within this time after the first marks the check as done instead of asking again.
constexpr qint64 kRetryMs = 300000;
// The answer is a few short lines; more is not an answer of ours.
constexpr qint64 kMaxAnswer = 16384;
} // namespace

VersionCheck::VersionCheck(AppContext &ctx, QNetworkAccessManager *http, QObject *parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_http(http)
{
    // Without a configuration store the fields keep their defaults, so checkUrl stays empty and
    // schedule does nothing.
    if (ConfigStore *cfg = m_ctx.config) {
        checkUrl = cfg->readString(QStringLiteral("Plus"), QStringLiteral("URLVersion"), QString()).trimmed();
        frequenceIPHours = cfg->readInteger(QStringLiteral("Plus"), QStringLiteral("FrequenceIP"), 24);
        numLocal = cfg->readInteger(QStringLiteral("Init"), QStringLiteral("NumLocal"), -1);
    }
    languageCode = m_ctx.languageCode;
    ownVersion = buildVersionText();
    send = [this](const QUrl &url) {
        if (!m_http)
            return false;
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::UserAgentHeader, productString(languageCode));
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_http->get(req);
        // The reply is released in every case. m_busy is cleared before the error test, so a
        // failed request lets a later schedule call try again.
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            m_busy = false;
            if (reply->error() != QNetworkReply::NoError) {
                emit failed(reply->errorString());
                return;
            }
            handleAnswer(reply->read(kMaxAnswer));
        });
        return true;
    };
}

qint64 VersionCheck::now() const
{
    return msClock ? msClock() : QDateTime::currentMSecsSinceEpoch();
}

QUrl VersionCheck::requestUrl() const
{
    QString base = checkUrl;
    if (!base.endsWith(u'/'))
        base += u'/';
    QUrl url(base + QStringLiteral("version.php"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return QUrl();
    QString vers = ownVersion;
    // For language "en" and version "2.1" the query carries vers=2.1-en. numlocal is "non" until a
    // positive number is known.
    if (!languageCode.isEmpty() && languageCode != u"fr")
        vers += u'-' + languageCode;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("numlocal"), numLocal > 0 ? QString::number(numLocal) : QStringLiteral("non"));
    q.addQueryItem(QStringLiteral("vers"), vers);
    url.setQuery(q);
    return url;
}

bool VersionCheck::sendRequest()
{
    const QUrl url = requestUrl();
    if (url.isEmpty()) {
        emit failed(QStringLiteral("Adresse de vérification refusée (https seulement) : ") + checkUrl);
        return false;
    }
    // An unset send counts as not sent, the same as a send that returns false.
    m_busy = send && send(url);
    if (!m_busy)
        emit failed(QStringLiteral("Requête non envoyée"));
    return m_busy;
}

void VersionCheck::schedule()
{
    if (checkUrl.isEmpty())
        return;
    // The first call sends and stamps m_first. A later unchecked, idle call within kRetryMs of
    // m_first gives up for this period by setting m_checked; past kRetryMs it sends again, without
    // moving m_first.
    const qint64 t = now();
    if (!m_checked) {
        if (m_busy)
            return;
        if (!m_started) {
            m_started = true;
            m_first = t;
            sendRequest();
        } else if (t - m_first < kRetryMs) {
            m_checked = true;
        } else {
            sendRequest();
        }
    } else if (t - m_first >= qint64(qMax(1, frequenceIPHours)) * 3600000) {
        // Once checked, the cycle restarts frequenceIPHours after m_first, and never sooner than
        // one hour: 24 hours gives 86,400,000 ms.
        m_checked = false;
        m_started = false;
    }
}

int VersionCheck::compareVersions(const QString &a, const QString &b, bool *ok)
{
    // Each part has at most six digits, so toInt cannot overflow; at most six parts are accepted.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,6}(\\.\\d{1,6}){0,5}$"));
    const bool valid = dotted.match(a).hasMatch() && dotted.match(b).hasMatch();
    if (ok)
        *ok = valid;
    if (!valid)
        return 0;
    const QStringList pa = a.split(u'.'), pb = b.split(u'.');
    // Missing parts count as 0, so "1.0" equals "1". "2.10" is above "2.9.1" because 10 > 9 in the
    // second part.
    for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const int x = i < pa.size() ? pa[i].toInt() : 0;
        const int y = i < pb.size() ? pb[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void VersionCheck::handleAnswer(const QByteArray &answer)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    m_busy = false;
    bool ipSeen = false;
    // left() also bounds answers handed in directly, not only those read from the reply.
    const QList<QByteArray> lines = answer.left(kMaxAnswer).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // A line with no "=", or one that starts with it, is skipped. Names compare without regard
        // to case.
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (name == u"numlocal") {
            // At most nine digits keeps toInt in range. Every valid numlocal line is stored and
            // announced, not only the first.
            if (!digits.match(value).hasMatch() || value.toInt() <= 0)
                continue;
            numLocal = value.toInt();
            if (m_ctx.config)
                m_ctx.config->writeInteger(QStringLiteral("Init"), QStringLiteral("NumLocal"), numLocal);
            emit numLocalReceived(numLocal);
        } else if (name == u"ip" && !ipSeen) {
            QHostAddress address;
            // Only the first valid IPv4 address of an answer counts, and it also marks the check
            // done for this period.
            if (!address.setAddress(value) || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            ipSeen = true;
            m_checked = true;
            m_ip = address.toString();
            const quint32 v = address.toIPv4Address();
            // First byte lowest, as the plug-ins read an address.
            m_ipPacked = ((v >> 24) & 0xff) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
            emit publicAddressReceived(m_ip);
        } else if (name == u"version" && !m_versionSeen) {
            bool ok = false;
            // m_versionSeen lasts for the object's lifetime, so only the first well-formed version
            // line ever received is compared. An equal or older version still sets it.
            const int cmp = compareVersions(value, ownVersion, &ok);
            if (!ok)
                continue;
            m_versionSeen = true;
            if (cmp <= 0)
                continue;
            ConfigStore *cfg = m_ctx.config;
            const QString seen = cfg ? cfg->readString(QStringLiteral("Racine"), QStringLiteral("DerniereVersionVue"), QString()) : QString();
            const bool always = cfg && cfg->readBool(QStringLiteral("Init"), QStringLiteral("MessageNouvelleVersion"), true);
            // A newer version is announced when it differs from the stored one, or when
            // MessageNouvelleVersion is on (true by default). With no configuration the stored
            // version is empty, so a newer version is always announced.
            if (value != seen || always) {
                if (cfg && value != seen)
                    cfg->writeString(QStringLiteral("Racine"), QStringLiteral("DerniereVersionVue"), value);
                emit newVersion(value);
            }
        }
    }
}

} // namespace vostrel
