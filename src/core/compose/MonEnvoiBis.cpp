/*
 * Manages the outbox queue. Each entry is one line of envois.vrx plus an article file "N.new" in
 * Messages/A/. Enqueue writes the file first and the line second, and changement saves the whole
 * list at once and signals the change. charger runs when the queue is activated, rebuilds the
 * list, then adopts article files that have no line. PickNext chooses what to send, and Finish
 * files the result into the sent or drafts folder, or records a failure. The AEnvoyer folder's
 * counters and the server's ModifDossiers flag are kept in step with every add and removal.
 */
#include "compose/MonEnvoiBis.h"

#include "compose/ArticleSortant.h"
#include "compose/DecoupageArticle.h"
#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/DossiersLocaux.h"
#include "store/ListFile.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/SmtpCli.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace vostrel {

namespace {

// The queue number of an outbox file ("12.new", or "12.envoye" for one sent but not filed).
int numeroDeFichier(const QString &nom)
{
    // Examples: "12.new" and "12.envoye" give 12. "abc.new", "0.new" and a name without a dot give
    // 0, which callers treat as no number.
    const qsizetype point = nom.indexOf(u'.');
    bool ok = false;
    const int n = point > 0 ? nom.left(point).toInt(&ok) : 0;
    return ok && n > 0 ? n : 0;
}

} // namespace

TMonEnvoiBis::TMonEnvoiBis(AppContext &ctx, TMonServeur &serveur, TDossiersLocaux &dossiers, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_serveur(serveur), m_dossiers(dossiers)
{
    m_timerPropre.setSingleShot(true);
    m_timerPropre.setInterval(kIntervalle);
    // When the own timer fires, Envoyer runs with true; the send path started after composing
    // passes false.
    connect(&m_timerPropre, &QTimer::timeout, this, [this] { Envoyer(true); });
    m_timerErreur.setSingleShot(true);
    // The error timer is only configured here; nothing in this file connects it.
    m_timerErreur.setInterval(kPauseErreur);
}

void TMonEnvoiBis::setTimerEnvoi(QTimer *timer)
{
    // The own timer is stopped so it cannot fire alongside a substituted one. Passing null goes
    // back to the own timer.
    m_timerPropre.stop();
    m_timer = timer ? timer : &m_timerPropre;
    m_timer->setSingleShot(true);
}

TMonEnvoiBis::~TMonEnvoiBis()
{
    fermerSessions();
}

QString TMonEnvoiBis::cheminEnvois() const
{
    return m_serveur.repDossiers() + QStringLiteral("envois.vrx");
}

QString TMonEnvoiBis::dossierArticles() const
{
    return m_serveur.repDossiers() + QStringLiteral("Messages/A/");
}

QString TMonEnvoiBis::cheminArticle(int numero) const
{
    return dossierArticles() + QString::number(numero) + QStringLiteral(".new");
}

void TMonEnvoiBis::setActive(bool active)
{
    if (active == m_active)
        return;
    if (active) {
        // The list is loaded before the queue counts as active.
        charger();
        m_active = true;
        emit NotifyLecture(3);
        return;
    }
    // Leaving saves only pending changes, and nothing at all while IgnoreModif is set.
    if (!IgnoreModif && ModifEnvois)
        enregistrer();
    m_active = false;
}

void TMonEnvoiBis::charger()
{
    m_liste.clear();
    m_refuse = false;
    // The folder must exist before orphan adoption and before any Enqueue writes into it.
    QDir().mkpath(dossierArticles());
    listfile::SafeListFiles &fichiers = m_serveur.fichiers();
    fichiers.restoreIfHalfSaved(listfile::fcEnvois, cheminEnvois());
    listfile::Document doc;
    const listfile::LoadStatus st = fichiers.read(cheminEnvois(), doc);
    // A refused read blocks every later save, so the unreadable list on disk is kept.
    m_refuse = st == listfile::LoadStatus::Refused;
    QList<qsizetype> sansDate;
    for (const QString &ligne : std::as_const(doc.lines)) {
        listfile::LineReader r(ligne);
        TUnEnvoiBis e;
        // The field order is number, destination, date, subject, Message-ID. It must match what
        // enregistrer writes.
        e.Numero = r.integer();
        e.Destination = r.integer();
        const QString date = r.raw().trimmed();
        e.Sujet = r.text().toUtf8();
        e.MessageID = r.text().toUtf8();
        // Lines with a non-positive number are dropped. For a repeated number, the first line
        // wins.
        if (e.Numero <= 0 || Find(e.Numero))
            continue;
        // ISO 8601 as written, or the older day/month/year form; nothing depends on the locale.
        const std::optional<QDateTime> d = dates::parseText(date);
        e.DateEnvoi = d && d->isValid() ? dates::toDays(*d) : 0;
        if (e.DateEnvoi <= 0)
            sansDate << qsizetype(m_liste.size());
        m_liste.push_back(e);
    }
    // A date that does not read keeps the entry in its place: it takes the latest date of the entries
    // before it (the earliest after it when it comes first), so with the list order deciding ties it
    // neither jumps ahead of everything (date 0) nor falls behind.
    for (qsizetype i : std::as_const(sansDate)) {
        // Example: dates [5, 0, 7] give the middle entry 5, the maximum before it. For [0, 0, 7],
        // the first entry looks ahead and takes 7. The second is then handled after the first was
        // already set, so it also takes 7. If no entry has a readable date, each takes the current
        // time.
        double voisin = 0;
        for (qsizetype j = i - 1; j >= 0; --j)
            voisin = std::max(voisin, m_liste[size_t(j)].DateEnvoi);
        for (size_t j = size_t(i) + 1; j < m_liste.size() && voisin <= 0; ++j)
            voisin = m_liste[j].DateEnvoi;
        m_liste[size_t(i)].DateEnvoi = voisin > 0 ? voisin : dates::toDays(m_ctx.now());
    }
    // ModifEnvois is cleared before adoption, which sets it again through changement if it adopted
    // anything.
    ModifEnvois = false;
    adopterOrphelins();
}

// Article files without a line: queued just before a crash. They go back in the queue, after the
// others, with what their header says; a file whose destination cannot be told stays where it is.
void TMonEnvoiBis::adopterOrphelins()
{
    // Time with Reversed lists the oldest file first, so adopted files join the queue in the order
    // they were written.
    const QFileInfoList fichiers = QDir(dossierArticles()).entryInfoList({QStringLiteral("*.new")}, QDir::Files,
                                                                          QDir::Time | QDir::Reversed);
    bool adopte = false;
    for (const QFileInfo &fi : fichiers) {
        const int numero = numeroDeFichier(fi.fileName());
        // Only the exact name counts. "012.new" parses as 12 but is skipped because it is not
        // spelled "12.new". Numbers already in the list are skipped too.
        if (numero <= 0 || fi.fileName() != QString::number(numero) + QStringLiteral(".new") || Find(numero))
            continue;
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Only the first 64 KiB are read; the header values are looked up in that part.
        const QByteArray article = f.read(64 * 1024);
        TUnEnvoiBis e;
        e.Numero = numero;
        e.DateEnvoi = dates::toDays(fi.lastModified());
        e.MessageID = entetes::valeur(article, "Message-ID", true);
        const QByteArray groupes = entetes::valeur(article, "Newsgroups", true);
        if (!groupes.isEmpty()) {
            for (const QByteArray &g : groupes.split(',')) {
                // Groups are tried in their Newsgroups order. The first subscribed forum whose
                // name matches and whose Serveur lies strictly between 0 and kServeurMessages
                // becomes the destination.
                for (int i = 0; i < m_serveur.NbForums() && e.Destination == 0; ++i) {
                    const TUnForum *fo = m_serveur.Forum(i);
                    if (fo->Abonne && fo->Serveur > 0 && fo->Serveur < TDossiersLocaux::kServeurMessages
                        && fo->Nom.toUtf8() == g.trimmed())
                        e.Destination = fo->Numero;
                }
                if (e.Destination)
                    break;
            }
            e.Sujet = entetes::valeur(article, "Subject", true);
        } else if (!entetes::valeur(article, "To", true).isEmpty()) {
            // An article with no Newsgroups but with a To header becomes a mail entry (-1), and
            // the recipient is shown as its subject.
            e.Destination = -1;
            e.Sujet = entetes::valeur(article, "To", true);
        }
        // An unmatched file stays in the folder and is examined again at each load. NewNumber
        // still counts its number, so it is never overwritten.
        if (e.Destination == 0) {
            if (m_ctx.notifier)
                m_ctx.notifier->debugLog(QStringLiteral("MonEnvoi"),
                                         QStringLiteral("%1: no destination, left aside").arg(fi.fileName()));
            continue;
        }
        m_liste.push_back(e);
        adopte = true;
    }
    // All adopted entries are saved in one go.
    if (adopte)
        changement();
}

int TMonEnvoiBis::NewNumber() const
{
    // Above every number in use anywhere: the folder records, the live entries and every file of the
    // outbox folder. A ".new" file is never overwritten.
    int haut = 0;
    // The folder accessors are non-const, hence the cast in this const method.
    auto *self = const_cast<TMonEnvoiBis *>(this);
    if (const TUnForum *e = self->m_dossiers.Envoyes())
        haut = std::max({haut, e->DernierMessageLocal, e->PlusGrandNumero});
    if (const TUnForum *a = self->m_dossiers.AEnvoyer())
        haut = std::max({haut, a->DernierMessageLocal, a->PlusGrandNumero});
    for (const TUnEnvoiBis &e : m_liste)
        haut = std::max(haut, e.Numero);
    // Every file counts here, including ".envoye" leftovers and unadopted orphans. Example: sent
    // folder at 40, queue at 41 and a "45.envoye" file give 46.
    for (const QString &nom : QDir(dossierArticles()).entryList(QDir::Files))
        haut = std::max(haut, numeroDeFichier(nom));
    int n = haut + 1;
    while (QFileInfo::exists(cheminArticle(n)))
        ++n;
    return n;
}

bool TMonEnvoiBis::ecrireFichier(const QString &chemin, const QByteArray &octets) const
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile f(chemin);
    // NewOnly: an existing file is never overwritten.
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(octets) == octets.size() && f.flush()
                    && syncFile(f);
    f.close();
    if (!ok) {
        if (f.exists() && f.size() != octets.size())
            f.remove();
        return false;
    }
    syncFolder(QFileInfo(chemin).absolutePath());
    return true;
}

int TMonEnvoiBis::Enqueue(int destination, const QByteArray &sujet, const QByteArray &article,
                          const QByteArray &messageId)
{
    TUnEnvoiBis e;
    e.Numero = NewNumber();
    e.Destination = destination;
    e.DateEnvoi = dates::toDays(m_ctx.now());
    e.Sujet = sujet;
    e.MessageID = messageId;
    // The file is written before the line exists, so a crash in between leaves an orphan that
    // adopterOrphelins takes back. The answer 0 means failure, because NewNumber never returns
    // less than 1.
    if (!ecrireFichier(cheminArticle(e.Numero), article)) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return 0;
    }
    m_liste.push_back(e);
    // DernierMessageLocal only grows, and Total counts the queued entries; Remove and Finish
    // decrement it, never below 0.
    if (TUnForum *a = m_dossiers.AEnvoyer()) {
        a->DernierMessageLocal = std::max(a->DernierMessageLocal, e.Numero);
        ++a->Total;
        m_serveur.ModifDossiers = true;
    }
    changement();
    return e.Numero;
}

QList<int> TMonEnvoiBis::EnqueueSplit(int destination, const QByteArray &sujet, qint64 limite,
                                      const QByteArray &article, const QByteArray &messageId)
{
    const QList<QByteArray> pieces
        = DecouperArticle(article, limite, {m_ctx.now(), QDeadlineTimer::current().deadline()});
    QList<int> numeros;
    // When splitting yields one piece or none, the whole article is queued under the caller's
    // subject.
    if (pieces.size() <= 1) {
        if (const int n = Enqueue(destination, sujet, article, messageId))
            numeros << n;
        return numeros;
    }
    for (const QByteArray &p : pieces) {
        // Each piece takes its subject and Message-ID from its own header. The first failure stops
        // the loop, and the pieces already queued stay queued and are returned.
        const int n = Enqueue(destination, entetes::valeur(p, "Subject", false), p, entetes::valeur(p, "Message-ID", true));
        if (!n)
            break;
        numeros << n;
    }
    return numeros;
}

TUnEnvoiBis *TMonEnvoiBis::Find(int numero)
{
    for (TUnEnvoiBis &e : m_liste)
        if (e.Numero == numero)
            return &e;
    return nullptr;
}

bool TMonEnvoiBis::LoadArticle(int numero, QByteArray *article, bool supprimerFichier)
{
    QFile f(cheminArticle(numero));
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing article file also drops its entry, so the queue cannot keep pointing at a file
        // that is gone.
        auto it = std::find_if(m_liste.begin(), m_liste.end(), [numero](const TUnEnvoiBis &e) { return e.Numero == numero; });
        if (it != m_liste.end()) {
            m_liste.erase(it);
            changement();
        }
        return false;
    }
    if (article)
        *article = f.readAll();
    f.close();
    // The file is removed only after it was read in full.
    if (supprimerFichier)
        f.remove();
    return true;
}

bool TMonEnvoiBis::Remove(int numero)
{
    auto it = std::find_if(m_liste.begin(), m_liste.end(), [numero](const TUnEnvoiBis &e) { return e.Numero == numero; });
    // The entry currently being sent cannot be removed.
    if (it == m_liste.end() || numero == NumeroEnCours())
        return false;
    QFile::remove(cheminArticle(numero));
    m_liste.erase(it);
    if (TUnForum *a = m_dossiers.AEnvoyer()) {
        a->Total = std::max(0, a->Total - 1);
        m_serveur.ModifDossiers = true;
    }
    changement();
    return true;
}

TUnEnvoiBis *TMonEnvoiBis::PickNext(bool automatique, int *count, const QSet<int> &sauf)
{
    Q_UNUSED(automatique);  // the one-minute wait is the tick's business: it needs the remaining time
    if (count)
        *count = Count();
    TUnEnvoiBis *choix = nullptr;
    for (TUnEnvoiBis &e : m_liste)
        if (e.DernierEssai <= 0 && !sauf.contains(e.Numero) && (!choix || e.DateEnvoi < choix->DateEnvoi))
            choix = &e;
    if (choix)
        return choix;
    for (TUnEnvoiBis &e : m_liste)
        if (!sauf.contains(e.Numero) && (!choix || e.DernierEssai < choix->DernierEssai))
            choix = &e;
    return choix;
}

bool TMonEnvoiBis::Reessayer(int numero)
{
    TUnEnvoiBis *e = Find(numero);
    if (!e)
        return false;
    // Clearing the failure time puts the entry back among the never-tried ones that the first pass
    // of PickNext prefers.
    e->DernierEssai = 0;
    return true;
}

bool TMonEnvoiBis::versDossier(TUnEnvoiBis &e, bool brouillons)
{
    TUnForum *dossier = brouillons ? m_dossiers.Brouillons() : m_dossiers.Envoyes();
    QByteArray article;
    QFile f(cheminArticle(e.Numero));
    if (!dossier || !f.open(QIODevice::ReadOnly))
        return false;
    article = f.readAll();
    f.close();
    // The target first: a crash in between leaves a copy too many, never none.
    if (!m_dossiers.AjouterAuDossier(*dossier, nullptr, article, 0, false, {}, {}, e.DateEnvoi))
        return false;
    // The queue file goes only after the folder accepted the article.
    f.remove();
    const QByteArray controle = entetes::valeur(article, "Control", true);
    if (!brouillons && e.Destination > 0 && controle.startsWith("cancel "))
        emit OnAnnulationEnvoyee(e.Destination, controle.mid(7).trimmed());
    emit OnDossierModifie(dossier->Numero);
    return true;
}

bool TMonEnvoiBis::Finish(int numero, int resultat)
{
    // Nothing and waiting leave the queue untouched and count as success.
    if (numero <= 0 || resultat == reRien || resultat == reAttente)
        return true;
    auto it = std::find_if(m_liste.begin(), m_liste.end(), [numero](const TUnEnvoiBis &e) { return e.Numero == numero; });
    // An entry that is already gone counts as done only for a deletion.
    if (it == m_liste.end())
        return resultat == reSupprime;
    bool sort = true;
    switch (resultat) {
    case reEnvoye:
    case reBrouillon:
        if (!versDossier(*it, resultat == reBrouillon)) {
            if (resultat == reBrouillon) {
                sort = false;  // stays queued rather than lost
                it->DernierEssai = dates::toDays(m_ctx.now());
                break;
            }
            // Sent but not filed: kept aside under another name so it is never sent again.
            QFile::rename(cheminArticle(numero), dossierArticles() + QString::number(numero) + QStringLiteral(".envoye"));
            if (m_ctx.notifier)
                m_ctx.notifier->beep();
        }
        // The forum is signalled as sent even when filing failed, since the article did go out.
        if (resultat == reEnvoye && it->Destination > 0)
            emit OnForumEnvoye(it->Destination);
        break;
    case reSupprime:
        // Also the file: an article file without a line would come back at the next start.
        QFile::remove(cheminArticle(numero));
        break;
    case reEchec:
        it->DernierEssai = dates::toDays(m_ctx.now());
        sort = false;
        break;
    default:
        return false;
    }
    if (sort) {
        m_liste.erase(it);
        if (TUnForum *a = m_dossiers.AEnvoyer()) {
            a->Total = std::max(0, a->Total - 1);
            m_serveur.ModifDossiers = true;
        }
        changement();
    }
    // The answer is false only for a draft that could not be filed, or for an unknown result code.
    return sort || resultat == reEchec;
}

QString TMonEnvoiBis::DestinationName(int destination)
{
    // Zero and negative destinations both mean mail.
    if (destination <= 0)
        return rs("[table26]Envoi par mail");
    if (const TUnForum *f = m_serveur.ForumSelonNumero(destination))
        return f->nomAffiche();
    return rs("[table27]Forum inconnu");
}

int TMonEnvoiBis::RemplirVueEnvois(TMonForum &vue)
{
    int ajoutes = 0;
    for (const TUnEnvoiBis &e : m_liste) {
        if (vue.MessageSelonNumero(e.Numero))
            continue;
        TUnMessageMem rec;
        rec.Numero = e.Numero;
        rec.Origine = e.Numero;
        rec.Date = e.DateEnvoi;
        rec.setMessageID(e.MessageID);
        rec.setSujet(e.Sujet);
        rec.setEmetteur(DestinationName(e.Destination).toUtf8());
        const QFileInfo fichier(cheminArticle(e.Numero));
        // The size is clamped to int, and a missing file gives 0.
        rec.Taille = int(std::min<qint64>(fichier.size(), INT32_MAX));
        bool insere = false;
        // A local folder's store marks what it takes in read.
        TUnMessageMem *m = vue.AjouterMessage(rec, {}, true, insere, {});
        if (!m || !insere)
            continue;
        if (!m->Lu)
            vue.MarquerLu(m, true);
        // Charge tells whether the article file is still there to open.
        m->Charge = fichier.exists();
        ++ajoutes;
    }
    return ajoutes;
}

void TMonEnvoiBis::changement()
{
    // Every change is written at once rather than waiting for deactivation.
    ModifEnvois = true;
    enregistrer();
    emit OnListeModifiee();
}

bool TMonEnvoiBis::enregistrer()
{
    // The answer is success without writing, and ModifEnvois is left as it is.
    if (IgnoreModif)
        return true;
    if (m_refuse)
        return false;  // a list that could not be read is never overwritten
    listfile::SafeListFiles &fichiers = m_serveur.fichiers();
    bool ok;
    if (m_liste.empty()) {
        // An empty queue removes the file instead of writing an empty one.
        ok = !QFileInfo::exists(cheminEnvois()) || fichiers.remove(cheminEnvois());
    } else {
        listfile::DocumentWriter doc;
        for (const TUnEnvoiBis &e : m_liste) {
            listfile::LineWriter w;
            w.integer(e.Numero).integer(e.Destination);
            // The date is written as ISO text, which charger reads back with parseText.
            w.text(dates::toIsoText(dates::fromDays(e.DateEnvoi)));
            w.text(QString::fromUtf8(e.Sujet)).text(QString::fromUtf8(e.MessageID));
            doc.line(w);
        }
        ok = fichiers.save(cheminEnvois(), doc.bytes());
    }
    if (ok)
        ModifEnvois = false;
    else if (m_ctx.notifier)
        m_ctx.notifier->beep();
    return ok;
}

QString TMonEnvoiBis::ecrireDernierMessage(const QString &nom, const QByteArray &article) const
{
    const QString chemin = m_ctx.folders.workRoot + nom;
    // The old copy is removed first because NewOnly refuses an existing file. On failure the
    // answer is an empty path.
    QFile::remove(chemin);
    QFile f(chemin);
    // The user's own mail: readable by the user only, from the moment it exists.
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                    && f.write(article) == article.size() && f.flush();
    f.close();
    if (!ok && m_ctx.notifier)
        m_ctx.notifier->beep();
    return ok ? chemin : QString();
}

bool TMonEnvoiBis::retirerBrouillon(int numero)
{
    TUnForum *b = m_dossiers.Brouillons();
    if (numero <= 0 || !b)
        return false;
    const bool ok = m_dossiers.RetirerDuDossier(*b, numero);
    if (ok)
        emit OnDossierModifie(b->Numero);
    return ok;
}

bool TMonEnvoiBis::MemoriserNouveauMessageForum(int forum, bool scissionSilencieuse, int brouillonASupprimer,
                                                bool versBrouillons, bool envoyerMaintenant, QByteArray article,
                                                const QByteArray &from, const QByteArray &messageId,
                                                const QByteArray &sujet, int source)
{
    const QString fichier = ecrireDernierMessage(QStringLiteral("dernier message.nws"), article);
    if (AvantEnvoi) {
        bool reecrit = false;
        // The hook may veto, which cancels everything, or rewrite the file; then the article is
        // read back from it. If writing the file failed, a rewrite cannot be picked up.
        if (!AvantEnvoi(forum, source, fichier, reecrit))
            return false;
        if (reecrit && !fichier.isEmpty()) {
            QFile f(fichier);
            if (f.open(QIODevice::ReadOnly))
                article = f.readAll();
        }
    }
    const TUnForum *f = m_serveur.ForumSelonNumero(forum);
    bool scinder = false;
    // TailleMaxi is in KiB. Example: TailleMaxi 50 and a 60000-byte article exceed 51200 bytes,
    // and the question shows 59 ko against 50.
    if (f && f->TailleMaxi >= 1 && article.size() > qint64(f->TailleMaxi) * 1024) {
        if (!f->ConfirmerScission || scissionSilencieuse) {
            scinder = true;
        } else {
            // With no asker the answer is Cancel, so the message is neither stored nor sent.
            const Answer a = m_ctx.asker ? m_ctx.asker->questionCancel(rsf(
                                 "[princ86]Le message à envoyer dépasse la taille autorisée (%d ko au lieu de %d ko).\r\n"
                                 "Voulez vous envoyer le message en plusieurs parties ?\r\n\r\nCliquez OUI pour le scinder, "
                                 "NON pour l'envoyer en une fois, ANNULER pour modifier le message.",
                                 {article.size() / 1024 + 1, f->TailleMaxi}))
                                         : Answer::Cancel;
            if (a == Answer::Cancel)
                return false;
            scinder = a == Answer::Yes;
        }
    }
    // The replied-to signal fires before the drafts and send branches, so it also fires when
    // nothing is sent now.
    if (source > 0)
        emit OnMessageRepondu(forum, source);
    if (versBrouillons)
        return MemoriserNouveauMessageBrouillon(forum, brouillonASupprimer, article, from, messageId, sujet);
    // Neither drafts nor send-now: success with nothing stored.
    if (!envoyerMaintenant)
        return true;
    // scinder can only be true when the forum was found, so f is non-null here.
    const bool ok = scinder ? !EnqueueSplit(forum, sujet, qint64(f->TailleMaxi) * 1024, article, messageId).isEmpty()
                            : Enqueue(forum, sujet, article, messageId) != 0;
    if (!ok)
        return false;
    // A send is scheduled unless the timer already runs with an interval of at most kSuivant. The
    // queued call runs after this method returns.
    if (!m_timer->isActive() || m_timer->interval() > kSuivant)
        QMetaObject::invokeMethod(this, [this] { Envoyer(false); }, Qt::QueuedConnection);
    // The draft is removed only once the message is safely queued.
    if (brouillonASupprimer > 0)
        retirerBrouillon(brouillonASupprimer);
    return true;
}

bool TMonEnvoiBis::MemoriserNouveauMessageEmail(const QByteArray &destinataire, const QByteArray &messageId,
                                                int brouillonASupprimer, bool versBrouillons, bool envoyerMaintenant,
                                                QByteArray article, const QByteArray &from)
{
    const QString fichier = ecrireDernierMessage(QStringLiteral("dernier message.eml"), article);
    if (AvantEnvoi) {
        bool reecrit = false;
        if (!AvantEnvoi(0, 0, fichier, reecrit))
            return true;  // vetoed: nothing stored, and the composition closes as after a send
        if (reecrit && !fichier.isEmpty()) {
            QFile f(fichier);
            if (f.open(QIODevice::ReadOnly))
                article = f.readAll();
        }
    }
    if (envoyerMaintenant && !versBrouillons) {
        // Mail uses destination -1, and the recipient stands in the subject field.
        if (Enqueue(-1, destinataire, article, messageId) == 0)
            return false;  // nothing queued: the composition must not close as if it were
        QMetaObject::invokeMethod(this, [this] { Envoyer(false); }, Qt::QueuedConnection);
        if (brouillonASupprimer > 0)
            retirerBrouillon(brouillonASupprimer);
    } else if (versBrouillons) {
        return MemoriserNouveauMessageBrouillon(-1, brouillonASupprimer, article, from, messageId, destinataire);
    }
    return true;
}

bool TMonEnvoiBis::MemoriserNouveauMessageBrouillon(int destination, int brouillonASupprimer,
                                                    const QByteArray &article, const QByteArray &from,
                                                    const QByteArray &messageId, const QByteArray &sujet)
{
    Q_UNUSED(destination);
    Q_UNUSED(from);
    Q_UNUSED(messageId);
    Q_UNUSED(sujet);  // the folder takes author, subject and Message-ID from the article's header
    TUnForum *b = m_dossiers.Brouillons();
    // The folder takes the draft number to replace along with the article; on refusal nothing is
    // signalled.
    if (!b || !m_dossiers.AjouterAuDossier(*b, nullptr, article, brouillonASupprimer, false, {}, {}))
        return false;
    emit OnDossierModifie(b->Numero);
    return true;
}

} // namespace vostrel
