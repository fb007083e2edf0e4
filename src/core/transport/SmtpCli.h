#pragma once
// The SMTP client that mails queued e-mails: RFC 5321 (EHLO/HELO, MAIL, RCPT, DATA, QUIT), RFC 3207
// (STARTTLS), RFC 4954 with RFC 4616 PLAIN and the LOGIN exchange. One message per connection: Envoyer
// runs the whole exchange and reports its end once through OnFin. Framing, time-outs, TLS with the
// pin exception and dot-stuffing are the line channel's. Credentials never cross a connection that
// is not TLS unless the user allowed it. Owner: the send queue or a tool. Thread: the UI thread.
#include "transport/LineChannel.h"
#include "transport/NetError.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <functional>

namespace vostrel {

enum TSmtpRequest {
    smtpConnect, smtpHelo, smtpEhlo, smtpStartTls, smtpAuth, smtpMailFrom, smtpRcptTo, smtpData, smtpQuit
};

const char *smtpRequestName(TSmtpRequest request);

struct SmtpSettings {
    QString host;
    QString port = QStringLiteral("smtp");  // number or "smtp" / "submission" / "smtps"
    bool tls = false;                       // TLS from the first byte (also for port 465)
    QString pinnedSha256;
    QString user;                           // empty: no authentication
    QString password;
    bool authInClear = false;               // the user allows AUTH on a connection without TLS
    QByteArray heloName = "Vostrel";
    int timeoutMs = 60000;

    // 0 when the text is neither a number nor a known service name.
    quint16 portNumber() const;
    bool implicitTls() const;
};

struct SmtpOutcome {
    bool sent = false;               // the server took the DATA
    TSmtpRequest request = smtpConnect;  // where it ended (the failing step)
    int status = 0;                  // the server's reply code, 0 when none
    QString response;                // the server's reply text, or what failed locally
    NetFailure failure;              // network / local failure, None for a refusal by the server
    // Failed before the server greeted us (connection refused, name unknown, TLS): worth a retry.
    bool opening() const { return request == smtpConnect; }
};

class TSmtpCli : public QObject, private LineChannel::Client {
    Q_OBJECT
public:
    explicit TSmtpCli(QObject *parent = nullptr);
    ~TSmtpCli() override;

    // Addresses: bare "local@domain", refused when they hold a blank, CR, LF, NUL, "<" or ">".
    static bool adresseValide(QByteArrayView address);
    // The bare addresses of a header value ("A <a@x>, \"B, C\" <b@y>, c@z").
    static QByteArrayList adressesEntete(QByteArrayView value);

    // Starts the exchange; false (nothing sent, OnFin not raised) when busy or an address is refused.
    bool Envoyer(const SmtpSettings &settings, const QByteArray &from, const QByteArrayList &to,
                 const QByteArray &article, QString *error = nullptr);
    void Abort();
    bool EnCours() const { return m_etape != Etape::Repos; }
    bool Connecte() const { return m_channel.isOpen(); }
    QString LastResponse() const { return m_reponse; }
    bool Chiffre() const { return m_channel.isEncrypted(); }
    QString PeerFingerprint() const { return m_channel.peerFingerprint(); }

    // Debug lines; the AUTH exchange is masked.
    std::function<void(const QString &where, const QString &text)> debugLog;

signals:
    void OnStatus(const QString &text);
    void OnProgress(qint64 sent, qint64 total);
    // Exactly once per Envoyer that returned true.
    void OnFin(const vostrel::SmtpOutcome &outcome);

private:
    enum class Etape { Repos, Banniere, Ehlo, Helo, StartTls, AuthPlain, AuthLoginUser, AuthLoginPass, MailFrom,
                       RcptTo, Data, Donnees, Quit };

    void channelConnected() override;
    void channelLine(QByteArrayView line) override;
    void channelBlockLine(QByteArrayView) override {}
    void channelBlockEnd() override {}
    void channelClosed(const NetFailure &why) override;
    void channelAllWritten() override;

    void reponse(int code);
    void envoyer(Etape etape, const QByteArray &ligne, bool masquer = false);
    void apresEhlo();
    void authentifier();
    void mailFrom();
    void echec(TSmtpRequest request, int status, const QString &texte, const NetFailure &failure = {});
    void terminer();
    static TSmtpRequest requeteDe(Etape e);
    void log(const QString &texte) const;

    LineChannel m_channel;
    SmtpSettings m_s;
    QByteArray m_from;
    QByteArrayList m_to;
    QByteArray m_article;
    qsizetype m_rcpt = 0;
    Etape m_etape = Etape::Repos;
    QByteArray m_lignes;      // text of the reply being read (its lines joined)
    QString m_reponse;
    QByteArrayList m_extensions;  // EHLO keywords, upper case
    bool m_starttlsFait = false;
    bool m_fini = false;
    quint64 m_debutDonnees = 0;
    qint64 m_tailleDonnees = 0;
    SmtpOutcome m_resultat;
};

} // namespace vostrel

Q_DECLARE_METATYPE(vostrel::SmtpOutcome)
