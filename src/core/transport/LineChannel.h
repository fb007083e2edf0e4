#pragma once
// The line-protocol engine shared by the NNTP session and (later) the SMTP client: one TCP
// connection, optionally TLS, read as CR LF framed lines with a length limit, with multi-line
// blocks ended by "." and dot-unstuffed, a reply time-out, byte counters, and the dot-stuffing
// writer for article data. Each protocol adds only its state machine on top (as a Client).
// Owner: the protocol session. Thread: the single UI thread; the client's callbacks run inside
// the socket's signal handlers, so a client must not delete the channel from a callback.
//
// TLS: without a pin the peer certificate must verify against the system store; with a pin (the
// SHA-256 fingerprint of the certificate the user accepted) that certificate alone is accepted,
// whether it verifies or not, and any other is refused with both fingerprints in the message.
#include "transport/NetError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QSslCertificate>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QTcpSocket;

namespace vostrel {

class LineChannel : public QObject {
    Q_OBJECT
public:
    class Client {
    public:
        virtual ~Client() = default;
        virtual void channelHostFound() {}
        virtual void channelConnected() = 0;                     // TCP, and TLS when asked, are up
        virtual void channelLine(QByteArrayView line) = 0;       // one line, without CR LF
        virtual void channelBlockLine(QByteArrayView line) = 0;  // a line of a multi-line block, unstuffed
        // The block lines found in one read, in order, unstuffed; the views die with the call.
        // One call per read instead of one per line keeps a large overview cheap.
        virtual void channelBlockLines(const QByteArrayView *lines, qsizetype count)
        {
            for (qsizetype i = 0; i < count; ++i)
                channelBlockLine(lines[i]);
        }
        virtual void channelBlockEnd() = 0;                      // the "." line; single-line mode again
        // The "." line is among the bytes being processed: the whole reply has arrived and its
        // last lines are about to be delivered. A client may send its next command now.
        virtual void channelBlockEndAhead() {}
        // The connection is gone. `why` is None after close()/abort(), else what ended it.
        virtual void channelClosed(const NetFailure &why) = 0;
        virtual void channelAllWritten() {}
    };

    struct Target {
        QString host;
        quint16 port = 119;
        bool tls = false;
        QString pinnedSha256;  // hex, colons and case ignored; empty: none pinned
        // A plain connection that may turn to TLS later (startTls()), with the same checks.
        bool tlsLater = false;
    };

    static constexpr int kDefaultLineLimit = 65536;

    explicit LineChannel(Client &client, QObject *parent = nullptr);
    ~LineChannel() override;

    void open(const Target &target);
    void close();  // polite: sends what is queued, then disconnects
    void abort();  // drops the connection at once
    bool isOpen() const { return m_open; }         // usable for commands
    bool isActive() const { return m_socket != nullptr; }  // connecting or open

    // Turns a plain connection opened with tlsLater into TLS (RFC 3207). Whatever the server sent
    // after the reply that allowed it is dropped unread (it was not protected). The client hears
    // channelConnected() again once the handshake and the certificate check passed.
    bool startTls();
    bool isEncrypted() const;

    // Turns on raw deflate both ways (RFC 8054) from the next byte: called while the reply that
    // allowed it is being handled, so what followed that reply in the same read is inflated too.
    // Damaged compressed data ends the connection with NetError::CompressionFailed.
    bool startCompression();
    bool isCompressed() const { return m_deflate != nullptr; }

    bool sendLine(QByteArrayView line);  // adds CR LF
    bool sendRaw(QByteArrayView bytes);
    // Hands what is queued to the system now instead of at the next event-loop turn.
    void flush();
    // Article data as it goes on the wire: CR LF line ends, leading dots doubled, "." CR LF last.
    static QByteArray dotStuff(QByteArrayView article);

    void setMultiLine(bool on) { m_multiLine = on; }
    bool multiLine() const { return m_multiLine; }
    void setLineLimit(int bytes) { m_lineLimit = bytes; }
    int lineLimit() const { return m_lineLimit; }
    // Time-out while connecting and while a reply is awaited; 0 disables it.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }
    void setAwaitingReply(bool waiting);
    // While suspended no received byte is handed over; resume() hands over what waited.
    void suspend() { m_suspended = true; }
    void resume();

    quint64 bytesIn() const { return m_bytesIn; }
    quint64 bytesOut() const { return m_bytesOut; }
    qint64 pendingWrite() const;
    QHostAddress peerAddress() const;
    QTcpSocket *socket() const { return m_socket; }  // null while closed
    // SHA-256 of the last certificate the peer presented (lower-case hex, no colons).
    QString peerFingerprint() const { return m_peerFingerprint; }
    // That certificate itself (null when none was presented), to show the user what to trust.
    QSslCertificate peerCertificate() const { return m_peerCertificate; }
    static QString normaliseFingerprint(const QString &text);

private:
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void onTimeout();
    void processBuffer();
    void finish(const NetFailure &why);
    bool flushBlockLines();
    QString pinMismatchText() const;
    bool inflatePending();
    void endCompression();

    struct Compression;

    Client &m_client;
    QTcpSocket *m_socket = nullptr;  // a QSslSocket for TLS targets
    Target m_target;
    QTimer m_timer;
    QByteArray m_buf;
    std::vector<QByteArrayView> m_blockLines;  // block lines of the read being processed
    qsizetype m_len = 0;
    quint64 m_generation = 0;
    quint64 m_bytesIn = 0;
    quint64 m_bytesOut = 0;
    int m_lineLimit = kDefaultLineLimit;
    int m_timeoutMs = 60000;
    bool m_open = false;
    bool m_multiLine = false;
    bool m_waiting = false;
    bool m_processing = false;
    bool m_suspended = false;
    bool m_closePending = false;
    bool m_tlsUntrusted = false;
    QString m_peerFingerprint;
    QSslCertificate m_peerCertificate;
    QString m_tlsErrorText;
    std::unique_ptr<Compression> m_deflate;  // both streams while compression is on
    bool m_inflateFromHere = false;   // set by startCompression() during a line callback
};

} // namespace vostrel
