/*
 * Builds the main window's commands from one static table of names, categories, captions, default
 * shortcuts and toggle flags. It keeps every command's enabled and checked state in step with the
 * last TEtatCommandes. Commands join through ajouter, gain handlers through attacher, and stay
 * disabled until attached. MettreAJour reapplies the state to all of them in list order, then
 * signals misAJour. A triggered handler runs only if its rule holds in the state read at that
 * moment; a std::exception from it goes to surException. remplir puts these same QAction objects
 * into menus, so menus and shortcuts share one state.
 */
#include "shell/ActionPrinc.h"

#include "shell/ResourceString.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <exception>

namespace vostrel {

namespace {

// One row of the command table. nom becomes the QAction's object name and its key in the list.
struct TDefinition {
    const char *nom;
    const char *categorie;  // "" : none ("Divers" in the shortcut editor)
    const char *legende;
    const char *raccourcis;  // portable text; ";" between the main and the secondary ones
    // Makes the action checkable. Whether it then shows as checked is decided in appliquer.
    bool bascule;
};

// Default shortcuts: the program's own table; Ctrl+F (the desktop's find key) is a secondary one.
// The desktop's quit key is Ctrl+Q, already the program's "mark read", so quit keeps none.
const TDefinition kCommandes[] = {
    {"ActRaffraichir", "", "Rafraîchir le forum sélectionné", "F5", false},
    {"ActRaffraichirSynchro", "", "Rafraîchir tous les forums/serveurs", "Ctrl+F5", false},
    {"ActEditerMessage", "Message", "Editer le message", "", false},
    {"ActTransfererMessage", "Message", "Transférer le message (avec citation)", "", false},
    {"ActTransfererMessage2", "Message", "Transférer le message (sans citation)", "", false},
    {"ActSupersedesMessage", "Message", "Remplacer le message (supersedes)", "", false},
    {"ActChoixInterface", "Options", "&Interface ...", "", false},
    {"ActStatistique", "Forum", "Statistiques du forum", "", false},
    {"ActNouveauMessage", "Message", "Nouveau message", "Ctrl+N", false},
    {"ActRepondreMessage", "Message", "Répondre au message", "Ctrl+R", false},
    {"ActSauveMessage", "Message", "Sauvegarder le message", "", false},
    {"ActMarquer", "Message", "Marquer le message", "", true},
    {"ActSourceMessage", "Message", "Source du message", "", false},
    {"ActNouveauServeur", "Serveur", "&Nouveau serveur", "", false},
    {"ActProprieteServeur", "Serveur", "&Propriété du serveur", "", false},
    {"ActSupprimerServeur", "Serveur", "&Supprimer le serveur sélectionné", "", false},
    {"ActSupprimerMessageLocalUn", "Message", "Supprimer le message (en local)", "", false},
    {"ActForums", "Serveur", "&Forums des serveurs", "", false},
    {"ActSupprimerMessage", "Message", "&Supprimer le message (sur le serveur)", "", false},
    {"ActMarquerReponsesLues", "Message", "Marquer les réponses comme lues", "", false},
    {"ActChargerMessage", "Message", "Charger", "", false},
    {"ActOuvrirTout", "Message", "Ouvrir toutes les branches", "", false},
    {"ActMarquerToutLuDate", "Message", "Marquer comme tout lu (date)", "Ctrl+L", false},
    {"ActFermerTout", "Message", "Fermer toutes les branches", "", false},
    {"ActSupprimerMessageLocalThread", "Message", "Supprimer l'arborescence (en local)", "", false},
    {"ActRecherche", "Forum", "Recherche dans le forum", "F3;Ctrl+F", false},
    {"ActMarquerLu", "Message", "Marquer comme lu", "", false},
    {"ActMarquerLuConv", "Message", "Marquer comme lu (conversation si fermée)", "Ctrl+Q", false},
    {"ActMarquerConversationLu", "Message", "Marquer la conversation comme lue", "Ctrl+T", false},
    {"ActCopierDansDossier", "Message", "Copier dans un dossier ...", "", false},
    {"ActMarquerNonLu", "Message", "Marquer comme non lu", "Ctrl+Shift+Q", false},
    {"ActMarquerNonCharge", "Message", "Marquer comme non chargé", "", false},
    {"ActMarquerToutLu", "Message", "Marquer tous les messages comme lus", "Ctrl+Shift+A", false},
    {"ActICQ", "", "ICQ", "", false},
    {"ActMarquerToutLuConfirm", "Message", "Marquer tous les messages comme lus (confirmation)", "", false},
    {"ActChangerSujet", "Message", "Changer le sujet du message", "", false},
    {"ActImprimer", "Message", "Imprimer le message", "", false},
    {"ActDeplacerDansDossier", "Message", "Déplacer dans un dossier ...", "", false},
    {"ActCopierDansDossierThread", "Message", "Copier la conversation dans un dossier ...", "", false},
    {"ActRechercheID", "Forum", "Recherche par ID / numéro", "Ctrl+F3", false},
    {"ActVoirXFace", "", "Voir XFace/Face", "", false},
    {"ActMessagePrecedent", "", "Message précédent", "Ctrl+,", false},
    {"ActMessageSuivant", "", "Message suivant", "Ctrl+.", false},
    {"ActTrouveNonLuSuivant", "Message", "Premier message non lu (racine)", "", false},
    {"ActTrouveNonLuSuivant2", "Message", "Premier message non lu", "Ctrl+Shift+U", false},
    {"ActTrouveNonLuSuivant3", "Message", "Prochain message non lu", "Ctrl+U", false},
    {"ActOrdreForums", "Serveur", "Ordre d'affichage des forums && serveurs", "", false},
    {"ActRecupMessages", "Forum", "Chargement spécial des en-têtes", "", false},
    {"ActRot13", "Message", "ROT 13", "", false},
    {"ActCombiner", "Message", "Combiner et décoder des messages", "", false},
    {"ActReconstruireThreads", "Options", "Reconstruire tous les threads", "", false},
    {"ActChoixAffichage", "Message", "&Options d'affichage", "", false},
    {"ActProprieteForum", "Forum", "Propriétés du forum sélectionné", "", false},
    {"ActPiecesJointes", "", "Enregistrer les pièces jointes", "Ctrl+S", false},
    {"ActRaccourciClavier", "Options", "Raccourcis clavier ...", "", false},
    {"ActOccupation", "Options", "Occupation disque", "", false},
    {"MnuConversationAuto", "Message", "Conversation lue automatiquement", "", true},
    {"ActMessageSuivi", "Message", "Message suivi", "", true},
    {"MnuTelechargerConversation", "Message", "Télécharger la conversation", "Ctrl+Alt+T", false},
    {"MnuTelechargerMessage", "Message", "Télécharger les messages sélectionnés", "", false},
    {"MnuRetelechargerMessage", "Message", "Recharger les messages sélectionnés", "", false},
    {"MnuAnnulerChargementBis", "Message", "Supprimer de la liste des messages à lire", "", false},
    {"MnuAnnulerChargement", "Message", "&Annuler le chargement du message", "", false},
    {"MnuColonneChoix", "Message", "Choix des colonnes", "", false},
    {"Signatures1", "Configuration", "Signatures", "", false},
    {"Formulations1", "Configuration", "Formulations", "", false},
    {"MnuOptEditerSmileys", "Configuration", "&Smileys", "", false},
    {"MnuFiltrage", "Configuration", "&Règles des messages (filtrage et couleurs)", "", false},
    {"MnuChoixPlugins", "Configuration", "Gestion des plugins", "", false},
    {"ActNouvelleRegle", "Configuration", "Nouvelle règle", "", false},
    {"ActPlonker", "Configuration", "Plonker", "", false},
    {"ActPreference", "Options", "Préférences ...", "", false},
    {"ActChoixLangue", "Options", "Choix de la langue ...", "", false},
    {"ActColonnes", "Options", "Configuration des colonnes ...", "", false},
    {"ActParametrage", "Fichier", "Paramétrage", "", false},
    {"ActMessagesEnvoyes", "Fichier", "Messages envoyés", "", false},
    {"ActMessagesAttente", "Fichier", "Messages en attente d'envoi", "", false},
    {"ActQuitter", "Fichier", "&Quitter", "", false},
    {"ActDossierSauvegarde", "Fichier", "Gestion des dossiers de sauvegarde ...", "", false},
    {"ActMessagesBrouillons", "Fichier", "Brouillons", "", false},
    {"ActChercherMessage", "Serveur", "Chercher un message sur un serveur", "", false},
    {"ActSelectionTout", "Message", "Sélectionner tous les messages", "Ctrl+A", false},
    {"ActSelectionChargement", "Message", "Messages en cours de chargement", "", false},
    {"ActSelectionNonCharge", "Message", "Messages non chargés", "", false},
    {"ActSelectionNonLu", "Message", "Messages non lus", "", false},
    {"ActSelectionNonChargeNonLu", "Message", "Messages non chargés et non lus", "", false},
    {"ActAnnulerTousChargement", "Message", "Annuler tous les chargements en attente", "", false},
    {"ActApparence", "Configuration", "Apparence des messages", "", false},
    {"MnuOptRelire", "Options", "Relire le forum en automatique", "", true},
    {"MnuRecupererCorps", "Options", "Récupérer aussi le corps des nouveaux messages", "", true},
    {"MnuSynchroniser", "Options", "Synchroniser les autres forums", "", true},
    {"MnuVerification", "Options", "Vérification du forum", "", false},
    {"MnuOptEnLigne", "Options", "Travail en ligne/hors ligne", "", true},
    {"ActPleinEcran", "Message", "Voir en plein écran", "", false},
    {"ActConversationSuivie", "Message", "Conversation suivie", "", true},
    {"ActReinitialiserForum", "Forum", "Réinitialiser le forum", "", false},
    {"ActActionServeur", "Serveur", "Actions sur les forums d'un serveur", "", false},
    {"ActIconize", "", "Iconizer", "", false},
    {"ActVue", "Message", "Configuration des vues d'affichage", "", false},
    // The group list of the current server (the Forum menu's entry).
    {"ActListeForums", "Forum", "Liste des forums du serveur", "", false},
};

} // namespace

TActionPrinc::TActionPrinc(QWidget *fenetre)
    : QObject(fenetre)
    , m_fenetre(fenetre)
{
    setObjectName(nomListe());
    for (const TDefinition &d : kCommandes) {
        // Names and shortcut texts are ASCII and read as Latin-1. Captions carry accented letters
        // and are read as UTF-8.
        const QString nom = QString::fromLatin1(d.nom);
        // A command the window's form already holds keeps its object; the table sets the rest. Only the
        // window's own actions count: the display frame has same-named commands of its own.
        QAction *a = fenetre->findChild<QAction *>(nom, Qt::FindDirectChildrenOnly);
        // A new action takes the window as parent, so it lives as long as the window.
        if (!a) {
            a = new QAction(fenetre);
            a->setObjectName(nom);
        }
        a->setText(QString::fromUtf8(d.legende));
        // The hint and tooltip are the caption without its mnemonic mark: "&Quitter" gives
        // "Quitter".
        a->setStatusTip(a->text().remove(u'&'));
        a->setToolTip(a->statusTip());
        a->setCheckable(d.bascule);
        QList<QKeySequence> raccourcis;
        // "F3;Ctrl+F" yields two sequences, with F3 first as the main one. An empty text yields no
        // sequence, so setShortcuts clears any shortcut an adopted form action carried.
        for (const QString &s : QString::fromLatin1(d.raccourcis).split(u';', Qt::SkipEmptyParts))
            raccourcis << QKeySequence::fromString(s, QKeySequence::PortableText);
        a->setShortcuts(raccourcis);
        // The constructor's own actions have no handler yet, so appliquer leaves each of them
        // disabled.
        ajouter(a, QString::fromLatin1(d.categorie));
    }
}

void TActionPrinc::ajouter(QAction *a, const QString &categorie)
{
    a->setProperty(kCategorie, categorie);
    // The list keeps one entry per name, in first-added order; MettreAJour and noms follow that
    // order. A second call with the same name only replaces the hash entry.
    if (!m_actions.contains(a->objectName()))
        m_liste << a;
    m_actions.insert(a->objectName(), a);
    // Qt keeps an action only once in a widget, so adding one the window already holds does not
    // duplicate it.
    m_fenetre->addAction(a);
    // Applying the last stored state right away keeps a command added after MettreAJour from
    // showing a stale enabled state.
    appliquer(a);
}

QStringList TActionPrinc::noms() const
{
    QStringList n;
    for (const QAction *a : m_liste)
        n << a->objectName();
    return n;
}

void TActionPrinc::attacher(const QString &nom, std::function<void()> handler)
{
    QAction *a = action(nom);
    // An unknown name is ignored and is not recorded as attached.
    if (!a)
        return;
    m_attachees.insert(nom, true);
    // A null handler still marks the command attached, so the command becomes enabled whenever its
    // rule holds.
    if (!handler)  // connected where the command was made
        return appliquer(a);
    // Each call with a handler adds one more connection, so attaching the same name twice runs
    // both handlers.
    connect(a, &QAction::triggered, this, [this, nom, h = std::move(handler)] {
        // The state may have changed since the last update (a key, a plug-in, a queued call).
        if (etatCourant) {
            // The rule is checked against fresh state. When it no longer holds, the handler is
            // skipped and the whole list is refreshed with that state, so the stale enabled action
            // turns off. Without etatCourant, the handler runs on the strength of the last
            // MettreAJour.
            const TEtatCommandes e = etatCourant();
            if (!CommandeActive(nom, e)) {
                MettreAJour(e);
                return;
            }
        }
        // Only std::exception is caught, and its what() text is read as UTF-8. When surException
        // is unset the exception is dropped; other exception types leave the slot uncaught.
        try {
            h();
        } catch (const std::exception &x) {
            if (surException)
                surException(nom, QString::fromUtf8(x.what()));
        }
    });
    appliquer(a);
}

void TActionPrinc::appliquer(QAction *a)
{
    const QString nom = a->objectName();
    // Enabled needs both a recorded attacher call and the command's rule on the last state. Only
    // names accepted by CocheSelonSelection get their checked state overwritten from m_etat; the
    // others keep the checked state they were toggled to.
    a->setEnabled(m_attachees.contains(nom) && CommandeActive(nom, m_etat));
    if (CocheSelonSelection(nom))
        a->setChecked(CommandeCochee(nom, m_etat));
}

void TActionPrinc::MettreAJour(const TEtatCommandes &etat)
{
    // The state is stored before the loop so that appliquer and etat() see it. misAJour fires only
    // after every action is updated.
    m_etat = etat;
    for (QAction *a : m_liste)
        appliquer(a);
    emit misAJour();
}

bool TActionPrinc::ExecuteAction(const QString &nom)
{
    QAction *a = action(nom);
    // An unknown or disabled command returns false without triggering. For a checkable command,
    // trigger also toggles its checked state.
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

void TActionPrinc::remplir(QMenu *menu, const QList<const char *> &noms, const TActionPrinc &table)
{
    for (const char *n : noms) {
        // Only the exact text "-" is a separator; the second character is read only when the first
        // is '-', so an empty name is safe. Any other name is looked up, and unknown ones are
        // skipped silently.
        if (n[0] == '-' && n[1] == 0) {
            menu->addSeparator();
            continue;
        }
        // The menu holds the same QAction object as the window, so its shortcut, enabled and
        // checked state are shared.
        if (QAction *a = table.action(QString::fromLatin1(n)))
            menu->addAction(a);
    }
}

} // namespace vostrel
