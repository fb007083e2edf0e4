/*
 * Dialog editing the registry's default server settings: identity, mail addresses, SMTP login,
 * signature and formulation, headers, and character sets through an embedded TFrameJeux. charger
 * copies the default server into the widgets with m_chargement set, so the change signals do not
 * mark the form modified. Each later edit or toggle sets m_modifie and reruns majEtat, which
 * enables fields and OK. accept validates in order, writes back to the default server, saves the
 * registry and calls the optional hooks; executer also clears Racine/PremierDemarrage once the
 * dialog is accepted.
 */
#include "shell/FormParametrage.h"

#include "display/FrameJeux.h"
#include "shell/CheckEmail.h"
#include "shell/LiensParametres.h"
#include "shell/ConfigStore.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/LignesRegistre.h"
#include "store/MonServeur.h"
#include "ui_FormParametrage.h"

#include <QPushButton>
#include <QRegularExpressionValidator>

namespace vostrel {

// Compares two charset lists line by line, ignoring blank lines, surrounding spaces and case but
// not order: "UTF-8\r\n\r\n iso-8859-1 " equals "utf-8\niso-8859-1", but the reverse order
// differs.
bool memesJeux(const QString &a, const QString &b)
{
    const auto noms = [](const QString &s) {
        QStringList out;
        for (const QString &l : s.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
            if (!l.trimmed().isEmpty())
                out << l.trimmed().toLower();
        return out;
    };
    return noms(a) == noms(b);
}

TFormParametrage::TFormParametrage(AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets,
                                   QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormParametrage"), true, parent)
    , m_ui(std::make_unique<Ui::FormParametrage>())
    , m_reg(registre)
{
    m_ui->setupUi(this);
    resize(640, 480);
    m_jeux = new TFrameJeux(charsets, ctx.notifier, m_ui->WidgetJeux);
    m_ui->WidgetJeux->layout()->addWidget(m_jeux);
    // The frame asks the registry for the default list on demand and can bring its own tab to the
    // front.
    m_jeux->defaultList = [this] { return m_reg.CharsetsDefaut(); };
    m_jeux->showPage = [this] { montrerPage(m_ui->TabJeux); };
    // Only digits are accepted, and an empty field is allowed.
    m_ui->EditICQ->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const auto modif = [this] {
        if (!m_chargement)
            m_modifie = true;
        majEtat();
    };
    // textEdited fires only for user edits, while the memo and button signals below also fire on
    // programmatic changes, which m_chargement filters out.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        connect(e, &QLineEdit::textEdited, this, modif);
    for (QPlainTextEdit *e : {m_ui->MemoSignature, m_ui->MemoFormulation, m_ui->MemoXFace})
        connect(e, &QPlainTextEdit::textChanged, this, modif);
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(m_ui->CheckBoxAuthentification), static_cast<QAbstractButton *>(m_ui->CheckBoxDate),
                               static_cast<QAbstractButton *>(m_ui->CheckBoxMessageID), static_cast<QAbstractButton *>(m_ui->RBDomaineAuto),
                               static_cast<QAbstractButton *>(m_ui->RBDomaineFixe), static_cast<QAbstractButton *>(m_ui->CheckBoxEncoderFrom)})
        connect(b, &QAbstractButton::toggled, this, modif);
    // A random signature or formulation keeps the typed text aside until it is unchecked again.
    lierTexteAleatoire(m_ui->CheckBoxSignatureAleatoire, m_ui->MemoSignature, m_signatureGardee, m_chargement, modif);
    lierTexteAleatoire(m_ui->CheckBoxFormulationAleatoire, m_ui->MemoFormulation, m_formulationGardee, m_chargement, modif);
    listes.lier(m_ui->BtnSignatures, m_ui->BtnFormulations);
    // Loaded last, after every signal is connected, so majEtat runs on the loaded values.
    charger();
}

TFormParametrage::~TFormParametrage() = default;

void TFormParametrage::showEvent(QShowEvent *event)
{
    listes.montrer(m_ui->BtnSignatures, m_ui->BtnFormulations);
    FormBaseDialog::showEvent(event);
}

void TFormParametrage::charger()
{
    m_chargement = true;
    const TUnServeur &d = m_reg.ServeurDefaut();
    m_ui->EditNom->setText(d.Nom);
    m_ui->EditOrganisation->setText(d.Organisation);
    m_ui->EditEmail->setText(d.Email);
    m_ui->EditReplyTo->setText(d.ReplyTo);
    m_ui->EditEmailCourrier->setText(d.EmailCourrier);
    m_ui->EditSMTP->setText(d.ServeurSMTP);
    // An empty or blank stored port is shown as the service name "smtp".
    m_ui->EditPortSMTP->setText(d.PortSMTP.trimmed().isEmpty() ? QStringLiteral("smtp") : d.PortSMTP);
    // Authentication shows as checked when it is required or a login is stored.
    m_ui->CheckBoxAuthentification->setChecked(d.LoginRequis || !d.Login.isEmpty());
    m_ui->EditLogin->setText(d.Login);
    m_ui->EditMotDePasse->setText(d.MotDePasse);
    m_ui->CheckBoxSignatureAleatoire->setChecked(d.SignatureAleatoire);
    // The stored text is kept aside even when random is on; the memo is then empty and disabled.
    m_signatureGardee = d.Signature;
    m_ui->MemoSignature->setPlainText(d.SignatureAleatoire ? QString() : d.Signature);
    m_ui->MemoSignature->setEnabled(!d.SignatureAleatoire);
    m_ui->CheckBoxFormulationAleatoire->setChecked(d.FormulationAleatoire);
    m_formulationGardee = d.Formulation;
    m_ui->MemoFormulation->setPlainText(d.FormulationAleatoire ? QString() : d.Formulation);
    m_ui->MemoFormulation->setEnabled(!d.FormulationAleatoire);
    m_ui->MemoXFace->setPlainText(d.XFace);
    // A number of 0 or less shows an empty field; accept stores an empty field as -1.
    m_ui->EditICQ->setText(d.NumeroICQ > 0 ? QString::number(d.NumeroICQ) : QString());
    m_ui->CheckBoxDate->setChecked(d.EnteteDate);
    m_ui->CheckBoxMessageID->setChecked(d.EnteteMessageID);
    (d.DomaineIDAuto || d.DomaineID.isEmpty() ? m_ui->RBDomaineAuto : m_ui->RBDomaineFixe)->setChecked(true);
    m_ui->EditDomaine->setText(d.DomaineID);
    m_ui->CheckBoxEncoderFrom->setChecked(d.EncoderFrom);
    // An empty server list falls back to the registry's defaults.
    m_jeux->Remplir(d.Charsets.isEmpty() ? m_reg.CharsetsDefaut() : d.Charsets, d.CharsetToujours);
    m_ui->PageControl->setCurrentIndex(0);
    m_chargement = false;
    // Cleared after loading, in case a signal during loading had set it.
    m_modifie = false;
    majEtat();
}

void TFormParametrage::majEtat()
{
    const bool login = m_ui->CheckBoxAuthentification->isChecked();
    m_ui->EditLogin->setEnabled(login);
    m_ui->EditMotDePasse->setEnabled(login);
    // The domain field shows only when Message-ID is on and the fixed domain is chosen.
    const bool fixe = m_ui->CheckBoxMessageID->isChecked() && m_ui->RBDomaineFixe->isChecked();
    m_ui->EditDomaine->setVisible(fixe);
    m_ui->RBDomaineAuto->setEnabled(m_ui->CheckBoxMessageID->isChecked());
    m_ui->RBDomaineFixe->setEnabled(m_ui->CheckBoxMessageID->isChecked());
    if (QPushButton *ok = m_ui->Boutons->button(QDialogButtonBox::Ok))
        ok->setEnabled(!m_ui->EditNom->text().trimmed().isEmpty() && !m_ui->EditEmail->text().trimmed().isEmpty());
}

void TFormParametrage::montrerPage(QWidget *page)
{
    m_ui->PageControl->setCurrentWidget(page);
}

void TFormParametrage::accept()
{
    // accept refuses while OK is disabled, whatever triggered it.
    if (QPushButton *ok = m_ui->Boutons->button(QDialogButtonBox::Ok); ok && !ok->isEnabled())
        return;
    if (!m_jeux->Verifier())
        return;
    TUnServeur &d = m_reg.ServeurDefaut();
    // When nothing was edited and the charsets match, ignoring case and blank lines, nothing is
    // written, but affichageModifie still runs.
    if (!m_modifie && memesJeux(m_jeux->Resultat(), d.Charsets.isEmpty() ? m_reg.CharsetsDefaut() : d.Charsets)
        && m_jeux->Toujours() == d.CharsetToujours) {
        if (affichageModifie)
            affichageModifie();
        FormBaseDialog::accept();
        return;
    }
    // Each address check gets a callback that brings forward the tab holding that address.
    const auto page = [this](QWidget *p) { return [this, p] { montrerPage(p); }; };
    if (!CheckEmail(m_ctx, m_ui->EditEmail->text(), false, page(m_ui->TabForums)))
        return;
    // The mail and reply-to addresses are optional and checked only when not blank; the reply-to
    // check passes true.
    if (!m_ui->EditEmailCourrier->text().trimmed().isEmpty()
        && !CheckEmail(m_ctx, m_ui->EditEmailCourrier->text(), false, page(m_ui->TabCourrier)))
        return;
    if (!m_ui->EditReplyTo->text().trimmed().isEmpty()
        && !CheckEmail(m_ctx, m_ui->EditReplyTo->text(), true, page(m_ui->TabForums)))
        return;
    const bool login = m_ui->CheckBoxAuthentification->isChecked();
    // The login is checked trimmed but the password as typed, so a password of spaces passes.
    if (login && (m_ui->EditLogin->text().trimmed().isEmpty() || m_ui->EditMotDePasse->text().isEmpty())) {
        montrerPage(m_ui->TabCourrier);
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[param02]Vous devez indiquer un login et un mot de passe si vous cochez la case "
                                     "\"authentification requise\""));
        return;
    }
    if (m_jeux->Resultat().isEmpty()) {
        montrerPage(m_ui->TabJeux);
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[param03]Vous devez sélectionner au moins un jeu de caractères (onglet \"Jeux "
                                     "caractères\")"));
        return;
    }

    d.Nom = m_ui->EditNom->text().trimmed();
    d.Organisation = m_ui->EditOrganisation->text().trimmed();
    d.ReplyTo = m_ui->EditReplyTo->text().trimmed();
    d.Email = m_ui->EditEmail->text().trimmed();
    d.EmailCourrier = m_ui->EditEmailCourrier->text().trimmed();
    d.ServeurSMTP = m_ui->EditSMTP->text().trimmed();
    d.PortSMTP = m_ui->EditPortSMTP->text().trimmed();
    if (d.PortSMTP.isEmpty())
        d.PortSMTP = QStringLiteral("smtp");
    d.SignatureAleatoire = m_ui->CheckBoxSignatureAleatoire->isChecked();
    d.Signature = d.SignatureAleatoire ? QString() : m_ui->MemoSignature->toPlainText();
    d.FormulationAleatoire = m_ui->CheckBoxFormulationAleatoire->isChecked();
    d.Formulation = d.FormulationAleatoire ? QString() : m_ui->MemoFormulation->toPlainText();
    const QString icq = m_ui->EditICQ->text().trimmed();
    // An empty field gives -1; a digit string past the int range makes toInt fail and gives 0.
    d.NumeroICQ = icq.isEmpty() ? -1 : icq.toInt();
    d.XFace = m_ui->MemoXFace->toPlainText();
    d.EnteteDate = m_ui->CheckBoxDate->isChecked();
    d.EnteteMessageID = m_ui->CheckBoxMessageID->isChecked();
    d.DomaineIDAuto = m_ui->RBDomaineAuto->isChecked();
    d.EncoderFrom = m_ui->CheckBoxEncoderFrom->isChecked();
    const bool fixe = d.EnteteMessageID && m_ui->RBDomaineFixe->isChecked();
    d.DomaineID = fixe ? registre::filtrerDomaine(m_ui->EditDomaine->text()) : QString();
    // A fixed domain that filters to empty falls back to automatic, so Message-ID never goes out
    // with an empty domain.
    if (d.EnteteMessageID && !d.DomaineIDAuto && d.DomaineID.isEmpty())
        d.DomaineIDAuto = true;
    d.EntetesDefaut = false;
    d.LoginRequis = login;
    d.Login = login ? m_ui->EditLogin->text().trimmed() : QString();
    d.MotDePasse = login ? m_ui->EditMotDePasse->text() : QString();
    d.Charsets = m_jeux->Resultat();
    d.CharsetToujours = m_jeux->Toujours();

    // The registry is saved before the hooks run, so they see the new values.
    m_reg.enregistrer();
    if (enregistrerEntetes)
        enregistrerEntetes();
    if (affichageModifie)
        affichageModifie();
    FormBaseDialog::accept();
}

bool TFormParametrage::executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets)
{
    TFormParametrage f(ctx, registre, charsets, parent);
    // A cancelled dialog leaves the configuration untouched and returns false.
    if (f.exec() != QDialog::Accepted)
        return false;
    if (ctx.config)
        ctx.config->writeBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), false);
    return true;
}

} // namespace vostrel
