/*
 * Edits one news server record, or creates one, in a modal dialog. The constructor picks the
 * record and wires every edit and checkbox to majEtat, which enables or hides widgets and gates
 * OK. Then charger fills the widgets, with m_chargement raised while it does so. On OK, accept
 * checks the identity, the charsets and the port. It probes the TLS certificate through the
 * replaceable sonder callback when the target or the pin changed. It then builds a TUnServeur from
 * the widgets on top of the opened record, stores it through the registry and saves.
 * m_verification makes accept and reject return early while a probe runs.
 */
#include "transport/FormParamServeur.h"

#include "display/FrameJeux.h"
#include "shell/CheckEmail.h"
#include "shell/LiensParametres.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/LignesRegistre.h"
#include "store/MonServeur.h"
#include "ui_FormParamServeur.h"

#include <QCryptographicHash>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace vostrel {

namespace {
// The usual plain NNTP port: used for a new server, when a click unticks TLS, and when a stored
// port of 0 or less is read for a non-TLS server.
constexpr int kPortNntp = 119;
constexpr int kPortNntps = 563;  // RFC 4642: NNTP over TLS from the first byte
} // namespace

TFormParamServeur::TFormParamServeur(AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets, int code,
                                     QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormParamServeur"), true, parent)
    , m_ui(std::make_unique<Ui::FormParamServeur>())
    , m_reg(registre)
{
    m_ui->setupUi(this);
    resize(640, 480);
    // A code of 0 or less never queries the registry. A found record whose VraiServeur is false is
    // also treated as new, so both cases take the same path.
    const TUnServeur *existant = code > 0 ? m_reg.ServeurSelonCode(code) : nullptr;
    m_nouveau = !existant || !existant->VraiServeur;
    // A new server starts as a copy of the default server, so the session settings charger reads
    // from m_serveur (StartTLS, compression, pipeline) come from it.
    m_serveur = m_nouveau ? m_reg.ServeurDefaut() : *existant;

    // The charset frame gets the default list and a page switch as callbacks, so it can bring the
    // charset tab to the front when it reports a problem.
    m_jeux = new TFrameJeux(charsets, ctx.notifier, m_ui->WidgetJeux);
    m_ui->WidgetJeux->layout()->addWidget(m_jeux);
    m_jeux->defaultList = [this] { return m_reg.CharsetsDefaut(); };
    m_jeux->showPage = [this] { montrerPage(m_ui->TabJeux); };
    // Only digits and spaces are allowed; accept removes the spaces before parsing, so "5 63"
    // becomes 563. Emptiness and range are checked only in accept.
    m_ui->EditPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), this));
    // The default probe builds a fresh TSondeServeur for each call; verifierCertificat calls it
    // synchronously and waits for its result.
    sonder = [](const NntpServerSettings &s) {
        TSondeServeur sonde;
        return sonde.run(s);
    };
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // These three edits decide whether OK is enabled: the address always, the name and e-mail when
    // the identity is not the default one.
    for (QLineEdit *e : {m_ui->EditAdresse, m_ui->EditNom, m_ui->EditEmail})
        connect(e, &QLineEdit::textChanged, this, &TFormParamServeur::majEtat);
    // Each of these toggles changes which widgets are enabled or visible, so majEtat recomputes
    // the whole state rather than one widget.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             m_ui->CheckBoxLogin, m_ui->CheckBoxSignatureDefaut, m_ui->CheckBoxXFaceDefaut, m_ui->CheckBoxFormulationDefaut,
             m_ui->CheckBoxEntetesDefaut, m_ui->CheckBoxJeuxDefaut, m_ui->CheckBoxMessageID, m_ui->RBDomaineFixe,
             m_ui->RBDomaineAuto, m_ui->CheckBoxSSL})
        connect(b, &QAbstractButton::toggled, this, &TFormParamServeur::majEtat);
    // The default identity is shown, disabled; unchecking gives back what was typed.
    lierValeursHeritees(
        m_ui->CheckBoxIdentiteDefaut, {m_ui->EditNom, m_ui->EditOrganisation, m_ui->EditEmail, m_ui->EditReplyTo},
        [this] {
            const TUnServeur &d = m_reg.ServeurDefaut();
            return QStringList{d.Nom, d.Organisation, d.Email, d.ReplyTo};
        },
        m_identiteGardee, m_chargement, [this] { majEtat(); });
    // The kept strings hold the custom text while the random box is ticked, because charger leaves
    // the memo empty in that case.
    lierTexteAleatoire(m_ui->CheckBoxSignatureAleatoire, m_ui->MemoSignature, m_signatureGardee, m_chargement);
    lierTexteAleatoire(m_ui->CheckBoxFormulationAleatoire, m_ui->MemoFormulation, m_formulationGardee, m_chargement);
    // Only the user's click moves the port to the usual one for the new setting.
    connect(m_ui->CheckBoxSSL, &QCheckBox::clicked, this, [this](bool on) {
        // Ticking gives 563 and unticking gives 119, overwriting any custom port already typed.
        // The certificate label is redrawn because it only shows with TLS.
        m_ui->EditPort->setText(QString::number(on ? kPortNntps : kPortNntp));
        afficherCertificat();
    });
    connect(m_ui->BtnVoirMotDePasse, &QPushButton::clicked, this, [this] {
        // The label names what the next click does: "Masquer" while the password is shown in
        // clear, "Afficher" while it is masked.
        const bool masque = m_ui->EditMotDePasse->echoMode() == QLineEdit::Password;
        m_ui->EditMotDePasse->setEchoMode(masque ? QLineEdit::Normal : QLineEdit::Password);
        m_ui->BtnVoirMotDePasse->setText(masque ? rs("[serv05]Masquer") : rs("[serv06]Afficher"));
    });
    connect(m_ui->BtnOublierCertificat, &QPushButton::clicked, this, [this] {
        // Clears both the pin and the last certificate seen. On OK, m_empreinte now differs from
        // the stored EmpreinteTLS, so accept probes again without a pin.
        m_empreinte.clear();
        m_certificat = QSslCertificate();
        afficherCertificat();
    });
    // Copies the address only while the local name is blank, so a name the user typed is kept;
    // accept applies the same fallback when saving.
    const auto copierAdresse = [this] {
        if (m_ui->EditNomLocal->text().trimmed().isEmpty())
            m_ui->EditNomLocal->setText(m_ui->EditAdresse->text().trimmed());
    };
    connect(m_ui->EditAdresse, &QLineEdit::editingFinished, this, copierAdresse);
    listes.lier(m_ui->BtnSignatures, m_ui->BtnFormulations);
    // Widgets are filled only after every connection exists; charger ends by calling
    // afficherCertificat and majEtat itself.
    charger();
}

TFormParamServeur::~TFormParamServeur() = default;

void TFormParamServeur::showEvent(QShowEvent *event)
{
    listes.montrer(m_ui->BtnSignatures, m_ui->BtnFormulations);
    FormBaseDialog::showEvent(event);
}

void TFormParamServeur::charger()
{
    // Raised for the whole fill and passed by reference to the linking helpers. It is lowered
    // before the final afficherCertificat and majEtat calls.
    m_chargement = true;
    const TUnServeur &s = m_serveur;
    const TUnServeur &d = m_reg.ServeurDefaut();
    // A new server gets fixed starting choices plus the default server's identity, signature,
    // formulation and X-Face; an existing one gets its stored fields.
    if (m_nouveau) {
        m_ui->GroupBoxServeur->setTitle(rs("[serv02]Nouveau serveur"));
        m_ui->EditAdresse->clear();
        m_ui->EditPort->setText(QString::number(kPortNntp));
        m_ui->EditNomLocal->clear();
        m_ui->CheckBoxLogin->setChecked(false);
        m_ui->CheckBoxSSL->setChecked(false);
        m_ui->CheckBoxIdentiteDefaut->setChecked(true);
        m_ui->CheckBoxSignatureDefaut->setChecked(true);
        m_ui->CheckBoxXFaceDefaut->setChecked(true);
        m_ui->CheckBoxEntetesDefaut->setChecked(true);
        m_ui->CheckBoxSignatureAleatoire->setChecked(true);
        m_ui->CheckBoxFormulationAleatoire->setChecked(true);
        m_ui->CheckBoxDate->setChecked(true);
        m_ui->CheckBoxMessageID->setChecked(true);
        m_ui->RBDomaineAuto->setChecked(true);
        m_ui->CheckBoxEncoderFrom->setChecked(true);
        m_ui->CheckBoxFormulationDefaut->setChecked(d.FormulationDefaut);
        m_ui->CheckBoxJeuxDefaut->setChecked(true);
        m_ui->CheckBoxNouveauxForums->setChecked(true);
        m_ui->CheckBoxIgnorerSynchro->setChecked(false);
        m_ui->EditNom->setText(d.Nom);
        m_ui->EditOrganisation->setText(d.Organisation);
        m_ui->EditEmail->setText(d.Email);
        m_ui->EditReplyTo->setText(d.ReplyTo);
        m_signatureGardee = d.Signature;
        m_formulationGardee = d.Formulation;
        m_ui->MemoXFace->setPlainText(d.XFace);
        // m_serveur is the default's copy here. Clearing its pin stops a new server from
        // inheriting the default record's accepted certificate through m_empreinte below.
        m_serveur.EmpreinteTLS.clear();
    } else {
        m_ui->GroupBoxServeur->setTitle(rs("[serv03]Information serveur"));
        m_ui->EditAdresse->setText(s.Adresse);
        // A stored port of 0 or less is shown as the usual port for its TLS setting: 563 with TLS,
        // 119 without.
        m_ui->EditPort->setText(QString::number(s.Port > 0 ? s.Port : (s.SSL ? kPortNntps : kPortNntp)));
        m_ui->EditNomLocal->setText(s.NomLocal);
        m_ui->CheckBoxLogin->setChecked(s.LoginRequis);
        m_ui->EditLogin->setText(s.Login);
        m_ui->EditMotDePasse->setText(s.MotDePasse);
        m_ui->CheckBoxSSL->setChecked(s.SSL);
        // An empty stored name is how a record says it uses the default identity; the edits then
        // show the default's values, and majEtat disables them.
        const bool identiteDefaut = s.Nom.isEmpty();
        m_ui->CheckBoxIdentiteDefaut->setChecked(identiteDefaut);
        const TUnServeur &id = identiteDefaut ? d : s;
        m_ui->EditNom->setText(id.Nom);
        m_ui->EditOrganisation->setText(id.Organisation);
        m_ui->EditEmail->setText(id.Email);
        m_ui->EditReplyTo->setText(id.ReplyTo);
        m_ui->CheckBoxSignatureDefaut->setChecked(s.SignatureDefaut);
        m_ui->CheckBoxSignatureAleatoire->setChecked(s.SignatureAleatoire);
        m_signatureGardee = s.Signature;
        m_ui->CheckBoxXFaceDefaut->setChecked(s.XFaceDefaut);
        m_ui->MemoXFace->setPlainText(s.XFace);
        m_ui->CheckBoxFormulationDefaut->setChecked(s.FormulationDefaut);
        m_ui->CheckBoxFormulationAleatoire->setChecked(s.FormulationAleatoire);
        m_formulationGardee = s.Formulation;
        m_ui->CheckBoxEntetesDefaut->setChecked(s.EntetesDefaut);
        m_ui->CheckBoxDate->setChecked(s.EnteteDate);
        m_ui->CheckBoxMessageID->setChecked(s.EnteteMessageID);
        (s.DomaineIDAuto || s.DomaineID.isEmpty() ? m_ui->RBDomaineAuto : m_ui->RBDomaineFixe)->setChecked(true);
        m_ui->EditDomaine->setText(s.DomaineID);
        m_ui->CheckBoxEncoderFrom->setChecked(s.EncoderFrom);
        m_ui->CheckBoxNouveauxForums->setChecked(s.ChercherNouveauxForums);
        m_ui->CheckBoxIgnorerSynchro->setChecked(s.IgnorerSynchro);
        // An empty stored charset list means the server takes the default charsets.
        m_ui->CheckBoxJeuxDefaut->setChecked(s.Charsets.isEmpty());
    }
    // A new server starts from the default server's session settings like its other values.
    m_ui->CBoxStartTLS->setCurrentIndex(std::clamp(s.StartTLS, 0, 2));
    m_ui->CheckBoxCompression->setChecked(s.Compression);
    m_ui->SpinEditPipeline->setValue(s.ProfondeurPipeline);
    // While random is ticked the memo is empty and disabled; the text itself stays in the kept
    // string.
    m_ui->MemoSignature->setPlainText(m_ui->CheckBoxSignatureAleatoire->isChecked() ? QString() : m_signatureGardee);
    m_ui->MemoSignature->setEnabled(!m_ui->CheckBoxSignatureAleatoire->isChecked());
    m_ui->MemoFormulation->setPlainText(m_ui->CheckBoxFormulationAleatoire->isChecked() ? QString() : m_formulationGardee);
    m_ui->MemoFormulation->setEnabled(!m_ui->CheckBoxFormulationAleatoire->isChecked());
    // The working pin starts as the stored one (empty for a new server); accept compares the two
    // to decide whether to probe.
    m_empreinte = m_serveur.EmpreinteTLS;
    QString liste;
    bool toujours = true;
    // The server's own list is used when it has one. Otherwise the default server's list is used,
    // and if that is empty too, the registry's global list with its own "always" flag.
    if (!m_nouveau && !s.Charsets.isEmpty()) {
        liste = s.Charsets;
        toujours = s.CharsetToujours;
    } else {
        liste = d.Charsets.isEmpty() ? m_reg.CharsetsDefaut() : d.Charsets;
        toujours = d.Charsets.isEmpty() ? m_reg.CharsetToujoursDefaut : d.CharsetToujours;
    }
    m_jeux->Remplir(liste, toujours);
    // The dialog always opens on the first tab.
    m_ui->PageControl->setCurrentIndex(0);
    m_chargement = false;
    afficherCertificat();
    majEtat();
}

void TFormParamServeur::majEtat()
{
    // With the default identity on, the four identity edits are disabled; the login fields follow
    // the login box the same way.
    const bool identiteDefaut = m_ui->CheckBoxIdentiteDefaut->isChecked();
    for (QLineEdit *e : {m_ui->EditNom, m_ui->EditOrganisation, m_ui->EditEmail, m_ui->EditReplyTo})
        e->setEnabled(!identiteDefaut);
    const bool login = m_ui->CheckBoxLogin->isChecked();
    m_ui->EditLogin->setEnabled(login);
    m_ui->EditMotDePasse->setEnabled(login);
    m_ui->BtnVoirMotDePasse->setEnabled(login);
    // A connection in TLS from its first byte has nothing to upgrade.
    const bool ssl = m_ui->CheckBoxSSL->isChecked();
    m_ui->LabelStartTLS->setEnabled(!ssl);
    m_ui->CBoxStartTLS->setEnabled(!ssl);
    // Each "default" box hides its group of widgets rather than disabling it.
    m_ui->WidgetSignature->setVisible(!m_ui->CheckBoxSignatureDefaut->isChecked());
    m_ui->WidgetXFace->setVisible(!m_ui->CheckBoxXFaceDefaut->isChecked());
    m_ui->WidgetFormulation->setVisible(!m_ui->CheckBoxFormulationDefaut->isChecked());
    m_ui->GroupBoxEntetes->setVisible(!m_ui->CheckBoxEntetesDefaut->isChecked());
    m_ui->WidgetJeux->setVisible(!m_ui->CheckBoxJeuxDefaut->isChecked());
    // The domain edit is shown only when Message-ID headers are on and a fixed domain is chosen.
    m_ui->EditDomaine->setVisible(m_ui->CheckBoxMessageID->isChecked() && m_ui->RBDomaineFixe->isChecked());
    // OK needs a non-blank address. Unless the default identity is used, it also needs a non-blank
    // name and e-mail. Only emptiness is checked here; the real checks wait for accept.
    const bool ok = !m_ui->EditAdresse->text().trimmed().isEmpty()
        && (identiteDefaut || (!m_ui->EditNom->text().trimmed().isEmpty() && !m_ui->EditEmail->text().trimmed().isEmpty()));
    if (QPushButton *b = m_ui->Boutons->button(QDialogButtonBox::Ok))
        b->setEnabled(ok);
}

void TFormParamServeur::montrerPage(QWidget *page)
{
    m_ui->PageControl->setCurrentWidget(page);
}

void TFormParamServeur::afficherCertificat()
{
    // With TLS and a pin, shows "accepted" followed by either the full certificate, if one was
    // seen here, or just the pin's fingerprint. With TLS, no pin and a seen certificate, it
    // describes that certificate with its own SHA-256 digest, normalised like a pin. Otherwise the
    // label is hidden.
    const bool ssl = m_ui->CheckBoxSSL->isChecked();
    QString texte;
    if (ssl && !m_empreinte.isEmpty())
        texte = rs("[serv07]Certificat accepté pour ce serveur :") + u'\n'
            + (m_certificat.isNull() ? rs("[tls04]Empreinte SHA-256 : ") + empreinteLisible(m_empreinte)
                                     : decrireCertificat(m_certificat, m_empreinte));
    else if (ssl && !m_certificat.isNull())
        texte = decrireCertificat(m_certificat, LineChannel::normaliseFingerprint(
                                                    QString::fromLatin1(m_certificat.digest(QCryptographicHash::Sha256).toHex())));
    m_ui->LabelCertificat->setText(texte);
    m_ui->LabelCertificat->setVisible(!texte.isEmpty());
    // The forget button shows only when TLS is on and something is pinned.
    m_ui->BtnOublierCertificat->setVisible(ssl && !m_empreinte.isEmpty());
}

bool TFormParamServeur::verifierCertificat(const QString &hote, int port)
{
    // The probe always uses TLS from the first byte and carries the current pin, so the result can
    // tell whether the presented certificate still matches it.
    NntpServerSettings cible;
    cible.host = hote;
    cible.port = quint16(port);
    cible.tls = true;
    cible.pinnedSha256 = m_empreinte;
    // The wait runs the event loop: the buttons must not start a second confirmation meanwhile.
    m_verification = true;
    // While the buttons are disabled and the flag is set, accept and reject return at once.
    m_ui->Boutons->setEnabled(false);
    const ResultatSonde r = sonder(cible);
    m_ui->Boutons->setEnabled(true);
    m_verification = false;
    // The certificate is kept whatever the outcome, so afficherCertificat can describe what the
    // server presented.
    m_certificat = r.certificat;
    const QString titre = rsf("[serv08]Certificat du serveur %s :", {hote}) + u'\n';
    switch (r.etat) {
    // A certificate the system trusts needs no pin; m_empreinte is left as it was.
    case ResultatSonde::Fiable:
        afficherCertificat();
        return true;
    // An untrusted certificate is pinned only on an explicit Yes. With no asker, the save is
    // refused.
    case ResultatSonde::NonFiable: {
        montrerPage(m_ui->TabAuthentification);
        afficherCertificat();
        const QString question = titre + decrireCertificat(r.certificat, r.empreinte) + QStringLiteral("\n\n")
            + rs("[serv09]Ce certificat n'est pas reconnu par le système (il peut être auto-signé). Ne l'acceptez que si "
                 "vous avez vérifié son empreinte auprès de l'administrateur du serveur.")
            + QStringLiteral("\n") + rs("[serv10]Faire confiance à ce certificat pour ce serveur ?");
        if (!m_ctx.asker || m_ctx.asker->question(question, true) != Answer::Yes)
            return false;
        m_empreinte = r.empreinte;
        afficherCertificat();
        return true;
    }
    // A changed fingerprint is refused without a question. The user must forget the pin first; the
    // next OK then probes without a pin and reaches the NonFiable question.
    case ResultatSonde::EmpreinteChangee:
        montrerPage(m_ui->TabAuthentification);
        afficherCertificat();
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[serv11]Le serveur ne présente plus le certificat accepté : connexion refusée.")
                                      + u'\n' + rsf("[serv12]Empreinte acceptée : %s", {empreinteLisible(m_empreinte)})
                                      + u'\n' + rsf("[serv13]Empreinte présentée : %s", {empreinteLisible(r.empreinte)})
                                      + QStringLiteral("\n\n")
                                      + rs("[serv14]Si le changement est attendu, cliquez sur \"Oublier le certificat "
                                           "accepté\" puis validez pour examiner le nouveau."),
                                  true);
        return false;
    // A failed probe falls through to asking whether to save unchecked; with no asker the answer
    // is no.
    case ResultatSonde::Echec:
        break;
    }
    const QString question = rsf("[serv15]Impossible de vérifier le certificat de %s : %s", {hote, r.message}) + u'\n'
        + rs("[serv16]Enregistrer le serveur quand même ? Ses connexions seront refusées tant que son certificat ne sera "
             "pas reconnu.");
    return m_ctx.asker && m_ctx.asker->question(question, true) == Answer::Yes;
}

void TFormParamServeur::accept()
{
    // The probe runs the event loop, so accept can be re-entered; it returns without doing
    // anything while the probe is running.
    if (m_verification)
        return;
    // Routes to accept other than the OK button still respect the gate majEtat computed.
    if (QPushButton *b = m_ui->Boutons->button(QDialogButtonBox::Ok); b && !b->isEnabled())
        return;
    const bool identiteDefaut = m_ui->CheckBoxIdentiteDefaut->isChecked();
    // Builds a callback that brings a given tab to the front; CheckEmail receives it so it can
    // show the tab holding the bad address.
    const auto page = [this](QWidget *p) { return [this, p] { montrerPage(p); }; };
    if (!identiteDefaut) {
        if (m_ui->EditNom->text().trimmed().isEmpty()) {
            montrerPage(m_ui->TabGeneral);
            if (m_ctx.notifier)
                m_ctx.notifier->error(rs("[local05]Votre nom est obligatoire."));
            return;
        }
        if (!CheckEmail(m_ctx, m_ui->EditEmail->text(), false, page(m_ui->TabGeneral)))
            return;
        // Reply-To is optional: it is checked only when filled in, and with true where the e-mail
        // check passes false.
        if (!m_ui->EditReplyTo->text().trimmed().isEmpty()
            && !CheckEmail(m_ctx, m_ui->EditReplyTo->text(), true, page(m_ui->TabGeneral)))
            return;
    }
    const bool jeuxDefaut = m_ui->CheckBoxJeuxDefaut->isChecked();
    if (!jeuxDefaut && !m_jeux->Verifier())
        return;
    // An emptied or out-of-range port is refused rather than stored as 0, which would read back as
    // 119 even for a TLS server.
    QString texte = m_ui->EditPort->text();
    // For example "1 19" becomes "119" and parses as 119. An empty text fails toInt and 70000
    // fails the range check; both are refused on the TabPlus page.
    texte.remove(u' ');
    bool nombre = false;
    const int port = texte.toInt(&nombre);
    if (!nombre || port < 1 || port > 65535) {
        montrerPage(m_ui->TabPlus);
        if (m_ctx.notifier)
            m_ctx.notifier->error(rs("[serv04]Le port du serveur doit être un nombre de 1 à 65535."));
        return;
    }
    // The address is saved trimmed and lowercased, so comparing in the same form keeps a change of
    // letter case alone from forcing a new probe.
    const QString adresse = m_ui->EditAdresse->text().trimmed().toLower();
    const bool ssl = m_ui->CheckBoxSSL->isChecked();
    // The certificate is looked at when the server is new, when TLS was just turned on, when the
    // address or port changed, or when the accepted certificate was forgotten.
    if (!ssl) {
        // Without TLS no pin is kept, and the record below stores an empty one.
        m_empreinte.clear();
    } else if (m_nouveau || !m_serveur.SSL || adresse != m_serveur.Adresse || port != m_serveur.Port
               || m_empreinte != m_serveur.EmpreinteTLS) {
        // A false result leaves the dialog open with nothing saved.
        if (!verifierCertificat(adresse, port))
            return;
    }

    // Starting from the opened record keeps any field this dialog does not set, including its
    // code.
    TUnServeur r = m_serveur;
    r.Adresse = adresse;
    r.Port = port;
    r.SSL = ssl;
    r.EmpreinteTLS = ssl ? m_empreinte : QString();
    // The default identity is stored as empty fields, which charger reads back through the empty
    // name.
    if (identiteDefaut) {
        r.Nom.clear();
        r.Organisation.clear();
        r.ReplyTo.clear();
        r.Email.clear();
    } else {
        r.Nom = m_ui->EditNom->text().trimmed();
        r.Organisation = m_ui->EditOrganisation->text().trimmed();
        r.ReplyTo = m_ui->EditReplyTo->text().trimmed();
        r.Email = m_ui->EditEmail->text().trimmed();
    }
    r.NomLocal = m_ui->EditNomLocal->text().trimmed();
    // A blank local name falls back on the address.
    if (r.NomLocal.isEmpty())
        r.NomLocal = adresse;
    r.LoginRequis = m_ui->CheckBoxLogin->isChecked();
    r.Login = r.LoginRequis ? m_ui->EditLogin->text().trimmed() : QString();
    r.MotDePasse = r.LoginRequis ? m_ui->EditMotDePasse->text() : QString();
    r.SignatureDefaut = m_ui->CheckBoxSignatureDefaut->isChecked();
    // A default signature forces the random flag to true and the text to empty. For example, with
    // default off and random off the memo text is saved; with default on, nothing is.
    r.SignatureAleatoire = r.SignatureDefaut || m_ui->CheckBoxSignatureAleatoire->isChecked();
    r.Signature = r.SignatureDefaut || r.SignatureAleatoire ? QString() : m_ui->MemoSignature->toPlainText();
    r.XFaceDefaut = m_ui->CheckBoxXFaceDefaut->isChecked();
    r.XFace = r.XFaceDefaut ? QString() : m_ui->MemoXFace->toPlainText();
    r.EntetesDefaut = m_ui->CheckBoxEntetesDefaut->isChecked();
    r.EnteteDate = m_ui->CheckBoxDate->isChecked();
    r.EnteteMessageID = m_ui->CheckBoxMessageID->isChecked();
    r.DomaineIDAuto = m_ui->RBDomaineAuto->isChecked();
    r.EncoderFrom = m_ui->CheckBoxEncoderFrom->isChecked();
    const bool fixe = r.EnteteMessageID && m_ui->RBDomaineFixe->isChecked();
    r.DomaineID = fixe ? registre::filtrerDomaine(m_ui->EditDomaine->text()) : QString();
    // When filtering leaves no domain, the record switches to automatic, so it never says "fixed"
    // with an empty domain.
    if (fixe && r.DomaineID.isEmpty())
        r.DomaineIDAuto = true;
    r.StartTLS = std::clamp(m_ui->CBoxStartTLS->currentIndex(), 0, 2);
    r.Compression = m_ui->CheckBoxCompression->isChecked();
    r.ProfondeurPipeline = m_ui->SpinEditPipeline->value();
    r.ChercherNouveauxForums = m_ui->CheckBoxNouveauxForums->isChecked();
    r.IgnorerSynchro = m_ui->CheckBoxIgnorerSynchro->isChecked();
    r.FormulationDefaut = m_ui->CheckBoxFormulationDefaut->isChecked();
    r.FormulationAleatoire = r.FormulationDefaut || m_ui->CheckBoxFormulationAleatoire->isChecked();
    r.Formulation = r.FormulationDefaut || r.FormulationAleatoire ? QString() : m_ui->MemoFormulation->toPlainText();
    r.Charsets = jeuxDefaut ? QString() : m_jeux->Resultat();
    // The "always" flag is stored true whenever the default charsets are used.
    r.CharsetToujours = jeuxDefaut || m_jeux->Toujours();

    // A new code is taken only at save time. If EnregistrerServeur fails, the dialog stays open
    // and the registry is not written.
    const int code = m_nouveau ? m_reg.NouveauCodeServeur() : m_serveur.Code;
    if (!m_reg.EnregistrerServeur(code, r, true))
        return;
    // The registry is written out only after the record was accepted into it.
    m_reg.enregistrer();
    // The code is set before closing so executer can read it after exec returns.
    m_codeEnregistre = code;
    FormBaseDialog::accept();
}

void TFormParamServeur::reject()
{
    // Escape or closing the window is ignored while the probe runs.
    if (!m_verification)
        FormBaseDialog::reject();
}

int TFormParamServeur::executer(QWidget *parent, AppContext &ctx, TMonServeur &registre,
                                const TEncodageDecodage &charsets, int code)
{
    TFormParamServeur f(ctx, registre, charsets, code, parent);
    // Returns 0 whenever the dialog was not accepted.
    return f.exec() == QDialog::Accepted ? f.codeEnregistre() : 0;
}

} // namespace vostrel
