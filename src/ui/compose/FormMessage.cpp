/*
 * The compose window for articles and e-mails, a form over a TComposition that holds the message's
 * state. depuisEtat copies that state into the widgets and versEtat copies the widgets back.
 * Actions that change the composition (genre change, automatic destination, reformat, attribution
 * line, send) run versEtat, then the composition call, then refresh the widgets. ouvrir and
 * reutilisable keep a shared list of windows that are hidden rather than deleted, and reuse them.
 * A send disables the action buttons while it runs, and a close is refused during a send and may
 * ask for confirmation.
 */
#include "compose/FormMessage.h"

#include "compose/FormModifCID.h"
#include "compose/FormModifFormulation.h"
#include "compose/FormModifSignature.h"
#include "compose/MonEnvoiBis.h"
#include "compose/Signatures.h"
#include "display/charset/EncodageDecodage.h"
#include "plugins/CrochetsPlugins.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/LibelleServeur.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "ui_FormMessage.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

namespace vostrel {

namespace {

const Options &optionsDe(AppContext &ctx)
{
    // A function-local default, used when the context carries no options.
    static const Options defaut;
    return ctx.options ? *ctx.options : defaut;
}

QString versEditeur(QString t)
{
    // The editors use bare LF while the composition keeps CRLF; depuisEditeur turns the text back.
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString depuisEditeur(QString t)
{
    return t.replace(u'\n', QStringLiteral("\r\n"));
}

// The destination field's colour: green for another forum than the current one, blue for a follow-up.
void teinter(QLineEdit *e, TTeinte t)
{
    QPalette p = e->palette();
    // Any other tint falls back to the style's standard text colour.
    p.setColor(QPalette::Text, t == TTeinte::Verte   ? QColor(0x00, 0x80, 0x00)
                               : t == TTeinte::Bleue ? QColor(0x00, 0x00, 0xC0)
                                                     : e->style()->standardPalette().color(QPalette::Text));
    e->setPalette(p);
}

} // namespace

TFormMessage::TFormMessage(AppContext &ctx, TMonServeur &registre, TEncodageDecodage &charsets, TMonEnvoiBis *file,
                           QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormMessage"), true, parent), m_ui(std::make_unique<Ui::FormMessage>()),
      m_registre(registre), m_charsets(charsets), m_file(file), m_options(ctx.options),
      m_signatures(std::make_unique<TSignatures>(registre, ctx.options)),
      m_composition(std::make_unique<TComposition>(registre, charsets, m_signatures.get()))
{
    m_ui->setupUi(this);
    // Not modal, so several compose windows can stay open beside the main window.
    setModal(false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    const Options &o = optionsDe(ctx);
    m_composition->reglages = TReglagesComposition::depuis(o);
    m_ui->EditMessage->setMarge(72);
    if (o.CitationCouleur)
        m_ui->EditMessage->setCouleursCitation(TMonSynEdit::couleursParDefaut());

    // Only servers with a code from 1 to 9999 are listed. Each item carries the code as its data,
    // which Ouvrir and versEtat use to match the composition's server.
    for (int i = 0; i < registre.NbServeur(); ++i)
        if (const TUnServeur *s = registre.ServeurSelonIndex(i); s && s->Code > 0 && s->Code < 10000)
            m_ui->CBoxServeur->addItem(libelleServeur(*s), s->Code);

    connect(m_ui->BtnChoixForum, &QToolButton::clicked, this, [this] { ChangerGenre(TGenreDestination::Forum); });
    connect(m_ui->BtnChoixEMail, &QToolButton::clicked, this, [this] { ChangerGenre(TGenreDestination::Email); });
    connect(m_ui->BtnChoixForumEMail, &QToolButton::clicked, this, [this] { ChangerGenre(TGenreDestination::ForumEmail); });
    // depuisEtat's setChecked also fires toggled, and m_remplissage ignores it. For a user toggle,
    // the widgets are saved first so that edits survive the genre being applied again. A null
    // asker means no question is asked.
    connect(m_ui->BtnDestinationAuto, &QToolButton::toggled, this, [this](bool b) {
        if (m_remplissage)
            return;
        versEtat();
        m_composition->DestinationAuto = b;
        m_composition->ChangerGenre(m_composition->Genre, nullptr);
        depuisEtat();
    });
    for (QLineEdit *e : {m_ui->EditSujet, m_ui->EditForum})
        connect(e, &QLineEdit::textChanged, this, &TFormMessage::majBoutons);
    connect(m_ui->CBoxMail, &QComboBox::editTextChanged, this, &TFormMessage::majBoutons);
    connect(m_ui->CheckBoxHtml, &QCheckBox::toggled, this, [this](bool html) {
        m_ui->PageControl->setCurrentWidget(html ? m_ui->TabHtml : m_ui->TabTexte);
    });
    connect(m_ui->BtnEnvoyer, &QPushButton::clicked, this, [this] { Envoyer(true); });
    connect(m_ui->BtnSauver, &QPushButton::clicked, this, [this] { Envoyer(false); });
    connect(m_ui->BtnAnnuler, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->BtnReformater, &QPushButton::clicked, this, [this] { Reformater(false); });
    connect(m_ui->BtnReformaterPlus, &QPushButton::clicked, this, [this] { Reformater(true); });
    connect(m_ui->BtnSignature, &QPushButton::clicked, this, &TFormMessage::editerSignature);
    connect(m_ui->BtnFormulation, &QPushButton::clicked, this, &TFormMessage::editerFormulation);
    connect(m_ui->BtnJoindre, &QPushButton::clicked, this, [this] {
        for (const QString &f : QFileDialog::getOpenFileNames(this))
            ajouterPieceJointe(f);
    });
    // Deleting the item removes it from the list; with no current item the pointer is null and
    // delete does nothing.
    connect(m_ui->BtnRetirer, &QPushButton::clicked, this, [this] { delete m_ui->ListBoxJoindre->currentItem(); });
    connect(m_ui->BtnJoindreID, &QPushButton::clicked, this, &TFormMessage::modifierCID);
    connect(m_ui->BtnImage, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                       QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp)"));
        if (!f.isEmpty())
            insererImage(f);
    });
    connect(m_ui->BtnGras, &QToolButton::toggled, this,
            [this](bool b) { m_ui->EditHtml->setFontWeight(b ? QFont::Bold : QFont::Normal); });
    connect(m_ui->BtnItalique, &QToolButton::toggled, m_ui->EditHtml, &QTextEdit::setFontItalic);
    connect(m_ui->BtnApercu, &QToolButton::clicked, this, [this] {
        if (OnApercu)
            OnApercu(m_ui->EditHtml->toHtml());
    });
}

TFormMessage::~TFormMessage() = default;

TFormMessage *TFormMessage::reutilisable(const QList<TFormMessage *> &fenetres, int mode, int forum, int source,
                                         bool unSeulNouveau)
{
    for (TFormMessage *f : fenetres) {
        const TComposition &c = *f->m_composition;
        // A reply reuses an unsent reply window for the same forum and source article. A new
        // message reuses an unsent new-message window for the same forum only when the
        // one-new-message option is on.
        if (mode == mcReponse && c.Mode == mcReponse && !c.Envoye && c.Forum == forum && c.SourceCode == source)
            return f;
        if (mode == mcNouveau && unSeulNouveau && c.Mode == mcNouveau && !c.Envoye && c.Forum == forum)
            return f;
    }
    // The first window that is free (closed or sent) serves again.
    for (TFormMessage *f : fenetres)
        if (!f->isVisible() && !f->occupe())
            return f;
    return nullptr;
}

TFormMessage *TFormMessage::ouvrir(QList<TFormMessage *> &fenetres, AppContext &ctx, TMonServeur &registre,
                                   TEncodageDecodage &charsets, TMonEnvoiBis *file, int mode, TUnForum *forum,
                                   const TArticleSource *source, const QString &supersedes,
                                   const QString &referencesStore, bool sourceAffichee, TCrochetsPlugins *plugins)
{
    const int code = source ? source->code : -1;
    TFormMessage *f = reutilisable(fenetres, mode, forum ? forum->Numero : -1, code, optionsDe(ctx).UnSeulNouveauMessage);
    // A visible window returned for the same composition is only brought to the front; its content
    // is kept and not reopened.
    const bool memeComposition = f && f->isVisible();
    if (!f) {
        f = new TFormMessage(ctx, registre, charsets, file);
        // Closing only hides the window, so its pointer stays valid in the shared list for later
        // reuse.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        if (plugins)
            f->brancherPlugins(*plugins);
        fenetres.append(f);
    }
    // When Ouvrir fails, nullptr is returned. A newly created window stays in the list, hidden,
    // and can be reused later.
    if (!memeComposition && !f->Ouvrir(mode, forum, source, supersedes, referencesStore, sourceAffichee))
        return nullptr;
    f->show();
    f->raise();
    f->activateWindow();
    return f;
}

void TFormMessage::brancherPlugins(TCrochetsPlugins &plugins)
{
    m_plugins = &plugins;
    m_composition->brancherPlugins(plugins);
}

void TFormMessage::remplirCarnet()
{
    // Emptied first; with no entry the box is left as a plain edit field.
    m_ui->CBoxMail->clear();
    if (m_plugins)
        m_ui->CBoxMail->addItems(m_plugins->CarnetAdresses());
}

bool TFormMessage::Ouvrir(int mode, TUnForum *forum, const TArticleSource *source, const QString &supersedes,
                          const QString &referencesStore, bool sourceAffichee)
{
    m_composition->Ouvrir(mode, forum, source, supersedes, referencesStore, sourceAffichee);
    // A missing identity stops the opening before any widget is filled; the error goes to the
    // notifier when there is one.
    if (const QString manque = m_composition->IdentiteManquante(); !manque.isEmpty()) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(manque);
        return false;
    }
    // Cleared so that closing this new composition asks for confirmation again.
    m_fermetureAcceptee = false;
    remplirCarnet();
    depuisEtat();
    // The server box follows the composition's server code; when the code is not listed, the
    // selection is left unchanged.
    if (int i = m_ui->CBoxServeur->findData(m_composition->Serveur); i >= 0)
        m_ui->CBoxServeur->setCurrentIndex(i);
    m_ui->PageControl->setCurrentWidget(m_composition->FormatHtml ? m_ui->TabHtml : m_ui->TabTexte);
    if (mode == mcNouveau)
        m_ui->EditSujet->setFocus();
    else
        m_ui->EditMessage->setFocus();
    // The caret after the attribution and quote, where the user types.
    m_ui->EditMessage->moveCursor(QTextCursor::End);
    return true;
}

void TFormMessage::OuvrirMailto(const QString &adresse, const QString &sujet, const QString &corps)
{
    m_composition->OuvrirMailto(adresse, sujet, corps);
    m_fermetureAcceptee = false;
    remplirCarnet();
    depuisEtat();
}

void TFormMessage::depuisEtat()
{
    const TComposition &c = *m_composition;
    m_remplissage = true;
    m_ui->EditSujet->setText(c.Sujet);
    m_ui->EditForum->setText(c.Destination);
    teinter(m_ui->EditForum, c.TeinteDestination);
    m_ui->CBoxMail->setEditText(c.Destinataire);
    m_ui->EditFromNom->setText(c.FromNom);
    m_ui->EditFromMail->setText(c.FromMail);
    m_ui->BtnDestinationAuto->setChecked(c.DestinationAuto);
    m_ui->EditFollowupTo->setText(c.FollowupTo);
    m_ui->EditDistribution->setText(c.Distribution);
    m_ui->EditKeywords->setText(c.Keywords);
    m_ui->CheckBoxXNoArchive->setChecked(c.XNoArchive);
    m_ui->CheckBoxBrouillon->setChecked(c.Brouillon);
    m_ui->CheckBoxRetourLigne->setChecked(c.RetourAuto);
    m_ui->CheckBoxHtml->setChecked(c.FormatHtml);
    m_ui->MemoPlus->setPlainText(c.EntetesPlus.join(u'\n'));
    m_ui->ListBoxJoindre->clear();
    m_ui->ListBoxJoindre->addItems(c.Joints);
    m_ui->RBoxCodageY->setChecked(c.CodageY);
    m_ui->RBoxCodageUU->setChecked(!c.CodageY);
    // Article text is plain text in the editors.
    if (versEditeur(c.Texte) != m_ui->EditMessage->toPlainText())
        m_ui->EditMessage->setPlainText(versEditeur(c.Texte));
    if (c.FormatHtml)
        m_ui->EditHtml->setHtml(c.Html);
    else
        m_ui->EditHtml->clear();
    setWindowTitle(c.Legende());
    // Cleared before majGenre and majBoutons, because majBoutons returns at once while filling is
    // under way.
    m_remplissage = false;
    majGenre();
    majBoutons();
}

void TFormMessage::versEtat()
{
    TComposition &c = *m_composition;
    c.Sujet = m_ui->EditSujet->text();
    c.Destination = m_ui->EditForum->text();
    c.Destinataire = m_ui->CBoxMail->currentText();
    c.FromNom = m_ui->EditFromNom->text();
    c.FromMail = m_ui->EditFromMail->text();
    c.DestinationAuto = m_ui->BtnDestinationAuto->isChecked();
    c.FollowupTo = m_ui->EditFollowupTo->text();
    c.Distribution = m_ui->EditDistribution->text();
    c.Keywords = m_ui->EditKeywords->text();
    c.XNoArchive = m_ui->CheckBoxXNoArchive->isChecked();
    c.Brouillon = m_ui->CheckBoxBrouillon->isChecked();
    c.RetourAuto = m_ui->CheckBoxRetourLigne->isChecked();
    c.FormatHtml = m_ui->CheckBoxHtml->isChecked();
    // An empty memo splits into one empty line; after a successful send the memo is refilled from
    // the list the check left behind.
    c.EntetesPlus = m_ui->MemoPlus->toPlainText().split(u'\n');
    c.Joints.clear();
    for (int i = 0; i < m_ui->ListBoxJoindre->count(); ++i)
        c.Joints << m_ui->ListBoxJoindre->item(i)->text();
    c.CodageY = m_ui->RBoxCodageY->isChecked();
    // With the server box empty, currentData is invalid and the composition keeps its server.
    if (const QVariant s = m_ui->CBoxServeur->currentData(); s.isValid())
        c.Serveur = s.toInt();
    c.Texte = depuisEditeur(m_ui->EditMessage->toPlainText());
    if (c.FormatHtml) {
        c.Html = m_ui->EditHtml->toHtml();
        // Pictures stand as U+FFFC in the document's text; the alternative goes without them.
        c.TexteAlternatif = depuisEditeur(m_ui->EditHtml->toPlainText().remove(QChar(0xFFFC)));
    }
}

void TFormMessage::majGenre()
{
    const TGenreDestination g = m_composition->Genre;
    m_ui->BtnChoixForum->setChecked(g == TGenreDestination::Forum);
    m_ui->BtnChoixEMail->setChecked(g == TGenreDestination::Email);
    m_ui->BtnChoixForumEMail->setChecked(g == TGenreDestination::ForumEmail);
    const bool forum = g != TGenreDestination::Email;
    const bool mail = g != TGenreDestination::Forum;
    m_ui->LabelForum->setVisible(forum);
    m_ui->EditForum->setVisible(forum);
    m_ui->LabelMail->setVisible(mail);
    m_ui->CBoxMail->setVisible(mail);
    // The "plus" header page only for forum destinations.
    m_ui->PageControl->setTabEnabled(m_ui->PageControl->indexOf(m_ui->TabPlus), forum);
    if (m_composition->Genre == TGenreDestination::Email)
        setWindowTitle(m_composition->Legende());
}

void TFormMessage::majBoutons()
{
    // Skipped while the widgets are filled (their textChanged signals land here) and during a
    // send, so that the buttons' saved state is restored afterwards.
    if (m_remplissage || m_envoiEnCours)
        return;
    const TGenreDestination g = m_composition->Genre;
    // For example, forum plus e-mail needs a non-blank subject, an address containing "@" and a
    // non-blank forum field.
    bool ok = !m_ui->EditSujet->text().trimmed().isEmpty();
    if (g != TGenreDestination::Forum)
        ok = ok && m_ui->CBoxMail->currentText().contains(u'@');
    if (g != TGenreDestination::Email)
        ok = ok && !m_ui->EditForum->text().trimmed().isEmpty();
    m_ui->BtnEnvoyer->setEnabled(ok);
    m_ui->CheckBoxBrouillon->setEnabled(ok);
}

void TFormMessage::ChangerGenre(TGenreDestination genre)
{
    versEtat();
    m_composition->ChangerGenre(genre, m_ctx.asker);
    depuisEtat();
}

void TFormMessage::Reformater(bool plus)
{
    versEtat();
    m_composition->Reformater(plus);
    m_ui->EditMessage->setPlainText(versEditeur(m_composition->Texte));
}

void TFormMessage::insererImage(const QString &chemin)
{
    const QString absolu = QFileInfo(chemin).absoluteFilePath();
    m_composition->ImagesInserees << absolu;
    QTextCursor c = m_ui->EditHtml->textCursor();
    c.insertHtml(QStringLiteral("<img src=\"%1\">").arg(absolu.toHtmlEscaped()));
}

void TFormMessage::ajouterPieceJointe(const QString &chemin)
{
    m_ui->ListBoxJoindre->addItem(QFileInfo(chemin).absoluteFilePath());
}

void TFormMessage::modifierCID()
{
    QListWidgetItem *e = m_ui->ListBoxJoindre->currentItem();
    if (!e)
        return;
    TFormModifCID d(m_ctx, e->text(), this);
    if (d.exec() == QDialog::Accepted)
        e->setText(d.entree());
}

void TFormMessage::editerSignature()
{
    TFormModifSignature d(m_ctx, *m_signatures, nullptr, m_registre.ForumSelonNumero(m_composition->Forum),
                          m_composition->Signature, this);
    if (d.exec() == QDialog::Accepted)
        m_composition->Signature = d.signature();
}

void TFormMessage::editerFormulation()
{
    versEtat();
    TContexteBalises message;
    message.message = m_composition->messageSource();
    TFormModifFormulation d(m_ctx, m_registre, *m_signatures, nullptr, m_registre.ForumSelonNumero(m_composition->Forum),
                            message, m_composition->Destination, m_composition->Formulation, this);
    if (d.exec() != QDialog::Accepted)
        return;
    m_composition->RemplacerFormulation(d.ligne());
    m_ui->EditMessage->setPlainText(versEditeur(m_composition->Texte));
}

void TFormMessage::montrerChamp(TComposition::Champ champ, bool choisirForum)
{
    switch (champ) {
    case TComposition::Champ::Sujet: m_ui->EditSujet->setFocus(); break;
    case TComposition::Champ::Destinataire: m_ui->CBoxMail->setFocus(); break;
    case TComposition::Champ::Destination: m_ui->EditForum->setFocus(); break;
    case TComposition::Champ::Suivi:
        m_ui->PageControl->setCurrentWidget(m_ui->TabPlus);
        m_ui->EditFollowupTo->setFocus();
        if (choisirForum && m_ui->EditFollowupTo->text().trimmed().isEmpty())
            m_ui->EditFollowupTo->setText(m_ui->EditForum->text().section(u',', 0, 0).trimmed());
        break;
    case TComposition::Champ::EntetesPlus:
        m_ui->PageControl->setCurrentWidget(m_ui->TabPlus);
        m_ui->MemoPlus->setFocus();
        break;
    case TComposition::Champ::Aucun: break;
    }
}

void TFormMessage::Envoyer(bool maintenant)
{
    if (m_envoiEnCours || (maintenant && !m_ui->BtnEnvoyer->isEnabled()))
        return;
    versEtat();
    // Saving a draft (Sauver) turns the composition's own draft flag off.
    if (!maintenant)
        m_composition->Brouillon = false;
    // Send, Draft and Cancel come back whatever happens below.
    m_envoiEnCours = true;
    // Taken before the buttons are disabled, so that Send and the draft box come back exactly as
    // the checks last left them.
    const bool envoiActif = m_ui->BtnEnvoyer->isEnabled();
    for (QWidget *w : {static_cast<QWidget *>(m_ui->BtnEnvoyer), static_cast<QWidget *>(m_ui->BtnSauver),
                       static_cast<QWidget *>(m_ui->BtnAnnuler), static_cast<QWidget *>(m_ui->CheckBoxBrouillon)})
        w->setEnabled(false);
    // The destructor runs on every way out of Envoyer, including the early return after a failure.
    struct Retablir {
        TFormMessage *f;
        bool envoi;
        ~Retablir()
        {
            f->m_envoiEnCours = false;
            f->m_ui->BtnAnnuler->setEnabled(true);
            f->m_ui->BtnSauver->setEnabled(true);
            f->m_ui->BtnEnvoyer->setEnabled(envoi);
            f->m_ui->CheckBoxBrouillon->setEnabled(envoi);
        }
    } retablir{this, envoiActif};

    m_composition->DossierDonnees = m_ctx.folders.dataFolder();
    // The cancel-lock is built from the secret store only once. m_verrou owns it, and the encoding
    // options keep a pointer to it.
    if (!OptionsEncodage.CancelLock && m_registre.secretStore()) {
        m_verrou = TCancelLock::fromStore(*m_registre.secretStore());
        OptionsEncodage.CancelLock = &*m_verrou;
    }
    TComposition::Resultat r;
    try {
        r = m_composition->Envoyer(maintenant, m_file, m_ctx.asker, OptionsEncodage);
    } catch (const std::exception &e) {
        r.message = QString::fromUtf8(e.what());
    }
    if (!r.ok) {
        if (!r.message.isEmpty() && m_ctx.notifier)
            m_ctx.notifier->error(r.message);
        // The focus moves to the field the composition named as the cause; Aucun leaves the focus
        // where it is.
        montrerChamp(r.champ, false);
        return;
    }
    // The memo as the check left it (empty lines dropped).
    m_ui->MemoPlus->setPlainText(m_composition->EntetesPlus.join(u'\n'));
    // The window is hidden, not closed, so closeEvent's confirmation does not run and the window
    // stays in the shared list for reuse.
    if (r.fermer) {
        emit OnEnvoye();
        m_fermetureAcceptee = true;
        hide();
    }
}

void TFormMessage::reject()
{
    // The Escape key and Cancel do nothing while a send is running.
    if (m_envoiEnCours)
        return;
    close();
}

void TFormMessage::closeEvent(QCloseEvent *e)
{
    if (m_envoiEnCours) {
        e->ignore();
        return;
    }
    // The confirmation is asked only for a composition that is neither accepted nor sent, when the
    // option asks for it, when the text is not blank and when an asker exists. Any answer other
    // than Yes keeps the window open.
    if (!m_fermetureAcceptee && !m_composition->Envoye && m_composition->reglages.confirmerAnnulation
        && !m_ui->EditMessage->toPlainText().trimmed().isEmpty() && m_ctx.asker
        && m_ctx.asker->question(rs("[message20]Etes-vous sûr de vouloir annuler ce message ?")) != Answer::Yes) {
        e->ignore();
        return;
    }
    m_fermetureAcceptee = true;
    // The form's state is saved only for a close that actually goes through.
    formBase().save();
    e->accept();
}

} // namespace vostrel
