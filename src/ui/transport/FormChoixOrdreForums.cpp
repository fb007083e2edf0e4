/*
 * Lets the user reorder the servers, the folder servers and each server's subscribed forums in
 * list widgets, toggle separators, sort forums and set the local pseudo-server options. Forum
 * orders are written into the registry each time the user leaves a server's forum list
 * (validerForums), so the registry holds the working state. For that reason the constructor first
 * copies every forum's Ordre and Separateur into the Memo fields, which reject() puts back.
 * accept() numbers the servers from their rows, stores the row of the local entry, re-sorts the
 * registry and decides whether the tree must be rebuilt.
 */
#include "transport/FormChoixOrdreForums.h"

#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/LibelleServeur.h"
#include "store/MonServeur.h"
#include "ui_FormChoixOrdreForums.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace vostrel {

namespace {
// In the server lists kRoleCode holds a server Code, and in the forum list a forum Numero;
// kRoleSeparateur holds the forum's separator flag, which the delegate reads.
constexpr int kRoleCode = Qt::UserRole;
constexpr int kRoleSeparateur = Qt::UserRole + 1;

// A forum followed by a separator is drawn with a line under it.
class DelegueSeparateur : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        // The line is drawn after the default painting so it sits on top of the item background,
        // along the bottom edge of the item rect.
        if (index.data(kRoleSeparateur).toBool()) {
            p->save();
            p->setPen(option.palette.color(QPalette::Text));
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            p->restore();
        }
    }
};

} // namespace

TFormChoixOrdreForums::TFormChoixOrdreForums(AppContext &ctx, TMonServeur &registre, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormChoixOrdreForums"), true, parent)
    , m_ui(std::make_unique<Ui::FormChoixOrdreForums>())
    , m_reg(registre)
{
    m_ui->setupUi(this);
    resize(720, 480);
    m_ui->PageControl->setTabText(m_ui->PageControl->indexOf(m_ui->TabLocal), rs("[local10]Local"));
    m_ui->ListForums->setItemDelegate(new DelegueSeparateur(m_ui->ListForums));
    // What Cancel puts back.
    for (int i = 0; i < m_reg.NbForums(); ++i) {
        // Every forum is saved, not only those shown, because sorting and validerForums can change
        // forums of any server before Cancel.
        TUnForum *f = m_reg.Forum(i);
        f->OrdreMemo = f->Ordre;
        f->SeparateurMemo = f->Separateur;
    }
    if (const Options *o = ctx.options) {
        m_ui->CheckBoxPseudoServeur->setChecked(o->PseudoServeurDansBarre);
        m_ui->EditNomPseudoServeur->setText(rs(o->NomPseudoServeurDansBarre));
        m_ui->CheckBoxLocalDAbord->setChecked(o->AfficherDAbordLocal);
    }
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Every row change and every tab change goes through serveurChoisi, which first commits the
    // order of the forums listed so far.
    connect(m_ui->ListServeurs, &QListWidget::currentRowChanged, this, [this] { serveurChoisi(m_ui->ListServeurs); });
    connect(m_ui->ListLocal, &QListWidget::currentRowChanged, this, [this] { serveurChoisi(m_ui->ListLocal); });
    connect(m_ui->PageControl, &QTabWidget::currentChanged, this, [this] {
        serveurChoisi(m_ui->PageControl->currentWidget() == m_ui->TabLocal ? m_ui->ListLocal : m_ui->ListServeurs);
    });
    // The server Up and Down buttons act on whichever list the current tab shows.
    const auto listeServeurs = [this] {
        return m_ui->PageControl->currentWidget() == m_ui->TabLocal ? m_ui->ListLocal : m_ui->ListServeurs;
    };
    connect(m_ui->BtnServeurHaut, &QPushButton::clicked, this, [this, listeServeurs] { deplacer(listeServeurs(), -1); });
    connect(m_ui->BtnServeurBas, &QPushButton::clicked, this, [this, listeServeurs] { deplacer(listeServeurs(), 1); });
    connect(m_ui->BtnForumHaut, &QPushButton::clicked, this, [this] { deplacer(m_ui->ListForums, -1); });
    connect(m_ui->BtnForumBas, &QPushButton::clicked, this, [this] { deplacer(m_ui->ListForums, 1); });
    connect(m_ui->BtnTriAlpha, &QPushButton::clicked, this, [this] { trier(0); });
    connect(m_ui->BtnTriSynchro, &QPushButton::clicked, this, [this] { trier(1); });
    connect(m_ui->BtnSeparateur, &QPushButton::clicked, this, [this] {
        QListWidgetItem *item = m_ui->ListForums->currentItem();
        // The flag goes straight to the forum and to the item's role so the delegate redraws it;
        // Cancel undoes it through SeparateurMemo.
        TUnForum *f = item ? m_reg.ForumSelonNumero(item->data(kRoleCode).toInt()) : nullptr;
        if (!f)
            return;
        f->Separateur = !f->Separateur;
        item->setData(kRoleSeparateur, f->Separateur);
        m_separateurChange = true;
    });
    remplirServeurs();
}

TFormChoixOrdreForums::~TFormChoixOrdreForums() = default;

void TFormChoixOrdreForums::remplirServeurs()
{
    QString pseudo = m_ctx.options ? m_ctx.options->NomPseudoServeurDansBarre : QString();
    // A blank name falls back to the resource key, which rs() translates when the label is built.
    if (pseudo.trimmed().isEmpty())
        pseudo = QStringLiteral("[local11]Local");
    for (int i = 0; i < m_reg.NbServeur(); ++i) {
        const TUnServeur *s = m_reg.ServeurSelonIndex(i);
        auto *item = new QListWidgetItem(libelleServeur(*s));
        item->setData(kRoleCode, s->Code);
        (s->VraiServeur ? m_ui->ListServeurs : m_ui->ListLocal)->addItem(item);
    }
    // The saved position is clamped to 0..count, so a value past the end puts the local entry
    // last: with 3 servers and a saved 7, it goes to row 3.
    const int position = std::clamp(m_ctx.options ? m_ctx.options->PositionPseudoServeur : 0, 0, m_ui->ListServeurs->count());
    auto *local = new QListWidgetItem(rsf("[ordref03]Forums locaux (\"%s\")", {rs(pseudo)}));
    local->setData(kRoleCode, kEntreeLocale);
    m_ui->ListServeurs->insertItem(position, local);
    // Selecting row 0 fires currentRowChanged, which fills the forum list for the first entry.
    m_ui->ListServeurs->setCurrentRow(0);
}

// Orders become 1-based row numbers, so 4 listed forums end with orders 1..4 whatever they held
// before; a row whose forum is gone is skipped but still uses its number.
void TFormChoixOrdreForums::validerForums()
{
    // The forums listed so far take their place in the list as their order.
    for (int i = 0; i < m_ui->ListForums->count(); ++i)
        if (TUnForum *f = m_reg.ForumSelonNumero(m_ui->ListForums->item(i)->data(kRoleCode).toInt()))
            f->Ordre = i + 1;
}

void TFormChoixOrdreForums::serveurChoisi(QListWidget *liste)
{
    validerForums();
    QListWidgetItem *item = liste->currentItem();
    // -1 means no selection and kEntreeLocale (0) means the local entry; neither has forums to
    // list.
    m_serveur = item ? item->data(kRoleCode).toInt() : -1;
    remplirForums();
}

void TFormChoixOrdreForums::remplirForums()
{
    m_ui->ListForums->clear();
    if (m_serveur == kEntreeLocale || m_serveur < 0)
        return;
    std::vector<TUnForum *> forums;
    for (int i = 0; i < m_reg.NbForums(); ++i)
        if (TUnForum *f = m_reg.Forum(i); f->Abonne && f->Serveur == m_serveur)
            forums.push_back(f);
    // Equal orders fall back to the name compared as UTF-8 bytes. This is why an alphabetical sort
    // only has to set every Ordre to 0.
    std::stable_sort(forums.begin(), forums.end(), [](const TUnForum *a, const TUnForum *b) {
        return a->Ordre != b->Ordre ? a->Ordre < b->Ordre : a->Nom.toUtf8() < b->Nom.toUtf8();
    });
    static const char *const modes[] = {"[ordref04]pas de synchronisation", "[ordref05]nombre de messages",
                                        "[ordref06]en-têtes", "[ordref07]en-têtes et corps"};
    for (TUnForum *f : forums) {
        auto *item = new QListWidgetItem(f->nomAffiche());
        item->setData(kRoleCode, f->Numero);
        item->setData(kRoleSeparateur, f->Separateur);
        // TypeSynchro is clamped to 0..3 so that any stored value picks one of the four labels.
        item->setToolTip(rs(modes[std::clamp(int(f->TypeSynchro), 0, 3)]));
        m_ui->ListForums->addItem(item);
    }
    m_ui->ListForums->setCurrentRow(0);
}

void TFormChoixOrdreForums::deplacer(QListWidget *liste, int sens)
{
    const int row = liste->currentRow();
    const int cible = row + sens;
    // Moving the first row up or the last row down does nothing, and neither does a move with no
    // selection.
    if (row < 0 || cible < 0 || cible >= liste->count())
        return;
    // With signals blocked, the take and insert do not fire currentRowChanged, which on a server
    // list would reload the forums in the middle of the move.
    const QSignalBlocker bloque(liste);
    QListWidgetItem *item = liste->takeItem(row);
    liste->insertItem(cible, item);
    liste->setCurrentRow(cible);
}

void TFormChoixOrdreForums::trier(int mode)
{
    // m_serveur <= 0 excludes both no selection (-1) and the local entry (0).
    if (m_serveur <= 0 || !m_ctx.asker)
        return;
    const QString question = mode == 0 ? rs("[ordref01]Trier les forums par ordre alphabétique ?")
                                       : rs("[ordref02]Trier les forums par type de synchro ?");
    if (m_ctx.asker->question(question) != Answer::Yes)
        return;
    for (int i = 0; i < m_reg.NbForums(); ++i)
        if (TUnForum *f = m_reg.Forum(i); f->Abonne && f->Serveur == m_serveur)
            f->Ordre = mode == 0 ? 0 : 4 - int(f->TypeSynchro);  // full synchronisation first
    remplirForums();
}

void TFormChoixOrdreForums::accept()
{
    // Commits the forum list still on screen, which no row change has committed yet.
    validerForums();
    int ordre = 0;
    // Servers are numbered from 1 down the server list, skipping the local entry, whose row goes
    // to PositionPseudoServeur. The local list continues the count: for A, local, B and folder C,
    // A, B and C get 1, 2 and 3, and the position is 1.
    for (int i = 0; i < m_ui->ListServeurs->count(); ++i) {
        const int code = m_ui->ListServeurs->item(i)->data(kRoleCode).toInt();
        if (code == kEntreeLocale) {
            if (m_ctx.options)
                m_ctx.options->PositionPseudoServeur = i;
        } else if (TUnServeur *s = m_reg.ServeurSelonCode(code)) {
            s->Ordre = ++ordre;
        }
    }
    for (int i = 0; i < m_ui->ListLocal->count(); ++i)
        if (TUnServeur *s = m_reg.ServeurSelonCode(m_ui->ListLocal->item(i)->data(kRoleCode).toInt()))
            s->Ordre = ++ordre;
    m_reg.Retrier();
    bool localDAbordChange = false;
    if (Options *o = m_ctx.options) {
        localDAbordChange = o->AfficherDAbordLocal != m_ui->CheckBoxLocalDAbord->isChecked();
        o->AfficherDAbordLocal = m_ui->CheckBoxLocalDAbord->isChecked();
        o->PseudoServeurDansBarre = m_ui->CheckBoxPseudoServeur->isChecked();
        const QString nom = m_ui->EditNomPseudoServeur->text().trimmed();
        const QString parDefaut = QStringLiteral("[local11]Local");
        // A blank name, or one equal to the translated default, stores the untranslated key, so
        // the default keeps following the language.
        o->NomPseudoServeurDansBarre = nom.isEmpty() || nom == rs(parDefaut) ? parDefaut : nom;
    }
    // The tree is rebuilt only when a separator was toggled or the local-first box changed; a
    // simple reorder does not rebuild it.
    m_reconstruire = localDAbordChange || m_separateurChange;
    FormBaseDialog::accept();
}

void TFormChoixOrdreForums::reject()
{
    // Puts back every forum's order and separator as saved by the constructor, undoing
    // validerForums and the sorts.
    for (int i = 0; i < m_reg.NbForums(); ++i) {
        TUnForum *f = m_reg.Forum(i);
        f->Ordre = f->OrdreMemo;
        f->Separateur = f->SeparateurMemo;
    }
    FormBaseDialog::reject();
}

bool TFormChoixOrdreForums::executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, bool *accepte)
{
    TFormChoixOrdreForums f(ctx, registre, parent);
    const bool ok = f.exec() == QDialog::Accepted;
    if (accepte)
        *accepte = ok;
    // The registry is saved only after OK; the result is true only when OK was chosen and the tree
    // must be rebuilt.
    if (ok)
        registre.enregistrer();
    return ok && f.reconstruireArbre();
}

} // namespace vostrel
