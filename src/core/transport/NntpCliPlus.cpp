/*
 * Drives whole actions (read an article, take an overview, post, fetch group lists) on top of the
 * NNTP engine it derives from. startAction records the target and the action, then reuses a ready
 * session or quits, aborts or connects. Each completion passes through the requestDone override,
 * which chains the next step: CAPABILITIES, MODE READER, STARTTLS, AUTHINFO, COMPRESS, then GROUP
 * or the list command, and only forwards the completions that belong to the action. A close during
 * a pending action queues a reconnection, limited by a budget, while the single-shot m_echeance
 * timer bounds the time until the session is ready. XOVER is split into chunks, and header fields
 * are picked out of ARTICLE replies.
 */
#include "transport/NntpCliPlus.h"

#include "shell/DateUtil.h"
#include "transport/NntpGrammar.h"
#include "transport/NntpReply.h"

#include <QBuffer>

namespace vostrel {

using namespace nntp;

namespace {

// Access denied, or an error of the Refused or Local class, counts as a refusal: sessionClosed
// then ends the action at once, because another connection would meet the same answer.
bool isRefusal(quint16 err)
{
    if (err == kAccessDenied)
        return true;
    const ErrorClass c = classOf(NetError(err));
    return c == ErrorClass::Refused || c == ErrorClass::Local;
}

// A command of the action itself, as opposed to the steps that make a session ready.
bool estCommandeAction(TNntpRequest rq)
{
    // Session-preparation steps are excluded, so the deadline timer is stopped only by a reply to
    // the action's own command.
    return rq != nntpConnect && rq != nntpModeReader && rq != nntpAuthenticate && rq != nntpQuit && rq != nntpAbort
        && rq != nntpCapabilities && rq != nntpStartTls && rq != nntpCompress;
}

bool headerIs(QByteArrayView name, const char *wanted)
{
    // Header names are matched without regard to case, so "Message-ID" and "message-id" both match
    // "message-id".
    return name.compare(QByteArrayView(wanted), Qt::CaseInsensitive) == 0;
}

} // namespace

TNntpCliPlus::TNntpCliPlus(QObject *parent) : TNntpCli(parent)
{
    // The deadline fires once per arming; armerEcheance and reconnecter start it again when
    // needed.
    m_echeance.setSingleShot(true);
    m_echeance.setTimerType(Qt::PreciseTimer);
    connect(&m_echeance, &QTimer::timeout, this, &TNntpCliPlus::echeanceDepassee);
    // The first status line answering the action's own command shows the session ready; what
    // follows (a long list, an article, a posting) is the per-reply time-out's business.
    connect(this, &TNntpCli::OnDisplay, this, [this](QByteArrayView) {
        // OnDisplay is raised for every status line, so the first status line answering an action
        // command ends the deadline even before its multi-line body arrives.
        if (estCommandeAction(RequestType()))
            m_echeance.stop();
        // With pipelined ARTICLE commands, each reply begins with its own status line, so the
        // captured fields are reset here rather than once per action.
        if (RequestType() == nntpArticleByNumber || RequestType() == nntpArticleByID) {
            // Each article of a pipeline brings its own header values.
            m_receptionEntete = false;
            m_inReferences = false;
            m_refMessage.clear(); m_newsgroups.clear(); m_messageId.clear(); m_refMessagePere.clear();
            m_derniereIp = 0;
            m_tailleEntete = 0;
        }
    });
}

void TNntpCliPlus::armerEcheance()
{
    // A Timeout of zero or less leaves the timer off, so the action has no deadline at all.
    if (Timeout() > 0)
        m_echeance.start(Timeout());
}

void TNntpCliPlus::echeanceDepassee()
{
    // Nothing to do when no action is pending, for example because the timer fired after the
    // action had already ended.
    if (!actionPending())
        return;
    // The action is cleared before Abort, so the close that Abort causes sees no pending action
    // and asks for no reconnection.
    m_memoAction = aecRien;
    m_chaineXOverEnCours = false;
    // Timeout is in milliseconds: 30000 gives "within 30 s".
    const QString why = QStringLiteral("no ready session for the action within %1 s").arg(Timeout() / 1000.0);
    emit OnMsgDebug(QStringLiteral("échéance"), why);
    if (State() != nntpNotConnected)
        Abort();
    setErrorText(why);
    forward(nntpConnect, quint16(NetError::Timeout));
}

bool TNntpCliPlus::actionPending() const
{
    // A DATE request does not count as an action, so closes and deadlines ignore it.
    return m_memoAction != aecRien && m_memoAction != aecDate;
}

void TNntpCliPlus::rewind(QIODevice *dev, bool clear)
{
    if (!dev)
        return;
    // A QBuffer that is to be cleared is emptied and rewound, so a new reply replaces the old one
    // instead of being appended to it.
    if (auto *buf = qobject_cast<QBuffer *>(dev); buf && clear) {
        buf->buffer().clear();
        buf->seek(0);
        return;
    }
    // Other devices are only rewound, and only when they are random-access; sequential devices are
    // left as they are.
    if (!dev->isSequential())
        dev->seek(0);
}

// ---- starting an action -----------------------------------------------------------------------

bool TNntpCliPlus::startAction(TActionEnCours action, int serveur, int forum, bool needsForum)
{
    // Without a findServer callback, every server number is unknown.
    const auto srv = findServer ? findServer(serveur) : std::nullopt;
    if (!srv) {
        setErrorText(QStringLiteral("unknown server %1").arg(serveur));
        return false;
    }
    std::optional<NntpForumSettings> fo;
    if (needsForum) {
        fo = findForum ? findForum(forum) : std::nullopt;
        if (!fo) {
            setErrorText(QStringLiteral("unknown forum %1").arg(forum));
            return false;
        }
    }
    // The forum's login takes precedence over the server's when the forum requires one; otherwise
    // both stay empty and apresConnexion sends no AUTHINFO.
    QString user, pass;
    if (fo && fo->loginRequired) {
        user = fo->login;
        pass = fo->password;
    } else if (srv->loginRequired) {
        user = srv->login;
        pass = srv->password;
    }
    // The open session is reused only when it is ready and every setting negotiated on it
    // (address, TLS, pin, credentials, STARTTLS mode, compression) matches the new target.
    const bool sameTarget = State() == nntpReady && m_memoServeur == srv->host && m_memoPort == srv->port
        && m_memoSsl == srv->tls && PinnedFingerprint() == srv->pinnedSha256 && user == m_credUser
        && pass == m_credPass && m_modeStartTls == srv->startTls && m_compression == srv->compression;
    // Taken before m_memoForum is overwritten below, so the direct path can tell whether the
    // selected group is still the forum of this action.
    const QByteArray previousGroup = m_memoForum;

    // m_traitement keeps the action after m_memoAction is cleared to aecRien once the command is
    // sent; capturingHeader relies on it.
    m_memoAction = m_traitement = action;
    m_serveur = serveur;
    m_forum = forum;
    m_derniereIp = 0;
    m_tailleEntete = 0;
    // Each action starts with the full reconnection budget, whatever earlier actions used up.
    m_budget = kReconnectBudget;
    armerEcheance();
    m_credUser = user;
    m_credPass = pass;
    m_memoServeur = srv->host;
    m_memoPort = srv->port;
    m_memoSsl = srv->tls;
    if (fo)
        m_memoForum = fo->nom;
    setHost(srv->host);
    setPort(QString::number(srv->port));
    setSsl(srv->tls);
    setPinnedFingerprint(srv->pinnedSha256);
    // m_tlsVuSur names the host where STARTTLS was last seen offered; switching to another host
    // forgets it, so the downgrade check in suiteNegociation only compares visits to the same
    // host.
    if (m_memoServeur != m_tlsVuSur)
        m_tlsVuSur.clear();
    m_modeStartTls = srv->startTls;
    m_compression = srv->compression;
    // A configured depth of zero or less still counts as one.
    m_profondeur = std::max(1, srv->profondeurPipeline);
    // STARTTLS is only possible on a plain connection whose mode is not mstJamais.
    setStartTlsPossible(!srv->tls && srv->startTls != mstJamais);
    setUserName(user);
    setPassWord(pass);
    // A stored day count of zero or less gives an invalid QDateTime, which NewGroups treats as
    // now.
    if (action == aecNouveauxGroups)
        m_newGroupsSince = srv->dateNouveauxForums > 0 ? dates::fromDays(srv->dateNouveauxForums) : QDateTime();
    emit OnMsgDebug(QStringLiteral("action"), QString::number(int(action)));

    bool direct = sameTarget;
    // ARTICLE and POST need the forum's group selected; without the right group the action falls
    // back to the full path below.
    if (direct && (action == aecCorpsArticleNum || action == aecCorpsArticleNumSynchro || action == aecPost)) {
        // Straight to ARTICLE or POST only when that forum's group is the one selected;
        // otherwise the connection is renewed and GROUP comes first.
        if (previousGroup == m_memoForum && GroupName() == m_memoForum) {
            // The command goes out directly, so no GROUP completion has to chain anything for this
            // action.
            m_memoAction = aecRien;
            if (action == aecPost) {
                rewind(m_memoPost, false);
                Post(m_memoPost);
            } else {
                rewind(m_memoDest, true);
                m_receptionEntete = false;
                m_refMessage.clear(); m_newsgroups.clear(); m_messageId.clear(); m_refMessagePere.clear();
                ArticleByNumber(m_memoNumber, m_memoDest);
            }
            return true;
        }
        direct = false;
    }
    // Ready and same target: the first command goes out. Ready elsewhere: QUIT, whose close asks
    // for a reconnection because the action is pending. Still connecting: Abort. Closed: Connect.
    // The result is true in each case; failures arrive later through the events.
    if (direct) {
        premiereCommande();
    } else if (State() == nntpReady) {
        Quit();
    } else if (State() != nntpNotConnected) {
        Abort();
    } else {
        Connect();
    }
    return true;
}

bool TNntpCliPlus::LireArticle(int serveur, int forum, bool synchro, qint64 expectedSize, QIODevice *dest, qint64 number)
{
    // The destination, number and expected size are stored first, because the ARTICLE command may
    // only be sent after GROUP has completed.
    m_memoDest = dest;
    m_memoNumber = number;
    m_tailleAttendue = expectedSize;
    return startAction(synchro ? aecCorpsArticleNumSynchro : aecCorpsArticleNum, serveur, forum, true);
}

bool TNntpCliPlus::LireXOver(int serveur, int forum, const QByteArray &range, bool synchro)
{
    Q_UNUSED(range);  // the caller issues XOVER itself once GROUP has answered
    return startAction(synchro ? aecXOverSynchro : aecXOver, serveur, forum, true);
}

bool TNntpCliPlus::CompterGroupe(int serveur, int forum)
{
    // A group count is only done in synchro mode; otherwise the request is refused with an error
    // text.
    if (!ModeSynchro) {
        setErrorText(QStringLiteral("RequeteGroup : pas fait dans le cas ou on est pas en mode synchro"));
        return false;
    }
    return startAction(aecGroupSynchro, serveur, forum, true);
}

bool TNntpCliPlus::Poster(int serveur, int forum, QIODevice *article)
{
    if (!article) {
        setErrorText(QStringLiteral("POST without an article"));
        return false;
    }
    m_memoPost = article;
    return startAction(aecPost, serveur, forum, true);
}

bool TNntpCliPlus::NouveauxGroupes(int serveur, QIODevice *dest)
{
    // List actions reuse m_memoPost as their destination; premiereCommande empties it before the
    // list command goes out.
    m_memoPost = dest;
    return startAction(aecNouveauxGroups, serveur, 0, false);
}

bool TNntpCliPlus::ListeGroupes(int serveur, QIODevice *dest)
{
    m_memoPost = dest;
    return startAction(aecListeGroups, serveur, 0, false);
}

bool TNntpCliPlus::ListeDescriptifs(int serveur, QIODevice *dest)
{
    m_memoPost = dest;
    return startAction(aecListeDescriptifs, serveur, 0, false);
}

bool TNntpCliPlus::ArticleSelonID(int serveur, const QByteArray &id, QIODevice *dest)
{
    m_memoId = id;
    m_memoDest = dest;
    return startAction(aecArticleID, serveur, 0, false);
}

// ---- the steps after connecting ---------------------------------------------------------------

void TNntpCliPlus::sessionConnected(quint16 error)
{
    // The connection failed or its banner was refused: the event is still raised, then a
    // reconnection is queued if an action waits.
    if (State() != nntpReady) {
        TNntpCli::sessionConnected(error);
        if (actionPending())
            demanderReconnexion();
        return;
    }
    m_connectionReussie = true;
    TNntpCli::sessionConnected(error);
    // CAPABILITIES is asked once per connection (sessionClosed resets the flag). When this method
    // is called again after authentication, the flag is already set, so it goes straight to
    // apresConnexion and raises OnSessionConnected again.
    if (!m_capsDemandees) {
        // RFC 3977 5.2: what the server can do decides MODE READER, STARTTLS, OVER and COMPRESS.
        m_capsDemandees = true;
        if (!Capabilities())
            demanderReconnexion();
        return;
    }
    apresConnexion();
}

void TNntpCliPlus::echecTls(const QString &why)
{
    // Nothing more goes out on this connection: no AUTHINFO in clear.
    emit OnMsgDebug(QStringLiteral("tls"), why);
    // The action is cleared before Abort so the resulting close does not reconnect; the failure is
    // reported as a Connect completion with TlsRequired.
    m_echeance.stop();
    m_memoAction = aecRien;
    m_chaineXOverEnCours = false;
    Abort();
    setErrorText(why);
    forward(nntpConnect, quint16(NetError::TlsRequired));
}

// The steps between the banner and authentication: MODE READER when needed, then STARTTLS.
void TNntpCliPlus::suiteNegociation()
{
    // The connection may have dropped between two steps; in that case the action starts over on a
    // new connection.
    if (State() != nntpReady) {
        if (actionPending())
            demanderReconnexion();
        return;
    }
    const NntpCapacites &c = Capacites();
    // A server that does not know CAPABILITIES gets MODE READER as before; one that announces
    // MODE-READER without READER needs it to read (RFC 3977 5.3).
    if (!m_modeReaderSent && (!c.recues || (c.modeReader && !c.reader))) {
        m_modeReaderSent = true;
        if (!ModeReader())
            demanderReconnexion();
        return;
    }
    // STARTTLS is considered only on a plain connection whose mode is not mstJamais; it is sent
    // once when offered. After a refusal, c.startTls may still be set, but m_startTlsEssaye sends
    // the flow to the checks below.
    if (!Ssl() && !Chiffre() && m_modeStartTls != mstJamais) {
        if (c.startTls && !m_startTlsEssaye) {
            m_startTlsEssaye = true;
            if (!StartTls())
                demanderReconnexion();
            return;
        }
        // A host already recorded in m_tlsVuSur means STARTTLS was offered there before; with
        // mstExige this is reported as a downgrade rather than as a server without TLS.
        const bool degrade = !m_tlsVuSur.isEmpty();
        if (m_modeStartTls == mstExige) {
            echecTls(QStringLiteral("%1 must be reached with TLS, but the server %2")
                         .arg(Host(), m_startTlsEssaye ? QStringLiteral("refused STARTTLS")
                                      : degrade     ? QStringLiteral("no longer offers STARTTLS (offered before)")
                                                    : QStringLiteral("does not offer STARTTLS")));
            return;
        }
        if (degrade)
            emit OnMsgDebug(QStringLiteral("tls"), QStringLiteral("STARTTLS offered before, not now: plain connection"));
    }
    apresConnexion();
}

void TNntpCliPlus::apresConnexion()
{
    if (State() != nntpReady) {
        if (actionPending())
            demanderReconnexion();
        return;
    }
    // clair is true when neither implicit TLS nor a completed STARTTLS protects the link.
    const bool clair = !Ssl() && !Chiffre();
    // AUTHINFO needs both a user and a password, and is tried at most twice per connection. When
    // TLS is required, the password is never sent over a plain link.
    if (!m_authDone && !m_credUser.isEmpty() && !m_credPass.isEmpty() && m_essaiLogin < 2) {
        if (clair && m_modeStartTls == mstExige) {
            echecTls(QStringLiteral("no AUTHINFO in clear to %1: the server's setting requires TLS").arg(Host()));
            return;
        }
        ++m_essaiLogin;
        setUserName(m_credUser);
        setPassWord(m_credPass);
        Authenticate();
        return;
    }
    // RFC 8054: compression after authentication, where offered and wanted.
    if (m_compression && Capacites().compressDeflate && !Compresse() && !m_compressEssaye) {
        m_compressEssaye = true;
        if (!Compress())
            demanderReconnexion();
        return;
    }
    // Reached only when every step is done or skipped; the session is then ready for the action.
    emit OnNegociee();
    premiereCommande();
}

void TNntpCliPlus::premiereCommande()
{
    bool sent = true;
    switch (m_memoAction) {
    // Group-based actions send GROUP and keep m_memoAction, so the GROUP completion in requestDone
    // can chain ARTICLE or POST. XOVER actions stop at GROUP, and the caller then sends the
    // overview.
    case aecXOver: case aecXOverSynchro: case aecGroupSynchro:
    case aecCorpsArticleNum: case aecCorpsArticleNumSynchro: case aecPost:
        sent = Group(m_memoForum);
        break;
    // List actions clear m_memoAction before sending, because their reply is itself the result;
    // m_nbNouveauxGroups then counts the lines received.
    case aecNouveauxGroups:
        m_nbNouveauxGroups = 0;
        rewind(m_memoPost, true);
        m_memoAction = aecRien;
        // RFC 3977 7.3: the date goes out in UTC, marked GMT, so the server's zone does not matter.
        sent = NewGroups(m_newGroupsSince, true, {}, m_memoPost);
        break;
    case aecListeGroups:
        m_nbNouveauxGroups = 0;
        rewind(m_memoPost, true);
        m_memoAction = aecRien;
        sent = List(m_memoPost);
        break;
    case aecListeDescriptifs:
        m_nbNouveauxGroups = 0;
        rewind(m_memoPost, true);
        m_memoAction = aecRien;
        sent = ListNewsgroups(m_memoPost);
        break;
    case aecArticleID:
        m_receptionEntete = false;
        m_refMessage.clear(); m_newsgroups.clear(); m_messageId.clear(); m_refMessagePere.clear();
        rewind(m_memoDest, true);
        m_memoAction = aecRien;
        sent = ArticleByID(m_memoId, m_memoDest);
        break;
    default:
        break;
    }
    // Only a NotReady failure, meaning the session was not in a state to send, asks for a new
    // connection.
    if (!sent && LastFailure().code == NetError::NotReady)
        demanderReconnexion();
    // A refused argument completes the request with BadArgument; requestDone ends the action.
}

void TNntpCliPlus::requestDone(TNntpRequest request, quint16 error)
{
    // m_requestDoneChaine stays false except when an XOVER completion is forwarded while another
    // chunk is already on its way.
    m_requestDoneChaine = false;
    if (estCommandeAction(request))
        m_echeance.stop();
    switch (request) {
    case nntpConnect:
        // A failed Connect during an action is not forwarded: the close that follows decides
        // between a reconnection and a refusal. Only BadArgument ends the action here.
        if (error == 0 || !actionPending()) {
            forward(request, error);
        } else if (error == quint16(NetError::BadArgument)) {
            failAction(request, error);
        }
        // Otherwise the close that follows asks for a reconnection.
        return;
    case nntpCapabilities:
        // Whatever the result: a server without CAPABILITIES gets the baseline session.
        if (m_capsApresAuth) {
            m_capsApresAuth = false;
            sessionConnected(0);  // back to the steps, now past authentication
            return;
        }
        // Recording the host here lets a later connection to it detect that STARTTLS has
        // disappeared.
        if (Capacites().startTls)
            m_tlsVuSur = Host();
        suiteNegociation();
        return;
    case nntpModeReader:
        // RFC 3977 5.3: the capabilities may change with the mode.
        if (Capacites().recues && State() == nntpReady) {
            if (!Capabilities())
                demanderReconnexion();
            return;
        }
        suiteNegociation();  // whatever the result
        return;
    case nntpStartTls:
        if (error == 0) {
            // RFC 4642 2.2.2: the list is asked again over TLS.
            if (!Capabilities())
                demanderReconnexion();
            return;
        }
        // NNTP status codes have three digits, so a value above 999 is a local transport error
        // rather than a server reply.
        if (error > 999) {
            failAction(request, error);  // handshake or certificate refused: the connection is gone
            return;
        }
        suiteNegociation();  // 580 or another refusal: "required" stops there, else plain
        return;
    case nntpCompress:
        // A three-digit refusal only skips compression; a local error above 999 ends the action.
        if (error != 0 && error > 999) {
            failAction(request, error);
            return;
        }
        if (error != 0)
            emit OnMsgDebug(QStringLiteral("compress"), QStringLiteral("refused (%1)").arg(error));
        apresConnexion();
        return;
    case nntpAuthenticate:
        if (error == 0) {
            m_authDone = true;
            if (Capacites().recues && State() == nntpReady) {
                // RFC 4643 2.2: the capabilities are asked again after authentication.
                m_capsApresAuth = true;
                if (!Capabilities())
                    demanderReconnexion();
                return;
            }
            sessionConnected(0);  // back to the steps, now past authentication
            return;
        }
        // A 480 reply gets one more attempt, within the limit of two per connection that
        // apresConnexion also checks.
        if (error == kAuthRequired && m_essaiLogin < 2 && State() == nntpReady) {
            ++m_essaiLogin;
            Authenticate();
            return;
        }
        failAction(request, error);  // no retry loop against a refused login
        return;
    case nntpGroup:
        if (error != 0) {
            failAction(request, error);
            return;
        }
        // POST reads its source from the start without clearing it; ARTICLE empties its
        // destination and resets the header capture first.
        if (m_memoAction == aecPost) {
            m_memoAction = aecRien;
            rewind(m_memoPost, false);
            Post(m_memoPost);
            return;
        }
        if (m_memoAction == aecCorpsArticleNum || m_memoAction == aecCorpsArticleNumSynchro) {
            m_memoAction = aecRien;
            rewind(m_memoDest, true);
            m_receptionEntete = false;
            m_refMessage.clear(); m_newsgroups.clear(); m_messageId.clear(); m_refMessagePere.clear();
            ArticleByNumber(m_memoNumber, m_memoDest);
            return;
        }
        forward(request, error);
        return;
    case nntpXOver:
        if (m_chaineXOverEnCours) {
            // RFC 3977 8.3: 420/423 means no article in that chunk; the rest is still wanted.
            const bool emptyChunk = error == kNoArticleInRange || error == kNoArticleWithNumber;
            // A chunk counts as empty when it brought no new overview lines. For example,
            // m_nbXOver still at 500, as it was after the previous chunk, after a 423 reply makes
            // m_tranchesVides go from 0 to 1; any chunk with lines resets the count to 0.
            const bool nothing = (error == 0 || emptyChunk) && m_nbXOver == m_nbAuDernierChunk;
            m_nbAuDernierChunk = m_nbXOver;
            m_tranchesVides = nothing ? m_tranchesVides + 1 : 0;
            // The next chunk was already sent when this chunk's "." arrived, so this completion
            // only has to be forwarded.
            if (m_chunkAhead) {
                m_chunkAhead = false;  // sent when this chunk's "." arrived
                m_requestDoneChaine = true;
                forward(request, error);
                return;
            }
            if (error == 0 || emptyChunk) {
                // With m_tranchesVidesMax set to 3, three empty chunks in a row end the overview
                // early, as a success flagged by m_xoverInterrompu, as long as chunks remain.
                if (m_chunkIndex + 1 < m_chunks.size() && m_tranchesVidesMax > 0
                    && m_tranchesVides >= m_tranchesVidesMax) {
                    m_xoverInterrompu = true;
                    m_chaineXOverEnCours = false;
                    emit OnMsgDebug(QStringLiteral("xover"),
                                    QStringLiteral("arrêt après %1 tranches vides").arg(m_tranchesVides));
                    forward(request, 0);
                    return;
                }
                // The next chunk is sent before the completion is forwarded, so the handler
                // already sees it in flight.
                if (m_chunkIndex + 1 < m_chunks.size()) {
                    ++m_chunkIndex;
                    sendChunk();
                    m_requestDoneChaine = true;
                    forward(request, 0);
                    return;
                }
                m_chaineXOverEnCours = false;
                forward(request, 0);
                return;
            }
            // Any other error ends the chain, and the error is forwarded as it is.
            m_chaineXOverEnCours = false;
        }
        forward(request, error);
        return;
    default:
        forward(request, error);
        return;
    }
}

void TNntpCliPlus::forward(TNntpRequest request, quint16 error)
{
    TNntpCli::requestDone(request, error);
}

void TNntpCliPlus::failAction(TNntpRequest request, quint16 error)
{
    m_echeance.stop();
    m_memoAction = aecRien;
    m_chaineXOverEnCours = false;
    forward(request, error);
}

void TNntpCliPlus::sessionClosed(quint16 error)
{
    // Every per-connection flag is reset, so the next connection goes through CAPABILITIES, MODE
    // READER, STARTTLS, AUTHINFO and COMPRESS again.
    m_chaineXOverEnCours = false;
    m_chunkAhead = false;
    m_connectionReussie = false;
    m_essaiLogin = 0;
    m_modeReaderSent = false;
    m_authDone = false;
    m_capsDemandees = false;
    m_startTlsEssaye = false;
    m_compressEssaye = false;
    m_capsApresAuth = false;
    TNntpCli::sessionClosed(error);
    if (!actionPending())
        return;
    if (isRefusal(error)) {
        failAction(nntpConnect, error);  // retrying would meet the same refusal
        return;
    }
    demanderReconnexion();
}

void TNntpCliPlus::demanderReconnexion()
{
    // Queued, so the reconnection runs after the current close or completion handler has returned.
    QMetaObject::invokeMethod(this, [this] { reconnecter(); }, Qt::QueuedConnection);
}

void TNntpCliPlus::reconnecter()
{
    // The state is checked again because, while the call was queued, the action may have ended or
    // a connection may have started.
    if (!actionPending() || State() != nntpNotConnected)
        return;
    if (m_budget > 0) {
        --m_budget;
        emit OnMsgDebug(QStringLiteral("reconnexion"), QString::number(m_budget));
        // The deadline was stopped by an earlier action reply, so this reconnection gets a
        // deadline of its own.
        if (!m_echeance.isActive())
            armerEcheance();  // ready once already: this reconnection gets a deadline of its own
        Connect();
        return;
    }
    // Once the budget is spent, the action ends as a Connect completion with kReconnectSpent.
    m_echeance.stop();
    m_memoAction = aecRien;
    forward(nntpConnect, kReconnectSpent);
}

QString TNntpCliPlus::ResumeLien() const
{
    // Empty when not connected or when no feature is active; otherwise it reads for example "
    // (TLS, compression)".
    if (State() == nntpNotConnected)
        return {};
    QStringList l;
    if (TlsActif())
        l << QStringLiteral("TLS");
    if (CompressionActive())
        l << QStringLiteral("compression");
    if (PipelineActif())
        l << QStringLiteral("pipeline %1").arg(m_profondeur);
    return l.isEmpty() ? QString() : QStringLiteral(" (") + l.join(QStringLiteral(", ")) + u')';
}

bool TNntpCliPlus::ArticleEnPlus(qint64 number, QIODevice *dest)
{
    // Extra ARTICLE commands are allowed only outside a chained action, and only while the
    // action's forum is the selected group.
    if (m_memoAction != aecRien || GroupName() != m_memoForum) {
        setErrorText(QStringLiteral("no group selected for a pipelined ARTICLE"));
        return false;
    }
    rewind(dest, true);
    // When idle, this is an ordinary ARTICLE. While busy, it is pipelined only behind another
    // ARTICLE; any other request in flight gives false with no new error text.
    if (State() == nntpReady)
        return ArticleByNumber(number, dest);
    if (RequestType() != nntpArticleByNumber)
        return false;
    return sendPipelined(nntpArticleByNumber, "ARTICLE", "ARTICLE " + QByteArray::number(number), dest);
}

// ---- overview in chunks -----------------------------------------------------------------------

QByteArrayList TNntpCliPlus::chunksOf(qint64 first, qint64 last)
{
    QByteArrayList out;
    // The split happens only when last - first exceeds kChunk. With a hypothetical kChunk of 100,
    // 1-101 stays "1-101", while 1-250 gives 1-100, 101-200 and 201-300; the last range may run
    // past `last`.
    if (last - first > kChunk) {
        for (qint64 a = first; a <= last; a += kChunk)
            out << QByteArray::number(a) + '-' + QByteArray::number(a + kChunk - 1);
    } else {
        out << QByteArray::number(first) + '-' + QByteArray::number(last);
    }
    return out;
}

bool TNntpCliPlus::XOverDeA(qint64 first, qint64 last, QIODevice *dest)
{
    if (State() != nntpReady) {
        setErrorText(QStringLiteral("Not ready for XOVER"));
        return false;
    }
    // The cap keeps only the newest numbers: 1-10000 with a cap of 2000 becomes 8001-10000.
    if (m_plafondXOver > 0 && last - first + 1 > m_plafondXOver) {
        emit OnMsgDebug(QStringLiteral("xover"), QStringLiteral("%1-%2 : les %3 derniers numéros")
                                                      .arg(first).arg(last).arg(m_plafondXOver));
        first = last - m_plafondXOver + 1;
    }
    m_chunks = chunksOf(first, last);
    m_actionXOverMulti = false;
    return commencerChaine(dest);
}

bool TNntpCliPlus::XOverMulti(const QByteArray &ranges, QIODevice *dest)
{
    if (State() != nntpReady) {
        setErrorText(QStringLiteral("Not ready for XOVER"));
        return false;
    }
    QByteArrayList chunks;
    // Ranges are separated by commas, and blank entries are skipped. A single invalid range
    // refuses the whole request before anything is sent.
    for (const QByteArray &r : ranges.split(',')) {
        const QByteArray range = r.trimmed();
        if (range.isEmpty())
            continue;
        if (!isRange(range)) {
            setErrorText(QStringLiteral("XOVER refused: not a range"));
            return false;
        }
        chunks << range;
    }
    if (chunks.isEmpty()) {
        setErrorText(QStringLiteral("XOVER without a range"));
        return false;
    }
    m_chunks = chunks;
    m_actionXOverMulti = true;
    return commencerChaine(dest);
}

bool TNntpCliPlus::commencerChaine(QIODevice *dest)
{
    // Each chain starts with fresh counters, so empty-chunk detection never carries over from an
    // earlier overview.
    m_chunkIndex = 0;
    m_chunkAhead = false;
    m_xoverDest = dest;
    m_nbXOver = 0;
    m_nbAuDernierChunk = 0;
    m_tranchesVides = 0;
    m_xoverInterrompu = false;
    m_chaineXOverEnCours = true;
    return sendChunk();
}

void TNntpCliPlus::replyEndAhead()
{
    // The chunk's reply is complete: the next chunk goes out now, and the server works on it while
    // this one's lines are parsed. Still one command at a time on the wire (RFC 3977 3.5 would
    // even allow more).
    // Within a run of empty chunks each goes out alone, so the run can end the overview at once.
    if (RequestType() != nntpXOver || !m_chaineXOverEnCours || m_chunkAhead || m_chunkIndex + 1 >= m_chunks.size()
        || m_tranchesVides > 0)
        return;
    // The chunk also goes as the argument checked against the range grammar; m_chunkIndex only
    // moves when the send succeeded.
    const QByteArray &next = m_chunks[m_chunkIndex + 1];
    if (sendAhead(nntpXOver, "XOVER", "XOVER " + next, m_xoverDest, next)) {
        ++m_chunkIndex;
        m_chunkAhead = true;
    }
}

bool TNntpCliPlus::sendChunk()
{
    const bool ok = XOver(m_chunks[m_chunkIndex], m_xoverDest);
    // NotReady means nothing was sent and no completion will come, so the chain is dropped here;
    // other failures complete through requestDone.
    if (!ok && LastFailure().code == NetError::NotReady)
        m_chaineXOverEnCours = false;
    return ok;
}

// ---- received data ----------------------------------------------------------------------------

void TNntpCliPlus::countLines(qsizetype count)
{
    // Only overview and list lines are counted; the counts feed the empty-chunk check and
    // m_nbNouveauxGroups.
    switch (RequestType()) {
    case nntpXOver:
        m_nbXOver += int(count);
        break;
    case nntpList: case nntpNewGroups: case nntpListNewsgroups:
        m_nbNouveauxGroups += int(count);
        break;
    default:
        break;
    }
}

bool TNntpCliPlus::capturingHeader() const
{
    // Only ARTICLE replies of article actions are captured, and only until the blank line that
    // ends the header. m_traitement is checked because m_memoAction has already been cleared.
    return (RequestType() == nntpArticleByNumber || RequestType() == nntpArticleByID) && !m_receptionEntete
        && (m_traitement == aecCorpsArticleNum || m_traitement == aecCorpsArticleNumSynchro
            || m_traitement == aecArticleID);
}

void TNntpCliPlus::messageLine(QByteArrayView line)
{
    // The line is counted and captured before the base class delivers it.
    countLines(1);
    if (capturingHeader())
        captureHeader(line);
    TNntpCli::messageLine(line);
}

void TNntpCliPlus::captureHeader(QByteArrayView line)
{
    // The blank line that separates header from body ends the capture for this article.
    if (line.isEmpty()) {
        m_receptionEntete = true;
        return;
    }
    // The header size includes the CR LF of each line: a 40-byte line adds 42.
    m_tailleEntete += int(line.size()) + 2;
    // Continuation lines matter only for References, which can run over several lines; they are
    // joined with single spaces.
    if (line[0] == ' ' || line[0] == '\t') {
        if (m_inReferences)
            m_refMessagePere += ' ' + line.trimmed().toByteArray();
        return;
    }
    m_inReferences = false;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return;
    const QByteArrayView name = line.first(colon);
    const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
    // Each field keeps its first occurrence, and the IP comes from the first of these headers that
    // holds a dotted IPv4 address.
    if (headerIs(name, "x-trace") || headerIs(name, "nntp-posting-host") || headerIs(name, "x-wbnr-posting-host")) {
        if (m_derniereIp == 0)
            m_derniereIp = firstIPv4(value);
    } else if (headerIs(name, "xref")) {
        if (m_refMessage.isEmpty())
            m_refMessage = value;
    } else if (headerIs(name, "references")) {
        if (m_refMessagePere.isEmpty()) {
            m_refMessagePere = value;
            m_inReferences = true;
        }
    } else if (headerIs(name, "newsgroups")) {
        if (m_newsgroups.isEmpty())
            m_newsgroups = value;
    } else if (headerIs(name, "message-id")) {
        if (m_messageId.isEmpty())
            m_messageId = value;
    }
}

quint32 TNntpCliPlus::firstIPv4(QByteArrayView v)
{
    const auto digit = [&](qsizetype i) { return i < v.size() && v[i] >= '0' && v[i] <= '9'; };
    for (qsizetype start = 0; start < v.size(); ++start) {
        if (!digit(start) || (start > 0 && digit(start - 1)))
            continue;
        quint32 packed = 0;
        qsizetype i = start;
        int part = 0;
        for (; part < 4; ++part) {
            int value = 0, n = 0;
            // Up to four digits are read so that a four-digit part can be rejected rather than cut
            // short.
            while (digit(i) && n < 4) {
                value = value * 10 + (v[i] - '0');
                ++i;
                ++n;
            }
            if (n == 0 || n > 3 || value > 255)
                break;
            packed |= quint32(value) << (8 * part);
            if (part < 3) {
                if (i >= v.size() || v[i] != '.')
                    break;
                ++i;
            }
        }
        if (part == 4)
            return packed;
    }
    // Zero means no address was found, and captureHeader then keeps looking in later headers.
    return 0;
}

bool TNntpCliPlus::ARecuDesDonnees() const
{
    // True when forced, or when bytes have arrived since the last reset to false.
    return m_forceRecu || bytesReceived() > m_rcvdMark;
}

void TNntpCliPlus::setARecuDesDonnees(bool value)
{
    if (value) {
        m_forceRecu = true;
    } else {
        m_forceRecu = false;
        // Resetting records the current received total as the new mark, so only bytes received
        // after this call count.
        m_rcvdMark = bytesReceived();
    }
}

} // namespace vostrel
