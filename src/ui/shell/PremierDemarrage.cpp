/*
 * Runs the first-start steps in order and stops with 0 at the first step that does not go on.
 */
#include "shell/PremierDemarrage.h"

#include "shell/ConfigStore.h"
#include "shell/FormParametrage.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "transport/FormParamServeur.h"

namespace vostrel {

int PremierDemarrage(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets,
                     const EtapesPremierDemarrage &etapes)
{
    const QString racine = QStringLiteral("Racine");
    // Without a configuration store the flag cannot be read, so the set-up runs.
    if (ctx.config && !ctx.config->readBool(racine, QStringLiteral("PremierDemarrage"), true))
        return 0;
    if (ctx.log)
        ctx.log->debugLog(QStringLiteral("Application"), QStringLiteral("Premier démarrage : paramétrage"));
    if (!TFormParametrage::executer(parent, ctx, registre, charsets))
        return 0;
    // The offer is skipped when a real server already exists or when no asker is available.
    if (registre.NbVraiServeur() > 0 || !ctx.asker)
        return 0;
    if (ctx.asker->question(rs("[premier01]Voulez-vous déclarer maintenant votre serveur de news (adresse, port, "
                               "connexion sécurisée, login) ?"))
        != Answer::Yes)
        return 0;
    const int code = TFormParamServeur::executer(parent, ctx, registre, charsets, 0);
    // Only a positive code opens the group list, and only if the caller set that step.
    if (code > 0 && etapes.ouvrirListeGroupes)
        etapes.ouvrirListeGroupes(code);
    return code;
}

} // namespace vostrel
