// What the main window shows: the status bar, the title and icon, the online switch, the server
// bar with its menus, the "Dossiers locaux" menu, the screen layouts and the views.
#include "shell/FormVostrel.h"

#include "compose/MonEnvoiBis.h"
#include "display/FrameAffiche.h"
#include "display/FrameArbre.h"
#include "shell/BarreServeur.h"
#include "shell/ComposantEnAttente.h"
#include "shell/ConfigStore.h"
#include "shell/EntreeMenuForum.h"
#include "shell/IconesVostrel.h"
#include "shell/Log.h"
#include "shell/MainWindowText.h"
#include "shell/Options.h"
#include "shell/Patienter.h"
#include "shell/ResourceString.h"
#include "shell/VersionCheck.h"
#include "store/LibelleServeur.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "shell/PanneauxEtat.h"
#include "ui_FormVostrel.h"

#include <QDockWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>

namespace vostrel {

namespace {
constexpr int kPanel0Width = 34;
constexpr int kPanel6Width = 120;
constexpr int kServeurSauvegarde = TDossiersLocaux::kServeurSauvegarde;
constexpr int kPremierServeurDossiers = TDossiersLocaux::kServeurMessages;

QString sessionStateName(int state)
{
    static const char *const names[] = {"Pas connecté", "Recherche", "Attente en-tête", "Prêt", "Attente réponse"};
    return QString::fromUtf8(names[qBound(0, state, 4)]);
}
} // namespace

// ---- Status bar ----

void FormVostrel::createStatusBar()
{
    // The seven panels sit side by side in one strip that takes the whole bar. They are placed by
    // hand: their widths follow the strip's, so they must never hold the window at its width.
    QStatusBar *bar = m_ui->StatusBar;
    m_panelStrip = new QWidget(bar);
    m_panelStrip->setObjectName(QStringLiteral("PanneauxEtat"));
    for (int i = 0; i < 7; ++i) {
        QLabel *panel = i == 0 ? (m_panel0 = new PanneauSockets(m_panelStrip)) : i == 3 ? (m_panel3 = new PanneauJauge(m_panelStrip)) : new QLabel(m_panelStrip);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->installEventFilter(this);
        m_panels << panel;
    }
    m_panelStrip->setMinimumHeight(m_panels[1]->sizeHint().height());
    m_panelStrip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bar->addWidget(m_panelStrip, 1);
    m_panelStrip->installEventFilter(this);
    refreshBytes();
    refreshSocketPanel();
    layoutStatusPanels();
}

void FormVostrel::layoutStatusPanels()
{
    if (m_panels.size() != 7)
        return;
    const int h = m_panelStrip->height();
    const QList<int> widths = statusPanelWidths(m_panelStrip->width(), kPanel0Width, kPanel6Width);
    int x = 0;
    for (int i = 0; i < 7; ++i) {
        const int width = i == 0 ? kPanel0Width : i == 6 ? kPanel6Width : qMax(0, widths[i - 1]);
        m_panels[i]->setGeometry(x, 0, width, h);
        x += width;
    }
}

void FormVostrel::resizeEvent(QResizeEvent *event)
{
    FormBaseMainWindow::resizeEvent(event);
    layoutStatusPanels();
}

void FormVostrel::SetStatus(int panel, const QString &text)
{
    if (m_bulk || panel < 0 || panel >= m_panels.size() || panel == 0 || panel == 3)
        return;
    m_panels[panel]->setText(text);
}

QString FormVostrel::statusText(int panel) const
{
    return panel >= 0 && panel < m_panels.size() ? m_panels[panel]->text() : QString();
}

void FormVostrel::setDownloadGauge(qint64 received, qint64 expected)
{
    m_panel3->setProgress(received, expected);
}

void FormVostrel::noteActivity(const QString &line)
{
    if (line.isEmpty())
        return;
    m_activity << line;
    while (m_activity.size() > 10)
        m_activity.removeFirst();
    SetStatus(4, line);
}

void FormVostrel::refreshBytes()
{
    if (m_panels.size() != 7 || !m_NntpCliPlus1)
        return;
    const quint64 sent = m_NntpCliPlus1->TotalSent() + m_NntpCliPlusSynchro->TotalSent();
    const quint64 received = m_NntpCliPlus1->TotalReceived() + m_NntpCliPlusSynchro->TotalReceived();
    SetStatus(6, formatBytes(qint64(sent)) + u'/' + formatBytes(qint64(received)));
}

void FormVostrel::refreshSocketPanel()
{
    if (!m_panel0 || !m_NntpCliPlus1)
        return;
    m_panel0->setStates(int(m_NntpCliPlus1->State()), options().Synchroniser || m_passe->EnCours() ? int(m_NntpCliPlusSynchro->State()) : -1);
}

QString FormVostrel::statusHint(int panel) const
{
    switch (panel) {
    case 0:
        return rsf("[princ70]Etats des sockets :\r\n- Forum : %s\r\n- Synchro : %s",
                   {QString(sessionStateName(int(m_NntpCliPlus1->State())) + m_NntpCliPlus1->ResumeLien()),
                    QString(sessionStateName(int(m_NntpCliPlusSynchro->State())) + m_NntpCliPlusSynchro->ResumeLien())});
    case 4:
        return m_activity.join(QStringLiteral("\r\n"));
    case 5:
        if (!options().Synchroniser && !m_synchroRunning)
            return QStringLiteral("Synchro désactivée");
        if (!m_synchroRunning)
            return QStringLiteral("Pas de synchronisation");
        if (m_synchroNouveaux) {
            const TUnServeur *s = m_MonServeur->ServeurSelonCode(m_synchroCible);
            return s ? rsf("[princ72]Recherche des nouveaux forums du serveur \"%s\"", {libelleServeur(*s)})
                     : rs("[princ71]? Forum introuvable ?");
        }
        if (const TUnForum *f = m_MonServeur->ForumSelonNumero(m_synchroCible)) {
            static const char *const modes[] = {"[princ74]Forum non synchronisé (?)", "[princ75]Recherche du nombre de nouveaux messages...",
                                                "[princ76]Récupération des nouvelles en-têtes...", "[princ77]Récupération des nouveaux corps..."};
            QString hint = rsf("[princ73]Synchro du forum \"%s\"", {f->nomAffiche()}) + QStringLiteral("\r\n")
                + rs(modes[qBound(0, int(f->TypeSynchro), 3)]);
            if (m_synchroCorps > 0)
                hint += QStringLiteral("\r\n") + rsf("[princ78]Corps restant à charger : %d", {m_synchroCorps});
            return hint;
        }
        return rs("[princ71]? Forum introuvable ?");
    case 6: {
        const quint64 sent = m_NntpCliPlus1->TotalSent() + m_NntpCliPlusSynchro->TotalSent();
        const quint64 received = m_NntpCliPlus1->TotalReceived() + m_NntpCliPlusSynchro->TotalReceived();
        return rsf("[princ79]Total envoi : %d octets\r\nTotal réception : %d octets", {QString::number(sent), QString::number(received)});
    }
    default:
        return QString();
    }
}

bool FormVostrel::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && routerTouche(watched, event))
        return true;
    if (watched == m_panelStrip && event->type() == QEvent::Resize)
        layoutStatusPanels();
    const int panel = event->type() == QEvent::ToolTip || event->type() == QEvent::MouseButtonPress
        ? int(m_panels.indexOf(qobject_cast<QLabel *>(watched)))
        : -1;
    if (panel >= 0) {
        // The hint is computed for the panel under the mouse; a click shows it at once.
        const QPoint at = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent *>(event)->globalPos()
                                                            : static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const QString hint = statusHint(panel);
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(at, QString(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), m_panels[panel]);
        return true;
    }
    return FormBaseMainWindow::eventFilter(watched, event);
}

void FormVostrel::NotifyLecture(int etape)
{
    QString text;
    switch (etape) {
    case 1: text = rs("[princ37]Lecture des serveurs/forums ..."); break;
    case 2: text = rs("[princ38]Lecture des smileys ..."); break;
    case 3: text = rs("[princ39]Lecture des messages à envoyer ..."); break;
    case 4: text = rs("[princ40]Lecture des formulations ..."); break;
    case 5: text = rs("[princ41]Lecture des signatures ..."); break;
    case 6: text = rs("[princ42]Lecture des règles de messages ..."); break;
    case 7: text = rs("[princ43]Lecture des messages multi-forums ..."); break;
    case 8: text = rs("[princ90]Lecture des en-têtes ..."); break;
    case 9: text = rs("[princ91]Lecture des forums locaux ..."); break;
    case -1: text = rs("[princ92]Lecture des messages envoyés ..."); break;
    case 999: break;
    default: text = QStringLiteral("autre"); break;
    }
    SetStatus(1, text);
    if (m_ctx.log)
        m_ctx.log->debugLog(QStringLiteral("Serveur"), text);
    if (m_patienter)
        m_patienter->setStatus(text);
}

void FormVostrel::setSynchroEnCours(bool running, int forumOuServeur, bool newGroups, int corpsRestants)
{
    const bool changed = running != m_synchroRunning;
    m_synchroRunning = running;
    m_synchroCible = forumOuServeur;
    m_synchroNouveaux = newGroups;
    m_synchroCorps = corpsRestants;
    if (changed)
        RefreshTitle();
}

// ---- Title and icon ----

void FormVostrel::RefreshTitle()
{
    const TUnForum *f = m_currentForum;
    ForumCounts counts;
    if (f) {
        const bool open = m_MonForum && m_MonForum->Forum() == f;
        counts = ForumCounts::of(*f, open ? m_MonForum->NbTotal() : f->Total, open ? m_MonForum->NbNonLu() : f->NonLu);
    }
    QString title = windowTitleFor(options().InformationTitreIcone, f ? &counts : nullptr);
    if (!m_publicAddress.isEmpty())
        title += QStringLiteral(" - ") + m_publicAddress;
    setWindowTitle(title);
    bool announced = f && counts.nonLu > 0;
    for (int i = 0; !announced && i < m_MonServeur->NbForums(); ++i) {
        const TUnForum *g = m_MonServeur->Forum(i);
        announced = g->Abonne && g->NbSynchro > 0;
    }
    SetTrayIcon(trayTipFor(f ? &counts : nullptr), trayIconState(m_synchroRunning, online(), options().Synchroniser, announced));
}

// ---- Online and offline ----

bool FormVostrel::online() const
{
    return m_ui->MnuOptEnLigne->isChecked();
}

void FormVostrel::setOnline(bool on)
{
    m_ui->MnuOptEnLigne->setChecked(on);
}

void FormVostrel::onlineChanged(bool on)
{
    if (closing())
        return;
    if (!m_btnEnLigne) {
        m_btnEnLigne = new QToolButton(this);
        m_btnEnLigne->setObjectName(QStringLiteral("BtnEnLigne"));
        m_btnEnLigne->setCheckable(true);
        m_btnEnLigne->setToolTip(m_ui->MnuOptEnLigne->text());
        connect(m_btnEnLigne, &QToolButton::clicked, m_ui->MnuOptEnLigne, &QAction::trigger);
        m_ui->ToolBarPrinc->addWidget(m_btnEnLigne);
    }
    m_btnEnLigne->setText(on ? rs("[princ121]en ligne") : rs("[princ122]hors ligne"));
    m_btnEnLigne->setChecked(on);
    // The posting label and the commands follow, also at start-up where the toggle is silent.
    MajCommandes();
    refreshSocketPanel();
    refreshBytes();
    RefreshTitle();
    // The state tip follows the title's refresh, so it is what the icon shows now.
    SetTrayIcon(on ? QStringLiteral("Travail en ligne") : QStringLiteral("Travail hors ligne"), m_trayState);
    if (!on)
        arreterSynchro();
    m_rafraichissement->EnLigne = on;
    m_passe->EnLigne = on;
    if (on) {
        if (options().Synchroniser && !m_TimerSynchroniser->isActive())
            m_TimerSynchroniser->start();
        if (!m_TimerRelire->isActive()) {
            m_TimerRelire->setInterval(qMax(60000, options().synchroniserForumMs()));
            m_TimerRelire->start();
        }
        m_version->schedule();
    }
    if (m_MonEnvoi)
        m_MonEnvoi->setEnLigne(on);
    if (m_ctx.config)
        m_ctx.config->writeBool(QStringLiteral("Init"), QStringLiteral("EnLigne"), on);
    log(QStringLiteral("FormVostrel"), on ? QStringLiteral("En ligne") : QStringLiteral("Hors ligne"));
}

// ---- Background synchronisation ----

void FormVostrel::setSynchroniser(bool on)
{
    m_ui->MnuSynchroniser->setChecked(on);
}

// What follows the options read again from the file (a plug-in changed it): the open forum's
// base, the reload interval, the background pass, the plug-in buttons, the title and the page.
void FormVostrel::appliquerOptions()
{
    const Options &o = options();
    m_MonForum->MarquerToutLuEnQuittant = o.MarquerToutLuEnQuittant;
    m_TimerRelire->setInterval(o.synchroniserForumMs());  // an active timer starts again with it
    if (m_ui->MnuSynchroniser->isChecked() != o.Synchroniser)
        setSynchroniser(o.Synchroniser);
    ConstruireBoutonsPlugins();
    RefreshTitle();
    setAffichageModifie(true);
    Reafficher(false, false);
}

void FormVostrel::synchroniserChanged(bool on)
{
    if (closing())
        return;
    options().Synchroniser = on;
    if (m_ctx.config)
        m_ctx.config->writeBool(QStringLiteral("Init"), QStringLiteral("Synchroniser"), on);
    if (on) {
        SetStatus(5, QStringLiteral("Pas de synchronisation"));
        if (online())
            m_TimerSynchroniser->start();
    } else {
        m_TimerSynchroniser->stop();
        // A pass under way ends; an idle session that stayed connected says goodbye.
        m_passeDemandee = false;
        m_passe->Desactiver();
        TNntpCliPlus &session = *m_NntpCliPlusSynchro;
        if (session.State() == nntpReady)
            session.Quit();
        else if (session.State() != nntpNotConnected)
            session.Abort();
        setSynchroEnCours(false);
        SetStatus(5, QStringLiteral("Synchro désactivée"));
    }
    refreshSocketPanel();
    RefreshTitle();
}

bool FormVostrel::RafraichirTousLesForums()
{
    if (closing() || !online() || m_passe->EnCours())
        return false;
    m_passe->EnLigne = true;
    // Asked by the user, the pass runs even with the background synchronisation off; the
    // synchronisation timer watches it to its end.
    const bool minuterie = m_TimerSynchroniser->isActive();
    m_passeDemandee = !options().Synchroniser;
    if (!minuterie)
        m_TimerSynchroniser->start();
    if (!m_passe->Demarrer()) {
        m_passeDemandee = false;
        if (!minuterie)
            m_TimerSynchroniser->stop();
        return false;
    }
    refreshSocketPanel();
    return true;
}

void FormVostrel::MessageRepondu(int forum, int source)
{
    if (closing() || source <= 0 || !m_currentForum || m_currentForum->Numero != forum || m_MonForum->Forum() != m_currentForum)
        return;
    m_MonForum->MarquerRepondu(source);
    m_FrameAffiche1->RafraichirMessage(source);
}

// ---- Server bar ----

int FormVostrel::hauteurBoutonServeur() const
{
    const int h = m_ctx.config ? m_ctx.config->readInteger(QStringLiteral("Init"), QStringLiteral("HauteurBtnServeur"), 23) : 23;
    return qMax(19, h);
}

QToolButton *FormVostrel::serverButton(int code) const
{
    for (BoutonServeur *b : m_boutonsServeur)
        if (b && b->code() == code)
            return b;
    return nullptr;
}

void FormVostrel::ConstruireBarreServeur()
{
    // The forum tree shows the same servers and forums as the bar.
    if (m_FrameAffiche1)
        if (auto *arbre = qobject_cast<TFrameArbre *>(m_FrameAffiche1->zone(0)))
            arbre->Construire();
    const Options &o = options();
    QToolBar *bar = m_ui->BarreServeur;
    bar->clear();
    m_lignesServeur->vider();
    // Later, not now: the rebuild may run from a command of one of these buttons' menus.
    for (BoutonServeur *old : std::as_const(m_boutonsServeur)) {
        if (!old)
            continue;
        old->setProperty("code", QVariant());
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    m_boutonsServeur.clear();
    const BoutonServeur::Marges marges{o.DecalServeurGauche, o.DecalServeurDroite, o.DecalServeurImage, hauteurBoutonServeur()};
    QList<int> codes;
    for (int i = 0; i < m_MonServeur->NbServeur(); ++i) {
        const TUnServeur *s = m_MonServeur->ServeurSelonIndex(i);
        if (s && s->VraiServeur && s->Code > 0 && s->Code < kPremierServeurDossiers)
            codes << s->Code;
    }
    if (o.PseudoServeurDansBarre)
        codes.insert(qBound(0, o.PositionPseudoServeur, int(codes.size())), kServeurSauvegarde);
    for (int code : codes) {
        auto *b = new BoutonServeur(code, marges, m_barreUneLigne ? static_cast<QWidget *>(bar) : m_lignesServeur);
        m_boutonsServeur << b;
        QString text;
        uint8_t couleurs = 0;
        bool announced = false;
        bool newGroups = false;
        if (code == kServeurSauvegarde) {
            text = o.NomPseudoServeurDansBarre.isEmpty() ? rs("[local11]Local") : rs(o.NomPseudoServeurDansBarre);
        } else {
            const TUnServeur *s = m_MonServeur->ServeurSelonCode(code);
            text = libelleServeur(*s);
            couleurs = m_MonServeur->CouleursServeur(code, !o.GarderCouleurSynchro);
            newGroups = s->NouveauxForums;
            for (int i = 0; i < m_MonServeur->NbForums(); ++i) {
                const TUnForum *f = m_MonServeur->Forum(i);
                announced = announced || (f->Serveur == code && f->Abonne && f->NbSynchro > 0);
            }
        }
        b->setText(text);
        if (o.ChangerCouleurServeur && couleurs) {
            QPalette pal = b->palette();
            pal.setColor(QPalette::ButtonText, colourFrom(alertColour(couleurs, o)));
            b->setPalette(pal);
        }
        // Announced articles, then new groups (which takes the first place when alone).
        QList<QPixmap> marques;
        if (announced)
            marques << serverMark(14);
        if (newGroups)
            marques << serverMark(1);
        b->setMarques(marques);
        const TUnForum *cur = m_currentForum;
        b->setChecked(cur && (cur->Serveur == code || (code == kServeurSauvegarde && cur->Serveur >= kPremierServeurDossiers)));
        auto *menu = new QMenu(b);
        menu->setObjectName(QStringLiteral("MenuServeur%1").arg(code));
        connect(menu, &QMenu::aboutToShow, this, [this, menu, code] { remplirMenuServeur(menu, code); });
        b->setMenu(menu);
        if (m_barreUneLigne)
            bar->addWidget(b);
        else
            m_lignesServeur->ajouter(b);
    }
    m_affichageModifie = true;
    m_FrameAffiche1->AffichageModifie();
}

void FormVostrel::remplirMenuServeur(QMenu *menu, int code)
{
    menu->clear();
    const Options &o = options();
    if (code != kServeurSauvegarde) {
        menu->addAction(rs("[princ104]Propriété du serveur"), this,
                        [this, code] { proprietesServeur(code); });
        menu->addAction(rs("[princ105]Autres forums"), this,
                        [this, code] { ouvrirListeForums(code); });
        menu->addSeparator();
    }
    int previousServer = 0;
    for (int i = 0; i < m_MonServeur->NbForums(); ++i) {
        TUnForum *f = m_MonServeur->Forum(i);
        const bool mine = code == kServeurSauvegarde ? f->Serveur >= kPremierServeurDossiers : f->Serveur == code;
        if (!mine || !f->Abonne)
            continue;
        if (code == kServeurSauvegarde && previousServer && previousServer != f->Serveur)
            menu->addSeparator();
        previousServer = f->Serveur;
        if (f == m_currentForum && m_MonForum->Forum() == f) {
            // The forum on screen: its counters first brought up to date.
            f->Total = m_MonForum->NbTotal();
            f->NonLu = m_MonForum->NbNonLu();
        }
        const ForumMenuEntry e = forumMenuEntry(*f, o.GarderCouleurSynchro);
        if (e.resetCouleurs)
            f->Couleurs = 0;
        EntreeMenuForum::Style style;
        style.nameColour = colourFrom(o.SynchroMenu_4);
        style.alertColour = colourFrom(alertColour(f->Couleurs, o));
        style.selectedColour = colourFrom(o.ServeurSelectionne);
        style.height = o.HauteurMenuServeur;
        auto *entry = new EntreeMenuForum(f->Numero, e, forumPicture(int(f->TypeSynchro)), f == m_currentForum, style);
        entry->setObjectName(QStringLiteral("EntreeForum%1").arg(f->Numero));
        auto *action = new QWidgetAction(menu);
        action->setDefaultWidget(entry);
        action->setText(entry->text());
        action->setData(f->Numero);
        connect(entry, &EntreeMenuForum::activated, action, &QAction::trigger);
        connect(action, &QAction::triggered, this, [this, menu, numero = f->Numero] {
            menu->close();
            m_choisiBarre = true;
            log(QStringLiteral("MnuForum"), QStringLiteral("OnClick"));
            SelectionneForum(m_MonServeur->ForumSelonNumero(numero), options().SelectionMessageNonLu ? 1 : 0);
        });
        menu->addAction(action);
        if (f->Separateur)
            menu->addSeparator();
    }
}

void FormVostrel::ConstruireMenuDossiersLocaux()
{
    QMenu *menu = m_ui->MnuDossiersLocaux;
    menu->clear();
    int last = -1;
    for (int i = 0; i < m_MonServeur->NbForums(); ++i)
        if (m_MonServeur->Forum(i)->Serveur == kServeurSauvegarde)
            last = i;
    for (int i = 0; i <= last; ++i) {
        const TUnForum *f = m_MonServeur->Forum(i);
        if (f->Serveur != kServeurSauvegarde)
            continue;
        QAction *a = menu->addAction(f->NomLocal.isEmpty() ? f->Nom : f->NomLocal);
        a->setData(f->Numero);
        connect(a, &QAction::triggered, this, [this, numero = f->Numero] { OuvrirForum(numero); });
        if (f->Separateur && i != m_MonServeur->NbForums() - 1)
            menu->addSeparator();
    }
    menu->setEnabled(!menu->isEmpty());
}

// ---- Screen layouts and views ----

void FormVostrel::createCommands()
{
    QMenu *menus[] = {m_ui->MnuEcranSansBarre, m_ui->MnuEcranBarreHaut, m_ui->MnuEcranBarreBas};
    menus[0]->setTitle(rs("[princ125]Ecran : pas de barre de serveur"));
    menus[1]->setTitle(rs("[princ126]Ecran : barre serveur en haut"));
    menus[2]->setTitle(rs("[princ127]Ecran : barre serveur en bas"));
    for (int n = 0; n <= 152; ++n) {
        const int layout = n % 51 + 1;
        QAction *a = menus[n / 51]->addAction(
            rsf("[princ124]Affichage n°%s", {layout < 10 ? u'0' + QString::number(layout) : QString::number(layout)}));
        a->setObjectName(QStringLiteral("ActEcran%1").arg(n));
        connect(a, &QAction::triggered, this, [this, n] { ExecuterEcran(n); });
    }
    for (int n = 0; n <= 10; ++n) {
        QAction *a = m_ui->MnuVues->addAction(QString());
        a->setObjectName(QStringLiteral("ActAfficherX%1").arg(n));
        connect(a, &QAction::triggered, this, [this, n] { AfficherVue(n); });
    }
    nommerVues();
    connect(m_ui->MnuVues, &QMenu::aboutToShow, this, &FormVostrel::nommerVues);
    createActionPrinc();
    // The picture set is loaded with the toolbar.
    InitImagesBoutons(false);
}

void FormVostrel::nommerVues()
{
    // A stored view without a name is not offered, here nor in the shortcut editor.
    for (int n = 0; n <= 10; ++n)
        if (QAction *a = findChild<QAction *>(QStringLiteral("ActAfficherX%1").arg(n))) {
            const QString nom = rs(options().Vues.ViewName(n, false));
            a->setText(nom);
            a->setVisible(!nom.isEmpty());
        }
}

void FormVostrel::ExecuterEcran(int n)
{
    if (n < 0 || n > 152)
        return;
    Options &o = options();
    o.AffichageZones3 = n % 51;
    o.BarreServeur = n > 50;
    o.BarreServeurHaut = n >= 51 && n <= 101;
    log(QStringLiteral("FormVostrel"), QStringLiteral("PositionnerZonesAffichage"));
    m_FrameAffiche1->setNumFormatAffichage(o.AffichageZones3);
    QToolBar *bar = m_ui->BarreServeur;
    if (!m_dockServeur) {
        m_dockServeur = new QDockWidget(this);
        m_dockServeur->setObjectName(QStringLiteral("DockServeur"));
        m_dockServeur->setFeatures(QDockWidget::NoDockWidgetFeatures);
        m_dockServeur->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        m_dockServeur->setTitleBarWidget(new QWidget(m_dockServeur));
        m_lignesServeur = new BarreServeurLignes(m_dockServeur);
        m_lignesServeur->setObjectName(QStringLiteral("BarreServeurLignes"));
        m_dockServeur->setWidget(m_lignesServeur);
        m_dockServeur->hide();
    }
    const bool uneLigne = o.UneLigneServeur;
    if (uneLigne) {
        const Qt::ToolBarArea area = o.BarreServeurHaut ? Qt::TopToolBarArea : Qt::BottomToolBarArea;
        if (toolBarArea(bar) != area) {
            removeToolBar(bar);
            if (area == Qt::TopToolBarArea)
                addToolBarBreak(area);
            addToolBar(area, bar);
        }
        removeDockWidget(m_dockServeur);
        bar->setVisible(o.BarreServeur);
    } else {
        bar->hide();
        const Qt::DockWidgetArea area = o.BarreServeurHaut ? Qt::TopDockWidgetArea : Qt::BottomDockWidgetArea;
        if (dockWidgetArea(m_dockServeur) != area) {
            removeDockWidget(m_dockServeur);
            addDockWidget(area, m_dockServeur);
        }
        m_dockServeur->setVisible(o.BarreServeur);
    }
    // The buttons move to the other form of the bar.
    if (uneLigne != m_barreUneLigne) {
        m_barreUneLigne = uneLigne;
        if (!m_boutonsServeur.isEmpty())
            ConstruireBarreServeur();
    }
}

void FormVostrel::AfficherVue(int n)
{
    Options &o = options();
    if (n < 0 || n >= DisplayViews::kStoredCount)
        return;
    o.Vues.current = o.Vues.stored[size_t(n)];
    m_FrameAffiche1->RafraichirListe();
}

} // namespace vostrel
