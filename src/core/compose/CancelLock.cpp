/*
 * Derives RFC 8315 Cancel-Key and Cancel-Lock values from one secret and checks a key against a
 * lock. fromStore loads the base64 secret from the SecretStore, or creates and saves a new random
 * one. cle gives "sha256:" plus the base64 HMAC-SHA256 of the Message-ID. verrou gives "sha256:"
 * plus the base64 SHA-256 of that base64 key text, so the lock matches once the key is revealed.
 */
#include "compose/CancelLock.h"

#include "store/SecretStore.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace vostrel {

TCancelLock TCancelLock::fromStore(SecretStore &store)
{
    QString valeur;
    const SecretStore::Status st = store.read(cleSecret(), valeur);
    // An Ok read with an empty value counts as no secret, and a new one is made.
    if (st == SecretStore::Status::Ok && !valeur.isEmpty())
        return TCancelLock(QByteArray::fromBase64(valeur.toLatin1()));
    // On a failed read nothing is generated, so a stored secret that could not be read is not
    // overwritten. An empty secret is used instead.
    if (st == SecretStore::Status::Failed)
        return TCancelLock(QByteArray());
    // 32 octets: the output size of SHA-256 (RFC 8315 section 4 asks for at least that).
    QByteArray secret(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(secret.data()),
                                         reinterpret_cast<quint32 *>(secret.data() + secret.size()));
    // A secret that could not be saved is replaced by an empty one.
    if (!store.write(cleSecret(), QString::fromLatin1(secret.toBase64())))
        return TCancelLock(QByteArray());
    return TCancelLock(secret);
}

QByteArray TCancelLock::cleBrute(QByteArrayView messageId) const
{
    return QMessageAuthenticationCode::hash(messageId.toByteArray(), m_secret, QCryptographicHash::Sha256).toBase64();
}

QByteArray TCancelLock::cle(QByteArrayView messageId) const
{
    return "sha256:" + cleBrute(messageId);
}

QByteArray TCancelLock::verrou(QByteArrayView messageId) const
{
    return "sha256:" + QCryptographicHash::hash(cleBrute(messageId), QCryptographicHash::Sha256).toBase64();
}

namespace {

QList<QByteArray> elements(QByteArrayView valeur)
{
    QList<QByteArray> r;
    // simplified turns any whitespace run into one blank before the split.
    for (QByteArray e : valeur.toByteArray().simplified().split(' '))
        if (!e.isEmpty())
            r.append(e);
    return r;
}

} // namespace

bool TCancelLock::correspond(QByteArrayView cancelKey, QByteArrayView cancelLock)
{
    const QList<QByteArray> verrous = elements(cancelLock);
    for (const QByteArray &k : elements(cancelKey)) {
        const qsizetype colon = k.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray schema = k.left(colon).toLower();
        QCryptographicHash::Algorithm algo;
        if (schema == "sha256")
            algo = QCryptographicHash::Sha256;
        else if (schema == "sha1")
            algo = QCryptographicHash::Sha1;
        else
            continue;
        // Example: key "SHA256:abc" expects "sha256:" plus the base64 SHA-256 of "abc". The
        // scheme's case is ignored on both sides, while the base64 part must match exactly.
        const QByteArray attendu = schema + ':' + QCryptographicHash::hash(k.mid(colon + 1), algo).toBase64();
        for (const QByteArray &l : verrous) {
            const qsizetype c = l.indexOf(':');
            if (c > 0 && l.left(c).toLower() + l.mid(c) == attendu)
                return true;
        }
    }
    return false;
}

} // namespace vostrel
