// config dump / config set: the central options and display views of a working root's
// "vostrel2.ini", as the program reads them at start.
#include "ToolCommand.h"

#include "shell/ConfigStore.h"
#include "shell/Options.h"

namespace vostrel::tool {

namespace {
const char *const kUsage = "config dump | config set SECTION KEY VALUE";

// Prints one display view as KEY=VALUE lines, booleans as 1 or 0 and enums as integers; the prefix
// tells the stored views apart, as in "Opt0-AfficherLu=1".
void dumpView(QTextStream &out, const TOptionAffichage &v, const QString &prefix)
{
    auto b = [](bool x) { return x ? 1 : 0; };
    out << prefix << "AfficherNonLu=" << b(v.AfficherNonLu) << "\n"
        << prefix << "AfficherLu=" << b(v.AfficherLu) << "\n"
        << prefix << "AfficherSupprime=" << b(v.AfficherSupprime) << "\n"
        << prefix << "CritereDate=" << int(v.CritereDate) << "\n"
        << prefix << "CritereOu=" << b(v.CritereOu) << "\n"
        << prefix << "AfficherSuivi=" << b(v.AfficherSuivi) << "\n"
        << prefix << "AfficherMarque=" << b(v.AfficherMarque) << "\n"
        << prefix << "AfficherPieceJointe=" << b(v.AfficherPieceJointe) << "\n"
        << prefix << "AfficherPseudoFils=" << b(v.AfficherPseudoFils) << "\n"
        << prefix << "Conversation=" << int(v.Conversation) << "\n";
}

// Reads every option as the program does at start, then prints them by section: a new [SECTION]
// header is printed each time the section changes, so each section's keys appear together only if
// entries() lists them together. Entries not written back are marked read only.
int dump(Invocation &inv, ConfigStore &store)
{
    Options options;
    options.ReadAllOptions(store);
    options.Vues.ReadViews(store, false);
    QString section;
    for (const Options::Entry &e : options.entries()) {
        if (e.section != section) {
            section = e.section;
            // "Init" is printed first without a blank line before it; every later section is set
            // off by one.
            inv.out << (section == QStringLiteral("Init") ? "" : "\n") << "[" << section << "]\n";
        }
        inv.out << e.key << "=" << e.value << (e.written ? "" : "  ; read only") << "\n";
    }
    inv.out << "\n; display views (section Init)\n[Vues]\n";
    dumpView(inv.out, options.Vues.current, QString());
    // The current view has no prefix; stored views 0 to kStoredCount − 1 use "OptN-", followed by
    // their name line with the shown view name as a comment.
    for (int n = 0; n < DisplayViews::kStoredCount; ++n) {
        const QString prefix = QStringLiteral("Opt%1-").arg(n);
        dumpView(inv.out, options.Vues.stored[size_t(n)], prefix);
        inv.out << prefix << "NomVue=" << options.Vues.stored[size_t(n)].NomVue << "  ; "
                << options.Vues.ViewName(n, true) << "\n";
    }
    return 0;
}
} // namespace

static int run(Invocation &inv)
{
    if (inv.args.isEmpty())
        return inv.usageError(QString::fromUtf8(kUsage));
    const QString sub = inv.args.first();
    ConfigStore store;
    // When a notifier is present, write failures of this store are reported through it.
    if (inv.ctx.notifier)
        reportConfigWriteFailures(store, *inv.ctx.notifier);
    store.open(inv.ctx.folders.workRoot + QStringLiteral("vostrel2.ini"));
    // ctx.config points at this local store only while it is open and is reset before close.
    inv.ctx.config = &store;
    int rc = 2;
    if (sub == QStringLiteral("dump") && inv.args.size() == 1) {
        rc = dump(inv, store);
    } else if (sub == QStringLiteral("set") && inv.args.size() == 4) {
        store.writeString(inv.args[1], inv.args[2], inv.args[3]);
        // Exit 1 when the store counted any write failure, 0 otherwise.
        rc = store.writeFailureCount() ? 1 : 0;
    } else {
        rc = inv.usageError(QString::fromUtf8(kUsage));
    }
    inv.ctx.config = nullptr;
    store.close();
    return rc;
}

VOSTREL_TOOL_COMMAND("config", "config dump | config set SECTION KEY VALUE", run);

} // namespace vostrel::tool
