/*
 * Maps each network failure code to the class callers act on, and to a short English name for
 * logs. classOf sorts the codes into Network, Refused and Local. errorName gives a fixed lowercase
 * phrase for each code.
 */
#include "transport/NetError.h"

namespace vostrel {

// Every enumerator has a case. A value that is no enumerator, such as a protocol status carried in
// the same 16-bit code, falls through to Network after the switch.
ErrorClass classOf(NetError error)
{
    switch (error) {
    case NetError::None:
        return ErrorClass::None;
    case NetError::Other:
    case NetError::Aborted:
    case NetError::ConnectionClosed:
    case NetError::Timeout:
    case NetError::ConnectionRefused:
    case NetError::HostNotFound:
    case NetError::OddReply:
        return ErrorClass::Network;
    case NetError::LineTooLong:
    case NetError::TlsUntrusted:
    case NetError::TlsFailed:
    case NetError::CompressionFailed:
    case NetError::TlsRequired:
        return ErrorClass::Refused;
    case NetError::BadArgument:
    case NetError::NotReady:
        return ErrorClass::Local;
    }
    return ErrorClass::Network;
}

// Returns string literals, so the pointer stays valid for the program's life; a value outside the
// enumeration gives "?".
const char *errorName(NetError error)
{
    switch (error) {
    case NetError::None: return "none";
    case NetError::BadArgument: return "bad argument";
    case NetError::NotReady: return "not ready";
    case NetError::Other: return "socket error";
    case NetError::Aborted: return "aborted";
    case NetError::ConnectionClosed: return "connection closed";
    case NetError::Timeout: return "time-out";
    case NetError::ConnectionRefused: return "connection refused";
    case NetError::OddReply: return "unexpected reply";
    case NetError::LineTooLong: return "line too long";
    case NetError::TlsUntrusted: return "certificate not trusted";
    case NetError::TlsFailed: return "TLS handshake failed";
    case NetError::CompressionFailed: return "compressed data damaged";
    case NetError::TlsRequired: return "TLS required";
    case NetError::HostNotFound: return "host not found";
    }
    return "?";
}

} // namespace vostrel
