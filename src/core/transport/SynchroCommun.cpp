/*
 * Small helpers shared by both sync flows: registry lookups installed on a session only where none
 * is set yet, one shared hook object with no veto, and readers of GROUP numbers and overview
 * ranges.
 */
#include "transport/SynchroCommun.h"

#include "store/MonServeur.h"
#include "transport/CrochetsSynchro.h"
#include "transport/NntpCliPlus.h"

#include <climits>

namespace vostrel {

void brancherRegistre(TNntpCliPlus &session, TMonServeur &registre)
{
    TMonServeur *reg = &registre;
    if (!session.findServer)
        session.findServer = [reg](int code) -> std::optional<NntpServerSettings> {
            // Codes outside 1..9999 give no server without consulting the registry.
            const TUnServeur *s = code > 0 && code < 10000 ? reg->ServeurSelonCode(code) : nullptr;
            return s ? std::optional(NntpServerSettings::from(*s)) : std::nullopt;
        };
    if (!session.findForum)
        session.findForum = [reg](int numero) -> std::optional<NntpForumSettings> {
            const TUnForum *f = reg->ForumSelonNumero(numero);
            return f ? std::optional(NntpForumSettings::from(*f)) : std::nullopt;
        };
}

TCrochetsSynchro &crochetsSansVeto()
{
    // A function-local static, so every caller gets the same instance and the reference stays
    // valid for the program's lifetime.
    static TCrochetsSynchro aucun;
    return aucun;
}

bool reponseGroupeAbsurde(qint64 premier, qint64 dernier)
{
    // An empty group may report first = last + 1, so 5 and 4 pass while 6 and 4 are refused.
    // Negative numbers, and a last number above INT_MAX, are refused too.
    return dernier < 0 || dernier > INT_MAX || premier < 0 || premier > dernier + 1;
}

qint64 finTranche(const QByteArray &tranche)
{
    const qsizetype tiret = tranche.indexOf('-');
    // "100-200" gives 200, and "150" with no dash gives 150; text that is not a number gives 0
    // through toLongLong.
    return tiret < 0 ? tranche.toLongLong() : tranche.mid(tiret + 1).toLongLong();
}

} // namespace vostrel
