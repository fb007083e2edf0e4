/*
 * Keeps the synchronisation state of one open forum: the journal of articles seen, the queue of
 * bodies to fetch and the followed messages. OuvrirSynchro closes any open forum, then loads the
 * journal, the body queue and the follow list. AjouterArticle turns overview lines into journal
 * records held in m_enAttente and into queue entries in m_corps. ProchainCorpsALire and
 * CorpsEnPlus move entries into m_enVol while their bodies are fetched, and StockerCorps or
 * ArticleDisparu settle them. Vider writes what is pending, and FermerSynchro (also run by the
 * destructor) puts in-flight entries back, writes everything and forgets the forum.
 */
#include "transport/MonForumSynchro.h"

#include "rules/AppliquerRegle.h"
#include "shell/AppContext.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/SystemText.h"
#include "store/JournalSynchro.h"
#include "store/ListFile.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/OverviewLine.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace vostrel {

namespace {

constexpr int kCodeJournal = 12;  // OnProblemeSauvegarde code of the journal

} // namespace

TMonForumSynchro::TMonForumSynchro(AppContext &ctx, TMonServeur &registre, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_registre(registre),
      m_fichiersCorps(std::make_unique<TGestionFichierMessage>(ctx.notifier))
{
}

TMonForumSynchro::~TMonForumSynchro()
{
    // Pending journal records and the body queue are written before the object goes.
    FermerSynchro();
}

void TMonForumSynchro::beep()
{
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
}

QString TMonForumSynchro::chemin(const QString &suffixe) const
{
    // Empty when no forum is open, so every file path below is empty too.
    return m_forum ? m_registre.fichierForum(*m_forum, suffixe) : QString();
}

bool TMonForumSynchro::CorpsSynExiste(int forum) const
{
    // Works for any forum, open or not; an unknown forum or an empty path gives false.
    const TUnForum *f = m_registre.ForumSelonNumero(forum);
    const QString c = f ? m_registre.fichierForum(*f, QStringLiteral("-corps.syn")) : QString();
    return !c.isEmpty() && QFileInfo::exists(c);
}

bool TMonForumSynchro::OuvrirSynchro(int forum, TTypeSynchro mode)
{
    // The forum open so far is written and closed first, and the counters restart even when
    // nothing new opens.
    FermerSynchro();
    NbMessageDejaLu = 0;
    NbMessageNonLu = 0;
    m_nbEcrits = 0;
    // A number of 0 or below only closes: it succeeds with no forum open.
    if (forum <= 0)
        return true;
    TUnForum *f = m_registre.ForumSelonNumero(forum);
    // An unknown forum, or one without a file path, fails and leaves nothing open.
    if (!f || m_registre.fichierForum(*f, QString()).isEmpty())
        return false;
    m_forum = f;
    m_mode = mode;
    m_fichiersCorps->setDossier(m_registre.dossierCorpsForum(*f));
    chargerJournal();
    chargerCorpsSyn();
    m_suivis.clear();
    m_suivis.charger(chemin(QStringLiteral("-sui.vrx")), m_ctx.notifier);
    return true;
}

// The journal as a crash left it: its header may lag behind the records written after it, and the
// last record may be cut short. The records decide, and a torn end is dropped.
void TMonForumSynchro::chargerJournal()
{
    listfile::SafeListFiles sur(m_ctx.notifier);
    sur.onProblemeSauvegarde = OnProblemeSauvegarde;
    const QString vrx = chemin(QStringLiteral("-syn.vrx"));
    const QString syn = chemin(QStringLiteral("-syn.syn"));
    sur.restoreIfHalfSaved(kCodeJournal, vrx);
    sur.restoreIfHalfSaved(kCodeJournal, syn);
    // The tagged "-syn.vrx" format is used when that file exists or when neither exists. Only a
    // forum with just a "-syn.syn" file keeps the untagged format.
    m_tague = QFileInfo::exists(vrx) || !QFileInfo::exists(syn);
    m_journal = m_tague ? vrx : syn;
    m_enAttente.clear();
    m_dernier = 0;
    // m_dernierDisque -1 differs from m_dernier 0, so even a missing journal gets a header at the
    // next ecrireJournal. m_tailleDisque 0 makes that write start the file from scratch.
    m_dernierDisque = -1;
    m_tailleDisque = 0;
    m_modifie = false;

    QFile f(m_journal);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray octets = f.readAll();
    f.close();
    int32_t entete = 0;
    if (octets.size() <= journal::kTailleEntete || !journal::lireEntete(octets, entete)) {
        // A file no longer than a header, or one whose header is unreadable, keeps the reset state
        // above, so the next write empties it first.
        return;  // restarts with a fresh header
    }
    int32_t plusHaut = entete;
    journal::LecteurJournal lecteur(octets, m_tague);
    journal::TEntreeJournal e;
    qsizetype fin = lecteur.position();
    for (;;) {
        const qsizetype avant = lecteur.position();
        if (!lecteur.suivant(e)) {
            // When the reader stopped on a record it could not finish, the end is that record's
            // start. Otherwise it is the reader's position after the last good record.
            fin = lecteur.arrete() ? avant : lecteur.position();
            break;
        }
        // Only new-article records can raise the number. Example: header 500 with records up to
        // 512 gives m_dernier 512 and sets m_modifie, so the header is rewritten at closing.
        if (e.Tag == journal::tjNouveau)
            plusHaut = std::max(plusHaut, e.Article.Numero);
    }
    m_dernier = std::max<int32_t>(plusHaut, 0);
    m_dernierDisque = entete;
    m_tailleDisque = fin;
    if (fin < octets.size()) {
        // A record cut short by a crash: what follows it cannot be read; it goes.
        QFile w(m_journal);
        // QFile::resize on a closed file works by name. A failure only beeps, and later records
        // are still written from m_tailleDisque.
        if (!w.resize(fin))
            beep();
    }
    if (m_dernierDisque != m_dernier)
        m_modifie = true;
}

void TMonForumSynchro::chargerCorpsSyn()
{
    m_corps.clear();
    m_enVol.clear();
    m_corpsModifie = false;
    m_corpsAjoutes.clear();
    const QString c = chemin(QStringLiteral("-corps.syn"));
    listfile::SafeListFiles sur(m_ctx.notifier);
    sur.onProblemeSauvegarde = OnProblemeSauvegarde;
    sur.restoreIfHalfSaved(kCodeJournal, c);
    QFile f(c);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    qsizetype reste = 0;
    // Entries numbered 0 or below are dropped. A non-zero reste means bytes that did not form a
    // whole entry, and it only causes a beep.
    for (const fichiers::TUnCorpsALire &x : fichiers::decoderCorps(f.readAll(), &reste))
        if (x.Numero >= 1)
            m_corps << x;
    if (reste)
        beep();
    // The file holds in-flight entries first and appended ones last, so the order is rebuilt here.
    // stable_sort keeps the first of equal numbers for the unique below.
    std::stable_sort(m_corps.begin(), m_corps.end(), [](const auto &a, const auto &b) { return a.Numero < b.Numero; });
    // Once each: an entry appended twice by passes cut short.
    m_corps.erase(std::unique(m_corps.begin(), m_corps.end(), [](const auto &a, const auto &b) { return a.Numero == b.Numero; }),
                  m_corps.end());
}

bool TMonForumSynchro::ecrireCorpsSyn()
{
    const QString c = chemin(QStringLiteral("-corps.syn"));
    if (!m_corpsModifie) {
        // Only additions since the last write: they go at the end (readers sort the queue), so an
        // overview of many chunks does not rewrite a growing file at each one.
        if (m_corpsAjoutes.isEmpty())
            return true;
        QFile f(c);
        const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Append)
                        && f.write(m_corpsAjoutes) == m_corpsAjoutes.size() && f.flush();
        // On failure m_corpsAjoutes is kept, so the next call appends it again.
        if (!ok) {
            beep();
            return false;
        }
        m_corpsAjoutes.clear();
        return true;
    }
    // A full rewrite holds every entry, so the appended bytes waiting are dropped.
    m_corpsAjoutes.clear();
    listfile::SafeListFiles sur(m_ctx.notifier);
    bool ok;
    if (m_corps.isEmpty() && m_enVol.isEmpty()) {
        // An empty queue removes the file instead of writing an empty one, and a missing file is
        // already right.
        ok = !QFileInfo::exists(c) || sur.remove(c);
    } else {
        QByteArray octets;
        octets.reserve((m_corps.size() + m_enVol.size()) * fichiers::kTailleCorpsSyn);
        // In-flight entries are written with the queue, so after a reopen they are fetched again.
        for (const auto &x : m_enVol)
            fichiers::encoderCorps(octets, x);
        for (const auto &x : m_corps)
            fichiers::encoderCorps(octets, x);
        ok = sur.save(c, octets);
    }
    // On failure m_corpsModifie stays set, and the next call rewrites the whole file again.
    if (ok)
        m_corpsModifie = false;
    return ok;
}

bool TMonForumSynchro::ecrireJournal(bool force)
{
    // Nothing is written when no record waits and the header already holds m_dernier, unless the
    // call is forced.
    if (m_enAttente.isEmpty() && m_dernierDisque == m_dernier && !force)
        return true;
    QFile f(m_journal);
    // ReadWrite creates the file when it is missing.
    if (!f.open(QIODevice::ReadWrite)) {
        beep();
        return false;
    }
    bool ok = true;
    if (m_tailleDisque < journal::kTailleEntete) {
        // A file shorter than a header (new or reset) is emptied and starts with the header, and
        // the records then follow from the write position.
        ok = f.resize(0) && f.write(journal::entete(m_dernier)) == journal::kTailleEntete;
        m_tailleDisque = journal::kTailleEntete;
    } else {
        // Records first, then the header that counts them: a crash in between is repaired at the
        // next opening from the records themselves.
        ok = f.seek(m_tailleDisque);
    }
    if (ok && !m_enAttente.isEmpty())
        ok = f.write(m_enAttente) == m_enAttente.size();
    if (ok) {
        QByteArray entete = journal::entete(m_dernier);
        ok = f.seek(0) && f.write(entete) == entete.size() && f.flush();
    }
    // Only a forced write, as at closing, waits through syncFile for the data to reach the disk.
    if (ok && force)
        ok = syncFile(f);
    // On failure the records stay in m_enAttente and m_dernierDisque is unchanged, so the next
    // call writes them again at the same offset.
    if (!ok) {
        beep();
        return false;
    }
    // m_tailleDisque now points past the last record, where the next records go.
    m_tailleDisque += m_enAttente.size();
    m_enAttente.clear();
    m_dernierDisque = m_dernier;
    return true;
}

bool TMonForumSynchro::Vider()
{
    if (!m_forum)
        return true;
    // Both files are tried even when the first one fails.
    const bool j = ecrireJournal(false);
    const bool c = ecrireCorpsSyn();
    return j && c;
}

bool TMonForumSynchro::FermerSynchro(bool force)
{
    if (!m_forum)
        return true;
    bool ok = true;
    // A full rewrite is forced so that the file matches the queue once these entries are restored.
    if (!m_enVol.isEmpty()) {
        // The entries being fetched go first in the queue.
        RemettreCorps();
        m_corpsModifie = true;
    }
    if (force)
        m_corpsModifie = true;
    ok = ecrireCorpsSyn() && ok;
    // The journal is written and synced only when something changed, is waiting or the call is
    // forced; otherwise the file is left untouched.
    if (m_modifie || force || !m_enAttente.isEmpty())
        ok = ecrireJournal(true) && ok;
    m_fichiersCorps->Fermer();
    m_suivis.clear();
    m_corps.clear();
    // The forum is forgotten whatever the writes returned, and the result only tells the caller.
    m_forum = nullptr;
    m_modifie = false;
    return ok;
}

void TMonForumSynchro::AvancerDernierNumero(int numero)
{
    // Only raises the number, never lowers it.
    if (m_forum && numero > m_dernier) {
        m_dernier = numero;
        m_modifie = true;
    }
}

bool TMonForumSynchro::regleActive() const
{
    return m_forum && m_forum->Serveur < 10000 && m_registre.ReglesMessages.HasOtherRules(m_forum->Serveur, m_forum->Numero);
}

bool TMonForumSynchro::AjouterArticle(const TUnMessageMem &ligne)
{
    if (!m_forum || ligne.Numero <= m_dernier)
        return false;  // already in the journal: a pass never writes an article twice
    const int serveur = m_forum->Serveur;
    // What the multi-forum list knows: a holding forum means the body is there; read elsewhere.
    bool connu = false, luAilleurs = false, multi = false;
    if (const TUnMultiForums *e = m_registre.MultiForums().MultiSelonID(serveur, ligne.MessageID())) {
        multi = true;
        // connu needs the holding forum to be another one that still exists. An entry naming this
        // forum or a removed one does not count.
        connu = e->Forum > 0 && e->Forum != m_forum->Numero && m_registre.ForumSelonNumero(e->Forum);
        luAilleurs = e->Lu;
    }

    QByteArrayView t[4];
    ligne.Textes.texts(t);
    // Decoded once for the rules and the journal.
    QString sujet;
    if (DecodeHeader)
        sujet = DecodeHeader(t[MessageTexts::iSujet]);

    TFiltrageMessage f;
    if (regleActive()) {
        TMessageRegle m = messageRegleBrut(ligne, nullptr);
        if (DecodeHeader)
            m.SujetDecode = &sujet;
        f = m_registre.ReglesMessages.ActionsFor(serveur, m_forum->Numero, m);
        // An article the rules delete writes nothing and leaves m_dernier where it was.
        if (f.has(fmSupprimer))
            return false;
    }

    journal::TNouvelArticle a;
    a.Numero = ligne.Numero;
    a.Date = ligne.Date;
    a.Taille = ligne.Taille;
    a.NbLigne = ligne.NbLigne;
    // The line's bytes lent, not copied: the record is written below, while the line lives.
    const auto prete = [](QByteArrayView v) { return QByteArray::fromRawData(v.data(), v.size()); };
    a.MessageID = prete(t[MessageTexts::iMessageID]);
    a.References = prete(t[MessageTexts::iReferences]);
    a.Racine = prete(rootIdOf(t[MessageTexts::iReferences]));
    a.Sujet = prete(t[MessageTexts::iSujet]);
    a.Emetteur = prete(t[MessageTexts::iEmetteur]);
    if (DecodeHeader) {
        // The sender is replaced by its decoded form unless DecodeNeutreSansMotCode is set and
        // formeEntete reports sansDecodage. The subject is always replaced, after NormaliserSujet
        // when that is set.
        if (!DecodeNeutreSansMotCode || !formeEntete(t[MessageTexts::iEmetteur]).sansDecodage)
            a.Emetteur = toSystemBytes(DecodeHeader(t[MessageTexts::iEmetteur]));
        if (NormaliserSujet)
            sujet = NormaliserSujet(sujet);
        a.Sujet = toSystemBytes(sujet);
    }
    // DejaLu is recorded only when another forum holds the article and it is read there.
    a.DejaLu = connu && luAilleurs;
    journal::ecrireNouveau(m_enAttente, a, m_tague);
    m_dernier = ligne.Numero;
    m_modifie = true;
    ++m_nbEcrits;

    // The body: not when another forum holds it.
    const bool corpsMode = m_mode == tsCorps || CorpsForces;
    bool charger = false;
    // A body held elsewhere is never queued. Otherwise fmNePasCharger beats fmCharger, and without
    // either only body mode decides, with TailleCorpsMaxi 0 or below meaning no limit. Example:
    // TailleCorpsMaxi 50000 refuses a 60000-byte article.
    if (!connu) {
        if (f.has(fmNePasCharger))
            charger = false;
        else if (f.has(fmCharger))
            charger = true;
        else if (corpsMode)
            charger = TailleCorpsMaxi <= 0 || ligne.Taille <= TailleCorpsMaxi;
    }
    if (charger) {
        fichiers::TUnCorpsALire c;
        c.Numero = ligne.Numero;
        // Valeur 1 marks an article that the multi-forum list knows.
        c.Valeur = multi ? 1 : 0;
        c.Date = ligne.Date;
        c.Taille = ligne.Taille;
        m_corps << c;  // numbers rise within a pass: the list stays sorted
        // With a full rewrite pending, the entry will be written from m_corps, so it is not
        // appended as well.
        if (!m_corpsModifie)
            fichiers::encoderCorps(m_corpsAjoutes, c);
    }

    // Counted as read when a rule marks it read or ignores its conversation, when it is read
    // elsewhere, or when the follow list marks it.
    bool lu = f.has(fmMarquerLu) || f.has(fmIgnorerConversation) || luAilleurs;
    if (RechercheReponse || !ligne.References().isEmpty()) {
        // avant holds the bits asked for before the search, and only found bits among them are
        // signalled.
        const uint8_t avant = RechercheReponse;
        const TMessagesSuivis::Resultat r = m_suivis.chercher(ligne.References(), RechercheReponse);
        if (r.luAuto)
            lu = true;
        if (r.trouve & avant)
            emit OnTrouveReponse(m_forum->Numero, uint8_t(r.trouve & avant));
    }
    if (lu)
        ++NbMessageDejaLu;
    else
        ++NbMessageNonLu;
    // Nouvelles is raised by any article that is not read elsewhere.
    if (!luAilleurs)
        Nouvelles = true;
    return true;
}

bool TMonForumSynchro::ProchainCorpsALire(fichiers::TUnCorpsALire &entree)
{
    // The first in-flight entry is handed out again while it waits, so a body that was not stored
    // is asked for before any new one.
    if (!m_enVol.isEmpty()) {
        entree = m_enVol.first();
        return true;
    }
    return CorpsEnPlus(entree);
}

bool TMonForumSynchro::CorpsEnPlus(fichiers::TUnCorpsALire &entree)
{
    if (m_corps.isEmpty())
        return false;
    // Each call moves one more entry into flight, so several bodies can be asked for before the
    // first is stored. It returns false when the queue is empty.
    m_enVol.append(m_corps.takeFirst());
    entree = m_enVol.last();
    return true;
}

void TMonForumSynchro::RemettreCorps()
{
    // Prepending from the last entry back keeps the in-flight order at the queue's front. Example:
    // in flight 7, 9 with queue 12 gives 7, 9, 12.
    for (qsizetype i = m_enVol.size() - 1; i >= 0; --i)
        m_corps.prepend(m_enVol[i]);
    m_enVol.clear();
}

void TMonForumSynchro::retirerEnVol(int numero)
{
    // In flight first, then the queue: only the first entry with that number goes, and either way
    // the next write rewrites the whole file.
    const auto vol = std::find_if(m_enVol.begin(), m_enVol.end(), [numero](const auto &c) { return c.Numero == numero; });
    if (vol != m_enVol.end()) {
        m_enVol.erase(vol);
        m_corpsModifie = true;
        return;
    }
    const auto it = std::find_if(m_corps.begin(), m_corps.end(), [numero](const auto &c) { return c.Numero == numero; });
    if (it != m_corps.end()) {
        m_corps.erase(it);
        m_corpsModifie = true;
    }
}

bool TMonForumSynchro::StockerCorps(int numero, double date, QByteArrayView article, uint32_t ip, QByteArrayView newsgroups,
                                    QByteArrayView messageId)
{
    if (!m_forum)
        return false;
    // An empty article is dropped from flight and queue and is not tried again.
    if (article.isEmpty()) {
        beep();
        retirerEnVol(numero);
        return false;
    }
    if (!m_fichiersCorps->Ecrire(numero, date, article)) {
        beep();
        return false;  // stays in flight: the next pass tries again
    }
    // The body record enters the journal only after the body file is written.
    journal::ecrireCorps(m_enAttente, numero, ip, m_tague);
    m_modifie = true;
    retirerEnVol(numero);
    // Cross-posted to another subscribed forum of the server: that forum finds the body here.
    const bool autre = nommeAutreForumAbonne(m_registre, *m_forum, newsgroups);
    // Needs a message ID, since the multi-forum list is looked up by it.
    if (autre && !messageId.isEmpty())
        m_registre.MultiForums().MultiEnregistrer(m_forum->Serveur, messageId, date, false, numero, m_forum->Numero);
    return true;
}

void TMonForumSynchro::ArticleDisparu(int numero)
{
    if (!m_forum)
        return;
    // The vanished article leaves both the flight and the queue, so it is not fetched.
    journal::ecrireDisparu(m_enAttente, numero, m_tague);
    m_modifie = true;
    retirerEnVol(numero);
}

} // namespace vostrel
