/*
 * Edits one forum's settings in the registry. The constructor checks that the forum exists, builds
 * the character-set frame and wires the boxes to majEtat, which enables or shows the dependent
 * fields; charger() then copies the forum into the widgets. m_chargement is raised during loading
 * so that handlers reacting to user changes leave the loaded values alone. accept() validates
 * identity, split size, extra headers and charsets, bringing forward the page at fault, and only
 * then writes every field back and marks the forums modified. reinitialiser() deletes the forum's
 * messages with synchronisation held off, calling the optional hooks around the deletion.
 */
#include "transport/FormParamForum.h"

#include "compose/EntetesPlus.h"
#include "display/FrameJeux.h"
#include "shell/CheckEmail.h"
#include "shell/LiensParametres.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "ui_FormParamForum.h"

#include <QPushButton>
#include <QRegularExpressionValidator>
#include <stdexcept>

namespace vostrel {

namespace {
constexpr int kTailleMini = 50;  // kB: smaller split pieces are refused
}

TFormParamForum::TFormParamForum(AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets, int numero,
                                 bool abonnementModifiable, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormParamForum"), true, parent)
    , m_ui(std::make_unique<Ui::FormParamForum>())
    , m_reg(registre)
    , m_numero(numero)
{
    // Thrown before any widget is built, so no dialog exists for an unknown forum number; callers
    // of executer receive the exception.
    if (!m_reg.ForumSelonNumero(numero))
        throw std::runtime_error(rs("[table27]Forum inconnu").toStdString());
    m_ui->setupUi(this);
    resize(640, 480);
    // The frame is parented to WidgetJeux, so Qt deletes it along with the dialog.
    m_jeux = new TFrameJeux(charsets, ctx.notifier, m_ui->WidgetJeux);
    m_ui->WidgetJeux->layout()->addWidget(m_jeux);
    // Through these callbacks the frame gets the registry's default charsets and can bring its own
    // tab forward.
    m_jeux->defaultList = [this] { return m_reg.CharsetsDefaut(); };
    m_jeux->showPage = [this] { montrerPage(m_ui->TabJeux); };
    // Each call makes a separate validator parented to the dialog; the pattern accepts only
    // digits, and also accepts an empty field.
    const auto chiffres = [this] { return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this); };
    m_ui->EditJoursStockage->setValidator(chiffres());
    m_ui->EditTailleMaxi->setValidator(chiffres());
    m_ui->CheckBoxAbonne->setEnabled(abonnementModifiable);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_ui->EditNomLocal, &QLineEdit::textChanged, this, &TFormParamForum::majEtat);
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             m_ui->CheckBoxLogin, m_ui->CheckBoxSignatureDefaut, m_ui->CheckBoxXFaceServeur, m_ui->CheckBoxFormulationDefaut,
             m_ui->CheckBoxJeuxDefaut, m_ui->CheckBoxScinder, m_ui->CheckBoxAbonne})
        connect(b, &QAbstractButton::toggled, this, &TFormParamForum::majEtat);
    connect(m_ui->PageControl, &QTabWidget::currentChanged, this, &TFormParamForum::majEtat);
    // Unsubscribing stops the synchronisation; a click on the box carries Ctrl+U along.
    connect(m_ui->CheckBoxAbonne, &QCheckBox::toggled, this, [this](bool on) {
        // Unsubscribing by hand sets no synchronisation; while charger() sets the box,
        // m_chargement keeps the stored mode.
        if (!on && !m_chargement)
            m_ui->RBPasSynchro->setChecked(true);
    });
    // clicked is emitted only for user clicks and not for setChecked, so loading leaves
    // CheckBoxCtrlU as stored.
    connect(m_ui->CheckBoxAbonne, &QCheckBox::clicked, this, [this](bool on) { m_ui->CheckBoxCtrlU->setChecked(on); });
    lierValeursHeritees(m_ui->CheckBoxIdentiteServeur,
                        {m_ui->EditNom, m_ui->EditOrganisation, m_ui->EditEmail, m_ui->EditReplyTo},
                        [this] { return identiteServeur(); }, m_identiteGardee, m_chargement, [this] { majEtat(); });
    lierTexteAleatoire(m_ui->CheckBoxSignatureAleatoire, m_ui->MemoSignature, m_signatureGardee, m_chargement);
    lierTexteAleatoire(m_ui->CheckBoxFormulationAleatoire, m_ui->MemoFormulation, m_formulationGardee, m_chargement);
    connect(m_ui->BtnNomReel, &QPushButton::clicked, this, [this] {
        if (const TUnForum *f = m_reg.ForumSelonNumero(m_numero))
            m_ui->EditNomLocal->setText(f->Nom);
    });
    connect(m_ui->BtnTestEntetes, &QPushButton::clicked, this, [this] {
        // VerifierEntetesPlus may rewrite the lines, so the memo is refilled with them before the
        // result is shown.
        QStringList lignes = m_ui->MemoEntetes->toPlainText().split(u'\n');
        QString erreur;
        const bool ok = VerifierEntetesPlus(lignes, &erreur, true);
        m_ui->MemoEntetes->setPlainText(lignes.join(u'\n'));
        if (m_ctx.notifier) {
            if (ok)
                m_ctx.notifier->warning(rs("[forum03]Les en-têtes sont corrects."));
            else
                m_ctx.notifier->error(erreur);
        }
    });
    connect(m_ui->BtnCopierConfig, &QPushButton::clicked, this, [this] {
        TUnForum *f = m_reg.ForumSelonNumero(m_numero);
        // copierConfig changes the forum in the registry, so charger() reloads every widget from
        // it afterwards.
        if (f && copierConfig) {
            copierConfig(*f);
            charger();
        }
    });
    connect(m_ui->BtnReinitialiser, &QPushButton::clicked, this, &TFormParamForum::reinitialiser);
    listes.lier(m_ui->BtnSignatures, m_ui->BtnFormulations);
    charger();
}

TFormParamForum::~TFormParamForum() = default;

void TFormParamForum::showEvent(QShowEvent *event)
{
    // copierConfig is set by the caller after construction, so the button's visibility can only be
    // decided when the dialog is shown.
    m_ui->BtnCopierConfig->setVisible(bool(copierConfig));
    listes.montrer(m_ui->BtnSignatures, m_ui->BtnFormulations);
    FormBaseDialog::showEvent(event);
}

QStringList TFormParamForum::identiteServeur() const
{
    const TUnForum *f = m_reg.ForumSelonNumero(m_numero);
    const int s = f ? f->Serveur : -1;
    // The four values fill, in order, the name, organisation, email and reply-to edits in
    // charger(); with no forum, -1 is passed as the server.
    return {m_reg.InformationServeur(s, 0), m_reg.InformationServeur(s, 1), m_reg.InformationServeur(s, 2),
            m_reg.InformationServeur(s, 7)};
}

void TFormParamForum::charger()
{
    const TUnForum *f = m_reg.ForumSelonNumero(m_numero);
    if (!f)
        return;
    // Raised until the end of loading so the subscription handler does not reset the
    // synchronisation mode on loaded values.
    m_chargement = true;
    m_ui->EditNomLocal->setText(f->NomLocal.isEmpty() ? f->Nom : f->NomLocal);
    m_ui->LabelNomReel->setText(f->Nom);
    m_ui->CheckBoxAbonne->setChecked(f->Abonne);
    QRadioButton *modes[] = {m_ui->RBPasSynchro, m_ui->RBNbMessage, m_ui->RBEntete, m_ui->RBCorps};
    // The mode is clamped to 0..3 so that any stored value checks exactly one of the four buttons.
    modes[qBound(0, int(f->TypeSynchro), 3)]->setChecked(true);
    m_ui->CheckBoxCtrlU->setChecked(f->ParcoursCtrlU);
    // An unsubscribed forum shows 0 days and unchecked keep and delete boxes, whatever is stored.
    m_ui->EditJoursStockage->setText(QString::number(f->Abonne ? f->JoursStockage : 0));
    m_ui->CheckBoxGarderSuivi->setChecked(f->Abonne && f->GarderSuivi);
    m_ui->CheckBoxSupprimerNonLu->setChecked(f->Abonne && f->SupprimerNonLu);
    m_ui->CheckBoxXFaceServeur->setChecked(f->XFaceServeur);
    m_ui->MemoXFace->setPlainText(f->XFace);
    m_ui->CheckBoxSignatureDefaut->setChecked(f->SignatureDefaut);
    m_ui->CheckBoxSignatureAleatoire->setChecked(f->SignatureAleatoire);
    m_signatureGardee = f->Signature;
    // A random signature shows an empty, disabled memo, while the stored text stays in
    // m_signatureGardee.
    m_ui->MemoSignature->setPlainText(f->SignatureAleatoire ? QString() : f->Signature);
    m_ui->MemoSignature->setEnabled(!f->SignatureAleatoire);
    m_ui->CheckBoxFormulationDefaut->setChecked(f->FormulationDefaut);
    m_ui->CheckBoxFormulationAleatoire->setChecked(f->FormulationAleatoire);
    m_formulationGardee = f->Formulation;
    m_ui->MemoFormulation->setPlainText(f->FormulationAleatoire ? QString() : f->Formulation);
    m_ui->MemoFormulation->setEnabled(!f->FormulationAleatoire);
    QString entetes = f->EntetesPlus;
    // Lines are stored with CRLF; the memo works with LF, and accept() joins them with CRLF again.
    entetes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_ui->MemoEntetes->setPlainText(entetes);
    m_ui->CheckBoxIdentiteServeur->setChecked(!f->IdentitePropre);
    const QStringList id = f->IdentitePropre ? QStringList{f->NomUtilisateur, f->Organisation, f->Email, f->ReplyTo}
                                             : identiteServeur();
    m_ui->EditNom->setText(id.value(0));
    m_ui->EditOrganisation->setText(id.value(1));
    m_ui->EditEmail->setText(id.value(2));
    m_ui->EditReplyTo->setText(id.value(3));
    // Kept only for a forum with its own identity; for a forum using the server identity the kept
    // list is empty.
    m_identiteGardee = f->IdentitePropre ? id : QStringList();
    m_ui->CheckBoxLogin->setChecked(f->LoginRequis);
    m_ui->EditLogin->setText(f->Login);
    m_ui->EditMotDePasse->setText(f->MotDePasse);
    m_ui->CheckBoxScinder->setChecked(f->TailleMaxi > 0);
    // With splitting off, the field shows the minimum and Confirm is checked, the same values
    // accept() stores as 0 and true.
    m_ui->EditTailleMaxi->setText(QString::number(f->TailleMaxi > 0 ? f->TailleMaxi : kTailleMini));
    m_ui->CheckBoxConfirmer->setChecked(f->TailleMaxi > 0 ? f->ConfirmerScission : true);
    // An empty Charsets means the forum uses the defaults.
    m_ui->CheckBoxJeuxDefaut->setChecked(f->Charsets.isEmpty());
    QString liste;
    bool toujours = true;
    // liste and toujours start empty and true and are filled by the registry for this forum before
    // they reach the frame.
    m_reg.Charsets(f, liste, toujours);
    m_jeux->Remplir(liste, toujours);
    m_ui->PageControl->setCurrentIndex(0);
    m_chargement = false;
    // majEtat is also called directly because its handlers fire only on changes, and a load may
    // change nothing.
    majEtat();
}

void TFormParamForum::majEtat()
{
    const bool abonne = m_ui->CheckBoxAbonne->isChecked();
    m_ui->GroupBoxSynchro->setEnabled(abonne);
    m_ui->CheckBoxCtrlU->setEnabled(abonne);
    m_ui->GroupBoxNomLocal->setEnabled(abonne);
    m_ui->TabSignature->setEnabled(abonne);
    m_ui->TabFormulation->setEnabled(abonne);
    const bool serveur = m_ui->CheckBoxIdentiteServeur->isChecked();
    for (QLineEdit *e : {m_ui->EditNom, m_ui->EditOrganisation, m_ui->EditEmail, m_ui->EditReplyTo})
        e->setEnabled(!serveur);
    m_ui->WidgetXFace->setVisible(!m_ui->CheckBoxXFaceServeur->isChecked());
    m_ui->WidgetSignature->setVisible(!m_ui->CheckBoxSignatureDefaut->isChecked());
    m_ui->WidgetFormulation->setVisible(!m_ui->CheckBoxFormulationDefaut->isChecked());
    m_ui->WidgetJeux->setVisible(!m_ui->CheckBoxJeuxDefaut->isChecked());
    const bool login = m_ui->CheckBoxLogin->isChecked();
    m_ui->EditLogin->setEnabled(login);
    m_ui->EditMotDePasse->setEnabled(login);
    const bool scinder = m_ui->CheckBoxScinder->isChecked();
    m_ui->EditTailleMaxi->setEnabled(scinder);
    m_ui->CheckBoxConfirmer->setEnabled(scinder);
    // OK is enabled only with a non-blank local name; accept() rechecks this, so Enter cannot get
    // past it.
    if (QPushButton *b = m_ui->Boutons->button(QDialogButtonBox::Ok))
        b->setEnabled(!m_ui->EditNomLocal->text().trimmed().isEmpty());
}

void TFormParamForum::montrerPage(QWidget *page)
{
    m_ui->PageControl->setCurrentWidget(page);
}

void TFormParamForum::accept()
{
    if (QPushButton *b = m_ui->Boutons->button(QDialogButtonBox::Ok); b && !b->isEnabled())
        return;
    TUnForum *f = m_reg.ForumSelonNumero(m_numero);
    if (!f)
        return;
    const bool serveur = m_ui->CheckBoxIdentiteServeur->isChecked();
    // page(p) builds a callback that brings page p forward; CheckEmail receives it.
    const auto page = [this](QWidget *p) { return [this, p] { montrerPage(p); }; };
    // Identity is checked only for a forum with its own identity: the name is required, the email
    // is checked, and the reply-to only when it is filled.
    if (!serveur) {
        if (m_ui->EditNom->text().trimmed().isEmpty()) {
            montrerPage(m_ui->TabIdentite);
            if (m_ctx.notifier)
                m_ctx.notifier->error(rs("[local05]Votre nom est obligatoire."));
            return;
        }
        if (!CheckEmail(m_ctx, m_ui->EditEmail->text(), false, page(m_ui->TabIdentite)))
            return;
        if (!m_ui->EditReplyTo->text().trimmed().isEmpty()
            && !CheckEmail(m_ctx, m_ui->EditReplyTo->text(), true, page(m_ui->TabIdentite)))
            return;
    }
    const bool scinder = m_ui->CheckBoxScinder->isChecked();
    const int taille = m_ui->EditTailleMaxi->text().toInt();
    // The size is in kB; with splitting on, 49 is refused, and a blank or non-numeric field reads
    // as 0 and is refused too.
    if (scinder && taille < kTailleMini) {
        montrerPage(m_ui->TabMessages);
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[forum02]La taille minimale du message ne peut pas être inférieure à 50 ko"));
        return;
    }
    // The lines are checked again by the encoder when a message is sent.
    QStringList entetes = m_ui->MemoEntetes->toPlainText().split(u'\n');
    QString erreur;
    // The lines checked here, possibly rewritten, are the ones stored further down.
    if (!VerifierEntetesPlus(entetes, &erreur, true)) {
        montrerPage(m_ui->TabEntetes);
        if (m_ctx.notifier)
            m_ctx.notifier->error(erreur);
        return;
    }
    const bool jeuxDefaut = m_ui->CheckBoxJeuxDefaut->isChecked();
    // When the frame's check fails, the dialog stays open and nothing here shows a message.
    if (!jeuxDefaut && !m_jeux->Verifier())
        return;

    bool nombre = false;
    const int jours = m_ui->EditJoursStockage->text().toInt(&nombre);
    // Blank, non-numeric, zero or negative days are stored as 0.
    f->JoursStockage = nombre && jours > 0 ? jours : 0;
    f->NomLocal = m_ui->EditNomLocal->text().trimmed();
    f->Abonne = m_ui->CheckBoxAbonne->isChecked();
    f->ParcoursCtrlU = m_ui->CheckBoxCtrlU->isChecked();
    // The buttons are tested from the most complete mode down, giving tsPasSynchro when none is
    // checked.
    f->TypeSynchro = m_ui->RBCorps->isChecked() ? tsCorps
        : m_ui->RBEntete->isChecked()           ? tsEntete
        : m_ui->RBNbMessage->isChecked()        ? tsNbMessage
                                                : tsPasSynchro;
    f->GarderSuivi = m_ui->CheckBoxGarderSuivi->isChecked();
    f->SupprimerNonLu = m_ui->CheckBoxSupprimerNonLu->isChecked();
    f->SignatureDefaut = m_ui->CheckBoxSignatureDefaut->isChecked();
    // A default signature also sets the random flag and clears the text, so text is stored only
    // for a fixed signature of the forum's own.
    f->SignatureAleatoire = f->SignatureDefaut || m_ui->CheckBoxSignatureAleatoire->isChecked();
    f->Signature = f->SignatureDefaut || f->SignatureAleatoire ? QString() : m_ui->MemoSignature->toPlainText();
    f->XFaceServeur = m_ui->CheckBoxXFaceServeur->isChecked();
    f->XFace = f->XFaceServeur ? QString() : m_ui->MemoXFace->toPlainText();
    f->IdentitePropre = !serveur;
    // With the server identity the forum's own fields are cleared, and charger() later fills them
    // from the server.
    f->NomUtilisateur = serveur ? QString() : m_ui->EditNom->text().trimmed();
    f->Organisation = serveur ? QString() : m_ui->EditOrganisation->text().trimmed();
    f->Email = serveur ? QString() : m_ui->EditEmail->text().trimmed();
    f->ReplyTo = serveur ? QString() : m_ui->EditReplyTo->text().trimmed();
    f->EntetesPlus = entetes.join(QStringLiteral("\r\n"));
    f->LoginRequis = m_ui->CheckBoxLogin->isChecked();
    f->Login = f->LoginRequis ? m_ui->EditLogin->text().trimmed() : QString();
    f->MotDePasse = f->LoginRequis ? m_ui->EditMotDePasse->text() : QString();
    // Without splitting, 0 and true are stored; charger() turns these back into an unchecked box
    // and the minimum size.
    f->TailleMaxi = scinder ? taille : 0;
    f->ConfirmerScission = scinder ? m_ui->CheckBoxConfirmer->isChecked() : true;
    f->FormulationDefaut = m_ui->CheckBoxFormulationDefaut->isChecked();
    f->FormulationAleatoire = f->FormulationDefaut || m_ui->CheckBoxFormulationAleatoire->isChecked();
    f->Formulation = f->FormulationDefaut || f->FormulationAleatoire ? QString() : m_ui->MemoFormulation->toPlainText();
    f->Charsets = jeuxDefaut ? QString() : m_jeux->Resultat();
    // Default charsets always count as "always".
    f->CharsetToujours = jeuxDefaut || m_jeux->Toujours();
    m_reg.ModifForums = true;
    FormBaseDialog::accept();
}

void TFormParamForum::reinitialiser()
{
    TUnForum *f = m_reg.ForumSelonNumero(m_numero);
    if (!f || !m_ctx.asker)
        return;
    const QString question = rsf("[princ121]Etes-vous sûr de vouloir supprimer tous les messages\n\rdu forum : \"%s\" ?\r\n"
                                 "Remarque : cette action peut être longue, et ne doit pas être annulée.",
                                 {f->Nom});
    if (m_ctx.asker->question(question) != Answer::Yes)
        return;
    const TTypeSynchro mode = f->TypeSynchro;
    // The saved mode is put back after the try block, so it is restored even when a hook or the
    // registry throws.
    f->TypeSynchro = tsPasSynchro;  // nothing may fetch into the forum while its files go
    bool ok = false;
    QString erreur;
    try {
        if (avantReinitialisation)
            avantReinitialisation(m_numero);
        // A false result still runs the after hook; the error only decides which message follows.
        ok = m_reg.ReinitialiserForum(m_numero, false);
        if (!ok)
            erreur = rs("[forum04]les fichiers du forum n'ont pas tous pu être supprimés");
        if (apresReinitialisation)
            apresReinitialisation(m_numero);
    } catch (const std::exception &e) {
        erreur = QString::fromUtf8(e.what());
    }
    // The forum is looked up again rather than reusing the pointer taken before the hooks and the
    // reset.
    if (TUnForum *g = m_reg.ForumSelonNumero(m_numero))
        g->TypeSynchro = mode;
    // Without a notifier the outcome is silent, but the mode has already been put back.
    if (!m_ctx.notifier)
        return;
    if (!erreur.isEmpty()) {
        m_ctx.notifier->error(rs("[princ58]Erreur : ") + erreur);
        return;
    }
    m_ctx.notifier->beep();
    m_ctx.notifier->warning(rs("[forum05]Fin de la suppression"));
}

bool TFormParamForum::executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets,
                               int numero, bool abonnementModifiable)
{
    TFormParamForum f(ctx, registre, charsets, numero, abonnementModifiable, parent);
    // Only an accepted dialog saves the registry; the result tells the caller whether that
    // happened.
    if (f.exec() != QDialog::Accepted)
        return false;
    registre.enregistrer();
    return true;
}

} // namespace vostrel
