// TMonForum and the registry's multi-forum list: an article posted to several subscribed forums of
// one server shares its read state and its body between them.
#include "store/MonForum.h"

#include "shell/AppContext.h"
#include "store/Conversations.h"
#include "store/MonServeur.h"
#include "store/MultiForums.h"
#include "store/UnForum.h"

namespace vostrel {

namespace {

// Local folders take no part: their messages are copies, never cross-posts.
constexpr int kPremierServeurDossiers = 10000;

} // namespace

// Keeps the registry and installs three hooks that all capture this store. The lookup and
// body-copy hooks reach multiChercher and multiCopier. The third hook sends read changes to the
// shared list. Ouvrir(registre, numero) calls this before anything else, because every multi-forum
// method returns early while m_registre is null.
void TMonForum::brancherMultiForums(TMonServeur &registre)
{
    m_registre = &registre;
    ChercherMultiForum = [this](QByteArrayView id, double date, TInfoMultiForum &info) {
        return multiChercher(id, date, info);
    };
    CopierCorpsMultiForum = [this](TUnMessageMem &m, int detenteur) { return multiCopier(m, detenteur); };
    // A read or unread change goes to the shared list under this forum's server, keyed by
    // Message-ID, with the article's date. Nothing is sent while no forum is open.
    m_conv->OnMultiForumLu = [this](TUnMessageMem &m) {
        if (m_registre && m_forum)
            m_registre->MultiForums().MultiMarquerLu(m_forum->Serveur, m.MessageID(), m.Lu, m.Date);
    };
}

// Returns true when the shared list knows this Message-ID for the forum's server, and fills in the
// shared read state and a forum that may lend the body. Local folders never match.
bool TMonForum::multiChercher(QByteArrayView id, double date, TInfoMultiForum &info)
{
    if (!m_registre || !m_forum || m_forum->Serveur >= kPremierServeurDossiers)
        return false;
    TMultiForums &liste = m_registre->MultiForums();
    TUnMultiForums *e = liste.MultiSelonID(m_forum->Serveur, id);
    if (!e)
        return false;
    info.Lu = e->Lu;
    // Only another forum that still exists can lend its body.
    info.ForumDetenteur = e->Forum != m_forum->Numero && m_registre->ForumSelonNumero(e->Forum) ? e->Forum : 0;
    // A date of zero or less leaves the stored date alone. A different positive date replaces it
    // and flags the list, so its next save writes it out.
    if (date > 0 && e->Date != date) {
        e->Date = date;
        liste.ModifMultiForums = true;
    }
    return true;
}

// Reads the body from the holding forum's own body folder and writes it into this forum's body
// store.
bool TMonForum::multiCopier(TUnMessageMem &m, int detenteur)
{
    if (!m_registre || !m_forum)
        return false;
    TMultiForums &liste = m_registre->MultiForums();
    const TUnMultiForums *e = liste.MultiSelonID(m_forum->Serveur, m.MessageID(), m.CodeID);
    if (!e)
        return false;
    // With detenteur 0 and an entry held by forum 12, the body is read from forum 12. If this
    // forum is 12, the method returns false without recording a failed copy.
    const int forum = detenteur > 0 ? detenteur : e->Forum;
    if (forum <= 0 || forum == m_forum->Numero)
        return false;
    const TUnForum *source = m_registre->ForumSelonNumero(forum);
    const QString base = source ? m_registre->fichierForum(*source, QString()) : QString();
    bool ok = false;
    if (!base.isEmpty()) {
        // fichierForum gives the folder without a slash, so one is added before the reader uses
        // it.
        TGestionFichierMessage corpsSource(m_ctx.notifier);
        corpsSource.setDossier(base + u'/');
        QByteArray corps;
        // The day file is the article's date there; the entry's date is the same article's.
        ok = (corpsSource.Lire(e->Numero, e->Date, corps) || (m.Date != e->Date && corpsSource.Lire(e->Numero, m.Date, corps)))
             && !corps.isEmpty() && m_corps->Ecrire(m.Numero, m.Date, corps);
    }
    // The list records the failure, as MultiCopieEchouee, only for a holder that was looked up and
    // could not give a body.
    if (!ok) {
        liste.MultiCopieEchouee(m_forum->Serveur, m.MessageID());
        return false;
    }
    m.Charge = true;
    return true;
}

// Runs at opening, after the journals are taken in. Each normal record found in the shared list is
// flagged, and its read state is copied one way only: a record can become read here but is never
// made unread.
void TMonForum::multiAppliquer()
{
    if (!m_registre || !m_forum || m_forum->Serveur >= kPremierServeurDossiers)
        return;
    TMultiForums &liste = m_registre->MultiForums();
    if (liste.count() == 0)
        return;
    const int serveur = m_forum->Serveur;
    for (TUnMessageMem *m : m_liste) {
        if (!m || m->Etat != emNormal)
            continue;
        const TUnMultiForums *e = liste.MultiSelonID(serveur, m->MessageID(), m->CodeID);
        if (!e)
            continue;
        // Stored here before another forum recorded it, or read there since this forum was closed.
        m->MultiForum = true;
        if (e->Lu && !m->Lu)
            m_conv->MarquerLu(*m, true, false);
    }
}

bool nommeAutreForumAbonne(TMonServeur &registre, const TUnForum &ici, QByteArrayView newsgroups)
{
    for (const QByteArray &brut : newsgroups.toByteArray().split(',')) {
        const QString groupe = QString::fromUtf8(brut.trimmed());
        if (groupe.isEmpty())
            continue;
        for (int i = 0; i < registre.NbForums(); ++i) {
            const TUnForum *f = registre.Forum(i);
            if (f != &ici && f->Abonne && f->Serveur == ici.Serveur && f->Nom.compare(groupe, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// An article goes into the shared list only when another subscribed forum of the same server is
// named. This forum becomes the entry's holder, with its forum number and the article number.
bool TMonForum::NoterMultiForum(TUnMessageMem &m, QByteArrayView newsgroups)
{
    if (!m_registre || !m_forum || m_forum->Serveur >= kPremierServeurDossiers)
        return false;
    if (!nommeAutreForumAbonne(*m_registre, *m_forum, newsgroups))
        return false;
    m.MultiForum = true;
    m_registre->MultiForums().MultiEnregistrer(m_forum->Serveur, m.MessageID(), m.Date, m.Lu, m.Numero,
                                               m_forum->Numero);
    return true;
}

} // namespace vostrel
