// Overview ingestion: a fast local server serves a seeded 1,000,000-line overview from one
// pre-joined buffer; the session receives it in chunks of 500 and parses every line into a
// message record (lines taken a read at a time, texts in an arena). The same chunks fetched by a client that only reads and discards the bytes give
// the ceiling; both run in one process run and the ratio is printed at the end.
#include "store/UnMessageMem.h"
#include "transport/NntpCliPlus.h"
#include "transport/OverviewLine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vostrel;

namespace {

constexpr int kLines = 1000000;

// The overview: every line pre-joined in one buffer, with the offset of each line's start.
struct Overview {
    std::string bytes;
    std::vector<size_t> offsets;  // offsets[n - 1] = start of article n; offsets[kLines] = end

    Overview()
    {
        std::mt19937 rng(20240501);
        const char *words[] = {"Re:", "question", "sur", "le", "noyau", "Linux", "et", "les", "pilotes",
                               "réseau", "=?UTF-8?Q?caf=C3=A9?=", "annonce", "vends", "cherche", "aide"};
        const char *names[] = {"Jean Dupont <jean@example.fr>", "\"Marie\" <marie.l@example.org>",
                               "bob@example.com (Bob)", "=?ISO-8859-1?Q?Andr=E9?= <andre@example.net>"};
        const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const char *zones[] = {"+0100", "+0200", "GMT", "-0500", "-0700 (PDT)", "+0000"};
        bytes.reserve(size_t(kLines) * 200);
        offsets.reserve(kLines + 1);
        char buf[1024];
        for (int n = 1; n <= kLines; ++n) {
            offsets.push_back(bytes.size());
            std::string subject;
            const int nw = 3 + int(rng() % 6);
            for (int w = 0; w < nw; ++w) {
                if (w)
                    subject += ' ';
                subject += words[rng() % 15];
            }
            std::string refs;
            const int nr = int(rng() % 4);
            for (int r = 0; r < nr; ++r)
                refs += (r ? " <" : "<") + std::to_string(rng() % 1000000) + ".ref@news.example>";
            const int len = std::snprintf(
                buf, sizeof buf, "%d\t%s\t%s\t%s, %02u %s %u %02u:%02u:%02u %s\t<%u.%d@news.example>\t%s\t%u\t%u\tXref: news.example bench.group:%d\r\n",
                n, subject.c_str(), names[rng() % 4], days[rng() % 7], 1 + unsigned(rng() % 28), months[rng() % 12],
                1998 + unsigned(rng() % 27), unsigned(rng() % 24), unsigned(rng() % 60), unsigned(rng() % 60),
                zones[rng() % 6], unsigned(rng()), n, refs.c_str(), 500 + unsigned(rng() % 20000),
                5 + unsigned(rng() % 400), n);
            bytes.append(buf, size_t(len));
        }
        offsets.push_back(bytes.size());
    }
};

const Overview &overview()
{
    static const Overview o;
    return o;
}

// A blocking server on its own thread: banner, MODE READER, GROUP, XOVER a-b, QUIT.
class FastServer {
public:
    FastServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t l = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &l);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FastServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    static bool sendAll(int fd, const char *p, size_t n)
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
    void serve()
    {
        pthread_setname_np(pthread_self(), "fastserver");
        const Overview &o = overview();
        while (!m_stop) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sendAll(fd, "200 bench server\r\n", 18);
            std::string in;
            char buf[4096];
            bool open = true;
            while (open) {
                const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                if (r <= 0)
                    break;
                in.append(buf, size_t(r));
                size_t lf;
                while (open && (lf = in.find('\n')) != std::string::npos) {
                    std::string cmd = in.substr(0, lf);
                    in.erase(0, lf + 1);
                    if (!cmd.empty() && cmd.back() == '\r')
                        cmd.pop_back();
                    if (cmd.rfind("XOVER ", 0) == 0) {
                        long a = 0, b = 0;
                        std::sscanf(cmd.c_str() + 6, "%ld-%ld", &a, &b);
                        a = std::max(a, 1L);
                        b = std::min(b, long(kLines));
                        sendAll(fd, "224 overview follows\r\n", 22);
                        if (a <= b)
                            sendAll(fd, o.bytes.data() + o.offsets[size_t(a - 1)], o.offsets[size_t(b)] - o.offsets[size_t(a - 1)]);
                        sendAll(fd, ".\r\n", 3);
                    } else if (cmd.rfind("GROUP ", 0) == 0) {
                        const std::string r2 = "211 1000000 1 1000000 " + cmd.substr(6) + "\r\n";
                        sendAll(fd, r2.data(), r2.size());
                    } else if (cmd == "MODE READER") {
                        sendAll(fd, "200 reader\r\n", 12);
                    } else if (cmd == "QUIT") {
                        sendAll(fd, "205 bye\r\n", 9);
                        open = false;
                    } else {
                        sendAll(fd, "500 what?\r\n", 11);
                    }
                }
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

FastServer &server()
{
    static FastServer s;
    return s;
}

double g_discardRate[2] = {0, 0};  // [1]: chunks of 500, [0]: one range
double g_parseRate[2] = {0, 0};

// Reads the same chunked replies and throws the bytes away, looking only for each terminator.
void BM_OverviewReadAndDiscard(benchmark::State &state)
{
    overview();
    // Argument 1: the program's chunks of 500 numbers; 0: one XOVER for the whole range.
    const QByteArrayList chunks = state.range(0) ? TNntpCliPlus::chunksOf(1, kLines) : QByteArrayList{"1-1000000"};
    for (auto _ : state) {
        QTcpSocket sock;
        sock.connectToHost(QStringLiteral("127.0.0.1"), server().port());
        sock.waitForConnected();
        QEventLoop loop;
        int chunk = -1;  // -1: banner
        quint64 bytes = 0;
        char tail[5] = {0, 0, 0, 0, 0};
        std::vector<char> buf(256 * 1024);
        std::chrono::steady_clock::time_point start;
        QObject::connect(&sock, &QTcpSocket::readyRead, [&] {
            for (;;) {
                const qint64 n = sock.read(buf.data(), qint64(buf.size()));
                if (n <= 0)
                    break;
                bytes += quint64(n);
                if (chunk < 0) {  // banner: start the overview
                    chunk = 0;
                    start = std::chrono::steady_clock::now();
                    sock.write("XOVER " + chunks[0] + "\r\n");
                    continue;
                }
                // Keep the last five bytes to find "\r\n.\r\n" across reads.
                for (qint64 i = std::max<qint64>(0, n - 5); i < n; ++i) {
                    std::memmove(tail, tail + 1, 4);
                    tail[4] = buf[size_t(i)];
                }
                if (std::memcmp(tail, "\r\n.\r\n", 5) == 0) {
                    std::memset(tail, 0, 5);
                    if (++chunk == chunks.size()) {
                        loop.quit();
                        return;
                    }
                    sock.write("XOVER " + chunks[chunk] + "\r\n");
                }
            }
        });
        loop.exec();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(secs);
        state.counters["MB"] = double(bytes) / 1e6;
        sock.write("QUIT\r\n");
        sock.waitForBytesWritten();
        sock.disconnectFromHost();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The session: GROUP, then the overview in chunks, each line parsed into a record.
void BM_OverviewParseIntoRecords(benchmark::State &state)
{
    overview();
    rfc822::ZoneOffsets zones;
    for (auto _ : state) {
        std::vector<TUnMessageMem> records;
        records.reserve(kLines);
        TextArena arena;
        TNntpCliPlus s;
        s.setTimeout(60000);
        s.findServer = [](int) {
            NntpServerSettings srv;
            srv.code = 1;
            srv.host = QStringLiteral("127.0.0.1");
            srv.port = server().port();
            return std::optional(srv);
        };
        s.findForum = [](int) { return std::optional(NntpForumSettings{1, 1, "bench.group", false, {}, {}}); };
        QEventLoop loop;
        std::chrono::steady_clock::time_point start;
        int bad = 0;
        QObject::connect(&s, &TNntpCli::OnMessageLines, [&](LineBatch lines) {
            for (QByteArrayView line : lines) {
                records.emplace_back();
                if (!parseOverviewLine(line, records.back(), zones, &arena)) {
                    records.pop_back();
                    ++bad;
                }
            }
        });
        QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
            if (err) {
                state.SkipWithError("request failed");
                loop.quit();
            } else if (rq == nntpGroup) {
                start = std::chrono::steady_clock::now();
                if (state.range(0))
                    s.XOverDeA(1, kLines);
                else
                    s.XOverMulti("1-1000000");
            } else if (rq == nntpXOver && !s.RequestDoneChaineXOver()) {
                loop.quit();
            }
        });
        s.LireXOver(1, 1, {}, false);
        loop.exec();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(secs);
        if (records.size() != size_t(kLines) || bad)
            state.SkipWithError("lines lost");
        s.Abort();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The parser alone over the same lines, no network: what the records cost.
void BM_ParseOnly(benchmark::State &state)
{
    const Overview &o = overview();
    rfc822::ZoneOffsets zones;
    for (auto _ : state) {
        std::vector<TUnMessageMem> records;
        records.reserve(kLines);
        TextArena arena;
        for (int n = 0; n < kLines; ++n) {
            const size_t a = o.offsets[size_t(n)];
            const size_t b = o.offsets[size_t(n) + 1] - 2;  // without CR LF
            records.emplace_back();
            parseOverviewLine(QByteArrayView(o.bytes.data() + a, qsizetype(b - a)), records.back(), zones, &arena);
        }
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        records.clear();
        arena.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OverviewReadAndDiscard)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OverviewParseIntoRecords)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Collects lines per second of both runs to print the ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto it = r.counters.find("items_per_second");
            if (it == r.counters.end())
                continue;
            const std::string name = r.benchmark_name();
            const int chunked = name.find("/1/") != std::string::npos ? 1 : 0;
            if (name.find("Discard") != std::string::npos)
                g_discardRate[chunked] = it->second;
            else if (name.find("IntoRecords") != std::string::npos)
                g_parseRate[chunked] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int chunked = 1; chunked >= 0; --chunked)
        if (g_discardRate[chunked] > 0 && g_parseRate[chunked] > 0)
            std::printf("overview (%s): parse %.0f lines/s, read-and-discard %.0f lines/s, ratio %.2f\n",
                        chunked ? "chunks of 500" : "one range", g_parseRate[chunked], g_discardRate[chunked],
                        g_parseRate[chunked] / g_discardRate[chunked]);
    benchmark::Shutdown();
    return 0;
}
