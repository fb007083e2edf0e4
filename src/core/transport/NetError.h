#pragma once
// Typed failures of the network sessions (NNTP now, SMTP later). Queues and callers act on the
// class, never on the message text: network failures are retried, refused ones need the user,
// local ones stop the work.
#include <QString>
#include <cstdint>

namespace vostrel {

// Values lie above every protocol status (NNTP/SMTP use 100..599, the session's own 9999 is
// "reconnection budget spent"), so one 16-bit error code can carry either.
enum class NetError : std::uint16_t {
    None = 0,
    BadArgument = 10022,       // a CR, LF or NUL in a command argument; nothing was sent
    NotReady = 10035,          // command issued in the wrong state
    Other = 10050,             // any other socket error
    Aborted = 10053,           // closed by our side
    ConnectionClosed = 10054,  // the peer closed or reset the connection
    Timeout = 10060,           // no data within the time-out
    ConnectionRefused = 10061,
    OddReply = 10100,          // a reply the protocol does not allow here
    LineTooLong = 10101,       // a received line over the line limit
    TlsUntrusted = 10102,      // certificate did not verify and is not the pinned one
    TlsFailed = 10103,         // handshake failed for another reason
    CompressionFailed = 10104, // compressed data from the peer could not be inflated
    TlsRequired = 10105,       // the server's setting requires TLS and the server does not offer it
    HostNotFound = 11001,
};

enum class ErrorClass { None, Network, Refused, Local };

ErrorClass classOf(NetError error);
const char *errorName(NetError error);

struct NetFailure {
    NetError code = NetError::None;
    QString message;
    ErrorClass errorClass() const { return classOf(code); }
    bool isError() const { return code != NetError::None; }
};

} // namespace vostrel
