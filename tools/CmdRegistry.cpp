// The server registry on the command line: dump-registry, add-server, subscribe, unsubscribe.
// Each command loads the working root's registry, acts, and saves it as the program would.
#include "ToolCommand.h"
#include "ToolRegistry.h"

#include "shell/DateUtil.h"
#include "store/ListFile.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace vostrel::tool {

namespace {

// Runs the registry commands dump-registry, add-server, subscribe and unsubscribe. dump-registry
// opens the registry read-only and prints the default server, every server, every forum and every
// multi-forum record as indented key=value lines, with texts escaped onto one line and passwords
// shown only as set or unset. add-server parses and checks every argument before it loads the
// registry, then allocates a code and saves. subscribe and unsubscribe share one routine that
// finds the server and group and saves after a change. oneLine escapes CR, LF and tab as backslash
// sequences.
QString oneLine(QString s)
{
    return s.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")).replace(u'\t', QStringLiteral("\\t"));
}

// Passwords are never printed, only whether one is stored.
QString secret(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("unset") : QStringLiteral("set");
}

// A date of zero or less prints as "0" rather than as a converted date.
QString date(double days)
{
    return days > 0 ? dates::toIsoText(dates::fromDays(days)) : QStringLiteral("0");
}

// A negative Code marks the default server; booleans print as 1 or 0 through b.
void dumpServer(QTextStream &o, const TUnServeur &s)
{
    const auto b = [](bool x) { return x ? 1 : 0; };
    o << "server " << s.Code << (s.Code < 0 ? " (default)" : "") << "\n"
      << "  Adresse=" << s.Adresse << "\n  Port=" << s.Port << "\n  SSL=" << b(s.SSL)
      << "\n  EmpreinteTLS=" << s.EmpreinteTLS << "\n  StartTLS=" << s.StartTLS << "\n  Compression=" << b(s.Compression)
      << "\n  ProfondeurPipeline=" << s.ProfondeurPipeline << "\n  NomLocal=" << oneLine(s.NomLocal) << "\n  Nom=" << oneLine(s.Nom)
      << "\n  Organisation=" << oneLine(s.Organisation) << "\n  Email=" << s.Email << "\n  ReplyTo=" << s.ReplyTo
      << "\n  Signature=" << oneLine(s.Signature) << "\n  SignatureDefaut=" << b(s.SignatureDefaut)
      << "\n  SignatureAleatoire=" << b(s.SignatureAleatoire) << "\n  XFace=" << oneLine(s.XFace)
      << "\n  XFaceDefaut=" << b(s.XFaceDefaut) << "\n  LoginRequis=" << b(s.LoginRequis) << "\n  Login=" << s.Login
      << "\n  MotDePasse=" << secret(s.MotDePasse) << "\n  ServeurSMTP=" << s.ServeurSMTP << "\n  PortSMTP=" << s.PortSMTP
      << "\n  EmailCourrier=" << s.EmailCourrier << "\n  NumeroICQ=" << s.NumeroICQ
      << "\n  DateNouveauxForums=" << date(s.DateNouveauxForums) << "\n  Ordre=" << s.Ordre << "\n  Marque=" << b(s.Marque)
      << "\n  NouveauxForums=" << b(s.NouveauxForums) << "\n  ChercherNouveauxForums=" << b(s.ChercherNouveauxForums)
      << "\n  EntetesDefaut=" << b(s.EntetesDefaut) << "\n  EnteteDate=" << b(s.EnteteDate)
      << "\n  EnteteMessageID=" << b(s.EnteteMessageID) << "\n  DomaineIDAuto=" << b(s.DomaineIDAuto)
      << "\n  DomaineID=" << s.DomaineID << "\n  EncoderFrom=" << b(s.EncoderFrom)
      << "\n  Formulation=" << oneLine(s.Formulation) << "\n  FormulationDefaut=" << b(s.FormulationDefaut)
      << "\n  FormulationAleatoire=" << b(s.FormulationAleatoire) << "\n  IgnorerSynchro=" << b(s.IgnorerSynchro)
      << "\n  Charsets=" << oneLine(s.Charsets) << "\n  CharsetToujours=" << b(s.CharsetToujours) << "\n";
}

// Same key=value layout as dumpServer; TypeSynchro is cast to int so it prints as a number.
void dumpForum(QTextStream &o, const TUnForum &f)
{
    const auto b = [](bool x) { return x ? 1 : 0; };
    o << "forum " << f.Numero << " " << oneLine(f.Nom) << "\n"
      << "  Serveur=" << f.Serveur << "\n  Abonne=" << b(f.Abonne) << "\n  NomLocal=" << oneLine(f.NomLocal)
      << "\n  Statut=" << f.Statut << "\n  Description=" << oneLine(f.Description) << "\n  Ordre=" << f.Ordre
      << "\n  Separateur=" << b(f.Separateur) << "\n  HorsListe=" << b(f.HorsListe) << "\n  Nouveau=" << b(f.Nouveau)
      << "\n  DernierMessageLocal=" << f.DernierMessageLocal << "\n  DernierMessageXOver=" << f.DernierMessageXOver
      << "\n  PlusGrandNumero=" << f.PlusGrandNumero << "\n  Total=" << f.Total << "\n  NonLu=" << f.NonLu
      << "\n  NbSynchro=" << f.NbSynchro << "\n  TypeSynchro=" << int(f.TypeSynchro)
      << "\n  ParcoursCtrlU=" << b(f.ParcoursCtrlU) << "\n  JoursStockage=" << f.JoursStockage
      << "\n  GarderSuivi=" << b(f.GarderSuivi) << "\n  SupprimerNonLu=" << b(f.SupprimerNonLu)
      << "\n  TailleMaxi=" << f.TailleMaxi << "\n  ConfirmerScission=" << b(f.ConfirmerScission)
      << "\n  IdentitePropre=" << b(f.IdentitePropre) << "\n  NomUtilisateur=" << oneLine(f.NomUtilisateur)
      << "\n  Organisation=" << oneLine(f.Organisation) << "\n  Email=" << f.Email << "\n  ReplyTo=" << f.ReplyTo
      << "\n  EntetesPlus=" << oneLine(f.EntetesPlus) << "\n  XFaceServeur=" << b(f.XFaceServeur)
      << "\n  XFace=" << oneLine(f.XFace) << "\n  SignatureDefaut=" << b(f.SignatureDefaut)
      << "\n  SignatureAleatoire=" << b(f.SignatureAleatoire) << "\n  Signature=" << oneLine(f.Signature)
      << "\n  FormulationDefaut=" << b(f.FormulationDefaut) << "\n  FormulationAleatoire=" << b(f.FormulationAleatoire)
      << "\n  Formulation=" << oneLine(f.Formulation) << "\n  LoginRequis=" << b(f.LoginRequis) << "\n  Login=" << f.Login
      << "\n  MotDePasse=" << secret(f.MotDePasse) << "\n  Couleurs=" << f.Couleurs << "\n  Charsets=" << oneLine(f.Charsets)
      << "\n  CharsetToujours=" << b(f.CharsetToujours) << "\n  Reserve=" << f.Reserve << "\n";
}

int dumpRegistry(Invocation &inv)
{
    ToolRegistry tools(inv, true);  // a dump changes nothing
    TMonServeur &reg = *tools;
    // The first line starts with ';' and names the secret store's kind, or "none" when there is no
    // store.
    inv.out << "; secrets: " << (reg.secretStore() ? reg.secretStore()->kind() : QStringLiteral("none")) << "\n";
    // The default server comes first, then the servers in index order.
    dumpServer(inv.out, reg.ServeurDefaut());
    for (int i = 0; i < reg.NbServeur(); ++i)
        dumpServer(inv.out, *reg.ServeurSelonIndex(i));
    for (int i = 0; i < reg.NbForums(); ++i)
        dumpForum(inv.out, *reg.Forum(i));
    for (int i = 0; i < reg.MultiForums().count(); ++i) {
        const TUnMultiForums &e = reg.MultiForums().at(i);
        // Each multi-forum record prints on one line with its server, Message-ID, forum, number,
        // read flag and date.
        inv.out << "multi " << e.Serveur << " " << QString::fromUtf8(e.MessageID) << " forum=" << e.Forum
                << " numero=" << e.Numero << " lu=" << (e.Lu ? 1 : 0) << " date=" << date(e.Date) << "\n";
    }
    return 0;
}

int addServer(Invocation &inv)
{
    const QString usage = QStringLiteral(
        "add-server HOST [--port N] [--ssl] [--login USER [--password-stdin]] [--name LOCALNAME] [--pin SHA256]"
        " [--starttls 0|1|2] [--no-compress] [--pipeline N]");
    QStringList args = inv.args;
    // The host must come first; an option in its place is a usage error.
    if (args.isEmpty() || args.first().startsWith(QStringLiteral("--")))
        return inv.usageError(usage);
    TUnServeur s;
    // Trimmed and lowercased before the check, so mixed-case input is stored in lower case.
    s.Adresse = args.takeFirst().trimmed().toLower();
    // A host starts with a letter or digit and may then hold dots, colons, brackets and hyphens;
    // it ends with a letter, digit or ']'. A single character also matches.
    static const QRegularExpression hote(QStringLiteral("^[a-z0-9]([a-z0-9.:\\[\\]-]*[a-z0-9\\]])?$"));
    if (!hote.match(s.Adresse).hasMatch()) {
        inv.err << "error: not a host name: " << s.Adresse << Qt::endl;
        return 2;
    }
    int port = 0;
    bool passwordFromStdin = false;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        // Taken before the option's value, so an option that needs a value but comes last falls to
        // the usage error.
        const bool hasValue = !args.isEmpty();
        if (opt == QStringLiteral("--ssl"))
            s.SSL = true;
        else if (opt == QStringLiteral("--password-stdin"))
            passwordFromStdin = true;
        else if (opt == QStringLiteral("--port") && hasValue)
            port = args.takeFirst().toInt();
        else if (opt == QStringLiteral("--login") && hasValue)
            s.Login = args.takeFirst();
        else if (opt == QStringLiteral("--name") && hasValue)
            s.NomLocal = args.takeFirst();
        else if (opt == QStringLiteral("--pin") && hasValue)
            s.EmpreinteTLS = args.takeFirst().remove(u':').toLower();
        else if (opt == QStringLiteral("--starttls") && hasValue)
            s.StartTLS = args.takeFirst().toInt();
        else if (opt == QStringLiteral("--no-compress"))
            s.Compression = false;
        else if (opt == QStringLiteral("--pipeline") && hasValue)
            s.ProfondeurPipeline = args.takeFirst().toInt();
        else
            return inv.usageError(usage);
    }
    // Port must be 0 to 65535, where 0 means default; StartTLS 0 to 2; pipeline depth 1 to 64. A
    // non-numeric --pipeline becomes 0 and is refused here.
    if (port < 0 || port > 65535 || s.StartTLS < 0 || s.StartTLS > 2 || s.ProfondeurPipeline < 1
        || s.ProfondeurPipeline > 64)
        return inv.usageError(usage);
    // Example: --ssl with no --port gives 563, neither gives 119.
    s.Port = port ? port : (s.SSL ? 563 : 119);
    // After the colons are stripped, exactly 64 lowercase hex digits must remain.
    if (!s.EmpreinteTLS.isEmpty() && !QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(s.EmpreinteTLS).hasMatch()) {
        inv.err << "error: --pin takes a SHA-256 fingerprint (64 hex digits)" << Qt::endl;
        return 2;
    }
    // A login is marked as required exactly when --login was given.
    s.LoginRequis = !s.Login.isEmpty();
    if (passwordFromStdin) {
        QFile in;
        // Only the first line of stdin is read, with CR and LF removed; an empty stdin leaves the
        // password empty.
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 1;
        s.MotDePasse = QString::fromUtf8(in.readLine()).remove(u'\r').remove(u'\n');
    }
    // Without --name, the local name is the address.
    if (s.NomLocal.isEmpty())
        s.NomLocal = s.Adresse;

    // The registry is loaded only after every argument has passed, so a bad command changes
    // nothing on disk.
    ToolRegistry tools(inv);
    TMonServeur &reg = *tools;
    // The address is compared after lowercasing, so case alone does not make a second entry.
    if (const TUnServeur *existing = reg.ServeurSelonAdresse(s.Adresse)) {
        inv.err << "error: server already registered as " << existing->Code << Qt::endl;
        return 1;
    }
    const int code = reg.NouveauCodeServeur();
    // Codes above 9999 are refused and nothing is saved.
    if (code > 9999) {
        inv.err << "error: no server code left" << Qt::endl;
        return 1;
    }
    reg.EnregistrerServeur(code, s, false);
    if (!reg.enregistrer()) {
        inv.err << "error: the registry could not be saved" << Qt::endl;
        return 1;
    }
    // Prints the new code and address.
    inv.out << "server " << code << " " << s.Adresse << "\n";
    return 0;
}

int subscription(Invocation &inv, bool subscribe)
{
    const QString usage = subscribe ? QStringLiteral("subscribe SERVER GROUP") : QStringLiteral("unsubscribe SERVER GROUP");
    // Exactly two arguments: server and group.
    if (inv.args.size() != 2)
        return inv.usageError(usage);
    ToolRegistry tools(inv);
    TMonServeur &reg = *tools;
    // The server argument is resolved by ToolRegistry::server.
    TUnServeur *s = tools.server(inv.args[0]);
    if (!s) {
        inv.err << "error: unknown server " << inv.args[0] << Qt::endl;
        return 1;
    }
    const QString group = inv.args[1];
    TUnForum *f = reg.ForumSelonNom(s->Code, group);
    // The two-argument lookup is what the messages here treat as subscribed; a hit needs no change
    // and returns 0 without saving.
    if (subscribe) {
        if (f) {
            inv.out << "forum " << f->Numero << " " << f->Nom << " (already subscribed)\n";
            return 0;
        }
        // When the server's group list file exists and loads, the group is looked up again with
        // the extra true argument, and a forum found there is subscribed through Abonner.
        // Otherwise CreerForum makes a new one. Either failure returns 1 with no message.
        if (QFile::exists(reg.cheminListeForums(s->Code)) && reg.ChargerListeForums(s->Code))
            f = reg.ForumSelonNom(s->Code, group, true);
        if (f) {
            if (!reg.Abonner(f->Numero, true))
                return 1;
        } else if (!(f = reg.CreerForum(s->Code, group))) {
            return 1;
        }
    } else {
        if (!f) {
            inv.err << "error: not subscribed to " << group << Qt::endl;
            return 1;
        }
        // The result of Abonner is not checked; the registry is saved regardless.
        reg.Abonner(f->Numero, false);
    }
    if (!reg.enregistrer()) {
        inv.err << "error: the registry could not be saved" << Qt::endl;
        return 1;
    }
    // Prints the forum number and its name escaped onto one line.
    inv.out << (subscribe ? "forum " : "unsubscribed ") << f->Numero << " " << oneLine(f->Nom) << "\n";
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("dump-registry", "dump-registry", dumpRegistry);
VOSTREL_TOOL_COMMAND("add-server",
                     "add-server HOST [--port N] [--ssl] [--login USER [--password-stdin]] [--name LOCALNAME] [--pin SHA256]",
                     addServer);
// Both lambdas call the shared routine, choosing subscribe or unsubscribe.
VOSTREL_TOOL_COMMAND("subscribe", "subscribe SERVER GROUP", [](Invocation &inv) { return subscription(inv, true); });
VOSTREL_TOOL_COMMAND("unsubscribe", "unsubscribe SERVER GROUP", [](Invocation &inv) { return subscription(inv, false); });

} // namespace vostrel::tool
