#pragma once
// What a session needs to know about a server and a forum. Filled from the server registry;
// tools and tests fill it directly.
#include "store/UnForum.h"
#include "store/UnServeur.h"

#include <QByteArray>
#include <QString>
#include <algorithm>

namespace vostrel {

// When a plain connection turns to TLS with STARTTLS (RFC 4642); stored as 0, 1, 2.
enum TModeStartTls { mstJamais = 0, mstSiPropose = 1, mstExige = 2 };

struct NntpServerSettings {
    int code = 0;
    QString host;
    quint16 port = 119;
    bool tls = false;
    QString pinnedSha256;  // the only certificate accepted (SHA-256); empty: any that verifies
    bool loginRequired = false;
    QString login;
    QString password;
    double dateNouveauxForums = 0.0;  // days since 1899-12-30, local time; 0 = now
    TModeStartTls startTls = mstJamais;
    bool compression = true;          // COMPRESS DEFLATE when the server offers it
    int profondeurPipeline = 8;       // ARTICLE commands in flight at most; 1 = one at a time

    static NntpServerSettings from(const TUnServeur &s)
    {
        return {s.Code, s.Adresse, quint16(s.Port), s.SSL, s.EmpreinteTLS, s.LoginRequis, s.Login, s.MotDePasse,
                s.DateNouveauxForums, TModeStartTls(std::clamp(s.StartTLS, 0, 2)), s.Compression,
                std::clamp(s.ProfondeurPipeline, 1, 64)};
    }
};

struct NntpForumSettings {
    int numero = 0;
    int serveur = 0;
    QByteArray nom;  // the newsgroup name
    bool loginRequired = false;
    QString login;
    QString password;

    static NntpForumSettings from(const TUnForum &f)
    {
        return {f.Numero, f.Serveur, f.Nom.toUtf8(), f.LoginRequis, f.Login, f.MotDePasse};
    }
};

} // namespace vostrel
