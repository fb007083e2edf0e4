/*
 * Drives one NNTP client connection as a state machine over a line channel. The caller issues one
 * command at a time; the channel hands back status lines, the lines of a multi-line block and the
 * block's end; each request ends in a queued OnRequestDone carrying 0 or an error code. The states
 * run from NotConnected through DnsLookup and WaitingBanner to Ready, and to WaitingResponse while
 * a reply is awaited. Two-step commands (AUTHINFO, POST, STARTTLS, COMPRESS) continue inside
 * handleStatus. A command can be sent ahead or pipelined while a reply is still arriving;
 * complete() then switches to it and holds its reply back until the previous completion has been
 * delivered.
 */
#include "transport/NntpCli.h"

#include "transport/NntpGrammar.h"
#include "transport/NntpReply.h"

#include <QIODevice>
#include <QMetaMethod>
#include <QTcpSocket>
#include <QTimeZone>

namespace vostrel {

using namespace nntp;

// Names used by setState's log line; "?" for a value outside the enumeration.
const char *stateName(TNntpState state)
{
    switch (state) {
    case nntpNotConnected: return "nntpNotConnected";
    case nntpDnsLookup: return "nntpDnsLookup";
    case nntpWaitingBanner: return "nntpWaitingBanner";
    case nntpReady: return "nntpReady";
    case nntpWaitingResponse: return "nntpWaitingResponse";
    }
    return "?";
}

namespace {

// Leading digits after optional blanks; -1 when there are none.
int statusOf(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    int v = 0;
    qsizetype digits = 0;
    // At most six digits are read, so an overlong number cannot overflow int. "  211 5 1 5 g"
    // gives 211, and a line that starts with text gives -1.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6; ++i, ++digits)
        v = v * 10 + (line[i] - '0');
    return digits ? v : -1;
}

// Decides whether a reply opens the success path of a request. Any other status, including another
// 2xx, ends the request with that status as its error. XHDR and XPAT succeed on the same status as
// HEAD. AUTHINFO, POST, QUIT, STARTTLS and COMPRESS are handled in handleStatus before this is
// reached.
bool expectedStatus(TNntpRequest rq, int status)
{
    switch (rq) {
    case nntpModeReader: return status == kPostingAllowed || status == kPostingProhibited;
    case nntpCapabilities: return status == kCapabilitiesFollow;
    case nntpGroup: return status == kGroupSelected;
    case nntpXOver: return status == kOverviewFollows;
    case nntpArticleByNumber: case nntpArticleByID: return status == kArticleFollows;
    case nntpHeadByNumber: case nntpHeadByID: return status == kHeadFollows;
    case nntpBodyByNumber: case nntpBodyByID: return status == kBodyFollows;
    case nntpStatByNumber: case nntpStatByID: case nntpNext: case nntpLast: return status == kArticleExists;
    case nntpHelp: return status == kHelpFollows;
    case nntpDate: return status == kServerDate;
    case nntpList: case nntpListNewsgroups: case nntpListOverViewFmt: case nntpListMotd:
        return status == kListFollows;
    case nntpNewGroups: return status == kNewGroupsFollows;
    case nntpNewNews: return status == kNewNewsFollows;
    case nntpXHdr: case nntpXPAT: return status == kHeadFollows;
    default: return false;
    }
}

// Splits one space-separated field off the front and moves rest past it. For "211 3 10 12 g",
// successive calls give "211", "3", "10", "12" and "g", then empty views. Only spaces separate
// fields, not tabs.
QByteArrayView nextField(QByteArrayView &rest)
{
    qsizetype i = 0;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    qsizetype j = i;
    while (j < rest.size() && rest[j] != ' ')
        ++j;
    const QByteArrayView f = rest.sliced(i, j - i);
    rest = rest.sliced(j);
    return f;
}

qint64 toNumber(QByteArrayView f, qint64 fallback)
{
    bool ok = false;
    const qint64 v = f.toByteArray().toLongLong(&ok);
    // An empty or non-numeric field gives the fallback, so a short reply leaves -1 rather than 0.
    return ok ? v : fallback;
}

} // namespace

TNntpCli::TNntpCli(QObject *parent) : QObject(parent), m_channel(*this, this) {}

TNntpCli::~TNntpCli() = default;

QByteArray TNntpCli::LastResponse() const
{
    // While a block line is being handed to listeners, that line is returned; otherwise the last
    // status line is returned. A slot on OnMessageLine therefore sees the data line, not the
    // status that opened the block.
    return m_inLine ? m_currentLine.toByteArray() : m_lastResponse;
}

void TNntpCli::log(const QString &text) const
{
    if (debugLog)
        debugLog(QStringLiteral("NntpCli"), text);
}

void TNntpCli::setState(TNntpState to)
{
    // No signal for an unchanged state, so listeners see each transition once.
    if (to == m_state)
        return;
    const TNntpState from = m_state;
    m_state = to;
    log(QString::fromLatin1(stateName(from)) + QStringLiteral(" -> ") + QString::fromLatin1(stateName(to)));
    emit OnStateChange(from, to);
}

bool TNntpCli::safeArgument(QByteArrayView arg)
{
    // CR or LF inside an argument would split one command into two lines on the wire; NUL is
    // refused as well.
    for (char c : arg)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

QByteArray TNntpCli::newGroupsDate(const QDateTime &when, bool gmt)
{
    // Formats a date as "yyMMdd HHmmss" (two-digit year), adding " GMT" only when the time was
    // converted to UTC; otherwise local time is sent with no zone.
    const QDateTime t = gmt ? when.toUTC() : when.toLocalTime();
    return t.toString(QStringLiteral("yyMMdd HHmmss")).toLatin1() + (gmt ? QByteArray(" GMT") : QByteArray());
}

// ---- connection -------------------------------------------------------------------------------

bool TNntpCli::Connect()
{
    if (m_state != nntpNotConnected) {
        m_errorMessage = QStringLiteral("Already connected");
        return false;
    }
    // Every per-session result is reset before anything can fail, so a failed connect leaves no
    // values from an earlier session.
    m_estimated = m_first = m_last = -1;
    m_articleNumber = -1;
    m_articleId.clear();
    m_groupName.clear();
    m_status = 503;
    m_postingPermitted = false;
    m_bannerFailed = false;
    m_failure = {};
    m_errorMessage.clear();
    m_request = nntpConnect;
    m_caps = {};

    // Port text: empty or "nntp" gives 119, "nntps" gives 563, anything else is read as a decimal
    // number; "abc" or "70000" converts to 0 and is rejected below.
    quint16 port = 0;
    const QString p = m_port.trimmed().toLower();
    if (p.isEmpty() || p == QStringLiteral("nntp"))
        port = 119;
    else if (p == QStringLiteral("nntps"))
        port = 563;
    else
        port = p.toUShort();
    if (port == 0 || m_host.trimmed().isEmpty()) {
        m_failure = {NetError::BadArgument, QStringLiteral("invalid host or port \"%1:%2\"").arg(m_host, m_port)};
        m_errorMessage = m_failure.message;
        // A failure still goes through postDone, so the caller gets OnRequestDone(nntpConnect,
        // BadArgument) from the event loop as well as the false return.
        postDone(nntpConnect, quint16(NetError::BadArgument));
        return false;
    }
    setState(nntpDnsLookup);
    log(QStringLiteral("connect %1:%2%3").arg(m_host).arg(port).arg(m_ssl ? QStringLiteral(" (TLS)") : QString()));
    // The last field is true only for a plain connection opened with m_tlsLater, which is what
    // StartTls later requires.
    m_channel.open({m_host.trimmed(), port, m_ssl, m_pin, !m_ssl && m_tlsLater});
    // Connected after the channel's own reader, so listeners see the read already handled.
    if (QTcpSocket *socket = m_channel.socket())
        connect(socket, &QIODevice::readyRead, this, [this, socket] {
            // Checked again because a later Connect may have replaced the socket; reads from an
            // old socket raise nothing.
            if (m_channel.socket() == socket)
                emit OnDataAvailable(0);
        });
    return true;
}

qintptr TNntpCli::Handle() const
{
    const QTcpSocket *socket = m_channel.socket();
    // -1 when no socket exists.
    return socket ? socket->socketDescriptor() : -1;
}

void TNntpCli::channelHostFound()
{
    // Resolving the host or connecting both move on to waiting for the banner; only the banner
    // line sets Ready.
    if (m_state == nntpDnsLookup)
        setState(nntpWaitingBanner);
}

void TNntpCli::channelConnected()
{
    // The same callback ends a STARTTLS upgrade: the request completes with success only once the
    // channel reports encryption.
    if (m_state == nntpDnsLookup)
        setState(nntpWaitingBanner);
    else if (m_state == nntpWaitingResponse && m_request == nntpStartTls && m_channel.isEncrypted()) {
        // RFC 4642 2.2.2: what the server said before the upgrade no longer counts.
        m_caps = {};
        log(QStringLiteral("TLS up, certificate %1").arg(m_channel.peerFingerprint()));
        complete(0);
    }
}

bool TNntpCli::Quit()
{
    return issue(nntpQuit, "QUIT", "QUIT");
}

void TNntpCli::Abort()
{
    // Sets a closing reply and status as if QUIT had been answered. m_aborting makes channelClosed
    // skip its own completion, so the caller gets one done for nntpAbort rather than a failure of
    // the interrupted request.
    m_lastResponse = "205 Closing connection - goodbye";
    m_status = kClosing;
    m_request = nntpAbort;
    if (m_channel.isActive()) {
        m_aborting = true;
        m_channel.abort();
    }
    setState(nntpNotConnected);
    postDone(nntpAbort, 0);
}

void TNntpCli::channelClosed(const NetFailure &why)
{
    // Counted on every close, whatever caused it; channelBlockLines compares the count to notice a
    // close made by a handler.
    ++m_closes;
    m_ahead.clear();  // commands sent ahead are lost with the connection
    const TNntpState prev = m_state;
    const bool aborting = m_aborting;
    m_aborting = false;
    quint16 err = why.isError() ? quint16(why.code) : 0;
    if (why.isError()) {
        m_failure = why;
        m_errorMessage = why.message;
        log(QStringLiteral("closed: %1 (%2)").arg(QString::fromLatin1(errorName(why.code)), why.message));
    }
    setState(nntpNotConnected);
    // The pending request ends according to the state before the close, unless the close came from
    // Abort.
    if (!aborting) {
        if (m_bannerFailed) {
            m_bannerFailed = false;
            // A banner of "502 ..." gives error 502; a banner without digits gives OddReply.
            err = quint16(m_status > 0 ? m_status : int(NetError::OddReply));
            postDone(nntpConnect, err);
        } else if (prev == nntpDnsLookup || prev == nntpWaitingBanner) {
            m_request = nntpConnect;
            if (!err)
                err = quint16(NetError::ConnectionClosed);
            postDone(nntpConnect, err);
        } else if (prev == nntpWaitingResponse) {
            // QUIT counts as done when the server closes without answering it first.
            if (m_request == nntpQuit) {
                postDone(nntpQuit, 0);
            } else {
                if (!err)
                    err = quint16(NetError::ConnectionClosed);
                postDone(m_request, err);
            }
        }
    }
    // Queued after any postDone above, so OnRequestDone reaches listeners before OnSessionClosed.
    QMetaObject::invokeMethod(this, [this, err] { sessionClosed(err); }, Qt::QueuedConnection);
}

// ---- requests ---------------------------------------------------------------------------------

bool TNntpCli::begin(TNntpRequest request, const char *name, QIODevice *dest)
{
    // Only one request at a time. While a reply is awaited this fails without sending and without
    // posting a done, so the caller sees only false and m_failure.
    if (m_state != nntpReady || !m_channel.isOpen()) {
        m_errorMessage = QStringLiteral("Not ready for ") + QString::fromLatin1(name);
        m_failure = {NetError::NotReady, m_errorMessage};
        return false;
    }
    m_request = request;
    m_dest = dest;
    m_errorMessage.clear();
    m_failure = {};
    return true;
}

// Common path of every one-line command: check the state, refuse an unsafe argument or one the
// caller judged invalid, then send and wait. A refusal after begin() posts a done with
// BadArgument, and a failed send posts one with Other; in both cases no reply is awaited.
bool TNntpCli::issue(TNntpRequest request, const char *name, const QByteArray &command, QIODevice *dest,
                     std::initializer_list<QByteArrayView> args, const char *invalid)
{
    if (!begin(request, name, dest))
        return false;
    for (QByteArrayView a : args) {
        if (!safeArgument(a)) {
            // The character check overrides any reason the caller passed.
            invalid = "an argument holds CR, LF or NUL";
            break;
        }
    }
    if (invalid) {
        m_failure = {NetError::BadArgument,
                     QStringLiteral("%1 refused: %2").arg(QString::fromLatin1(name), QString::fromLatin1(invalid))};
        m_errorMessage = m_failure.message;
        log(m_errorMessage);
        postDone(request, quint16(NetError::BadArgument));
        return false;
    }
    // Reset per command, so a later AUTHINFO or POST starts at its first step.
    m_authPassSent = false;
    m_articleSent = false;
    log(QStringLiteral("> ") + QString::fromUtf8(command));
    if (!m_channel.sendLine(command)) {
        m_failure = {NetError::Other, QStringLiteral("could not send %1").arg(QString::fromLatin1(name))};
        m_errorMessage = m_failure.message;
        postDone(request, quint16(NetError::Other));
        return false;
    }
    setState(nntpWaitingResponse);
    m_channel.setAwaitingReply(true);
    return true;
}

bool TNntpCli::ModeReader()
{
    return issue(nntpModeReader, "ModeReader", "MODE READER");
}

bool TNntpCli::Capabilities(QIODevice *dest)
{
    if (!issue(nntpCapabilities, "CAPABILITIES", "CAPABILITIES", dest))
        return false;
    // Cleared only once the command is out, so a refused CAPABILITIES keeps what was known;
    // channelBlockLine refills it from the reply lines.
    m_caps = {};
    return true;
}

bool TNntpCli::StartTls()
{
    // Fails the way begin() does, with false and no OnRequestDone.
    if (m_ssl || !m_tlsLater || m_channel.isEncrypted()) {
        m_errorMessage = QStringLiteral("STARTTLS needs a plain connection opened for it");
        m_failure = {NetError::NotReady, m_errorMessage};
        return false;
    }
    return issue(nntpStartTls, "STARTTLS", "STARTTLS");
}

bool TNntpCli::Compress()
{
    // A second COMPRESS on a compressed channel is refused locally, with no done posted.
    if (m_channel.isCompressed()) {
        m_errorMessage = QStringLiteral("compression is already on");
        m_failure = {NetError::NotReady, m_errorMessage};
        return false;
    }
    return issue(nntpCompress, "COMPRESS", "COMPRESS DEFLATE");
}

bool TNntpCli::Authenticate()
{
    const QByteArray user = m_user.toUtf8();
    const QByteArray pass = m_pass.toUtf8();
    if (!safeArgument(pass)) {  // checked before USER goes out
        // begin() still runs so the refusal takes the ordinary form: m_request is set and a done
        // with BadArgument is posted.
        if (!begin(nntpAuthenticate, "AUTHINFO"))
            return false;
        m_failure = {NetError::BadArgument, QStringLiteral("AUTHINFO refused: the password holds CR, LF or NUL")};
        m_errorMessage = m_failure.message;
        postDone(nntpAuthenticate, quint16(NetError::BadArgument));
        return false;
    }
    // Only USER goes out here; handleStatus sends the password when the server answers
    // kPasswordRequired.
    return issue(nntpAuthenticate, "AUTHINFO", "AUTHINFO USER " + user, nullptr, {user});
}

bool TNntpCli::Group(const QByteArray &name)
{
    const QByteArray n = name.trimmed();
    // The trimmed name is sent and checked, but the untrimmed one is scanned for CR, LF and NUL,
    // so a trailing newline is refused rather than trimmed away.
    return issue(nntpGroup, "GROUP", "GROUP " + n, nullptr, {name}, isGroupName(n) ? nullptr : "not a group name");
}

bool TNntpCli::XOver(const QByteArray &range, QIODevice *dest)
{
    // RFC 3977 8.3: OVER where the server announced it, the older XOVER (RFC 2980) otherwise.
    return issue(nntpXOver, "XOVER", (m_caps.over ? "OVER " : "XOVER ") + range, dest, {range},
                 isRange(range) ? nullptr : "not a range");
}

namespace {
QByteArray bracketed(const QByteArray &id)
{
    const QByteArray t = id.trimmed();
    // Adds both angle brackets when either is missing, e.g. "abc@host" gives "<abc@host>".
    return t.startsWith('<') && t.endsWith('>') ? t : "<" + t + ">";
}

constexpr const char *kNotAnId = "not a Message-ID";

// The wire form has room for a four-digit year at most (RFC 3977 7.3.2).
const char *datesInvalid(const QDateTime &when, QByteArrayView date, QByteArrayView distributions)
{
    const int year = when.date().year();
    // A year outside 1000..9999 is refused; distributions are optional and checked only when
    // given.
    if (year < 1000 || year > 9999 || !isDateTime(date))
        return "not a date";
    return distributions.isEmpty() || isWildmat(distributions) ? nullptr : "not a wildmat";
}

// XHDR/XPAT: a header name, then a range or a Message-ID.
const char *headerRangeInvalid(QByteArrayView header, QByteArrayView range)
{
    if (!isHeaderName(header))
        return "not a header name";
    return isRange(range) || isMessageId(range) ? nullptr : "not a range";
}
} // namespace

bool TNntpCli::ArticleByNumber(qint64 number, QIODevice *dest)
{
    return issue(nntpArticleByNumber, "ARTICLE", "ARTICLE " + QByteArray::number(number), dest);
}

bool TNntpCli::ArticleByID(const QByteArray &id, QIODevice *dest)
{
    const QByteArray b = bracketed(id);
    // The bracketed form is checked as a Message-ID, while the raw id is scanned for CR, LF and
    // NUL.
    return issue(nntpArticleByID, "ARTICLE", "ARTICLE " + b, dest, {id}, isMessageId(b) ? nullptr : kNotAnId);
}

bool TNntpCli::HeadByNumber(qint64 number, QIODevice *dest)
{
    return issue(nntpHeadByNumber, "HEAD", "HEAD " + QByteArray::number(number), dest);
}

bool TNntpCli::HeadByID(const QByteArray &id, QIODevice *dest)
{
    const QByteArray b = bracketed(id);
    return issue(nntpHeadByID, "HEAD", "HEAD " + b, dest, {id}, isMessageId(b) ? nullptr : kNotAnId);
}

bool TNntpCli::BodyByNumber(qint64 number, QIODevice *dest)
{
    return issue(nntpBodyByNumber, "BODY", "BODY " + QByteArray::number(number), dest);
}

bool TNntpCli::BodyByID(const QByteArray &id, QIODevice *dest)
{
    const QByteArray b = bracketed(id);
    return issue(nntpBodyByID, "BODY", "BODY " + b, dest, {id}, isMessageId(b) ? nullptr : kNotAnId);
}

bool TNntpCli::StatByNumber(qint64 number)
{
    return issue(nntpStatByNumber, "STAT", "STAT " + QByteArray::number(number));
}

bool TNntpCli::StatByID(const QByteArray &id)
{
    const QByteArray b = bracketed(id);
    return issue(nntpStatByID, "STAT", "STAT " + b, nullptr, {id}, isMessageId(b) ? nullptr : kNotAnId);
}

bool TNntpCli::Next()
{
    return issue(nntpNext, "NEXT", "NEXT");
}

bool TNntpCli::Last()
{
    return issue(nntpLast, "LAST", "LAST");
}

bool TNntpCli::Help(QIODevice *dest)
{
    return issue(nntpHelp, "HELP", "HELP", dest);
}

bool TNntpCli::Date()
{
    return issue(nntpDate, "DATE", "DATE");
}

bool TNntpCli::List(QIODevice *dest)
{
    return issue(nntpList, "LIST", "LIST", dest);
}

bool TNntpCli::ListNewsgroups(QIODevice *dest, const QByteArray &pattern)
{
    const QByteArray p = pattern.trimmed();
    return issue(nntpListNewsgroups, "LIST NEWSGROUPS",
                 p.isEmpty() ? QByteArray("LIST NEWSGROUPS") : "LIST NEWSGROUPS " + p, dest, {pattern},
                 p.isEmpty() || isWildmat(p) ? nullptr : "not a wildmat");
}

bool TNntpCli::ListOverViewFmt(QIODevice *dest)
{
    return issue(nntpListOverViewFmt, "LIST OVERVIEW.FMT", "LIST OVERVIEW.FMT", dest);
}

bool TNntpCli::ListMotd(QIODevice *dest)
{
    return issue(nntpListMotd, "LIST MOTD", "LIST MOTD", dest);
}

bool TNntpCli::NewGroups(const QDateTime &since, bool gmt, const QByteArray &distributions, QIODevice *dest)
{
    const QDateTime when = since.isValid() ? since : clock();
    const QByteArray date = newGroupsDate(when, gmt);
    QByteArray cmd = "NEWGROUPS " + date;
    if (!distributions.isEmpty())
        cmd += " <" + distributions + ">";
    return issue(nntpNewGroups, "NEWGROUPS", cmd, dest, {distributions}, datesInvalid(when, date, distributions));
}

bool TNntpCli::NewNews(const QByteArray &groups, const QDateTime &since, bool gmt, const QByteArray &distributions,
                       QIODevice *dest)
{
    const QDateTime when = since.isValid() ? since : clock();
    const QByteArray date = newGroupsDate(when, gmt);
    QByteArray cmd = "NEWNEWS " + groups + " " + date;
    if (!distributions.isEmpty())
        cmd += " <" + distributions + ">";
    const char *invalid = isWildmat(groups) ? datesInvalid(when, date, distributions) : "not a wildmat";
    return issue(nntpNewNews, "NEWNEWS", cmd, dest, {groups, distributions}, invalid);
}

bool TNntpCli::XHdr(const QByteArray &header, const QByteArray &range, QIODevice *dest)
{
    return issue(nntpXHdr, "XHDR", "XHDR " + header + " " + range, dest, {header, range},
                 headerRangeInvalid(header, range));
}

bool TNntpCli::XPAT(const QByteArray &header, const QByteArray &range, const QByteArray &pattern, QIODevice *dest)
{
    const char *invalid = headerRangeInvalid(header, range);
    for (const QByteArray &p : pattern.split(' ')) {
        if (!invalid && !isWildmat(p))
            invalid = "not a wildmat";
    }
    return issue(nntpXPAT, "XPAT", "XPAT " + header + " " + range + " " + pattern, dest, {header, range, pattern},
                 invalid);
}

bool TNntpCli::Post(QIODevice *article)
{
    // A null article returns false with no done posted and m_failure unchanged.
    if (!article) {
        m_errorMessage = QStringLiteral("POST without an article");
        return false;
    }
    // Kept for the second step: only POST goes out now, and the article is read when the server
    // answers kSendArticle.
    m_postSource = article;
    return issue(nntpPost, "POST", "POST");
}

bool TNntpCli::sendArticle()
{
    if (!m_postSource)
        return false;
    // The whole source is read at once and dot-stuffed, so lines that start with "." survive the
    // end-of-article marker; m_articleSent makes the next reply count as the posting result.
    const QByteArray wire = LineChannel::dotStuff(m_postSource->readAll());
    m_articleSent = true;
    log(QStringLiteral("> (article, %1 bytes)").arg(wire.size()));
    return m_channel.sendRaw(wire);
}

// ---- replies ----------------------------------------------------------------------------------

void TNntpCli::channelLine(QByteArrayView line)
{
    m_lastResponse = line.toByteArray();
    // Emitted only when something is connected, which saves the signal on every status line
    // otherwise.
    if (isSignalConnected(QMetaMethod::fromSignal(&TNntpCli::OnDisplay)))
        emit OnDisplay(line);
    log(QStringLiteral("< ") + QString::fromUtf8(line.data(), line.size()));
    const int status = statusOf(line);
    // Before Ready, the first line is the banner.
    if (m_state == nntpWaitingBanner || m_state == nntpDnsLookup) {
        m_status = status;
        if (status == kPostingAllowed || status == kPostingProhibited) {
            m_postingPermitted = (status == kPostingAllowed);
            setState(nntpReady);
            m_channel.setAwaitingReply(false);
            // Queued, so listeners learn of the connection from the event loop rather than from
            // inside the channel's read.
            QMetaObject::invokeMethod(this, [this] {
                sessionConnected(0);
                requestDone(nntpConnect, 0);
            }, Qt::QueuedConnection);
        } else {
            // 400 (service unavailable) or 502 (no permission): the connection failed.
            m_failure = {status > 0 ? NetError::None : NetError::OddReply,
                         QStringLiteral("server refused the connection: ") + QString::fromUtf8(m_lastResponse)};
            m_errorMessage = m_failure.message;
            // Tells channelClosed to end nntpConnect with the banner's own status once the abort
            // has closed the channel; a numeric refusal leaves the code None here for that reason.
            m_bannerFailed = true;
            m_channel.abort();
        }
        return;
    }
    if (m_state != nntpWaitingResponse)
        return;  // nothing asked: ignore
    handleStatus(status, line);
}

void TNntpCli::handleStatus(int status, QByteArrayView line)
{
    if (status < 0) {
        m_failure = {NetError::OddReply, QStringLiteral("reply without a status: ") + QString::fromUtf8(m_lastResponse)};
        m_errorMessage = m_failure.message;
        // A line with no leading digits ends the request with OddReply.
        complete(quint16(NetError::OddReply));
        return;
    }
    m_status = status;
    switch (m_request) {
    case nntpAuthenticate:
        // First reply to AUTHINFO USER: on kPasswordRequired the password is sent, the log hides
        // it, and the request stays open. Any later reply, or another first reply, ends it:
        // kAuthAccepted as success, anything else as its status.
        if (!m_authPassSent && status == kPasswordRequired) {
            m_authPassSent = true;
            log(QStringLiteral("> AUTHINFO PASS ********"));
            if (!m_channel.sendLine(QByteArray("AUTHINFO PASS " + m_pass.toUtf8())))
                complete(quint16(NetError::Other));
            return;
        }
        complete(status == kAuthAccepted ? 0 : quint16(status));
        return;
    case nntpPost:
        // POST has two replies. The first must be kSendArticle, after which the article is sent
        // and the request waits again; if sending fails, the request ends with kPostingFailed and
        // a reply line of its own.
        if (!m_articleSent) {
            if (status != kSendArticle) {
                complete(quint16(status));
            } else if (!sendArticle()) {
                m_lastResponse = "441 posting failed";
                m_status = kPostingFailed;
                complete(kPostingFailed);
            }
            return;
        }
        complete(status == kArticlePosted ? 0 : quint16(status));
        return;
    case nntpQuit:
        // The done is posted before the close, so channelClosed then sees Ready rather than
        // WaitingResponse and posts nothing more.
        complete(0);
        m_channel.close();
        return;
    case nntpStartTls:
        // On kContinueWithTls the request stays open and channelConnected completes it; any other
        // status ends it with that status.
        if (status != kContinueWithTls) {
            complete(quint16(status));
        } else if (!m_channel.startTls()) {
            m_failure = {NetError::TlsFailed, QStringLiteral("TLS could not start on this connection")};
            m_errorMessage = m_failure.message;
            complete(quint16(NetError::TlsFailed));
        }
        return;  // completes once the handshake and the certificate check passed
    case nntpCompress:
        if (status == kCompressionActive && !m_channel.startCompression()) {
            m_failure = {NetError::CompressionFailed, QStringLiteral("compression could not start")};
            m_errorMessage = m_failure.message;
            complete(quint16(NetError::CompressionFailed));
            m_channel.abort();  // the server compresses from here: nothing it sends can be read
            return;
        }
        // A refused COMPRESS ends with its status, and the connection stays uncompressed.
        complete(status == kCompressionActive ? 0 : quint16(status));
        return;
    default:
        break;
    }
    // An unexpected status ends the request with that status as its code and the reply text as its
    // message.
    if (!expectedStatus(m_request, status)) {
        m_errorMessage = QString::fromUtf8(m_lastResponse);
        complete(quint16(status));
        return;
    }
    switch (m_request) {
    case nntpGroup:
        parseGroupReply(line);
        break;
    case nntpArticleByNumber: case nntpArticleByID: case nntpHeadByNumber: case nntpHeadByID:
    case nntpBodyByNumber: case nntpBodyByID: case nntpStatByNumber: case nntpStatByID:
    case nntpNext: case nntpLast:
        parseArticleReply(line);
        break;
    case nntpDate: {
        // DATE answers with a fourteen-digit time that is read as UTC; a malformed value leaves an
        // invalid QDateTime.
        QByteArrayView rest = line;
        nextField(rest);
        const QDateTime d = QDateTime::fromString(QString::fromLatin1(nextField(rest).toByteArray()),
                                                  QStringLiteral("yyyyMMddHHmmss"));
        m_serverDate = QDateTime(d.date(), d.time(), QTimeZone::utc());
        break;
    }
    default:
        break;
    }
    // A multi-line reply keeps the request open until the channel reports the block's end;
    // CAPABILITIES lines go to m_caps with no begin signal.
    if (isMultiLine(status)) {
        m_channel.setMultiLine(true);
        if (m_request == nntpCapabilities)
            return;
        if (isXHdrRequest())
            emit OnXHdrBegin();
        else
            emit OnMessageBegin();
        return;
    }
    complete(0);
}

void TNntpCli::parseGroupReply(QByteArrayView line)
{
    // "211 estimated first last name"
    QByteArrayView rest = line;
    nextField(rest);
    // Missing fields leave -1 and an empty name; "211 1234 3000 4233 misc.test" gives estimated
    // 1234, first 3000, last 4233.
    m_estimated = toNumber(nextField(rest), -1);
    m_first = toNumber(nextField(rest), -1);
    m_last = toNumber(nextField(rest), -1);
    m_groupName = nextField(rest).toByteArray();
}

void TNntpCli::parseArticleReply(QByteArrayView line)
{
    // "220 number <id>"
    QByteArrayView rest = line;
    nextField(rest);
    // "220 3000 <id@host>" gives number 3000 and the id "<id@host>", brackets kept.
    m_articleNumber = toNumber(nextField(rest), -1);
    const QByteArrayView id = nextField(rest);
    m_articleId = id.toByteArray();
}

void TNntpCli::channelBlockLine(QByteArrayView line)
{
    if (m_request == nntpCapabilities) {
        // The session's own step: kept, never handed to the listeners of article data.
        m_caps.ajouter(line);
        if (m_dest) {
            m_dest->write(line.data(), line.size());
            m_dest->write("\r\n", 2);
        }
        return;
    }
    // Each line is written to the destination device with CRLF restored, before listeners run.
    if (m_dest) {
        m_dest->write(line.data(), line.size());
        m_dest->write("\r\n", 2);
    }
    // m_inLine makes LastResponse return this line while its signal is handled.
    m_currentLine = line;
    m_inLine = true;
    messageLine(line);
    m_inLine = false;
}

void TNntpCli::channelBlockLines(const QByteArrayView *lines, qsizetype count)
{
    const bool xhdr = isXHdrRequest();
    if (m_request == nntpCapabilities) {
        for (qsizetype i = 0; i < count; ++i)
            channelBlockLine(lines[i]);
        return;
    }
    // A large overview is taken a read at a time; the call per line is paid only when wanted.
    const bool eachLine = m_dest || eachLineWanted()
        || isSignalConnected(xhdr ? QMetaMethod::fromSignal(&TNntpCli::OnXHdrLine)
                                  : QMetaMethod::fromSignal(&TNntpCli::OnMessageLine));
    if (eachLine) {
        // A change in the close count during the loop means a handler closed the connection.
        const quint64 closes = m_closes;
        for (qsizetype i = 0; i < count; ++i) {
            channelBlockLine(lines[i]);
            if (closes != m_closes)
                return;  // a handler closed the connection: the rest is no longer wanted
        }
    } else {
        // With no per-line consumer, the lines are only passed on to linesSkipped as a count.
        linesSkipped(count);
    }
    // The batch signal follows the per-line delivery, but not for XHDR or XPAT and not after a
    // close inside the loop.
    if (!xhdr && isSignalConnected(QMetaMethod::fromSignal(&TNntpCli::OnMessageLines)))
        emit OnMessageLines(LineBatch(lines, size_t(count)));
}

void TNntpCli::messageLine(QByteArrayView line)
{
    if (isXHdrRequest())
        emit OnXHdrLine(line);
    else
        emit OnMessageLine(line);
}

void TNntpCli::channelBlockEnd()
{
    if (isXHdrRequest())
        emit OnXHdrEnd();
    else if (m_request != nntpCapabilities)
        emit OnMessageEnd();
    // CAPABILITIES ends with no end signal, only the completion.
    complete(0);
}

void TNntpCli::channelAllWritten()
{
    emit OnSendData();
}

void TNntpCli::complete(quint16 error)
{
    // A command already sent becomes the current request at once, so its reply lines are matched
    // to it. The channel is suspended until the finished request's queued OnRequestDone has run,
    // so listeners get the done for the first command before any line of the second.
    if (!m_ahead.empty() && m_channel.isOpen()) {
        // The next command is already out: its reply is awaited at once, but handed over only
        // after this completion has run.
        const TNntpRequest done = m_request;
        m_request = m_ahead.front().request;
        m_dest = m_ahead.front().dest;
        m_ahead.pop_front();
        m_authPassSent = false;
        m_articleSent = false;
        m_channel.setAwaitingReply(true);
        m_channel.suspend();
        QMetaObject::invokeMethod(this, [this, done, error] {
            requestDone(done, error);
            m_channel.resume();
        }, Qt::QueuedConnection);
        return;
    }
    // Otherwise the session returns to Ready, or to NotConnected when the channel closed
    // meanwhile, and any commands still queued are dropped.
    m_ahead.clear();
    m_channel.setAwaitingReply(false);
    setState(m_channel.isOpen() ? nntpReady : nntpNotConnected);
    postDone(m_request, error);
}

void TNntpCli::channelBlockEndAhead()
{
    // The hook is offered only while a reply is awaited and nothing has been sent ahead, which
    // matches sendAhead's limit of one.
    if (m_state == nntpWaitingResponse && m_ahead.empty())
        replyEndAhead();
}

bool TNntpCli::sendAhead(TNntpRequest request, const char *name, const QByteArray &command, QIODevice *dest,
                         QByteArrayView arg)
{
    // At most one command goes ahead, and only its single argument is screened; false leaves the
    // command for the caller to send later.
    if (!m_ahead.empty() || m_state != nntpWaitingResponse || !m_channel.isOpen() || !safeArgument(arg))
        return false;  // the ordinary path sends it (and reports a refused argument)
    log(QStringLiteral("> ") + QString::fromUtf8(command) + QStringLiteral(" (") + QString::fromLatin1(name)
        + QStringLiteral(", sent as the reply before it ended)"));
    if (!m_channel.sendLine(command))
        return false;
    m_channel.flush();  // on the wire before the lines are parsed, not after
    m_ahead.push_back(Ahead{request, dest});
    return true;
}

bool TNntpCli::sendPipelined(TNntpRequest request, const char *name, const QByteArray &command, QIODevice *dest)
{
    // The whole command line is screened, and any number of commands may queue behind the current
    // request; complete() takes them in order.
    if (m_state != nntpWaitingResponse || !m_channel.isOpen() || !safeArgument(command))
        return false;
    log(QStringLiteral("> ") + QString::fromUtf8(command) + QStringLiteral(" (") + QString::fromLatin1(name)
        + QStringLiteral(", pipelined)"));
    if (!m_channel.sendLine(command))
        return false;
    m_ahead.push_back(Ahead{request, dest});
    return true;
}

void TNntpCli::postDone(TNntpRequest request, quint16 error)
{
    // Always queued, so OnRequestDone never fires from inside the call that issued or refused the
    // request.
    QMetaObject::invokeMethod(this, [this, request, error] { requestDone(request, error); }, Qt::QueuedConnection);
}

void TNntpCli::requestDone(TNntpRequest request, quint16 error)
{
    // requestDone, sessionConnected and sessionClosed only emit; the event loop runs them from the
    // queued calls above.
    emit OnRequestDone(request, error);
}

void TNntpCli::sessionConnected(quint16 error)
{
    emit OnSessionConnected(error);
}

void TNntpCli::sessionClosed(quint16 error)
{
    emit OnSessionClosed(error);
}


} // namespace vostrel
