// The hooks of the plug-in host: each walks the enabled plug-ins as the interface says and moves
// texts through the shared buffer.
#include "plugins/Plugins.h"

#include "compose/ArticleSortant.h"
#include "plugins/PluginsAppel.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace vostrel {

// ---- composition and encoding --------------------------------------------------------------------

void TPlugins::FiltreEntete(const QByteArray &nom, QString &valeur)
{
    // With no enabled plug-in the value is left as it came, and no Appel is made.
    if (m_actifs.isEmpty())
        return;
    // The value before any plug-in, kept for the X-Newsreader check at the end.
    const QString origine = valeur;
    const bool xface = nom.compare("X-Face", Qt::CaseInsensitive) == 0;
    Appel a(*this);
    // The walk goes over a copy of the enabled list. With the Appel deferring any reload until the
    // outermost hook returns, the pointers in this copy stay the ones being walked even if a host
    // function changes m_actifs meanwhile; the same pattern recurs in every hook below.
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs) {
        bool vrai = false;
        // X-Face goes to the XFace entry point with only its value; every other header goes to
        // LigneEntete with its name too. Each call gets the current value in the shared buffer, at
        // least kTamponMini bytes, and the buffer's size through taille().
        if (xface) {
            if (auto f = POINT(p, XFace))
                vrai = f(tampon(kTamponMini, valeur.toUtf8()), taille());
        } else if (auto f = POINT(p, LigneEntete)) {
            vrai = f(nom.constData(), tampon(kTamponMini, valeur.toUtf8()), taille());
        }
        // A plug-in that answers false leaves the value to the next one.
        if (!vrai)
            continue;
        // The answer is read back from the shared buffer, within its size.
        const QString nouvelle = lireTexte();
        // The encoder's own check: a line break would start a header of the plug-in's own in the
        // middle of ours, and an over-long value would stop the send.
        if (const QString pourquoi = entetes::verifierLigne(QByteArray(nom + ": " + nouvelle.toUtf8())); !pourquoi.isEmpty()) {
            // A refused answer is logged, and the next plug-in starts from the same, unchanged
            // value.
            journal(QStringLiteral("Valeur d'en-tête refusée (") + pourquoi + QStringLiteral(") : ") + p->Nom);
            continue;
        }
        // The first accepted answer wins, and later plug-ins are not asked.
        valeur = nouvelle;
        break;
    }
    // A plug-in may extend X-Newsreader but not replace its start: with origine "Vostrel 1.0",
    // "Vostrel 1.0 + Foo" is kept, while "Other 2" falls back to origine.
    if (nom.compare("X-Newsreader", Qt::CaseInsensitive) == 0 && !valeur.startsWith(origine))
        valeur = origine;
}

QStringList TPlugins::LignesEntetePlus()
{
    QStringList out;
    if (m_actifs.isEmpty())
        return out;
    // The lines are asked with trier set to true. A folded answer such as "X-A: b\r\n c" becomes
    // two entries, "X-A: b" and " c", because each piece's trailing '\r' is dropped after the
    // split on '\n'.
    for (const QByteArray &l : lignesPlus(peLigneEntetePlus, true))
        // The encoder takes a folded line as its first line and its continuations.
        for (const QByteArray &morceau : l.split('\n'))
            out << QString::fromUtf8(morceau.endsWith('\r') ? morceau.chopped(1) : morceau);
    return out;
}

// The buffer starts with the current text. The first plug-in answering true supplies the whole new
// text, and the message is passed as a VostrelMessage pointer.
bool TPlugins::Formulation(const TUnMessageMem *message, QString &texte)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, Formulation2))
            if (f(reinterpret_cast<const VostrelMessage *>(message), tampon(kTamponMini, texte.toUtf8()))) {
                texte = lireTexte();
                return true;
            }
    return false;
}

// Same rule as Formulation: the first true answer replaces the signature, and false means it is
// left as given.
bool TPlugins::Signature(QString &texte)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, Signature2))
            if (f(tampon(kTamponMini, texte.toUtf8()))) {
                texte = lireTexte();
                return true;
            }
    return false;
}

// Every enabled plug-in with the entry point is told; no answer is read.
void TPlugins::PreparationEnvoi(int forum, int source, bool nouveau)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, PreparationEnvoiMessage))
            f(forum, source, nouveau);
}

// Any plug-in answering false vetoes, and the walk stops there. Plug-ins without the entry point
// do not count, so with none of them the answer is true.
bool TPlugins::AutoriserValidation()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AutoriserValidationMessage); f && !f())
            return false;
    return true;
}

// The answers are chained: each plug-in gets the previous one's answer, and the last one decides.
// Example: false in, A answers true, B receives true.
bool TPlugins::ModeFlowed(bool flowed)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, ForcerModeFlowed))
            flowed = f(flowed) != 0;
    return flowed;
}

// Each plug-in is asked for entries 0, 1, 2 and so on until it answers false or kMaxCarnet is
// reached; empty texts are skipped.
QStringList TPlugins::CarnetAdresses()
{
    QStringList out;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs) {
        auto f = POINT(p, UnCarnetAdresse);
        if (!f)
            continue;
        int i = 0;
        for (; i < kMaxCarnet && f(i, tampon(kTamponMini)); ++i)
            if (const QString t = lireTexte(); !t.isEmpty())
                out << t;
        // i equals kMaxCarnet only when all 1000 calls answered true, so the plug-in may still
        // have had more.
        if (i == kMaxCarnet)
            journal(QStringLiteral("UnCarnetAdresse : arrêt après %1 adresses : ").arg(kMaxCarnet) + p->Nom);
    }
    return out;
}

// reecrit reports a rewrite by any plug-in asked, including the one that vetoes. Plug-ins after a
// veto are not called.
bool TPlugins::AvantEnvoi(int forum, int source, bool &reecrit)
{
    reecrit = false;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs) {
        auto f = POINT(p, AvantEnvoiMessage);
        if (!f)
            continue;
        VostrelBool r = 0;  // each plug-in starts from false; one that rewrote counts
        const bool ok = f(forum, source, &r);
        reecrit = reecrit || r;
        if (!ok)
            return false;
    }
    return true;
}

// ---- decoding and display ------------------------------------------------------------------------

void TPlugins::DebutDecodage(const TUnMessageMem *message)
{
    // The flag is cleared before the walk and set again only when some enabled plug-in has
    // DebutDecodageMessage2. While it stays false, this hook, EntetesDecodees and FinDecodage all
    // return at once.
    if (!m_fDecodage)
        return;
    m_fDecodage = false;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, DebutDecodageMessage2)) {
            m_fDecodage = true;
            f(reinterpret_cast<const VostrelMessage *>(message));
        }
}

void TPlugins::EntetesDecodees(QStringList &lignes)
{
    if (!m_fDecodage)
        return;
    {
        // The Appel covers only this block; lignesPlus below runs after it has ended.
        Appel a(*this);
        const QList<TPlugin *> actifs = m_actifs;
        for (QString &ligne : lignes) {
            // Lines with no colon, or with one in the first position, are left untouched.
            const qsizetype deuxPoints = ligne.indexOf(u':');
            if (deuxPoints <= 0)
                continue;
            const QByteArray nom = ligne.left(deuxPoints).trimmed().toLatin1();
            QByteArray valeur = ligne.mid(deuxPoints + 1).trimmed().toLatin1();
            bool change = false;
            // The value is chained: each plug-in receives what the previous ones left.
            for (TPlugin *p : actifs) {
                auto f = POINT(p, EnteteDecodageMessage);
                if (!f)
                    continue;
                // name, zero, value, zero; the value may grow to at least 1024 bytes
                const int minimum = int(nom.size()) + 1 + std::max(kTamponMini, int(valeur.size()) + 1);
                // tampon writes the name and its zero at the start; the value is copied just after
                // that zero.
                char *debut = tampon(minimum, nom);
                char *v = debut + nom.size() + 1;
                std::memcpy(v, valeur.constData(), size_t(valeur.size()));
                v[valeur.size()] = '\0';
                if (f(debut, v)) {
                    // The new value is read from just after the name's zero, where the plug-in
                    // wrote it.
                    valeur = lireTampon(m_tampon.data() + nom.size() + 1);
                    change = true;
                }
            }
            // Only changed lines are rebuilt, as the trimmed name, ": " and the value.
            if (change)
                ligne = QString::fromLatin1(nom) + QStringLiteral(": ") + QString::fromLatin1(valeur);
        }
    }
    // Lines added by plug-ins are appended as they come, since trier is false.
    for (const QByteArray &l : lignesPlus(peEnteteDecodageMessagePlus, false))
        lignes << QString::fromLatin1(l);
    // Blank lines are dropped, including blank ones a plug-in returned.
    lignes.removeIf([](const QString &l) { return l.trimmed().isEmpty(); });
}

void TPlugins::FinDecodage(const TUnMessageMem *message)
{
    // This hook is gated by the same flag as DebutDecodage.
    if (!m_fDecodage)
        return;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, FinDecodageMessage2))
            f(reinterpret_cast<const VostrelMessage *>(message));
}

bool TPlugins::AltFichier(const QString &fichier, QString &texte)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    const QByteArray nom = fichier.toUtf8();
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AltFichier))
            if (f(nom.constData(), tampon(2048, nom))) {
                texte = lireTexte();
                return true;
            }
    return false;
}

void TPlugins::AffichageCorps(const TUnMessageMem *message, bool avant)
{
    // Every plug-in is told, once before and once after the body, as given by avant.
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AffichageCorps))
            f(reinterpret_cast<const VostrelMessage *>(message), avant);
}

// ---- trees ---------------------------------------------------------------------------------------

void TPlugins::CouleurCellule(const TUnMessageMem &message, bool selectionne, int colonne, quint32 &couleur,
                              quint8 &style)
{
    // The same cache as m_fDecodage: the flag stays false after a walk that found neither colour
    // entry point.
    if (!m_fCouleurs)
        return;
    m_fCouleurs = false;
    Appel a(*this);
    const auto *m = reinterpret_cast<const VostrelMessage *>(&message);
    // Colour and style go through fixed-width locals and are written back only after the loop;
    // each plug-in sees what the earlier ones changed.
    uint32_t c = couleur;
    uint8_t s = style;
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs) {
        // For each plug-in, CouleurMessage is tried before CouleurMessageCellule; a true answer
        // from either ends the walk.
        if (auto f = POINT(p, CouleurMessage)) {
            m_fCouleurs = true;
            if (f(m, selectionne, &c, &s))
                break;
        }
        if (auto f = POINT(p, CouleurMessageCellule)) {
            m_fCouleurs = true;
            if (f(m, selectionne, colonne, &c, &s))
                break;
        }
    }
    couleur = c;
    style = s;
}

bool TPlugins::TexteCellule(const TUnMessageMem &message, int colonne, QString &texte)
{
    if (!m_fTextes)
        return false;
    m_fTextes = false;
    Appel a(*this);
    // The answers are not chained: each call refills the buffer with the original text, so a
    // plug-in that answers false cannot pass anything on.
    const QByteArray octets = texte.toUtf8();
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs) {
        auto f = POINT(p, AffichageMessageCellule);
        if (!f)
            continue;
        m_fTextes = true;
        if (f(reinterpret_cast<const VostrelMessage *>(&message), colonne, tampon(2048, octets))) {
            texte = lireTexte();
            return true;
        }
    }
    return false;
}

bool TPlugins::DoubleClicArbre(int arbre, int colonne)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, DoubleClicArbre); f && f(arbre, colonne))
            return true;
    return false;
}

// ---- main window ---------------------------------------------------------------------------------

void TPlugins::Tick()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    // Every plug-in with the entry point is called; no answer is read.
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, Timer10Secondes))
            f();
}

bool TPlugins::Arret()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, OnArretVostrel); f && !f())
            return false;
    return true;
}

bool TPlugins::Raccourci(quint16 raccourci)
{
    // A zero shortcut is rejected before any match, so plug-ins whose Raccourci is 0 are never
    // triggered here.
    if (raccourci == 0)
        return false;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (p->Raccourci == raccourci)
            if (auto f = POINT(p, OnGereRaccourci); f && f(raccourci))
                return true;
    return false;
}

bool TPlugins::JouerSon(int son, bool configure)
{
    bool jouer = configure;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs) {
        auto f = POINT(p, JouerSon);
        // The answers are not chained: each plug-in gets the configured value, and the last
        // enabled plug-in decides. One without the entry point resets the result to configure.
        // Example: A answers false and B lacks JouerSon, so the result is configure.
        jouer = f ? f(son, configure) != 0 : configure;
    }
    return jouer;
}

void TPlugins::ForumSelectionne(int forum)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, OnSelectionneForum))
            f(forum);
    // The OnXOver cache is reset, so XOver asks the plug-ins again for the new forum.
    m_fXOver = true;
}

bool TPlugins::AideID(int contexte)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AfficheAideID); f && f(contexte))
            return true;
    return false;
}

bool TPlugins::AideDisponible()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AideActive); f && f())
            return true;
    return false;
}

bool TPlugins::ICQ(quintptr fenetre, int numero)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, ICQ); f && f(VostrelHandle(fenetre), numero))
            return true;
    return false;
}

void TPlugins::ApresCreationVue(quintptr vue)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, ApresCreationFrameWeb))
            f(VostrelHandle(vue));
}

void TPlugins::AvantDestructionVue()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AvantDestructionFrameWeb))
            f();
}

bool TPlugins::PageAffichee()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, OnAffichageHTML); f && f())
            return true;
    return false;
}

bool TPlugins::FinRequeteHTTP()
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, OnFinRequeteHTTP); f && f())
            return true;
    return false;
}

bool TPlugins::VisibleDansMenu(int i, bool masquerInactifs)
{
    TPlugin *p = Plugin(i);
    // A position outside the list is never visible.
    if (!p)
        return false;
    // A disabled plug-in is shown unless inactive ones are hidden. An enabled one without the
    // entry point is always shown.
    if (!p->Actif)
        return !masquerInactifs;
    auto f = POINT(p, VisibleDansMenu);
    if (!f)
        return true;
    // The Appel is made only around the actual call into the plug-in.
    Appel a(*this);
    return f();
}

QList<TPlugins::TBoutonPlugin> TPlugins::BoutonsPlugins(int genre)
{
    QList<TBoutonPlugin> boutons;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    const auto ajouter = [&](TPlugin *p, int32_t image, int32_t position, int sousMenus) {
        TBoutonPlugin b;
        b.Identifiant = p->Identifiant();
        b.Legende = p->Nom;
        b.Image = image;
        b.Position = position;
        b.SousMenus = sousMenus;
        // A negative image means the buffer holds a picture file name. If FichierImage resolves it
        // to nothing existing, the host beeps and drops the button.
        if (image < 0) {
            b.Fichier = FichierImage(lireTexte());
            if (!QFileInfo(b.Fichier).isFile()) {
                if (m_ctx.notifier)
                    m_ctx.notifier->beep();
                return;
            }
        }
        boutons << b;
    };
    // Plain buttons are collected first, with SousMenus -1.
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AjouterBoutonRaccourci)) {
            int32_t image = -1, position = 0;
            if (f(genre, &image, tampon(kTamponMini), &position))
                ajouter(p, image, position, -1);
        }
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, AjouterBoutonRaccourciMenu)) {
            int32_t image = -1, position = 0, sousMenus = 0;
            if (f(genre, &image, tampon(kTamponMini), &position, &sousMenus))
                ajouter(p, image, position, std::clamp(int(sousMenus), 0, 20));
        }
    return boutons;
}

TPlugins::TSousMenu TPlugins::SousMenu(quintptr identifiant, int i)
{
    TSousMenu m;
    // This is the caption kept when the plug-in is unknown, disabled, lacks the entry point or
    // answers false, for example "Submenu-3".
    m.Legende = QStringLiteral("Submenu-%1").arg(i);
    TPlugin *p = SelonIdentifiant(identifiant);
    auto f = p && p->Actif ? POINT(p, DefinirUnSousMenu) : nullptr;
    if (!f)
        return m;
    VostrelBool actif = 0, visible = 1, coche = 0;
    Appel a(*this);
    if (f(i, &actif, &visible, &coche, tampon(kTamponMini)))
        m.Legende = lireTexte();
    // The flags are taken even when the call answered false: by default not enabled, visible and
    // unchecked.
    m.Actif = actif;
    m.Visible = visible;
    m.Coche = coche;
    return m;
}

bool TPlugins::ClicSousMenu(quintptr identifiant, int i)
{
    TPlugin *p = SelonIdentifiant(identifiant);
    journal(QStringLiteral("OnClicBoutonRaccourciSubmenuPlugin : xPlug=") + (p ? p->Nom : QStringLiteral("nil")));
    // An unknown or disabled plug-in gets an error message and false.
    if (!p || !p->Actif) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[plugin02]Erreur dans le plugin : "));
        return false;
    }
    // An enabled plug-in without OnClicSousMenu still returns true.
    if (auto f = POINT(p, OnClicSousMenu)) {
        Appel a(*this);
        f(i);
    }
    return true;
}

bool TPlugins::ClicBoutonPlugin(quintptr identifiant)
{
    TPlugin *p = SelonIdentifiant(identifiant);
    journal(QStringLiteral("OnClicBoutonRaccourciPlugin : xPlug=") + (p ? p->Nom : QStringLiteral("nil")));
    if (!p || !p->Actif) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[plugin02]Erreur dans le plugin : "));
        return false;
    }
    auto f = POINT(p, OnGereRaccourci);
    if (!f)
        return false;
    Appel a(*this);
    // A button click is OnGereRaccourci with 0, and the plug-in's answer is returned.
    return f(0);
}

bool TPlugins::ExecuterAction(const QString &commande)
{
    // This is false when no action handler is set.
    return OnExecuteAction && OnExecuteAction(commande);
}

// ---- synchronisation -----------------------------------------------------------------------------

bool TPlugins::DebutFinSynchronisation(bool lecture, bool debut)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, DebutFinSynchronisation); f && !f(lecture, debut) && debut)
            return false;
    return true;
}

bool TPlugins::SynchroniserForum(int forum)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, SynchroniserForum); f && !f(forum))
            return false;
    return true;
}

bool TPlugins::SynchroniserServeur(int serveur)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, SynchroniserServeur); f && !f(serveur))
            return false;
    return true;
}

bool TPlugins::DesactiverSynchroForums(int serveur)
{
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, DesactiverSynchroForums); f && f(serveur))
            return true;
    return false;
}

void TPlugins::XOver(int forum, QByteArrayView ligne)
{
    if (!m_fXOver)
        return;
    // Same flag pattern as the other caches; ForumSelectionne sets it back.
    m_fXOver = false;
    Appel a(*this);
    // The copy gives the plug-in a zero-terminated line, which a QByteArrayView does not
    // guarantee.
    const QByteArray copie = ligne.toByteArray();  // zero-terminated
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, OnXOver)) {
            m_fXOver = true;
            f(forum, copie.constData());
        }
}

void TPlugins::CorpsCharge(int forum, int numero)
{
    if (!m_fCorps)
        return;
    // Same flag pattern, and nothing in this file sets it back.
    m_fCorps = false;
    Appel a(*this);
    const QList<TPlugin *> actifs = m_actifs;
    for (TPlugin *p : actifs)
        if (auto f = POINT(p, OnChargeCorpsMessage)) {
            m_fCorps = true;
            f(forum, numero);
        }
}

} // namespace vostrel
