// Message rules on the command line: rules list, rules add.
#include "ToolCommand.h"
#include "ToolRegistry.h"

#include "rules/AppliquerRegle.h"
#include "rules/ReglesMessages.h"
#include "shell/SystemText.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"
#include "shell/DateUtil.h"
#include "shell/ResourceString.h"
#include "store/ListFile.h"

#include <QDir>
#include <cmath>

namespace vostrel::tool {

namespace {

// Runs the "rules" command with four subcommands: list, add, test and apply. list prints every
// rule through describe. add builds a rule from NewRule and options, refuses a used name or a rule
// with no criterion, appends it and saves the rule file. test opens a forum read-only and reports
// for each normal message the rules it matches and their combined actions and style. apply runs
// one named rule over a forum and saves the forum only when messages changed. Here the index is
// the text operator code; 0, the empty name, means no test.
const char *const kTextOps[] = {"", "eq", "contains", "ieq", "icontains", "ne", "ncontains", "ine", "incontains", "re", "nre"};
// Indexed by TUnFiltrageMessage value from 0 to fmCharger, so the order must follow that enum.
const char *const kActions[] = {"delete", "read", "mark", "nobody", "follow", "ignore", "ignore-replies",
                                "colour", "own", "background", "load"};

// Returns the code 1 to 10, or -1; index 0 is never searched, so an empty operator is refused.
int textOp(const QString &name)
{
    for (int i = 1; i <= 10; ++i)
        if (name == QLatin1String(kTextOps[i]))
            return i;
    return -1;
}

// Names of the set actions in enum order, joined by commas; empty when no action is set.
QString actionsText(TFiltrageMessage f)
{
    QStringList out;
    for (int i = 0; i <= fmCharger; ++i)
        if (f.has(TUnFiltrageMessage(i)))
            out << QString::fromLatin1(kActions[i]);
    return out.join(u',');
}

void describe(QTextStream &o, const TUneRegleMessage &r)
{
    // Operator 0 means the criterion is unused and nothing prints; an operator above 10 prints the
    // empty name.
    auto crit = [&](const char *what, uint8_t op, const QString &text) {
        if (op)
            o << "  " << what << ' ' << kTextOps[op <= 10 ? op : 0] << ' ' << text << "\n";
    };
    // tnAuPlus prints as "le"; any other non-zero operator prints as "ge".
    auto num = [&](const char *what, uint8_t op, qint64 v) {
        if (op)
            o << "  " << what << ' ' << (op == tnAuPlus ? "le" : "ge") << ' ' << v << "\n";
    };
    o << r.Nom << (r.Active ? "" : " (inactive)") << "\n";
    num("size", r.TestTaille, r.Taille);
    num("lines", r.TestNbLigne, r.NbLigne);
    crit("name", r.TestNom, r.TexteNom);
    crit("email", r.TestEmail, r.TexteEmail);
    crit("subject", r.TestSujet, r.TexteSujet);
    crit("msgid", r.TestMessageID, r.TexteMessageID);
    crit("refs", r.TestReference, r.TexteReference);
    crit("ip", r.TestIP, r.TexteIP);
    // "any" means one criterion suffices and "all" means every one must match; "nodecode" appears
    // only when Decoder is off.
    o << "  actions " << actionsText(r.Filtrage) << (r.Stop ? " stop" : "") << (r.UnCritere ? " any" : " all")
      << (r.Decoder ? "" : " nodecode") << "\n";
    // Colours print in hex with a 0x prefix, then the stream goes back to decimal for style and
    // column.
    if (r.Filtrage.has(fmCouleur) || r.Filtrage.has(fmCouleurFond) || r.Style)
        o << "  colour " << Qt::hex << Qt::showbase << r.Couleur << " background " << r.CouleurFond << Qt::dec
          << Qt::noshowbase << " style " << r.Style << " column " << r.Colonne << "\n";
    // The scope line appears only when forum, server or concerned messages differ from -1, -1 and
    // 0.
    if (r.Forum != -1 || r.Serveur != -1 || r.MessagesConcernes)
        o << "  forum " << r.Forum << " server " << r.Serveur << " concerned " << r.MessagesConcernes << "\n";
    // The expiry prints as a date only when positive.
    if (r.DateExpiration > 0)
        o << "  expires " << dates::toIsoDateText(dates::fromDays(r.DateExpiration).date()) << "\n";
}

int rulesList(Invocation &inv)
{
    ToolRegistry reg(inv);
    for (const TUneRegleMessage &r : reg->ReglesMessages.regles())
        describe(inv.out, r);
    return 0;
}

const QString kAddUsage = QStringLiteral(
    "rules add NAME [--name|--email|--subject|--msgid|--refs|--ip OP TEXT]... [--size|--lines le|ge N]\n"
    "    [--actions delete,read,mark,nobody,follow,ignore,colour,background,load] [--colour 0xBBGGRR]\n"
    "    [--background 0xBBGGRR] [--style N] [--column N] [--forum N] [--server N] [--concerned all|first|replies]\n"
    "    [--stop] [--any] [--nodecode] [--expires YYYY-MM-DD]   OP: eq contains ieq icontains ne ncontains ine incontains re nre");

int rulesAdd(Invocation &inv)
{
    QStringList a = inv.args;
    // The rule name must come first.
    if (a.isEmpty() || a.first().startsWith(QStringLiteral("--")))
        return inv.usageError(kAddUsage);
    ToolRegistry reg(inv);
    TReglesMessages &rules = reg->ReglesMessages;
    // NewRule supplies the defaults that the options then change.
    TUneRegleMessage r = TReglesMessages::NewRule();
    r.Nom = a.takeFirst();
    if (rules.nameInUse(r.Nom)) {
        inv.err << "error: a rule named \"" << r.Nom << "\" exists" << Qt::endl;
        return 1;
    }
    // Reads one token: a "0x" prefix is parsed as unsigned 32-bit hex, anything else as decimal.
    // Example: "0xFF0000" gives 16711680. It returns false when nothing is left or the text does
    // not parse.
    auto takeNumber = [&](qint64 &out) {
        if (a.isEmpty())
            return false;
        bool ok = false;
        const QString t = a.takeFirst();
        out = t.startsWith(QStringLiteral("0x")) ? qint64(t.mid(2).toUInt(&ok, 16)) : t.toLongLong(&ok);
        return ok;
    };
    while (!a.isEmpty()) {
        const QString opt = a.takeFirst();
        // Maps each text option to the test and text fields of r; a repeated option overwrites the
        // earlier one.
        struct TextCrit {
            const char *opt;
            uint8_t *test;
            QString *text;
        } texts[] = {{"--name", &r.TestNom, &r.TexteNom},       {"--email", &r.TestEmail, &r.TexteEmail},
                     {"--subject", &r.TestSujet, &r.TexteSujet}, {"--msgid", &r.TestMessageID, &r.TexteMessageID},
                     {"--refs", &r.TestReference, &r.TexteReference}, {"--ip", &r.TestIP, &r.TexteIP}};
        bool done = false;
        for (const TextCrit &t : texts) {
            if (opt != QLatin1String(t.opt))
                continue;
            // Both OP and TEXT must follow, and OP must be one of the ten names.
            if (a.size() < 2 || textOp(a.first()) < 0)
                return inv.usageError(kAddUsage);
            *t.test = uint8_t(textOp(a.takeFirst()));
            *t.text = a.takeFirst();
            done = true;
        }
        if (done)
            continue;
        qint64 n = 0;
        if (opt == QStringLiteral("--size") || opt == QStringLiteral("--lines")) {
            if (a.isEmpty())
                return inv.usageError(kAddUsage);
            const QString op = a.takeFirst();
            // "le" maps to tnAuPlus and "ge" to tnAuMoins; any other word gives the usage error.
            const uint8_t test = op == QStringLiteral("le") ? tnAuPlus : op == QStringLiteral("ge") ? tnAuMoins : 0;
            if (!test || !takeNumber(n))
                return inv.usageError(kAddUsage);
            if (opt == QStringLiteral("--size")) {
                r.TestTaille = test;
                // The number is truncated to 32 bits.
                r.Taille = int32_t(n);
            } else {
                r.TestNbLigne = test;
                r.NbLigne = int32_t(n);
            }
        } else if (opt == QStringLiteral("--actions") && !a.isEmpty()) {
            // Empty pieces are skipped, and repeated --actions options add to the same set. "own"
            // (fmProprietaire) is excluded from the search, so it cannot be set here.
            for (const QString &name : a.takeFirst().split(u',', Qt::SkipEmptyParts)) {
                int found = -1;
                for (int i = 0; i <= fmCharger; ++i)
                    if (i != fmProprietaire && name == QLatin1String(kActions[i]))
                        found = i;
                if (found < 0)
                    return inv.usageError(kAddUsage);
                r.Filtrage.add(TUnFiltrageMessage(found));
            }
        } else if (opt == QStringLiteral("--colour") && takeNumber(n)) {
            r.Couleur = uint32_t(n);
        } else if (opt == QStringLiteral("--background") && takeNumber(n)) {
            r.CouleurFond = uint32_t(n);
        } else if (opt == QStringLiteral("--style") && takeNumber(n)) {
            // Only the low four bits are kept; example: 18 becomes 2.
            r.Style = uint8_t(n & 0x0F);
        } else if (opt == QStringLiteral("--column") && takeNumber(n)) {
            r.Colonne = int32_t(n);
        } else if (opt == QStringLiteral("--forum") && takeNumber(n)) {
            r.Forum = int32_t(n);
        } else if (opt == QStringLiteral("--server") && takeNumber(n)) {
            // Any server number below 1 becomes -1, the value describe treats as unset.
            r.Serveur = n < 1 ? -1 : int32_t(n);
        } else if (opt == QStringLiteral("--concerned") && !a.isEmpty()) {
            const QString c = a.takeFirst();
            // Any word other than "first" or "replies" becomes 0, without an error.
            r.MessagesConcernes = c == QStringLiteral("first") ? 1 : c == QStringLiteral("replies") ? 2 : 0;
        } else if (opt == QStringLiteral("--stop")) {
            r.Stop = true;
        } else if (opt == QStringLiteral("--any")) {
            r.UnCritere = true;
        } else if (opt == QStringLiteral("--nodecode")) {
            r.Decoder = false;
        } else if (opt == QStringLiteral("--expires") && !a.isEmpty()) {
            const auto d = dates::parseText(a.takeFirst());
            if (!d)
                return inv.usageError(kAddUsage);
            // Whole days only; the time of day is dropped by the floor.
            r.DateExpiration = std::floor(dates::toDays(*d));
        } else {
            return inv.usageError(kAddUsage);
        }
    }
    // Same check as the editor: a rule with no criterion would catch every message.
    if (!r.aUnCritere()) {
        inv.err << "error: a rule needs at least one criterion" << Qt::endl;
        return 1;
    }
    // Appended to the in-memory list, flagged as changed and modified, then written to the
    // configuration folder.
    rules.regles().append(r);
    rules.changed();
    rules.setModified();
    if (!rules.SaveRules(reg->repConfig(), reg->fichiers())) {
        inv.err << "error: the rule file could not be saved" << Qt::endl;
        return 1;
    }
    // Echoes the stored rule in the list format.
    describe(inv.out, r);
    return 0;
}

// Replaces tab, CR and LF with spaces so each test report field stays on one line.
QString uneLigne(QString s)
{
    return s.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
}

// f is set from the name even when the forum's files then fail to load; the store opens the files
// fichierForum gives for it.
bool ouvrir(Invocation &inv, ToolRegistry &r, const QString &nom, TUnForum *&f, TMonForum &store)
{
    f = r.forum(nom);
    if (!f) {
        inv.err << "error: no subscribed forum " << nom << Qt::endl;
        return false;
    }
    store.Ouvrir(f, ForumFichiers{r->fichierForum(*f, QString())});
    if (!store.estCharge()) {
        inv.err << "error: the forum's files could not be read" << Qt::endl;
        return false;
    }
    return true;
}

// Reports only; the store is read-only and nothing is saved.
int rulesTest(Invocation &inv)
{
    if (inv.args.size() != 1)
        return inv.usageError(QStringLiteral("rules test FORUM"));
    ToolRegistry r(inv);
    TUnForum *f = nullptr;
    TMonForum store(inv.ctx);
    store.LectureSeule = true;
    if (!ouvrir(inv, r, inv.args[0], f, store))
        return 1;
    const TReglesMessages &rules = r->ReglesMessages;
    for (int i = 0; i < store.count(); ++i) {
        const TUnMessageMem *m = store.MessageSelonIndice(i);
        // Only messages in state emNormal are shown; a deleted flag is still reported.
        if (!m || m->Etat != emNormal)
            continue;
        const TMessageRegle mr = messageRegle(*m, &store);
        QStringList matched;
        // Rules are matched one by one here, while actions, style, deletion and body loading come
        // from the combined queries below.
        for (const TUneRegleMessage &rule : rules.regles())
            if (rules.Matches(f->Serveur, f->Numero, rule, mr))
                matched << rule.Nom;
        const TStyleRegle style = rules.StyleFor(f->Serveur, f->Numero, mr, -1);
        inv.out << m->Numero << ' ' << uneLigne(fromSystemBytes(m->MessageID())) << " | " << uneLigne(mr.De) << " | "
                << uneLigne(mr.Sujet) << (m->Supprime ? " (deleted)" : "") << "\n  rules: " << (matched.isEmpty() ? QStringLiteral("-") : matched.join(QStringLiteral(", ")))
                << "\n  actions: " << actionsText(rules.ActionsFor(f->Serveur, f->Numero, mr))
                << (rules.AnyDelete(f->Serveur, f->Numero, mr) ? " (deleted on arrival)" : "")
                << "\n  body: " << (rules.LoadBody(f->Serveur, f->Numero, true, mr) ? "load" : "skip");
        // Style details print only when a rule gave one; colours are hex without a prefix, "-"
        // when not set.
        if (style.trouve)
            inv.out << "\n  style: colour " << (style.aCouleur ? QString::number(style.couleur, 16) : QStringLiteral("-"))
                    << " background " << (style.aCouleurFond ? QString::number(style.couleurFond, 16) : QStringLiteral("-"))
                    << " font " << style.style;
        inv.out << "\n";
    }
    return 0;
}

int rulesApply(Invocation &inv)
{
    if (inv.args.size() != 2)
        return inv.usageError(QStringLiteral("rules apply FORUM RULE"));
    ToolRegistry r(inv);
    const TReglesMessages &rules = r->ReglesMessages;
    const TUneRegleMessage *rule = nullptr;
    // Names compare case-insensitively; if several match, the last one in the list is used.
    for (const TUneRegleMessage &x : rules.regles())
        if (x.Nom.compare(inv.args[1], Qt::CaseInsensitive) == 0)
            rule = &x;
    if (!rule) {
        inv.err << "error: no rule named " << inv.args[1] << Qt::endl;
        return 1;
    }
    TUnForum *f = nullptr;
    TMonForum store(inv.ctx);
    if (!ouvrir(inv, r, inv.args[0], f, store))
        return 1;
    const int n = ApplyToForum(rules, *rule, store, f->Serveur, f->Numero);
    // The count is inserted into the program's own resource text.
    inv.out << rsf("[princ108]Nombre de messages modifiés par la règle : %d", {n}) << Qt::endl;
    // The forum is saved only when at least one message changed, so an apply that matches nothing
    // leaves its files untouched.
    if (n > 0 && !store.Fermer()) {
        inv.err << "error: the forum could not be saved" << Qt::endl;
        return 1;
    }
    return 0;
}

int rules(Invocation &inv)
{
    const QString usage = QStringLiteral("rules list | add NAME ... | test FORUM | apply FORUM RULE");
    if (inv.args.isEmpty())
        return inv.usageError(usage);
    // The subcommand is removed from inv.args, so each handler sees only its own arguments.
    const QString sub = inv.args.takeFirst();
    if (sub == QStringLiteral("list"))
        return rulesList(inv);
    if (sub == QStringLiteral("add"))
        return rulesAdd(inv);
    if (sub == QStringLiteral("test"))
        return rulesTest(inv);
    if (sub == QStringLiteral("apply"))
        return rulesApply(inv);
    return inv.usageError(usage);
}

} // namespace

VOSTREL_TOOL_COMMAND("rules", "rules list | add NAME [criteria] [--actions ...] | test FORUM | apply FORUM RULE", rules);

} // namespace vostrel::tool
