#pragma once
// The NNTP protocol engine (RFC 3977, RFC 2980 XOVER/XHDR/XPAT, RFC 4643 AUTHINFO USER/PASS):
// one connection, one command at a time, each completion reported by OnRequestDone, always
// through the event queue so a handler never runs inside the socket callback that produced it.
// Framing, time-outs and TLS live in LineChannel. Owner: TNntpCliPlus or a tool. Thread: UI.
#include "transport/LineChannel.h"
#include "transport/NetError.h"
#include "transport/NntpCapacites.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <span>

class QIODevice;

namespace vostrel {

enum TNntpState { nntpNotConnected, nntpDnsLookup, nntpWaitingBanner, nntpReady, nntpWaitingResponse };

// Order fixed: the value is the request code passed to OnRequestDone.
enum TNntpRequest {
    nntpGroup, nntpList, nntpConnect, nntpPost, nntpHelp, nntpNewGroups, nntpNewNews,
    nntpArticleByNumber, nntpArticleByID, nntpBodyByID, nntpBodyByNumber, nntpHeadByID,
    nntpHeadByNumber, nntpStatByID, nntpStatByNumber, nntpNext, nntpLast, nntpQuit, nntpAbort,
    nntpXOver, nntpListOverViewFmt, nntpDate, nntpAuthenticate, nntpModeReader, nntpXHdr,
    nntpListNewsgroups, nntpXPAT, nntpListMotd,
    // Beyond the baseline: RFC 3977 5.2, RFC 4642, RFC 8054.
    nntpCapabilities, nntpStartTls, nntpCompress
};

const char *stateName(TNntpState state);

// Lines of a multi-line reply received together; the views are valid during the call only.
using LineBatch = std::span<const QByteArrayView>;

class TNntpCli : public QObject, protected LineChannel::Client {
    Q_OBJECT
public:
    static constexpr quint32 kCounterModulo = 1u << 27;

    explicit TNntpCli(QObject *parent = nullptr);
    ~TNntpCli() override;

    // Target and credentials.
    QString Host() const { return m_host; }
    void setHost(const QString &h) { m_host = h; }
    QString Port() const { return m_port; }  // decimal or "nntp"/"nntps"
    void setPort(const QString &p) { m_port = p; }
    bool Ssl() const { return m_ssl; }
    void setSsl(bool on) { m_ssl = on; }
    // The plain connection may turn to TLS with STARTTLS (opened ready for it).
    bool StartTlsPossible() const { return m_tlsLater; }
    void setStartTlsPossible(bool on) { m_tlsLater = on; }
    QString PinnedFingerprint() const { return m_pin; }
    void setPinnedFingerprint(const QString &sha256) { m_pin = sha256; }
    QString UserName() const { return m_user; }
    void setUserName(const QString &u) { m_user = u; }
    QString PassWord() const { return m_pass; }
    void setPassWord(const QString &p) { m_pass = p; }
    int LineLimit() const { return m_channel.lineLimit(); }
    void setLineLimit(int bytes) { m_channel.setLineLimit(bytes); }
    int Timeout() const { return m_channel.timeout(); }
    void setTimeout(int ms) { m_channel.setTimeout(ms); }

    // What the session knows.
    TNntpState State() const { return m_state; }
    TNntpRequest RequestType() const { return m_request; }
    QString ErrorMessage() const { return m_errorMessage; }
    const NetFailure &LastFailure() const { return m_failure; }
    QByteArray LastResponse() const;  // during OnMessageLine: that line
    int StatusCode() const { return m_status; }
    bool PostingPermited() const { return m_postingPermitted; }
    qint64 ArticleEstimated() const { return m_estimated; }
    qint64 ArticleFirst() const { return m_first; }
    qint64 ArticleLast() const { return m_last; }
    qint64 ArticleNumber() const { return m_articleNumber; }
    QByteArray ArticleID() const { return m_articleId; }
    QByteArray GroupName() const { return m_groupName; }
    QDateTime ServerDate() const { return m_serverDate; }
    quint32 SendCount() const { return quint32(m_channel.bytesOut() % kCounterModulo); }
    quint32 RcvdCount() const { return quint32(m_channel.bytesIn() % kCounterModulo); }
    // Running totals over every connection of this session, never wrapping.
    quint64 TotalSent() const { return m_channel.bytesOut(); }
    quint64 TotalReceived() const { return m_channel.bytesIn(); }
    // The last CAPABILITIES reply of this connection (emptied at connect, after STARTTLS).
    const NntpCapacites &Capacites() const { return m_caps; }
    bool Chiffre() const { return m_channel.isEncrypted(); }
    bool Compresse() const { return m_channel.isCompressed(); }
    // Commands sent and not answered yet, the one being answered included.
    int EnAttente() const { return m_state == nntpWaitingResponse ? 1 + int(m_ahead.size()) : 0; }
    QString PeerFingerprint() const { return m_channel.peerFingerprint(); }
    QSslCertificate PeerCertificate() const { return m_channel.peerCertificate(); }
    QHostAddress PeerAddress() const { return m_channel.peerAddress(); }
    // The connection's socket and its descriptor; null and -1 while closed.
    QTcpSocket *CtrlSocket() const { return m_channel.socket(); }
    qintptr Handle() const;

    // Requests. False when refused at once (wrong state: ErrorMessage says "Not ready for ...").
    // A request whose argument holds CR, LF or NUL, or does not fit its grammar (group name,
    // range, Message-ID, wildmat, date: NntpGrammar.h), sends nothing and completes with
    // NetError::BadArgument. `dest`, when given, receives each reply line plus CR LF.
    bool Connect();
    bool Quit();
    void Abort();
    bool ModeReader();
    bool Capabilities(QIODevice *dest = nullptr);
    // STARTTLS; completes after the handshake and the certificate check (the same as implicit TLS).
    bool StartTls();
    // COMPRESS DEFLATE; every byte after the 206 reply is compressed both ways.
    bool Compress();
    bool Authenticate();
    bool Group(const QByteArray &name);
    bool XOver(const QByteArray &range, QIODevice *dest = nullptr);
    bool ArticleByNumber(qint64 number, QIODevice *dest = nullptr);
    bool ArticleByID(const QByteArray &id, QIODevice *dest = nullptr);
    bool HeadByNumber(qint64 number, QIODevice *dest = nullptr);
    bool HeadByID(const QByteArray &id, QIODevice *dest = nullptr);
    bool BodyByNumber(qint64 number, QIODevice *dest = nullptr);
    bool BodyByID(const QByteArray &id, QIODevice *dest = nullptr);
    bool StatByNumber(qint64 number);
    bool StatByID(const QByteArray &id);
    bool Next();
    bool Last();
    bool Help(QIODevice *dest = nullptr);
    bool Date();
    bool List(QIODevice *dest = nullptr);
    bool ListNewsgroups(QIODevice *dest = nullptr, const QByteArray &pattern = {});
    bool ListOverViewFmt(QIODevice *dest = nullptr);
    bool ListMotd(QIODevice *dest = nullptr);
    // An invalid `since` means now. gmt: the date is sent in UTC with the " GMT" suffix.
    bool NewGroups(const QDateTime &since, bool gmt, const QByteArray &distributions, QIODevice *dest = nullptr);
    bool NewNews(const QByteArray &groups, const QDateTime &since, bool gmt, const QByteArray &distributions,
                 QIODevice *dest = nullptr);
    bool XHdr(const QByteArray &header, const QByteArray &range, QIODevice *dest = nullptr);
    bool XPAT(const QByteArray &header, const QByteArray &range, const QByteArray &pattern, QIODevice *dest = nullptr);
    // The article as stored (not dot-stuffed): stuffed and terminated here.
    bool Post(QIODevice *article);

    // "yymmdd hhnnss" for NEWGROUPS/NEWNEWS.
    static QByteArray newGroupsDate(const QDateTime &when, bool gmt);
    static bool safeArgument(QByteArrayView arg);

    // Debug lines ("where", "text"); AUTHINFO PASS never reaches it in clear.
    std::function<void(const QString &where, const QString &text)> debugLog;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
    void OnSessionConnected(quint16 error);
    void OnSessionClosed(quint16 error);
    void OnDataAvailable(quint16 error);      // after the lines of each read were handled
    void OnRequestDone(vostrel::TNntpRequest request, quint16 error);
    void OnDisplay(QByteArrayView line);       // each status line received
    void OnMessageBegin();
    void OnMessageLine(QByteArrayView line);   // each line of a multi-line reply, unstuffed
    // The same lines, those of one read at a time (after their OnMessageLine): the cheap way to
    // take a large overview. Not raised for XHDR/XPAT.
    void OnMessageLines(vostrel::LineBatch lines);
    void OnMessageEnd();
    void OnXHdrBegin();
    void OnXHdrLine(QByteArrayView line);
    void OnXHdrEnd();
    void OnStateChange(vostrel::TNntpState from, vostrel::TNntpState to);
    void OnSendData();                          // everything queued has left

protected:
    // Hooks for the program's session; each default only raises the event.
    virtual void requestDone(TNntpRequest request, quint16 error);
    virtual void sessionConnected(quint16 error);
    virtual void sessionClosed(quint16 error);
    virtual void messageLine(QByteArrayView line);
    // Lines of a read that nobody takes one by one (no destination, no OnMessageLine or
    // OnXHdrLine receiver, eachLineWanted() false): messageLine is skipped, they are only counted.
    virtual void linesSkipped(qsizetype count) { Q_UNUSED(count); }
    virtual bool eachLineWanted() const { return false; }

    // Called when the "." of a multi-line reply has arrived, before its last lines are delivered.
    virtual void replyEndAhead() {}
    // Sends the next command at once, while the lines of the reply that just arrived whole are
    // still being delivered: the server has finished that reply, so it still gets one command at a
    // time. The reply's completion is posted as usual, then the channel waits until that
    // completion has run, so events keep their order. Only from replyEndAhead().
    bool sendAhead(TNntpRequest request, const char *name, const QByteArray &command, QIODevice *dest,
                   QByteArrayView arg);
    bool sentAhead() const { return !m_ahead.empty(); }
    // RFC 3977 3.5 pipelining: sends the command while earlier ones await their replies; the
    // replies are taken in order, each completed as usual. Only while a request is in flight.
    bool sendPipelined(TNntpRequest request, const char *name, const QByteArray &command, QIODevice *dest);

    void setState(TNntpState to);
    void log(const QString &text) const;
    LineChannel &channel() { return m_channel; }
    quint64 bytesReceived() const { return m_channel.bytesIn(); }
    void setErrorText(const QString &text) { m_errorMessage = text; }

    // LineChannel::Client
    void channelHostFound() override;
    void channelConnected() override;
    void channelLine(QByteArrayView line) override;
    void channelBlockLine(QByteArrayView line) override;
    void channelBlockLines(const QByteArrayView *lines, qsizetype count) override;
    void channelBlockEnd() override;
    void channelBlockEndAhead() override;
    void channelClosed(const NetFailure &why) override;
    void channelAllWritten() override;

private:
    bool begin(TNntpRequest request, const char *name, QIODevice *dest = nullptr);
    bool issue(TNntpRequest request, const char *name, const QByteArray &command, QIODevice *dest = nullptr,
               std::initializer_list<QByteArrayView> args = {}, const char *invalid = nullptr);
    void complete(quint16 error);
    void postDone(TNntpRequest request, quint16 error);
    void handleStatus(int status, QByteArrayView line);
    void parseGroupReply(QByteArrayView line);
    void parseArticleReply(QByteArrayView line);
    bool sendArticle();
    bool isXHdrRequest() const { return m_request == nntpXHdr || m_request == nntpXPAT; }

    LineChannel m_channel;
    QString m_host;
    QString m_port = QStringLiteral("nntp");
    bool m_ssl = false;
    bool m_tlsLater = false;
    QString m_pin;
    NntpCapacites m_caps;
    QString m_user;
    QString m_pass;

    TNntpState m_state = nntpNotConnected;
    TNntpRequest m_request = nntpConnect;
    QString m_errorMessage;
    NetFailure m_failure;
    QByteArray m_lastResponse;
    QByteArrayView m_currentLine;
    bool m_inLine = false;
    quint64 m_closes = 0;  // connections ended so far
    int m_status = 503;
    bool m_postingPermitted = false;
    qint64 m_estimated = -1, m_first = -1, m_last = -1;
    qint64 m_articleNumber = -1;
    QByteArray m_articleId;
    QByteArray m_groupName;
    QDateTime m_serverDate;
    QPointer<QIODevice> m_dest;
    QPointer<QIODevice> m_postSource;
    bool m_authPassSent = false;
    bool m_articleSent = false;
    bool m_aborting = false;
    bool m_bannerFailed = false;
    struct Ahead {
        TNntpRequest request;
        QPointer<QIODevice> dest;
    };
    std::deque<Ahead> m_ahead;  // sent ahead, taken over in order as the current reply completes
};

} // namespace vostrel
