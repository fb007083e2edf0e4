#pragma once
// "Gestion des serveurs": creates a server or edits one. Each setting group may take the default
// server's values ("Utiliser les paramètres par défaut"). Confirming checks the identity, the port
// and the charsets; for a TLS server it connects once and shows the certificate, which the user
// may pin when the system does not trust it. The record is stored in the registry, which is saved
// (the password goes to the secret store, never to the list file).
// Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"
#include "shell/LiensParametres.h"
#include "store/UnServeur.h"
#include "transport/SondeServeur.h"

#include <functional>
#include <memory>

namespace Ui {
class FormParamServeur;
}

namespace vostrel {

class TEncodageDecodage;
class TFrameJeux;
class TMonServeur;

class TFormParamServeur : public FormBaseDialog {
    Q_OBJECT
public:
    // code <= 0 or unknown: a new server.
    TFormParamServeur(AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets, int code,
                      QWidget *parent = nullptr);
    ~TFormParamServeur() override;

    // Opens the dialog modally; answers the stored server's code, or 0 when cancelled.
    static int executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets,
                        int code);

    bool nouveau() const { return m_nouveau; }
    int codeEnregistre() const { return m_codeEnregistre; }
    Ui::FormParamServeur *ui() const { return m_ui.get(); }
    TFrameJeux *jeux() const { return m_jeux; }
    // How the certificate is checked; tests and tools may replace it.
    std::function<ResultatSonde(const NntpServerSettings &)> sonder;
    OuvertureListes listes;

    void accept() override;
    // Ignored while the certificate is being looked at (the look ends by itself within its time-out).
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void charger();
    void majEtat();
    void montrerPage(QWidget *page);
    bool verifierCertificat(const QString &hote, int port);
    void afficherCertificat();

    std::unique_ptr<Ui::FormParamServeur> m_ui;
    TMonServeur &m_reg;
    TFrameJeux *m_jeux = nullptr;
    TUnServeur m_serveur;  // what was opened; the base of the record written
    bool m_nouveau = true;
    int m_codeEnregistre = 0;
    QString m_empreinte;       // the pin the record will carry
    QSslCertificate m_certificat;
    QString m_signatureGardee;
    QString m_formulationGardee;
    QStringList m_identiteGardee;
    bool m_chargement = false;
    bool m_verification = false;  // a connection is looking at the certificate
};

} // namespace vostrel
