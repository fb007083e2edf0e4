/*
 * Keeps the local folders as forums of the registry and stores messages in them. At start, charger
 * registers the two folder servers and reads the list file. It mends each listed folder's counters
 * from its journal, finishes any rename or delete left half done, and ensures the three fixed
 * folders exist. Save folders are added, renamed and deleted with the list save as the commit
 * point, backed by a ".en-cours" note that the next charger reads. A message enters a folder in
 * three steps (body file, then the "-syn.vrx" journal, then the list), and a later failure undoes
 * the earlier ones.
 */
#include "store/DossiersLocaux.h"

#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/GestionFichierMessage.h"
#include "store/JournalSynchro.h"
#include "store/LignesRegistre.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace vostrel {

namespace {

// Returns the whole file, or an empty array when it cannot be opened.
QByteArray readAll(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// nom is the registry name, nomLocal the resource key for the shown name, and ordre the place
// given when the folder is created.
struct DossierFixe {
    const char *nom;
    const char *nomLocal;
    int ordre;
};
// Index i here matches m_numeros[i] and crees[i] in charger.
const DossierFixe kFixes[3] = {
    {"E", "[table28]Eléments envoyés", 0},
    {"A", "[table29]A envoyer", 1},
    {"B", "[table30]Brouillons", 2},
};

// Every file of a forum besides its body folder.
const char *const kSuffixes[] = {"-fix.vrx", "-var.vrx", "-syn.vrx", "-syn.syn", "-corps.syn", "-sui.vrx"};

// Returns the value of the first header line named nom, matched case-insensitively, with
// continuation lines joined by single spaces. Returns empty when the field is absent. Example:
// "Subject: a\r\n b" gives "a b".
QByteArray champEntete(QByteArrayView entete, QByteArrayView nom)
{
    // Header lines with their continuation lines unfolded.
    QByteArray valeur;
    bool dedans = false;
    // Splits on LF; the CR chopped below lets CRLF and LF headers read alike.
    for (const QByteArray &brute : entete.toByteArray().split(QLatin1Char(10).toLatin1())) {
        QByteArrayView ligne = brute;
        if (ligne.endsWith('\r'))
            ligne.chop(1);
        if (dedans && !ligne.isEmpty() && (ligne[0] == ' ' || ligne[0] == '\t')) {
            valeur += ' ';
            valeur += ligne.trimmed();
            continue;
        }
        // The first non-continuation line after a match ends the value, so only the first
        // occurrence counts.
        if (dedans)
            break;
        // The colon must follow the name directly: "Subject :" and "Subject-X:" do not match
        // "Subject".
        if (ligne.size() > nom.size() && ligne[nom.size()] == ':'
            && ligne.first(nom.size()).compare(nom, Qt::CaseInsensitive) == 0) {
            valeur = ligne.sliced(nom.size() + 1).trimmed().toByteArray();
            dedans = true;
        }
    }
    return valeur;
}

} // namespace

TDossiersLocaux::TDossiersLocaux(AppContext &ctx, TMonServeur &serveur) : m_ctx(ctx), m_serveur(serveur) {}

void TDossiersLocaux::beep()
{
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
}

// Both lambdas keep a pointer to this object for as long as the registry holds them.
void TDossiersLocaux::brancher()
{
    m_serveur.setListeAnnexe(TMonServeur::etDossiersLocaux,
                             {[this] { charger(); }, [this](bool force) { return enregistrer(force); }});
}

QString TDossiersLocaux::chemin() const
{
    return m_serveur.repDossiers() + QStringLiteral("forums-locaux.vrx");
}

void TDossiersLocaux::charger()
{
    // Registered before the list is read, because a list line is kept only when ServeurSelonCode
    // finds its server.
    m_serveur.EnregistrerServeurDossiers(kServeurMessages, QStringLiteral("Messages"),
                                         rs("[table31]Boîte de messages"));
    m_serveur.EnregistrerServeurDossiers(kServeurSauvegarde, QStringLiteral("Sauvegarde"), rs("[table32]Sauvegarde"));

    listfile::SafeListFiles &fichiers = m_serveur.fichiers();
    // Runs on the same path before read, so the lines are parsed only after any half-saved state
    // is handled.
    fichiers.restoreIfHalfSaved(listfile::fcDossierLocal, chemin());
    listfile::Document doc;
    // A list that does not load leaves only the fixed folders created below.
    if (fichiers.read(chemin(), doc) == listfile::LoadStatus::Loaded) {
        registre::LectureForum options;
        options.version = m_serveur.VersionForumSuivi;
        options.versionServeurs = m_serveur.VersionServeur;
        for (const QString &ligne : std::as_const(doc.lines)) {
            TUnForum f;
            registre::lireForum(ligne, f, options);
            // enregistrer writes only subscribed folders, so each folder read here is written
            // again by the next save.
            f.Abonne = true;
            // Only folders of a folder server; a second line for a number or a name is dropped.
            if (f.Serveur <= 9999 || !m_serveur.ServeurSelonCode(f.Serveur) || f.Numero < 1
                || m_serveur.ForumSelonNumero(f.Numero) || TMonServeur::nomFichierSur(f.Nom).isEmpty()
                || nomPris(f.Serveur, f.Nom, nullptr))
                continue;
            // Counters are mended only for a folder the registry actually took.
            if (TUnForum *lu = m_serveur.AjouterForumLu(f))
                rattraperCompteurs(*lu);
        }
    }

    // Missing fixed folders are created first and placed afterwards: each creation renumbers the
    // places of the folders before it.
    QList<int> crees[3];
    // Must follow the list reading, because its decision depends on which save folders the
    // registry now holds.
    reprendreEnCours();

    for (int i = 0; i < 3; ++i) {
        const QString nom = QString::fromUtf8(kFixes[i].nom);
        if (!m_serveur.ForumSelonNom(kServeurMessages, nom, true))
            if (const TUnForum *f = m_serveur.CreerForum(kServeurMessages, nom))
                crees[i] << f->Numero;
    }
    for (int i = 0; i < 3; ++i)
        for (int numero : std::as_const(crees[i]))
            if (TUnForum *f = m_serveur.ForumSelonNumero(numero))
                f->Ordre = kFixes[i].ordre;
    // Places as every later change leaves them (1..n per server), so that a save of the forums
    // after any change writes the folder list unchanged: a cut between the two files mixes nothing.
    m_serveur.ClasserForums();
    // A fixed folder that could not be created leaves 0 here, so its accessor answers null.
    for (int i = 0; i < 3; ++i) {
        const QString nom = QString::fromUtf8(kFixes[i].nom);
        TUnForum *f = m_serveur.ForumSelonNom(kServeurMessages, nom, true);
        if (!f) {
            m_numeros[i] = 0;
            continue;
        }
        // Every start: the names follow the interface language.
        f->NomLocal = rs(kFixes[i].nomLocal);
        // Ensures the body folder exists even for a folder read from an older list.
        QDir().mkpath(m_serveur.dossierCorpsForum(*f));
        m_numeros[i] = f->Numero;
    }
}

// Counts the journal's new records numbered above DernierMessageLocal, each number once. Example:
// with DernierMessageLocal 10 and records Nouveau 11, Nouveau 12 and Disparu, the count goes 1, 2,
// then back to 1. Total grows by 1 and the counters become 12.
void TDossiersLocaux::rattraperCompteurs(TUnForum &dossier)
{
    const QString base = m_serveur.fichierForum(dossier, QString());
    if (base.isEmpty())
        return;
    const QByteArray octets = journal::lireReuni(base + QStringLiteral("-syn.vrx"));
    journal::LecteurJournal lecteur(octets, true);
    journal::TEntreeJournal e;
    int nouveaux = 0, dernier = dossier.DernierMessageLocal;
    QSet<int> vus;
    bool apresNouveau = false;
    while (lecteur.suivant(e)) {
        // A replacement is a new record followed by the older copy's removal: the count stays.
        if (e.Tag == journal::tjDisparu && apresNouveau)
            --nouveaux;
        apresNouveau = false;
        const int numero = e.Article.Numero;
        if (e.Tag == journal::tjNouveau && numero > dossier.DernierMessageLocal && !vus.contains(numero)) {
            vus.insert(numero);
            ++nouveaux;
            apresNouveau = true;
            dernier = std::max(dernier, numero);
        }
    }
    // Nothing newer than the list's counter: the folder and the save flag stay as they are.
    if (dernier == dossier.DernierMessageLocal)
        return;
    // Clamped so a run of removals never leaves a negative total.
    dossier.Total = std::max(0, dossier.Total + nouveaux);
    dossier.DernierMessageLocal = dossier.DernierMessageXOver = dossier.PlusGrandNumero = dernier;
    m_serveur.ModifDossiers = true;
}

bool TDossiersLocaux::enregistrer(bool force)
{
    // Skipped saves report success, so callers see no failure.
    if (m_serveur.IgnoreModif && !force)
        return true;
    listfile::DocumentWriter doc;
    doc.comment(QStringLiteral("; Une ligne commencant par ; est en commentaire"))
        .comment(QStringLiteral("; Première ligne : indique la version (NE PAS MODIFIER)"))
        .version(1);
    int n = 0;
    for (int i = 0; i < m_serveur.NbForums(); ++i) {
        const TUnForum *f = m_serveur.Forum(i);
        const TUnServeur *s = m_serveur.ServeurSelonCode(f->Serveur);
        // Only subscribed folders on servers above 9999 whose server entry is missing or not
        // VraiServeur; real news servers stay out of this list.
        if (f->Abonne && f->Serveur > 9999 && (!s || !s->VraiServeur)) {
            doc.line(registre::ecrireForum(*f));
            ++n;
        }
    }
    // With no folder to write, the file on disk is left as it is and the call succeeds.
    if (n == 0)
        return true;
    return m_serveur.fichiers().save(chemin(), doc.bytes());
}

TUnForum *TDossiersLocaux::Envoyes()
{
    // Looked up by number on each call, so a folder removed from the registry gives null; before
    // charger the number is 0.
    return m_numeros[0] ? m_serveur.ForumSelonNumero(m_numeros[0]) : nullptr;
}

TUnForum *TDossiersLocaux::AEnvoyer()
{
    return m_numeros[1] ? m_serveur.ForumSelonNumero(m_numeros[1]) : nullptr;
}

TUnForum *TDossiersLocaux::Brouillons()
{
    return m_numeros[2] ? m_serveur.ForumSelonNumero(m_numeros[2]) : nullptr;
}

TUnForum *TDossiersLocaux::DossierSelonNom(int serveur, const QString &nom)
{
    return m_serveur.ForumSelonNom(serveur, nom, true);
}

// Compares, among folders of the same server other than sauf, both the typed name and its on-disk
// form, ignoring case: "Foo" clashes with "foo".
bool TDossiersLocaux::nomPris(int serveur, const QString &nom, const TUnForum *sauf) const
{
    const QString sur = TMonServeur::nomFichierSur(nom);
    for (int i = 0; i < m_serveur.NbForums(); ++i) {
        const TUnForum *f = const_cast<TMonServeur &>(m_serveur).Forum(i);
        if (f == sauf || f->Serveur != serveur)
            continue;
        // Two folders may not share a name, nor a name on disk.
        if (f->Nom.compare(nom, Qt::CaseInsensitive) == 0
            || TMonServeur::nomFichierSur(f->Nom).compare(sur, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TUnForum *TDossiersLocaux::AjouterDossier(const QString &nomSaisi)
{
    // A blank name is refused without a notice.
    const QString nom = nomSaisi.trimmed();
    if (nom.isEmpty())
        return nullptr;
    if (nomPris(kServeurSauvegarde, nom, nullptr)) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rsf("[doss02]Le dossier \"%s\" existe déja", {nom}));
        return nullptr;
    }
    TUnForum *f = m_serveur.CreerForum(kServeurSauvegarde, nom);  // refuses names unusable on disk
    if (!f)
        return nullptr;
    // The folder exists once the list holds it; a list that cannot be saved leaves no folder.
    if (!enregistrer(true)) {
        // QDir::rmdir removes the directory only when it is empty.
        QDir().rmdir(m_serveur.dossierCorpsForum(*f));
        m_serveur.SupprimerForum(f->Numero);
        if (m_ctx.notifier)
            m_ctx.notifier->error(rsf("[doss12]Le dossier \"%s\" n'a pas pu être enregistré.", {nom}));
        return nullptr;
    }
    return f;
}

TUnForum *TDossiersLocaux::DemanderAjout()
{
    QString nom;
    // No asker, or a cancelled prompt, gives null with no notice.
    if (!m_ctx.asker
        || !m_ctx.asker->askText(QStringLiteral("Nouveau dossier"),
                                 rs("[doss01]Entrer le nom du dossier de sauvegarde que vous voulez créer"), nom))
        return nullptr;
    return AjouterDossier(nom);
}

bool TDossiersLocaux::DemanderRenommage(int numero, TMonForum *ouvert)
{
    TUnForum *f = m_serveur.ForumSelonNumero(numero);
    if (!f || !m_ctx.asker)
        return false;
    // The current name pre-fills the prompt.
    QString nom = f->Nom;
    if (!m_ctx.asker->askText(rs("[doss07]Modifier dossier"), rs("[doss08]Entrer le nouveau nom pour le dossier"), nom))
        return false;
    return RenommerDossier(numero, nom, ouvert);
}

bool TDossiersLocaux::deplacer(const QString &de, const QString &vers, const QString &dossierServeur)
{
    // A missing source counts as done, so suffixes a folder lacks are skipped.
    if (!QFileInfo::exists(de))
        return true;
    // Both ends stay strictly inside the server's folder.
    if (!TMonServeur::estDansDossier(de, dossierServeur)
        || QFileInfo(QFileInfo(vers).absolutePath()).canonicalFilePath() != QFileInfo(dossierServeur).canonicalFilePath()
        || !QFile::rename(de, vers))
        return false;
    return true;
}

bool TDossiersLocaux::RenommerDossier(int numero, const QString &nouveauNom, TMonForum *ouvert)
{
    TUnForum *f = m_serveur.ForumSelonNumero(numero);
    const QString nom = nouveauNom.trimmed();
    // Only save folders can be renamed; fixed folders live on the message-box server.
    if (!f || f->Serveur != kServeurSauvegarde || nom.isEmpty())
        return false;
    // An unchanged name succeeds without touching any file.
    if (nom == f->Nom)
        return true;
    const QString dossierServeur = m_serveur.repServeur(f->Serveur);
    const QString ancien = TMonServeur::nomFichierSur(f->Nom);
    const QString nouveau = TMonServeur::nomFichierSur(nom);
    // Refused when the name has no on-disk form or another folder of the server holds it.
    bool occupe = nouveau.isEmpty() || nomPris(f->Serveur, nom, f);
    // A leftover file under the new name would be overwritten or mixed in.
    if (!occupe && nouveau.compare(ancien, Qt::CaseInsensitive) != 0) {
        occupe = QFileInfo::exists(dossierServeur + nouveau);
        for (const char *suffixe : kSuffixes)
            occupe = occupe || QFileInfo::exists(dossierServeur + nouveau + QString::fromUtf8(suffixe));
    }
    if (occupe) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rsf("[doss02]Le dossier \"%s\" existe déja", {nom}));
        return false;
    }
    // The open store is closed so its files can move. rouvrir reopens it with f's current name:
    // the new one on success, the restored one on failure.
    const bool etaitOuvert = ouvert && ouvert->Forum() == f;
    if (etaitOuvert)
        ouvert->Fermer();
    const auto rouvrir = [&] {
        if (etaitOuvert)
            ouvert->Ouvrir(f, ForumFichiers{m_serveur.fichierForum(*f, QString())});
    };
    // Files under two names and a list under one: the operation is noted first, so a crash between
    // the moves and the list's save is finished or undone at the next start.
    const bool deplace = ancien != nouveau;
    // Note format: "renommer", old disk name, new disk name, separated by tabs.
    if (deplace && !noterEnCours(QStringLiteral("renommer\t") + ancien + u'\t' + nouveau)) {
        beep();
        rouvrir();
        return false;
    }
    QList<QPair<QString, QString>> faits;
    // Moves back in reverse order, then drops the note, since nothing is left to finish.
    const auto defaire = [&] {
        for (auto it = faits.crbegin(); it != faits.crend(); ++it)
            QFile::rename(it->second, it->first);
        QFile::remove(fichierEnCours());
        beep();
    };
    if (deplace) {
        QDir().mkpath(dossierServeur);
        // All or nothing: a folder split between two names would lose its bodies or its records.
        for (const QString &s : suffixesDossier()) {
            const QString de = dossierServeur + ancien + s, vers = dossierServeur + nouveau + s;
            if (!QFileInfo::exists(de))
                continue;
            if (!deplacer(de, vers, dossierServeur)) {
                defaire();
                rouvrir();
                return false;
            }
            faits.append({de, vers});
        }
    }
    const QString nomAvant = f->Nom, nomLocalAvant = f->NomLocal;
    f->Nom = nom;
    f->NomLocal = nom;
    // The list save is the commit: on failure the names return and the files move back.
    if (!enregistrer(true)) {
        f->Nom = nomAvant;
        f->NomLocal = nomLocalAvant;
        defaire();
        rouvrir();
        return false;
    }
    // The note goes only after the list holds the new name.
    QFile::remove(fichierEnCours());
    // Ensures a body folder under the new name when none was moved.
    QDir().mkpath(m_serveur.dossierCorpsForum(*f));
    m_serveur.ModifDossiers = true;
    m_serveur.ModifForums = true;
    rouvrir();
    return true;
}

bool TDossiersLocaux::SupprimerDossier(int numero, TMonForum *ouvert)
{
    TUnForum *f = m_serveur.ForumSelonNumero(numero);
    if (!f || f->Serveur != kServeurSauvegarde)
        return false;
    // Without an asker nothing can be confirmed, so the delete is refused.
    if (!m_ctx.asker
        || m_ctx.asker->question(rsf("[doss03]Supprimer le dossier \"%s\" et tous les messages qu'il contient ?",
                                     {f->nomAffiche()}))
               != Answer::Yes)
        return false;
    if (ouvert && ouvert->Forum() == f) {
        ouvert->Fermer();
        ouvert->Ouvrir();
    }
    // The list without the folder is the commit point; its files go afterwards, and a crash in
    // between is finished at the next start.
    const QString sur = TMonServeur::nomFichierSur(f->Nom);
    if (!noterEnCours(QStringLiteral("supprimer\t") + sur)) {
        beep();
        return false;
    }
    // Unsubscribing is enough to leave the folder out of the written list.
    f->Abonne = false;
    if (!enregistrer(true)) {
        f->Abonne = true;
        QFile::remove(fichierEnCours());
        beep();
        return false;
    }
    // Files go only after the commit; then the registry entry.
    supprimerFichiers(sur);
    m_serveur.SupprimerForum(numero);
    QFile::remove(fichierEnCours());
    m_serveur.ModifDossiers = true;
    return true;
}

QString TDossiersLocaux::fichierEnCours() const
{
    // A safe name never starts with ".": no folder's file can take this name.
    return m_serveur.repServeur(kServeurSauvegarde) + QStringLiteral(".en-cours");
}

bool TDossiersLocaux::noterEnCours(const QString &ligne)
{
    // The server folder may not exist yet on a fresh profile.
    QDir().mkpath(m_serveur.repServeur(kServeurSauvegarde));
    // Each note replaces the previous one; only one operation is pending at a time.
    return replaceFile(fichierEnCours(), ligne.toUtf8());
}

QStringList TDossiersLocaux::suffixesDossier()
{
    QStringList suffixes;
    for (const char *suffixe : kSuffixes)
        suffixes << QString::fromUtf8(suffixe);
    suffixes << QString();  // the body folder
    return suffixes;
}

void TDossiersLocaux::supprimerFichiers(const QString &sur)
{
    const QString dossierServeur = m_serveur.repServeur(kServeurSauvegarde);
    for (const QString &s : suffixesDossier())
        for (const QString &p : QStringList{dossierServeur + sur + s, dossierServeur + sur + s + QStringLiteral(".bak")}) {
            // Paths missing or outside the server folder are skipped.
            if (!QFileInfo::exists(p) || !TMonServeur::estDansDossier(p, dossierServeur))
                continue;
            // A failed removal beeps but the loop goes on with the other files.
            if (QFileInfo(p).isDir() ? !QDir(p).removeRecursively() : !QFile::remove(p))
                beep();
        }
}

void TDossiersLocaux::reprendreEnCours()
{
    const QString chemin = fichierEnCours();
    if (!QFileInfo::exists(chemin))
        return;
    // Tab-separated fields as written by noterEnCours.
    const QStringList champs = QString::fromUtf8(readAll(chemin)).split(u'\t');
    const QString dossierServeur = m_serveur.repServeur(kServeurSauvegarde);
    // True when a subscribed save folder has this on-disk name, compared without case.
    const auto liste = [this](const QString &sur) {
        for (int i = 0; i < m_serveur.NbForums(); ++i)
            if (const TUnForum *f = m_serveur.Forum(i); f->Serveur == kServeurSauvegarde && f->Abonne
                && TMonServeur::nomFichierSur(f->Nom).compare(sur, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Example: the note "renommer\tA\tB" with B listed moves the remaining A files to B; with B
    // unlisted, files already moved go back to A.
    if (champs.size() == 3 && champs[0] == QStringLiteral("renommer") && !champs[1].isEmpty() && !champs[2].isEmpty()) {
        // The list names the folder as it was saved: its files all go under that name.
        const bool fini = liste(champs[2]);
        const QString de = fini ? champs[1] : champs[2], vers = fini ? champs[2] : champs[1];
        for (const QString &s : suffixesDossier())
            if (QFileInfo::exists(dossierServeur + de + s) && !QFileInfo::exists(dossierServeur + vers + s)
                && !deplacer(dossierServeur + de + s, dossierServeur + vers + s, dossierServeur))
                beep();
    } else if (champs.size() == 2 && champs[0] == QStringLiteral("supprimer") && !champs[1].isEmpty() && !liste(champs[1])) {
        supprimerFichiers(champs[1]);
    }
    // The note goes in every case, a malformed or unreadable one included, so it is acted on at
    // most once.
    QFile::remove(chemin);
}

bool TDossiersLocaux::lireJournal(const QString &chemin, QByteArray &journal)
{
    QFile f(chemin);
    // A present file that cannot be read or is shorter than the header fails; a missing file
    // leaves journal empty.
    if (f.exists() && (!f.open(QIODevice::ReadOnly) || (journal = f.readAll()).size() < journal::kTailleEntete)) {
        beep();
        return false;
    }
    if (journal.isEmpty())
        journal = journal::entete(0);
    return true;
}

bool TDossiersLocaux::RetirerDuDossier(TUnForum &dossier, int numero)
{
    const QString base = m_serveur.fichierForum(dossier, QString());
    // Message numbers start at 1.
    if (base.isEmpty() || numero <= 0)
        return false;
    const QString chemin = base + QStringLiteral("-syn.vrx");
    // A journal set aside by an opening that never closed keeps its records.
    if (!journal::reunirFichier(chemin)) {
        beep();
        return false;
    }
    QByteArray journal;
    if (!lireJournal(chemin, journal))
        return false;
    // Appends a removal record for numero; the body file is not touched here.
    journal::ecrireDisparu(journal, numero, true);
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    if (!replaceFile(chemin, journal)) {
        beep();
        return false;
    }
    // The list is only flagged for saving, not saved here.
    dossier.Total = std::max(0, dossier.Total - 1);
    m_serveur.ModifDossiers = true;
    m_serveur.ModifForums = true;
    return true;
}

QByteArray TDossiersLocaux::sujetCombine(QByteArrayView sujet)
{
    // Subjects of five bytes or fewer, or not ending in ")" or "]", come back unchanged.
    if (sujet.size() <= 5 || !(sujet.endsWith(')') || sujet.endsWith(']')))
        return sujet.toByteArray();
    qsizetype fin = sujet.size() - 1;  // the closing bracket
    qsizetype i = fin - 1;
    // Walks back over digits, "/", "(" and "[". Example: "Photo (1/3)" stops at the space and
    // gives "Photo " with its trailing space.
    while (i >= 0 && (sujet[i] == '(' || sujet[i] == '[' || sujet[i] == '/' || (sujet[i] >= '0' && sujet[i] <= '9')))
        --i;
    return sujet.first(i + 1).toByteArray();
}

bool TDossiersLocaux::AjouterAuDossier(TUnForum &dossier, const TUnMessageMem *source, const QByteArray &article,
                                       int remplace, bool combine, QByteArrayView racine, QByteArrayView references,
                                       double date)
{
    const QString base = m_serveur.fichierForum(dossier, QString());
    if (base.isEmpty())
        return false;
    const QString cheminJournal = base + QStringLiteral("-syn.vrx");
    // A journal set aside by an opening that never closed keeps its records.
    if (!journal::reunirFichier(cheminJournal)) {
        beep();
        return false;
    }

    // What the folder holds now: its files and its journal, looked at without changing them.
    TUnForum copie = dossier;
    // Opened read-only on a copy, so the registry's own entry is not changed by the read.
    TMonForum existant(m_ctx);
    existant.LectureSeule = true;
    existant.Ouvrir(&copie, ForumFichiers{base});
    if (source) {
        const TUnMessageMem *deja = existant.MessageSelonID(source->MessageID());
        // A duplicate is refused only when the same Message-ID is a normal message other than the
        // one being replaced.
        if (deja && deja->Etat == emNormal && deja->Numero != remplace) {
            beep();
            return false;
        }
    }
    QByteArray ancienJournal;
    {
        QFile f(cheminJournal);
        // Same checks as lireJournal, but the original bytes are kept for the undo below.
        if (f.exists() && (!f.open(QIODevice::ReadOnly) || (ancienJournal = f.readAll()).size() < journal::kTailleEntete)) {
            beep();
            return false;
        }
    }
    int32_t dernierJournal = 0;
    QByteArray journal = ancienJournal.isEmpty() ? journal::entete(0) : ancienJournal;
    journal::lireEntete(journal, dernierJournal);
    // The next number is above the journal header, the store's highest and the list counter.
    // Example: 12, 10 and 11 give 13.
    int numero = std::max({dernierJournal, existant.DernierNumMessage(), dossier.DernierMessageLocal}) + 1;
    // The read-only view is left with Ouvrir() before any file is written.
    existant.Ouvrir();

    journal::TNouvelArticle a;
    a.DejaLu = true;
    if (source) {
        a.MessageID = source->MessageID().toByteArray();
        a.Sujet = source->Sujet().toByteArray();
        a.Emetteur = source->Emetteur().toByteArray();
        a.Date = source->Date;
        a.Taille = source->Taille;
        a.NbLigne = source->NbLigne;
    } else {
        // The header ends at the first blank line, found first with CRLF and then with LF.
        qsizetype fin = article.indexOf("\r\n\r\n");
        if (fin < 0)
            fin = article.indexOf("\n\n");
        const QByteArrayView entete = QByteArrayView(article).first(fin < 0 ? article.size() : fin);
        a.MessageID = champEntete(entete, "Message-ID");
        a.Sujet = champEntete(entete, "Subject");
        a.Emetteur = champEntete(entete, "From");
        // The size is capped at INT32_MAX.
        a.Taille = int32_t(std::min<qsizetype>(article.size(), INT32_MAX));
        // Counts the newlines from the header's end onward, less one.
        a.NbLigne = fin < 0 ? 0 : int32_t(QByteArrayView(article).sliced(fin).count('\n')) - 1;
    }
    // A given date is used only without a source; a source keeps its own date.
    if (!source && date > 0)
        a.Date = date;
    if (a.Date <= 0)
        a.Date = dates::toDays(m_ctx.now());
    if (combine)
        a.Sujet = sujetCombine(a.Sujet);
    a.References = references.toByteArray();
    // Without a root the message is its own root.
    a.Racine = racine.isEmpty() ? a.MessageID : racine.toByteArray();

    // The body first: until the journal names it, it belongs to no message. A body left under
    // this number by a copy cut short is someone else's: the next free number is taken.
    TGestionFichierMessage corps(m_ctx.notifier);
    QDir().mkpath(base);
    corps.setDossier(base + u'/');
    // Numbers whose body file already exists are skipped.
    while (corps.Present(numero, a.Date))
        ++numero;
    a.Numero = numero;
    const bool corpsOk = corps.Ecrire(numero, a.Date, article);
    corps.Fermer();
    if (!corpsOk) {
        beep();
        return false;
    }

    journal::ecrireNouveau(journal, a, true);
    // The replaced copy's removal goes into the same journal write as the new record.
    if (remplace > 0)
        journal::ecrireDisparu(journal, remplace, true);
    // The header records numero as the highest number given.
    journal::majEntete(journal, numero);
    if (!replaceFile(cheminJournal, journal)) {
        beep();
        return false;
    }

    // The journal holds the message now; the counters follow in the folder list (a list saved
    // late is mended from the journal at the next start).
    const TUnForum avant = dossier;
    dossier.DernierMessageXOver = numero;
    dossier.DernierMessageLocal = numero;
    dossier.PlusGrandNumero = numero;
    dossier.NumeroMemo = numero;
    // A replacement keeps the total, since one message takes another's place.
    if (remplace <= 0)
        ++dossier.Total;
    if (!enregistrer(true)) {
        // Undone: the journal as it was, its highest number kept so this one is never given again.
        dossier = avant;
        QByteArray retour = ancienJournal.isEmpty() ? journal::entete(0) : ancienJournal;
        journal::majEntete(retour, numero);
        replaceFile(cheminJournal, retour);
        beep();
        return false;
    }
    m_serveur.ModifDossiers = true;
    m_serveur.ModifForums = true;
    return true;
}

} // namespace vostrel
