#pragma once
// Cancel-Lock and Cancel-Key (RFC 8315) for the articles the program posts. The key of an article
// is derived from its Message-ID and one secret drawn per installation (RFC 8315 section 4:
// K = HMAC-SHA256(secret, Message-ID)), so a cancel or supersede of one's own article can rebuild
// the key without storing anything per article. The lock is the SHA-256 of the key's base64 text.
// Owner: whoever encodes articles (the composition window, the cancel command, a tool); the
// secret lives in the SecretStore and never reaches a log or a header. Thread: UI.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vostrel {

class SecretStore;

class TCancelLock {
public:
    // A secret given by the caller (tests) or read from the store.
    explicit TCancelLock(QByteArray secret) : m_secret(std::move(secret)) {}
    // The installation's secret, created (32 random bytes) and stored on first use. Returns an
    // object without secret (valid() false) when the store can neither read nor keep one.
    static TCancelLock fromStore(SecretStore &store);
    static QString cleSecret() { return QStringLiteral("cancel-lock/secret"); }

    bool valid() const { return !m_secret.isEmpty(); }
    // "sha256:" + base64 of the key; the value of Cancel-Key for the article `messageId`.
    QByteArray cle(QByteArrayView messageId) const;
    // "sha256:" + base64(SHA-256(key)); the value of Cancel-Lock for the article `messageId`.
    QByteArray verrou(QByteArrayView messageId) const;
    // True when one of the c-key elements of a Cancel-Key value matches one of the c-lock
    // elements of a Cancel-Lock value (sha256 and sha1 schemes).
    static bool correspond(QByteArrayView cancelKey, QByteArrayView cancelLock);

private:
    QByteArray cleBrute(QByteArrayView messageId) const;  // base64 of the HMAC
    QByteArray m_secret;
};

} // namespace vostrel
