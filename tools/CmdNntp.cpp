// The NNTP session on the command line: group, overview, article, post, group list, new groups.
// The server is a registered one (--server CODE|HOST) or given by --host/--port/--tls/--user;
// a password is read from standard input (--password-stdin), never from the command line.
#include "ToolCommand.h"
#include "NntpRunner.h"
#include "ToolRegistry.h"

#include "shell/DateUtil.h"
#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/NntpGrammar.h"
#include "transport/NntpReply.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace vostrel::tool {

namespace {

// The single usage text, used both for the registration and for every usageError in run.
const char *const kUsage =
    "nntp [--server CODE|HOST | --host HOST [--port N] [--tls] [--pin SHA256] [--user USER --password-stdin]]"
    " [--starttls never|offered|required] [--no-compress] [--pipeline N]"
    " [--group NAME] [--timeout SECONDS] [--max NUMBERS] group NAME | xover FIRST-[LAST] | article NUMBER|<ID> | post FILE"
    " | list | newgroups DATE | capabilities";

// Fixed codes for the one server and the one forum of a run. parseOptions stamps them on the
// settings, and the findServer/findForum lambdas answer only for them.
constexpr int kServer = 1;
constexpr int kForum = 1;

// Server and forum settings come either from the command-line flags or from the registry. rest
// holds the command word and its arguments.
struct Options {
    NntpServerSettings server;
    NntpForumSettings forum;
    int timeoutSeconds = 60;
    // The default is the client's overview ceiling; --max replaces it.
    qint64 maxNumbers = TNntpCliPlus::kPlafondXOver;  // most article numbers one overview asks for
    QStringList rest;
};

bool parseOptions(Invocation &inv, Options &o)
{
    QStringList a = inv.args;
    QString serverArg;
    bool passwordStdin = false;
    bool haveHost = false;
    std::optional<TModeStartTls> startTls;
    std::optional<bool> compression;
    std::optional<int> pipeline;
    // Only the leading "--" words are options. The first other word starts the command, and
    // everything after it is left in rest.
    while (!a.isEmpty() && a.first().startsWith(QStringLiteral("--"))) {
        const QString opt = a.takeFirst();
        // An option given without a following value reads it as an empty string.
        const auto value = [&]() { return a.isEmpty() ? QString() : a.takeFirst(); };
        if (opt == QStringLiteral("--server")) {
            serverArg = value();
        } else if (opt == QStringLiteral("--host")) {
            o.server.host = value();
            haveHost = true;
        } else if (opt == QStringLiteral("--port")) {
            // A value that does not parse gives port 0.
            o.server.port = quint16(value().toUShort());
        } else if (opt == QStringLiteral("--tls")) {
            o.server.tls = true;
            // The port changes only if it is 119 at this point, so order matters. "--port 8119
            // --tls" keeps 8119, while "--tls --port 119" ends at 119.
            if (o.server.port == 119)
                o.server.port = 563;
        } else if (opt == QStringLiteral("--pin")) {
            o.server.pinnedSha256 = value();
        } else if (opt == QStringLiteral("--user")) {
            o.server.login = value();
            o.server.loginRequired = true;
        } else if (opt == QStringLiteral("--password-stdin")) {
            passwordStdin = true;
        } else if (opt == QStringLiteral("--starttls")) {
            // --starttls, --no-compress and --pipeline are held in optionals and applied at the
            // end. That way they also override the settings of a registered server.
            const QString v = value();
            if (v == QStringLiteral("never"))
                startTls = mstJamais;
            else if (v == QStringLiteral("offered"))
                startTls = mstSiPropose;
            else if (v == QStringLiteral("required"))
                startTls = mstExige;
            else {
                inv.err << "error: --starttls takes never, offered or required" << Qt::endl;
                return false;
            }
        } else if (opt == QStringLiteral("--no-compress")) {
            compression = false;
        } else if (opt == QStringLiteral("--pipeline")) {
            bool ok = false;
            pipeline = value().toInt(&ok);
            if (!ok || *pipeline < 1 || *pipeline > 64) {
                inv.err << "error: --pipeline needs a number from 1 to 64" << Qt::endl;
                return false;
            }
        } else if (opt == QStringLiteral("--group")) {
            o.forum.nom = value().toUtf8();
        } else if (opt == QStringLiteral("--timeout")) {
            // A non-numeric value gives 0 seconds.
            o.timeoutSeconds = value().toInt();
        } else if (opt == QStringLiteral("--max")) {
            bool ok = false;
            o.maxNumbers = value().toLongLong(&ok);
            if (!ok || o.maxNumbers < 1) {
                inv.err << "error: --max needs a positive number" << Qt::endl;
                return false;
            }
        } else {
            inv.err << "unknown option " << opt << Qt::endl;
            return false;
        }
    }
    o.rest = a;
    if (!serverArg.isEmpty()) {
        // When --server is given, o.server is replaced wholesale from the registry, so any --host,
        // --port, --tls, --pin or --user given alongside it is dropped.
        ToolRegistry tools(inv, true);  // reading only
        TMonServeur &reg = *tools;
        const TUnServeur *s = tools.server(serverArg);
        if (!s || s->Code < 0) {
            inv.err << "error: no registered server " << serverArg << Qt::endl;
            return false;
        }
        o.server = NntpServerSettings::from(*s);
        // If the --group name is found under that server, its registry settings replace the forum
        // settings. Otherwise only the name is kept.
        if (!o.forum.nom.isEmpty())
            if (const TUnForum *f = reg.ForumSelonNom(s->Code, QString::fromUtf8(o.forum.nom)))
                o.forum = NntpForumSettings::from(*f);
        reg.setActive(false);
    } else if (!haveHost) {
        inv.err << "error: --server or --host is needed" << Qt::endl;
        return false;
    }
    // The password is the first line of stdin, trimmed. It is read after the registry load, so it
    // overrides a stored password. If stdin cannot be opened, the password is left as it was.
    if (passwordStdin) {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            o.server.password = QString::fromUtf8(in.readLine()).trimmed();
    }
    if (startTls)
        o.server.startTls = *startTls;
    if (compression)
        o.server.compression = *compression;
    if (pipeline)
        o.server.profondeurPipeline = *pipeline;
    // The code is stamped after the registry copy, so the client always looks up server kServer
    // and forum kForum.
    o.server.code = kServer;
    o.forum.numero = kForum;
    o.forum.serveur = kServer;
    return true;
}

int run(Invocation &inv)
{
    Options o;
    // parseOptions has already printed its reason, so this only sets exit code 2.
    if (!parseOptions(inv, o))
        return 2;
    if (o.rest.isEmpty())
        return inv.usageError(QString::fromLatin1(kUsage));
    const QString what = o.rest.takeFirst();

    TNntpCliPlus s;
    // The timeout is given in seconds and the client takes milliseconds.
    s.setTimeout(o.timeoutSeconds * 1000);
    s.setPlafondXOver(o.maxNumbers);
    // Both lambdas copy o at call time, so a group name set later (by the group command or taken
    // from a posted article) is what the client receives.
    s.findServer = [&o](int code) { return code == kServer ? std::optional(o.server) : std::nullopt; };
    s.findForum = [&o](int n) { return n == kForum ? std::optional(o.forum) : std::nullopt; };
    Runner r(inv);
    // Each article or overview line goes to stdout followed by CRLF.
    QObject::connect(&s, &TNntpCli::OnMessageLine, [&](QByteArrayView line) {
        writeOut(line);
        writeOut("\r\n");
    });
    // Failures common to every command.
    const auto failed = [&](TNntpRequest rq, quint16 err) {
        if (r.finished() || err == 0 || rq == nntpQuit || rq == nntpAbort)
            return false;
        r.fail(s, rq, err);
        return true;
    };

    // group and xover share this path. For group the range stays empty, so the GROUP reply is
    // printed and the run ends. xover needs --group and a valid range.
    if (what == QStringLiteral("group") || what == QStringLiteral("xover")) {
        QByteArray range;
        if (what == QStringLiteral("group")) {
            if (o.rest.size() != 1)
                return inv.usageError(QString::fromLatin1(kUsage));
            o.forum.nom = o.rest.first().toUtf8();
        } else {
            if (o.rest.size() != 1 || o.forum.nom.isEmpty())
                return inv.usageError(QString::fromLatin1(kUsage));
            range = o.rest.first().toUtf8();
            if (!nntp::isRange(range)) {
                inv.err << "error: not a range: " << o.rest.first() << Qt::endl;
                return 2;
            }
        }
        // "100-" splits into "100" and an empty string, and "100" into one part only.
        const QList<QByteArray> bounds = range.split('-');
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (failed(rq, err))
                return;
            if (rq == nntpGroup) {
                inv.err << "group " << QString::fromUtf8(s.GroupName()) << ": estimated " << s.ArticleEstimated()
                        << ", first " << s.ArticleFirst() << ", last " << s.ArticleLast() << Qt::endl;
                if (range.isEmpty()) {
                    writeOut(QByteArray(s.LastResponse() + "\n"));
                    r.finish(s, 0);
                    return;
                }
                const qint64 first = bounds.value(0).toLongLong();
                // For example, "100" asks for 100 to 100, "100-120" for 100 to 120, and "100-" for
                // 100 up to the group's last article.
                const qint64 last = bounds.size() == 1 ? first
                    : bounds[1].isEmpty()               ? s.ArticleLast()
                                                        : bounds[1].toLongLong();
                s.setMemoAction(aecRien);
                // With a ceiling of 1000, the range 100-5000 spans 4901 numbers, so this notice is
                // printed. This line only prints the notice.
                if (last - first + 1 > s.PlafondXOver())
                    inv.err << "asking for the newest " << s.PlafondXOver() << " numbers only" << Qt::endl;
                // If the overview cannot be sent, the run fails with NetError::NotReady.
                if (!s.XOverDeA(first, last))
                    r.fail(s, nntpXOver, quint16(NetError::NotReady));
            } else if (rq == nntpXOver && !s.RequestDoneChaineXOver()) {
                if (s.XOverInterrompu())
                    inv.err << "stopped after " << s.TranchesVidesMax() << " empty chunks in a row" << Qt::endl;
                inv.err << s.NbMessageXOver() << " overview lines" << Qt::endl;
                r.finish(s, 0);
            }
        });
        // The starter lambda issues the first request, and for group the empty range is passed.
        return r.run(s, [&] { return s.LireXOver(kServer, kForum, range, false); });
    }

    if (what == QStringLiteral("article")) {
        if (o.rest.size() != 1)
            return inv.usageError(QString::fromLatin1(kUsage));
        const QString arg = o.rest.first();
        bool isNumber = false;
        // An argument that does not parse as a number, such as "<id@host>", is looked up as a
        // Message-ID. A number also needs --group.
        const qint64 number = arg.toLongLong(&isNumber);
        if (isNumber && o.forum.nom.isEmpty())
            return inv.usageError(QString::fromLatin1(kUsage));
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (failed(rq, err))
                return;
            if (rq == nntpArticleByNumber || rq == nntpArticleByID) {
                // The header summary goes to stderr, while the article lines reach stdout through
                // OnMessageLine. The IP is printed low byte first, as in the forum dump.
                inv.err << "Message-ID: " << QString::fromUtf8(s.MessageID()) << "\nNewsgroups: "
                        << QString::fromUtf8(s.Newsgroups()) << "\nReferences: " << QString::fromUtf8(s.RefMessagePere())
                        << "\nXref: " << QString::fromUtf8(s.RefMessage()) << "\nheader bytes: " << s.TailleEntete()
                        << "\nposting IP: " << QString::number(s.DerniereIP() & 0xff) << '.'
                        << ((s.DerniereIP() >> 8) & 0xff) << '.' << ((s.DerniereIP() >> 16) & 0xff) << '.'
                        << (s.DerniereIP() >> 24) << Qt::endl;
                r.finish(s, 0);
            }
        });
        return r.run(s, [&] {
            return isNumber ? s.LireArticle(kServer, kForum, false, 0, nullptr, number)
                            : s.ArticleSelonID(kServer, arg.toUtf8(), nullptr);
        });
    }

    if (what == QStringLiteral("post")) {
        if (o.rest.size() != 1)
            return inv.usageError(QString::fromLatin1(kUsage));
        QFile file(o.rest.first());
        if (!file.open(QIODevice::ReadOnly)) {
            inv.err << "error: cannot read " << o.rest.first() << Qt::endl;
            return 1;
        }
        // Without --group, the target group is taken from the article itself.
        if (o.forum.nom.isEmpty()) {
            // The first group of the article's Newsgroups header.
            for (const QByteArray &line : file.peek(64 * 1024).split('\n')) {
                if (line.trimmed().isEmpty())
                    break;
                if (line.toLower().startsWith("newsgroups:")) {
                    o.forum.nom = line.mid(11).split(',').value(0).trimmed();
                    break;
                }
            }
            if (o.forum.nom.isEmpty()) {
                inv.err << "error: no --group and no Newsgroups header" << Qt::endl;
                return 1;
            }
        }
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (failed(rq, err))
                return;
            if (rq == nntpPost) {
                writeOut(QByteArray(s.LastResponse() + "\n"));
                r.finish(s, 0);
            }
        });
        return r.run(s, [&] { return s.Poster(kServer, kForum, &file); });
    }

    if (what == QStringLiteral("capabilities")) {
        if (!o.rest.isEmpty())
            return inv.usageError(QString::fromLatin1(kUsage));
        // Completions here only report failures; the output comes from OnNegociee once the
        // connection is negotiated.
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) { failed(rq, err); });
        QObject::connect(&s, &TNntpCliPlus::OnNegociee, [&] {
            // Once a failure has finished the run, no capabilities are printed.
            if (r.finished())
                return;
            for (const QByteArray &l : s.Capacites().lignes)
                writeOut(QByteArray(l + "\n"));
            // "implicit" means TLS from connect time (Ssl), as opposed to TLS reached through
            // STARTTLS.
            const QString tls = !s.TlsActif() ? QStringLiteral("no")
                : s.Ssl()                    ? QStringLiteral("yes (implicit)")
                                             : QStringLiteral("yes (STARTTLS)");
            writeOut(QStringLiteral("tls: %1\ncompression: %2\npipeline: %3\nreader: %4\noverview: %5\n")
                         .arg(tls, s.CompressionActive() ? QStringLiteral("deflate") : QStringLiteral("no"))
                         .arg(s.ProfondeurPipeline())
                         .arg(s.Capacites().reader ? QStringLiteral("yes") : QStringLiteral("after MODE READER"),
                              s.Capacites().over ? QStringLiteral("OVER") : QStringLiteral("XOVER"))
                         .toUtf8());
            // The certificate line appears only when a peer fingerprint is known.
            if (!s.PeerFingerprint().isEmpty())
                writeOut(QByteArray("certificate: " + s.PeerFingerprint().toLatin1() + "\n"));
            r.finish(s, 0);
        });
        return r.run(s, [&] { return s.Connecter(kServer); });
    }

    if (what == QStringLiteral("list") || what == QStringLiteral("newgroups")) {
        if (what == QStringLiteral("newgroups")) {
            if (o.rest.size() != 1)
                return inv.usageError(QString::fromLatin1(kUsage));
            // Unlike put-body's DATE, only text dates are accepted here and a bare day count is
            // refused. The date is stored on o.server before the run, so findServer passes it on.
            const auto when = dates::parseText(o.rest.first());
            if (!when) {
                inv.err << "error: not a date: " << o.rest.first() << Qt::endl;
                return 2;
            }
            o.server.dateNouveauxForums = dates::toDays(*when);
        } else if (!o.rest.isEmpty()) {
            return inv.usageError(QString::fromLatin1(kUsage));
        }
        const TNntpRequest wanted = what == QStringLiteral("list") ? nntpList : nntpNewGroups;
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (failed(rq, err))
                return;
            if (rq == wanted) {
                // The same count is printed for both list and newgroups.
                inv.err << s.NbNouveauxGroups() << " lines" << Qt::endl;
                r.finish(s, 0);
            }
        });
        return r.run(s, [&] {
            return wanted == nntpList ? s.ListeGroupes(kServer, nullptr) : s.NouveauxGroupes(kServer, nullptr);
        });
    }
    // Any other command word, or none that matches, prints the usage text.
    return inv.usageError(QString::fromLatin1(kUsage));
}

} // namespace

VOSTREL_TOOL_COMMAND("nntp", kUsage, run);

} // namespace vostrel::tool
