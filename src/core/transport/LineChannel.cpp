#include "transport/LineChannel.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

namespace vostrel {

namespace {

NetError mapSocketError(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::HostNotFoundError:
        return NetError::HostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return NetError::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return NetError::ConnectionClosed;
    case QAbstractSocket::SocketTimeoutError:
        return NetError::Timeout;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return NetError::TlsFailed;
    default:
        return NetError::Other;
    }
}

constexpr qsizetype kReadChunk = 256 * 1024;

QString fingerprintOf(const QSslCertificate &cert)
{
    return cert.isNull() ? QString() : QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex());
}

// Inflated bytes produced between two hand-overs of lines: large enough that the per-call costs
// vanish, small enough that a long line is caught early (deflate expands up to about 1:1000).
constexpr qsizetype kInflateWindow = 256 * 1024;

} // namespace

// RFC 8054: raw deflate (no zlib header, 32 KB window), each direction its own stream. What comes
// in is inflated by ISA-L, about three times faster than zlib on overview text; commands go out
// through zlib.
struct LineChannel::Compression {
    inflate_state in;
    z_stream out{};
    bool outOk = false;
    QByteArray raw;           // compressed bytes read, not all inflated yet: from rawPos on
    qsizetype rawPos = 0;
    bool windowFull = false;  // the last inflation filled its window: more output may be waiting
    QByteArray packed;
    Compression()
    {
        isal_inflate_init(&in);
        in.crc_flag = ISAL_DEFLATE;  // raw deflate, no wrapper or checksum
        in.hist_bits = 0;            // the full 32 KB window
    }
    ~Compression()
    {
        if (outOk)
            deflateEnd(&out);
    }
    bool pending() const { return rawPos < raw.size() || windowFull; }
};

LineChannel::LineChannel(Client &client, QObject *parent)
    : QObject(parent), m_client(client)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LineChannel::onTimeout);
}

LineChannel::~LineChannel()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

QString LineChannel::normaliseFingerprint(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            out += c.toLower();
    return out;
}

void LineChannel::open(const Target &target)
{
    if (m_socket)
        abort();
    m_target = target;
    m_len = 0;
    m_multiLine = false;
    m_suspended = false;
    m_closePending = false;
    m_tlsUntrusted = false;
    m_tlsErrorText.clear();
    m_peerFingerprint.clear();
    m_peerCertificate = QSslCertificate();
    endCompression();
    ++m_generation;

    if (target.tls || target.tlsLater) {
        if (!QSslSocket::supportsSsl()) {
            // Reported like any other failure, but after open() returns.
            QMetaObject::invokeMethod(this, [this] {
                m_client.channelClosed({NetError::TlsFailed, QStringLiteral("TLS is not available")});
            }, Qt::QueuedConnection);
            return;
        }
        auto *ssl = new QSslSocket;
        m_socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
            m_peerCertificate = ssl->peerCertificate();
            m_peerFingerprint = fingerprintOf(m_peerCertificate);
            // A pinned server is accepted with that certificate only, even when another one verifies.
            const QString pin = normaliseFingerprint(m_target.pinnedSha256);
            if (!pin.isEmpty() && pin != m_peerFingerprint) {
                finish({NetError::TlsUntrusted, pinMismatchText()});
                return;
            }
            m_open = true;
            m_client.channelConnected();
        });
        connect(ssl, &QSslSocket::sslErrors, this, [this, ssl](const QList<QSslError> &errors) {
            QSslCertificate cert = ssl->peerCertificate();
            if (cert.isNull() && !errors.isEmpty())
                cert = errors.first().certificate();
            m_peerCertificate = cert;
            m_peerFingerprint = fingerprintOf(cert);
            const QString pin = normaliseFingerprint(m_target.pinnedSha256);
            if (!pin.isEmpty() && !m_peerFingerprint.isEmpty() && pin == m_peerFingerprint) {
                ssl->ignoreSslErrors(errors);
                return;
            }
            m_tlsUntrusted = true;
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            m_tlsErrorText = texts.join(QStringLiteral("; "));
        });
        if (target.tlsLater)
            connect(ssl, &QTcpSocket::connected, this, [this] {
                m_open = true;
                m_client.channelConnected();
            });
    } else {
        m_socket = new QTcpSocket;
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            m_open = true;
            m_client.channelConnected();
        });
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::hostFound, this, [this] { m_client.channelHostFound(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &LineChannel::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &LineChannel::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &LineChannel::onSocketError);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket && m_socket->bytesToWrite() == 0)
            m_client.channelAllWritten();
    });
    if (m_timeoutMs > 0)
        m_timer.start(m_timeoutMs);
    m_waiting = true;
    if (target.tls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(target.host, target.port);
    else
        m_socket->connectToHost(target.host, target.port);
}

bool LineChannel::startTls()
{
    auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    if (!ssl || !m_open || !m_target.tlsLater || ssl->isEncrypted() || ssl->mode() != QSslSocket::UnencryptedMode)
        return false;
    // Bytes that came with or after the go-ahead were sent in clear: none may pass as protected.
    ++m_generation;
    m_len = 0;
    m_multiLine = false;
    ssl->readAll();
    m_open = false;
    m_tlsUntrusted = false;
    m_tlsErrorText.clear();
    setAwaitingReply(true);
    ssl->startClientEncryption();
    return true;
}

bool LineChannel::startCompression()
{
    if (!m_open || m_deflate)
        return false;
    auto z = std::make_unique<Compression>();
    z->outOk = deflateInit2(&z->out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!z->outOk)
        return false;
    m_deflate = std::move(z);
    if (m_processing) {
        m_inflateFromHere = true;  // processBuffer hands what follows the current line to inflation
    } else if (m_len > 0) {
        m_deflate->raw = QByteArray(m_buf.constData(), m_len);
        m_len = 0;
        QMetaObject::invokeMethod(this, &LineChannel::onReadyRead, Qt::QueuedConnection);
    }
    return true;
}

void LineChannel::endCompression()
{
    m_deflate.reset();
    m_inflateFromHere = false;
}

// Inflates the compressed input a window at a time onto the end of the line buffer and hands the
// lines of each window over. False when the channel closed (damaged data) or was reopened, or the
// client suspended it; what is left waits in m_deflate for the next call.
bool LineChannel::inflatePending()
{
    const quint64 gen = m_generation;
    while (m_deflate && m_deflate->pending()) {
        Compression &c = *m_deflate;
        if (m_buf.size() < m_len + kInflateWindow)
            m_buf.resize(m_len + kInflateWindow);
        inflate_state &z = c.in;
        const auto before = uint32_t(c.raw.size() - c.rawPos);
        z.next_in = reinterpret_cast<uint8_t *>(c.raw.data() + c.rawPos);
        z.avail_in = before;
        z.next_out = reinterpret_cast<uint8_t *>(m_buf.data() + m_len);
        z.avail_out = uint32_t(kInflateWindow);
        const int rc = isal_inflate(&z);
        const qsizetype produced = kInflateWindow - qsizetype(z.avail_out);
        m_len += produced;
        c.rawPos = c.raw.size() - qsizetype(z.avail_in);
        c.windowFull = z.avail_out == 0;
        // Nothing may follow the last block (bytes already taken into the bit buffer count too);
        // a call that moves nothing would never end.
        const bool ended = z.block_state == ISAL_BLOCK_FINISH && (z.avail_in > 0 || z.read_in_length >= 8);
        const bool stuck = rc >= 0 && !ended && produced == 0 && z.avail_in == before && before > 0;
        if (rc < 0 || ended || stuck) {
            const char *why = ended ? "data after the end of the stream"
                : rc == ISAL_INVALID_BLOCK ? "invalid block"
                : rc == ISAL_INVALID_SYMBOL ? "invalid code"
                : rc == ISAL_INVALID_LOOKBACK ? "invalid distance"
                : stuck ? "no progress" : "inflate error";
            finish({NetError::CompressionFailed,
                    QStringLiteral("compressed data from %1 is damaged (%2); turn compression off for this server")
                        .arg(m_target.host, QString::fromLatin1(why))});
            return false;
        }
        if (m_open)
            processBuffer();
        if (gen != m_generation || m_suspended)
            return false;
    }
    return true;
}

bool LineChannel::isEncrypted() const
{
    auto *ssl = qobject_cast<QSslSocket *>(m_socket);
    return ssl && ssl->isEncrypted();
}

void LineChannel::close()
{
    if (!m_socket)
        return;
    if (m_open && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Either call may report the close at once (TLS does), which finishes and drops m_socket.
        m_socket->flush();
        if (m_socket)
            m_socket->disconnectFromHost();
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            return;  // onDisconnected finishes
    }
    finish({});
}

void LineChannel::abort()
{
    if (m_socket)
        finish({});
}

void LineChannel::finish(const NetFailure &why)
{
    if (!m_socket)
        return;
    QTcpSocket *s = m_socket;
    m_socket = nullptr;
    m_open = false;
    m_waiting = false;
    m_multiLine = false;
    m_suspended = false;
    m_closePending = false;
    m_timer.stop();
    ++m_generation;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    m_len = 0;
    endCompression();
    m_client.channelClosed(why);
}

bool LineChannel::sendLine(QByteArrayView line)
{
    if (!m_open)
        return false;
    QByteArray data;
    data.reserve(line.size() + 2);
    data.append(line.data(), line.size());
    data.append("\r\n", 2);
    return sendRaw(data);
}

namespace {
// A server that writes a reply in several small pieces (INN's capability list) waits for our
// acknowledgement of the first piece before sending the rest; the kernel's delayed acknowledgement
// then costs 40 ms per reply. Asked once a command is out, the kernel acknowledges at once.
void acquitterAussitot(QAbstractSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    const int oui = 1;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &oui, sizeof oui);
}
} // namespace

bool LineChannel::sendRaw(QByteArrayView bytes)
{
    if (!m_open || !m_socket)
        return false;
    if (m_deflate) {
        // Z_SYNC_FLUSH: each command leaves whole, the server need not wait for more.
        z_stream &z = m_deflate->out;
        QByteArray &out = m_deflate->packed;
        out.resize(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 64);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
        z.avail_in = uInt(bytes.size());
        qsizetype used = 0;
        do {
            if (out.size() - used < 64)
                out.resize(out.size() * 2);
            z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            z.avail_out = uInt(out.size() - used);
            if (deflate(&z, Z_SYNC_FLUSH) == Z_STREAM_ERROR)
                return false;
            used = out.size() - qsizetype(z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
        const qint64 n = m_socket->write(out.constData(), used);
        if (n != used)
            return false;
        m_bytesOut += quint64(n);
        m_socket->flush();
        acquitterAussitot(m_socket);
        return true;
    }
    const qint64 n = m_socket->write(bytes.data(), bytes.size());
    if (n != bytes.size())
        return false;
    m_bytesOut += quint64(n);
    m_socket->flush();
    acquitterAussitot(m_socket);
    return true;
}

void LineChannel::flush()
{
    if (m_socket)
        m_socket->flush();
}

QByteArray LineChannel::dotStuff(QByteArrayView article)
{
    QByteArray out;
    out.reserve(article.size() + article.size() / 32 + 8);
    qsizetype pos = 0;
    const qsizetype n = article.size();
    while (pos < n) {
        const char *start = article.data() + pos;
        const void *lf = std::memchr(start, '\n', size_t(n - pos));
        qsizetype end = lf ? qsizetype(static_cast<const char *>(lf) - article.data()) : n;
        qsizetype next = lf ? end + 1 : n;
        if (end > pos && article[end - 1] == '\r')
            --end;  // CR LF and a lone LF both end a line
        if (article[pos] == '.')  // RFC 3977 3.1.1: a leading dot is doubled
            out.append('.');
        out.append(start, end - pos);
        out.append("\r\n", 2);
        pos = next;
    }
    out.append(".\r\n", 3);
    return out;
}

void LineChannel::setAwaitingReply(bool waiting)
{
    m_waiting = waiting;
    if (waiting && m_timeoutMs > 0)
        m_timer.start(m_timeoutMs);
    else
        m_timer.stop();
}

qint64 LineChannel::pendingWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

QHostAddress LineChannel::peerAddress() const
{
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}

void LineChannel::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    if (!m_socket || !m_open || m_processing)
        return;
    const quint64 gen = m_generation;
    m_processing = true;
    if (m_len > 0)
        processBuffer();  // what followed the block in the last read
    m_processing = false;
    if (gen == m_generation)
        onReadyRead();
}

void LineChannel::onReadyRead()
{
    if (m_processing || m_suspended || !m_socket)
        return;  // a callback pumped the event loop, or the client suspended: read later
    if (m_waiting && m_timeoutMs > 0)
        m_timer.start(m_timeoutMs);
    m_processing = true;
    const quint64 gen = m_generation;
    while (m_socket && gen == m_generation && !m_suspended) {
        if (m_deflate && m_deflate->pending()) {
            if (!inflatePending())
                break;
            continue;
        }
        const qint64 avail = m_socket->bytesAvailable();
        if (avail <= 0)
            break;
        if (m_deflate) {
            // Read whole; inflated at the top of the loop a window at a time.
            QByteArray &raw = m_deflate->raw;
            const qsizetype want = std::min<qsizetype>(std::max<qsizetype>(qsizetype(avail), 16 * 1024), kReadChunk);
            raw.resize(want);
            const qint64 got = m_socket->read(raw.data(), want);
            if (got <= 0)
                break;
            raw.resize(got);
            m_deflate->rawPos = 0;
            m_bytesIn += quint64(got);
            continue;
        }
        const qsizetype want = std::max<qsizetype>(qsizetype(avail), kReadChunk);
        if (m_buf.size() < m_len + want)
            m_buf.resize(m_len + want);
        const qint64 got = m_socket->read(m_buf.data() + m_len, want);
        if (got <= 0)
            break;
        m_len += got;
        m_bytesIn += quint64(got);
        if (m_open)
            processBuffer();
    }
    m_processing = false;
    if (gen == m_generation && m_closePending && !m_suspended) {
        m_closePending = false;
        onDisconnected();
    }
}

void LineChannel::processBuffer()
{
    const quint64 gen = m_generation;
    const char *data = m_buf.constData();
    qsizetype pos = 0;
    m_blockLines.clear();
    while (pos < m_len) {
        const void *lf = std::memchr(data + pos, '\n', size_t(m_len - pos));
        if (!lf)
            break;
        const qsizetype lfPos = qsizetype(static_cast<const char *>(lf) - data);
        qsizetype end = lfPos;
        if (end > pos && data[end - 1] == '\r')
            --end;
        if (end - pos > m_lineLimit) {
            if (!flushBlockLines() || gen != m_generation)
                return;
            finish({NetError::LineTooLong,
                    QStringLiteral("received line of %1 bytes, over the limit of %2").arg(end - pos).arg(m_lineLimit)});
            return;
        }
        QByteArrayView line(data + pos, end - pos);
        pos = lfPos + 1;
        if (m_multiLine) {
            if (line.size() == 1 && line[0] == '.') {
                m_client.channelBlockEndAhead();
                if (gen != m_generation || !flushBlockLines())
                    return;
                m_multiLine = false;
                m_client.channelBlockEnd();
            } else {
                if (line.size() >= 2 && line[0] == '.' && line[1] == '.')
                    line = line.sliced(1);  // RFC 3977 3.1.1: a doubled leading dot
                m_blockLines.push_back(line);
                continue;
            }
        } else {
            m_client.channelLine(line);
            if (gen == m_generation && m_inflateFromHere) {
                // What follows the reply that turned compression on came compressed: it is
                // inflated once this call returns.
                m_inflateFromHere = false;
                m_deflate->raw = QByteArray(data + pos, m_len - pos);
                m_deflate->rawPos = 0;
                m_len = pos;
            }
        }
        if (gen != m_generation)
            return;  // closed or reopened by the client; the buffer is no longer ours
        if (m_suspended)
            break;  // the rest waits in the buffer for resume()
    }
    if (!flushBlockLines())
        return;
    const qsizetype rest = m_len - pos;
    if (!m_suspended && rest > qsizetype(m_lineLimit) + 1) {
        finish({NetError::LineTooLong,
                QStringLiteral("received line over the limit of %1 bytes").arg(m_lineLimit)});
        return;
    }
    if (pos > 0 && rest > 0)
        std::memmove(m_buf.data(), data + pos, size_t(rest));
    m_len = rest;
}

// Hands the collected block lines over; false when the client closed or reopened meanwhile.
bool LineChannel::flushBlockLines()
{
    if (m_blockLines.empty())
        return true;
    const quint64 gen = m_generation;
    m_client.channelBlockLines(m_blockLines.data(), qsizetype(m_blockLines.size()));
    m_blockLines.clear();
    return gen == m_generation;
}

void LineChannel::onDisconnected()
{
    if (!m_socket)
        return;
    if (m_suspended) {
        m_closePending = true;  // what arrived before the close is handed over first, at resume()
        return;
    }
    // A reply sent just before the close is still readable: hand it over first.
    onReadyRead();
    if (m_socket)
        finish({NetError::ConnectionClosed, QStringLiteral("connection closed by the server")});
}

void LineChannel::onSocketError()
{
    if (!m_socket)
        return;
    const auto err = m_socket->error();
    if (err == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    NetFailure f{mapSocketError(err), m_socket->errorString()};
    if (m_tlsUntrusted) {
        f.code = NetError::TlsUntrusted;
        f.message = normaliseFingerprint(m_target.pinnedSha256).isEmpty()
            ? QStringLiteral("certificate of %1 not trusted (%2); SHA-256 fingerprint %3")
                  .arg(m_target.host, m_tlsErrorText, m_peerFingerprint)
            : pinMismatchText();
    }
    finish(f);
}

QString LineChannel::pinMismatchText() const
{
    return QStringLiteral("certificate of %1 is not the pinned one: pinned SHA-256 %2, presented %3")
        .arg(m_target.host, normaliseFingerprint(m_target.pinnedSha256),
             m_peerFingerprint.isEmpty() ? QStringLiteral("none") : m_peerFingerprint);
}

void LineChannel::onTimeout()
{
    if (m_suspended && m_socket) {
        m_timer.start(m_timeoutMs);  // the reply may be waiting unread: the client is not done yet
        return;
    }
    if (m_socket)
        finish({NetError::Timeout, QStringLiteral("no answer from %1 within %2 s")
                                       .arg(m_target.host).arg(m_timeoutMs / 1000.0)});
}

} // namespace vostrel
