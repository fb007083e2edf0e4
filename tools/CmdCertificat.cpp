// certificate: connects once to a TLS news server, as the server dialog does, and prints what its
// certificate is worth (trusted, untrusted, not the pinned one) with subject, issuer, validity and
// SHA-256 fingerprint. Exit 0 trusted (or the pinned one), 3 refused, 1 no connection.
#include "ToolCommand.h"

#include "transport/SondeServeur.h"

namespace vostrel::tool {

namespace {
int certificate(Invocation &inv)
{
    const QString usage = QStringLiteral("certificate --host HOST [--port N] [--pin SHA256]");
    NntpServerSettings s;
    s.tls = true;
    s.port = 563;
    for (int i = 0; i < inv.args.size(); ++i) {
        const QString opt = inv.args[i];
        if (i + 1 >= inv.args.size())
            return inv.usageError(usage);
        const QString value = inv.args[++i];
        if (opt == QStringLiteral("--host")) {
            s.host = value;
        } else if (opt == QStringLiteral("--port")) {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return inv.usageError(usage);
            s.port = quint16(port);
        } else if (opt == QStringLiteral("--pin")) {
            s.pinnedSha256 = value;
        } else {
            return inv.usageError(usage);
        }
    }
    if (s.host.isEmpty())
        return inv.usageError(usage);
    TSondeServeur sonde;
    const ResultatSonde r = sonde.run(s);
    static const char *const etats[] = {"trusted", "untrusted", "pin-mismatch", "failed"};
    inv.out << "state: " << etats[r.etat] << '\n';
    if (!r.empreinte.isEmpty())
        inv.out << decrireCertificat(r.certificat, r.empreinte) << '\n' << "sha256: " << r.empreinte << '\n';
    if (!r.message.isEmpty())
        inv.err << r.message << '\n';
    return r.etat == ResultatSonde::Fiable ? 0 : r.etat == ResultatSonde::Echec ? 1 : 3;
}
} // namespace

VOSTREL_TOOL_COMMAND("certificate", "certificate --host HOST [--port N] [--pin SHA256]", certificate);

} // namespace vostrel::tool
