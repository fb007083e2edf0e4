// combine ARTICLE_FILE... OUT_FILE: joins articles posted in several parts, in the order given,
// into one article (as the combination dialog does), which `decode` then reads whole.
#include "ToolCommand.h"

#include "display/mime/CombinaisonArticles.h"

#include <QFile>

namespace vostrel::tool {

namespace {

int combine(Invocation &inv)
{
    if (inv.args.size() < 2)
        return inv.usageError(QStringLiteral("combine ARTICLE_FILE... OUT_FILE"));
    const QStringList entrees = inv.args.mid(0, inv.args.size() - 1);
    QList<TUnMessageMem *> parties(entrees.size(), nullptr);
    qsizetype i = 0;
    QString erreur;
    const bool ok = combinaison::combinerDansFichier(
        inv.args.last(), parties,
        [&](TUnMessageMem *, QByteArray &article) {
            QFile f(entrees[i]);
            if (!f.open(QIODevice::ReadOnly)) {
                inv.err << "error: cannot read " << entrees[i] << ": " << f.errorString() << Qt::endl;
                return false;
            }
            article = f.readAll();
            ++i;
            return true;
        },
        &erreur);
    if (!ok) {
        inv.err << "error: " << inv.args.last() << ": " << erreur << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("combine", "combine ARTICLE_FILE... OUT_FILE   join articles posted in several parts", combine);

} // namespace vostrel::tool
