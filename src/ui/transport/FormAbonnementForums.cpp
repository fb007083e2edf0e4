/*
 * Shows every group known for one server in a table and runs the commands that change that list or
 * its subscriptions, all on the registry m_reg. The rows in m_lignes are rebuilt from the
 * registry, then filtered and sorted, and the model only displays them, so every change to a forum
 * is followed by a model refresh and the counters and buttons are updated. Lists fetched from the
 * server go through the wait dialog and reach the registry only when the fetch succeeds. A second
 * NNTP session counts one group's articles at a time when the model asks for a count, and
 * m_tagDispo marks the pending count. afficherServeur must run before any command, and fermer runs
 * once, on done or in the destructor.
 */
#include "transport/FormAbonnementForums.h"

#include "shell/ConfigStore.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "transport/FormAttenteNntp.h"
#include "transport/FormCopierConfig.h"
#include "transport/ModeleListeForums.h"
#include "transport/NntpCliPlus.h"
#include "ui_FormAbonnementForums.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>

namespace vostrel {

namespace {
// Config section for the regex choice; the case choice is read from "Init" instead.
const QString kSection = QStringLiteral("AbonnementForums");
}

// Builds the view, the session that counts articles, and every connection; no server is shown
// until afficherServeur sets m_serveur.
TFormAbonnementForums::TFormAbonnementForums(AppContext &ctx, TMonServeur &reg, Liens liens, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormAbonnementForums"), true, parent),
      m_ui(std::make_unique<Ui::FormAbonnementForums>()),
      m_reg(reg),
      m_liens(std::move(liens))
{
    m_ui->setupUi(this);
    setModal(true);
    // The model is built over m_lignes, so each change to the rows below is followed by
    // toutRafraichir or rafraichirForum to keep the view in step.
    m_modele = new TModeleListeForums(m_lignes, this);
    m_modele->setEnLigne(m_liens.enLigne);
    // The model asks for counts through this hook; compter answers false while another count is
    // pending or counting is off, so at most one GROUP is in flight.
    m_modele->demanderCompte = [this](TUnForum &f) { return compter(f); };

    QTableView *t = m_ui->ListeForums;
    t->setModel(m_modele);
    t->setWordWrap(false);
    t->setShowGrid(false);
    t->verticalHeader()->hide();
    // Uniform rows: the view never measures 100,000 rows.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height per row, the font height plus 4 pixels.
    t->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *h = t->horizontalHeader();
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    // The Dispo column takes the visual place Descriptif held, so the two change screen order
    // while their logical indexes stay the same.
    h->moveSection(h->visualIndex(TLignesForums::colDispo), h->visualIndex(TLignesForums::colDescriptif));
    h->resizeSection(TLignesForums::colNumero, 45);
    for (int c : {TLignesForums::colAbonne, TLignesForums::colSynchro, TLignesForums::colStatut,
                  TLignesForums::colCtrlU, TLignesForums::colNouveau})
        h->resizeSection(c, 21);
    h->resizeSection(TLignesForums::colDuree, 42);
    h->resizeSection(TLignesForums::colCode, 50);
    h->resizeSection(TLignesForums::colDispo, 50);
    // Fixed widths: 45 + 5 × 21 + 42 + 2 × 50 = 292 pixels. The rest, at least 400, is split
    // between name and description: a 1000-pixel viewport gives 708, so 354 each; a 500-pixel one
    // is raised to 400, so 200 each.
    const int fixe = 45 + 5 * 21 + 42 + 2 * 50;
    const int reste = qMax(400, t->viewport()->width() - fixe);
    h->resizeSection(TLignesForums::colForum, reste / 2);
    h->resizeSection(TLignesForums::colDescriptif, reste / 2);
    h->setStretchLastSection(true);
    connect(h, &QHeaderView::sectionClicked, this, &TFormAbonnementForums::trier);

    if (ctx.config) {
        // Without a config store both boxes keep their unchecked defaults.
        m_ui->CBCasse->setChecked(ctx.config->readBool(QStringLiteral("Init"), QStringLiteral("TriCasse"), false));
        m_ui->BtnRegExp->setChecked(ctx.config->readBool(kSection, QStringLiteral("RegExp"), false));
    }
    // Case sensitivity is hidden while the filter is a regex; the toggle handler below keeps the
    // same rule.
    m_ui->CBCasse->setVisible(!m_ui->BtnRegExp->isChecked());
    m_ui->LabelFiltre->hide();
    m_ui->LabelMemorisation->hide();

    // The counting session is separate from the main window's; ModeSynchro must be set before any
    // count is started.
    m_dispo = m_liens.creerSession ? m_liens.creerSession() : std::make_unique<TNntpCliPlus>();
    m_dispo->ModeSynchro = true;  // only such a session may count a group
    // Both lookups resolve codes through the registry when a request needs them, and return
    // nullopt for an unknown code or number.
    m_dispo->findServer = [this](int code) -> std::optional<NntpServerSettings> {
        const TUnServeur *s = m_reg.ServeurSelonCode(code);
        return s ? std::optional(NntpServerSettings::from(*s)) : std::nullopt;
    };
    m_dispo->findForum = [this](int numero) -> std::optional<NntpForumSettings> {
        const TUnForum *f = m_reg.ForumSelonNumero(numero);
        return f ? std::optional(NntpForumSettings::from(*f)) : std::nullopt;
    };
    connect(m_dispo.get(), &TNntpCli::OnRequestDone, this,
            [this](TNntpRequest rq, quint16 err) { compteTermine(int(rq), err); });

    // Debounce: each keystroke restarts an 800 ms single-shot timer, so the filter runs 800 ms
    // after the last key. The button applies it at once, and appliquerFiltre stops the timer so it
    // does not run twice.
    m_tempoFiltre.setSingleShot(true);
    m_tempoFiltre.setInterval(800);
    connect(&m_tempoFiltre, &QTimer::timeout, this, &TFormAbonnementForums::appliquerFiltre);
    connect(m_ui->EditFiltre, &QLineEdit::textChanged, this, [this] { m_tempoFiltre.start(); });
    connect(m_ui->BtnFiltre, &QPushButton::clicked, this, &TFormAbonnementForums::appliquerFiltre);
    // The regex choice is saved as soon as it changes, then the filter is applied again under the
    // new rule.
    connect(m_ui->BtnRegExp, &QToolButton::toggled, this, [this](bool on) {
        if (m_ctx.config)
            m_ctx.config->writeBool(kSection, QStringLiteral("RegExp"), on);
        m_ui->CBCasse->setVisible(!on);
        appliquerFiltre();
    });
    // With a sort column, trier(-1) sorts again in the same column and direction with the new case
    // rule; otherwise only the filter is applied again.
    connect(m_ui->CBCasse, &QCheckBox::toggled, this, [this] {
        if (m_colonneTriee >= 0)
            trier(-1);
        else
            appliquerFiltre();
    });
    // The guard skips the rebuild when afficherServeur checks the box itself, because it rebuilds
    // just after.
    connect(m_ui->CBNouveau, &QCheckBox::toggled, this, [this] {
        if (!m_reconstruction)
            reconstruire();
    });

    connect(m_ui->BtnAbonner, &QPushButton::clicked, this, &TFormAbonnementForums::abonner);
    connect(m_ui->BtnDesabonner, &QPushButton::clicked, this, &TFormAbonnementForums::desabonner);
    connect(m_ui->BtnReinitialiser, &QPushButton::clicked, this, &TFormAbonnementForums::reinitialiser);
    connect(m_ui->BtnNouveaux, &QPushButton::clicked, this, &TFormAbonnementForums::nouveaux);
    connect(m_ui->BtnNouveauxDate, &QPushButton::clicked, this, &TFormAbonnementForums::nouveauxDate);
    connect(m_ui->BtnDescriptif, &QPushButton::clicked, this, &TFormAbonnementForums::descriptif);
    connect(m_ui->BtnCreationManu, &QPushButton::clicked, this, &TFormAbonnementForums::creationManu);
    connect(m_ui->BtnCopierConfig, &QPushButton::clicked, this, &TFormAbonnementForums::copierConfig);
    // Acts only with exactly one forum selected and a properties dialog that answers true;
    // otherwise nothing is refreshed or signalled.
    connect(m_ui->BtnProprietes, &QPushButton::clicked, this, [this] {
        TUnForum *f = forumCourant();
        if (!f || !m_liens.proprietesForum || !m_liens.proprietesForum(f->Numero))
            return;
        m_modele->rafraichirForum(f);
        majCompteurs();
        emit forumModifie(f->Numero);
        emit abonnementsModifies();
    });
    connect(m_ui->BtnPropServeur, &QPushButton::clicked, this, [this] {
        if (m_liens.proprietesServeur)
            m_liens.proprietesServeur(m_serveur);
    });
    connect(m_ui->BtnAide, &QPushButton::clicked, this, [this] {
        if (m_liens.aide)
            m_liens.aide();
    });
    // Closing accepts, so done(Accepted) reaches fermer, which saves the registry.
    connect(m_ui->BtnFermer, &QPushButton::clicked, this, &QDialog::accept);
    connect(t, &QTableView::doubleClicked, this, &TFormAbonnementForums::doubleClic);
    connect(t, &QWidget::customContextMenuRequested, this, &TFormAbonnementForums::menuContextuel);
    connect(t->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFormAbonnementForums::majBoutons);
    // One menu reused for every right-click: menuContextuel clears and refills it each time.
    m_menu = new QMenu(this);

    // The buttons' menu twins: each item clicks its button and follows its state.
    auto *barre = new QMenuBar(this);
    barre->setObjectName(QStringLiteral("MenuPrincipal"));
    layout()->setMenuBar(barre);
    QMenu *forums = barre->addMenu(rs("&Forums"));
    // nullptr entries stand for separators in the menu.
    for (QPushButton *b : std::initializer_list<QPushButton *>{m_ui->BtnAbonner, m_ui->BtnDesabonner, nullptr, m_ui->BtnReinitialiser, m_ui->BtnNouveaux,
                           m_ui->BtnNouveauxDate, m_ui->BtnDescriptif, nullptr, m_ui->BtnProprietes, m_ui->BtnPropServeur,
                           m_ui->BtnCreationManu, m_ui->BtnCopierConfig, nullptr, m_ui->BtnFermer}) {
        if (!b) {
            forums->addSeparator();
            continue;
        }
        // The menu item only clicks its button, so both paths run the same slot and the same
        // guards.
        QAction *a = forums->addAction(b->text(), b, &QPushButton::click);
        // The name swaps the first three characters for "Mnu": "BtnAbonner" becomes "MnuAbonner".
        a->setObjectName(QStringLiteral("Mnu") + b->objectName().mid(3));
        m_jumeaux.append({b, a});
    }
    // Help sits on the bar itself and is kept out of m_jumeaux, so its enabled state is not copied
    // from the button.
    barre->addAction(m_ui->BtnAide->text(), m_ui->BtnAide, &QPushButton::click)->setObjectName(QStringLiteral("MnuAide"));
    // With no server yet (m_serveur -1) the server commands start disabled.
    majBoutons();
}

// When done already ran, m_ferme makes this call do nothing; otherwise the dialog closes as
// rejected, with no save of the registry.
TFormAbonnementForums::~TFormAbonnementForums()
{
    fermer(QDialog::Rejected);
}

// Each status goes to the label and to the application's notifier when there is one.
void TFormAbonnementForums::etat(const QString &texte)
{
    m_ui->BarreEtat->setText(texte);
    if (m_ctx.notifier)
        m_ctx.notifier->status(texte);
}

// Unknown or negative codes leave the dialog as it was.
void TFormAbonnementForums::afficherServeur(int serveur)
{
    const TUnServeur *s = m_reg.ServeurSelonCode(serveur);
    if (!s || serveur < 0)
        return;
    m_serveur = serveur;
    // The local name is shown with the address only when it is set and differs: NomLocal "A",
    // Adresse "B" gives "A (B)"; otherwise just "B".
    m_ui->LabelServeur->setText(!s->NomLocal.isEmpty() && s->NomLocal != s->Adresse
                                    ? s->NomLocal + QStringLiteral(" (") + s->Adresse + u')'
                                    : s->Adresse);
    etat(rs("[fforum11]Préparation de la lecture des forums ..."));
    // The file's existence is tested before ChargerListeForums. When it exists, the new-groups box
    // is checked under m_reconstruction, so its handler does not rebuild before the single
    // reconstruire below.
    const bool fusion = QFileInfo::exists(m_reg.cheminNouveauxForums(serveur));
    m_reg.ChargerListeForums(serveur);
    if (fusion) {
        m_reconstruction = true;
        m_ui->CBNouveau->setChecked(true);
        m_reconstruction = false;
    }
    reconstruire();
    int tous = 0, abonnes = 0;
    m_reg.CompteForums(serveur, tous, abonnes);
    // An empty server gets the full list fetched. It is queued so the dialog can show first, and
    // reinitialiser still asks unless m_sansQuestion is set.
    if (tous == 0)
        QMetaObject::invokeMethod(this, &TFormAbonnementForums::reinitialiser, Qt::QueuedConnection);
}

// Order matters: rows rebuilt from the registry, the filter set, then either a sort (with the
// current column, direction and case) or the filter alone. m_reconstruction makes the filter, sort
// and new-groups handlers return during the rebuild.
void TFormAbonnementForums::reconstruire()
{
    if (m_serveur < 0)
        return;
    m_reconstruction = true;
    etat(rs("[fforum12]Affichage des forums ..."));
    m_lignes.reconstruire(m_reg, m_serveur, m_ui->CBNouveau->isChecked());
    m_lignes.setFiltre(m_ui->EditFiltre->text(), m_ui->BtnRegExp->isChecked());
    if (m_colonneTriee >= 0)
        m_lignes.trier(m_colonneTriee, m_croissant, m_ui->CBCasse->isChecked());
    else
        m_lignes.appliquerFiltre();
    m_modele->toutRafraichir();
    majCompteurs();
    majBoutons();
    m_reconstruction = false;
    etat(rs("[fforum13]Fin de l'affichage des forums ..."));
}

// Stopping the timer first drops a pending delayed call. Calls made during a rebuild return, since
// reconstruire filters itself.
void TFormAbonnementForums::appliquerFiltre()
{
    m_tempoFiltre.stop();
    if (m_reconstruction)
        return;
    m_lignes.setFiltre(m_ui->EditFiltre->text(), m_ui->BtnRegExp->isChecked());
    const int n = m_lignes.appliquerFiltre();
    m_modele->toutRafraichir();
    majCompteurs();
    // An empty filter hides the label. Otherwise it shows the number of rows kept, or the
    // invalid-regex message when the regex does not compile.
    const bool actif = !m_lignes.filtre().isEmpty();
    if (actif)
        m_ui->LabelFiltre->setText(m_lignes.filtreValide() ? rsf("[fforum01]Forum filtré : %d", {n})
                                                           : rs("[fforum28]Expression régulière invalide"));
    m_ui->LabelFiltre->setVisible(actif);
    // The label's appearance changes the layout, so it is recomputed at once.
    if (layout())
        layout()->activate();
    majBoutons();
}

// colonne -1 sorts again with the remembered column and direction. The Dispo column never sorts.
void TFormAbonnementForums::trier(int colonne)
{
    if (colonne == TLignesForums::colDispo || m_reconstruction)
        return;
    if (colonne >= 0) {
        // Clicking the column already sorted ascending turns it descending; any other click sorts
        // ascending. Clicking column 2 three times gives ascending, descending, ascending.
        m_croissant = !(colonne == m_colonneTriee && m_croissant);
        m_colonneTriee = colonne;
    }
    if (m_colonneTriee < 0)
        return;
    etat(rs("[fforum10]Préparation du tri ..."));
    etat(rs("Tri ..."));
    m_lignes.setFiltre(m_ui->EditFiltre->text(), m_ui->BtnRegExp->isChecked());
    m_lignes.trier(m_colonneTriee, m_croissant, m_ui->CBCasse->isChecked());
    m_modele->setColonneTriee(m_colonneTriee);
    QHeaderView *h = m_ui->ListeForums->horizontalHeader();
    h->setSortIndicatorShown(true);
    h->setSortIndicator(m_colonneTriee, m_croissant ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_modele->toutRafraichir();
    etat(QString());
}

// The forum count is the number of rows; the subscription count comes from the registry and is 0
// without a server. Menu twins then copy the buttons' enabled state.
void TFormAbonnementForums::majCompteurs()
{
    m_ui->LabelNbForums->setText(rs("Nombre de forums :") + u' ' + QString::number(m_lignes.count()));
    m_ui->LabelNbAbonnement->setText(rs("Nb abonnement :") + u' '
                                     + QString::number(m_serveur >= 0 ? m_reg.NbForumsAbonnes(m_serveur) : 0));
    m_ui->BtnNouveaux->setEnabled(m_lignes.count() > 0);
    for (const auto &[bouton, action] : std::as_const(m_jumeaux))
        action->setEnabled(bouton->isEnabled());
    if (layout())
        layout()->activate();
}

// Only a single selection counts; none or several give nullptr, so single-forum commands do
// nothing.
TUnForum *TFormAbonnementForums::forumCourant() const
{
    const QList<TUnForum *> choix = forumsSelectionnes();
    return choix.size() == 1 ? choix.first() : nullptr;
}

QList<TUnForum *> TFormAbonnementForums::forumsSelectionnes() const
{
    QList<TUnForum *> out;
    const QItemSelectionModel *sel = m_ui->ListeForums->selectionModel();
    if (!sel)
        return out;
    // Rows past m_lignes.count() are skipped, so a view that is behind the rows (for example after
    // fermer emptied them) yields no dangling forum.
    for (const QModelIndex &i : sel->selectedRows())
        if (i.row() < m_lignes.count())
            out << m_lignes.forum(i.row());
    return out;
}

// Subscribe and unsubscribe need exactly one forum in the matching state. Copy needs at least one
// subscribed forum among the selection, the same test copierConfig uses. Server commands need a
// shown server.
void TFormAbonnementForums::majBoutons()
{
    const QList<TUnForum *> choix = forumsSelectionnes();
    const TUnForum *f = choix.size() == 1 ? choix.first() : nullptr;
    m_ui->BtnAbonner->setEnabled(f && !f->Abonne);
    m_ui->BtnDesabonner->setEnabled(f && f->Abonne);
    m_ui->BtnProprietes->setEnabled(f && bool(m_liens.proprietesForum));
    m_ui->BtnPropServeur->setEnabled(bool(m_liens.proprietesServeur));
    m_ui->BtnAide->setEnabled(bool(m_liens.aide));
    m_ui->BtnCopierConfig->setEnabled(std::any_of(choix.begin(), choix.end(), [](const TUnForum *x) { return x->Abonne; }));
    const bool connu = m_serveur >= 0;
    for (QPushButton *b : {m_ui->BtnReinitialiser, m_ui->BtnNouveauxDate, m_ui->BtnDescriptif, m_ui->BtnCreationManu})
        b->setEnabled(connu);
    for (const auto &[bouton, action] : std::as_const(m_jumeaux))
        action->setEnabled(bouton->isEnabled());
}

void TFormAbonnementForums::doubleClic(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_lignes.count())
        return;
    // The row is selected first so that forumCourant, used by both commands, returns it.
    m_ui->ListeForums->selectRow(index.row());
    if (m_lignes.forum(index.row())->Abonne)
        desabonner();
    else
        abonner();
}

void TFormAbonnementForums::abonner()
{
    TUnForum *f = forumCourant();
    if (!f || f->Abonne)
        return;
    // The synchronisation type is reset before the registry subscribes the forum. When Abonner
    // fails, nothing is refreshed or signalled.
    f->TypeSynchro = tsPasSynchro;
    if (!m_reg.Abonner(f->Numero, true))
        return;
    m_modele->rafraichirForum(f);
    majCompteurs();
    majBoutons();
    emit forumAbonne(f->Numero);
    emit abonnementsModifies();
}

void TFormAbonnementForums::desabonner()
{
    TUnForum *f = forumCourant();
    if (!f || !f->Abonne)
        return;
    // The confirmation is asked only when an asker exists; without one the forum is unsubscribed
    // at once.
    if (m_ctx.asker
        && m_ctx.asker->question(rsf("[fforum02]Cette action va supprimer toutes les informations du \n\rforum "
                                     "\"%s\"\n\rContinuer ?",
                                     {f->Nom}))
               != Answer::Yes)
        return;
    const int numero = f->Numero;
    // The caller's hook runs before the forum's data is reset, so its background synchronisation
    // stops first; the number is kept aside for the calls that follow.
    if (m_liens.avantDesabonner)
        m_liens.avantDesabonner(numero);
    m_reg.ReinitialiserForum(numero, false);
    f->TypeSynchro = tsPasSynchro;
    m_reg.Abonner(numero, false);
    m_modele->rafraichirForum(f);
    majCompteurs();
    majBoutons();
    emit forumDesabonne(numero);
    emit abonnementsModifies();
}

// Returns false when no server is shown or the fetch was interrupted; the registry changes only on
// a complete reply.
bool TFormAbonnementForums::recuperer(TReceptionGroupes::Genre genre)
{
    TUnServeur *s = m_reg.ServeurSelonCode(m_serveur);
    if (!s || m_serveur < 0)
        return false;
    using Kind = TFormAttenteNntp::Kind;
    // Each reception kind maps to the matching wait-dialog request; any kind other than list and
    // new groups asks for descriptions.
    const Kind kind = genre == TReceptionGroupes::Genre::Liste ? Kind::Groups
        : genre == TReceptionGroupes::Genre::Nouveaux          ? Kind::NewGroups
                                                               : Kind::Descriptions;
    // The reply is kept aside: the registry and the saved list change only once it all arrived.
    TReceptionGroupes reception(genre);
    const bool ok = TFormAttenteNntp::run(this, m_ctx, NntpServerSettings::from(*s), kind,
                                          [&reception](const QByteArray &ligne, int) { reception.ajouter(ligne); });
    if (!ok) {
        // On failure only the status changes, reporting how many lines arrived before the
        // interruption.
        etat(rsf("[fforum27]Liste des forums inchangée (%d lignes reçues avant l'interruption)", {reception.recues()}));
        return false;
    }
    // repaint draws the label at once, since appliquer runs without returning to the event loop.
    m_ui->LabelMemorisation->show();
    m_ui->LabelMemorisation->repaint();
    const int resultat = reception.appliquer(m_reg, m_serveur, m_ctx.now());
    m_ui->LabelMemorisation->hide();
    // Rows are rebuilt before the list is saved, so the view matches the new registry; saving uses
    // false here and true in fermer.
    reconstruire();
    m_reg.EnregistrerListeForums(m_serveur, false);
    const QString bilan = reception.bilan(resultat);
    // The status bar keeps one line: "a\r\nb" becomes "a ; b".
    etat(QString(bilan).replace(QStringLiteral("\r\n"), QStringLiteral(" ; ")));
    // A warning box follows for new groups and descriptions, and for a full list only when some
    // lines were refused.
    if (m_ctx.notifier && (genre != TReceptionGroupes::Genre::Liste || reception.refusees() > 0))
        m_ctx.notifier->warning(bilan, true);
    return true;
}

void TFormAbonnementForums::reinitialiser()
{
    const TUnServeur *s = m_reg.ServeurSelonCode(m_serveur);
    if (!s || m_serveur < 0)
        return;
    if (!m_sansQuestion && m_ctx.asker) {
        // With rows shown the question warns that unsubscribed groups are dropped and reloaded;
        // with none it only offers to fetch.
        const QString q = m_lignes.count() > 0
            ? rsf("[fforum05]Relire la liste des forums sur le serveur \"%s\" ?\n\rATTENTION : tous les forums auquels "
                  "vous n'êtes pas abonnés vont être supprimés, puis rechargés depuis le serveur.\n\rRemarque : cette "
                  "action peut être longue.",
                  {s->Adresse})
            : rsf("[fforum06]Récupérer la liste des forums sur le serveur \"%s\" ?\n\rRemarque : cette action peut "
                  "être longue.",
                  {s->Adresse});
        if (m_ctx.asker->question(q) != Answer::Yes)
            return;
    }
    recuperer(TReceptionGroupes::Genre::Liste);
}

void TFormAbonnementForums::nouveaux()
{
    TUnServeur *s = m_reg.ServeurSelonCode(m_serveur);
    if (!s || m_serveur < 0)
        return;
    // A zero date means none was kept; a fixed default day then becomes the date new groups are
    // asked from, and it stays stored on the server.
    if (s->DateNouveauxForums == 0)
        s->DateNouveauxForums = dates::toDays(QDateTime(QDate(2002, 12, 25), QTime(0, 0)));
    if (!m_sansQuestion && m_ctx.asker) {
        // The date is shown as day/month/year with the time to the second.
        const QString quand = dates::fromDays(s->DateNouveauxForums).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (m_ctx.asker->question(rsf("[fforum04]Récupérer la liste des forums créés depuis le %s ?", {quand}))
            != Answer::Yes)
            return;
    }
    recuperer(TReceptionGroupes::Genre::Nouveaux);
}

void TFormAbonnementForums::nouveauxDate()
{
    TUnServeur *s = m_reg.ServeurSelonCode(m_serveur);
    if (!s || m_serveur < 0 || !m_ctx.asker)
        return;
    QString valeur = QStringLiteral("1");
    // The answer starts at "1"; cancelling the box stops here.
    if (!m_ctx.asker->askText(rs("[fforum20]Nouveaux forums"),
                              rs("[fforum21]Vous allez récupérer les forums créés depuis moins de X jours. Entrer la "
                                 "valeur de X"),
                              valeur))
        return;
    bool entier = false;
    // The text is trimmed before parsing: " 7 " gives 7, while "7j", "0" and "-3" bring the
    // warning.
    const int x = valeur.trimmed().toInt(&entier);
    if (!entier || x <= 0) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rs("[fforum22]Le nombre de jour doit être un entier strictement positif"));
        return;
    }
    // The start is midnight X days before today: with X = 7 it is midnight seven days ago. It is
    // stored on the server, so nouveaux uses it and later calls show it.
    s->DateNouveauxForums = dates::toDays(QDateTime(m_ctx.now().date().addDays(-x), QTime(0, 0)));
    // The flag makes nouveaux skip its question, since the user has just chosen the date; it is
    // cleared once nouveaux returns.
    m_sansQuestion = true;
    nouveaux();
    m_sansQuestion = false;
}

void TFormAbonnementForums::descriptif()
{
    const TUnServeur *s = m_reg.ServeurSelonCode(m_serveur);
    if (!s || m_serveur < 0)
        return;
    if (m_ctx.asker
        && m_ctx.asker->question(rsf("[fforum15]Récupérer le descriptif des forums sur le serveur \"%s\" ?\n\rRemarque : "
                                     "cette action peut être longue.",
                                     {s->Adresse}))
               != Answer::Yes)
        return;
    recuperer(TReceptionGroupes::Genre::Descriptifs);
}

// Needs a shown server and an asker; a blank or cancelled name stops quietly.
void TFormAbonnementForums::creationManu()
{
    if (m_serveur < 0 || !m_ctx.asker)
        return;
    QString nom;
    if (!m_ctx.asker->askText(rs("Nouveau forum"), rs("[fforum14]Entrer le nom du forum que vous voulez créer"), nom))
        return;
    nom = nom.trimmed();
    if (nom.isEmpty())
        return;
    // The name is checked as UTF-8 bytes, and a rejected name gets a warning that gives the rules.
    if (!nomGroupeValide(nom.toUtf8())) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rsf("[fforum25]Le nom de forum \"%s\" est refusé : il doit être fait de caractères "
                                        "ASCII visibles, sans blanc, en parties non vides séparées par des points.",
                                        {nom}));
        return;
    }
    // A known forum is subscribed if needed; only a forum created here is appended to the rows.
    // appliquerFiltre then places it, refreshes the view and updates the counters. The signals go
    // out in every case that reaches the end, including a forum already subscribed.
    TUnForum *f = m_reg.ForumSelonNom(m_serveur, nom, true);
    bool nouveau = false;
    if (!f) {
        f = m_reg.CreerForum(m_serveur, nom);
        if (!f)
            return;
        f->TypeSynchro = tsPasSynchro;
        nouveau = true;
    } else if (!f->Abonne) {
        f->TypeSynchro = tsPasSynchro;
        if (!m_reg.Abonner(f->Numero, true))
            return;
    }
    if (nouveau)
        m_lignes.ajouter(f);
    appliquerFiltre();
    emit forumAbonne(f->Numero);
    emit abonnementsModifies();
}

void TFormAbonnementForums::copierConfig()
{
    // Only subscribed forums among the selection are targets; when there are none, no dialog
    // opens.
    QList<int> cibles;
    for (const TUnForum *f : forumsSelectionnes())
        if (f->Abonne)
            cibles << f->Numero;
    if (cibles.isEmpty())
        return;
    TFormCopierConfig dlg(m_ctx, m_reg, m_serveur, cibles, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Only forums the dialog reports as modified are refreshed, and the global signal fires only
    // when there is at least one.
    for (int numero : dlg.forumsModifies()) {
        m_modele->rafraichirForum(m_reg.ForumSelonNumero(numero));
        emit forumModifie(numero);
    }
    if (!dlg.forumsModifies().isEmpty())
        emit abonnementsModifies();
}

// The mode is clamped to 0–3, the menu's four entries: 5 becomes 3, -1 becomes 0. ModifForums
// marks the registry as changed.
void TFormAbonnementForums::definirSynchro(int mode)
{
    TUnForum *f = forumCourant();
    if (!f || !f->Abonne)
        return;
    f->TypeSynchro = TTypeSynchro(qBound(0, mode, 3));
    m_reg.ModifForums = true;
    m_modele->rafraichirForum(f);
    emit forumModifie(f->Numero);
    emit abonnementsModifies();
}

void TFormAbonnementForums::menuContextuel(const QPoint &pos)
{
    // Right-clicking an unselected row selects only that row; right-clicking inside a selection
    // keeps it.
    const QModelIndex index = m_ui->ListeForums->indexAt(pos);
    if (index.isValid() && !m_ui->ListeForums->selectionModel()->isRowSelected(index.row(), {}))
        m_ui->ListeForums->selectRow(index.row());
    TUnForum *f = forumCourant();
    m_menu->clear();
    // The menu is rebuilt on each call, so every item's state reflects the forum selected at this
    // moment.
    QAction *prop = m_menu->addAction(rs("Propriété du forum"), this, [this] { m_ui->BtnProprietes->click(); });
    prop->setObjectName(QStringLiteral("MnuProprietes"));
    prop->setEnabled(m_ui->BtnProprietes->isEnabled());
    QAction *ab = m_menu->addAction(rs("S'abonner"), this, &TFormAbonnementForums::abonner);
    ab->setObjectName(QStringLiteral("MnuAbonner"));
    ab->setEnabled(f && !f->Abonne);
    QAction *desab = m_menu->addAction(rs("Se désabonner"), this, &TFormAbonnementForums::desabonner);
    desab->setObjectName(QStringLiteral("MnuDesabonner"));
    desab->setEnabled(f && f->Abonne);
    m_menu->addSeparator();
    QAction *ctrlU = m_menu->addAction(rs("Parcours ctrl+U"));
    ctrlU->setObjectName(QStringLiteral("MnuParcoursCtrlU"));
    ctrlU->setCheckable(true);
    ctrlU->setChecked(f && f->ParcoursCtrlU);
    ctrlU->setEnabled(f && f->Abonne);
    // The handler looks up the current forum again when triggered, instead of using f captured
    // while building the menu.
    connect(ctrlU, &QAction::triggered, this, [this](bool on) {
        TUnForum *g = forumCourant();
        if (!g || !g->Abonne)
            return;
        g->ParcoursCtrlU = on;
        m_reg.ModifForums = true;
        m_modele->rafraichirForum(g);
        emit forumModifie(g->Numero);
    });
    QAction *copie = m_menu->addAction(rs("Appliquer la configuration d'un autre forum"), this,
                                       &TFormAbonnementForums::copierConfig);
    copie->setObjectName(QStringLiteral("MnuCopierConfig"));
    copie->setEnabled(m_ui->BtnCopierConfig->isEnabled());
    m_menu->addSeparator();
    // The group makes the four synchronisation items exclusive; the checked one matches the
    // forum's current type.
    auto *groupe = new QActionGroup(m_menu);
    static const char *const modes[] = {"Pas de synchronisation", "Récupérer le nombre de nouveaux messages",
                                        "Récupérer les nouveaux en-têtes", "Récupérer les en-têtes + les corps"};
    for (int m = 0; m < 4; ++m) {
        QAction *a = m_menu->addAction(rs(modes[m]), this, [this, m] { definirSynchro(m); });
        a->setObjectName(QStringLiteral("MnuSynchro%1").arg(m));
        a->setCheckable(true);
        a->setActionGroup(groupe);
        a->setChecked(f && f->Abonne && int(f->TypeSynchro) == m);
        a->setEnabled(f && f->Abonne);
    }
    // A null point builds the menu without showing it; menuLigne() still returns it.
    if (!pos.isNull())
        m_menu->popup(m_ui->ListeForums->viewport()->mapToGlobal(pos));
}

// At most one count at a time. It is refused while another is pending, after a connection failure,
// without a server, or once closed. The tag is set now, so a second request during the same paint
// is refused, while the GROUP itself is queued.
bool TFormAbonnementForums::compter(TUnForum &f)
{
    if (m_tagDispo != 0 || m_dispoEnPanne || m_serveur < 0 || m_ferme)
        return false;
    m_tagDispo = f.Numero;
    // Started from the event loop: the view is painting when it asks.
    QMetaObject::invokeMethod(
        this,
        [this, numero = f.Numero] {
            // The queued call checks that its count is still the one pending and the dialog still
            // open, because fermerSession may have cleared the tag meanwhile.
            if (m_tagDispo != numero || m_ferme)
                return;
            if (!m_dispo->CompterGroupe(m_serveur, numero)) {
                // A count that cannot start marks the forum -2, frees the tag so another forum can
                // be counted, and redraws the column.
                if (TUnForum *g = m_reg.ForumSelonNumero(numero))
                    g->NbEstime = -2;
                m_tagDispo = 0;
                m_modele->rafraichirColonne(TLignesForums::colDispo);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void TFormAbonnementForums::compteTermine(int request, quint16 error)
{
    // Replies that come while no count is pending are ignored, including those caused by
    // fermerSession.
    if (m_tagDispo == 0)
        return;
    const auto rq = TNntpRequest(request);
    if (rq == nntpGroup) {
        if (TUnForum *f = m_reg.ForumSelonNumero(m_tagDispo))
            f->NbEstime = error != 0 ? -2 : int(qMin<qint64>(m_dispo->ArticleEstimated(), INT_MAX));
        m_tagDispo = 0;
        m_dispo->setMemoAction(aecRien);
        m_modele->rafraichirColonne(TLignesForums::colDispo);
    } else if (error != 0 && rq != nntpQuit && rq != nntpAbort) {
        // The server cannot be reached: counting stops for this opening.
        m_dispoEnPanne = true;
        m_tagDispo = 0;
        m_dispo->setMemoAction(aecRien);
    }
}

void TFormAbonnementForums::fermerSession()
{
    // The tag is cleared first so replies to the quit or abort are ignored by compteTermine.
    m_tagDispo = 0;
    m_dispo->setMemoAction(aecRien);
    // A ready session quits politely, any state other than not connected is aborted, and a session
    // that is not connected is left as it is.
    if (m_dispo->State() == nntpReady)
        m_dispo->Quit();
    else if (m_dispo->State() != nntpNotConnected)
        m_dispo->Abort();
}

void TFormAbonnementForums::done(int result)
{
    // fermer runs before the base closes the dialog, while the view and its current row still hold
    // the values it reads.
    fermer(result);
    FormBaseDialog::done(result);
}

void TFormAbonnementForums::fermer(int result)
{
    // m_ferme limits this to one run, whether reached through done or the destructor.
    if (!m_ferme) {
        m_ferme = true;
        m_tempoFiltre.stop();
        if (result == QDialog::Accepted) {
            m_reg.enregistrer(false, true);
            const QModelIndex courant = m_ui->ListeForums->currentIndex();
            // The forum to open is the current row's, only when the box is checked and that forum
            // is subscribed.
            if (m_ui->CBOuvrirForum->isChecked() && courant.isValid() && courant.row() < m_lignes.count()
                && m_lignes.forum(courant.row())->Abonne)
                m_forumAOuvrir = m_lignes.forum(courant.row())->Numero;
        }
        fermerSession();
        // The rows point into the group list, which leaves memory now.
        m_lignes = TLignesForums();
        m_modele->toutRafraichir();
        if (m_serveur >= 0)
            m_reg.EnregistrerListeForums(m_serveur, true);
        // -10 fails every m_serveur >= 0 test, so commands, counts and later closes do nothing.
        m_serveur = -10;
    }
}

} // namespace vostrel
