#pragma once
// One news server of the registry. Code -1 is the default server, which carries the user's
// identity and the outgoing-mail settings; regular servers have codes 1..9999; 10000 and up stand
// for local folders. Owned by TMonServeur (the default server inside it, the others in its list).
#include <QString>

namespace vostrel {

struct TUnServeur {
    int Code = 0;
    QString Adresse;            // host name, lower case
    int Port = 119;
    bool SignatureAleatoire = false;
    QString Nom;                // From name; empty: the default server's
    QString NomLocal;           // name shown for the server
    QString Organisation;
    QString Email;
    QString Signature;
    QString XFace;
    bool LoginRequis = false;
    QString Login;              // default server: SMTP user
    // Lives in the secret store; the list file keeps the field, written empty. Default server: SMTP.
    QString MotDePasse;
    QString ServeurSMTP;        // default server only
    QString EmailCourrier;      // default server only
    double DateNouveauxForums = 0;  // days since 1899-12-30; 0 = never
    int NumeroICQ = -1;         // default server only
    bool SignatureDefaut = false;
    bool XFaceDefaut = false;
    int Ordre = 0;
    bool Marque = true;
    bool NouveauxForums = false;
    QString ReplyTo;
    bool EntetesDefaut = true;
    bool EnteteDate = true;
    bool EnteteMessageID = false;
    bool DomaineIDAuto = false;
    QString DomaineID;
    QString PortSMTP = QStringLiteral("smtp");
    bool ChercherNouveauxForums = true;
    bool FormulationAleatoire = true;
    QString Formulation;
    bool IgnorerSynchro = false;
    QString Charsets;           // one charset name per line
    bool FormulationDefaut = false;
    bool CharsetToujours = true;
    bool EncoderFrom = true;
    bool SSL = false;
    // SHA-256 of the one certificate the user accepted, as lower-case hex: the server is then
    // accepted with that certificate only; empty = any certificate that verifies. Stored as the
    // last field of the server line.
    QString EmpreinteTLS;
    // After EmpreinteTLS on the server line, written only when one differs from its default:
    // STARTTLS on a plain connection (0 never, 1 when offered, 2 required), COMPRESS DEFLATE when
    // offered, and the number of ARTICLE commands sent ahead (1..64).
    int StartTLS = 0;
    bool Compression = true;
    int ProfondeurPipeline = 8;

    // Not stored.
    bool VerifieCetteSession = false;
    bool VraiServeur = true;

    bool estDefaut() const { return Code < 0; }
};

} // namespace vostrel
