// The user's choices in the forum tree, the server bar and the message list: opening and closing
// forums, the forum counters, the message shown (stored, being fetched, missing or gone) and the
// body queue, the server page and the pseudo-conversation page.
#include "shell/FormVostrel.h"

#include "display/FrameAffiche.h"
#include "display/HoteAffichage.h"
#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "display/page/AffichageArticle.h"
#include "display/page/FichiersTemporaires.h"
#include "display/page/HistoriqueNavigation.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/MonSmileyEntete.h"
#include "compose/Balises.h"
#include "compose/MonEnvoiBis.h"
#include "compose/Signatures.h"
#include "plugins/CrochetsArbrePlugins.h"
#include "plugins/Plugins.h"
#include "shell/BarreServeur.h"
#include "shell/ConfigStore.h"
#include "shell/FormSuivi.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/Conversations.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "ui_FormVostrel.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTreeView>

namespace vostrel {

namespace {
// Server codes at or above this value are local folders. A real server has a code above 0 and
// below it, as ConnexionForumSelectionne, RequestBody and ShowServerPage check.
constexpr int kServeursLocaux = TDossiersLocaux::kServeurMessages;

// Formats a flag as "true" or "false" for the log lines below.
QString oui(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// Each entry always goes to the log. It reaches the tracking window only once AfficherSuivi has
// created that window, so earlier entries are in the log alone.
void FormVostrel::suivi(const QString &categorie, const QString &texte)
{
    log(QStringLiteral("Suivi"), categorie + u':' + texte);
    if (m_formSuivi)
        m_formSuivi->ajouter(categorie, texte);
}

// The window is created once, parented to the form, and reused on later calls. raise() brings an
// already open window to the front.
void FormVostrel::AfficherSuivi()
{
    if (!m_formSuivi)
        m_formSuivi = new TFormSuivi(m_ctx, this);
    m_formSuivi->show();
    m_formSuivi->raise();
}

// Zone 1 of the display frame holds the message list. This returns null when the frame is missing
// or that zone holds another widget, so every caller checks the result.
TFrameArbreMessage *FormVostrel::listeMessages() const
{
    return m_FrameAffiche1 ? qobject_cast<TFrameArbreMessage *>(m_FrameAffiche1->zone(1)) : nullptr;
}

// The rules are flagged for saving with the server. The viewport is repainted so the rows take
// their new colours without the forum being read again.
void FormVostrel::ReglesModifiees()
{
    m_MonServeur->ReglesMessages.changed();
    m_MonServeur->ModifReglesMessages = true;
    if (TFrameArbreMessage *liste = listeMessages())
        liste->vue()->viewport()->update();
}

// Must run after the MIME decoder, encoder, smiley header and plug-ins exist, because the article
// display takes them here. The temporary-files object is created before it is handed to the
// display. The frame builds its message list through fabriqueListe, so each list it makes is wired
// by brancherListe.
void FormVostrel::installerSelection()
{
    m_historique = std::make_unique<THistoriqueNavigation>();
    m_affichage = std::make_unique<TAffichageArticle>(m_ctx, *m_MonMimeDecode, *m_EncodageDecodage1, m_MonSmileyEntete.get(),
                                                      m_Plugins.get());
    m_fichiersTemp = std::make_unique<TFichiersTemporaires>(m_ctx.folders.displayFolder());
    m_affichage->setFichiersTemporaires(m_fichiersTemp.get());
    m_FrameAffiche1->fabriqueListe = [this](QWidget *parent) -> QWidget * {
        auto *liste = new TFrameArbreMessage(m_ctx, parent);
        liste->setObjectName(QStringLiteral("FrameArbreMessage1"));
        brancherListe(liste);
        return liste;
    };
    // The display frame's commands and the page's program links reach the article road here.
    THoteAffichage &h = m_FrameAffiche1->Hote;
    // Each host callback forwards to the form method of the same name. The display frame therefore
    // reaches the form only through these lambdas.
    h.Reafficher = [this](bool forcerHtml, bool nouvelAffichage) { Reafficher(forcerHtml, nouvelAffichage); };
    h.AfficherPageFixe = [this](int index) { AfficherPageFixe(index); };
    h.AfficherImage = [this](const QString &fichier) { AfficherImage(fichier); };
    h.PageCourante = [this] { return PageCourante(); };
    h.ArticleCourant = [this] { return ArticleCourant(); };
    h.RetourArriere = [this] { RetourArriere(); };
    h.RetourAvant = [this] { RetourAvant(); };
    h.PeutRetourArriere = [this] { return PeutRetourArriere(); };
    h.PeutRetourAvant = [this] { return PeutRetourAvant(); };
    h.TrouveNonLu = [this](bool sauterLus, bool depuisDebut, bool seulementNonLus) {
        return TrouveNonLu(sauterLus, depuisDebut, seulementNonLus);
    };
    h.MessageSuivant = [this] { MessageSuivant(); };
    h.ConversationSuivante = [this] { ConversationSuivante(); };
    h.AfficherPere = [this] { AfficherPere(); };
    h.PeutAfficherPere = [this] { return PeutAfficherPere(); };
    h.FermerBranche = [this] { FermerBranche(); };
    h.AfficherVue = [this](int vue) { AfficherVue(vue); };
    // One choice sets both the plain and the HTML charset. CharsetCourant reports the plain one
    // and falls back to the HTML one when the plain one is empty.
    h.ChoisirCharset = [this](const QString &charset) {
        m_MonMimeDecode->CharsetPlain = charset;
        m_MonMimeDecode->CharsetHtml = charset;
    };
    h.CharsetCourant = [this] {
        return m_MonMimeDecode->CharsetPlain.isEmpty() ? m_MonMimeDecode->CharsetHtml : m_MonMimeDecode->CharsetPlain;
    };
    // These two callbacks act on the list only when one exists. Selecting a number goes through
    // the list's own selection, so selectionChangee follows as for a click.
    h.SelectionnerMessage = [this](int numero) {
        if (TFrameArbreMessage *liste = listeMessages())
            liste->selectionner(numero);
    };
    h.RafraichirMessage = [this](int numero) {
        if (TFrameArbreMessage *liste = listeMessages())
            liste->modele().Rafraichir(numero);
    };
    // Links in a shown page that ask for a server's forum list open the same dialog as the forum
    // tree's menu.
    m_FrameAffiche1->actionsWeb.listeForums = [this](int serveur) { ouvrirListeForums(serveur); };
    // The list follows the store's thread repairs itself; a parent found when a body arrives is
    // the refresh's.
    connect(m_rafraichissement.get(), &TRafraichissement::OnNouveauMessage, this, [this](TUnMessageMem *m) {
        // Skipped while LireListeMessagesForum is filling the list. Remplir reads the whole store
        // at that point, so integrating each message as well would be redundant.
        if (TFrameArbreMessage *liste = listeMessages(); liste && !m_remplissage)
            liste->Integrer(m);
    });
    connect(m_rafraichissement.get(), &TRafraichissement::OnMessageDeplace, this, [this](TUnMessageMem *m, int ancOrigine, int) {
        if (TFrameArbreMessage *liste = listeMessages(); liste && !m_remplissage)
            liste->ArbreChangePere(m, ancOrigine, false);
    });
    // A body that arrives for the message on screen is shown at once.
    connect(m_rafraichissement.get(), &TRafraichissement::OnCorpsRecu, this, [this](TUnMessageMem *m) {
        TFrameArbreMessage *liste = listeMessages();
        if (!m || !liste || closing())
            return;
        // Counts the bodies still queued plus those in flight. For example, 3 queued and 1 in
        // flight shows "reste à lire : 4"; 0 shows "Fini".
        const int reste = int(m_MonForum->corpsALire().size() + m_rafraichissement->NumerosEnVol().size());
        SetStatus(2, reste ? rsf("reste à lire : %d", {reste}) : QStringLiteral("Fini"));
        // The row is refreshed first so its download mark changes. The body is displayed only if
        // this message is still the selected one, since the user may have moved on.
        liste->modele().Rafraichir(m->Numero);
        if (liste->messageSelectionne() == m)
            AfficherCorpMessage(m);
        // Reply, forward, save... wait for the body of the focused message.
        if (m == m_focus)
            MajCommandes();
    });
}

// Connects the forum tree's signals. Choosing a server, forum or group here goes through the same
// methods as the server bar and the host callbacks.
void FormVostrel::brancherArbre(TFrameArbre *arbre)
{
    // The forum tree has no double-click action of its own; a plug-in that takes the double-click
    // also stops it expanding branches (the signal comes before the view expands).
    connect(arbre, &TFrameArbre::doubleClic, this, [this, arbre](TUnForum *) {
        // Only plug-in number 1 is asked. Expanding on double-click is turned off only when the
        // plug-in takes the event and the tree's view is found by name.
        if (m_Plugins && m_Plugins->DoubleClicArbre(1, 0))
            if (auto *v = arbre->findChild<QTreeView *>(QStringLiteral("VirtualTV")))
                v->setExpandsOnDoubleClick(false);
    });
    connect(arbre, &TFrameArbre::serveurChoisi, this, [this](TUnServeur *s) {
        // Closing the open forum (number -1) also clears m_serveurAffiche. ShowServerPage must
        // therefore come after it, or the server just shown would be forgotten.
        LireListeMessagesForum(-1, 0, false, false);
        ShowServerPage(s);
    });
    connect(arbre, &TFrameArbre::forumChoisi, this,
            [this](TUnForum *f) { SelectionneForum(f, options().SelectionMessageNonLu ? 1 : 0); });
    connect(arbre, &TFrameArbre::groupeChoisi, this, [this](int page) {
        // Marks the display as changed before the fixed page for the chosen group is shown.
        m_affichageModifie = true;
        AfficherPageFixe(page);
    });
    connect(arbre, &TFrameArbre::proprietesServeur, this, [this](TUnServeur *s) { proprietesServeur(s->Code); });
    connect(arbre, &TFrameArbre::listeForums, this, [this](TUnServeur *s) { ouvrirListeForums(s->Code); });
    connect(arbre, &TFrameArbre::proprietesForum, this, [this](TUnForum *f) { proprietesForum(f->Numero); });
}

// Wires one message list. The plug-in hooks and the tag engine are created on the first call and
// shared by every list built later.
void FormVostrel::brancherListe(TFrameArbreMessage *liste)
{
    // Plug-ins may rewrite cell texts and styles and take double-clicks.
    if (!m_crochetsArbre && m_Plugins)
        m_crochetsArbre = std::make_unique<TCrochetsArbrePlugins>(*m_Plugins);
    liste->setCrochets(m_crochetsArbre.get());
    // Names and subjects in the list are decoded (RFC 2047 words, charsets) like everywhere else.
    if (!m_moteurListe) {
        m_moteurListe = std::make_unique<TMoteurBalises>();
        relierAuRegistre(*m_moteurListe, *m_MonServeur, &options());
    }
    liste->setMoteur(m_moteurListe.get());
    // Rules that colour or style messages paint the list's rows.
    liste->setRegles(&m_MonServeur->ReglesMessages);
    // A row counts as the user's own when its sender, decoded from UTF-8, matches IsOwnMessage.
    liste->modele().estMessagePropre = [this](const TUnMessageMem &m) { return IsOwnMessage(QString::fromUtf8(m.Emetteur())); };
    // Gives the list each row's download state: -2 while the body is in flight, its position in
    // the body queue while waiting, and -1 otherwise. For example, with queue [12, 40, 57],
    // message 40 gets 1.
    liste->modele().placeTelechargement = [this](const TUnMessageMem &m) {
        if (estMessageCharge(m.Numero))
            return -2;
        const auto &file = m_MonForum->corpsALire();
        for (qsizetype i = 0; i < file.size(); ++i)
            if (file.at(i).Numero == m.Numero)
                return int(i);
        return -1;
    };
    connect(liste, &TFrameArbreMessage::selectionChangee, this, [this, liste](TUnMessageMem *m) {
        // Selections made while the list is filled or the form closes are ignored, so no body is
        // read from a store that is being swapped.
        if (m_remplissage || closing())
            return;
        AfficherCorpMessage(m);
        apresSelectionMessage(m);
        const QList<TUnMessageMem *> choisis = liste->messagesSelectionnes();
        // When the list reports no multiple selection, the focused message alone becomes the
        // selection. The focus passed is always m.
        setSelection(choisis.isEmpty() && m ? QList<TUnMessageMem *>{m} : choisis, m);
    });
    connect(liste, &TFrameArbreMessage::selectionEtendue, this, [this, liste] {
        if (m_remplissage || closing())
            return;
        // A widened selection changes only the set of messages the commands act on; no body is
        // displayed.
        setSelection(liste->messagesSelectionnes(), liste->messageSelectionne());
    });
    // The list's download toggle forces a fetch even for a stored body and updates the status
    // count.
    connect(liste, &TFrameArbreMessage::basculerTelechargement, this, [this](TUnMessageMem *m) { RequestBody(m, true, true); });
}

// Every message the list's selection showed goes into the history, also one whose body is still
// on its way (it is shown when it arrives).
void FormVostrel::apresSelectionMessage(TUnMessageMem *m)
{
    // Only a non-null message has a number to record.
    if (m)
        m_historique->Enregistrer(m->Numero);
}

// True only for a positive number the refresh currently has in flight. A body already stored or
// merely queued does not count.
bool FormVostrel::estMessageCharge(int numero) const
{
    return numero > 0 && m_rafraichissement->NumerosEnVol().contains(numero);
}

// Returns false for an unknown number. Otherwise it reports whether the forum is current
// afterwards, which is false when another forum change was already under way.
bool FormVostrel::OuvrirForum(int numero)
{
    TUnForum *f = m_MonServeur->ForumSelonNumero(numero);
    if (!f)
        return false;
    SelectionneForum(f, options().SelectionMessageNonLu ? 1 : 0);
    return m_currentForum == f;
}

void FormVostrel::SelectionneForum(TUnForum *forum, int mode)
{
    const QString ici = QStringLiteral("SelectionneForum");
    // Re-entry guard: a second selection arriving while one is being processed, for example
    // through processEvents in LireListeMessagesForum, is dropped.
    if (m_changementForum) {
        log(ici, QStringLiteral("Déja en cours"));
        return;
    }
    if (!forum)
        return;
    m_changementForum = true;
    // Set up after the early returns, so only a started change resets the flags and cursor.
    // m_choisiBarre is one-shot: it is read during this change and cleared on every exit.
    const auto fin = qScopeGuard([this] {
        m_changementForum = false;
        m_choisiBarre = false;
        QApplication::restoreOverrideCursor();
    });
    log(ici, QStringLiteral("Début (forum=") + forum->Nom + u')');
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_affichageModifie = true;
    TFrameArbreMessage *liste = listeMessages();
    if (liste) {
        const TUnServeur *s = m_MonServeur->ServeurSelonCode(forum->Serveur);
        // Layout kind: 0 for a forum of a real server, 1 for a local folder or a server that is
        // not real, 2 for sent, 3 for the outbox and 4 for drafts.
        int genre = 0;
        if (forum->Serveur >= kServeursLocaux) {
            genre = 1;
            if (forum == m_dossiers->Envoyes())
                genre = 2;
            else if (forum == m_dossiers->AEnvoyer())
                genre = 3;
            else if (forum == m_dossiers->Brouillons())
                genre = 4;
        } else if (!s || !s->VraiServeur) {
            genre = 1;
        }
        liste->ChargerDisposition(genre);
    }
    // The comparison is by number, so selecting the current forum again neither clears the
    // selection nor re-reads the list.
    const bool change = !m_currentForum || m_currentForum->Numero != forum->Numero;
    if (change)
        viderSelection();  // the messages belong to the store being left
    m_currentForum = forum;
    m_serveurAffiche = nullptr;
    // The server bar marks the button of the forum's server. The save button stands for every
    // local folder.
    for (BoutonServeur *b : std::as_const(m_boutonsServeur))
        if (b)
            b->setChecked(b->code() == forum->Serveur
                          || (b->code() == TDossiersLocaux::kServeurSauvegarde && forum->Serveur >= kServeursLocaux));
    if (auto *arbre = qobject_cast<TFrameArbre *>(m_FrameAffiche1->zone(0)))
        arbre->Rafraichir(nullptr, forum, true);
    // The re-read timer is stopped during the change. It restarts below only when online.
    m_TimerRelire->stop();
    SetStatus(1, QStringLiteral("Fini"));
    if (change) {
        log(ici, QStringLiteral("Milieu : remplir l'arbre"));
        AfficherPageFixe(pfVide);
        LireListeMessagesForum(forum->Numero, mode, false, false);
    } else {
        log(ici, QStringLiteral("Milieu : pas de changement"));
    }
    log(ici, QStringLiteral("bChange=") + oui(change));
    // Connecting happens only when the forum actually changed, but the timer restarts even when it
    // did not.
    if (online() && change)
        ConnexionForumSelectionne();
    if (online() && !m_TimerRelire->isActive())
        m_TimerRelire->start();
    m_ui->LabelAccueil->setText(forum->nomAffiche());
    RefreshTitle();
    MajCommandes();
    log(ici, QStringLiteral("Fin"));
}

// Starts an online refresh for the current forum. It returns quietly for local folders and servers
// that are not real, and a plug-in can veto the start.
void FormVostrel::ConnexionForumSelectionne()
{
    const QString ici = QStringLiteral("ConnexionForumSelectionne");
    log(ici, QStringLiteral("Debut"));
    try {
        const TUnServeur *s = m_currentForum ? m_MonServeur->ServeurSelonCode(m_currentForum->Serveur) : nullptr;
        if (!s || !s->VraiServeur || s->Code <= 0 || s->Code >= kServeursLocaux)
            return;
        if (!m_Plugins->DebutFinSynchronisation(true, true))
            return;
        m_rafraichissement->EnLigne = true;
        m_rafraichissement->Rafraichir(false);
    } catch (const std::exception &e) {
        if (m_ctx.log)
            m_ctx.log->logException(QString::fromUtf8(e.what()), objectName(), ici);
        suivi(QStringLiteral("Erreur"), QStringLiteral("connexion : ") + QString::fromUtf8(e.what()));
    }
}

// Closes the open forum and opens the one numbered numero. A negative number only closes. The same
// number without relire only redisplays the selected body. sauver saves the open forum even when
// the number does not change.
void FormVostrel::LireListeMessagesForum(int numero, int mode, bool sauver, bool relire)
{
    const QString ici = QStringLiteral("LireListeMessagesForum");
    log(ici, QStringLiteral("Début (relire=") + oui(relire) + u')');
    TFrameArbreMessage *liste = listeMessages();
    TUnForum *ouvert = m_MonForum->Forum();
    const int numeroOuvert = ouvert ? ouvert->Numero : -1;
    if (!relire && numero == numeroOuvert) {
        if (liste && liste->messageSelectionne())
            AfficherCorpMessage(liste->messageSelectionne());
        return;
    }
    suivi(QStringLiteral("Info"), QStringLiteral("affichage du forum n°") + QString::number(numero));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // While set, selection and refresh signals are ignored. The guard clears it and restores the
    // cursor on every return, but list updates are re-enabled explicitly on each path.
    m_remplissage = true;
    const auto fin = qScopeGuard([this] {
        m_remplissage = false;
        QApplication::restoreOverrideCursor();
    });
    if (liste)
        liste->vue()->setUpdatesEnabled(false);
    SetStatus(1, rs("[princ09]Préparation lecture des messages dans la base"));
    // The body in flight goes back to the end of the queue, so it is saved with its forum.
    m_rafraichissement->AvantChangementForum();
    m_TimerRelire->stop();
    // The history is told of the change only when the forum differs or a save is asked for; a
    // plain re-read leaves it alone.
    if (numero != numeroOuvert || sauver) {
        log(ici, QStringLiteral("sauve(") + oui(sauver) + u')');
        m_historique->ChangerForum(numeroOuvert, numero);
    }
    m_affichageModifie = true;
    m_TimerMarquerLu->stop();
    // Closing order matters. The selection is cleared and the counters are taken while the store
    // still holds the forum. The list is emptied before Fermer so no row points into the closed
    // store. The mark-all-read flag is read before the store is closed and reopened empty.
    const auto fermer = [&] {
        if (!ouvert)
            return;
        // The selection points into the store being closed.
        viderSelection();
        MajDonnesForum(ouvert->Numero, true, -1, -1, 0);
        // The forum remembers the highest number reached at closing.
        ouvert->NumeroMemo = ouvert->PlusGrandNumero;
        m_MonForum->GarderCouleurSynchro = options().GarderCouleurSynchro;
        log(ici, QStringLiteral("Sauve forum"));
        if (liste)
            liste->Remplir(nullptr, options().Vues.current, false);
        const bool toutLu = m_MonForum->MarquerToutLuEnQuittant;
        m_MonForum->Fermer();
        m_MonForum->Ouvrir();
        log(ici, QStringLiteral("Vide le forum"));
        if (toutLu) {
            ouvert->NonLu = 0;
            ouvert->Couleurs = 0;
        }
    };
    // Closing without opening: all state tied to the forum is dropped, the server list is saved
    // and an empty list is shown.
    if (numero < 0) {
        log(ici, QStringLiteral("iForum<0"));
        fermer();
        m_currentForum = nullptr;
        m_serveurAffiche = nullptr;
        m_shownMessage = 0;
        m_flux.clear();
        m_MonServeur->enregistrer(false);
        if (liste) {
            liste->vue()->setUpdatesEnabled(true);
            liste->Remplir(nullptr, options().Vues.current, false);
        }
        SetStatus(1, QString());
        RefreshTitle();
        log(ici, QStringLiteral("Fin"));
        return;
    }
    if (numero != numeroOuvert || sauver) {
        log(ici, QStringLiteral("Sauvegarde du forum précédent"));
        SetStatus(1, rs("[princ10]Sauvegarde du forum précédent"));
        fermer();
        // Only with the RAZAvantChangementForum option and a real change of forum. User input is
        // excluded so no click acts on the half-changed form.
        if (numero != numeroOuvert && liste && options().RAZAvantChangementForum) {
            // The emptied list is painted once, so the old forum does not stay on screen while
            // the new one is read.
            liste->vue()->setUpdatesEnabled(true);
            liste->vue()->viewport()->repaint();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            liste->vue()->setUpdatesEnabled(false);
        }
        log(ici, QStringLiteral("SauveListeForumsSuivi"));
        m_MonServeur->enregistrer(false);
        // The background pass saves what it has of this forum and goes on with its next one.
        m_passe->LaisserForum(numero);
        log(ici, QStringLiteral("Lecture du nouveau forum"));
        SetStatus(1, rsf("[princ11]Lecture du forum %d", {numero}));
        // Defaults to true when there is no configuration or the key is missing.
        m_MonForum->DuppliquerMessageMultiForums =
            !m_ctx.config || m_ctx.config->readBool(QStringLiteral("Plus"), QStringLiteral("DuppliquerMessageMultiForums"), true);
        m_MonForum->Ouvrir(*m_MonServeur, numero);
        // Opening clears the forum's colour mark.
        if (TUnForum *f = m_MonForum->Forum())
            f->Couleurs = 0;
        // The outbox shows the send queue's own list.
        if (const TUnForum *a = m_dossiers->AEnvoyer(); a && a->Numero == numero && m_MonForum->Forum() == a)
            m_MonEnvoi->RemplirVueEnvois(*m_MonForum);
        const int reste = int(m_MonForum->corpsALire().size());
        SetStatus(2, reste ? rsf("reste à lire : %d", {reste}) : QStringLiteral("Fini"));
        MajDonnesForum(numero, false, -1, -1, 0);
    }
    m_shownMessage = 0;
    TUnForum *f = m_MonForum->Forum();
    if (f) {
        // The high-water marks never drop below the last local message. For example, with
        // PlusGrandNumero 500 and the store's last number 520, both marks become at least 520.
        f->DernierMessageLocal = m_MonForum->DernierNumMessage();
        f->PlusGrandNumero = qMax(f->PlusGrandNumero, f->DernierMessageLocal);
        f->DernierMessageXOver = qMax(f->DernierMessageXOver, f->DernierMessageLocal);
        f->Total = m_MonForum->NbTotal();
        f->NonLu = m_MonForum->NbNonLu();
    }
    m_lastSave = m_ctx.now();
    if (liste) {
        log(ici, QStringLiteral("Copie des messages dans l'arbre"));
        SetStatus(1, rs("[princ12]Copie des messages dans l'arbre"));
        const bool dossier = f && f->Serveur >= kServeursLocaux;
        liste->Remplir(m_MonForum.get(), options().Vues.current, dossier, true, false);
        log(ici, QStringLiteral("Nb message mémorisé=") + QString::number(liste->modele().nbRacines()));
        liste->vue()->setUpdatesEnabled(true);
        // Cleared before the initial selection, so the body of the message NextUnread selects is
        // displayed by selectionChangee.
        m_remplissage = false;
        SetStatus(1, QString());
        // The list takes the focus when nothing else leads to the forums: no forum tree on
        // screen, or the forum came from a server button's menu (the tree keeps its keys).
        const bool actif = QApplication::activeWindow() == this;
        const QWidget *arbre = m_FrameAffiche1->zone(0);
        const bool sansArbre = !arbre || !arbre->isVisible();
        if (options().SelectionMessageNonLu && (m_choisiBarre || (actif && sansArbre)))
            liste->vue()->setFocus();
        log(QStringLiteral("ApresAffichageMessagesForum"), QStringLiteral("xSelect=") + QString::number(mode));
        // Mode 0 is treated as 2 when the sort is ascending, so the list scrolls to its last row.
        // Modes 1 and 3 move to the next unread message, with 3 passing true as the first
        // argument.
        int m = mode;
        if (m == 0 && liste->modele().disposition().TriCroissant)
            m = 2;
        if (m == 2) {
            liste->vue()->scrollTo(liste->modele().dernier());
        } else if (m == 1 || m == 3) {
            liste->NextUnread(m == 3, true, true);
        }
        log(QStringLiteral("ApresAffichageMessagesForum"),
            QStringLiteral("msg sélectionné=") + oui(liste->messageSelectionne() != nullptr));
    }
    // Plug-ins hear of a forum only when it is opened, not when it is re-read.
    if (!relire && f)
        m_Plugins->ForumSelectionne(f->Numero);
    log(ici, QStringLiteral("Fin"));
}

// Updates a forum's counters. Values of -1 for dernierXOver or premierDispo leave the matching
// field unchanged. An unknown number beeps and returns null.
TUnForum *FormVostrel::MajDonnesForum(int numero, bool garderPlusGrand, int dernierXOver, int premierDispo, int annonce)
{
    TUnForum *f = m_MonServeur->ForumSelonNumero(numero);
    if (!f) {
        log(QStringLiteral("Beep"), QStringLiteral("MajDonnesForum - xUnForum=nil"));
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return nullptr;
    }
    log(QStringLiteral("MajDonnesForum"), QStringLiteral("Début"));
    // Counts come from the store only when the store holds this very forum; otherwise they are
    // left as they are.
    if (m_MonForum->Forum() == f) {
        f->NonLu = m_MonForum->NbNonLu();
        f->Total = m_MonForum->NbTotal();
        if (garderPlusGrand && m_MonForum->DernierMessageMemoriseTmp > 0)
            f->PlusGrandNumero = qMax(f->PlusGrandNumero, m_MonForum->DernierMessageMemoriseTmp);
        if (m_MonForum->DernierNumMessage() > 0)
            f->DernierMessageLocal = m_MonForum->DernierNumMessage();
        f->PlusGrandNumero = qMax(f->PlusGrandNumero, f->DernierMessageLocal);
        // An XOVER mark more than 5 above the last local message is replaced by that local number.
        // For example, with local 100, 103 is kept but 110 becomes 100.
        if (dernierXOver >= 0)
            f->DernierMessageXOver = dernierXOver - f->DernierMessageLocal > 5 ? f->DernierMessageLocal : dernierXOver;
        f->DernierMessageXOver = qMax(f->DernierMessageXOver, f->DernierMessageLocal);
    }
    // The display is flagged only when the announced count moves to or from zero, the cases that
    // change how the forum looks.
    if (annonce != f->NbSynchro) {
        if (annonce == 0 || f->NbSynchro == 0)
            m_affichageModifie = true;
        f->NbSynchro = annonce;
    }
    if (premierDispo >= 0)
        f->PremierDispo = premierDispo;
    if (dernierXOver >= 0)
        f->DernierDispo = dernierXOver;
    // The colour mark is cleared once nothing is unread or announced.
    if (f->NonLu == 0 && f->NbSynchro == 0)
        f->Couleurs = 0;
    log(QStringLiteral("MajDonnesForum"), QStringLiteral("Fin"));
    return f;
}

// Displays a message body. A null message means the list's selected one. The page shown is 3 for a
// readable body, 2 for a deleted message without one, 1 for a body not stored, and 4 for one being
// fetched.
void FormVostrel::AfficherCorpMessage(TUnMessageMem *m)
{
    const QString ici = QStringLiteral("AfficherCorpMessage");
    TFrameArbreMessage *liste = listeMessages();
    QModelIndex noeud;
    if (!m && liste) {
        m = liste->messageSelectionne();
        noeud = liste->vue()->currentIndex();
    } else if (m && liste) {
        noeud = liste->modele().indexDe(m->Numero);
    }
    if (liste && !m) {
        // A pseudo-conversation row has no record of its own.
        const QModelIndex i = liste->vue()->currentIndex();
        // Only when the view shows pseudo-conversation rows is the selected pseudo row given its
        // own page.
        if (i.isValid() && liste->modele().pseudo(i) && liste->modele().vue().AfficherPseudoFils) {
            entrerRacineTravail();
            pagePseudo(i);
            return;
        }
    }
    if (!m) {
        suivi(QStringLiteral("Erreur"), QStringLiteral("xMessage=nil"));
        log(QStringLiteral("Beep"), QStringLiteral("AfficherCorpMessage : xMessage=nil"));
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    suivi(QStringLiteral("Info"), QStringLiteral("affichage du message n°") + QString::number(m->Numero));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const auto fin = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    entrerRacineTravail();
    // Plug-ins are called before (true) and after (false) the display, bracketing each path except
    // the early returns above.
    m_Plugins->AffichageCorps(m, true);
    const bool envoyes = m_currentForum && m_currentForum == m_dossiers->Envoyes();
    const bool attente = m_currentForum && m_currentForum == m_dossiers->AEnvoyer();
    // Outbox messages are read from the send queue. Any other message is first taken out of the
    // body queue so a stored body is not fetched again.
    auto lire = [&]() -> bool {
        m_flux.clear();
        // An outbox message is the queued article itself.
        if (attente)
            return m_MonEnvoi->LoadArticle(m->Numero, &m_flux, false);
        m_MonForum->RetirerCorpsALire(m->Numero);
        return m_MonForum->LireCorps(m, m_flux);
    };
    // A deleted message shows its body only if it is flagged as stored and can be read. Otherwise
    // the stored flag is dropped; a message already not stored may be marked read when the option
    // asks.
    if (m->Supprime) {
        m_flux.clear();
        if (m->Charge && lire()) {
            m_shownMessage = m->Numero;
            if (m_flux.isEmpty()) {
                log(QStringLiteral("Beep"), QStringLiteral("AfficherCorpMessage : corps.size=0"));
                if (m_ctx.notifier)
                    m_ctx.notifier->beep();
            }
            Afficher(3);
        } else {
            if (m->Charge)
                m->Charge = false;
            else if (options().MarquerLuQuandAffiche && !m->Lu)
                MarkShownMessageRead(m);
            Afficher(2);
        }
    } else {
        bool charge = m->Charge;
        // The sent folder is skipped. The message is flagged multi-forum even if the copy fails,
        // so RequestBody then queues it with 1.
        if (!charge && !envoyes && m_MonForum->ChercherMultiForum) {
            TInfoMultiForum info;
            if (m_MonForum->ChercherMultiForum(m->MessageID(), m->Date, info) && info.ForumDetenteur > 0
                && (!m_currentForum || info.ForumDetenteur != m_currentForum->Numero)) {
                m->MultiForum = true;
                charge = m_MonForum->CopierCorpsMultiForum && m_MonForum->CopierCorpsMultiForum(*m, info.ForumDetenteur);
            }
        }
        // The sent folder always tries to read a body.
        if (charge || envoyes || m_MonForum->CorpsPresent(m)) {
            if (lire()) {
                log(ici, QStringLiteral("affichage d'un message existant"));
                m->Charge = true;
                m_shownMessage = m->Numero;
                if (m_flux.isEmpty()) {
                    log(QStringLiteral("Beep"), QStringLiteral("AfficherCorpMessage - corps.size=0"));
                    if (m_ctx.notifier)
                        m_ctx.notifier->beep();
                }
                Afficher(3);
                if (options().MarquerLuQuandAffiche)
                    MarkShownMessageRead(m);
            } else {
                // A stored article that cannot be read counts as not stored.
                log(ici, QStringLiteral("affichage d'un message inexistant"));
                // Only unread messages are queued again, and demarrer updates the status count.
                if (!m->Lu) {
                    m->Charge = false;
                    RequestBody(m, false, true);
                }
                Afficher(1);
            }
        } else if (estMessageCharge(m->Numero)) {
            log(ici, QStringLiteral("affichage, message en cours de chargement"));
            Afficher(4);
        } else {
            log(ici, QStringLiteral("affichage, message non chargé"));
            Afficher(1);
            RequestBody(m, false, true);
        }
    }
    m_Plugins->AffichageCorps(m, false);
    // The tree row of the current forum is refreshed so its counters show the read mark.
    if (auto *arbre = qobject_cast<TFrameArbre *>(m_FrameAffiche1->zone(0)); arbre && m_currentForum)
        arbre->Rafraichir(nullptr, m_currentForum, false);
}

// A failed change of folder is only logged, and an empty root leaves the current folder unchanged.
void FormVostrel::entrerRacineTravail()
{
    // Plug-ins told of the shown message, and the programs they start, find the user's files
    // through relative paths from here.
    const QString racine = m_ctx.folders.workRoot;
    if (!racine.isEmpty() && !QDir::setCurrent(racine))
        log(QStringLiteral("AfficherCorpMessage"), QStringLiteral("Dossier courant impossible : ") + racine);
}

// Message numbers no longer in the store are skipped. The member count is passed separately, so it
// can exceed the number of IDs.
void FormVostrel::pagePseudo(const QModelIndex &noeud)
{
    TFrameArbreMessage *liste = listeMessages();
    const TPseudoFils *p = liste ? liste->modele().pseudo(noeud) : nullptr;
    if (!p)
        return;
    QList<QByteArray> ids;
    for (int n : p->Membres)
        if (const TUnMessageMem *x = m_MonForum->MessageSelonNumero(n))
            ids << x->MessageID().toByteArray();
    const QString page = m_affichage->PagePseudo(p->IDRacine, p->NbMembres(), ids);
    if (!page.isEmpty())
        m_FrameAffiche1->AfficherPage(page);
}

// Queues a body for fetching. force refetches a stored body and flags it to be written again. A
// message already queued or in flight is never added twice.
void FormVostrel::RequestBody(TUnMessageMem *m, bool force, bool demarrer)
{
    TUnForum *f = m_MonForum->Forum();
    // Only the forums of real servers have bodies to fetch; local folders keep theirs.
    if (!m || !f || f->Serveur <= 0 || f->Serveur >= kServeursLocaux || !online())
        return;
    for (const auto &c : m_MonForum->corpsALire())
        if (c.Numero == m->Numero)
            return;
    if (estMessageCharge(m->Numero))
        return;
    const bool stocke = m->Charge;
    // A stored body is left alone unless a fetch is forced.
    if (stocke && !force)
        return;
    if (force && stocke)
        m->AEcrire = true;
    m->Charge = false;
    m->Supprime = false;
    m_MonForum->AjouterCorpsALire(m->Numero, m->MultiForum ? 1 : 0, m->Date, m->Taille);
    const int reste = int(m_MonForum->corpsALire().size());
    // demarrer controls only the status count.
    if (demarrer)
        SetStatus(2, reste ? rsf("reste à lire : %d", {reste}) : QStringLiteral("Fini"));
    const auto etat = m_NntpCliPlus1->State();
    // Fetching starts here only for the first queued body when the client is idle or unconnected
    // and the refresh is not busy. Otherwise the row is refreshed to show its place in the queue.
    if (reste == 1 && (etat == nntpNotConnected || etat == nntpReady) && !m_rafraichissement->Occupe()) {
        m_rafraichissement->EnLigne = true;
        m_rafraichissement->LireCorps();
    } else if (TFrameArbreMessage *liste = listeMessages()) {
        liste->modele().Rafraichir(m->Numero);
    }
}

// Builds the page of a server or folder. A real server lists its subscribed forums by name. A
// folder lists every forum with its code by local name and is passed code 0.
void FormVostrel::ShowServerPage(TUnServeur *s)
{
    if (!s)
        return;
    m_serveurAffiche = s;
    const bool reel = s->VraiServeur && s->Code > 0 && s->Code < kServeursLocaux;
    // The server's address is shown when known, otherwise its local name.
    const QString nom = s->Adresse.isEmpty() ? s->NomLocal : s->Adresse;
    const QString titre = reel ? rsf("Serveur : %s", {nom}) : rsf("Dossier : %s", {s->NomLocal});
    QList<TAffichageArticle::TLigneForum> lignes;
    for (int i = 0; i < m_MonServeur->NbForums(); ++i) {
        const TUnForum *f = m_MonServeur->Forum(i);
        const bool local = !reel && f->Serveur == s->Code;
        if (local || (reel && f->Serveur == s->Code && f->Abonne))
            lignes.append({local ? f->NomLocal : f->Nom, f->Total});
    }
    const QString page = m_affichage->PageServeur(titre, reel ? s->Code : 0, lignes);
    if (!page.isEmpty())
        m_FrameAffiche1->AfficherPage(page);
}

} // namespace vostrel
