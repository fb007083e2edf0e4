/*
 * Edits an ordered list of preferred charsets shown as a checklist. Remplir builds one item per
 * loaded charset and moves the names of the given list, ticked, to the top in their order. The
 * move buttons reorder rows through swapRows. Resultat and Verifier read back only the ticked
 * rows, in their order.
 */
#include "display/FrameJeux.h"

#include "ui_FrameJeux.h"

#include "display/charset/EncodageDecodage.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"

#include <QFileInfo>

namespace vostrel {

TFrameJeux::TFrameJeux(const TEncodageDecodage &charsets, Notifier *notifier, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TFrameJeux>())
    , m_charsets(charsets)
    , m_notifier(notifier)
{
    ui->setupUi(this);
    connect(ui->BtnHaut, &QToolButton::clicked, this, &TFrameJeux::moveUp);
    connect(ui->BtnBas, &QToolButton::clicked, this, &TFrameJeux::moveDown);
    // With no defaultList set, the list is filled from an empty string: every charset unticked, in
    // sorted order, with the flag ticked.
    connect(ui->BtnConfigInitiale, &QPushButton::clicked, this, [this] {
        Remplir(defaultList ? defaultList() : QString(), true);
    });
}

TFrameJeux::~TFrameJeux() = default;

void TFrameJeux::Remplir(const QString &list, bool always)
{
    // Each charset is named by its file's complete base name, so the list shows no folders or
    // extensions.
    QStringList names;
    for (int i = 0; i < m_charsets.Count(); ++i)
        names << QFileInfo(m_charsets.Item(i)->FichierCharset).completeBaseName();
    names.sort(Qt::CaseInsensitive);
    QListWidget *box = ui->CheckListJeux;
    box->clear();
    for (const QString &n : std::as_const(names)) {
        auto *item = new QListWidgetItem(n, box);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Rows before `top` are the names already matched and ticked. Each search starts at `top`, so
    // a name repeated in the list matches only once. For items a, b, c and the list "b\na": b
    // moves to row 0, and a, found at row 1, moves to row 1.
    int top = 0;
    const QStringList lines = list.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        if (name.isEmpty())
            continue;
        for (int row = top; row < box->count(); ++row) {
            if (box->item(row)->text().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            QListWidgetItem *item = box->takeItem(row);
            item->setCheckState(Qt::Checked);
            box->insertItem(top++, item);
            break;
        }
    }
    ui->CBoxToujours->setChecked(always);
}

QStringList TFrameJeux::items() const
{
    QStringList out;
    for (int row = 0; row < ui->CheckListJeux->count(); ++row)
        out << ui->CheckListJeux->item(row)->text();
    return out;
}

QStringList TFrameJeux::ticked() const
{
    QStringList out;
    for (int row = 0; row < ui->CheckListJeux->count(); ++row)
        if (ui->CheckListJeux->item(row)->checkState() == Qt::Checked)
            out << ui->CheckListJeux->item(row)->text();
    return out;
}

QString TFrameJeux::Resultat() const
{
    QString out;
    for (const QString &n : ticked())
        out += n + QStringLiteral("\r\n");
    return out;
}

bool TFrameJeux::Toujours() const
{
    return ui->CBoxToujours->isChecked();
}

bool TFrameJeux::Verifier()
{
    if (!Toujours())
        return true;
    const QStringList on = ticked();
    QString error;
    // An empty checklist is accepted with nothing ticked. The utf-8 test is on the exact
    // lower-case name and accepts it only at the last ticked position.
    if (on.isEmpty() && ui->CheckListJeux->count() > 0)
        error = rs("[char01]Vous devez sélectionner au moins un charset");
    else if (on.indexOf(QStringLiteral("utf-8")) >= 0 && on.indexOf(QStringLiteral("utf-8")) != on.size() - 1)
        error = rs("[char02]Le charset utf-8 doit être le dernier de la liste");
    if (error.isEmpty())
        return true;
    if (m_notifier)
        m_notifier->error(error, true);
    if (showPage)
        showPage();
    return false;
}

void TFrameJeux::select(int row)
{
    ui->CheckListJeux->setCurrentRow(row);
}

void TFrameJeux::swapRows(int a, int b)
{
    QListWidget *box = ui->CheckListJeux;
    // An out-of-range row is ignored, so moveDown on the last row does nothing.
    if (a < 0 || b < 0 || a >= box->count() || b >= box->count())
        return;
    const int lo = std::min(a, b);
    // Moving the row below `lo` up one swaps the two adjacent rows. For moveUp on row 3,
    // swapRows(3, 2) takes row 3, puts it at 2, and makes row 2 current, so the selection follows
    // the moved item.
    QListWidgetItem *item = box->takeItem(lo + 1);
    box->insertItem(lo, item);
    box->setCurrentRow(b);
}

void TFrameJeux::moveUp()
{
    const int row = ui->CheckListJeux->currentRow();
    if (row > 0)
        swapRows(row, row - 1);
}

void TFrameJeux::moveDown()
{
    const int row = ui->CheckListJeux->currentRow();
    if (row >= 0)
        swapRows(row, row + 1);
}

} // namespace vostrel
