// TMonEnvoiBis: delivery of the queued messages, one at a time, on the send tick.
#include "compose/ArticleSortant.h"
#include "compose/MonEnvoiBis.h"
#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/DossiersLocaux.h"
#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/NntpReply.h"
#include "transport/NntpServerSettings.h"
#include "transport/SmtpCli.h"

#include <QBuffer>

namespace vostrel {

namespace {

const char *const kEchecChoix = "[envoi18]Choisissez OUI pour rééssayer d'envoyer le message, ANNULER pour copier le "
                                "message dans le dossier Brouillon, ou NON pour supprimer le message";

} // namespace

// Emits the outbox count as the send button's hint; it runs at the end of every pass of Envoyer,
// on an early return and on each change of the online switch.
void TMonEnvoiBis::indication()
{
    emit OnIndication(rsf("[princ27]Envoi en attente : %d", {Count()}));
}

void TMonEnvoiBis::setEnLigne(bool enLigne)
{
    if (enLigne == m_enLigne)
        return;
    m_enLigne = enLigne;
    // Going online with messages waiting and no delivery running restarts the timer at kSuivant
    // (250 ms), so the first message goes out without waiting for the minute tick; stopping first
    // drops what was left of the old interval.
    if (enLigne && Count() > 0 && !m_enCours) {
        m_timer->stop();
        m_timer->start(kSuivant);
    }
    indication();
}

void TMonEnvoiBis::CommandeEnvoyer()
{
    // The question is asked only when offline with something queued and an asker present. On Yes
    // the owner is told to switch and m_enLigne is set directly, so setEnLigne's timer restart
    // does not run here; Envoyer(false) then delivers at once. On any other answer the queue stays
    // offline, and Envoyer only refreshes the hint.
    if (!m_enLigne && Count() > 0 && m_ctx.asker
        && m_ctx.asker->question(rs("[princ93]Vous devez passer en mode \"En ligne\" pour pouvoir envoyer des messages. "
                                    "Voulez vous sélectionner ce mode ?"))
               == Answer::Yes) {
        emit OnDemandeEnLigne();
        m_enLigne = true;
    }
    Envoyer(false);
}

void TMonEnvoiBis::Envoyer(bool automatique)
{
    // start(2000) also changes the interval; the next real pass sets it back to kIntervalle below.
    if (AlerteOuverte && AlerteOuverte()) {
        m_timer->start(2000);  // the tick is single-shot: look again once the box may be gone
        return;
    }
    m_timer->stop();
    // From here a bare start() waits a full minute; each exit of this pass re-arms the timer with
    // it or with a shorter single delay.
    m_timer->setInterval(kIntervalle);
    if (!m_enLigne) {
        indication();
        return;
    }
    // While a delivery runs, the minute tick is only re-armed; resultat restarts the timer at 250
    // ms anyway.
    if (m_enCours) {
        indication();
        m_timer->start();
        return;
    }
    QSet<int> vus;  // stamped during this pass: each entry is tried once per pass
    for (;;) {
        TUnEnvoiBis *e = PickNext(automatique, nullptr, vus);
        if (!e) {
            m_timer->start();
            break;
        }
        const double maintenant = dates::toDays(m_ctx.now());
        // Only the automatic tick honours the one-minute wait; the send command tries a recently
        // failed entry at once. Example: last tried 45 s ago gives reste ≈ 15000, so the timer is
        // set to 15 s; 59.5 s ago gives 500, raised to 2000.
        if (automatique && e->DernierEssai > 0) {
            const qint64 reste = qint64((e->DernierEssai + kMinute - maintenant) * 86400000.0);
            if (reste > 0) {
                m_timer->start(int(std::max<qint64>(2000, std::min<qint64>(reste, kIntervalle))));
                break;
            }
        }
        const int numero = e->Numero;
        // Marked before loading, so an entry whose start fails is not picked again in this pass
        // and the loop ends once every entry has been seen.
        vus.insert(numero);
        QByteArray article;
        if (!LoadArticle(numero, &article, false))
            continue;  // its file is gone: the entry went with it
        // The entry is looked up again because LoadArticle can drop entries from the vector, which
        // would leave `e` pointing at the wrong element.
        if (lancer(*Find(numero), article))
            break;
    }
    indication();
    emit OnPasseTerminee(m_enCours != 0);
}

bool TMonEnvoiBis::EnvoyerEntree(int numero)
{
    QByteArray article;
    // Refuses when offline, busy, unknown or when the article file is missing; the tick is stopped
    // so it cannot start a second delivery, and resultat restarts it.
    if (!m_enLigne || m_enCours || !Find(numero) || !LoadArticle(numero, &article, false))
        return false;
    m_timer->stop();
    return lancer(*Find(numero), article);
}

// Returns true only when a delivery has really started (livrerEmail returns 1, otherwise -1). The
// stamp is set even on failure, so Envoyer's next pick goes to other entries. After an exception
// the sessions are closed and the queue returns to idle.
bool TMonEnvoiBis::lancer(TUnEnvoiBis &e, const QByteArray &article)
{
    // Stamped when tried: one that cannot go now waits its turn behind the others.
    e.DernierEssai = dates::toDays(m_ctx.now());
    try {
        return e.Destination <= 0 ? livrerEmail(e, article) > 0 : livrerForum(e, article);
    } catch (const std::exception &ex) {
        if (m_ctx.notifier) {
            m_ctx.notifier->debugLog(QStringLiteral("GestionMessagesAEnvoyer(2)"), QString::fromUtf8(ex.what()));
            m_ctx.notifier->error(QStringLiteral("Erreur pendant l'envoi des messages"));
        }
        fermerSessions();
        m_enCours = 0;
        return false;
    }
}

bool TMonEnvoiBis::livrerForum(TUnEnvoiBis &e, const QByteArray &article)
{
    const TUnForum *f = m_serveur.ForumSelonNumero(e.Destination);
    const TUnServeur *s = f ? m_serveur.ServeurSelonCode(f->Serveur) : nullptr;
    // The forum's server code must lie strictly between 0 and kServeurMessages.
    if (!f || !s || f->Serveur <= 0 || f->Serveur >= TDossiersLocaux::kServeurMessages)
        return false;  // forum gone: stays queued, stamped
    // The settings are copied into the lookups below, so this session can only find this one
    // server and this one forum.
    const NntpServerSettings reglages = NntpServerSettings::from(*s);
    const NntpForumSettings forum = NntpForumSettings::from(*f);
    // Each delivery gets a new tag. Every handler compares it with m_enCours, so events from a
    // closed or earlier session are dropped.
    const quint64 tag = ++m_tag;
    const int numero = e.Numero;
    m_enCours = tag;
    m_numeroEnCours = numero;
    m_succes = false;
    // The QBuffer reads from this member, so the bytes must outlive the session; resultat clears
    // them.
    m_articleEnCours = article;
    m_nntp = std::make_unique<TNntpCliPlus>();
    TNntpCliPlus *n = m_nntp.get();
    n->setTimeout(DelaiReseau);
    n->findServer = [reglages](int code) { return code == reglages.code ? std::optional(reglages) : std::nullopt; };
    n->findForum = [forum](int num) { return num == forum.numero ? std::optional(forum) : std::nullopt; };
    if (m_ctx.notifier)
        n->debugLog = [this](const QString &ou, const QString &texte) { m_ctx.notifier->debugLog(ou, texte); };
    connect(n, &TNntpCli::OnDisplay, this, [this, tag](QByteArrayView ligne) {
        if (tag == m_enCours)
            emit OnReponseServeur(QString::fromUtf8(ligne));
    });
    connect(n, &TNntpCli::OnRequestDone, this, [this, tag, numero, n](TNntpRequest rq, quint16 err) {
        if (tag != m_enCours)
            return;
        // The end of QUIT or ABORT gives the final result: sent if POST was accepted, otherwise
        // reAttente, which leaves the entry untouched.
        if (rq == nntpQuit || rq == nntpAbort) {
            posterResultat(tag, numero, m_succes ? reEnvoye : reAttente);
            return;
        }
        if (err == 0) {
            if (rq == nntpGroup)
                emit OnProgression(0, m_articleEnCours.size());
            if (rq == nntpPost) {
                m_succes = true;
                emit OnProgression(m_articleEnCours.size(), m_articleEnCours.size());
                if (!n->Quit())
                    posterResultat(tag, numero, reEnvoye);
            }
            return;
        }
        // These replies are only logged and no result is posted; the delivery waits for a later
        // event of the session.
        if (err == nntp::kAuthRequired || err == nntp::kAuthOutOfSequence) {
            if (m_ctx.notifier)
                m_ctx.notifier->debugLog(QStringLiteral("MonEnvoi"), QStringLiteral("authentification demandée"));
            return;
        }
        if (m_succes)
            return posterResultat(tag, numero, reEnvoye);  // the post went through; the rest does not matter
        const QString reponse = QString::fromUtf8(n->LastResponse());
        // No server reply to show (connection, network, time-out) or 340: try again later.
        if (rq == nntpConnect || err == nntp::kSendArticle || err > 599) {
            n->Abort();
            m_timerErreur.disconnect();
            connect(&m_timerErreur, &QTimer::timeout, this, [this, tag] { posterResultat(tag, -1, reAttente); });
            m_timerErreur.start();
            return;
        }
        n->Abort();
        posterResultat(tag, numero, demanderEchec(QString::number(err), reponse, false));
    });
    connect(n, &TNntpCli::OnSessionClosed, this, [this, tag, numero](quint16) {
        if (tag == m_enCours && m_succes)
            posterResultat(tag, numero, reEnvoye);
    });
    emit OnDebutLivraison(rsf("[envoi01]Envoi sur \"%s\"", {f->nomAffiche()}), article.size());
    // The buffer is parented to the session and is deleted with it.
    auto *tampon = new QBuffer(&m_articleEnCours, n);
    tampon->open(QIODevice::ReadOnly);
    if (!n->Poster(reglages.code, forum.numero, tampon)) {
        if (m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("MonEnvoi"), n->ErrorMessage());
        m_enCours = 0;
        fermerSessions();
        return false;
    }
    return true;
}

// Uses the default server's SMTP settings. The return is 1 when sending started and -1 otherwise.
int TMonEnvoiBis::livrerEmail(TUnEnvoiBis &e, const QByteArray &article)
{
    const TUnServeur &d = m_serveur.ServeurDefaut();
    const int numero = e.Numero;
    auto avertir = [this, numero](const QString &texte) {
        // Once per entry and run: the entry waits its turn without a box every tick.
        if (m_ctx.notifier && !m_avertis.contains(numero))
            m_ctx.notifier->warning(texte);
        m_avertis.insert(numero);
        return -1;
    };
    if (d.ServeurSMTP.trimmed().isEmpty())
        return avertir(rs("[envoi03]Impossible d'envoyer un mail : vous devez d'abord définir le SMTP dans "
                          "Fichier\\Paramêtrage"));
    SmtpSettings st;
    st.host = d.ServeurSMTP.trimmed();
    // An empty port falls back to the "smtp" service name.
    st.port = d.PortSMTP.trimmed().isEmpty() ? QStringLiteral("smtp") : d.PortSMTP.trimmed();
    st.tls = d.SSL;
    st.pinnedSha256 = d.EmpreinteTLS;
    if (!d.Login.isEmpty()) {
        st.user = d.Login;
        st.password = d.MotDePasse;
    }
    st.authInClear = SmtpAuthEnClair;
    st.timeoutMs = DelaiReseau;
    // The envelope sender is the first From address; the recipients are the addresses of the To
    // header.
    const QByteArrayList de = TSmtpCli::adressesEntete(entetes::valeur(article, "From", true));
    const QByteArrayList a = TSmtpCli::adressesEntete(entetes::valeur(article, "To", true));

    // m_enCours is set only after Envoyer accepts the job; a refusal closes the session and warns,
    // marking the entry as warned.
    const quint64 tag = ++m_tag;
    m_smtp = std::make_unique<TSmtpCli>();
    TSmtpCli *c = m_smtp.get();
    if (m_ctx.notifier)
        c->debugLog = [this](const QString &ou, const QString &texte) { m_ctx.notifier->debugLog(ou, texte); };
    QString erreur;
    if (!c->Envoyer(st, de.value(0), a, article, &erreur)) {
        fermerSessions();
        // No server code exists at this point, hence "-".
        return avertir(rsf("[envoi17]Echec lors de l'envoi du message.\r\n\r\nLe serveur a retourné l'erreur %s, qui "
                           "indique que le message n'a pu être envoyé.\r\nLe message d'erreur retourné par le serveur "
                           "est :\r\n   %s",
                           {QStringLiteral("-"), erreur}));
    }
    m_enCours = tag;
    m_numeroEnCours = numero;
    m_succes = false;
    connect(c, &TSmtpCli::OnStatus, this, [this, tag](const QString &t) {
        if (tag == m_enCours)
            emit OnReponseServeur(rs(t));
    });
    connect(c, &TSmtpCli::OnProgress, this, [this, tag](qint64 v, qint64 total) {
        if (tag == m_enCours)
            emit OnProgression(v, total);
    });
    connect(c, &TSmtpCli::OnFin, this, [this, tag, numero](const SmtpOutcome &r) { finSmtp(tag, numero, r); });
    emit OnDebutLivraison(rs("[envoi02]Envoi d'un mail"), article.size());
    return 1;
}

void TMonEnvoiBis::finSmtp(quint64 tag, int numero, const SmtpOutcome &r)
{
    if (tag != m_enCours)
        return;
    if (r.sent)
        return posterResultat(tag, numero, reEnvoye);
    // A reply status is shown when there is one, otherwise the network error code.
    if (r.failure.code == NetError::Aborted)
        return;  // the cancel button posts its own result
    emit OnReponseServeur(rsf("[envoi15]Erreur : rq=%d, Erreur=%d", {int(r.request), r.status ? r.status : int(r.failure.code)}));
    // Not reached or not found: try again in a minute.
    if (r.opening() || r.failure.code == NetError::HostNotFound)
        return posterResultat(tag, numero, reEchec);
    const QString code = r.status ? QString::number(r.status) : QString::fromLatin1(errorName(r.failure.code));
    posterResultat(tag, numero, demanderEchec(code, r.response, true));
}

int TMonEnvoiBis::demanderEchec(const QString &code, const QString &reponse, bool mail)
{
    const QString texte = rsf(mail ? "[envoi17]Echec lors de l'envoi du message.\r\n\r\nLe serveur a retourné l'erreur "
                                     "%s, qui indique que le message n'a pu être envoyé.\r\nLe message d'erreur "
                                     "retourné par le serveur est :\r\n   %s"
                                   : "[envoi16]Echec lors de l'envoi du message.\r\n\r\nLe serveur a retourné l'erreur "
                                     "%s, qui indique que le message n'a pu être envoyé.\r\nLe message d'erreur "
                                     "retourné par le serveur est :\r\n   %s",
                              {code, reponse})
                          + QStringLiteral("\r\n\r\n") + rs(kEchecChoix);
    // Without an asker the answer counts as Yes (retry). Cancel moves the message to drafts; No
    // deletes it.
    const Answer a = m_ctx.asker ? m_ctx.asker->questionCancel(texte) : Answer::Yes;
    return a == Answer::Yes ? reEchec : a == Answer::Cancel ? reBrouillon : reSupprime;
}

void TMonEnvoiBis::AnnulerLivraison()
{
    if (!m_enCours)
        return;
    const quint64 tag = m_enCours;
    const int numero = m_numeroEnCours;
    // With no live connection nothing can be lost, so the delivery ends as reAttente without a
    // question.
    const bool connecte = (m_nntp && m_nntp->State() != nntpNotConnected) || (m_smtp && m_smtp->Connecte());
    if (!connecte) {
        fermerSessions();
        return posterResultat(tag, numero, reAttente);
    }
    const Answer a = m_ctx.asker ? m_ctx.asker->questionCancel(rs("[envoi06]Supprimer définitivement l'envoi du message ?"))
                                 : Answer::Cancel;
    // The tag is checked again because the delivery may have ended while the question was open.
    // Yes deletes the message; No keeps it as failed.
    if (a == Answer::Cancel || tag != m_enCours)
        return;
    fermerSessions();
    posterResultat(tag, numero, a == Answer::Yes ? reSupprime : reEchec);
}

void TMonEnvoiBis::posterResultat(quint64 tag, int numero, int r)
{
    // m_resultatPoste lets only the first result of a delivery through. A later one, such as
    // OnSessionClosed after QUIT, is ignored.
    if (tag != m_enCours || m_resultatPoste == tag)
        return;
    m_resultatPoste = tag;
    m_timerErreur.stop();
    // Handled once the session's event has returned.
    QMetaObject::invokeMethod(this, [this, tag, numero, r] { resultat(tag, numero, r); }, Qt::QueuedConnection);
}

void TMonEnvoiBis::resultat(quint64 tag, int numero, int r)
{
    if (tag != m_enCours)
        return;
    m_enCours = 0;
    fermerSessions();
    // numero -1, reRien and reAttente change nothing, so the entry keeps its place and its stamp.
    // Any other result goes to Finish, for example reEchec marks a failure to retry.
    if (numero > 0 && r != reRien && r != reAttente && !Finish(numero, r) && m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("MonEnvoi"), QStringLiteral("résultat %1 pour %2 non appliqué").arg(r).arg(numero));
    m_articleEnCours.clear();
    emit OnFinLivraison(numero, r);
    m_timer->stop();
    m_timer->start(kSuivant);  // the next message follows at once
}

void TMonEnvoiBis::fermerSessions()
{
    if (m_nntp) {
        // Disconnecting first keeps the signals raised by Abort away from the handlers. Release
        // followed by deleteLater avoids deleting the session inside its own signal.
        m_nntp->disconnect(this);
        m_nntp->debugLog = nullptr;  // it may outlive this queue until its deferred deletion
        m_nntp->Abort();
        m_nntp.release()->deleteLater();
    }
    if (m_smtp) {
        m_smtp->disconnect(this);
        m_smtp->debugLog = nullptr;
        m_smtp->Abort();
        m_smtp.release()->deleteLater();
    }
}

} // namespace vostrel
