/*
 * Sends one message over SMTP as a state machine driven by the server's replies. Envoyer checks
 * its arguments, stores them and opens the LineChannel. Each reply line arrives through
 * channelLine, which joins multi-line replies and passes the final code to reponse. reponse picks
 * the next command from the current Etape and sends it through envoyer, which sets m_etape first.
 * A refused code, a failed write, a closed connection and Abort all end in echec or terminer,
 * which set m_fini so the outcome is reported once, as a queued OnFin.
 */
#include "transport/SmtpCli.h"

namespace vostrel {

namespace {

// RFC 5321 4.2.2 / RFC 3207 / RFC 4954 reply codes the exchange acts on.
constexpr int kPret = 220;
constexpr int kFermeture = 221;
constexpr int kAuthOk = 235;
constexpr int kOk = 250;
constexpr int kTransmis = 251;  // user not local; will forward
constexpr int kDefi = 334;
constexpr int kEnvoyerDonnees = 354;

// RFC 4616: authorization id (empty), NUL, user, NUL, password, in base64.
QByteArray jetonPlain(const QString &user, const QString &password)
{
    QByteArray j(1, '\0');
    j += user.toUtf8();
    j += '\0';
    j += password.toUtf8();
    return j.toBase64();
}

} // namespace

// The request value indexes the table directly, so it must be one of the nine requests named here,
// in this order.
const char *smtpRequestName(TSmtpRequest request)
{
    static const char *const noms[] = {"connect", "HELO", "EHLO", "STARTTLS", "AUTH", "MAIL FROM", "RCPT TO",
                                       "DATA", "QUIT"};
    return noms[request];
}

// Names and numbers are matched after trimming and lowering: " Submission " gives 587 and "2525"
// gives 2525. "0", "70000" and "abc" give 0, which Envoyer refuses as no port.
quint16 SmtpSettings::portNumber() const
{
    const QString p = port.trimmed().toLower();
    if (p.isEmpty() || p == u"smtp")
        return 25;
    if (p == u"submission")
        return 587;
    if (p == u"smtps" || p == u"submissions")
        return 465;
    bool ok = false;
    const uint n = p.toUInt(&ok);
    return ok && n > 0 && n < 65536 ? quint16(n) : 0;
}

bool SmtpSettings::implicitTls() const
{
    return tls || portNumber() == 465;  // RFC 8314: 465 is TLS from the first byte
}

TSmtpCli::TSmtpCli(QObject *parent) : QObject(parent), m_channel(*this, this)
{
    qRegisterMetaType<vostrel::SmtpOutcome>();
}

TSmtpCli::~TSmtpCli() = default;

// An address needs an '@' and may hold no spaces, control bytes, DEL or angle brackets, so it can
// sit between < and > on a command line. Bytes above 127 pass because the test casts to unsigned.
bool TSmtpCli::adresseValide(QByteArrayView a)
{
    if (a.isEmpty() || !a.contains('@'))
        return false;
    for (char c : a)
        if (uchar(c) <= ' ' || c == '<' || c == '>' || c == 127)
            return false;
    return true;
}

// For `"Doe, J" <j@host>, k@host (K, home)`, the comma inside the quotes does not split. The first
// part yields j@host from its last <...>, and the second loses its comment, leaving k@host. Parts
// that end up empty are left out.
QByteArrayList TSmtpCli::adressesEntete(QByteArrayView value)
{
    // Split at commas outside quotes, comments and angle brackets; each part gives its <address>,
    // or the part itself when it has none.
    QByteArrayList out;
    QByteArray part;
    bool quote = false;
    int comment = 0;
    bool angle = false;
    auto prendre = [&] {
        QByteArray p = part.trimmed();
        part.clear();
        const qsizetype lt = p.lastIndexOf('<');
        const qsizetype gt = p.lastIndexOf('>');
        if (lt >= 0 && gt > lt)
            p = p.mid(lt + 1, gt - lt - 1).trimmed();
        if (!p.isEmpty())
            out << p;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash inside quotes or a comment is copied together with the byte it escapes, so
        // an escaped quote or parenthesis does not change the nesting.
        if (c == '\\' && (quote || comment) && i + 1 < value.size()) {
            part += c;
            part += value[++i];
            continue;
        }
        // Quote, comment and angle state change before the comma test, so a comma inside any of
        // them stays in the part. Comments nest by counting, and the count never drops below zero.
        if (c == '"' && !comment)
            quote = !quote;
        else if (!quote && c == '(')
            ++comment;
        else if (!quote && c == ')' && comment)
            --comment;
        else if (!quote && !comment && c == '<')
            angle = true;
        else if (!quote && !comment && c == '>')
            angle = false;
        if (c == ',' && !quote && !comment && !angle) {
            prendre();
            continue;
        }
        // An opening parenthesis and everything inside a comment are skipped. The closing
        // parenthesis gets here with the counter already lowered and is dropped by the next test.
        if (comment && !(c == ')' && !quote))
            continue;  // comments are no part of an address
        if (c != ')' || quote)
            part += c;
    }
    prendre();
    return out;
}

// On false, the reason goes into *error when one is given, and the running state is left
// untouched. True only means the exchange has started; the result comes later through OnFin.
bool TSmtpCli::Envoyer(const SmtpSettings &settings, const QByteArray &from, const QByteArrayList &to,
                       const QByteArray &article, QString *error)
{
    auto refus = [error](const QString &t) {
        if (error)
            *error = t;
        return false;
    };
    if (EnCours())
        return refus(QStringLiteral("a message is already being sent"));
    if (!adresseValide(from))
        return refus(QStringLiteral("sender address refused: %1").arg(QString::fromUtf8(from)));
    if (to.isEmpty())
        return refus(QStringLiteral("no recipient"));
    for (const QByteArray &a : to)
        if (!adresseValide(a))
            return refus(QStringLiteral("recipient address refused: %1").arg(QString::fromUtf8(a)));
    if (settings.host.trimmed().isEmpty() || settings.portNumber() == 0)
        return refus(QStringLiteral("no SMTP server or port"));
    // Appending "@x" checks the sign-on name with the address rules, so it may hold no spaces,
    // control bytes or angle brackets.
    if (settings.heloName.isEmpty() || !adresseValide(QByteArray(settings.heloName + "@x")))
        return refus(QStringLiteral("bad sign-on name"));
    // Everything a previous exchange left behind is reset here, because every step reads these
    // members, and echec and terminer do nothing once m_fini is set.
    m_s = settings;
    m_from = from;
    m_to = to;
    m_article = article;
    m_rcpt = 0;
    m_lignes.clear();
    m_reponse.clear();
    m_extensions.clear();
    m_starttlsFait = false;
    m_fini = false;
    m_resultat = {};
    m_etape = Etape::Banniere;
    m_channel.setTimeout(settings.timeoutMs);
    LineChannel::Target t;
    t.host = settings.host.trimmed();
    t.port = settings.portNumber();
    t.tls = settings.implicitTls();
    t.tlsLater = !t.tls;
    t.pinnedSha256 = settings.pinnedSha256;
    emit OnStatus(QStringLiteral("[envoi04]Recherche du serveur ..."));
    m_channel.open(t);
    return true;
}

void TSmtpCli::Abort()
{
    if (!EnCours())
        return;
    // Reports the request of the current step with status 0 and an Aborted failure. Does nothing
    // when no exchange is running.
    echec(requeteDe(m_etape), 0, QStringLiteral("aborted"), {NetError::Aborted, QStringLiteral("aborted")});
}

void TSmtpCli::log(const QString &texte) const
{
    if (debugLog)
        debugLog(QStringLiteral("SMTP"), texte);
}

// Both AUTH LOGIN steps map to AUTH, like the PLAIN step. The DATA command and the data transfer
// both map to DATA.
TSmtpRequest TSmtpCli::requeteDe(Etape e)
{
    switch (e) {
    case Etape::Repos: case Etape::Banniere: return smtpConnect;
    case Etape::Ehlo: return smtpEhlo;
    case Etape::Helo: return smtpHelo;
    case Etape::StartTls: return smtpStartTls;
    case Etape::AuthPlain: case Etape::AuthLoginUser: case Etape::AuthLoginPass: return smtpAuth;
    case Etape::MailFrom: return smtpMailFrom;
    case Etape::RcptTo: return smtpRcptTo;
    case Etape::Data: case Etape::Donnees: return smtpData;
    case Etape::Quit: return smtpQuit;
    }
    return smtpConnect;
}

void TSmtpCli::channelConnected()
{
    // channelConnected also runs after the TLS handshake that the STARTTLS step starts;
    // m_starttlsFait tells the two cases apart.
    if (m_starttlsFait) {
        // RFC 3207 4.2: everything learnt before TLS is forgotten; greet again.
        m_extensions.clear();
        envoyer(Etape::Ehlo, "EHLO " + m_s.heloName);
        return;
    }
    emit OnStatus(QStringLiteral("Connecté au serveur"));
    // On the first connection nothing is sent: the server speaks first, and its 220 banner is
    // handled in the Banniere step.
    m_channel.setAwaitingReply(true);  // the banner
}

void TSmtpCli::envoyer(Etape etape, const QByteArray &ligne, bool masquer)
{
    // The step is set before the line goes out, so the reply is matched to it, and m_lignes
    // gathers only this reply. masquer keeps credentials out of the log.
    m_etape = etape;
    m_lignes.clear();
    log(QStringLiteral("> ") + (masquer ? QStringLiteral("(masked)") : QString::fromUtf8(ligne)));
    m_channel.setAwaitingReply(true);
    if (!m_channel.sendLine(ligne))
        echec(requeteDe(etape), 0, QStringLiteral("could not send"), {NetError::Other, QStringLiteral("write failed")});
}

void TSmtpCli::channelLine(QByteArrayView line)
{
    if (m_etape == Etape::Repos || m_fini)
        return;
    log(QStringLiteral("< ") + QString::fromUtf8(line));
    // RFC 5321 4.2.1: "ddd-" continues the reply, "ddd " or "ddd" ends it.
    bool ok = line.size() >= 3;
    // The first three bytes must be digits, and a fourth byte must be a hyphen or a space.
    // "250-SIZE" continues the reply, "250 OK" and "250" end it, and anything else fails the
    // exchange as an odd reply.
    int code = 0;
    for (int i = 0; ok && i < 3; ++i) {
        ok = line[i] >= '0' && line[i] <= '9';
        code = code * 10 + (line[i] - '0');
    }
    if (!ok || (line.size() > 3 && line[3] != '-' && line[3] != ' ')) {
        echec(requeteDe(m_etape), 0, QString::fromUtf8(line), {NetError::OddReply, QStringLiteral("not an SMTP reply")});
        return;
    }
    if (!m_lignes.isEmpty())
        m_lignes += '\n';
    m_lignes += line.size() > 4 ? line.sliced(4) : QByteArrayView();
    // During EHLO, each line's text is trimmed, uppercased and kept as an extension. The first one
    // is the greeting, which is removed once the final 250 arrives.
    if (m_etape == Etape::Ehlo)
        m_extensions << (line.size() > 4 ? line.sliced(4).toByteArray().trimmed().toUpper() : QByteArray());
    if (line.size() > 3 && line[3] == '-')
        return;
    m_reponse = QString::fromUtf8(line);
    m_channel.setAwaitingReply(false);
    reponse(code);
}

void TSmtpCli::reponse(int code)
{
    const QString texte = m_reponse;
    switch (m_etape) {
    case Etape::Banniere:
        if (code != kPret)
            return echec(smtpConnect, code, texte);
        emit OnStatus(QStringLiteral("Connexion ouverte"));
        envoyer(Etape::Ehlo, "EHLO " + m_s.heloName);
        return;
    case Etape::Ehlo:
        // A refused EHLO falls back to HELO only when no login is needed and TLS was not started,
        // because both depend on extensions learnt from EHLO.
        if (code != kOk) {
            // An old server without extensions: HELO, unless something needs EHLO.
            if (m_s.user.isEmpty() && !m_starttlsFait)
                return envoyer(Etape::Helo, "HELO " + m_s.heloName);
            return echec(smtpEhlo, code, texte);
        }
        m_extensions.removeFirst();  // the greeting line
        return apresEhlo();
    case Etape::Helo:
        if (code != kOk)
            return echec(smtpHelo, code, texte);
        return mailFrom();
    case Etape::StartTls:
        if (code != kPret)
            return echec(smtpStartTls, code, texte);
        // Set before the handshake, so that channelConnected greets again with EHLO when the
        // handshake completes, instead of waiting for a banner.
        m_starttlsFait = true;
        if (!m_channel.startTls())
            echec(smtpStartTls, 0, QStringLiteral("TLS could not start"), {NetError::TlsFailed, QStringLiteral("TLS could not start")});
        return;
    case Etape::AuthPlain:
        if (code == kDefi) {  // a server that wants the credentials after an empty challenge
            const QByteArray jeton = jetonPlain(m_s.user, m_s.password);
            // The token is sent on its own, still in the AuthPlain step, so the 235 that follows
            // leads to MAIL FROM.
            return envoyer(Etape::AuthPlain, jeton, true);
        }
        if (code != kAuthOk)
            return echec(smtpAuth, code, texte);
        emit OnStatus(QStringLiteral("[envoi10]Authentification réussie"));
        return mailFrom();
    case Etape::AuthLoginUser:
        if (code != kDefi)
            return echec(smtpAuth, code, texte);
        return envoyer(Etape::AuthLoginPass, m_s.user.toUtf8().toBase64(), true);
    case Etape::AuthLoginPass:
        // The password goes out under the AuthPlain step, so the final 235 is handled by the same
        // case as AUTH PLAIN.
        if (code == kDefi)
            return envoyer(Etape::AuthPlain, m_s.password.toUtf8().toBase64(), true);  // 235 ends it
        return echec(smtpAuth, code, texte);
    case Etape::MailFrom:
        if (code != kOk)
            return echec(smtpMailFrom, code, texte);
        emit OnStatus(QStringLiteral("[envoi11]Emetteur envoyé"));
        emit OnStatus(QStringLiteral("[envoi12]Envoi du destinataire ..."));
        return envoyer(Etape::RcptTo, "RCPT TO:<" + m_to[0] + '>');
    case Etape::RcptTo:
        // 251 is accepted like 250. The first refused recipient ends the whole exchange; m_to[0]
        // above exists because Envoyer refuses an empty list.
        if (code != kOk && code != kTransmis)
            return echec(smtpRcptTo, code, texte);
        if (++m_rcpt < m_to.size())
            return envoyer(Etape::RcptTo, "RCPT TO:<" + m_to[m_rcpt] + '>');  // RFC 5321 3.3: one per address
        emit OnStatus(QStringLiteral("[envoi13]Destinataire envoyé"));
        emit OnStatus(QStringLiteral("[envoi14]Envoi des données ..."));
        return envoyer(Etape::Data, "DATA");
    case Etape::Data: {
        if (code != kEnvoyerDonnees)
            return echec(smtpData, code, texte);
        // The article is dot-stuffed and sent as raw bytes. The bytesOut count at the start is
        // kept so that channelAllWritten reports progress within the data alone.
        const QByteArray donnees = LineChannel::dotStuff(m_article);
        m_etape = Etape::Donnees;
        m_debutDonnees = m_channel.bytesOut();
        m_tailleDonnees = donnees.size();
        m_channel.setAwaitingReply(true);
        if (!m_channel.sendRaw(donnees))
            echec(smtpData, 0, QStringLiteral("could not send"), {NetError::Other, QStringLiteral("write failed")});
        log(QStringLiteral("> (%1 bytes of data)").arg(donnees.size()));
        return;
    }
    case Etape::Donnees:
        if (code != kOk)
            return echec(smtpData, code, texte);
        // sent stays true even if QUIT fails afterwards, because echec does not reset it.
        m_resultat.sent = true;
        emit OnStatus(QStringLiteral("Données envoyées"));
        emit OnProgress(m_tailleDonnees, m_tailleDonnees);
        emit OnStatus(QStringLiteral("Déconnexion"));
        return envoyer(Etape::Quit, "QUIT");
    case Etape::Quit:
        // The message is the server's once DATA was taken; a refused QUIT changes nothing.
        m_resultat.request = smtpQuit;
        m_resultat.status = code;
        m_resultat.response = texte;
        Q_UNUSED(kFermeture);
        terminer();
        return;
    case Etape::Repos:
        return;
    }
}

void TSmtpCli::apresEhlo()
{
    const bool offreTls = m_extensions.contains("STARTTLS");
    // STARTTLS is tried once, and only on an unencrypted channel. After the upgrade, the second
    // EHLO leads to authentication or MAIL FROM.
    if (!m_channel.isEncrypted() && offreTls && !m_starttlsFait)
        return envoyer(Etape::StartTls, "STARTTLS");
    if (!m_s.user.isEmpty())
        return authentifier();
    mailFrom();
}

void TSmtpCli::authentifier()
{
    if (!m_channel.isEncrypted() && !m_s.authInClear)
        return echec(smtpAuth, 0,
                     QStringLiteral("the server offers no TLS: the password is not sent in clear (allow it in the settings)"),
                     {NetError::BadArgument, QStringLiteral("AUTH refused without TLS")});
    // Mechanisms come from every "AUTH " or "AUTH=" extension, already uppercased: "AUTH PLAIN
    // LOGIN" gives PLAIN and LOGIN. PLAIN is preferred and sends its token in the command itself.
    QByteArrayList mecanismes;
    for (const QByteArray &e : std::as_const(m_extensions))
        if (e.startsWith("AUTH ") || e.startsWith("AUTH="))
            mecanismes += e.mid(5).simplified().split(' ');
    if (mecanismes.contains("PLAIN")) {
        const QByteArray jeton = jetonPlain(m_s.user, m_s.password);
        return envoyer(Etape::AuthPlain, "AUTH PLAIN " + jeton, true);
    }
    if (mecanismes.contains("LOGIN"))
        return envoyer(Etape::AuthLoginUser, "AUTH LOGIN");
    echec(smtpAuth, 0, QStringLiteral("the server offers neither AUTH PLAIN nor AUTH LOGIN"),
          {NetError::OddReply, QStringLiteral("no usable AUTH mechanism")});
}

void TSmtpCli::mailFrom()
{
    emit OnStatus(QStringLiteral("[envoi09]Envoi de l'émetteur ..."));
    envoyer(Etape::MailFrom, "MAIL FROM:<" + m_from + '>');
}

void TSmtpCli::channelAllWritten()
{
    // Progress is reported only while the data is being written: the bytes sent since the data
    // began, capped at the data size.
    if (m_etape == Etape::Donnees && m_tailleDonnees > 0)
        emit OnProgress(std::min<qint64>(qint64(m_channel.bytesOut() - m_debutDonnees), m_tailleDonnees), m_tailleDonnees);
}

void TSmtpCli::channelClosed(const NetFailure &why)
{
    if (m_fini || m_etape == Etape::Repos)
        return;
    if (m_etape == Etape::Quit) {  // the server hung up after QUIT without a reply: fine
        terminer();
        return;
    }
    // A close that carries no error of its own is reported as ConnectionClosed, under the request
    // of the current step.
    NetFailure f = why.isError() ? why : NetFailure{NetError::ConnectionClosed, QStringLiteral("connection closed")};
    echec(requeteDe(m_etape), 0, f.message, f);
}

void TSmtpCli::echec(TSmtpRequest request, int status, const QString &texte, const NetFailure &failure)
{
    // Only the first failure is recorded; any later call is ignored once m_fini is set.
    if (m_fini)
        return;
    m_resultat.request = request;
    m_resultat.status = status;
    m_resultat.response = texte;
    m_resultat.failure = failure;
    // Even a failed exchange is reported after DATA was taken: the message then counts as sent.
    terminer();
}

void TSmtpCli::terminer()
{
    if (m_fini)
        return;
    // From here on, channelLine and channelClosed ignore anything that arrives, until the next
    // Envoyer.
    m_fini = true;
    m_etape = Etape::Repos;
    m_channel.abort();
    emit OnStatus(QStringLiteral("Déconnecté"));
    // The outcome is copied before the queued call, so a new Envoyer started before OnFin is
    // delivered cannot change what is reported.
    const SmtpOutcome r = m_resultat;
    // Reported from the event loop, never from inside the socket callback.
    QMetaObject::invokeMethod(this, [this, r] { emit OnFin(r); }, Qt::QueuedConnection);
}

} // namespace vostrel
