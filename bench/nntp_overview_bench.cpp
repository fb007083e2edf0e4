// Overview ingestion: a fast local server serves a seeded 1,000,000-line overview from one
// pre-joined buffer. The session receives it in the program's chunks of 500 and an OverviewReader
// parses every line into a message record kept in its pool (texts in its arena). A client that only
// reads and discards the same bytes, asking the same chunks one XOVER at a time from the same
// server, gives the ceiling; both run in one process run and the ratio is printed at the end.
// Both send the next XOVER as soon as the reply before it is whole (the session then parses that
// reply's last lines while the server works); neither sends a command before that.
//
// Memory: "fresh" builds a new reader per run, so every record and text lands on pages the process
// never touched (the first-touch cost of a first overview); "reused" fills one reader once before
// timing, then resets it between runs, as a long-lived reader does between overviews.
// CPU columns are the client thread's own time; srv_ms is the server thread's CPU per run.
//   build/bench/bench_nntp_overview                                  all figures and the ratios
//   build/bench/bench_nntp_overview --benchmark_filter='chunked:1'   the program's chunking only
//   ... --benchmark_filter='chunked:1.*onecore:0'                  the same, threads placed freely
//   VOSTREL_BENCH_LINES=100000 valgrind --tool=callgrind build/bench/bench_nntp_overview ...   fewer lines
// "onecore:1" holds the client and the server on one processor. The system places them on one or
// on two by how busy the machine is, and the two read differently: on two processors each wake-up
// of the other side costs far more on some virtual machines, which slows the read-and-discard
// client most; on one, the ceiling is set by task switches alone. Both are shown.
#include "FastNntpServer.h"
#include "store/UnMessageMem.h"
#include "transport/NntpCliPlus.h"
#include "transport/OverviewLine.h"
#include "transport/OverviewReader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vostrel;

namespace {

// VOSTREL_BENCH_LINES gives fewer lines, for a run under callgrind.
int linesWanted()
{
    const int n = qEnvironmentVariableIntValue("VOSTREL_BENCH_LINES");
    return n > 0 && n <= 1000000 ? n : 1000000;
}
const int kLines = linesWanted();

using benchnntp::FastServer;
using benchnntp::Overview;

const Overview &overview()
{
    static const Overview o(kLines);
    return o;
}

FastServer &server()
{
    static FastServer s(overview());
    return s;
}

// kSharedCore: the program's chunks with the client and the server held on one processor, as the
// system places them when the other one is busy; every wake-up is then a plain task switch.
constexpr int kOneRange = 0, kChunked = 1, kSharedCore = 2;

QByteArrayList chunksFor(int mode)
{
    return mode != kOneRange ? TNntpCliPlus::chunksOf(1, kLines) : QByteArrayList{"1-" + QByteArray::number(kLines)};
}

int modeOf(int64_t chunked, int64_t oneCore)
{
    return chunked ? (oneCore ? kSharedCore : kChunked) : kOneRange;
}

// Holds this thread and the server's on the processor this thread runs on, for kSharedCore.
class CoreSharing {
public:
    explicit CoreSharing(int mode) : m_on(mode == kSharedCore)
    {
        if (!m_on)
            return;
        pthread_getaffinity_np(pthread_self(), sizeof m_self, &m_self);
        pthread_getaffinity_np(server().thread(), sizeof m_server, &m_server);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        pthread_setaffinity_np(server().thread(), sizeof one, &one);
    }
    ~CoreSharing()
    {
        if (!m_on)
            return;
        pthread_setaffinity_np(pthread_self(), sizeof m_self, &m_self);
        pthread_setaffinity_np(server().thread(), sizeof m_server, &m_server);
    }

private:
    bool m_on;
    cpu_set_t m_self, m_server;
};

struct Figures {
    double rate = 0;   // lines per second (wall), mean of the runs
    double cpuMs = 0;  // client CPU per run, mean of the runs
    double best = 0;   // lines per second of the fastest run
    int runs = 0;
    void add(double r, double cpu, double bestMs)
    {
        rate = (rate * runs + r) / (runs + 1);
        cpuMs = (cpuMs * runs + cpu) / (runs + 1);
        best = std::max(best, bestMs > 0 ? kLines / (bestMs / 1e3) : 0.0);
        ++runs;
    }
};
Figures g_discard[3], g_parse[3][2];  // [mode], [mode][reused]

// Reads the same replies and throws the bytes away, looking only for each terminator.
void BM_OverviewReadAndDiscard(benchmark::State &state)
{
    overview();
    const int mode = modeOf(state.range(0), state.range(1));
    const QByteArrayList chunks = chunksFor(mode);
    const CoreSharing sharing(mode);
    double srvMs = 0, best = 1e9;
    for (auto _ : state) {
        QTcpSocket sock;
        sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // as the session's channel sets it
        sock.connectToHost(QStringLiteral("127.0.0.1"), server().port());
        sock.waitForConnected();
        QEventLoop loop;
        int chunk = -1;  // -1: banner
        quint64 bytes = 0;
        char tail[5] = {0, 0, 0, 0, 0};
        std::vector<char> buf(256 * 1024);
        std::chrono::steady_clock::time_point start;
        qint64 srv0 = 0;
        QObject::connect(&sock, &QTcpSocket::readyRead, [&] {
            for (;;) {
                const qint64 n = sock.read(buf.data(), qint64(buf.size()));
                if (n <= 0)
                    break;
                bytes += quint64(n);
                if (chunk < 0) {  // banner: start the overview
                    chunk = 0;
                    start = std::chrono::steady_clock::now();
                    srv0 = server().m_cpuNs;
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
        best = std::min(best, secs);
        srvMs += double(server().m_cpuNs - srv0) / 1e6;
        state.counters["MB"] = double(bytes) / 1e6;
        sock.write("QUIT\r\n");
        sock.waitForBytesWritten();
        sock.disconnectFromHost();
    }
    state.counters["srv_ms"] = srvMs / double(state.iterations());
    state.counters["best_ms"] = best * 1e3;
    state.SetItemsProcessed(state.iterations() * kLines);
}

struct SessionRun {
    double secs = 0;
    double srvMs = 0;
    bool ok = false;
};

// The session: GROUP, then the overview in the program's chunks, each read's lines parsed by the
// reader into records that stay in memory until the run ends.
SessionRun runSession(OverviewReader &reader, int mode)
{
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
    qint64 srv0 = 0;
    bool failed = false;
    QObject::connect(&s, &TNntpCli::OnMessageLines, [&](LineBatch lines) { reader.read(lines); });
    QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
        if (err) {
            failed = true;
            loop.quit();
        } else if (rq == nntpGroup) {
            start = std::chrono::steady_clock::now();
            srv0 = server().m_cpuNs;
            if (mode != kOneRange)
                s.XOverDeA(1, kLines);
            else
                s.XOverMulti("1-" + QByteArray::number(kLines));
        } else if (rq == nntpXOver && !s.RequestDoneChaineXOver()) {
            loop.quit();
        }
    });
    s.LireXOver(1, 1, {}, false);
    loop.exec();
    SessionRun run;
    run.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.srvMs = double(server().m_cpuNs - srv0) / 1e6;
    run.ok = !failed && reader.count() == uint32_t(kLines) && !reader.rejected() && s.NbMessageXOver() == kLines
        && reader[kLines - 1].Numero == kLines && !reader[kLines - 1].MessageID().isEmpty();
    s.Abort();
    return run;
}

void BM_OverviewParseIntoRecords(benchmark::State &state)
{
    overview();
    const int mode = modeOf(state.range(0), state.range(2));
    const bool reused = state.range(1) != 0;
    const CoreSharing sharing(mode);
    std::optional<OverviewReader> kept;
    if (reused) {
        kept.emplace();
        runSession(*kept, mode);  // the memory the next runs reuse
        kept->reset();
    }
    double srvMs = 0, best = 1e9;
    for (auto _ : state) {
        std::optional<OverviewReader> fresh;
        OverviewReader &reader = reused ? *kept : fresh.emplace();
        const SessionRun run = runSession(reader, mode);
        best = std::min(best, run.secs);
        if (!run.ok) {
            state.SkipWithError("request failed or lines lost");
            break;
        }
        state.SetIterationTime(run.secs);
        srvMs += run.srvMs;
        state.PauseTiming();
        if (reused)
            reader.reset();
        else
            fresh.reset();
        state.ResumeTiming();
    }
    state.counters["srv_ms"] = srvMs / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["best_ms"] = best * 1e3;
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The parser alone over the same lines, no network: what the records cost.
void BM_ParseOnly(benchmark::State &state)
{
    const Overview &o = overview();
    const bool reused = state.range(0) != 0;
    std::optional<OverviewReader> kept;
    if (reused)
        kept.emplace();
    std::vector<QByteArrayView> lines;
    lines.reserve(kLines);
    for (int n = 0; n < kLines; ++n) {
        const size_t a = o.offsets[size_t(n)];
        const size_t b = o.offsets[size_t(n) + 1] - 2;  // without CR LF
        lines.emplace_back(o.bytes.data() + a, qsizetype(b - a));
    }
    const auto readAll = [&](OverviewReader &reader) {
        for (size_t i = 0; i < lines.size(); i += 1000)  // a read's worth of lines at a time
            reader.read(LineBatch(lines.data() + i, std::min<size_t>(1000, lines.size() - i)));
    };
    if (reused) {
        readAll(*kept);  // the memory the next runs reuse
        kept->reset();
    }
    for (auto _ : state) {
        std::optional<OverviewReader> fresh;
        OverviewReader &reader = reused ? *kept : fresh.emplace();
        readAll(reader);
        benchmark::DoNotOptimize(reader[0].Numero);
        state.PauseTiming();
        if (reused)
            reader.reset();
        else
            fresh.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_ParseOnly)->ArgName("reused")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
// Three runs of three each: the machine is shared, so the ratio is also given on the best run of
// each client (the least disturbed one), beside the averages.
BENCHMARK(BM_OverviewReadAndDiscard)->ArgNames({"chunked", "onecore"})->Args({1, 0})->Args({0, 0})->Args({1, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_OverviewParseIntoRecords)->ArgNames({"chunked", "reused", "onecore"})
    ->Args({1, 0, 0})->Args({1, 1, 0})->Args({0, 0, 0})->Args({0, 1, 0})->Args({1, 0, 1})->Args({1, 1, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// Collects lines per second and client CPU of each run to print the ratios.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto it = r.counters.find("items_per_second");
            const auto best = r.counters.find("best_ms");
            if (it == r.counters.end() || best == r.counters.end() || r.iterations == 0
                || r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.benchmark_name();
            const int mode = modeOf(name.find("chunked:1") != std::string::npos, name.find("onecore:1") != std::string::npos);
            Figures &f = name.find("Discard") != std::string::npos
                ? g_discard[mode]
                : g_parse[mode][name.find("reused:1") != std::string::npos ? 1 : 0];
            f.add(it->second, r.GetAdjustedCPUTime(), best->second);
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
    for (int mode : {kChunked, kOneRange, kSharedCore})
        for (int reused : {0, 1}) {
            const Figures &p = g_parse[mode][reused], &d = g_discard[mode];
            if (p.runs == 0 || d.runs == 0)
                continue;
            std::printf("overview (%s, %s memory): parse %.2f M lines/s (best %.2f), client CPU %.0f ms; "
                        "read-and-discard %.2f M lines/s (best %.2f), client CPU %.0f ms; ratio %.2f (best runs %.2f)\n",
                        mode == kChunked ? "chunks of 500" : mode == kOneRange ? "one range" : "chunks of 500, one core", reused ? "reused" : "fresh", p.rate / 1e6,
                        p.best / 1e6, p.cpuMs, d.rate / 1e6, d.best / 1e6, d.cpuMs, p.rate / d.rate, p.best / d.best);
        }
    benchmark::Shutdown();
    return 0;
}
