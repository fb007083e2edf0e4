/*
 * Builds the message source window: a plain-text view of the article's raw bytes, a label with its
 * header size, and a copy button that opens a menu of three copy actions. Each copy action reads
 * the text shown when it is triggered and copies all of it, or only the header or body part as
 * partiesSource splits it.
 */
#include "display/FormSource.h"

#include "ui_FormSource.h"

#include "display/view/SourceArticle.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace vostrel {

TFormSource::TFormSource(AppContext &ctx, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormSource"), true, parent), m_ui(std::make_unique<Ui::FormSource>())
{
    m_ui->setupUi(this);
    // A tool window over the others; closing only hides it, it is shown again for the next article.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool | Qt::WindowStaysOnTopHint);
    setModal(false);
    setWindowTitle(rs("[fsrc01]Source du message"));
    m_ui->BtnCopier->setText(rs("[fsrc02]&Copier"));
    m_ui->BtnCopier->setToolTip(rs("[fsrc03]Copier le texte dans le presse papier."));
    m_ui->BtnFermer->setText(rs("[fsrc04]&Fermer"));
    m_menuCopier = new QMenu(this);
    m_menuCopier->setObjectName(QStringLiteral("PopupCopier"));
    // Adds one named entry to the copy menu; partie is applied to the text in the view at the
    // moment of the click, so the entries follow whatever the last Afficher loaded.
    auto copier = [this](const char *nom, const char *libelle, std::function<QString(const QString &)> partie) {
        QAction *a = m_menuCopier->addAction(rs(libelle));
        a->setObjectName(QString::fromLatin1(nom));
        connect(a, &QAction::triggered, this, [this, partie] { QGuiApplication::clipboard()->setText(partie(texte())); });
    };
    copier("MnuCopierTout", "[fsrc05]Copier dans le presse papier.", [](const QString &t) { return t; });
    copier("MnuCopierEntete", "[fsrc06]Copier l'en-tête du message",
           [](const QString &t) { return partiesSource(t).entete; });
    copier("MnuCopierCorps", "[fsrc07]Copier le corps du message",
           [](const QString &t) { return partiesSource(t).corps; });
    connect(m_ui->BtnCopier, &QPushButton::clicked, this, [this] {
        // The menu opens just below the button's lower-left corner.
        m_menuCopier->popup(m_ui->BtnCopier->mapToGlobal(QPoint(0, m_ui->BtnCopier->height())));
    });
    connect(m_ui->BtnFermer, &QPushButton::clicked, this, &QDialog::close);
}

TFormSource::~TFormSource() = default;

void TFormSource::Afficher(const QByteArray &flux)
{
    // Raw bytes: UTF-8 when they are, else the 8-bit default.
    m_ui->MemoSource->setPlainText(fromSystemBytes(flux));
    // The header size is measured on the raw bytes, not on the decoded text put in the view.
    m_ui->LabelTailleEntete->setText(rs("[fsrc08]Taille en-tête =") + u' ' + QString::number(tailleEnteteSource(flux)));
    show();
    raise();
}

QString TFormSource::texte() const
{
    return m_ui->MemoSource->toPlainText();
}

} // namespace vostrel
