// The session beyond the baseline, in two figures.
//
// Compression: a local server serves the seeded 100,000-line overview (FastNntpServer.h's
// Overview) in the program's chunks of 500, raw or through COMPRESS DEFLATE (zlib on the server
// thread, each reply flushed). Two clients, each run plain and compressed:
//   transport  the session receives every line and parses it with OverviewReader;
//   client     a refresh of the forum as the open forum (BancSynchro.h): parsing, 20 rules,
//              threading and the store, as the program does it (the save left out).
// Counters: wire bytes over uncompressed bytes, and the client thread's CPU per line; the ratios
// of the compressed runs to the plain ones (the least CPU of the repetitions) are printed at the end.
//
// Pipelining: 1,000 articles of about 4 KB in a fresh group of the INN test server, fetched by
// number through a proxy that holds every piece 20 ms in each direction, one command at a time
// (depth 1) and with 8 commands in flight; the rate ratio is printed at the end. Needs the test
// servers (scripts/test-servers.sh start); skipped without them.
//   build/bench/bench_nntp_extensions
#include "BancSynchro.h"
#include "FastNntpServer.h"
#include "transport/NntpCliPlus.h"
#include "transport/OverviewReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QPointer>
#include <QProcess>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>

using namespace vostrel;

namespace {

// Each overview benchmark expects exactly this many lines back, and each per-line CPU figure
// divides by it.
constexpr int kLines = 100000;

// ---- an overview server that speaks COMPRESS DEFLATE --------------------------------------------

class DeflateServer {
public:
    // The listening socket and m_port are set up before the thread starts, so serve() already has
    // a valid m_listen when it first calls accept.
    explicit DeflateServer(const benchnntp::Overview &o) : m_o(o)
    {
        m_listen = benchnntp::ecouteLocale(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down and closing the listening socket makes the blocking accept fail, so serve()
    // returns and the join can finish. A connection still being served holds the join until its
    // client closes.
    ~DeflateServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    // The count is atomic because the server thread increments it and the benchmark thread reads
    // it.
    int compressedSessions() const { return m_compresses; }

private:
    // Every connection of a run sends the same replies in the same order: the compressed bytes of
    // the first are kept and sent again, so the server's deflate does not pace the client.
    struct Reponse {
        // clair holds a reply as plain text, and compresse holds the deflate bytes that were sent
        // for it.
        std::string clair, compresse;
    };
    // The one server thread serves connections one after another, so they share this cache without
    // locking. Entries are indexed by a reply's position among the compressed replies of a
    // connection.
    std::vector<Reponse> m_cache;

    // on becomes true once COMPRESS DEFLATE has been answered and both zlib streams have
    // initialised. position counts the replies sent since then.
    struct Conn {
        int fd;
        std::vector<Reponse> *cache = nullptr;
        size_t position = 0;
        bool on = false;
        // in inflates what the client sends and out deflates what the server sends. Both are raw
        // deflate streams (window bits -15), with no zlib header.
        z_stream in{}, out{};
        // Both streams are ended only when on is set.
        ~Conn()
        {
            if (on) {
                inflateEnd(&in);
                deflateEnd(&out);
            }
        }
        // Before compression, bytes go out unchanged. After it, a reply equal to the cached plain
        // text at the same position is answered with the cached compressed bytes, and deflate is
        // not run.
        bool send(const char *p, size_t n)
        {
            if (!on)
                return sendAll(p, n);
            // position advances for every compressed reply, cached or not, so the nth reply of
            // each connection is compared with the nth cache entry.
            const size_t pos = position++;
            if (pos < cache->size() && (*cache)[pos].clair.size() == n && std::memcmp((*cache)[pos].clair.data(), p, n) == 0)
                return sendAll((*cache)[pos].compresse.data(), (*cache)[pos].compresse.size());
            // The buffer is sized from deflateBound plus a margin so one deflate call holds the
            // whole output. Z_SYNC_FLUSH ends it on a byte boundary, so the client can inflate the
            // reply without waiting for more bytes.
            std::string buf(deflateBound(&out, uLong(n)) + 64, '\0');
            out.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p));
            out.avail_in = uInt(n);
            out.next_out = reinterpret_cast<Bytef *>(buf.data());
            out.avail_out = uInt(buf.size());
            deflate(&out, Z_SYNC_FLUSH);
            buf.resize(buf.size() - out.avail_out);
            // The cache only grows in order. A reply that differs from an existing entry is
            // compressed afresh but not stored.
            if (pos == cache->size())
                cache->push_back({std::string(p, n), buf});
            return sendAll(buf.data(), buf.size());
        }
        // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a failed return instead of SIGPIPE.
        bool sendAll(const char *p, size_t n)
        {
            while (n > 0) {
                const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
                if (w <= 0)
                    return false;
                p += w;
                n -= size_t(w);
            }
            return true;
        }
    };

    // One connection is handled at a time until accept fails, which happens when the destructor
    // shuts the socket down.
    void serve()
    {
        for (;;) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            // TCP_NODELAY keeps short replies, such as status lines, from being held back by
            // Nagle's algorithm.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The greeting goes out plain because on starts false.
            Conn c{fd, &m_cache};
            c.send("200 bench server\r\n", 18);
            std::string in;
            // raw takes the socket bytes. plain takes the inflated output, which can need several
            // rounds per recv.
            char raw[65536], plain[262144];
            bool open = true;
            while (open) {
                const ssize_t r = ::recv(fd, raw, sizeof raw, 0);
                if (r <= 0)
                    break;
                // The loop repeats while input is left, because 256 KiB of output can fill before
                // all the input is consumed. A negative inflate result closes the connection after
                // the output so far has been appended.
                if (c.on) {
                    c.in.next_in = reinterpret_cast<Bytef *>(raw);
                    c.in.avail_in = uInt(r);
                    do {
                        c.in.next_out = reinterpret_cast<Bytef *>(plain);
                        c.in.avail_out = sizeof plain;
                        if (inflate(&c.in, Z_SYNC_FLUSH) < 0)
                            open = false;
                        in.append(plain, sizeof plain - c.in.avail_out);
                    } while (open && c.in.avail_in > 0);
                } else {
                    in.append(raw, size_t(r));
                }
                size_t lf;
                // Only complete lines are taken as commands. A partial line stays in in until the
                // next recv completes it, and a trailing CR is dropped.
                while (open && (lf = in.find('\n')) != std::string::npos) {
                    std::string cmd = in.substr(0, lf);
                    in.erase(0, lf + 1);
                    if (!cmd.empty() && cmd.back() == '\r')
                        cmd.pop_back();
                    // The range "a-b" is clamped to 1..lines. For "OVER 501-1000" the reply is the
                    // bytes from offsets[500] to offsets[1000]. A command that does not parse, or
                    // has no "-b", leaves b at 0, so the reply is just the 224 line and the
                    // terminating dot.
                    if (cmd.rfind("OVER ", 0) == 0 || cmd.rfind("XOVER ", 0) == 0) {
                        long a = 0, b = 0;
                        std::sscanf(cmd.c_str() + cmd.find(' ') + 1, "%ld-%ld", &a, &b);
                        a = std::max(a, 1L);
                        b = std::min(b, long(m_o.lines));
                        std::string reply = "224 overview follows\r\n";
                        if (a <= b)
                            reply.append(m_o.bytes, m_o.offsets[size_t(a - 1)],
                                         m_o.offsets[size_t(b)] - m_o.offsets[size_t(a - 1)]);
                        reply += ".\r\n";
                        c.send(reply.data(), reply.size());
                    } else if (cmd.rfind("GROUP ", 0) == 0) {
                        const std::string r2 = "211 " + std::to_string(m_o.lines) + " 1 " + std::to_string(m_o.lines)
                            + " " + cmd.substr(6) + "\r\n";
                        c.send(r2.data(), r2.size());
                    } else if (cmd == "CAPABILITIES") {
                        // sizeof minus one drops the array's terminating NUL from what is sent.
                        const char caps[] = "101 caps\r\nVERSION 2\r\nREADER\r\nOVER\r\nCOMPRESS DEFLATE\r\n.\r\n";
                        c.send(caps, sizeof caps - 1);
                    } else if (cmd == "COMPRESS DEFLATE" && !c.on) {
                        c.send("206 compression active\r\n", 24);
                        c.on = inflateInit2(&c.in, -15) == Z_OK
                            && deflateInit2(&c.out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
                        m_compresses += c.on;
                    } else if (cmd == "QUIT") {
                        c.send("205 bye\r\n", 9);
                        open = false;
                    } else {
                        c.send("500 what?\r\n", 11);
                    }
                }
            }
            ::close(fd);
        }
    }

    // This is a reference, so the Overview must outlive the server. Both benchmarks keep theirs in
    // a function-local static.
    const benchnntp::Overview &m_o;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_compresses{0};
};

// cpuNsParLigne is client CPU per overview line. filSurClair is wire bytes divided by the
// overview's uncompressed size.
struct Mesure {
    double cpuNsParLigne = 0;
    double filSurClair = 0;
};
// These maps are keyed 0 for plain and 1 for compressed, filled as the runs proceed and printed by
// main afterwards.
std::map<int, Mesure> g_compression;
std::map<int, Mesure> g_client;

// The least CPU per line over the repetitions: what other loads on the machine add only raises it.
void garderMeilleure(std::map<int, Mesure> &m, int cle, Mesure mesure)
{
    // The whole Mesure is replaced, so the ratio kept comes from the same run as the lowest CPU
    // figure.
    const auto it = m.find(cle);
    if (it == m.end() || mesure.cpuNsParLigne < it->second.cpuNsParLigne)
        m[cle] = mesure;
}

void BM_OverviewCompression(benchmark::State &state)
{
    // Argument 0 runs plain and 1 runs compressed.
    const bool compression = state.range(0) != 0;
    // The overview is built once and shared by both arguments and every repetition.
    static const benchnntp::Overview overview(kLines);
    // A new server per run starts with an empty cache. The warm-up pass fills it before anything
    // is measured.
    DeflateServer server(overview);
    NntpServerSettings srv;
    srv.code = 1;
    srv.host = QStringLiteral("127.0.0.1");
    srv.port = server.port();
    srv.compression = compression;
    // findServer and findForum return these settings whatever number they are asked for.
    const NntpForumSettings fo{1, 1, "bench.group", false, {}, {}};
    double cpu = 0, fil = 0;
    bool chauffe = true;  // a first run outside timing fills the server's cache
    for (auto _ : state) {
      // The first iteration makes two passes and the others make one. Only passe 1 adds to cpu, so
      // the warm-up's CPU is discarded and its fil value is overwritten.
      for (int passe = chauffe ? 2 : 1; passe > 0; --passe) {
        TNntpCliPlus s;
        s.findServer = [&](int) { return std::optional(srv); };
        s.findForum = [&](int) { return std::optional(fo); };
        OverviewReader reader;
        QEventLoop loop;
        // Each batch of lines is parsed by OverviewReader, and its count is checked against kLines
        // afterwards.
        QObject::connect(&s, &TNntpCli::OnMessageLines, [&](LineBatch lines) { reader.read(lines); });
        // The handler drives the session: when GROUP completes it asks for 1..kLines, and when an
        // XOver completes and RequestDoneChaineXOver returns false the loop ends. Any error skips
        // the run and ends the loop.
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (err) {
                state.SkipWithError("request failed");
                loop.quit();
            } else if (rq == nntpGroup) {
                s.XOverDeA(1, kLines);
            } else if (rq == nntpXOver && !s.RequestDoneChaineXOver()) {
                loop.quit();
            }
        });
        // The event loop runs on this thread, so its CPU time covers the client side only. The
        // server's deflate work runs on its own thread and is not counted.
        const qint64 debut = benchnntp::FastServer::threadCpuNs();
        s.LireXOver(1, 1, {}, false);
        loop.exec();
        if (passe == 1)
            cpu += double(benchnntp::FastServer::threadCpuNs() - debut);
        // TotalReceived of the counted pass is what gets divided by the plain size below.
        fil = double(s.TotalReceived());
        if (int(reader.count()) != kLines)
            state.SkipWithError("lines missing");
        if (s.CompressionActive() != compression)
            state.SkipWithError("compression not as asked");
        // Aborted before s is destroyed at the end of the pass.
        s.Abort();
      }
      chauffe = false;
    }
    // For example, 3 MB on the wire for a 10 MB overview gives 0.30. The wire count also includes
    // status lines and the greeting.
    const double clair = double(overview.bytes.size());
    // For example, three iterations totalling 0.6 s of CPU give 0.2 s per refresh, which over
    // 100,000 lines is 2,000 ns per line.
    const Mesure m{cpu / double(state.iterations()) / kLines, fil / clair};
    garderMeilleure(g_compression, compression, m);
    state.counters["wire_over_plain"] = m.filSurClair;
    state.counters["cpu_ns_per_line"] = m.cpuNsParLigne;
    state.SetItemsProcessed(state.iterations() * kLines);
}
// Three iterations in each of three repetitions. garderMeilleure keeps the lowest repetition's
// figures.
BENCHMARK(BM_OverviewCompression)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Repetitions(3);

// The whole client: a refresh into the store, plain or compressed.
void BM_RefreshCompression(benchmark::State &state)
{
    // Argument 0 runs plain and 1 runs compressed.
    const bool compression = state.range(0) != 0;
    static const benchnntp::Overview overview(kLines);
    DeflateServer server(overview);
    double cpu = 0;
    bool chauffe = true;
    for (auto _ : state) {
        for (int passe = chauffe ? 2 : 1; passe > 0; --passe) {
            // A fresh Banc per pass makes each pass a new refresh, with the compression choice
            // passed in.
            benchsynchro::Banc banc(QStringLiteral("127.0.0.1"), server.port(), compression);
            const TUnForum *f = banc.forum(QStringLiteral("bench.group"), tsEntete);
            // The server's count is compared before and after the refresh to confirm that a
            // compressed session was opened exactly when one was asked for.
            const int avant = server.compressedSessions();
            int lignes = 0;
            qint64 ns = 0;
            // Failure means a non-positive return or a line count other than kLines. The ns that
            // rafraichir reports is what gets summed.
            if (banc.rafraichir(f->Numero, lignes, nullptr, &ns) <= 0 || lignes != kLines)
                state.SkipWithError("the refresh failed");
            if ((server.compressedSessions() > avant) != compression)
                state.SkipWithError("compression not as asked");
            if (passe == 1)
                cpu += double(ns);
        }
        chauffe = false;
    }
    // filSurClair is left at 0 because this benchmark does not measure wire bytes.
    const Mesure m{cpu / double(state.iterations()) / kLines, 0};
    garderMeilleure(g_client, compression, m);
    state.counters["cpu_ns_per_line"] = m.cpuNsParLigne;
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RefreshCompression)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Repetitions(3);

// ---- pipelined bodies through a delaying proxy to INN -------------------------------------------

// Holds every piece `ms` milliseconds in each direction.
class ProxyLent : public QObject {
public:
    // Each upstream socket is a child of its client socket, so deleteLater on the client when it
    // disconnects also removes the upstream.
    ProxyLent(QString host, quint16 port, int ms) : m_host(std::move(host)), m_port(port), m_ms(ms)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto *amont = new QTcpSocket(client);
                amont->connectToHost(m_host, m_port);
                relayer(client, amont);
                relayer(amont, client);
                // Only the client's disconnect triggers cleanup. The upstream closing by itself
                // deletes nothing.
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Each readyRead chunk is read at once and written m_ms later. A request and its reply cross
    // the proxy twice, so a round trip gains 40 ms at the 20 ms setting. The QPointer skips the
    // write if the target was deleted in the meantime.
    void relayer(QTcpSocket *de, QTcpSocket *vers)
    {
        QPointer<QTcpSocket> cible(vers);
        connect(de, &QTcpSocket::readyRead, this, [this, de, cible] {
            const QByteArray bytes = de->readAll();
            QTimer::singleShot(m_ms, Qt::PreciseTimer, this, [cible, bytes] {
                if (cible)
                    cible->write(bytes);
            });
        });
    }
    QTcpServer m_server;
    QString m_host;
    quint16 m_port;
    int m_ms;
};

struct Inn {
    QString host;
    quint16 port = 0;
    QString groupe;
    qint64 premier = 0;
};

// fait is set before any work, so the setup runs once per process. A failure leaves inn empty, and
// every later call returns that empty result without retrying.
std::optional<Inn> innAvecArticles()
{
    static std::optional<Inn> inn;
    static bool fait = false;
    if (fait)
        return inn;
    fait = true;
    // Only the HOST= and NNTP_PORT= lines of this file are used.
    QFile env(QStringLiteral("/tmp/vostrel-test-servers/servers.env"));
    if (!env.open(QIODevice::ReadOnly))
        return {};
    Inn i;
    for (const QByteArray &l : env.readAll().split('\n')) {
        if (l.startsWith("HOST="))
            i.host = QString::fromLatin1(l.mid(5));
        else if (l.startsWith("NNTP_PORT="))
            i.port = quint16(l.mid(10).toUShort());
    }
    // A fresh group through INN's control program, then 1,000 articles of about 4 KB.
    i.groupe = QStringLiteral("vostrel.bench.p") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    // INNCONF points ctlinnd at the test server's configuration. A timeout after 20 s or a nonzero
    // exit abandons the setup.
    QProcess ctl;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert(QStringLiteral("INNCONF"), QStringLiteral("/tmp/vostrel-test-servers/inn/etc/inn.conf"));
    ctl.setProcessEnvironment(penv);
    ctl.start(QStringLiteral("/usr/lib/news/bin/ctlinnd"),
              {QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("newgroup"), i.groupe, QStringLiteral("y"),
               QStringLiteral("vostrel")});
    if (!ctl.waitForFinished(20000) || ctl.exitCode() != 0)
        return {};
    QTcpSocket s;
    s.connectToHost(i.host, i.port);
    if (!s.waitForConnected(5000))
        return {};
    // ligne waits up to 10 s for each line and returns an empty array on timeout. The startsWith
    // checks then fail on it.
    const auto ligne = [&] {
        while (!s.canReadLine())
            if (!s.waitForReadyRead(10000))
                return QByteArray();
        return s.readLine();
    };
    const auto commande = [&](const QByteArray &c) {
        s.write(c + "\r\n");
        return ligne();
    };
    // The greeting is read and discarded, and the reply to MODE READER is not checked.
    ligne();
    commande("MODE READER");
    QByteArray corps;
    // A numbered line is repeated until the body reaches at least 4,000 bytes.
    for (int l = 0; corps.size() < 4000; ++l)
        corps += "Ligne " + QByteArray::number(l) + " du corps de l'article de banc d'essai, texte ordinaire.\r\n";
    // Each article needs a 340 answer to POST and then a 240 after the text. The Message-ID
    // includes n and the group name, so each one is unique. Any other answer abandons the setup.
    for (int n = 0; n < 1000; ++n) {
        if (!commande("POST").startsWith("340"))
            return {};
        s.write("From: bench@vostrel.test\r\nNewsgroups: " + i.groupe.toLatin1() + "\r\nSubject: article "
                + QByteArray::number(n) + "\r\nMessage-ID: <bench." + QByteArray::number(n) + "."
                + i.groupe.toLatin1() + "@vostrel.test>\r\n\r\n" + corps + ".\r\n");
        if (!ligne().startsWith("240"))
            return {};
    }
    // The reply is split on spaces. Field 1 is the article count, which must be at least 1,000,
    // and field 2 is the first article number.
    const QList<QByteArray> g = commande("GROUP " + i.groupe.toLatin1()).split(' ');
    if (g.size() < 4 || g[1].toInt() < 1000)
        return {};
    // premier is the base for fetching: article index k is requested as premier + k.
    i.premier = g[2].toLongLong();
    inn = i;
    return inn;
}


// depth is the largest number of ARTICLE commands in flight at once.
void BM_BodiesThroughLatency(benchmark::State &state)
{
    const int profondeur = int(state.range(0));
    const auto inn = innAvecArticles();
    if (!inn) {
        state.SkipWithError("INN test server not reachable (scripts/test-servers.sh start)");
        return;
    }
    // The client connects to the proxy, which passes everything on to INN 20 ms late.
    ProxyLent proxy(inn->host, inn->port, 20);
    NntpServerSettings srv;
    srv.code = 1;
    srv.host = QStringLiteral("127.0.0.1");
    srv.port = proxy.port();
    srv.compression = false;
    // profondeurPipeline is set to the same depth that remplir enforces.
    srv.profondeurPipeline = profondeur;
    const NntpForumSettings fo{1, 1, inn->groupe.toLatin1(), false, {}, {}};
    qint64 total = 0;
    for (auto _ : state) {
        TNntpCliPlus s;
        s.findServer = [&](int) { return std::optional(srv); };
        s.findForum = [&](int) { return std::optional(fo); };
        // Buffer k receives article premier + k.
        std::vector<std::unique_ptr<QBuffer>> tampons(1000);
        for (auto &t : tampons) {
            t = std::make_unique<QBuffer>();
            t->open(QIODevice::ReadWrite);
        }
        int envoyes = 0, recus = 0;
        QEventLoop loop;
        // More requests are issued while fewer than 1,000 have been sent, fewer than depth are in
        // flight, and ArticleEnPlus accepts. At depth 8, the first completion sets recus to 1 and
        // sends until envoyes reaches 9.
        const auto remplir = [&] {
            while (envoyes < 1000 && envoyes - recus < profondeur
                   && s.ArticleEnPlus(inn->premier + envoyes, tampons[size_t(envoyes)].get()))
                ++envoyes;
        };
        // Completions are matched to buffers through recus, so they are counted in the order the
        // requests were sent.
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (rq != nntpArticleByNumber)
                return;
            if (err) {
                state.SkipWithError("ARTICLE failed");
                loop.quit();
                return;
            }
            total += tampons[size_t(recus)]->size();
            if (++recus == 1000)
                loop.quit();
            else
                remplir();
        });
        // The first article goes through LireArticle. envoyes is set to 1 by hand, and remplir is
        // first called from the handler after that article arrives.
        s.LireArticle(1, 1, false, 4000, tampons[0].get(), inn->premier);
        envoyes = 1;
        loop.exec();
        s.Abort();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // The counter is the average number of bytes fetched per iteration.
    state.counters["bytes"] = double(total) / double(state.iterations());
}
// One iteration per depth, timed in real time because the run mostly waits on the 20 ms delays
// rather than on CPU.
BENCHMARK(BM_BodiesThroughLatency)->ArgName("depth")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime();

// items_per_second of the Latency runs is recorded under 8 when the name contains depth:8, and
// under 1 otherwise. The runs are then printed as usual.
class Rapport : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && r.benchmark_name().find("Latency") != std::string::npos)
                debits[r.benchmark_name().find("depth:8") != std::string::npos ? 8 : 1] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<int, double> debits;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Rapport rapport;
    // The reporter gathers the pipelining rates during the runs, and main reads them once all runs
    // are done.
    benchmark::RunSpecifiedBenchmarks(&rapport);
    // The summary is printed only when both the plain and the compressed runs took place. A filter
    // that selects only one of them prints nothing.
    if (g_compression.count(0) && g_compression.count(1))
        std::printf("overview of %d lines: wire bytes %.3f x plain with COMPRESS; client CPU per line %.0f ns "
                    "compressed, %.0f ns plain, ratio %.2f\n",
                    kLines, g_compression[1].filSurClair, g_compression[1].cpuNsParLigne, g_compression[0].cpuNsParLigne,
                    g_compression[1].cpuNsParLigne / g_compression[0].cpuNsParLigne);
    if (g_client.count(0) && g_client.count(1))
        std::printf("refresh of %d lines into the store: client CPU per line %.0f ns compressed, %.0f ns plain, "
                    "ratio %.2f\n",
                    kLines, g_client[1].cpuNsParLigne, g_client[0].cpuNsParLigne,
                    g_client[1].cpuNsParLigne / g_client[0].cpuNsParLigne);
    // The ratio is the rate with 8 in flight divided by the rate one at a time.
    if (rapport.debits.count(1) && rapport.debits.count(8))
        std::printf("1000 bodies through 20 ms each way: %.1f articles/s one at a time, %.1f with 8 in flight, "
                    "ratio %.2f\n",
                    rapport.debits[1], rapport.debits[8], rapport.debits[8] / rapport.debits[1]);
    benchmark::Shutdown();
    return 0;
}
