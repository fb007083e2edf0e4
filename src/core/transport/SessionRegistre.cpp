/*
 * Fills the session's server and forum look-up hooks from the registry, but only the hooks not
 * already set. The lambdas keep a pointer to the registry, so the registry must outlive the
 * session.
 */
#include "transport/SessionRegistre.h"

#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"

namespace vostrel {

void brancherRegistre(TNntpCliPlus &session, TMonServeur &registre)
{
    TMonServeur *reg = &registre;
    if (!session.findServer)
        session.findServer = [reg](int code) -> std::optional<NntpServerSettings> {
            // Codes outside 1 to 9999 give nullopt without a registry look-up.
            const TUnServeur *s = code > 0 && code < 10000 ? reg->ServeurSelonCode(code) : nullptr;
            return s ? std::optional(NntpServerSettings::from(*s)) : std::nullopt;
        };
    if (!session.findForum)
        session.findForum = [reg](int numero) -> std::optional<NntpForumSettings> {
            const TUnForum *f = reg->ForumSelonNumero(numero);
            return f ? std::optional(NntpForumSettings::from(*f)) : std::nullopt;
        };
}

} // namespace vostrel
