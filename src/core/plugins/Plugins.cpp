/*
 * Keeps the plug-ins of the plug-in folder. chargerMaintenant rebuilds the list from the folder's
 * libraries and the list file, or from the older list file when there is none. It loads and calls
 * Init only for enabled entries, then sorts, renumbers and writes the list back. m_actifs, rebuilt
 * by TrierEtEnregistrer, is the order in which hooks such as lignesPlus walk the plug-ins.
 * Plug-ins answer through one shared buffer, handed out by tampon and taille and read back by
 * lireTampon. The synchronisation hooks reach the plug-ins through CrochetsSynchroPlugins.
 */
#include "plugins/Plugins.h"

#include "plugins/PluginsAppel.h"

#include "compose/ArticleSortant.h"
#include "shell/AppContext.h"
#include "shell/BibliothequePartagee.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"
#include "transport/CrochetsSynchro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <algorithm>
#include <cstring>

namespace vostrel {

namespace {

// The lines of a plug-in's answer: a run of CR and LF ends a line unless a blank follows it, in
// which case the line goes on (folded) as one CR LF and the continuation.
QByteArrayList couperLignes(const QByteArray &texte)
{
    QByteArrayList lignes;
    QByteArray courante;
    for (qsizetype i = 0; i < texte.size();) {
        const char c = texte[i];
        if (c != '\r' && c != '\n') {
            courante += c;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < texte.size() && (texte[j] == '\r' || texte[j] == '\n'))
            ++j;
        // Example: "A: 1\r\n B\r\nC" gives "A: 1\r\n B" and "C"; a run such as "\r\n\r\n" counts
        // as one break, but text starting with a break yields an empty first line.
        if (j < texte.size() && (texte[j] == ' ' || texte[j] == '\t')) {
            courante += "\r\n";
        } else {
            lignes << courante;
            courante.clear();
        }
        i = j;
    }
    if (!courante.isEmpty())
        lignes << courante;
    return lignes;
}

QByteArray nomEntete(const QByteArray &ligne)
{
    // Only ": " with its space marks a name, so "X-A:1" returns the whole line, which lignesPlus
    // refuses as having no name.
    const qsizetype i = ligne.indexOf(": ");
    return i < 0 ? ligne : ligne.left(i);
}

} // namespace

TCrochetsPlugins &crochetsPluginsVides()
{
    // One shared instance, built on first use and never destroyed before exit.
    static TCrochetsPlugins vides;
    return vides;
}

class TPlugins::CrochetsSynchroPlugins : public TCrochetsSynchro {
public:
    explicit CrochetsSynchroPlugins(TPlugins &p) : m_p(p) {}
    // A server is allowed unless a plug-in asks to turn its forums' synchronisation off.
    bool AutoriserServeur(int serveur) override { return !m_p.DesactiverSynchroForums(serveur); }
    bool AutoriserForum(int forum) override { return m_p.SynchroniserForum(forum); }
    bool AutoriserNouveauxForums(int serveur) override { return m_p.SynchroniserServeur(serveur); }
    // The DebutFinSynchronisation pairs used here: (true, true) refresh of a forum, (false, true)
    // start of a pass, (true, false) end of a forum's reading, (false, false) end of the
    // synchronisation.
    bool AutoriserRafraichir(int forum) override { (void)forum; return m_p.DebutFinSynchronisation(true, true); }
    bool AutoriserPasse() override { return m_p.DebutFinSynchronisation(false, true); }
    void LigneXOver(int forum, QByteArrayView ligne) override { m_p.XOver(forum, ligne); }
    void ArticleRecu(int forum, int numero, QByteArrayView article) override
    {
        (void)article;
        m_p.CorpsCharge(forum, numero);
    }
    void FinLecture(int forum) override { (void)forum; m_p.DebutFinSynchronisation(true, false); }
    void FinSynchro() override { m_p.DebutFinSynchronisation(false, false); }

private:
    TPlugins &m_p;
};

// ---- life ----------------------------------------------------------------------------------------

TPlugins::TPlugins(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_synchro(std::make_unique<CrochetsSynchroPlugins>(*this))
{
    // Only the first host built becomes the current one; a later one never replaces it.
    if (!hoteCourant())
        hoteCourant() = this;
}

TPlugins::~TPlugins()
{
    // A plug-in's request ending now would reach plug-ins being taken down: it ends unheard.
    if (m_requete) {
        // Disconnected before abort so the finishing signal the abort may raise reaches no slot of
        // this object.
        m_requete->disconnect(this);
        m_requete->abort();
    }
    vider();
    // Cleared only if this object is the current host, so another host is never unset.
    if (hoteCourant() == this)
        hoteCourant() = nullptr;
}

TCrochetsSynchro &TPlugins::crochetsSynchro()
{
    return *m_synchro;
}

// Example: "../x.png" becomes Dossier() + "x.png".
QString TPlugins::FichierImage(const QString &nom) const
{
    // Only an absolute name that exists is taken as it is; anything else is a file of the plug-in
    // folder (never a path climbing out of it).
    return QFileInfo(nom).isAbsolute() && QFileInfo::exists(nom) ? nom : Dossier() + QFileInfo(nom).fileName();
}

QString TPlugins::Dossier() const
{
    QString d = m_ctx.folders.pluginFolder;
    // The trailing slash lets file names be appended directly; an empty folder stays empty, which
    // callers take as having no plug-in folder.
    if (!d.isEmpty() && !d.endsWith(u'/'))
        d += u'/';
    return d;
}

void TPlugins::journal(const QString &texte) const
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("Plugins"), texte);
}

void TPlugins::erreur(const QString &texte) const
{
    journal(texte);
    if (m_ctx.notifier)
        m_ctx.notifier->error(texte);
}

void TPlugins::vider()
{
    for (size_t i = 0; i < m_plugins.size(); ++i) {
        TPlugin &p = *m_plugins[i];
        // Each plug-in is announced with its index and state before its entry points are
        // forgotten.
        emit OnArretPlugin(p.Nom, int(i), p.Actif);
        journal(QStringLiteral("Arrêt : %1 (n°%2, actif=%3)").arg(p.Nom).arg(i).arg(p.Actif ? u"oui" : u"non"));
        p.Decharger();
    }
    // m_actifs holds raw pointers into m_plugins, so it is emptied together with the owners.
    m_actifs.clear();
    m_plugins.clear();
}

// ---- loading -------------------------------------------------------------------------------------

void TPlugins::Charger()
{
    if (m_profondeur > 0) {
        // A host function called from a hook: the plug-in (and the walk that called it) is still
        // running on the list this would destroy.
        journal(QStringLiteral("ChargeListePlugins différé (appel en cours)"));
        m_rechargementDiffere = true;
        return;
    }
    chargerMaintenant();
}

std::unique_ptr<TPlugin> TPlugins::creer(const QString &fichier, const QString &nom, bool actif)
{
    // A plug-in is returned even when loading fails; it stays listed, disabled.
    auto p = std::make_unique<TPlugin>(*this, fichier, nom);
    if (actif) {
        QString raison;
        if (p->Charger(&raison)) {
            p->ChercherPoints();
            p->Actif = true;
            if (auto init = POINT(p.get(), Init)) {
                const QByteArray dossier = Dossier().toUtf8();
                Appel a(*this);
                // Set while Init runs so SelonIdentifiant finds the plug-in before it is in
                // m_plugins.
                m_enCreation = p.get();  // known to host functions (shortcut) before it is listed
                init(dossier.constData(), VostrelHandle(FenetrePrincipale));
                m_enCreation = nullptr;
            }
            // A name the library reports replaces the one from the list.
            const QString n = nomDe(*p);
            if (!n.isEmpty())
                p->Nom = n;
        } else {
            erreur(raison);
        }
    }
    // Example: "/plugins/Outil.dll" with no name gives "Outil".
    if (p->Nom.isEmpty())
        p->Nom = QFileInfo(fichier).completeBaseName();
    emit OnCreationPlugin(fichier, p->Actif);
    journal(QStringLiteral("Création : ") + fichier + QStringLiteral(" (actif=") +
            (p->Actif ? QStringLiteral("oui") : QStringLiteral("non")) + u')');
    return p;
}

void TPlugins::chargerMaintenant()
{
    journal(QStringLiteral("ChargeListePlugins (début)"));
    vider();
    const QString dossier = Dossier();
    // No folder: the list stays empty, and neither the generation nor OnCharge moves.
    if (dossier.isEmpty())
        return;
    QDir().mkpath(dossier);
    // File names compare in lower case; the real name opens the file.
    QHash<QString, QString> fichiers;
    QStringList ordreFichiers;
    // Sorted by name; ordreFichiers keeps that order for the libraries the list does not name.
    for (const QString &f : QDir(dossier).entryList({bibliotheque::motifFichiers()}, QDir::Files, QDir::Name)) {
        fichiers.insert(f.toLower(), f);
        ordreFichiers << f.toLower();
    }
    int ordre = 0;
    QFile liste(dossier + nomFichierListe());
    const bool avecListe = liste.exists();
    if (avecListe && liste.open(QIODevice::ReadOnly)) {
        const QStringList lignes = fromSystemBytes(liste.readAll()).split(u'\n');
        for (QString ligne : lignes) {
            if (ligne.endsWith(u'\r'))
                ligne.chop(1);
            if (ligne.isEmpty() || ligne.startsWith(u';'))
                continue;
            const qsizetype e1 = ligne.indexOf(u'=');
            if (e1 < 0)
                continue;
            const qsizetype e2 = ligne.indexOf(u'=', e1 + 1);
            const QString statut = ligne.left(e1);
            // Example: "1=Outil.dll=Mon outil" gives status "1", file "outil.dll" and name "Mon
            // outil"; "0=outil.dll" leaves the name empty.
            const QString fichier = (e2 < 0 ? ligne.mid(e1 + 1) : ligne.mid(e1 + 1, e2 - e1 - 1)).toLower();
            const QString nom = e2 < 0 ? QString() : ligne.mid(e2 + 1);
            if (!fichiers.contains(fichier))
                continue;
            // take removes the file, so a later line naming it again, or one naming a missing
            // file, is skipped.
            const QString reel = fichiers.take(fichier);
            // Any status but "0" enables.
            auto p = creer(dossier + reel, nom, statut != QStringLiteral("0"));
            if (p->Actif && POINT(p.get(), ApresCreationPlugin)) {
                Appel a(*this);
                POINT(p.get(), ApresCreationPlugin)();
            }
            p->Ordre = ++ordre;
            m_plugins.push_back(std::move(p));
        }
    }
    // A library met for the first time is listed, disabled and not loaded: loading it would
    // already run its code, which waits for the user to enable it in the plug-in dialog.
    for (const QString &f : ordreFichiers) {
        if (!fichiers.contains(f))
            continue;
        auto p = creer(dossier + fichiers.value(f), QString(), false);
        // Without a list every new library gets 1000, leaving lireAncienneListe free to give the
        // orders.
        p->Ordre = avecListe ? ++ordre : 1000;
        m_plugins.push_back(std::move(p));
    }
    if (!avecListe)
        lireAncienneListe();
    // Sorting before the flags and the generation step lets listeners of OnCharge see the final
    // order.
    TrierEtEnregistrer();
    reglerDrapeaux();
    ++m_generation;
    journal(QStringLiteral("ChargeListePlugins (fin)"));
    emit OnCharge();
}

void TPlugins::lireAncienneListe()
{
    QFile liste(Dossier() + nomFichierAncienneListe());
    if (!liste.open(QIODevice::ReadOnly))
        return;
    // Each line is "status=name". The names were those the libraries report, which only a loaded
    // library tells; as nothing is loaded before the user enables it, a name is matched against the
    // library's file name, with or without its extension, ignoring case.
    const auto selon = [this](const QString &nom) -> std::unique_ptr<TPlugin> * {
        for (auto &p : m_plugins) {
            const QFileInfo fi(p->Fichier);
            if (nom.compare(fi.fileName(), Qt::CaseInsensitive) == 0 || nom.compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
                return &p;
        }
        return nullptr;
    };
    // Counts every line that is neither blank nor a comment, matched or not, so an order reflects
    // the line's position.
    int compteur = 1;
    for (QString ligne : fromSystemBytes(liste.readAll()).split(u'\n')) {
        if (ligne.endsWith(u'\r'))
            ligne.chop(1);
        if (ligne.isEmpty() || ligne.startsWith(u';'))
            continue;
        const qsizetype e = ligne.indexOf(u'=');
        if (e >= 0) {
            if (std::unique_ptr<TPlugin> *p = selon(ligne.mid(e + 1).trimmed())) {
                // An unloaded entry is rebuilt enabled; an entry already enabled by an earlier
                // line is kept as it is, but its order is taken again.
                if (ligne.left(e) != QStringLiteral("0") && !(*p)->Actif) {
                    *p = creer((*p)->Fichier, QString(), true);
                    if ((*p)->Actif)
                        if (auto apres = POINT(p->get(), ApresCreationPlugin)) {
                            Appel a(*this);
                            apres();
                        }
                }
                (*p)->Ordre = compteur;
            }
        }
        ++compteur;
    }
    journal(QStringLiteral("Ancienne liste lue : ") + nomFichierAncienneListe());
}

QString TPlugins::nomDe(TPlugin &p)
{
    auto nom = POINT(&p, NomPlugin);
    if (!nom)
        return {};
    Appel a(*this);
    // NomPlugin writes into the shared buffer of at least 4096 bytes, and lireTexte then reads it
    // back.
    nom(tampon(4096), taille());
    return lireTexte();
}

bool TPlugins::Activer(TPlugin &p, bool actif)
{
    if (!actif) {
        // The library stays mapped; m_actifs changes only when TrierEtEnregistrer runs after this.
        p.Decharger();
        p.Actif = false;
        return true;
    }
    if (!p.Charge()) {
        QString raison;
        if (!p.Charger(&raison)) {
            erreur(raison);
            return false;
        }
    }
    // Also run for an already loaded plug-in, so points forgotten by an earlier disabling come
    // back.
    p.ChercherPoints();
    p.Actif = true;
    return true;
}

bool TPlugins::TrierEtEnregistrer()
{
    // A stable sort keeps equal orders, such as the 1000s, in file-name order; the orders are then
    // renumbered 1, 2, 3 and so on.
    std::stable_sort(m_plugins.begin(), m_plugins.end(), [](const auto &a, const auto &b) { return a->Ordre < b->Ordre; });
    m_actifs.clear();
    int n = 0;
    for (auto &p : m_plugins) {
        p->Ordre = ++n;
        // Active plug-ins are kept in the sorted order, which is the order their hooks are called
        // in.
        if (p->Actif)
            m_actifs << p.get();
    }
    return ecrireListe();
}

bool TPlugins::ecrireListe()
{
    const QString dossier = Dossier();
    if (dossier.isEmpty())
        return false;
    QByteArray out = QByteArrayLiteral(
        "; Liste des plugins : \"0=nom du plugin\" si d\xC3\xA9sactiv\xC3\xA9 ; \"1=nom du plugin\" si activ\xC3\xA9\r\n");
    for (const auto &p : m_plugins) {
        QString nom = p->Nom;
        // Line breaks in a name would split the entry, so they become spaces; the line has the
        // form "1=file=name" that chargerMaintenant reads.
        nom.replace(u'\r', u' ').replace(u'\n', u' ');
        out += (p->Actif ? "1=" : "0=") + QFileInfo(p->Fichier).fileName().toUtf8() + '=' + nom.toUtf8() + "\r\n";
    }
    if (!replaceFile(dossier + nomFichierListe(), out)) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return false;
    }
    return true;
}

void TPlugins::reglerDrapeaux()
{
    // All five flags are set whatever the plug-ins provide.
    m_fDecodage = m_fCouleurs = m_fTextes = m_fXOver = m_fCorps = true;
}

TPlugin *TPlugins::Plugin(int i) const
{
    return i >= 0 && i < Count() ? m_plugins[size_t(i)].get() : nullptr;
}

TPlugin *TPlugins::SelonIdentifiant(quintptr id) const
{
    // The identifier is the library handle, and 0 never matches, so an unloaded plug-in is never
    // found by it.
    if (m_enCreation && id && m_enCreation->Identifiant() == id)
        return m_enCreation;
    for (const auto &p : m_plugins)
        if (id && p->Identifiant() == id)
            return p.get();
    return nullptr;
}

TPlugin *TPlugins::SelonNom(const QString &nom) const
{
    for (const auto &p : m_plugins)
        if (p->Nom.compare(nom, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

void TPlugins::AfficherInformation(int i)
{
    TPlugin *p = Plugin(i);
    if (!p) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    // A disabled plug-in is not loaded for this: the user has not allowed its code to run.
    if (auto info = p->Charge() ? POINT(p, ShowInformation) : nullptr) {
        Appel a(*this);
        info();
    } else if (m_ctx.notifier) {
        m_ctx.notifier->warning(rs("[plugin01]Pas d'information sur le plugin"));
    }
}

// ---- the shared buffer ---------------------------------------------------------------------------

char *TPlugins::tampon(int minimum, const QByteArray &texte)
{
    // The buffer only grows. Example: with minimum 4096 and a 10-byte text, it holds at least 4096
    // bytes, the text in bytes 0 to 9 and a NUL at 10.
    const size_t voulu = std::max<size_t>({size_t(kTamponMini), size_t(minimum), size_t(texte.size()) + 1});
    if (m_tampon.size() < voulu)
        m_tampon.resize(voulu);
    std::memcpy(m_tampon.data(), texte.constData(), size_t(texte.size()));
    m_tampon[size_t(texte.size())] = '\0';
    // The whole capacity is announced, not the text's length.
    m_taille = int32_t(m_tampon.size());
    return m_tampon.data();
}

int32_t *TPlugins::taille()
{
    // Reset on each call, since a plug-in may write a length through the pointer it gets.
    m_taille = int32_t(m_tampon.size());
    return &m_taille;
}

QByteArray TPlugins::lireTampon(const char *debut) const
{
    if (m_tampon.empty())
        return {};
    if (!debut)
        debut = m_tampon.data();
    // debut must point inside the buffer; strnlen stops at its end, so an answer without a NUL
    // cannot be read past it.
    const size_t reste = size_t(m_tampon.data() + m_tampon.size() - debut);
    return QByteArray(debut, qsizetype(::strnlen(debut, reste)));
}

QByteArrayList TPlugins::lignesPlus(TPointEntree point, bool trier)
{
    QByteArrayList lignes;
    {
        Appel a(*this);
        // Walks a copy, so the walk is not disturbed if a hook changes m_actifs.
        const QList<TPlugin *> actifs = m_actifs;
        for (TPlugin *p : actifs) {
            auto f = point == peLigneEntetePlus ? POINT(p, LigneEntetePlus) : POINT(p, EnteteDecodageMessagePlus);
            if (!f)
                continue;
            QByteArrayList reponses;
            // Indices 1 to kMaxLignesPlus are asked in turn until the first false answer; empty
            // answers are dropped.
            for (int i = 1; i <= kMaxLignesPlus; ++i) {
                if (!f(i, tampon(kTamponMini), taille()))
                    break;
                if (QByteArray t = lireTampon(); !t.isEmpty())
                    reponses << t;
            }
            // The answers are joined and split again, so one answer may hold several lines or
            // folded continuations.
            lignes += couperLignes(reponses.join("\r\n"));
        }
    }
    if (!trier)
        return lignes;
    // Lines for an outgoing article: what the encoder would refuse goes before it can shadow a
    // good line of the same name.
    lignes.removeIf([this](const QByteArray &l) {
        // A line with no ": " or that starts with a blank is refused; otherwise
        // entetes::verifierLigne gives the reason, and an empty reason accepts the line.
        const QString pourquoi = nomEntete(l) == l || l.startsWith(' ') || l.startsWith('\t')
                                     ? QStringLiteral("pas de nom")
                                     : entetes::verifierLigne(l);
        if (!pourquoi.isEmpty())
            journal(QStringLiteral("Ligne d'en-tête de plugin refusée (") + pourquoi + QStringLiteral(") : ") +
                    QString::fromUtf8(l.left(80)));
        return !pourquoi.isEmpty();
    });
    // Example: "x-a: 1" sorts before "X-A: 2", so only "X-A: 2" stays below.
    std::stable_sort(lignes.begin(), lignes.end(),
                     [](const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Of lines with the same name, only the last in that order stays.
    QHash<QByteArray, qsizetype> dernier;
    for (qsizetype i = 0; i < lignes.size(); ++i)
        dernier.insert(nomEntete(lignes[i]).toLower(), i);
    QByteArrayList gardees;
    for (qsizetype i = 0; i < lignes.size(); ++i)
        if (dernier.value(nomEntete(lignes[i]).toLower()) == i)
            gardees << lignes[i];
    return gardees;
}

} // namespace vostrel
