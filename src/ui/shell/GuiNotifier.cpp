#include "shell/GuiNotifier.h"

#include "shell/ResourceString.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace vostrel {

// Every notice shows its text as plain text: it may carry a subject, a group name or an address
// from outside, which must never be read as markup.
static QMessageBox::StandardButton showBox(QWidget *owner, QMessageBox::Icon icon, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

GuiNotifier::GuiNotifier(AppContext &ctx)
    : m_ctx(ctx)
{
}

void GuiNotifier::warning(const QString &text, bool withSound)
{
    if (withSound)
        playEventSound(0);
    NoticeOpenGuard guard(m_ctx);
    showBox(m_owner, QMessageBox::Warning, rs("[notice01]Attention"), text, QMessageBox::Ok);
}

void GuiNotifier::error(const QString &text, bool withSound)
{
    if (withSound)
        playEventSound(0);
    NoticeOpenGuard guard(m_ctx);
    showBox(m_owner, QMessageBox::Critical, rs("[notice02]Erreur"), text, QMessageBox::Ok);
}

void GuiNotifier::status(const QString &text)
{
    if (onStatus)
        onStatus(text);
}

void GuiNotifier::doBeep()
{
    QApplication::beep();
}

void GuiNotifier::playSoundFile(const QString &path)
{
    // One effect at a time is enough for event sounds; it plays asynchronously.
    static QSoundEffect *effect = nullptr;
    if (!effect)
        effect = new QSoundEffect(qApp);
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
}

GuiAsker::GuiAsker(AppContext &ctx, Notifier &notifier)
    : m_ctx(ctx)
    , m_notifier(notifier)
{
}

static Answer fromButton(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::YesToAll:
        return Answer::YesToAll;
    case QMessageBox::NoToAll:
        return Answer::NoToAll;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

Answer GuiAsker::question(const QString &text, bool withSound)
{
    if (withSound)
        m_notifier.playEventSound(0);
    NoticeOpenGuard guard(m_ctx);
    return fromButton(showBox(m_owner, QMessageBox::Question, rs("[notice03]Question"), text, QMessageBox::Yes | QMessageBox::No));
}

Answer GuiAsker::questionCancel(const QString &text, bool withSound)
{
    if (withSound)
        m_notifier.playEventSound(0);
    NoticeOpenGuard guard(m_ctx);
    return fromButton(showBox(m_owner, QMessageBox::Question, rs("[notice03]Question"), text,
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
}

Answer GuiAsker::questionYesToAll(const QString &text, bool withCancel)
{
    NoticeOpenGuard guard(m_ctx);
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    return fromButton(showBox(m_owner, QMessageBox::Question, rs("[notice03]Question"), text, buttons));
}

Answer GuiAsker::questionBoutons(const QString &caption, const QString &text, const QString &oui, const QString &non,
                                 bool withSound)
{
    if (withSound)
        m_notifier.playEventSound(0);
    NoticeOpenGuard guard(m_ctx);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, m_owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(oui, QMessageBox::YesRole);
    QPushButton *no = box.addButton(non, QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? Answer::Yes : Answer::No;
}

bool GuiAsker::askNumber(const QString &caption, const QString &prompt, int &value)
{
    NoticeOpenGuard guard(m_ctx);
    QDialog box(m_owner);
    box.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&box);
    auto *label = new QLabel(prompt, &box);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto *spin = new QSpinBox(&box);
    spin->setMinimum(0);
    spin->setMaximum(std::numeric_limits<int>::max());
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setValue(value);
    layout->addWidget(spin);
    auto *buttons = new QDialogButtonBox(&box);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    box.setMinimumWidth(std::max(246, QFontMetrics(box.font()).horizontalAdvance(prompt) + 32));
    if (box.exec() != QDialog::Accepted)
        return false;
    value = spin->value();
    return true;
}

bool GuiAsker::askText(const QString &caption, const QString &prompt, QString &value)
{
    NoticeOpenGuard guard(m_ctx);
    bool ok = false;
    const QString t = QInputDialog::getText(m_owner, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = t;
    return ok;
}

} // namespace vostrel
