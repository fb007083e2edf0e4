#pragma once
// News URLs as handed over on the command line, by a second launch or by a link in a message:
// "news:" (RFC 5538 section 2.2), "nntp:" (section 2.3: host, port, group, article number) and
// "snews:" (news over TLS, port 563), or a bare text taken as if it followed "news:".
// The parts are validated before anything is looked up or sent: a group name must be an RFC 3977
// newsgroup name and a Message-ID an RFC 5536 msg-id, so a URL can never carry CR, LF or blanks
// into an NNTP command. Pure functions; any thread.
#include <QString>

namespace vostrel {

struct NewsUrl {
    QString server;     // host name in lower case, empty when the URL names none
    int port = 0;       // 0 when the URL names none
    bool tls = false;   // "snews:"
    QString forum;      // newsgroup name, empty when none
    QString messageId;  // with its angle brackets, empty when none
    qint64 article = -1;  // "nntp:" article number, -1 when none

    bool hasServer() const { return !server.isEmpty(); }
    // The port to create a server with: the URL's, else 119 (563 over TLS).
    int portOrDefault() const { return port > 0 ? port : (tls ? 563 : 119); }
};

struct NewsUrlParse {
    bool ok = false;
    NewsUrl url;
    QString error;  // a resource string naming the refused part, when !ok
};

// messageMode: the whole text after the scheme is a Message-ID.
NewsUrlParse parseNewsUrl(const QString &text, bool messageMode = false);

// RFC 3977 section 4.1 (wildmat-exact): printable, no blank, none of ! * , ? [ \ ]; at most 497
// octets so that "GROUP " + name + CR LF fits a 512-octet command line.
bool isValidGroupName(QStringView name);
// RFC 5536 section 3.1.3: "<" id-left "@" id-right ">", printable US-ASCII without blanks or
// angle brackets inside, one "@" between non-empty sides, at most 250 octets.
bool isValidMessageId(QStringView id);

} // namespace vostrel
