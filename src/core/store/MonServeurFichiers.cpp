// TMonServeur: loading and saving of the list files, the group lists, the weekly backup and the
// passwords' way to and from the secret store.
#include "store/MonServeur.h"

#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/LignesRegistre.h"
#include "store/SecretStore.h"
#include "shell/SystemText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>

namespace vostrel {

using listfile::Document;
using listfile::DocumentWriter;
using listfile::LineReader;
using listfile::LineWriter;
using listfile::LoadStatus;

// Builds a server's group-list path by appending "forums-<code>.vrx" directly to repDonnees(). For
// example, code 3 gives repDonnees() + "forums-3.vrx". ChargerListeForums reads this file and
// EnregistrerListeForums writes it.
QString TMonServeur::cheminListeForums(int serveur) const
{
    return repDonnees() + QStringLiteral("forums-%1.vrx").arg(serveur);
}

// Gives the path of a server's pending new-groups file, named in the same way as the group list.
// EnregistrerNouveauxForums appends to it, and fusionnerNouveauxForums merges it into the list and
// then removes it.
QString TMonServeur::cheminNouveauxForums(int serveur) const
{
    return repDonnees() + QStringLiteral("nouv-forums-%1.vrx").arg(serveur);
}

void TMonServeur::setActive(bool active)
{
    // Setting the current state again does nothing, so a second activation never reloads the lists
    // over unsaved changes.
    if (active == m_active)
        return;
    if (active) {
        initRepertoires();
        // A secret store is created and owned here only when none was supplied. m_secrets is the
        // pointer the rest of the file uses, whichever store it designates.
        if (!m_secrets) {
            m_secretsPropres = createSecretStore(m_ctx);
            m_secrets = m_secretsPropres.get();
        }
        charger();
        // The flag is set only after charger returns. Deactivating saves everything before the
        // flag drops.
        m_active = true;
    } else {
        enregistrer();
        m_active = false;
    }
}

void TMonServeur::charger()
{
    // Loading runs in a fixed order. Servers come first, and with them the forums and passwords.
    // Then comes the migration rewrite, then the weekly backup. The backup therefore copies files
    // already written without clear passwords.
    emit NotifyLecture(etServeurs);
    chargerServeurs();
    if (m_aMigrer) {
        // Clear passwords of an older file are now in the secret store: rewrite the files without
        // them at once, even for a reading-only registry, or the next backup would copy them.
        enregistrerServeurs();
        enregistrerForumsSuivi(false);
    }
    // The flag is cleared whether or not a rewrite happened. A later load rewrites the lists only
    // if it migrates passwords of its own.
    m_aMigrer = false;
    sauvegardeHebdomadaire();
    // The annex stages load in this order, each announced with NotifyLecture. A stage runs only
    // when it is registered with a loading callback.
    for (Etape e : {etFormulations, etSignatures, etRegles, etMultiForums, etDossiersLocaux}) {
        emit NotifyLecture(e);
        const auto it = m_annexes.constFind(int(e));
        if (it != m_annexes.constEnd() && it->charger)
            it->charger();
    }
}

void TMonServeur::chargerServeurs()
{
    // All three folders exist before any read, so later saves and backups never meet a missing
    // directory.
    QDir().mkpath(repDonnees());
    QDir().mkpath(repDossiers());
    QDir().mkpath(repBackup());
    // The server list and the default server are reset first. A reload therefore never mixes old
    // records with new ones.
    m_serveurs.clear();
    m_defaut = TUnServeur();
    m_defaut.Code = -1;
    m_defaut.EntetesDefaut = false;

    const QString chemin = cheminServeurs();
    // Runs before the read, so the read sees the file as restoreIfHalfSaved leaves it.
    m_fichiers.restoreIfHalfSaved(listfile::fcServeurs, chemin);
    Document doc;
    LoadStatus st = m_fichiers.read(chemin, doc, registre::kVersionServeurs);
    if (st == LoadStatus::Missing)
        st = m_fichiers.read(m_repTravail + QStringLiteral("Forums/serveurs.vrx"), doc, registre::kVersionServeurs);
    if (st == LoadStatus::Refused) {
        // Without the servers every forum would be dropped: keep the forum file as it is too.
        m_fichiers.refuse(chemin);
        // Both paths are marked refused. chargerForums then checks the forum file's mark and skips
        // reading it.
        m_fichiers.refuse(cheminForumsSuivi());
        journal(QStringLiteral("liste des serveurs refusée : ") + chemin);
        beep();
    }
    // When no file was loaded, the current version is assumed. An empty or refused list is then
    // parsed and written as the current format.
    VersionServeur = st == LoadStatus::Loaded ? doc.version : registre::kVersionServeurs;

    registre::LectureServeur options;
    options.version = VersionServeur;
    options.charsetsDefaut = CharsetsDefaut();
    bool defautLu = false;
    // Any server whose DateNouveauxForums falls at or before this local moment takes a date from
    // its group-list file instead. The new date is the day before that file's last modification.
    // For example, a list modified on the 10th gives the 9th. Without such a file, the date stays
    // as read.
    const QDateTime limite(QDate(2002, 12, 30), QTime(23, 59, 59), Qt::LocalTime);
    for (const QString &ligne : std::as_const(doc.lines)) {
        // The parser gets the number of servers kept so far. This count grows as lines are
        // accepted.
        options.nombreServeurs = NbServeur();
        TUnServeur s = registre::lireServeur(ligne, options);
        // Any negative code marks the default server's line. It is stored with code -1, and if
        // there are several such lines, the last one read wins.
        if (s.Code < 0) {
            s.Code = -1;
            m_defaut = s;
            defautLu = true;
            continue;
        }
        // The first line read for a code wins. Later duplicates and codes above 9999 are dropped
        // before their folder is created.
        if (ServeurSelonCode(s.Code) || s.Code > 9999)
            continue;  // a second line for a code would share the first one's folder
        if (s.DateNouveauxForums <= dates::toDays(limite)) {
            const QFileInfo liste(cheminListeForums(s.Code));
            if (liste.exists())
                s.DateNouveauxForums = dates::toDays(liste.lastModified().addDays(-1));
        }
        QDir().mkpath(repServeur(s.Code));
        m_serveurs.push_back(std::make_unique<TUnServeur>(s));
    }
    // Without a default line, a default is built. It copies the identity fields of the first
    // server kept in file order, since sorting happens later. It then gets fixed connection
    // settings: port 119, no news or SMTP address, the Date header, and the default charsets.
    if (!defautLu) {
        TUnServeur d;
        d.Code = -1;
        d.EntetesDefaut = false;
        if (!m_serveurs.empty()) {
            const TUnServeur &p = *m_serveurs.front();
            d.SignatureAleatoire = p.SignatureAleatoire;
            d.SignatureDefaut = p.SignatureDefaut;
            d.Nom = p.Nom;
            d.Organisation = p.Organisation;
            d.ReplyTo = p.ReplyTo;
            d.Email = p.Email;
            d.EmailCourrier = p.EmailCourrier;
            d.Signature = p.Signature;
            d.XFace = p.XFace;
            d.NumeroICQ = p.NumeroICQ;
        }
        d.Port = 119;
        d.Adresse.clear();
        d.ServeurSMTP.clear();
        d.EnteteDate = true;
        d.Charsets = CharsetsDefaut();
        d.CharsetToujours = true;
        m_defaut = d;
    }
    // The order matters. Forums are filtered against the servers just loaded, and lireSecrets
    // needs both lists in place.
    chargerForums();
    trierServeurs();
    lireSecrets();
}

void TMonServeur::chargerForums()
{
    m_forums.clear();
    m_serveurListe = -1;
    m_numeroMax = 0;
    // Version 0 marks the first format. In it, forum names, numbers and statuses come from the
    // older "forums.vrx", and every record from it is taken as subscribed and not new.
    const bool premierFormat = VersionServeur == 0;
    if (premierFormat) {
        const QString ancien = m_repTravail + QStringLiteral("Forums/forums.vrx");
        m_fichiers.restoreIfHalfSaved(listfile::fcForums, ancien);
        Document doc;
        m_fichiers.read(ancien, doc);
        for (const QString &ligne : std::as_const(doc.lines)) {
            LineReader r(ligne);
            TUnForum m;
            m.Serveur = r.integer();
            m.Numero = r.integer();
            m.Nom = r.text();
            m.Statut = registre::lireStatut(r.raw());
            m.NomLocal = r.text();
            // A forum with no local name shows its group name instead.
            if (m.NomLocal.isEmpty())
                m.NomLocal = m.Nom;
            auto f = std::make_unique<TUnForum>(nouveauForum(m));
            f->Nouveau = false;
            f->Abonne = true;
            m_forums.push_back(std::move(f));
        }
    }
    // When the forum file was refused at load, the function returns at once. Nothing is read from
    // it and the steps below do not run.
    if (m_fichiers.isRefused(cheminForumsSuivi()))
        return;
    QString chemin = cheminForumsSuivi();
    // The older location is used only when neither the current file nor its backup path exists. A
    // backup left by an interrupted save therefore takes precedence over the old file.
    if (!QFileInfo::exists(chemin) && !QFileInfo::exists(listfile::SafeListFiles::backupPath(chemin))
        && QFileInfo::exists(m_repTravail + QStringLiteral("Forums/forums-suivi.vrx")))
        chemin = m_repTravail + QStringLiteral("Forums/forums-suivi.vrx");
    lireForumsSuivi(chemin, premierFormat);

    // Forums whose server code is not loaded, or is negative, are dropped.
    std::erase_if(m_forums, [this](const auto &f) { return !ServeurSelonCode(f->Serveur) || f->Serveur < 0; });
    // Numbers must be unique among subscribed forums: a damaged file gets fresh ones.
    QSet<int> vus;
    // m_numeroMax is first set to the highest number present. Any number below 1, or already seen,
    // then gets the next one above it. For example, numbers 3, 3, 0 become 3, 4, 5.
    for (const auto &f : m_forums)
        m_numeroMax = qMax(m_numeroMax, f->Numero);
    for (auto &f : m_forums) {
        if (f->Numero < 1 || vus.contains(f->Numero))
            f->Numero = ++m_numeroMax;
        vus.insert(f->Numero);
    }
    trierForums();
    renumeroterOrdres();
}

void TMonServeur::lireForumsSuivi(const QString &chemin, bool sansServeur)
{
    m_fichiers.restoreIfHalfSaved(listfile::fcForumsSuivi, chemin);
    Document doc;
    const LoadStatus st = m_fichiers.read(chemin, doc, registre::kVersionForumsSuivi);
    // As with the servers, a file that did not load is treated as the current version.
    VersionForumSuivi = st == LoadStatus::Loaded ? doc.version : registre::kVersionForumsSuivi;
    registre::LectureForum options;
    options.version = VersionForumSuivi;
    options.versionServeurs = VersionServeur;
    options.sansServeur = sansServeur;
    for (const QString &ligne : std::as_const(doc.lines)) {
        if (sansServeur) {
            // The first format has no server field: a line completes the forum of the same number
            // read from "forums.vrx", or belongs to the only server of that time.
            const int numero = LineReader(ligne).integer();
            // In the first format, a line whose number matches a forum from "forums.vrx" completes
            // that record in place.
            if (TUnForum *f = ForumSelonNumero(numero)) {
                registre::lireForum(ligne, *f, options);
                continue;
            }
            // When no server is loaded, an unmatched first-format line has no server to join and
            // is skipped.
            if (m_serveurs.empty())
                continue;
            TUnForum f;
            f.Serveur = m_serveurs.front()->Code;
            registre::lireForum(ligne, f, options);
            m_forums.push_back(std::make_unique<TUnForum>(f));
            continue;
        }
        TUnForum f;
        registre::lireForum(ligne, f, options);
        m_forums.push_back(std::make_unique<TUnForum>(f));
    }
}

namespace {

// Owner read and write only. Backup copies get these permissions, and cleaned old backups are
// reduced to them.
constexpr QFileDevice::Permissions kProprietaireSeul = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The bytes of a servers or forums list with every password field emptied, lines and comments
// otherwise as they were. *version gets the file's version.
QByteArray sansMotsDePasse(const QByteArray &bytes, bool forums, bool sansServeur, int *version = nullptr)
{
    // The split is on '\n' only. Each line keeps note of a trailing '\r' so it can be put back,
    // and blank or ';' lines pass through untouched. A line is replaced only when the helper sets
    // its flag, so every other line stays byte for byte.
    QList<QByteArray> lignes = bytes.split('\n');
    int v = 0;
    bool avantDonnees = true;
    for (QByteArray &ligne : lignes) {
        const bool cr = ligne.endsWith('\r');
        const QByteArray corps = cr ? ligne.chopped(1) : ligne;
        if (corps.isEmpty() || corps.startsWith(';'))
            continue;
        // "VERSION=" counts only before the first data line, and mid(8) skips exactly that prefix.
        // With no such line, v stays 0, and data lines are parsed as that version.
        if (avantDonnees && corps.startsWith("VERSION=")) {
            v = listfile::parseInteger(QString::fromLatin1(corps.mid(8)));
            avantDonnees = false;
            continue;
        }
        avantDonnees = false;
        const QString texte = QString::fromUtf8(corps);
        bool vide = false;
        const QString propre = forums ? registre::sansMotDePasseForum(texte, v, sansServeur, &vide)
                                      : registre::sansMotDePasseServeur(texte, v, &vide);
        if (vide)
            ligne = propre.toUtf8() + (cr ? "\r" : "");
    }
    // The version pointer is optional. nettoyerSauvegardes passes it for the servers copy and uses
    // the result for that day's forum copy.
    if (version)
        *version = v;
    return lignes.join('\n');
}

} // namespace

void TMonServeur::sauvegardeHebdomadaire()
{
    // The QDate dayOfWeek() value runs from 1 (Monday) to 7, so it indexes this table after
    // subtracting 1. For example, Wednesday (3) gives the prefix "Mer-". This keeps at most seven
    // rotating sets.
    static const char *const jours[] = {"Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"};
    const QDateTime maintenant = m_ctx.now();
    QDir().mkpath(repBackup());
    // Old copies are cleaned before the new ones are taken. A set skipped below is still cleaned
    // this way.
    nettoyerSauvegardes();
    const QString jour = QString::fromLatin1(jours[maintenant.date().dayOfWeek() - 1]);
    const QString prefixe = repBackup() + jour + u'-';
    const QFileInfo temoin(prefixe + QStringLiteral("serveurs.vrx"));
    // The servers copy dates the whole set. A copy less than four days old, in either direction,
    // keeps the set as it is. A week-old copy (7 days) is retaken, so repeated starts on the same
    // weekday do not rewrite it.
    if (temoin.exists() && qAbs(temoin.lastModified().date().daysTo(maintenant.date())) < 4)
        return;
    for (const QString &nom : {QStringLiteral("serveurs.vrx"), QStringLiteral("forums-suivi.vrx"),
                              QStringLiteral("msg-multi-forums.vrx")}) {
        const QString source = repDonnees() + nom;
        const QString copie = prefixe + nom;
        // The old copy is removed first. If it cannot be removed, that file is skipped with a beep
        // and the old copy stays.
        if (QFileInfo::exists(copie) && !QFile::remove(copie)) {
            beep();
            continue;
        }
        if (!QFileInfo::exists(source))
            continue;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            beep();
            continue;
        }
        QByteArray bytes = in.readAll();
        in.close();
        // Passwords never reach a backup, even from a list that could not be rewritten.
        if (nom != QStringLiteral("msg-multi-forums.vrx"))
            bytes = sansMotsDePasse(bytes, nom == QStringLiteral("forums-suivi.vrx"), VersionServeur == 0);
        QFile out(copie);
        // Permissions are narrowed before any byte is written. On any failure the partial copy is
        // removed, so a day never keeps a truncated file.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !out.setPermissions(kProprietaireSeul)
            || out.write(bytes) != bytes.size() || !out.flush()) {
            out.close();
            QFile::remove(copie);
            beep();
            continue;
        }
        // The copy's date says when the backup was taken.
        out.setFileTime(maintenant, QFileDevice::FileModificationTime);
    }
}

void TMonServeur::nettoyerSauvegardes()
{
    // Backups taken by earlier versions may hold passwords in clear and be readable by all: clean
    // them the first time they are met, keeping their date (it says when the backup was taken).
    const QDir dir(repBackup());
    QStringList jours;
    for (const QString &nom : dir.entryList({QStringLiteral("*-serveurs.vrx"), QStringLiteral("*-forums-suivi.vrx")},
                                            QDir::Files)) {
        // The day prefix runs up to and including the first '-'. For example, "Mar-serveurs.vrx"
        // gives "Mar-". Each prefix is collected once.
        const QString jour = nom.left(nom.indexOf(u'-') + 1);
        if (!jours.contains(jour))
            jours << jour;
    }
    for (const QString &jour : std::as_const(jours)) {
        // The servers copy comes first in each set. Its version therefore decides whether that
        // day's forum copy is read without a server field. If the servers copy is missing, the
        // current version is assumed.
        int versionServeurs = registre::kVersionServeurs;
        const QStringList jeu = {jour + QStringLiteral("serveurs.vrx"), jour + QStringLiteral("forums-suivi.vrx"),
                                 jour + QStringLiteral("msg-multi-forums.vrx")};
        for (const QString &fichier : jeu) {
            const QString chemin = dir.filePath(fichier);
            QFile f(chemin);
            if (!f.exists())
                continue;
            // The date is taken before any rewrite so it can be restored afterwards.
            const QFileInfo info(chemin);
            const QDateTime date = info.lastModified();
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            f.close();
            QByteArray propre = bytes;
            // Only the two list copies are stripped. The messages copy goes through the permission
            // step alone.
            if (fichier.endsWith(QStringLiteral("-serveurs.vrx")))
                propre = sansMotsDePasse(bytes, false, false, &versionServeurs);
            else if (fichier.endsWith(QStringLiteral("-forums-suivi.vrx")))
                propre = sansMotsDePasse(bytes, true, versionServeurs == 0);
            if (propre != bytes) {
                // Replaced whole or not at all: a cut write must not cost the backup.
                QSaveFile neuf(chemin);
                if (!neuf.open(QIODevice::WriteOnly) || neuf.write(propre) != propre.size() || !neuf.flush()
                    || !neuf.commit()) {
                    neuf.cancelWriting();
                    journal(QStringLiteral("sauvegarde non nettoyée : ") + chemin);
                    beep();
                }
            }
            // Any group or other bit reduces the file to owner read and write. This applies to all
            // three files of a set, whether or not their content changed.
            constexpr QFileDevice::Permissions autres = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            if (info.permissions() & autres)
                f.setPermissions(kProprietaireSeul);
            // The modification date is put back only when the content was rewritten. It has to be,
            // since the next backup's freshness check depends on it.
            if (propre != bytes && f.open(QIODevice::ReadWrite)) {
                f.setFileTime(date, QFileDevice::FileModificationTime);
                f.close();
            }
        }
    }
}

bool TMonServeur::enregistrer(bool force, bool sauvegardeAuto)
{
    // IgnoreModif makes a save a no-op that reports success, unless the caller forces it.
    if (IgnoreModif && !force)
        return true;
    // A password that could not be stored fails the save; the lists are written all the same.
    bool ok = synchroniserSecrets();
    // Each step's call sits left of "&& ok", so every file is written even after an earlier
    // failure. The result is false if any step failed.
    ok = enregistrerServeurs() && ok;
    // An annex stage is saved only if registered with a saving callback. Its result joins ok the
    // same way.
    const auto annexe = [this, force, &ok](Etape e) {
        const auto it = m_annexes.constFind(int(e));
        if (it != m_annexes.constEnd() && it->enregistrer)
            ok = it->enregistrer(force) && ok;
    };
    annexe(etDossiersLocaux);
    // The loaded group list is written but stays loaded, because liberer is false.
    if (m_serveurListe != -1)
        EnregistrerListeForums(m_serveurListe, false);
    annexe(etMultiForums);
    ok = enregistrerForumsSuivi(sauvegardeAuto) && ok;
    annexe(etFormulations);
    annexe(etSignatures);
    annexe(etRegles);
    return ok;
}

bool TMonServeur::enregistrerServeurs()
{
    DocumentWriter w;
    // The header comments come before the version line. That keeps "VERSION=" ahead of the first
    // data line, as sansMotsDePasse expects.
    w.comment(QStringLiteral("; Une ligne commençant par ; est en commentaire"))
        .comment(QStringLiteral("; Important : pour la signature et pour le XFace, remplacer #10 par #1, #13 par #2 et #9 par #3"))
        .comment(QStringLiteral("; Première ligne : indique la version (NE PAS MODIFIER)"))
        .version(registre::kVersionServeurs)
        .comment(QStringLiteral("; Liste des serveurs (-1 = serveur par défaut)"))
        .line(registre::ecrireServeur(m_defaut));
    for (const auto &s : m_serveurs)
        if (s->VraiServeur)
            w.line(registre::ecrireServeur(*s));
    return m_fichiers.save(cheminServeurs(), w.bytes());
}

bool TMonServeur::enregistrerForumsSuivi(bool sauvegardeAuto)
{
    // An empty list is not written (the file keeps what it has), unless forums were removed with
    // their server: a later server given the same code would find them again.
    if (m_forums.empty() && !m_forumsRetires)
        return true;
    DocumentWriter w;
    w.comment(QStringLiteral("; Une ligne commencant par ; est en commentaire"))
        .comment(QStringLiteral("; Première ligne : indique la version (NE PAS MODIFIER)"));
    // An automatic save stamps its time as a comment, which readers skip.
    if (sauvegardeAuto)
        w.comment(QStringLiteral("; Sauvegarde auto : ") + dates::toIsoText(m_ctx.now()));
    w.version(registre::kVersionForumsSuivi);
    for (const auto &f : m_forums) {
        // A forum is written only if it is subscribed and its server is known, non-negative and
        // flagged VraiServeur.
        const TUnServeur *s = f->Serveur >= 0 ? ServeurSelonCode(f->Serveur) : nullptr;
        if (f->Abonne && s && s->VraiServeur)
            w.line(registre::ecrireForum(*f));
    }
    const bool ok = m_fichiers.save(cheminForumsSuivi(), w.bytes());
    // The flag is cleared only once the file is saved. A failed write keeps the emptied list
    // pending for the next save.
    if (ok)
        m_forumsRetires = false;
    return ok;
}

// ---------------------------------------------------------------- passwords

void TMonServeur::migrerSecret(const QString &cle, QString &motDePasse)
{
    // The password read in clear is written to the store. On success it is recorded as known, so
    // synchroniserSecrets will not write it again, and m_aMigrer makes charger rewrite the lists.
    // On failure only a log line is written. The password stays in memory and in the list file.
    if (m_secrets && m_secrets->write(cle, motDePasse)) {
        m_secretsConnus.insert(cle, motDePasse);
        m_aMigrer = true;
    } else {
        journal(QStringLiteral("mot de passe non transféré : ") + cle);
    }
}

void TMonServeur::lireSecrets()
{
    // m_secretsConnus mirrors what the store is known to hold after this load. synchroniserSecrets
    // compares against it to skip unchanged passwords.
    m_secretsConnus.clear();
    const auto lire = [this](const QString &cle, QString &motDePasse, bool attendu) {
        // A password present in the file always goes to migration. An empty one is looked up in
        // the store only when a login is expected: the default needs a non-empty Login, and the
        // others need LoginRequis.
        if (!motDePasse.isEmpty()) {
            migrerSecret(cle, motDePasse);
            return;
        }
        if (!attendu || !m_secrets)
            return;
        QString valeur;
        // A failed read leaves the password empty and unrecorded. The next synchronisation then
        // sees any value typed since then as a change.
        if (m_secrets->read(cle, valeur) == SecretStore::Status::Ok) {
            motDePasse = valeur;
            m_secretsConnus.insert(cle, valeur);
        }
    };
    lire(cleSecretServeur(-1), m_defaut.MotDePasse, !m_defaut.Login.isEmpty());
    for (auto &s : m_serveurs)
        lire(cleSecretServeur(s->Code), s->MotDePasse, s->LoginRequis);
    for (auto &f : m_forums)
        lire(cleSecretForum(*f), f->MotDePasse, f->LoginRequis);
}

bool TMonServeur::synchroniserSecrets()
{
    // Without a store there is nothing to keep in step, and the save succeeds.
    if (!m_secrets)
        return true;
    bool ok = true;
    const auto accorder = [this, &ok](const QString &cle, const QString &voulu, const QString &proprietaire) {
        // A missing key reads as an empty string. An empty wanted value with nothing known
        // therefore makes no store call at all.
        if (m_secretsConnus.value(cle) == voulu)
            return;
        // An empty wanted value removes the key, and any other value writes it. For example, a
        // server with a password but LoginRequis false asks for removal.
        if (voulu.isEmpty() ? m_secrets->remove(cle) : m_secrets->write(cle, voulu)) {
            if (voulu.isEmpty())
                m_secretsConnus.remove(cle);
            else
                m_secretsConnus.insert(cle, voulu);
            return;
        }
        // The list files never hold it: a password the store refused is gone at the next start.
        ok = false;
        journal(QStringLiteral("mot de passe non enregistré : ") + cle);
        if (m_ctx.notifier)
            m_ctx.notifier->error(rsf("[secret01]Le mot de passe de \"%s\" n'a pas pu être enregistré (%s).",
                                      {proprietaire, m_secrets->kind()}),
                                  true);
    };
    // The default server is always synchronised. Its label in the error message is the SMTP
    // server, or "SMTP" when that is empty.
    accorder(cleSecretServeur(-1), m_defaut.MotDePasse,
             m_defaut.ServeurSMTP.isEmpty() ? QStringLiteral("SMTP") : m_defaut.ServeurSMTP);
    // Servers not flagged VraiServeur and unsubscribed forums are skipped, so their store entries
    // are left as they are.
    for (const auto &s : m_serveurs)
        if (s->VraiServeur)
            accorder(cleSecretServeur(s->Code), s->LoginRequis ? s->MotDePasse : QString(), s->Adresse);
    for (const auto &f : m_forums)
        if (f->Abonne)
            accorder(cleSecretForum(*f), f->LoginRequis ? f->MotDePasse : QString(), f->Nom);
    return ok;
}

// ---------------------------------------------------------------- group lists

bool TMonServeur::ChargerListeForums(int serveur)
{
    // Negative codes and unknown servers are refused. Otherwise any list already loaded is saved
    // and released first, and every unsubscribed record is dropped before the new list is read.
    TUnServeur *s = ServeurSelonCode(serveur);
    if (!s || serveur < 0)
        return false;
    if (m_serveurListe != -1)
        EnregistrerListeForums(m_serveurListe, true);
    std::erase_if(m_forums, [](const auto &f) { return !f->Abonne; });

    const QString chemin = cheminListeForums(serveur);
    m_fichiers.restoreIfHalfSaved(listfile::fcForums, chemin);
    // Every line is looked up among the subscribed forums of the server: by folded name, not by
    // walking them (100,000 lines times the subscribed ones).
    QHash<QString, TUnForum *> abonnes;
    // Only the first subscribed forum under each case-folded name enters the index. Any later one
    // with the same folded name gets no description from the list.
    for (const auto &f : m_forums)
        if (f->Abonne && f->Serveur == serveur && !abonnes.contains(f->Nom.toCaseFolded()))
            abonnes.insert(f->Nom.toCaseFolded(), f.get());
    TUnForum m;
    m.Serveur = serveur;
    Document doc;
    // The record m is reused for every line. Lines with an empty name are skipped. A name matching
    // a subscribed forum only updates that forum's description. Any other name is added through
    // AjouterForum, marked not new, with its description.
    m_fichiers.readLines(chemin, doc, [&](QStringView ligne) {
        LineReader r(ligne);
        m.Numero = r.integer();
        m.Nom = r.text();
        if (m.Nom.isEmpty())
            return;
        m.Statut = registre::lireStatut(r.field());
        QString description = r.text();
        // With no subscribed forums, the case folding is skipped for every line.
        if (TUnForum *abonne = abonnes.isEmpty() ? nullptr : abonnes.value(m.Nom.toCaseFolded())) {
            abonne->Description = std::move(description);
            return;
        }
        m.NomLocal = m.Nom;
        TUnForum *f = AjouterForum(m);
        f->Nouveau = false;
        f->Description = std::move(description);
    });
    // fusion becomes true only if a new-groups file was read. Only then does RangerListeForums
    // remove duplicates.
    bool fusion = false;
    fusionnerNouveauxForums(serveur, fusion);
    // The server's new-groups flag is cleared once its list is loaded.
    s->NouveauxForums = false;
    RangerListeForums(fusion);
    m_serveurListe = serveur;
    return true;
}

void TMonServeur::RangerListeForums(bool dedoublonner)
{
    if (dedoublonner) {
        // The stable sort groups records by server and case-insensitive name. Within a name,
        // subscribed records come first, then list records, then entries from the new-groups file.
        std::stable_sort(m_forums.begin(), m_forums.end(), [](const auto &a, const auto &b) {
            if (a->Serveur != b->Serveur)
                return a->Serveur < b->Serveur;
            const int c = a->Nom.compare(b->Nom, Qt::CaseInsensitive);
            if (c != 0)
                return c < 0;
            if (a->Abonne != b->Abonne)
                return a->Abonne;
            return !a->IssuNouveauxForums && b->IssuNouveauxForums;
        });
        // One pass that keeps the first of each run: erasing one by one would be quadratic.
        size_t garde = 0;
        for (size_t i = 0; i < m_forums.size(); ++i) {
            if (garde > 0) {
                TUnForum &prec = *m_forums[garde - 1];
                const TUnForum &cur = *m_forums[i];
                // Only a new-groups entry can be dropped, and only when it follows a kept record
                // of the same server and name. That record is marked new instead. For example, a
                // subscribed "comp.lang.c" followed by a new-groups "Comp.Lang.C" leaves one
                // record flagged Nouveau. Two list records with the same name are both kept.
                if (cur.IssuNouveauxForums && cur.Serveur == prec.Serveur
                    && cur.Nom.compare(prec.Nom, Qt::CaseInsensitive) == 0) {
                    prec.Nouveau = true;
                    ModifForums = true;
                    continue;
                }
            }
            if (garde != i)
                m_forums[garde] = std::move(m_forums[i]);
            ++garde;
        }
        m_forums.resize(garde);
    }
    // Unsubscribed groups take the numbers after the subscribed ones, skipping any in use, in the
    // order of their old numbers. Worked on (number, record) pairs: the list keeps its order, which
    // is usually the sorted one already.
    QSet<int> pris;
    int precedent = 0;
    std::vector<std::pair<int, TUnForum *>> libres;
    for (const auto &f : m_forums) {
        if (f->Abonne) {
            pris.insert(f->Numero);
            precedent = qMax(precedent, f->Numero);
        } else {
            libres.emplace_back(f->Numero, f.get());
        }
    }
    const auto parNumero = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (!std::is_sorted(libres.begin(), libres.end(), parNumero))
        std::stable_sort(libres.begin(), libres.end(), parNumero);
    for (auto &[ancien, f] : libres) {
        int n = precedent + 1;
        while (pris.contains(n))
            ++n;
        f->Numero = n;
        precedent = n;
    }
    // m_numeroMax is raised to the last number given, so later additions start above it.
    m_numeroMax = qMax(m_numeroMax, precedent);
    trierForums();
    renumeroterOrdres();
}

void TMonServeur::RetirerListeForums(int serveur)
{
    // Only unsubscribed records of this server go. The list is marked modified only if at least
    // one was removed.
    if (std::erase_if(m_forums, [serveur](const auto &f) { return !f->Abonne && f->Serveur == serveur; }) > 0)
        ModifForums = true;
}

void TMonServeur::fusionnerNouveauxForums(int serveur, bool &fusion)
{
    const QString chemin = cheminNouveauxForums(serveur);
    Document doc;
    // A file that does not load leaves fusion untouched and changes nothing.
    if (m_fichiers.read(chemin, doc) != LoadStatus::Loaded)
        return;
    TUnServeur *s = ServeurSelonCode(serveur);
    static const QRegularExpression blancs(QStringLiteral("[ \\t]+"));
    for (const QString &brute : std::as_const(doc.lines)) {
        const QString ligne = listfile::unescape(brute);
        // "#DATE#" lines set the server's DateNouveauxForums. When several are present, the last
        // one that parses wins. The six-character prefix is cut before parsing.
        if (ligne.startsWith(QStringLiteral("#DATE#"))) {
            if (const auto d = dates::parseText(ligne.mid(6)); d && s)
                s->DateNouveauxForums = dates::toDays(*d);
            continue;
        }
        // Fields are split on runs of spaces or tabs. The first field is the group name, and the
        // fourth, lowercased, is the status. That field is empty when absent.
        const QStringList champs = ligne.split(blancs, Qt::SkipEmptyParts);
        // Names already known for this server are skipped, so a group already in the list is never
        // added twice from here.
        if (champs.isEmpty() || ForumSelonNom(serveur, champs[0], true))
            continue;
        TUnForum m;
        m.Serveur = serveur;
        m.Numero = m_numeroMax + 1;
        m.Nom = champs[0];
        m.NomLocal = champs[0];
        m.Statut = registre::lireStatut(champs.value(3).toLower());
        m.IssuNouveauxForums = true;
        AjouterForum(m);
    }
    // The file is removed once merged, and the list is marked modified even if no line was added.
    m_fichiers.remove(chemin);
    ModifForums = true;
    fusion = true;
}

bool TMonServeur::EnregistrerListeForums(int serveur, bool liberer)
{
    // Only the loaded list may be written: any other would lose its unsubscribed groups.
    if (serveur != m_serveurListe || serveur < 0)
        return false;
    bool ok = true;
    // Nothing is written unless the list changed and modifications are not ignored. Every record
    // of the server is written except those flagged HorsListe, subscribed ones included.
    if (ModifForums && !IgnoreModif) {
        const TUnServeur *s = ServeurSelonCode(serveur);
        DocumentWriter w;
        w.comment(QStringLiteral("; Liste des forums du serveur \"") + (s ? s->Adresse : QString()) + u'"');
        for (const auto &f : m_forums)
            if (f->Serveur == serveur && !f->HorsListe)
                w.line(LineWriter().integer(f->Numero).text(f->Nom).text(registre::ecrireStatut(f->Statut)).text(f->Description));
        ok = m_fichiers.save(cheminListeForums(serveur), w.bytes());
        if (ok)
            ModifForums = false;
    }
    // Releasing drops the unsubscribed records and unloads the list even when the save failed.
    if (liberer) {
        std::erase_if(m_forums, [](const auto &f) { return !f->Abonne; });
        m_serveurListe = -1;
    }
    return ok;
}

bool TMonServeur::EnregistrerNouveauxForums(int serveur, const QStringList &lignes)
{
    // Negative codes and unknown servers are refused before any file is touched.
    if (!ServeurSelonCode(serveur) || serveur < 0)
        return false;
    const QString chemin = cheminNouveauxForums(serveur);
    // Groups announced before and not merged yet stay in the file.
    Document ancien;
    // The earlier lines are copied as stored, since they are already escaped. Only the new lines
    // are escaped, and a date line closes each call. The file can thus hold several date lines,
    // and the merge keeps the last one.
    m_fichiers.read(chemin, ancien);
    DocumentWriter w;
    for (const QString &l : std::as_const(ancien.lines))
        w.line(l);
    for (const QString &l : lignes)
        w.line(listfile::escape(l));
    w.line(QStringLiteral("#DATE#") + dates::toIsoText(m_ctx.now()));
    return m_fichiers.save(chemin, w.bytes());
}

int TMonServeur::IntegrerDescriptifs(int serveur, const QByteArrayList &reponse)
{
    if (reponse.isEmpty())
        return 0;
    // The server's forums by name in byte order, subscribed first, new-groups entries last; an
    // index keeps the registry's own order, on which the look-up by name relies.
    struct Cle {
        QByteArray nom;
        TUnForum *f;
    };
    std::vector<Cle> forums;
    // Every description of this server is cleared first. Forums absent from the reply end up with
    // none.
    for (auto &f : m_forums)
        if (f->Serveur == serveur) {
            f->Description.clear();
            forums.push_back({f->Nom.toUtf8(), f.get()});
        }
    std::stable_sort(forums.begin(), forums.end(), [](const Cle &a, const Cle &b) {
        if (a.nom != b.nom)
            return a.nom < b.nom;
        if (a.f->Abonne != b.f->Abonne)
            return a.f->Abonne;
        return !a.f->IssuNouveauxForums && b.f->IssuNouveauxForums;
    });
    QByteArrayList lignes = reponse;
    // Sorting both sides by bytes allows one forward walk through the forums, instead of a search
    // for each line.
    std::sort(lignes.begin(), lignes.end());
    // The name ends at the first byte of value 32 or below. For example, "alt.test  Test group"
    // gives the name "alt.test", and the description starts after the run of blanks.
    const auto finNom = [](const QByteArray &l) {
        qsizetype i = 0;
        while (i < l.size() && uchar(l[i]) > 32)
            ++i;
        return i;
    };
    int integres = 0;
    size_t k = 0;
    for (const QByteArray &ligne : std::as_const(lignes)) {
        const qsizetype n = finNom(ligne);
        const QByteArrayView nom(ligne.constData(), n);
        while (k < forums.size() && QByteArrayView(forums[k].nom) < nom)
            ++k;
        // Once the forums are exhausted, no later line can match, since the lines are in ascending
        // order.
        if (k >= forums.size())
            break;
        // Names must match byte for byte, so a reply differing only in case is ignored.
        if (QByteArrayView(forums[k].nom) != nom)
            continue;
        qsizetype d = n;
        while (d < ligne.size() && uchar(ligne[d]) <= 32)
            ++d;
        QString texte = fromSystemBytes(QByteArrayView(ligne).sliced(d));
        // The description is cut to kDescriptionMax characters. A high surrogate left dangling at
        // the cut is dropped too, so no half character remains.
        if (texte.size() > kDescriptionMax) {
            texte.truncate(kDescriptionMax);
            if (texte.back().isHighSurrogate())
                texte.chop(1);
        }
        // Every entry of that name (a subscribed forum and its group-list twin) takes it.
        for (size_t e = k; e < forums.size() && forums[e].nom == forums[k].nom; ++e)
            forums[e].f->Description = texte;
        // The count is per name matched. A repeated line for the same name finds k already past it
        // and is skipped.
        ++integres;
        ++k;
        while (k < forums.size() && forums[k].nom == forums[k - 1].nom)
            ++k;
    }
    // The list is marked modified only when at least one description was taken.
    if (integres > 0)
        ModifForums = true;
    return integres;
}

} // namespace vostrel
