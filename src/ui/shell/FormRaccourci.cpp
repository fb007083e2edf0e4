/*
 * Lets the user browse the main window's commands by family, see and edit each one's shortcuts,
 * check them for conflicts, and reset them. TFormRaccourci saves the shortcut file when it opens.
 * Its family list fills the command list, and the command list fills the caption and shortcut
 * labels. Cancelling reloads the saved file; confirming saves it once the conflict check passes.
 * TFormModifRaccourci writes up to three key combinations straight onto one QAction. The outer
 * dialog's save or reload then keeps or undoes that change.
 */
#include "shell/FormRaccourci.h"

#include "display/view/DispositionZones.h"
#include "shell/ActionPrinc.h"
#include "shell/Notifier.h"
#include "shell/Raccourci.h"
#include "shell/Raccourcis.h"
#include "shell/ResourceString.h"
#include "ui_FormModifRaccourci.h"
#include "ui_FormRaccourci.h"

#include <QAction>
#include <QCollator>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace vostrel {

namespace {

// The family given to commands whose category property is empty. It is also the name the
// constructor moves to the end of the family list.
const QString kDivers = QStringLiteral("Divers");

QString famille(const QAction *a)
{
    // The category is a dynamic property whose name is TActionPrinc::kCategorie. An action without
    // it gives an empty string and so falls into kDivers.
    const QString c = a->property(TActionPrinc::kCategorie).toString();
    return c.isEmpty() ? kDivers : c;
}

// Commands without a name, and those the window hides (a stored view with no name), are not offered.
bool proposee(const QAction *a)
{
    return !a->objectName().isEmpty() && a->isVisible();
}

// Screen layout n (0..152): 51 layouts, without the server bar, with it on top, at the bottom.
int numeroEcran(const QAction *a)
{
    // The number follows the 8-character prefix "ActEcran". For example, "ActEcran57" gives 57.
    // "ActEcranX" and "ActEcran200" give -1, as does any other name.
    const QString nom = a->objectName();
    if (!nom.startsWith(u"ActEcran"))
        return -1;
    bool ok = false;
    const int n = nom.mid(8).toInt(&ok);
    return ok && n >= 0 && n <= 152 ? n : -1;
}

// The editor's line for a command: its caption, and for a screen layout where the bar goes.
QString ligneAction(const QAction *a)
{
    // Indexed by n / 51: 0 for layouts 0..50, 1 for 51..101 and 2 for 102..152. This matches the
    // offsets of 51 and 102 that FormVostrel::create adds for a bar on top and at the bottom.
    static const char *const barres[] = {"pas de barre de serveur", "barre serveur en haut", "barre serveur en bas"};
    const int n = numeroEcran(a);
    const QString legende = legendeSansEsperluette(a->text());
    // For example, n = 57 gives 57 / 51 = 1, so the line reads "caption (barre serveur en haut)".
    // A plain command keeps only its caption, without its '&'.
    return n < 0 ? legende : legende + QStringLiteral(" (") + QString::fromLatin1(barres[n / 51]) + u')';
}

// A small drawing of a screen layout, each zone labelled.
QPixmap dessinEcran(int n, QSize taille)
{
    // Each label is the part of the resource string after its first '='.
    const auto libelle = [](const char *res) { return rs(res).section(u'=', 1); };
    const QString noms[] = {libelle("[option01]For=Arbre des forums"), libelle("[option02]Arbre=Arbre des messages"),
                            libelle("[option03]Aff=Affichage d'un message")};
    QPixmap image(taille);
    image.fill(Qt::white);
    QPainter p(&image);
    // The rectangle is shrunk by one pixel so the right and bottom border lines fall inside the
    // pixmap.
    QRect reste = image.rect().adjusted(0, 0, -1, -1);
    const auto zone = [&p](const QRect &r, const QString &texte) {
        p.drawRect(r);
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, texte);
    };
    if (n / 51 != 0) {  // the server bar
        // The bar takes an eighth of the height: 15 pixels in the 160 × 120 picture that
        // afficherAction asks for.
        const int h = taille.height() / 8;
        const QRect barre = n / 51 == 1 ? QRect(reste.left(), reste.top(), reste.width(), h)
                                        : QRect(reste.left(), reste.bottom() - h, reste.width(), h);
        zone(barre, libelle("[option04]Serv=Barre des serveurs"));
        reste = n / 51 == 1 ? reste.adjusted(0, h, 0, 0) : reste.adjusted(0, 0, 0, -h);
    }
    // The bar position is taken off by n / 51, so n % 51 picks one of the 51 zone layouts. For
    // example, 57 gives layout 6.
    const Disposition d = disposition(n % 51);
    // The frame's own zones first, then the inner panel's, each cutting a third of what is left.
    for (const bool surCadre : {true, false}) {
        for (const PlaceZone &pl : d.places) {
            // Hidden zones are never drawn. Filling zones wait until every edge zone of the same
            // pass has cut its share, then take what is left.
            if (pl.surCadre != surCadre || pl.bord == BordZone::Cache || pl.bord == BordZone::Remplit)
                continue;
            QRect r = reste;
            switch (pl.bord) {
            // Each edge zone keeps a third of the remaining size, and the remainder starts on the
            // zone's last pixel, so neighbours share a border line. For example, a width of 159
            // gives a left zone 53 wide, and the rest starts at x = 52.
            case BordZone::Gauche: r.setWidth(reste.width() / 3); reste.setLeft(r.right()); break;
            case BordZone::Droite: r.setLeft(reste.right() - reste.width() / 3); reste.setRight(r.left()); break;
            case BordZone::Haut: r.setHeight(reste.height() / 3); reste.setTop(r.bottom()); break;
            case BordZone::Bas: r.setTop(reste.bottom() - reste.height() / 3); reste.setBottom(r.top()); break;
            default: break;
            }
            // pl.zone indexes the three labels above, so it must be 0, 1 or 2.
            zone(r, noms[pl.zone]);
        }
        for (const PlaceZone &pl : d.places)
            if (pl.surCadre == surCadre && pl.bord == BordZone::Remplit)
                zone(reste, noms[pl.zone]);
    }
    return image;
}

} // namespace

TFormRaccourci::TFormRaccourci(AppContext &ctx, Raccourcis &raccourcis, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormRaccourci"), true, parent)
    , m_ui(std::make_unique<Ui::FormRaccourci>())
    , m_raccourcis(raccourcis)
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->BtnModifier, &QPushButton::clicked, this, &TFormRaccourci::Modifier);
    connect(m_ui->ListeActions, &QListWidget::itemDoubleClicked, this, &TFormRaccourci::Modifier);
    connect(m_ui->BtnVerifier, &QPushButton::clicked, this, [this] { m_raccourcis.CheckShortcuts(true); });
    connect(m_ui->BtnReinitialiser, &QPushButton::clicked, this, &TFormRaccourci::Reinitialiser);
    // Connected before the families are added, so selecting row 0 at the end of the constructor
    // fills the command list.
    connect(m_ui->ListeFamilles, &QListWidget::currentRowChanged, this, &TFormRaccourci::choisirFamille);
    connect(m_ui->ListeActions, &QListWidget::currentRowChanged, this, &TFormRaccourci::afficherAction);

    // Cancelling returns to this state.
    m_raccourcis.SaveShortcuts(false);
    QStringList familles;
    // A family is listed once, in the order its first offered command appears across the command
    // lists.
    for (const TListeCommandes &l : m_raccourcis.listes())
        for (const QAction *a : l.actions())
            if (proposee(a) && !familles.contains(famille(a)))
                familles << famille(a);
    // Commands without a family come last, so the editor opens on a real family.
    if (familles.removeOne(kDivers))
        familles << kDivers;
    m_ui->ListeFamilles->addItems(familles);
    m_ui->ListeFamilles->setCurrentRow(0);
}

TFormRaccourci::~TFormRaccourci() = default;

bool TFormRaccourci::executer(QWidget *parent, AppContext &ctx, Raccourcis &raccourcis)
{
    // Modal; the shortcuts end up saved or reloaded by accept() or reject() before exec returns.
    TFormRaccourci f(ctx, raccourcis, parent);
    return f.exec() == QDialog::Accepted;
}

void TFormRaccourci::choisirFamille()
{
    // Emptied first, so a family change with no current item leaves an empty command list.
    m_ui->ListeActions->clear();
    const QListWidgetItem *choisie = m_ui->ListeFamilles->currentItem();
    if (!choisie)
        return;
    QList<QAction *> actions;
    for (const TListeCommandes &l : m_raccourcis.listes())
        for (QAction *a : l.actions())
            if (proposee(a) && famille(a) == choisie->text())
                actions << a;
    // Case-insensitive, locale-aware ordering of the displayed lines. The stable sort keeps the
    // list order for lines that compare equal.
    QCollator ordre;
    ordre.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(actions.begin(), actions.end(), [&ordre](const QAction *x, const QAction *y) {
        return ordre.compare(ligneAction(x), ligneAction(y)) < 0;
    });
    for (QAction *a : std::as_const(actions)) {
        auto *item = new QListWidgetItem(ligneAction(a), m_ui->ListeActions);
        // The action travels as a QObject pointer in the item; actionCourante casts it back.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(a)));
    }
    m_ui->ListeActions->setCurrentRow(0);
}

QAction *TFormRaccourci::actionCourante() const
{
    const QListWidgetItem *item = m_ui->ListeActions->currentItem();
    // Gives null with no current item, or when the stored object is not a QAction.
    return item ? qobject_cast<QAction *>(item->data(Qt::UserRole).value<QObject *>()) : nullptr;
}

void TFormRaccourci::afficherAction()
{
    const QAction *a = actionCourante();
    // A screen layout shows as a drawing of its zones instead of its caption.
    const int ecran = a ? numeroEcran(a) : -1;
    if (ecran >= 0)
        m_ui->LabelAction->setPixmap(dessinEcran(ecran, QSize(160, 120)));
    else
        m_ui->LabelAction->setText(a ? legendeSansEsperluette(a->text()) : QString());
    QStringList lignes;
    if (a)
        for (const QKeySequence &s : a->shortcuts())
            lignes << s.toString(QKeySequence::NativeText);
    // One native-text line per shortcut, in the action's order, or "Aucun" when it has none.
    m_ui->LabelRaccourcis->setText(lignes.isEmpty() ? QStringLiteral("Aucun") : lignes.join(u'\n'));
}

bool TFormRaccourci::Modifier()
{
    QAction *a = actionCourante();
    if (!a)
        return false;
    // The editing dialog writes straight onto the action; only the labels are refreshed here.
    TFormModifRaccourci modif(m_ctx, a, this);
    if (modif.exec() != QDialog::Accepted)
        return false;
    afficherAction();
    return true;
}

void TFormRaccourci::Reinitialiser()
{
    // With no asker, nothing is reset; only a Yes answer goes on.
    if (!m_ctx.asker
        || m_ctx.asker->question(rs("[racc03]Tous les raccourcis modifiés vont être remplacé par ceux d'origine. Etes-vous sûr de vouloir les remplacer ?"))
            != Answer::Yes)
        return;
    // The reset applies to all commands at once, so only the current command's labels need
    // redrawing.
    m_raccourcis.LoadShortcuts(true);
    afficherAction();
}

void TFormRaccourci::accept()
{
    // The same check as the Vérifier button, but with false as its argument; the dialog stays open
    // until it passes.
    if (!m_raccourcis.CheckShortcuts(false))
        return;  // stays open on a conflict
    m_raccourcis.SaveShortcuts(false);
    FormBaseDialog::accept();
}

void TFormRaccourci::reject()
{
    // Reloads the file saved by the constructor, undoing every edit made through
    // TFormModifRaccourci.
    m_raccourcis.LoadShortcuts(false);
    FormBaseDialog::reject();
}

// ---- One command's shortcuts ----

TFormModifRaccourci::TFormModifRaccourci(AppContext &ctx, QAction *action, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormModifRaccourci"), false, parent)
    , m_ui(std::make_unique<Ui::FormModifRaccourci>())
    , m_action(action)
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_ui->LabelAction->setText(legendeSansEsperluette(action->text()));
    const QList<QKeySequence> actuels = action->shortcuts();
    QToolButton *raz[] = {m_ui->BtnRaz1, m_ui->BtnRaz2, m_ui->BtnRaz3};
    QToolButton *plus[] = {m_ui->BtnPlus1, m_ui->BtnPlus2, m_ui->BtnPlus3};
    for (int i = 0; i < 3; ++i) {
        QKeySequenceEdit *c = champ(i);
        // A command with fewer than three shortcuts gets empty fields; a fourth or later shortcut
        // is not shown.
        c->setKeySequence(actuels.value(i));
        if (auto *ligne = c->findChild<QLineEdit *>())
            ligne->setPlaceholderText(QStringLiteral("Aucun"));
        // One key combination per field: a second key press replaces the first.
        connect(c, &QKeySequenceEdit::keySequenceChanged, c, [c](const QKeySequence &s) {
            if (s.count() > 1) {
                // Blocked so that replacing the sequence does not re-enter this handler.
                const QSignalBlocker bloque(c);
                c->setKeySequence(QKeySequence(s[s.count() - 1]));
            }
        });
        connect(raz[i], &QToolButton::clicked, c, &QKeySequenceEdit::clear);
        // Each field has its own menu, parented to its button, offering the keys listed by
        // touchesSpeciales. Choosing one puts that key into the field.
        auto *menu = new QMenu(plus[i]);
        menu->setObjectName(QStringLiteral("MenuPlus%1").arg(i + 1));
        for (const QKeySequence &s : touchesSpeciales())
            connect(menu->addAction(raccourci::texte(s)), &QAction::triggered, c, [c, s] { c->setKeySequence(s); });
        plus[i]->setMenu(menu);
    }
}

TFormModifRaccourci::~TFormModifRaccourci() = default;

QList<QKeySequence> TFormModifRaccourci::touchesSpeciales()
{
    // The order here is the order of the entries in each field's menu.
    return {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Insert), QKeySequence(Qt::Key_Delete),
            QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Space)};
}

QKeySequenceEdit *TFormModifRaccourci::champ(int i) const
{
    // i must be 0, 1 or 2; no other index is checked.
    QKeySequenceEdit *champs[] = {m_ui->EditRaccourci1, m_ui->EditRaccourci2, m_ui->EditRaccourci3};
    return champs[i];
}

void TFormModifRaccourci::accept()
{
    QList<QKeySequence> s;
    // The main shortcut from field 1 (an empty field 1 leaves none); then fields 2 and 3 when set.
    const QKeySequence principal = champ(0)->keySequence();
    if (!principal.isEmpty())
        s << principal;
    // A duplicate is dropped. For example, Ctrl+A in fields 1 and 3 gives the single shortcut
    // Ctrl+A.
    for (int i = 1; i < 3; ++i)
        if (const QKeySequence k = champ(i)->keySequence(); !k.isEmpty() && !s.contains(k))
            s << k;
    // Assigning an empty list removes every shortcut from the command.
    m_action->setShortcuts(s);
    FormBaseDialog::accept();
}

} // namespace vostrel
