/*
 * Builds the full-screen window around a second TFrameWeb with its bars hidden, closes it on
 * Escape, and shows a page in it maximised and brought to the front.
 */
#include "display/FormPleinEcran.h"

#include "ui_FormPleinEcran.h"

#include "display/FrameWeb.h"
#include "shell/ResourceString.h"

#include <QAction>

namespace vostrel {

TFormPleinEcran::TFormPleinEcran(AppContext &ctx, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormPleinEcran"), true, parent), m_ui(std::make_unique<Ui::FormPleinEcran>())
{
    m_ui->setupUi(this);
    // Closing deletes the window; the display frame holds it in a QPointer and makes a new one on
    // the next request.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    m_web = new TFrameWeb(ctx, this);
    m_web->cacherBarres();
    m_ui->LayoutPleinEcran->addWidget(m_web);
    // Escape reaches the window through the shortcut map even while the view has the focus.
    auto *fermer = new QAction(this);
    fermer->setObjectName(QStringLiteral("ActFermerPleinEcran"));
    fermer->setShortcut(QKeySequence(Qt::Key_Escape));
    fermer->setShortcutContext(Qt::WindowShortcut);
    connect(fermer, &QAction::triggered, this, &QDialog::close);
    addAction(fermer);
}

TFormPleinEcran::~TFormPleinEcran() = default;

void TFormPleinEcran::Afficher(const QString &page, const QString &titre, bool imagesDistantes)
{
    // An empty caption falls back to the resource title.
    setWindowTitle(titre.isEmpty() ? rs("[recID02]Plein écran") : titre);
    m_web->imagesDistantes = imagesDistantes;
    m_web->AfficherHTML(page);
    showMaximized();
    raise();
    activateWindow();
}

} // namespace vostrel
