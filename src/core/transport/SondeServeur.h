#pragma once
// TSondeServeur: connects once to a server being created or edited, reads its banner and reports
// what its certificate is worth: trusted by the system (or the pinned one), untrusted (the user
// may pin it), not the pinned one (refused, both fingerprints named), or a failure to connect.
// The checks themselves are those of every session (LineChannel). Owner: the server dialog.
// Thread: the UI thread; run() waits in a local event loop.
#include "transport/NntpCli.h"
#include "transport/NntpServerSettings.h"

#include <QObject>
#include <QSslCertificate>

namespace vostrel {

struct ResultatSonde {
    enum Etat { Fiable, NonFiable, EmpreinteChangee, Echec };
    Etat etat = Echec;
    QSslCertificate certificat;
    QString empreinte;  // SHA-256, lower-case hex; empty without TLS
    QString message;    // the session's error text
};

class TSondeServeur : public QObject {
    Q_OBJECT
public:
    explicit TSondeServeur(QObject *parent = nullptr);
    // Connects, waits for the banner (or the failure), says QUIT and answers. timeoutMs bounds
    // the whole exchange.
    ResultatSonde run(const NntpServerSettings &serveur, int timeoutMs = 20000);
    void cancel();

private:
    TNntpCli m_cli;
    bool m_cancelled = false;
};

// Subject, issuer, validity and SHA-256 fingerprint as lines for the user.
QString decrireCertificat(const QSslCertificate &certificat, const QString &empreinte);
// "ab:cd:..." upper-case pairs, the form certificate viewers show.
QString empreinteLisible(const QString &hex);

} // namespace vostrel
