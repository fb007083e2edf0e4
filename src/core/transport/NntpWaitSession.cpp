/*
 * Fetches one list on a session of its own and reports it to a dialog. The constructor wires the
 * session's line, completion and close signals to lambdas, and start() sends the request for the
 * kind. Each line of that request's reply is counted and handed to onLine. When the wanted request
 * completes the session is told to QUIT, and the fetch ends on QUIT's completion or on the
 * session's close; an error or cancel() aborts at once. Every ending goes through end(), which
 * m_done limits to one finished() signal.
 */
#include "transport/NntpWaitSession.h"

#include "shell/ResourceString.h"
#include "transport/NntpReply.h"

namespace vostrel {

NntpWaitSession::NntpWaitSession(Kind kind, const NntpServerSettings &server, QObject *parent)
    : QObject(parent), m_kind(kind), m_server(server)
{
    // Only the server given here is known to this session; any other code gives nullopt.
    m_session.findServer = [this](int code) {
        return code == m_server.code ? std::optional(m_server) : std::nullopt;
    };
    const TNntpRequest wanted = kind == Kind::Groups ? nntpList : kind == Kind::NewGroups ? nntpNewGroups
                                                                                           : nntpListNewsgroups;
    connect(&m_session, &TNntpCli::OnMessageLine, this, [this, wanted](QByteArrayView line) {
        // Lines of any other request on this session are not counted.
        if (m_session.RequestType() != wanted)
            return;
        ++m_count;
        if (onLine)
            onLine(line.toByteArray(), m_count);
        // The first line always sets the status, since the timer is not started yet; after that
        // the status changes at most once every 500 ms.
        if (!m_lastStatus.isValid() || m_lastStatus.elapsed() >= kStatusIntervalMs) {
            m_lastStatus.start();
            setStatus(m_kind == Kind::Descriptions
                          ? rsf("[nntp05]Récupération des descriptifs : %d reçus ...", {m_count})
                          : rsf("[nntp06]Récupération des forums : %d reçus ...", {m_count}));
        }
    });
    connect(&m_session, &TNntpCli::OnRequestDone, this, [this, wanted](TNntpRequest rq, quint16 err) {
        if (m_done)
            return;
        // Once quitting, an abort's completion also ends the fetch with the stored result; an
        // abort before that is ignored here, because cancel() and the error path call end()
        // themselves.
        if (rq == nntpQuit || (m_quitting && rq == nntpAbort)) {
            end(m_ok);
            return;
        }
        if (rq == nntpAbort)
            return;
        if (err != 0) {
            // No reconnection is attempted for the abandoned request.
            m_session.setMemoAction(aecRien);
            // Only a failed connection with one of these codes is reported as a server that cannot
            // be found.
            const bool unreachable = rq == nntpConnect
                && (err == nntp::kReconnectSpent || err == quint16(NetError::HostNotFound)
                    || err == quint16(NetError::ConnectionRefused));
            // A server status is shown as the server said it; our own failures by their message.
            const QString why = err < 1000 && !m_session.LastResponse().isEmpty()
                ? QString::fromUtf8(m_session.LastResponse())
                : m_session.ErrorMessage();
            m_error = unreachable ? rs("[nntp07]Echec : le serveur est introuvable.")
                                  : rs("[nntp08]Echec avec l'erreur : \r\n") + why;
            m_session.Abort();
            end(false);
            return;
        }
        if (rq == wanted) {
            m_ok = true;
            m_quitting = true;
            // If QUIT cannot be sent, the fetch ends at once with success.
            if (!m_session.Quit())
                end(true);
        }
    });
    // Ends a fetch whose session closes after the QUIT without a completion; m_done keeps
    // finished() to a single emission.
    connect(&m_session, &TNntpCli::OnSessionClosed, this, [this](quint16) {
        if (m_quitting && !m_done)
            end(m_ok);
    });
}

QString NntpWaitSession::title() const
{
    switch (m_kind) {
    case Kind::Groups:
        return rsf("[nntp01]Liste des forums sur \"%s\"", {m_server.host});
    case Kind::NewGroups:
        return rsf("[nntp02]Nouveaux forums sur \"%s\"", {m_server.host});
    case Kind::Descriptions:
        return rsf("[nntp04]Descriptif des forums \"%s\"", {m_server.host});
    }
    return {};
}

bool NntpWaitSession::start()
{
    setStatus(rs("[nntp03]Connexion en cours ..."));
    switch (m_kind) {
    case Kind::Groups:
        return m_session.ListeGroupes(m_server.code, nullptr);
    case Kind::NewGroups:
        return m_session.NouveauxGroupes(m_server.code, nullptr);
    case Kind::Descriptions:
        return m_session.ListeDescriptifs(m_server.code, nullptr);
    }
    return false;
}

void NntpWaitSession::cancel()
{
    if (m_done)
        return;
    // Set before the abort so callers can tell a cancel from a failure.
    m_cancelled = true;
    m_session.setMemoAction(aecRien);
    m_session.Abort();
    end(false);
}

void NntpWaitSession::setStatus(const QString &text)
{
    m_status = text;
    emit statusChanged(text);
}

void NntpWaitSession::end(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    emit finished(ok);
}

} // namespace vostrel
