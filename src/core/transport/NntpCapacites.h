#pragma once
// What a server said it can do in its CAPABILITIES reply (RFC 3977 5.2), kept per connection by
// the session: the reader mode, OVER/HDR, STARTTLS (RFC 4642), the AUTHINFO mechanisms (RFC 4643)
// and COMPRESS DEFLATE (RFC 8054). Value type; thread: any.
#include <QByteArrayList>
#include <QString>

namespace vostrel {

struct NntpCapacites {
    bool recues = false;       // the server answered CAPABILITIES (101)
    bool reader = false;       // READER: reading commands available now
    bool modeReader = false;   // MODE-READER: MODE READER needed to reach them
    bool over = false;         // OVER (else XOVER)
    bool hdr = false;
    bool startTls = false;
    bool compressDeflate = false;
    QByteArrayList authInfo;   // AUTHINFO arguments (USER, SASL); empty line: AUTHINFO alone
    bool authInfoAnnonce = false;
    QByteArrayList lignes;     // the reply as received

    // One capability line, as received.
    void ajouter(QByteArrayView ligne);
    static NntpCapacites depuis(const QByteArrayList &lignes);
    // "READER OVER STARTTLS ..." for logs and the tool.
    QString resume() const;
};

} // namespace vostrel
