#pragma once
// What a session needs to know about a server and a forum. Filled from the server registry;
// tools and tests fill it directly.
#include <QByteArray>
#include <QString>

namespace vostrel {

struct NntpServerSettings {
    int code = 0;
    QString host;
    quint16 port = 119;
    bool tls = false;
    QString pinnedSha256;  // accepted certificate that does not verify; empty: none
    bool loginRequired = false;
    QString login;
    QString password;
    double dateNouveauxForums = 0.0;  // days since 1899-12-30, local time; 0 = now
};

struct NntpForumSettings {
    int numero = 0;
    int serveur = 0;
    QByteArray nom;  // the newsgroup name
    bool loginRequired = false;
    QString login;
    QString password;
};

} // namespace vostrel
