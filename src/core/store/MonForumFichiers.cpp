// TMonForum: opening (record and text files, journal, body queue) and closing (purge, save).
#include "store/MonForum.h"

#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/Conversations.h"
#include "store/JournalSynchro.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <future>
#include <optional>

namespace vostrel {

namespace {

// The file's bytes, mapped when possible (large forums), else read.
class Contenu {
public:
    explicit Contenu(const QString &chemin) : m_fichier(chemin)
    {
        if (!m_fichier.open(QIODevice::ReadOnly)) {
            m_erreur = m_fichier.exists();
            return;
        }
        const qint64 taille = m_fichier.size();
        if (taille == 0)
            return;
        if (uchar *p = m_fichier.map(0, taille)) {
            m_vue = QByteArrayView(reinterpret_cast<const char *>(p), taille);
            return;
        }
        m_copie = m_fichier.readAll();
        m_erreur = m_copie.size() != taille;
        m_vue = m_copie;
    }
    QByteArrayView vue() const { return m_vue; }
    bool erreur() const { return m_erreur; }

private:
    QFile m_fichier;
    QByteArray m_copie;
    QByteArrayView m_vue;
    bool m_erreur = false;
};

const QString kAEnvoyer = QStringLiteral("A envoyer");
constexpr int kServeurBoite = 10000;  // the mailbox's server code (sent, outbox, drafts)

// A journal set aside by an opening, once its close has saved the records it brought.
QString journalIntegre(const QString &journal)
{
    return journal + QStringLiteral(".integre");
}

QByteArray lireTout(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

bool TMonForum::evenements() const
{
    return m_forum && m_forum->Abonne && Abonne && m_serveurExiste;
}

void TMonForum::Ouvrir()
{
    Ouvrir(nullptr, ForumFichiers{}, false);
}

void TMonForum::Ouvrir(TMonServeur &registre, int numero)
{
    brancherMultiForums(registre);
    TUnForum *forum = numero > 0 ? registre.ForumSelonNumero(numero) : nullptr;
    const QString base = forum ? registre.fichierForum(*forum, QString()) : QString();
    if (!forum || base.isEmpty()) {
        Ouvrir();
        return;
    }
    Ouvrir(forum, ForumFichiers{base}, registre.ServeurSelonCode(forum->Serveur) != nullptr);
}

void TMonForum::Ouvrir(TUnForum *forum, const ForumFichiers &fichiers, bool serveurExiste)
{
    TickOuverture = QDateTime::currentMSecsSinceEpoch();
    RecreerFichierSiBesoin = true;
    MessageSuivi = false;
    PereProprietaire = false;
    QueMessageProprietaire = true;
    IntegreCorps = false;
    FixeModifie = false;
    m_supprimeSession = false;
    m_journauxDeCote.clear();
    m_corpsNonRepris.clear();
    m_corpsSynIntact = false;
    vider();
    m_aujourdhuiLu = 0;
    m_corps->Fermer();
    m_forum = nullptr;
    m_charge = false;
    if (!forum || forum->Numero <= 0)
        return;
    m_forum = forum;
    m_fichiers = fichiers;
    m_serveurExiste = serveurExiste;
    m_corps->setDossier(fichiers.dossierCorps());
    m_corps->RecreerFichierSiBesoin = true;

    if (!LectureSeule)
        restaurerDemiSauvegarde();
    charger();
    if (m_charge) {
        // A forum whose records could not be read takes nothing in: its journal waits for a later opening.
        integrerJournal(m_fichiers.synSyn(), false);
        integrerJournal(m_fichiers.synVrx(), true);
        lireCorpsSyn();
        multiAppliquer();
    }
    Compacter();
    forum->DernierMessageLocal = DernierNumMessage();
    forum->PlusGrandNumero = std::max(forum->PlusGrandNumero, forum->DernierMessageLocal);
    DernierMessageMemoriseTmp = forum->PlusGrandNumero;
    // The body list: in order, once each.
    std::stable_sort(m_corpsALire.begin(), m_corpsALire.end(),
                     [](const auto &a, const auto &b) { return a.Numero < b.Numero; });
    m_corpsALire.erase(std::unique(m_corpsALire.begin(), m_corpsALire.end(),
                                   [](const auto &a, const auto &b) { return a.Numero == b.Numero; }),
                       m_corpsALire.end());
}

// A close cut short leaves the record file's .bak: it marks the pair as half-saved, and both files
// come back from their .bak. A text file .bak alone means the close got past its commit point.
void TMonForum::restaurerDemiSauvegarde()
{
    const QString var = m_fichiers.var(), fix = m_fichiers.fix();
    const QString varBak = listfile::SafeListFiles::backupPath(var);
    const QString fixBak = listfile::SafeListFiles::backupPath(fix);
    // Journals taken in by a close: needed again when that close never reached its commit.
    for (const QString &j : {m_fichiers.synSyn(), m_fichiers.synVrx()}) {
        const QString integre = journalIntegre(j), bak = listfile::SafeListFiles::backupPath(j);
        if (!QFileInfo::exists(integre))
            continue;
        if (!QFileInfo::exists(varBak))
            QFile::remove(integre);
        else if (!QFileInfo::exists(bak) ? QFile::rename(integre, bak)
                                          : replaceFile(bak, journal::reunir(lireTout(integre), lireTout(bak))))
            QFile::remove(integre);
        else
            beep();
    }
    if (QFileInfo::exists(varBak)) {
        bool restaurer = true;
        if (OnProblemeSauvegarde)
            OnProblemeSauvegarde(listfile::fcForumSelectionne, var, restaurer);
        for (const auto &[f, bak] : {std::pair{var, varBak}, std::pair{fix, fixBak}}) {
            if (!QFileInfo::exists(bak))
                continue;
            // The backup is the only copy left when the new file was never written.
            if (restaurer || !QFileInfo::exists(f)) {
                QFile::remove(f);
                if (!QFile::rename(bak, f))
                    beep();
            } else if (!QFile::remove(bak)) {
                beep();
            }
        }
    } else if (QFileInfo::exists(fixBak)) {
        if (!QFileInfo::exists(fix))
            QFile::rename(fixBak, fix);
        else
            QFile::remove(fixBak);
    }
    // A journal's .bak holds records not yet saved in the forum: it is folded in, never put over.
    for (const QString &j : {m_fichiers.synSyn(), m_fichiers.synVrx()}) {
        const QString bak = listfile::SafeListFiles::backupPath(j);
        if (!QFileInfo::exists(bak))
            continue;
        bool reunir = true;
        if (OnProblemeSauvegarde)
            OnProblemeSauvegarde(listfile::fcSynchro, j, reunir);
        if (reunir ? !journal::reunirFichier(j) : !QFile::remove(bak))
            beep();
    }
    m_fichiersSurs.restoreIfHalfSaved(listfile::fcSynchro, m_fichiers.corpsSyn());
}

// The file a read-only opening reads: where the last complete save lies, as an opening that may
// write would restore it, so that looking never shows a half-written forum.
QString TMonForum::aLire(const QString &chemin) const
{
    if (!LectureSeule)
        return chemin;
    const auto bak = [](const QString &f) { return listfile::SafeListFiles::backupPath(f); };
    const QString var = m_fichiers.var(), fix = m_fichiers.fix();
    const bool closeCoupee = QFileInfo::exists(bak(var));
    if (chemin == var)
        return closeCoupee ? bak(var) : var;
    if (chemin == fix) {
        if (QFileInfo::exists(bak(fix)) && (closeCoupee || !QFileInfo::exists(fix)))
            return bak(fix);
        return fix;
    }
    return QFileInfo::exists(bak(chemin)) ? bak(chemin) : chemin;
}

void TMonForum::charger()
{
    m_charge = true;
    const QString var = aLire(m_fichiers.var());
    if (!QFileInfo::exists(var))
        return;
    Contenu contenu(var);
    const QByteArrayView octets = contenu.vue();
    const int version = fichiers::versionVar(octets);
    if (contenu.erreur() || version <= 3 || version > fichiers::kVersionVar) {
        // Refused: nothing is loaded, and nothing will be written over it.
        m_charge = false;
        if (m_ctx.notifier)
            m_ctx.notifier->error(rsf("[table18]ERREUR : Votre version de Vostrel est trop ancienne est ne peut être mise à "
                                      "jour.\r\nVersion forum=%d",
                                      {version}));
        return;
    }
    FixeModifie = version != fichiers::kVersionVar;
    const qsizetype taille = fichiers::tailleEnregistrementVar(version);
    const qsizetype nb = (octets.size() - fichiers::kTailleEnteteVar) / taille;
    bool problemes = (octets.size() - fichiers::kTailleEnteteVar) % taille != 0;  // a short final record
    m_liste.reserve(size_t(nb));
    int dernierPourcent = -1;
    for (qsizetype i = 0; i < nb; ++i) {
        TUnMessageMem tmp;
        bool longueurOk = true;
        const char *p = octets.data() + fichiers::kTailleEnteteVar + i * taille;
        if (fichiers::decoderVar(p, version, tmp, &longueurOk) != fichiers::LectureVar::Ok) {
            problemes = true;
            continue;
        }
        if (!longueurOk)
            problemes = true;
        TUnMessageMem *m = nouveauRecord();
        *m = tmp;
        m->Indice = int(m_liste.size());
        m_liste.push_back(m);
        const int pourcent = int((fichiers::kTailleEnteteVar + (i + 1) * taille) * 100 / octets.size());
        if (pourcent != dernierPourcent && (pourcent % 5 == 0 || i + 1 == nb)) {
            dernierPourcent = pourcent;
            emit OnAvancement(pourcent);
        }
    }

    // Texts: one pass over the text file with a forward cursor; the arena takes them all at once.
    const QString fix = aLire(m_fichiers.fix());
    if (QFileInfo::exists(fix)) {
        Contenu textes(fix);
        const QByteArrayView vue = textes.vue();
        // One piece for all the texts (never larger than the file); pages never written cost nothing.
        const qsizetype tailleArene = vue.size() + qsizetype(m_liste.size()) * 2 + 16;
        m_textes.reserve(tailleArene);
        fichiers::LecteurFix lecteur(vue, version);
        for (TUnMessageMem *m : m_liste) {
            QByteArrayView t[4];
            if (lecteur.chercher(m->Numero, t))
                if (const char *bloc = stockerTextes(t))
                    m->Textes.borrow(bloc);
            m->CodeID = vostrel::CodeID(m->MessageID());
        }
        problemes = problemes || lecteur.problemes() > 0 || textes.erreur();
    } else if (!m_liste.empty()) {
        // Records without their texts: keep them, and write the text file at the next save.
        FixeModifie = true;
        problemes = true;
        for (TUnMessageMem *m : m_liste)
            m->CodeID = vostrel::CodeID({});
    }
    reindexer();
    if (problemes)
        beep();
}

void TMonForum::integrerJournal(const QString &chemin, bool tague)
{
    const QString deCote = listfile::SafeListFiles::backupPath(chemin);
    // A .bak still here could not be folded in (or this opening only looks): both are read.
    const bool avecBak = QFileInfo::exists(deCote);
    if (!QFileInfo::exists(chemin) && !avecBak && !(LectureSeule && QFileInfo::exists(journalIntegre(chemin))))
        return;
    NbMessageAvantSynchro = count();
    QByteArray octets = journal::lireReuni(chemin);
    const QString integre = journalIntegre(chemin);
    if (LectureSeule && QFileInfo::exists(integre) && QFileInfo::exists(listfile::SafeListFiles::backupPath(m_fichiers.var())))
        octets = journal::reunir(lireTout(integre), octets);
    if (octets.isEmpty()) {
        beep();  // unreadable: left for a later opening
        return;
    }
    const bool ev = evenements() && OnIntegreMessageSynchro;
    journal::LecteurJournal lecteur(octets, tague);
    journal::TEntreeJournal e;
    m_integrationJournal = true;
    while (lecteur.suivant(e)) {
        if (e.Tag == journal::tjNouveau) {
            const journal::TNouvelArticle &a = e.Article;
            TUnMessageMem rec;
            rec.Numero = a.Numero;
            rec.Date = a.Date;
            rec.Taille = a.Taille;
            rec.NbLigne = a.NbLigne;
            rec.Textes.setAll(a.MessageID, a.Sujet, a.Emetteur, {});
            bool insere = false;
            TUnMessageMem *m = AjouterMessage(rec, a.References, true, insere, a.Racine);
            if (m && a.DejaLu) {
                m->Charge = true;
                if (!m->Lu)
                    MarquerLu(m, true);
            }
            if (m && (insere || a.DejaLu) && ev)
                OnIntegreMessageSynchro(*m, imsNouveau);
            continue;
        }
        TUnMessageMem *m = MessageSelonNumero(e.Numero);
        if (!m)
            continue;
        if (e.Tag == journal::tjDisparu) {
            m->Supprime = true;
            m->Etat = emSupprime;
            if (ev)
                OnIntegreMessageSynchro(*m, imsSupprime);
        } else {
            m->Charge = true;
            m->Supprime = false;
            m->Etat = emNormal;
            if (e.Tag == journal::tjCorpsIP)
                m->IP = e.IP;
            if (ev)
                OnIntegreMessageSynchro(*m, imsCharge);
        }
    }
    m_integrationJournal = false;
    if (lecteur.problemes() > 0)
        beep();
    FixeModifie = true;
    Compacter();
    if (LectureSeule || avecBak)
        return;
    // Set aside, not deleted: it goes only once the records it brought are saved.
    if (QFile::rename(chemin, deCote))
        m_journauxDeCote << deCote;
    else
        beep();
}

// Entries that no handler takes stay queued: the file is written back with them at closing.
void TMonForum::lireCorpsSyn()
{
    const QString chemin = aLire(m_fichiers.corpsSyn());
    if (!QFileInfo::exists(chemin))
        return;
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly)) {
        m_corpsSynIntact = true;  // unread, so never written over
        beep();
        return;
    }
    qsizetype reste = 0;
    const auto liste = fichiers::decoderCorps(f.readAll(), &reste);
    if (reste)
        beep();
    const bool ev = evenements() && OnIntegreMessageSynchro;
    for (const auto &c : liste) {
        TUnMessageMem rec;
        rec.Numero = c.Numero;
        rec.Date = c.Date;
        rec.Taille = c.Taille;
        rec.MultiForum = c.Valeur != 0;
        if (ev && OnIntegreMessageSynchro(rec, imsCorps))
            IntegreCorps = true;
        else
            m_corpsNonRepris.append(c);
    }
}

// ---- closing ----

bool TMonForum::aSauver(const TUnMessageMem *m, bool purgeValidee)
{
    return m && m->Etat != emSupprime && !(purgeValidee && m->Etat == emPurge);
}

bool TMonForum::ecrireVar(const QString &chemin, bool purgeValidee) const
{
    DurableWriter f(chemin);
    f.buffer().append(fichiers::enteteVar());
    for (const TUnMessageMem *m : m_liste)
        if (aSauver(m, purgeValidee)) {
            fichiers::encoderVar(f.buffer(), *m, MarquerToutLuEnQuittant);
            if (!f.next())
                return false;
        }
    return f.finish();
}

bool TMonForum::ecrireFix(DurableWriter &f, bool purgeValidee, size_t debut, size_t fin) const
{
    QByteArrayView t[4];
    for (size_t i = debut; i < fin; ++i)
        if (const TUnMessageMem *m = m_liste[i]; aSauver(m, purgeValidee)) {
            m->Textes.texts(t);
            fichiers::encoderFix(f.buffer(), m->Numero, t[MessageTexts::iMessageID], t[MessageTexts::iSujet],
                                 t[MessageTexts::iEmetteur], t[MessageTexts::iReferences]);
            if (!f.next())
                return false;
        }
    return f.finish();
}

qint64 TMonForum::tailleFix(bool purgeValidee, size_t debut, size_t fin) const
{
    qint64 n = 0;
    QByteArrayView t[4];
    for (size_t i = debut; i < fin; ++i)
        if (const TUnMessageMem *m = m_liste[i]; aSauver(m, purgeValidee)) {
            m->Textes.texts(t);
            n += fichiers::tailleFix(t);
        }
    return n;
}

QByteArray TMonForum::octetsSuivi() const
{
    QByteArray out;
    bool vide = true;
    const double limite = aujourdhui() - 90;
    for (const TUnMessageMem *m : m_liste) {
        if (!m || m->Etat != emNormal || m->Date < limite)
            continue;
        const bool debut = m->Origine == m->Numero;
        if (!(m->Suivi || m->Proprietaire || (debut && m->LuAuto)))
            continue;
        fichiers::TUnSuivi s;
        s.Genre = (debut && m->LuAuto) ? 2 : (debut && !m->Proprietaire) ? 1 : 0;
        // Keyed by the missing start when References never resolved: from its first "<" to the
        // next ">", as the reader takes a new article's root, whatever text comes before it.
        const QByteArrayView racine = premierID(m->References());
        if (!racine.isEmpty())
            s.MessageID = racine.toByteArray();
        else
            s.MessageID = m->MessageID().first(std::min<qsizetype>(m->MessageID().size(), 4000)).toByteArray();
        if (vide)
            out = fichiers::enteteSuivi();
        if (fichiers::encoderSuivi(out, s))
            vide = false;
    }
    return vide ? QByteArray() : out;
}

bool TMonForum::Fermer(bool demanderCorps, bool garderCorpsALire)
{
    if (!m_forum || m_forum->Numero <= 0)
        return true;
    // The send queue keeps that folder: the mailbox's "A" (its shown name is "A envoyer").
    if (m_forum->Serveur >= 10000
        && ((m_forum->Serveur == kServeurBoite && m_forum->Nom == u"A") || m_forum->Nom.compare(kAEnvoyer, Qt::CaseInsensitive) == 0))
        return true;
    if (!m_charge || LectureSeule)
        return true;  // a refused record file is never written over
    QString erreur;
    const QString var = m_fichiers.var(), fix = m_fichiers.fix();
    const QString varBak = listfile::SafeListFiles::backupPath(var);
    const QString fixBak = listfile::SafeListFiles::backupPath(fix);
    auto echec = [&](const QString &texte) {
        beep();
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("Erreur dans la sauvegarde du forum : ") + texte);
        return false;
    };

    // 1. The record file's .bak marks the save as under way until the very end. A forum with no
    // record file yet (new, or emptied by a purge) gets a .bak with no records: without it a cut
    // save would leave a half-written record file, or records without their texts, unmarked.
    QFile::remove(varBak);
    const auto entete = [&] {
        DurableWriter f(varBak);
        f.buffer().append(fichiers::enteteVar());
        return f.finish();
    };
    if (QFileInfo::exists(var) ? !QFile::rename(var, varBak) : !entete())
        return echec(QStringLiteral("%1 -> .bak").arg(var));
    if (arret(1))
        return false;

    // 2. Purge.
    bool purgeValidee = false;
    if (!garderCorpsALire) {
        if ((m_forum->JoursStockage > 0 || m_supprimeSession) && m_serveurExiste) {
            const int n = Purger(m_forum->JoursStockage, m_forum->GarderSuivi, m_forum->SupprimerNonLu);
            bool valider = true;
            if (OnApresPurgeForum)
                OnApresPurgeForum(*m_forum, n, valider);
            if (valider) {
                purgeValidee = true;
                m_forum->Total = std::max(0, m_forum->Total - n);
                if (n > 0) {
                    m_forum->NonLu = std::max(0, NbNonLu());
                    FixeModifie = true;
                }
            }
        }
        if (GarderCouleurSynchro && RecalculerCouleurs)
            RecalculerCouleurs(*m_forum);
    }
    if (arret(2))
        return false;

    // 3. Record file (none when nothing is left) and followed messages; 4. the text file, set
    // aside first, then written on two threads at once with the record file: the files share
    // nothing, and until the commit below the .bak files are what an opening restores.
    // Written straight from the list: a million records never sit whole in memory.
    const bool vide = std::none_of(m_liste.begin(), m_liste.end(),
                                   [&](const TUnMessageMem *m) { return aSauver(m, purgeValidee); });
    const bool texte = FixeModifie || vide;
    if (texte) {
        QFile::remove(fixBak);
        if (QFileInfo::exists(fix) && !QFile::rename(fix, fixBak))
            return echec(QStringLiteral("%1 -> .bak").arg(fix));
    }
    // The text file is the larger by far: this thread writes the record file and the text file's
    // first part, the other thread sizes that part and writes the rest after it.
    std::future<bool> suiteEcrite;
    std::optional<DurableWriter> debutFix;
    const size_t coupe = m_liste.size() * 2 / 5;
    if (texte && !vide) {
        debutFix.emplace(fix);  // made before the rest is written into it
        suiteEcrite = std::async(std::launch::async, [this, &fix, purgeValidee, coupe] {
            DurableWriter suite(fix, tailleFix(purgeValidee, 0, coupe));
            return ecrireFix(suite, purgeValidee, coupe, m_liste.size());
        });
    }
    const bool varEcrit = vide || ecrireVar(var, purgeValidee);
    bool fixEcrit = !debutFix || ecrireFix(*debutFix, purgeValidee, 0, coupe);
    // Joined on every path: the thread reads the list this store may free once it returns.
    fixEcrit = (!suiteEcrite.valid() || suiteEcrite.get()) && fixEcrit;
    if (!varEcrit)
        return echec(var);
    const QByteArray suivi = octetsSuivi();
    if (suivi.isEmpty())
        QFile::remove(m_fichiers.sui());
    else if (!m_fichiersSurs.save(m_fichiers.sui(), suivi))
        return echec(m_fichiers.sui());
    if (!fixEcrit)
        return echec(fix);
    for (int etape = 3; etape <= 5; ++etape)
        if (arret(etape))
            return false;
    // The journals set aside go with the commit: marked first, so that an opening after a cut
    // before the commit takes them in again and one after it drops them (taken twice, their
    // records would bring back what this close purged or deleted).
    for (QString &j : m_journauxDeCote) {
        const QString integre = journalIntegre(j.chopped(4));
        QFile::remove(integre);
        if (!QFile::rename(j, integre))
            return echec(j);
        j = integre;
    }
    if (QFileInfo::exists(varBak) && !QFile::remove(varBak))
        return echec(varBak);
    syncFolder(QFileInfo(var).absolutePath());
    if (arret(6))
        return false;
    QFile::remove(fixBak);
    FixeModifie = false;
    // The journal's records are on disk now.
    for (const QString &j : std::as_const(m_journauxDeCote))
        QFile::remove(j);
    m_journauxDeCote.clear();
    if (arret(7))
        return false;

    // 5. Body queue.
    if (!garderCorpsALire) {
        bool memoriser = true, ignorerLu = false;
        QuestionCorpsALireSiBesoin = demanderCorps;
        if (OnMemoriserListeCorpsALire)
            OnMemoriserListeCorpsALire(memoriser, ignorerLu);
        QuestionCorpsALireSiBesoin = false;
        QList<fichiers::TUnCorpsALire> liste;
        if (memoriser)
            liste = m_corpsALire;
        liste += m_corpsNonRepris;
        std::stable_sort(liste.begin(), liste.end(), [](const auto &a, const auto &b) { return a.Numero < b.Numero; });
        QByteArray corps;
        int precedent = 0;
        for (const auto &c : std::as_const(liste)) {
            if (c.Numero == precedent)
                continue;
            precedent = c.Numero;
            if (ignorerLu) {
                const TUnMessageMem *m = MessageSelonNumero(c.Numero);
                if (m && (m->Lu || m->Charge))
                    continue;
            }
            fichiers::encoderCorps(corps, c);
        }
        // A queue file that could not be read is left as it is.
        if (!m_corpsSynIntact && corps.isEmpty())
            QFile::remove(m_fichiers.corpsSyn());
        else if (!m_corpsSynIntact && !m_fichiersSurs.save(m_fichiers.corpsSyn(), corps))
            return echec(m_fichiers.corpsSyn());
    }
    TickOuverture = QDateTime::currentMSecsSinceEpoch();
    return true;
}

} // namespace vostrel
