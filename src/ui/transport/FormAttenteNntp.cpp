/*
 * Runs the modal wait dialog. run() builds it, hands it the caller's line callback and blocks in
 * exec(). On the first show, showEvent queues begin(), which starts the NntpWaitSession or closes
 * the dialog with an error. The session's finished signal reaches finish(), and m_finished makes
 * sure the dialog closes only once. While the session runs, reject() turns Cancel into a cancel of
 * the session rather than closing at once.
 */
#include "transport/FormAttenteNntp.h"

#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "ui_FormAttenteNntp.h"

#include <QPushButton>

namespace vostrel {

TFormAttenteNntp::TFormAttenteNntp(AppContext &ctx, const NntpServerSettings &server, Kind kind, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormAttenteNntp"), false, parent),
      m_ui(std::make_unique<Ui::FormAttenteNntp>()),
      m_wait(kind, server)
{
    m_ui->setupUi(this);
    setModal(true);
    setWindowTitle(m_wait.title());
    connect(m_ui->BtnAnnuler, &QPushButton::clicked, this, &TFormAttenteNntp::reject);
    connect(&m_wait, &NntpWaitSession::statusChanged, m_ui->LabelStatut, &QLabel::setText);
    connect(&m_wait, &NntpWaitSession::finished, this, &TFormAttenteNntp::finish);
    // The lambda reads the dialog's onLine at each call instead of capturing a copy, so run() can
    // assign the callback after construction; while it is empty, lines are dropped.
    m_wait.onLine = [this](const QByteArray &line, int count) {
        if (onLine)
            onLine(line, count);
    };
}

TFormAttenteNntp::~TFormAttenteNntp() = default;

bool TFormAttenteNntp::run(QWidget *parent, AppContext &ctx, const NntpServerSettings &server, Kind kind,
                           LineCallback onLine, int *count)
{
    TFormAttenteNntp dlg(ctx, server, kind, parent);
    dlg.onLine = std::move(onLine);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // The count is read after exec() returns whatever the outcome, so a cancelled or failed list
    // still reports how many lines arrived.
    if (count)
        *count = dlg.m_wait.count();
    return ok;
}

void TFormAttenteNntp::showEvent(QShowEvent *event)
{
    FormBaseDialog::showEvent(event);
    // showEvent runs again on each later show; m_started keeps the session from being started more
    // than once.
    if (m_started)
        return;
    m_started = true;
    // Once the dialog's own loop runs, so that an early failure can still close it.
    QMetaObject::invokeMethod(this, &TFormAttenteNntp::begin, Qt::QueuedConnection);
}

void TFormAttenteNntp::begin()
{
    if (m_finished)
        return;
    // Again here: the window's translation, applied when it was shown, may have replaced them.
    setWindowTitle(m_wait.title());
    // On a failed start the dialog closes itself; m_finished is set first so a finished signal
    // arriving afterwards cannot close it a second time.
    if (m_wait.start())
        return;
    m_finished = true;
    if (m_ctx.notifier)
        m_ctx.notifier->error(rs("[nntp08]Echec avec l'erreur : \r\n") + m_wait.session().ErrorMessage());
    FormBaseDialog::done(QDialog::Rejected);
}

void TFormAttenteNntp::reject()
{
    // While the session runs, Cancel only asks it to stop and the dialog stays open until
    // finish(false) arrives; before the first show or after the end, it closes at once.
    if (!m_finished && m_started) {
        m_wait.cancel();  // finishes through finish(false)
        return;
    }
    m_finished = true;
    FormBaseDialog::reject();
}

void TFormAttenteNntp::finish(bool ok)
{
    if (m_finished)
        return;
    m_finished = true;
    // A cancel by the user closes without a message; only a failure that was not a cancel is
    // reported.
    if (!ok && !m_wait.cancelled() && m_ctx.notifier)
        m_ctx.notifier->error(m_wait.errorMessage());
    FormBaseDialog::done(ok ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace vostrel
