// to-html: one stored article to the page the HTML view shows, written with its pictures beside it.
#include "ToolCommand.h"

#include "display/page/ArticlePage.h"
#include "display/charset/EncodageDecodage.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"
#include "shell/ConfigStore.h"
#include "shell/Options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vostrel::tool {

namespace {

int toHtml(Invocation &inv)
{
    const QString usage = QStringLiteral("to-html [--search WORDS] ARTICLE_FILE OUT.html");
    // The words a forum search highlights in the page.
    QString search;
    // --search is recognised only as the first argument, and only when there are exactly four
    // arguments.
    if (inv.args.size() == 4 && inv.args[0] == QStringLiteral("--search")) {
        search = inv.args[1];
        inv.args = inv.args.mid(2);
    }
    if (inv.args.size() != 2)
        return inv.usageError(usage);
    QFile in(inv.args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        inv.err << "error: cannot read " << inv.args[0] << Qt::endl;
        return 1;
    }
    const QFileInfo outInfo(inv.args[1]);
    // The output folder is created first, because the formatter writes the pictures into it.
    const QString outFolder = outInfo.absolutePath() + u'/';
    QDir().mkpath(outFolder);

    AppContext &ctx = inv.ctx;
    // The user's lists when the working root has them, else the installed ones.
    if (!QFileInfo::exists(ctx.folders.configFolder + QStringLiteral("Smileys-std.vrx")))
        ctx.folders.configFolder = ctx.folders.installRoot + QStringLiteral("Config/");
    QString resources = ctx.folders.smileysFolder();
    if (!QFileInfo::exists(resources + QStringLiteral("style.css")))
        resources = ctx.folders.installRoot + QStringLiteral("Smileys/");

    Options options;
    ConfigStore store;
    const QString ini = ctx.folders.workRoot + QStringLiteral("vostrel2.ini");
    // A missing or unreadable ini file leaves the options at their defaults.
    const bool haveIni = QFileInfo::exists(ini) && store.open(ini);
    if (haveIni)
        options.ReadAllOptions(store);

    TEncodageDecodage charsets;
    charsets.Load(ctx.folders.charsetFolder());

    TMonSmileyEntete lists(ctx);
    lists.setActive(true);
    TTraitementMessage formatter(ctx, &lists);
    formatter.options = TOptionsFormatage::from(options);
    formatter.searchText = search;
    formatter.displayFolder = outFolder;
    // The prefix is relative to the page's folder: with the output in /tmp/a/ and resources in
    // /tmp/Smileys/, it is "../Smileys/".
    formatter.resourcePrefix = QDir(outFolder).relativeFilePath(resources) + u'/';

    const ArticlePage page = articleToPage(in.readAll(), formatter, charsets);
    const QStringList &lines = page.lines;

    // QSaveFile replaces the target only on commit, so a short write or a failed commit leaves the
    // earlier file in place.
    QSaveFile out(outInfo.absoluteFilePath());
    const QByteArray bytes = TTraitementMessage::pageBytes(lines);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        inv.err << "error: cannot write " << inv.args[1] << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("to-html", "to-html [--search WORDS] ARTICLE_FILE OUT.html", toHtml);

} // namespace vostrel::tool
