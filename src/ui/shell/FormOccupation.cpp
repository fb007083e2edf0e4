/*
 * Dialog that shows a disk usage report for the registry line by line, started once after the
 * first show. compter runs the report on the UI thread with a continue callback, which processes
 * events and returns false once a stop was asked. While m_enCours is set, the close button, Escape
 * in the text area, reject and window closing only set m_arret, and the last two also beep. After
 * the walk the button reads Fermer again, and the next click accepts.
 */
#include "shell/FormOccupation.h"

#include "shell/Notifier.h"
#include "shell/Occupation.h"
#include "shell/ResourceString.h"
#include "ui_FormOccupation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

namespace vostrel {

TFormOccupation::TFormOccupation(AppContext &ctx, TMonServeur &registre, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormOccupation"), true, parent)
    , m_ui(std::make_unique<Ui::FormOccupation>())
    , m_reg(registre)
{
    m_ui->setupUi(this);
    resize(520, 420);
    m_ui->MemoOccupation->installEventFilter(this);
    connect(m_ui->BtnFermer, &QPushButton::clicked, this, [this] {
        if (m_enCours)
            m_arret = true;
        else
            accept();
    });
}

TFormOccupation::~TFormOccupation() = default;

QString TFormOccupation::texte() const
{
    return m_ui->MemoOccupation->toPlainText();
}

void TFormOccupation::showEvent(QShowEvent *event)
{
    FormBaseDialog::showEvent(event);
    if (!m_lance) {
        m_lance = true;
        // Queued so the window is shown and painted before the walk starts blocking the event
        // loop.
        QMetaObject::invokeMethod(this, &TFormOccupation::compter, Qt::QueuedConnection);
    }
}

void TFormOccupation::compter()
{
    // Nothing is counted when the program is already closing; the flags stay as they were.
    if (m_ctx.flags.closing)
        return;
    m_enCours = true;
    // A stop asked before this run is cleared, so it cannot end the new walk at once.
    m_arret = false;
    m_ui->BtnFermer->setText(rs("[occup07]Annuler"));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ParcoursOccupation parcours;
    parcours.intervalleMs = intervalleMs;
    parcours.continuer = [this] {
        // Processing events here lets clicks, Escape and close requests reach the handlers that
        // set m_arret while the walk runs.
        QCoreApplication::processEvents();
        return !m_arret;
    };
    rapportOccupation(m_reg, [this](const QString &ligne) { m_ui->MemoOccupation->appendPlainText(ligne); }, parcours);
    QApplication::restoreOverrideCursor();
    m_ui->BtnFermer->setText(rs("[occup08]Fermer"));
    m_enCours = false;
    m_termine = true;
}

bool TFormOccupation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->MemoOccupation && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_enCours) {
        m_arret = true;
        // The key is consumed, so Escape only stops the count and does not also reach the dialog's
        // own handling.
        return true;
    }
    return FormBaseDialog::eventFilter(watched, event);
}

void TFormOccupation::reject()
{
    if (m_enCours) {
        m_arret = true;
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    FormBaseDialog::reject();
}

void TFormOccupation::closeEvent(QCloseEvent *event)
{
    if (m_enCours) {
        m_arret = true;
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        // Ignoring the event keeps the window open; it can close once the count has ended.
        event->ignore();
        return;
    }
    FormBaseDialog::closeEvent(event);
}

void TFormOccupation::executer(QWidget *parent, AppContext &ctx, TMonServeur &registre)
{
    TFormOccupation f(ctx, registre, parent);
    f.exec();
}

} // namespace vostrel
