/*
 * Runs a one-off connection probe for the server dialog and formats certificate details for
 * display. run() configures the NNTP client from the server settings, then blocks in a local event
 * loop until one of three things happens: the client reports the end of its connect request, the
 * client reports an abort, or a guard timer fires. It then reads the peer certificate and
 * fingerprint, works out the outcome from the error code, the client's last failure and whether a
 * fingerprint was pinned, and closes the session. The two free functions only turn a fingerprint
 * and a certificate into text for the user.
 */
#include "transport/SondeServeur.h"

#include "shell/ResourceString.h"

#include <QEventLoop>
#include <QTimer>

namespace vostrel {

TSondeServeur::TSondeServeur(QObject *parent) : QObject(parent) {}

void TSondeServeur::cancel()
{
    // The flag is set before Abort, so that an abort reported during a running probe counts as a
    // cancel and run() returns an empty message.
    m_cancelled = true;
    m_cli.Abort();
}

ResultatSonde TSondeServeur::run(const NntpServerSettings &serveur, int timeoutMs)
{
    // Reset on every run, so that a cancel from an earlier probe does not blank this run's error
    // text.
    m_cancelled = false;
    m_cli.setHost(serveur.host);
    m_cli.setPort(QString::number(serveur.port));
    m_cli.setSsl(serveur.tls);
    m_cli.setPinnedFingerprint(serveur.pinnedSha256);
    m_cli.setTimeout(timeoutMs);

    QEventLoop loop;
    quint16 erreur = 0;
    bool fini = false;
    // Only the end of the connect request or an abort ends the wait; other requests are ignored.
    // An abort is always reported as Aborted, whatever its own code.
    const auto conn = connect(&m_cli, &TNntpCli::OnRequestDone, &loop, [&](TNntpRequest req, quint16 err) {
        if (req != nntpConnect && req != nntpAbort)
            return;
        erreur = req == nntpAbort ? quint16(NetError::Aborted) : err;
        fini = true;
        loop.quit();
    });
    // The guard fires one second after the client's own time-out, so the client normally reports
    // first. If the guard fires, it aborts the client and reports Timeout itself.
    QTimer garde;
    garde.setSingleShot(true);
    connect(&garde, &QTimer::timeout, &loop, [&] {
        m_cli.Abort();
        erreur = quint16(NetError::Timeout);
        fini = true;
        loop.quit();
    });
    garde.start(timeoutMs + 1000);
    m_cli.Connect();  // a refusal is reported through OnRequestDone as well
    // Connect can report a refusal before it returns, so fini may already be set; entering the
    // loop then would wait for the guard.
    if (!fini)
        loop.exec();
    // Cut before the Abort calls below, so that their abort report does not run the handler again.
    disconnect(conn);

    ResultatSonde r;
    // The certificate and fingerprint are read before Abort closes the session; without TLS the
    // fingerprint is empty.
    r.certificat = m_cli.PeerCertificate();
    r.empreinte = m_cli.PeerFingerprint();
    // Error code 0 means the banner arrived and the certificate was accepted (by the system or by
    // the pin). The session is closed at once.
    if (erreur == 0) {
        r.etat = ResultatSonde::Fiable;
        m_cli.Abort();
        return r;
    }
    // A cancelled probe has no message. Otherwise the message is the client's error text, or the
    // error's name when that text is empty.
    r.message = m_cancelled ? QString() : m_cli.ErrorMessage();
    if (r.message.isEmpty() && !m_cancelled)
        r.message = QString::fromLatin1(errorName(NetError(erreur)));
    // An untrusted certificate gives one of two states. With no pin, it is NonFiable and the user
    // may pin it. With a pin, the pin did not match, so it is EmpreinteChangee. Every other
    // failure is Echec.
    if (m_cli.LastFailure().code == NetError::TlsUntrusted)
        r.etat = LineChannel::normaliseFingerprint(serveur.pinnedSha256).isEmpty() ? ResultatSonde::NonFiable
                                                                                   : ResultatSonde::EmpreinteChangee;
    else
        r.etat = ResultatSonde::Echec;
    m_cli.Abort();
    return r;
}

QString empreinteLisible(const QString &hex)
{
    const QString h = LineChannel::normaliseFingerprint(hex).toUpper();
    QStringList paires;
    // Pairs are taken only while two characters remain, so an odd trailing character is dropped:
    // "abcd" gives "AB:CD" and "abc" gives "AB".
    for (qsizetype i = 0; i + 1 < h.size(); i += 2)
        paires << h.mid(i, 2);
    return paires.join(u':');
}

QString decrireCertificat(const QSslCertificate &certificat, const QString &empreinte)
{
    const QString format = QStringLiteral("dd/MM/yyyy hh:mm");
    QStringList lignes;
    // A null certificate (no TLS, or none received) leaves only the fingerprint line.
    if (!certificat.isNull()) {
        lignes << rs("[tls01]Sujet : ") + certificat.subjectDisplayName()
               << rs("[tls02]Émetteur : ") + certificat.issuerDisplayName()
               << rsf("[tls03]Valide du %s au %s",
                      {certificat.effectiveDate().toLocalTime().toString(format),
                       certificat.expiryDate().toLocalTime().toString(format)});
    }
    lignes << rs("[tls04]Empreinte SHA-256 : ") + empreinteLisible(empreinte);
    return lignes.join(QStringLiteral("\n"));
}

} // namespace vostrel
