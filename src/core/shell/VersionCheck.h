#pragma once
// The version check: learns whether a newer version exists, receives an installation number and
// the public address. Off unless a check address is configured (key `URLVersion` of section
// "Plus"); only an https address is used, with the certificate verified against the system store
// and no redirection to a less safe address. Every field of the answer is validated before use.
// Owner: the main window. Thread: the UI thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace vostrel {

struct AppContext;

class VersionCheck : public QObject {
    Q_OBJECT
public:
    VersionCheck(AppContext &ctx, QNetworkAccessManager *http, QObject *parent = nullptr);

    // Read from the configuration at construction; tests may set them.
    QString checkUrl;          // base address; empty = off
    QString ownVersion;        // dotted
    QString languageCode;      // empty or "fr": none appended
    int frequenceIPHours = 24;
    int numLocal = -1;
    // Milliseconds clock and the request seam (tests replace both).
    std::function<qint64()> msClock;
    std::function<bool(const QUrl &url)> send;

    // Called when going online and at every re-read tick.
    void schedule();
    // The request address, or an empty one when the base address is not https.
    QUrl requestUrl() const;
    // Handles an answer's bytes (the completion of the request).
    void handleAnswer(const QByteArray &answer);
    bool busy() const { return m_busy; }
    bool checked() const { return m_checked; }
    QString publicAddress() const { return m_ip; }
    quint32 publicAddressPacked() const { return m_ipPacked; }

    // -1, 0, 1 comparing dotted versions number by number; false in ok when either is malformed.
    static int compareVersions(const QString &a, const QString &b, bool *ok = nullptr);

signals:
    void numLocalReceived(int numLocal);
    void publicAddressReceived(const QString &ip);
    // A newer version the user should hear of (the main window posts WMNouvelleVersion).
    void newVersion(const QString &version);
    void failed(const QString &message);

private:
    bool sendRequest();
    qint64 now() const;

    AppContext &m_ctx;
    QNetworkAccessManager *m_http;
    bool m_busy = false;
    bool m_checked = false;
    bool m_started = false;
    bool m_versionSeen = false;
    qint64 m_first = 0;
    QString m_ip;
    quint32 m_ipPacked = 0;
};

} // namespace vostrel
