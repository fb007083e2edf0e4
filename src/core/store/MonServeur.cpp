/*
 * Registry of servers and forums. It owns the server list, a default server with code -1 kept
 * apart from that list, the forum list, the multi-forum list, and side lists that are loaded and
 * saved through functions registered per step. It turns forum names into file names under a folder
 * per server, and resolves settings that a forum inherits from its server and from the default
 * server. It also builds Message-IDs and drops stored passwords of removed servers. The forum list
 * is kept sorted subscribed-first, then by server, order and name; ForumSelonNom relies on that.
 * Changes that move forums re-sort, renumber orders and set ModifForums.
 */
#include "store/MonServeur.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/Adresses.h"


#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"
#include "store/LignesRegistre.h"
#include "store/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace vostrel {

// m_multi is built with the context and with this registry's m_fichiers, which it uses for its own
// saves.
TMonServeur::TMonServeur(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_fichiers(ctx.notifier), m_multi(std::make_unique<TMultiForums>(ctx, m_fichiers))
{
    // Pins the registry line formats this code reads and writes. Changing either version stops the
    // build until this code is revisited.
    static_assert(registre::kVersionServeurs == 5 && registre::kVersionForumsSuivi == 2);
    m_defaut.Code = -1;
    m_defaut.EntetesDefaut = false;
    // Usable before activation; OnInitRepertoire may still move them when the registry is loaded.
    m_repTravail = ctx.folders.workRoot;
    m_repInstallation = ctx.folders.installRoot.isEmpty() ? m_repTravail : ctx.folders.installRoot;
    // Save problems reported by m_fichiers go to the registry's hook as it stands at the time of
    // the call, so a hook set after construction is still used. With no hook, restaure keeps the
    // value the caller gave.
    m_fichiers.onProblemeSauvegarde = [this](int code, const QString &chemin, bool &restaure) {
        if (OnProblemeSauvegarde)
            OnProblemeSauvegarde(code, chemin, restaure);
    };
    ReglesMessages.OnSplitAddress = &SplitAddress;
    ReglesMessages.OnDecodeHeader = [this](const QString &entete) {
        QString texte = entete;
        DecoderEntete(texte);
        return texte;
    };
    // Gives a decoder for another thread. It is empty when a charset hook is set, the identity
    // when there is no decoder, and otherwise a function holding its own shared copy of
    // DecodeurEntetes. That copy means the other thread never reads the registry's decoder while
    // it changes.
    ReglesMessages.OnDecodeurAutreThread = [this]() -> std::function<QString(const QString &)> {
        if (OnDecodeCharset)
            return {};  // a hook of its own thread
        if (!DecodeurEntetes)
            return [](const QString &t) { return t; };
        auto copie = std::make_shared<const TEncodageDecodage>(*DecodeurEntetes);
        return [copie](const QString &t) { return copie->DecodeHeader(t); };
    };
    // OnDecodeCharset decodes encoded words and leaves any other text as it stands.
    ReglesMessages.DecodeNeutreSansMotCode = true;
    // Each side list gets a loader and a saver that takes a force flag. For the rules, the
    // registry flag is cleared whatever the save returns. Formulations and signatures clear their
    // flag only on a successful save.
    setListeAnnexe(etRegles, {[this] { ReglesMessages.LoadRules(repConfig(), m_fichiers); },
                              [this](bool force) {
                                  if (force || ModifReglesMessages)
                                      ReglesMessages.setModified();
                                  ModifReglesMessages = false;
                                  return ReglesMessages.SaveRules(repConfig(), m_fichiers);
                              }});
    setListeAnnexe(etFormulations, {[this] {
                                        Formulations.LoadFormulations(repConfig(), m_fichiers);
                                        ModifFormulations = false;
                                    },
                                    [this](bool force) {
                                        const bool ok = Formulations.SaveFormulations(repConfig(), m_fichiers,
                                                                                      force || ModifFormulations);
                                        if (ok)
                                            ModifFormulations = false;
                                        return ok;
                                    }});
    setListeAnnexe(etSignatures, {[this] {
                                      Signatures.LoadSignatures(repConfig(), m_fichiers);
                                      ModifSignatures = false;
                                  },
                                  [this](bool force) {
                                      const bool ok = Signatures.SaveSignatures(repConfig(), m_fichiers,
                                                                                force || ModifSignatures);
                                      if (ok)
                                          ModifSignatures = false;
                                      return ok;
                                  }});
    setListeAnnexe(etMultiForums, {[this] {
                                       m_multi->charger(cheminMultiForums());
                                       ModifMultiForums = false;
                                   },
                                   [this](bool force) {
                                       // Nothing is written unless forced or unless either the
                                       // registry flag or the list's own flag is set. Without a
                                       // write, this returns true.
                                       if (!force && !ModifMultiForums && !m_multi->ModifMultiForums)
                                           return true;
                                       const bool ok = m_multi->enregistrer(cheminMultiForums());
                                       if (ok)
                                           ModifMultiForums = false;
                                       return ok;
                                   }});
}

TMonServeur::~TMonServeur() = default;

void TMonServeur::setListeAnnexe(Etape etape, ListeAnnexe liste)
{
    // A second list for the same step replaces the first.
    m_annexes.insert(int(etape), std::move(liste));
}

void TMonServeur::setSecretStore(SecretStore *store)
{
    m_secrets = store;
}

void TMonServeur::beep()
{
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
}

void TMonServeur::journal(const QString &texte)
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("TMonServeur"), texte);
}

// ---------------------------------------------------------------- folders and file names

void TMonServeur::initRepertoires()
{
    // Runs once. Later calls keep the folders, including any change made by OnInitRepertoire.
    if (m_repertoiresPrets)
        return;
    m_repertoiresPrets = true;
    m_repTravail = m_ctx.folders.workRoot;
    m_repInstallation = m_ctx.folders.installRoot.isEmpty() ? m_repTravail : m_ctx.folders.installRoot;
    if (OnInitRepertoire)
        OnInitRepertoire(m_repTravail, m_repInstallation);
    // A trailing slash lets repServeur and the others append names directly. An empty folder stays
    // empty.
    for (QString *rep : {&m_repTravail, &m_repInstallation})
        if (!rep->isEmpty() && !rep->endsWith(u'/'))
            *rep += u'/';
}

// Order of choice: the configured folder, created if needed and returned as given; an existing
// Config under the work folder; an existing Config under the installation folder; otherwise Config
// created under the work folder.
QString TMonServeur::repConfig() const
{
    // The start-up code has settled the configuration folder; the registry never writes into the
    // resource folder of the installation.
    if (!m_ctx.folders.configFolder.isEmpty()) {
        QDir().mkpath(m_ctx.folders.configFolder);
        return m_ctx.folders.configFolder;
    }
    const QString nom = QStringLiteral("Config");
    if (QFileInfo(m_repTravail + nom).isDir())
        return m_repTravail + nom + u'/';
    if (QFileInfo(m_repInstallation + nom).isDir())
        return m_repInstallation + nom + u'/';
    QDir().mkpath(m_repTravail + nom);
    return m_repTravail + nom + u'/';
}

// Codes up to 9999, negative ones included, are news servers: code 3 gives the data folder plus
// "Serveur-3/". Code 10000 is the mailbox and 10010 is Sauvegarde. Every other code from 10001 up
// shares "Autre/".
QString TMonServeur::repServeur(int code) const
{
    if (code <= 9999)
        return repDonnees() + QStringLiteral("Serveur-") + QString::number(code) + u'/';
    if (code == 10000)
        return repDossiers() + QStringLiteral("Messages/");
    if (code == 10010)
        return repDossiers() + QStringLiteral("Sauvegarde/");
    return repDossiers() + QStringLiteral("Autre/");
}

// Control characters and the nine reserved characters become '_'. Leading and trailing spaces and
// underscores are then cut. For example, "  /fr.test?  " gives "fr.test", and ".x" gives "_x". An
// empty result means the name has no usable file name, and callers treat that as a refusal.
QString TMonServeur::nomFichierSur(const QString &nomForum)
{
    static const QString interdits = QStringLiteral("\"*/:<>?\\|");
    QString s = nomForum;
    for (QChar &c : s)
        if (c.unicode() < 32 || interdits.contains(c))
            c = u'_';
    qsizetype debut = 0, fin = s.size();
    while (debut < fin && (s[debut] == u' ' || s[debut] == u'_'))
        ++debut;
    while (fin > debut && (s[fin - 1] == u' ' || s[fin - 1] == u'_'))
        --fin;
    s = s.mid(debut, fin - debut).trimmed();
    // The cut at 200 UTF-16 units must not leave half of a surrogate pair at the end.
    if (s.size() > 200) {
        s.truncate(200);
        if (s.back().isHighSurrogate())
            s.chop(1);
    }
    // A file name holds at most 255 bytes; keep room for the longest suffix.
    if (s.toUtf8().size() > 240)
        s = QString::fromUtf8(utf8Truncated(s, 240));
    // "." and ".." would name the server's folder or its parent; a leading dot hides the file.
    for (qsizetype i = 0; i < s.size() && s[i] == u'.'; ++i)
        s[i] = u'_';
    return s;
}

// Empty when the name gives no file name, which is why Ouvrir and multiCopier test for empty. With
// an empty suffix the path has no trailing slash.
QString TMonServeur::fichierForum(const TUnForum &f, const QString &suffixe) const
{
    const QString sur = nomFichierSur(f.Nom);
    return sur.isEmpty() ? QString() : repServeur(f.Serveur) + sur + suffixe;
}

QString TMonServeur::dossierCorpsForum(const TUnForum &f) const
{
    return fichierForum(f, QString());
}

// Both paths must exist, since a canonical path is empty otherwise. Links and ".." are resolved
// before comparing. Only paths strictly below the folder count: the folder itself gives false, and
// the '/' keeps "Serveur-10" from matching inside "Serveur-1".
bool TMonServeur::estDansDossier(const QString &chemin, const QString &dossier)
{
    const QString base = QFileInfo(dossier).canonicalFilePath();
    const QString cible = QFileInfo(chemin).canonicalFilePath();
    if (base.isEmpty() || cible.isEmpty())
        return false;
    return cible.startsWith(base + u'/') && cible.size() > base.size() + 1;
}

// ---------------------------------------------------------------- servers

TUnServeur *TMonServeur::ServeurSelonCode(int code)
{
    // -1 is the default server, which is not in m_serveurs.
    if (code == -1)
        return &m_defaut;
    for (auto &s : m_serveurs)
        if (s->Code == code)
            return s.get();
    return nullptr;
}

TUnServeur *TMonServeur::ServeurSelonAdresse(const QString &hote)
{
    for (auto &s : m_serveurs)
        if (s->Adresse.compare(hote, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

TUnServeur *TMonServeur::ServeurSelonIndex(int i)
{
    // Index -1 is the default server as well. Any other index out of range gives null.
    if (i == -1)
        return &m_defaut;
    if (i < 0 || i >= NbServeur())
        return nullptr;
    return m_serveurs[size_t(i)].get();
}

int TMonServeur::NbVraiServeur() const
{
    return int(std::count_if(m_serveurs.begin(), m_serveurs.end(), [](const auto &s) { return s->VraiServeur; }));
}

// One more than the largest code among real servers; folder servers are ignored. With no real
// server, this gives 1.
int TMonServeur::NouveauCodeServeur() const
{
    int plus = 0;
    for (const auto &s : m_serveurs)
        if (s->VraiServeur)
            plus = qMax(plus, s->Code);
    return plus + 1;
}

// Real servers come first, then lower Ordre, then lower code. Ordre is then rewritten as 1..n, so
// an order of -1 or any gap disappears after the sort.
void TMonServeur::trierServeurs()
{
    std::stable_sort(m_serveurs.begin(), m_serveurs.end(), [](const auto &a, const auto &b) {
        if (a->VraiServeur != b->VraiServeur)
            return a->VraiServeur;
        if (a->Ordre != b->Ordre)
            return a->Ordre < b->Ordre;
        return a->Code < b->Code;
    });
    int ordre = 0;
    for (auto &s : m_serveurs)
        s->Ordre = ++ordre;
}

// A negative code replaces the default server with the model. An existing code is returned
// untouched unless remplacer is set. When replacing, Ordre and Marque survive, while the SMTP
// server and port are cleared and the server is marked real.
TUnServeur *TMonServeur::EnregistrerServeur(int code, const TUnServeur &modele, bool remplacer)
{
    if (code < 0) {
        // The default server keeps its mail settings: they are its own.
        m_defaut = modele;
        m_defaut.Code = -1;
        m_defaut.Adresse = m_defaut.Adresse.toLower();
        m_defaut.EntetesDefaut = false;
        return &m_defaut;
    }
    TUnServeur *s = ServeurSelonCode(code);
    int ordre = 0;
    bool marque = true;
    if (!s) {
        m_serveurs.push_back(std::make_unique<TUnServeur>());
        s = m_serveurs.back().get();
        // A new server's order is the count, which already includes it, so it sorts after the
        // others. A code of 0 or less gets -1 and sorts first among real servers.
        ordre = code <= 0 ? -1 : NbServeur();
    } else if (!remplacer) {
        return s;
    } else {
        ordre = s->Ordre;
        marque = s->Marque;
    }
    *s = modele;
    s->Code = code;
    s->Adresse = s->Adresse.toLower();
    s->Ordre = ordre;
    s->Marque = marque;
    s->ServeurSMTP.clear();
    s->PortSMTP.clear();
    s->DateNouveauxForums = 0;
    s->VerifieCetteSession = true;
    s->VraiServeur = true;
    s->NouveauxForums = false;
    // Only positive codes get a folder here.
    if (code > 0)
        QDir().mkpath(repServeur(code));
    trierServeurs();
    return ServeurSelonCode(code);
}

// An existing code is returned as is. Otherwise the server is read from a registry line, so every
// setting not on that line takes the reader's default. It is marked not real, so it sorts after
// real servers and NouveauCodeServeur ignores it.
TUnServeur *TMonServeur::EnregistrerServeurDossiers(int code, const QString &adresse, const QString &nomLocal)
{
    if (TUnServeur *s = ServeurSelonCode(code))
        return s;
    registre::LectureServeur options;
    options.nombreServeurs = NbServeur();
    // The server line code TAB address "\t0\t0\t\t" display name: every other setting at its default.
    TUnServeur s = registre::lireServeur(QString::number(code) + u'\t' + adresse + QStringLiteral("\t0\t0\t\t")
                                             + nomLocal,
                                         options);
    s.Code = code;
    s.VraiServeur = false;
    s.Ordre = NbServeur() + 1;
    m_serveurs.push_back(std::make_unique<TUnServeur>(s));
    QDir().mkpath(repServeur(code));
    trierServeurs();
    return ServeurSelonCode(code);
}

// Code -1 removes every listed server; the default server is not in the list. A password is
// removed only when this registry recorded it as stored, and its key stays recorded when the
// removal fails. Forums of the removed servers go too, and m_forumsRetires records that.
void TMonServeur::SupprimerServeur(int code)
{
    QSet<int> codes;
    for (const auto &s : m_serveurs)
        if (code == -1 || s->Code == code)
            codes.insert(s->Code);
    if (codes.isEmpty())
        return;
    // A later server may get the same code: it must not find these passwords.
    QStringList cles;
    for (int c : std::as_const(codes))
        cles << cleSecretServeur(c);
    for (const auto &f : m_forums)
        if (codes.contains(f->Serveur) && f->LoginRequis)
            cles << cleSecretForum(*f);
    for (const QString &cle : std::as_const(cles))
        if (m_secrets && m_secretsConnus.contains(cle) && m_secrets->remove(cle))
            m_secretsConnus.remove(cle);
    std::erase_if(m_serveurs, [&](const auto &s) { return codes.contains(s->Code); });
    if (std::erase_if(m_forums, [&](const auto &f) { return codes.contains(f->Serveur); }) > 0)
        m_forumsRetires = true;
    // A server list shown for a removed server falls back to -1.
    if (codes.contains(m_serveurListe))
        m_serveurListe = -1;
    ModifForums = true;
    trierServeurs();
}

// ---------------------------------------------------------------- forums

void TMonServeur::Retrier()
{
    // Both lists are re-sorted and forum orders are rewritten, then the forum list is marked for
    // saving.
    trierServeurs();
    trierForums();
    renumeroterOrdres();
    ModifForums = true;
}

void TMonServeur::trierForums()
{
    // Subscribed forums come first so the lookup by name can stop at the end of them.
    const auto avant = [](const auto &a, const auto &b) {
        if (a->Abonne != b->Abonne)
            return a->Abonne;
        if (a->Serveur != b->Serveur)
            return a->Serveur < b->Serveur;
        if (a->Ordre != b->Ordre)
            return a->Ordre < b->Ordre;
        // stable_sort keeps forums that compare equal in their current order.
        return compareUtf8Order(a->Nom, b->Nom) < 0;
    };
    // A saved group list comes back in this order: one pass spares sorting 100,000 names.
    if (!std::is_sorted(m_forums.begin(), m_forums.end(), avant))
        std::stable_sort(m_forums.begin(), m_forums.end(), avant);
}

void TMonServeur::ClasserForums()
{
    trierForums();
    renumeroterOrdres();
    ModifForums = true;
}

// Unsubscribed forums get order 0. Subscribed forums are numbered 1, 2, ... and the count restarts
// at each change of server, so servers 1, 1, 2 give orders 1, 2, 1. This relies on the list being
// sorted first; otherwise a server met twice would restart its count.
void TMonServeur::renumeroterOrdres()
{
    int serveur = 0, ordre = 0;
    bool premier = true;
    for (auto &f : m_forums) {
        if (!f->Abonne) {
            f->Ordre = 0;
            continue;
        }
        if (premier || f->Serveur != serveur) {
            serveur = f->Serveur;
            ordre = 0;
            premier = false;
        }
        f->Ordre = ++ordre;
    }
}

TUnForum *TMonServeur::ForumSelonNumero(int numero)
{
    for (auto &f : m_forums)
        if (f->Numero == numero)
            return f.get();
    return nullptr;
}

TUnForum *TMonServeur::ForumSelonNom(int serveur, const QString &nom, bool tous)
{
    // For news servers without tous, the scan stops at the first unsubscribed forum, or at the
    // first forum of a higher server code. This is valid only because of trierForums' order.
    // Folder servers and tous scan the whole list, and server -1 matches any server.
    const bool abonnesSeulement = !tous && serveur < 10000;
    for (auto &f : m_forums) {
        if (abonnesSeulement && (!f->Abonne || (serveur != -1 && f->Serveur > serveur)))
            break;
        if ((serveur == -1 || f->Serveur == serveur) && f->Nom.compare(nom, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

// The smallest positive number that no subscribed forum uses, sauf excepted. For example, with 1,
// 2 and 4 taken, this gives 3. Unsubscribed forums may hold that number, so callers move them
// away.
int TMonServeur::PremierNumeroLibre(const TUnForum *sauf) const
{
    QSet<int> pris;
    for (const auto &f : m_forums)
        if (f->Abonne && f.get() != sauf)
            pris.insert(f->Numero);
    int n = 1;
    while (pris.contains(n))
        ++n;
    return n;
}

// Two subscribed forums of one server clash when their file names are equal ignoring case. For
// example, "fr/a" and "fr:a" both give "fr_a".
bool TMonServeur::nomSurPris(const TUnForum &f) const
{
    const QString sur = nomFichierSur(f.Nom);
    for (const auto &autre : m_forums)
        if (autre.get() != &f && autre->Abonne && autre->Serveur == f.Serveur
            && nomFichierSur(autre->Nom).compare(sur, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Throws for an unknown number. Subscribing is refused, with a warning, when the name gives no
// distinct file name. Unsubscribing keeps the number and the files and sets the order to 0.
bool TMonServeur::Abonner(int numero, bool abonner)
{
    TUnForum *f = ForumSelonNumero(numero);
    if (!f)
        throw std::runtime_error(rs("[table27]Forum inconnu").toStdString());
    if (abonner) {
        if (nomFichierSur(f->Nom).isEmpty() || nomSurPris(*f)) {
            if (m_ctx.notifier)
                m_ctx.notifier->warning(rsf("[table28]Le forum \"%s\" ne peut pas être enregistré sur le disque "
                                            "sous un nom distinct.",
                                            {f->Nom}));
            return false;
        }
        const bool etaitAbonne = f->Abonne;
        if (!etaitAbonne) {
            // A new subscription takes the lowest free number. Any other forum holding that number
            // moves to a fresh one above the highest so far.
            const int n = PremierNumeroLibre(f);
            for (auto &autre : m_forums)
                if (autre.get() != f && autre->Numero == n)
                    autre->Numero = ++m_numeroMax;
            f->Numero = n;
        }
        f->ParcoursCtrlU = true;
        f->Abonne = true;
        // Called after the number is set, so the lookup finds this forum. Its result is not used
        // here.
        if (!etaitAbonne)
            ReinitialiserForum(f->Numero, true);
        // The forum goes last in its server's order.
        int ordre = 0;
        for (const auto &autre : m_forums)
            if (autre.get() != f && autre->Abonne && autre->Serveur == f->Serveur)
                ordre = qMax(ordre, autre->Ordre);
        f->Ordre = ordre + 1;
        f->Separateur = false;
    } else {
        f->Abonne = false;
        f->Ordre = 0;
    }
    trierForums();
    renumeroterOrdres();
    ModifForums = true;
    return true;
}

// Throws for an unknown number. The counters are reset first, so they are zero even when the
// method returns false for a name with no file name. False also means some file or folder stayed.
// True means nothing was there, the user kept the files, or everything was deleted.
bool TMonServeur::ReinitialiserForum(int numero, bool demander)
{
    TUnForum *f = ForumSelonNumero(numero);
    if (!f)
        throw std::runtime_error(rs("[table27]Forum inconnu").toStdString());
    f->DernierMessageLocal = 0;
    f->Total = 0;
    f->NonLu = 0;
    f->NbSynchro = 0;
    f->DernierMessageXOver = 0;
    f->PlusGrandNumero = 0;
    f->NumeroMemo = 0;
    ModifForums = true;

    const QString dossier = repServeur(f->Serveur);
    const QString sur = nomFichierSur(f->Nom);
    if (sur.isEmpty())
        return false;
    // Files of older installations are named after the forum number: move them to the new names.
    const QString ancien = dossier + QStringLiteral("Forum-") + QString::number(f->Numero);
    // A file named after the forum number is renamed only when the file with the new name does not
    // exist yet.
    for (const QString &suffixe : {QStringLiteral("-var.vrx"), QStringLiteral("-fix.vrx"), QStringLiteral("-syn.syn")}) {
        if (QFileInfo::exists(ancien + suffixe) && !QFileInfo::exists(dossier + sur + suffixe)
            && !QFile::rename(ancien + suffixe, dossier + sur + suffixe))
            beep();
    }
    const QStringList fichiers = {dossier + sur + QStringLiteral("-fix.vrx"), dossier + sur + QStringLiteral("-var.vrx"),
                                  dossier + sur + QStringLiteral("-syn.syn"), dossier + sur + QStringLiteral("-syn.vrx"),
                                  dossier + sur + QStringLiteral("-corps.syn"), dossier + sur + QStringLiteral("-sui.vrx")};
    const QStringList dossiers = {ancien, dossier + sur};
    bool existe = false;
    for (const QString &p : fichiers + dossiers)
        existe = existe || QFileInfo::exists(p);
    if (!existe)
        return true;
    // OnRAZForumExistant can set b to false to keep the existing files.
    if (demander && OnRAZForumExistant) {
        bool b = true;
        OnRAZForumExistant(b);
        if (!b)
            return true;
    }
    bool ok = true;
    for (const QString &p : fichiers) {
        if (!QFileInfo::exists(p))
            continue;
        // A file is deleted only when its canonical path lies inside the server's folder. Any
        // other file is logged and left.
        if (!estDansDossier(p, dossier) || !QFile::remove(p)) {
            ok = false;
            journal(QStringLiteral("fichier du forum non supprimé : ") + p);
        }
    }
    for (const QString &p : dossiers) {
        if (!QFileInfo::exists(p))
            continue;
        // Never delete anything that does not lie strictly inside the server's folder.
        if (!QFileInfo(p).isDir() || !estDansDossier(p, dossier) || !QDir(p).removeRecursively()) {
            ok = false;
            journal(QStringLiteral("dossier du forum non supprimé : ") + p);
        }
    }
    if (!ok)
        beep();
    return ok;
}

// Only the identity fields come from the model. Every other setting takes TUnForum's defaults plus
// the flags set here.
TUnForum TMonServeur::nouveauForum(const TUnForum &modele)
{
    TUnForum f;
    f.Serveur = modele.Serveur;
    f.Numero = modele.Numero;
    f.Nom = modele.Nom;
    f.NomLocal = modele.NomLocal;
    f.Statut = modele.Statut;
    f.IssuNouveauxForums = modele.IssuNouveauxForums;
    f.Nouveau = true;
    f.XFaceServeur = true;
    f.SignatureDefaut = true;
    f.SignatureAleatoire = true;
    f.ConfirmerScission = true;
    f.FormulationDefaut = true;
    f.FormulationAleatoire = true;
    f.CharsetToujours = true;
    f.NbEstime = -1;
    return f;
}

TUnForum *TMonServeur::AjouterForum(const TUnForum &modele)
{
    // Grows by at least 5000 entries at a time when a long group list is added one forum at a
    // time. The list is not re-sorted here; ClasserForums or Retrier put it back in order.
    if (m_forums.size() == m_forums.capacity())
        m_forums.reserve(std::max<size_t>(5000, m_forums.size() * 2));
    m_forums.push_back(std::make_unique<TUnForum>(nouveauForum(modele)));
    // m_numeroMax tracks the highest number, so Abonner and CreerForum can hand out a fresh one.
    m_numeroMax = qMax(m_numeroMax, modele.Numero);
    ModifForums = true;
    return m_forums.back().get();
}

// Keeps every setting as read and sorts at once. trierForums only checks the order when the input
// already comes in order. ModifForums is not set.
TUnForum *TMonServeur::AjouterForumLu(const TUnForum &f)
{
    m_forums.push_back(std::make_unique<TUnForum>(f));
    TUnForum *ajoute = m_forums.back().get();
    m_numeroMax = qMax(m_numeroMax, f.Numero);
    trierForums();
    return ajoute;
}

// Removes the first forum with that number; its files stay on disk.
void TMonServeur::SupprimerForum(int numero)
{
    const auto it = std::find_if(m_forums.begin(), m_forums.end(), [numero](const auto &f) { return f->Numero == numero; });
    if (it == m_forums.end())
        return;
    m_forums.erase(it);
    ModifForums = true;
}

// Refuses, with a warning and null, for an unknown or negative server, an empty name, a name with
// no file name, a file name already taken, or a name ForumSelonNom already finds. The new forum is
// subscribed and off the server's list (HorsListe). It takes the model's settings when one is
// given and gets its body folder.
TUnForum *TMonServeur::CreerForum(int serveur, const QString &nom, const TUnForum *modele)
{
    const TUnServeur *s = ServeurSelonCode(serveur);
    TUnForum f;
    f.Serveur = serveur;
    f.Nom = nom;
    if (!s || serveur < 0 || nom.isEmpty() || nomFichierSur(nom).isEmpty() || nomSurPris(f)
        || ForumSelonNom(serveur, nom, false)) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rsf("[table28]Le forum \"%s\" ne peut pas être enregistré sur le disque "
                                        "sous un nom distinct.",
                                        {nom}));
        return nullptr;
    }
    // Built field by field: a TAB or a line break in the name cannot shift anything.
    f.Numero = PremierNumeroLibre();
    f.NomLocal = nom;
    f.Statut = 0;
    TUnForum nouveau = nouveauForum(f);
    if (modele)
        copierConfiguration(nouveau, *modele);
    nouveau.Nouveau = false;
    nouveau.Abonne = true;
    nouveau.HorsListe = true;
    int ordre = 0;
    for (const auto &autre : m_forums)
        if (autre->Abonne && autre->Serveur == serveur)
            ordre = qMax(ordre, autre->Ordre);
    nouveau.Ordre = ordre + 1;
    // Only an unsubscribed forum can hold this number, since PremierNumeroLibre skipped subscribed
    // ones. Such a forum moves to a fresh number.
    for (auto &autre : m_forums)
        if (autre->Numero == nouveau.Numero)
            autre->Numero = ++m_numeroMax;
    m_forums.push_back(std::make_unique<TUnForum>(nouveau));
    TUnForum *cree = m_forums.back().get();
    m_numeroMax = qMax(m_numeroMax, cree->Numero);
    QDir().mkpath(dossierCorpsForum(*cree));
    trierForums();
    renumeroterOrdres();
    ModifForums = true;
    return cree;
}

// Settings go through a registry line written from the source and read back in copy mode, so only
// what that line holds is copied. The password is put back from the source only when the target
// requires a login.
void TMonServeur::copierConfiguration(TUnForum &cible, const TUnForum &source) const
{
    registre::LectureForum o;
    o.copie = true;
    const QString motDePasse = source.MotDePasse;
    registre::lireForum(registre::ecrireForum(source), cible, o);
    if (cible.LoginRequis)
        cible.MotDePasse = motDePasse;
}

// ---------------------------------------------------------------- inherited settings

QString TMonServeur::InformationServeur(int serveur, int genre)
{
    // An unknown server, or one with no name, falls back to the default server.
    TUnServeur *s = ServeurSelonCode(serveur);
    if (!s || s->Nom.isEmpty())
        s = &m_defaut;
    const TUnServeur &d = m_defaut;
    switch (genre) {
    // Genres 0, 1, 2 and 7 come from the server. Genres 3 to 6, 8 and 9 always come from the
    // default server. Genre 6 falls back to Email and genre 8 falls back to "smtp". Any other
    // genre throws.
    case 0: return s->Nom;
    case 1: return s->Organisation;
    case 2: return s->Email;
    case 3: return d.ServeurSMTP;
    case 4: return d.Login;
    case 5: return d.MotDePasse;
    case 6: return d.EmailCourrier.isEmpty() ? d.Email : d.EmailCourrier;
    case 7: return s->ReplyTo;
    case 8: return d.PortSMTP.isEmpty() ? QStringLiteral("smtp") : d.PortSMTP;
    case 9: return d.Nom;
    default: throw std::runtime_error("UneInformationServeur : paramêtre non supporté");
    }
}

QString TMonServeur::InformationForum(const TUnForum *forum, int genre)
{
    // Without a forum, genre 4 is the default XFace, genre 5 is empty, and the rest come from the
    // default server.
    if (!forum)
        return genre == 4 ? m_defaut.XFace : genre == 5 ? QString() : InformationServeur(-1, genre);
    // A forum with its own identity answers genres 0, 1, 2 and 7 itself. Other genres go on to the
    // inherited settings below.
    if (forum->IdentitePropre) {
        switch (genre) {
        case 0: return forum->NomUtilisateur;
        case 1: return forum->Organisation;
        case 2: return forum->Email;
        case 7: return forum->ReplyTo;
        default: break;
        }
    }
    switch (genre) {
    // The forum's own XFace is used unless it takes the server's. The server's is used unless the
    // server is unknown or defers to the default.
    case 4: {
        if (!forum->XFaceServeur)
            return forum->XFace;
        const TUnServeur *s = ServeurSelonCode(forum->Serveur);
        return (!s || s->XFaceDefaut) ? m_defaut.XFace : s->XFace;
    }
    case 5: return m_defaut.NumeroICQ > 0 ? QString::number(m_defaut.NumeroICQ) : QString();
    // The extra header lines are the forum's own; no server has any to lend.
    case 6: return forum->EntetesPlus;
    case 3: return m_defaut.ServeurSMTP;
    default: return InformationServeur(forum->Serveur, genre);
    }
}

bool TMonServeur::EnteteDate(int serveur)
{
    // A negative or unknown server gives true. A server using default headers takes the default
    // server's setting.
    const TUnServeur *s = serveur < 0 ? nullptr : ServeurSelonCode(serveur);
    if (!s)
        return true;
    return s->EntetesDefaut ? m_defaut.EnteteDate : s->EnteteDate;
}

QString TMonServeur::CharsetsDefaut()
{
    QString langue;
    if (OnLectureLangue)
        OnLectureLangue(langue);
    // The list is CRLF-separated, in order of preference.
    if (langue.compare(QStringLiteral("pl"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("iso-8859-2\r\nutf-8");
    return QStringLiteral("iso-8859-15\r\niso-8859-1\r\nutf-8");
}

void TMonServeur::DecoderEntete(QString &texte) const
{
    // OnDecodeCharset wins over DecodeurEntetes. With neither set, the text is unchanged.
    if (OnDecodeCharset)
        OnDecodeCharset(texte);
    else if (DecodeurEntetes)
        texte = DecodeurEntetes->DecodeHeader(texte);
}

void TMonServeur::Charsets(const TUnForum *forum, QString &liste, bool &toujours)
{
    // The first non-empty list among the forum, its server and the defaults. toujours comes from
    // the same level as the list.
    if (forum && !forum->Charsets.isEmpty()) {
        liste = forum->Charsets;
        toujours = forum->CharsetToujours;
        return;
    }
    const TUnServeur *s = forum ? ServeurSelonCode(forum->Serveur) : nullptr;
    if (s && !s->Charsets.isEmpty()) {
        liste = s->Charsets;
        toujours = s->CharsetToujours;
        return;
    }
    liste = CharsetsDefaut();
    toujours = CharsetToujoursDefaut;
}

bool TMonServeur::EncoderFrom(const TUnForum *forum)
{
    const TUnServeur *s = forum ? ServeurSelonCode(forum->Serveur) : nullptr;
    return s ? s->EncoderFrom : EncoderFromDefaut;
}

void TMonServeur::CompteForums(int serveur, int &tous, int &abonnes) const
{
    tous = abonnes = 0;
    for (const auto &f : m_forums) {
        if (f->Serveur != serveur)
            continue;
        ++tous;
        if (f->Abonne)
            ++abonnes;
    }
}

int TMonServeur::NbForumsAbonnes(int serveur) const
{
    return int(std::count_if(m_forums.begin(), m_forums.end(), [serveur](const auto &f) {
        return f->Abonne && (serveur == -1 || f->Serveur == serveur);
    }));
}

int TMonServeur::NbForumsServeurs() const
{
    return int(std::count_if(m_forums.begin(), m_forums.end(),
                             [](const auto &f) { return f->Abonne && f->Serveur < 10000; }));
}

bool TMonServeur::ServeurANouveaux(int serveur) const
{
    // True when a subscribed forum of the server has a positive NbSynchro.
    return std::any_of(m_forums.begin(), m_forums.end(),
                       [serveur](const auto &f) { return f->Abonne && f->Serveur == serveur && f->NbSynchro > 0; });
}

uint8_t TMonServeur::CouleursServeur(int serveur, bool seulementNouveaux) const
{
    uint8_t c = 0;
    // ORs the colour bits of every forum of the server, subscribed or not, or only those with a
    // positive NbSynchro when asked.
    for (const auto &f : m_forums)
        if (f->Serveur == serveur && (!seulementNouveaux || f->NbSynchro > 0))
            c |= f->Couleurs;
    return c;
}

// ---------------------------------------------------------------- Message-ID

QString TMonServeur::domaineSecours()
{
    // Cached for the session. The stored name is kept only when it ends in ".invalid" and has
    // something before it. Otherwise 64 random bits are written as 16 hex digits followed by
    // ".invalid", and that name is stored for later sessions.
    if (!m_domaineSecours.isEmpty())
        return m_domaineSecours;
    const QString cle = QStringLiteral("DomaineIDSecours");
    QString d;
    if (m_ctx.config)
        d = registre::filtrerDomaine(m_ctx.config->readString(QStringLiteral("Racine"), cle, QString()));
    if (!d.endsWith(QStringLiteral(".invalid")) || d.size() <= 8) {
        // RFC 2606 keeps ".invalid" out of real use: the name can never be someone else's domain.
        const quint64 r = QRandomGenerator::system()->generate64();
        d = QStringLiteral("%1.invalid").arg(r, 16, 16, QLatin1Char('0'));
        if (m_ctx.config)
            m_ctx.config->writeString(QStringLiteral("Racine"), cle, d);
    }
    m_domaineSecours = d;
    return d;
}

QString TMonServeur::GenererMessageID(int serveur, const QString &from, bool toujours)
{
    const TUnServeur *s = serveur < 0 ? &m_defaut : ServeurSelonCode(serveur);
    // An unknown server, or one that uses the default headers, takes the default server's
    // settings. Without toujours, a server that sends no Message-ID gets an empty string.
    if (!s || s->EntetesDefaut)
        s = &m_defaut;
    if (!s->EnteteMessageID && !toujours)
        return {};
    QString domaine;
    if (s->DomaineIDAuto) {
        // The domain is taken from the From text after its last '@', up to a '>', and at most 40
        // characters long.
        const qsizetype at = from.lastIndexOf(u'@');
        if (at >= 0) {
            domaine = from.mid(at + 1);
            const qsizetype fin = domaine.indexOf(u'>');
            if (fin >= 0)
                domaine.truncate(fin);
            domaine.truncate(40);
        }
    } else {
        domaine = s->DomaineID;
    }
    domaine = registre::filtrerDomaine(domaine);
    if (domaine.isEmpty())
        domaine = domaineSecours();
    // A leading '-', '.' or '@' becomes '0', so the domain starts with an ordinary character.
    if (domaine.startsWith(u'-') || domaine.startsWith(u'.') || domaine.startsWith(u'@'))
        domaine[0] = u'0';

    const QDateTime now = m_ctx.now();
    const QDate d = now.date();
    const QTime t = now.time();
    // Four 16-bit words, each masked. w1 holds the minute of the day (below 1440, under 2048)
    // above the day. w2 holds the milliseconds within the minute: 42 s 500 ms gives 42500, below
    // 60000. w3 is random from 0 to 65534.
    const quint64 w0 = quint64(d.year() * 16 + d.month()) & 0xFFFF;
    const quint64 w1 = quint64(d.day() * 2048 + t.hour() * 60 + t.minute()) & 0xFFFF;
    const quint64 w2 = quint64(t.second() * 1000 + t.msec()) & 0xFFFF;
    const quint64 w3 = QRandomGenerator::global()->bounded(65535u);
    const quint64 v = w0 | (w1 << 16) | (w2 << 32) | (w3 << 48);
    const auto hex8 = [](quint64 x) { return QStringLiteral("%1").arg(x & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')); };
    // The low 32 bits print first, then the high 32 bits, each as 8 hex digits. A negative
    // NumLocal prints as 0.
    return QStringLiteral("<vl.") + hex8(v) + hex8(v >> 32) + u'.' + QString::number(qMax(0, NumLocal)) + u'@'
           + domaine + u'>';
}

// Key under which a server's password is kept in the secret store. SupprimerServeur removes it
// with the server.
QString TMonServeur::cleSecretServeur(int code)
{
    return QStringLiteral("serveur/") + QString::number(code);
}

QString TMonServeur::cleSecretForum(const TUnForum &f)
{
    // The forum name is lowercased, so names differing only in case share one key.
    return QStringLiteral("forum/") + QString::number(f.Serveur) + u'/' + f.Nom.toLower();
}

} // namespace vostrel
