// Synchronisation end to end, from a fast local server (bench/FastNntpServer.h):
//   refresh   a refresh of a 1,000,000-article forum as the open forum: GROUP, overview in the
//             program's chunks, 20 active rules, threading and the store, then the save; after it,
//             the time the forum takes to open again. Targets: >= 1,000,000 lines/s, open <= 1.5 s.
//             refresh_one_thread: the same with parsing and rules on the storing thread, for the ratio.
//   pass      a background pass over 10 forums of 100,000 lines each into their journals.
//             Target: >= 500,000 lines/s.
//   inn       with the INN test servers running (scripts/test-servers.sh start): a refresh of a
//             5,000-article group against a client that only reads the same overview in the same
//             chunks, both in one run; the ratio is printed (target <= 1.1).
//   build/bench/bench_sync [--benchmark_filter=refresh|pass|inn]
// VOSTREL_BENCH_LINES gives fewer lines for the refresh, and a tenth of it per forum for the pass
// (a run under callgrind).
#include "BancSynchro.h"

#include "rules/AppliquerRegle.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "transport/NntpCliPlus.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <netdb.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <memory>

using namespace vostrel;
using benchsynchro::Banc;

namespace {

int lignesRafraichir()
{
    const int n = qEnvironmentVariableIntValue("VOSTREL_BENCH_LINES");
    return n > 0 && n <= 1000000 ? n : 1000000;
}

// The whole process's time in the kernel so far, and its page faults.
qint64 cpuSystemeNs(long *fautes = nullptr)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    if (fautes)
        *fautes = u.ru_minflt + u.ru_majflt;
    return qint64(u.ru_stime.tv_sec) * 1000000000 + qint64(u.ru_stime.tv_usec) * 1000;
}

// Arg 1: the program's two-stage path; 0: everything on the storing thread.
void BM_Refresh(benchmark::State &state)
{
    static const benchnntp::Overview apercu(lignesRafraichir());
    benchnntp::FastServer serveur(apercu);
    double ouverture = 0, debit = 0, sauvegarde = 0, cpuPrincipal = 0, cpuProcessus = 0, cpuServeur = 0, cpuSysteme = 0, fautes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Banc banc(QStringLiteral("127.0.0.1"), serveur.port());
        TUnForum *f = banc.forum(QStringLiteral("bench.group"), tsEntete);
        state.ResumeTiming();
        int lignes = 0;
        qint64 cpuNs = 0;
        const qint64 cpuAvant = benchnntp::FastServer::processCpuNs();
        const qint64 serveurAvant = serveur.m_cpuNs;
        long fautesAvant = 0, fautesApres = 0;
        const qint64 systemeAvant = cpuSystemeNs(&fautesAvant);
        double sansSauver = 0;
        const double s = banc.rafraichir(f->Numero, lignes, &sansSauver, &cpuNs, state.range(0) ? -1 : INT_MAX);
        sauvegarde = s - sansSauver;
        state.PauseTiming();
        cpuPrincipal = double(cpuNs) / std::max(lignes, 1);
        cpuProcessus = double(benchnntp::FastServer::processCpuNs() - cpuAvant) / std::max(lignes, 1);
        cpuServeur = double(serveur.m_cpuNs - serveurAvant) / std::max(lignes, 1);
        cpuSysteme = double(cpuSystemeNs(&fautesApres) - systemeAvant) / std::max(lignes, 1);
        fautes = double(fautesApres - fautesAvant);
        if (s <= 0 || lignes != apercu.lines) {
            state.SkipWithError("the refresh failed");
            return;
        }
        debit = lignes / s;
        QElapsedTimer t;
        t.start();
        TMonForum store(banc.ctx);
        store.Ouvrir(*banc.reg, f->Numero);
        ouverture = t.elapsed() / 1000.0;
        if (store.count() != apercu.lines)
            state.SkipWithError("the forum does not hold every article");
        state.ResumeTiming();
    }
    state.counters["lines_per_s"] = debit;
    state.counters["open_s"] = ouverture;
    state.counters["save_s"] = sauvegarde;  // the store's save after the overview, part of the time above
    // CPU per line until the overview is stored: the storing thread's, and the whole process's
    // (the fake server's thread and the save included), the part of it in the kernel, and the fake
    // server's alone.
    state.counters["main_cpu_ns_line"] = cpuPrincipal;
    state.counters["proc_cpu_ns_line"] = cpuProcessus;
    state.counters["proc_sys_ns_line"] = cpuSysteme;
    state.counters["page_faults"] = fautes;
    state.counters["server_cpu_ns_line"] = cpuServeur;
    state.SetItemsProcessed(state.iterations() * apercu.lines);
}
BENCHMARK(BM_Refresh)->Name("refresh")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Refresh)->Name("refresh_one_thread")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Pass(benchmark::State &state)
{
    static const benchnntp::Overview apercu(std::max(lignesRafraichir() / 10, 1));
    benchnntp::FastServer serveur(apercu);
    constexpr int kForums = 10;
    double debit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Banc banc(QStringLiteral("127.0.0.1"), serveur.port());
        for (int i = 0; i < kForums; ++i)
            banc.forum(QStringLiteral("bench.group%1").arg(i), tsEntete);
        TNntpCliPlus session;
        TStatutSynchro statut;
        TPasseSynchro passe(banc.ctx, *banc.reg, session, statut);
        QEventLoop boucle;
        QObject::connect(&passe, &TPasseSynchro::OnFinPasse, &boucle, &QEventLoop::quit);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        if (!passe.Demarrer()) {
            state.SkipWithError("the pass did not start");
            return;
        }
        boucle.exec();
        const double s = t.elapsed() / 1000.0;
        state.PauseTiming();
        if (passe.NbArticlesEcrits() != kForums * apercu.lines)
            state.SkipWithError("not every line reached a journal");
        debit = passe.NbArticlesEcrits() / s;
        session.Abort();
        state.ResumeTiming();
    }
    state.counters["lines_per_s"] = debit;
    state.SetItemsProcessed(state.iterations() * kForums * apercu.lines);
}
BENCHMARK(BM_Pass)->Name("pass")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- against INN ---------------------------------------------------------------------------------

struct Inn {
    QString etat;
    quint16 port = 0;
};

std::optional<Inn> serveursDeTest()
{
    QFile f(QStringLiteral("/tmp/vostrel-test-servers/servers.env"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Inn inn;
    for (const QByteArray &l : f.readAll().split('\n')) {
        if (l.startsWith("NNTP_PORT="))
            inn.port = quint16(l.mid(10).toUShort());
        else if (l.startsWith("STATE_DIR="))
            inn.etat = QString::fromUtf8(l.mid(10).trimmed());
    }
    return inn.port ? std::optional(inn) : std::nullopt;
}

// A client that only reads: the same chunks of 500, the next XOVER sent as soon as a reply is whole.
double lireSeulement(quint16 port, const QByteArray &groupe, int premier, int dernier, int &lignes)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    int un = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
    std::string tampon;
    char buf[65536];
    const auto ligne = [&]() -> std::string {
        for (;;) {
            const size_t lf = tampon.find('\n');
            if (lf != std::string::npos) {
                std::string l = tampon.substr(0, lf);
                tampon.erase(0, lf + 1);
                return l;
            }
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                return {};
            tampon.append(buf, size_t(r));
        }
    };
    const auto envoyer = [&](const QByteArray &c) { ::send(fd, c.constData(), size_t(c.size()), MSG_NOSIGNAL); };
    ligne();
    envoyer("MODE READER\r\n");
    ligne();
    envoyer("GROUP " + groupe + "\r\n");
    ligne();
    lignes = 0;
    const QByteArrayList tranches = TNntpCliPlus::chunksOf(premier, dernier);
    for (const QByteArray &tr : tranches) {
        envoyer("XOVER " + tr + "\r\n");
        if (ligne().rfind("224", 0) != 0)
            continue;
        // Only the terminator is looked for, the way a reader that discards would.
        for (;;) {
            const size_t fin = tampon.find("\r\n.\r\n");
            if (fin != std::string::npos) {
                for (size_t i = 0; i < fin + 2; ++i)
                    lignes += tampon[i] == '\n';
                tampon.erase(0, fin + 5);
                break;
            }
            if (tampon.rfind(".\r\n", 0) == 0) {
                tampon.erase(0, 3);
                break;
            }
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            tampon.append(buf, size_t(r));
        }
    }
    envoyer("QUIT\r\n");
    ::close(fd);
    return t.elapsed() / 1000.0;
}

void BM_Inn(benchmark::State &state)
{
    const auto inn = serveursDeTest();
    if (!inn) {
        state.SkipWithError("INN test server not running (scripts/test-servers.sh start)");
        return;
    }
    constexpr int kArticles = 5000;
    const QByteArray groupe = "vostrel.bench.sync";
    {
        // The group once, then kept: its articles are posted on the first run only.
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("INNCONF"), inn->etat + QStringLiteral("inn/etc/inn.conf"));
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral("/usr/lib/news/bin/ctlinnd"),
                  {QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("newgroup"), QString::fromLatin1(groupe)});
        ctl.waitForFinished(20000);
        QProcess seed;
        seed.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(VOSTREL_SOURCE_DIR "/tests/e2e/seed_group.py"), QStringLiteral("127.0.0.1"),
                    QString::number(inn->port), QString::fromLatin1(groupe), QString::number(kArticles)});
        if (!seed.waitForFinished(600000) || seed.exitCode() != 0) {
            state.SkipWithError("could not seed the group");
            return;
        }
    }
    double meilleurLire = 1e9, meilleurRafraichir = 1e9, meilleurSansSauver = 1e9;
    int lignesLues = 0, lignesRafraichies = 0;
    for (auto _ : state) {
        // Interleaved, so both meet the same load.
        for (int i = 0; i < 3; ++i) {
            Banc banc(QStringLiteral("127.0.0.1"), inn->port);
            TUnForum *f = banc.forum(QString::fromLatin1(groupe), tsEntete);
            double sansSauver = 0;
            const double r = banc.rafraichir(f->Numero, lignesRafraichies, &sansSauver);
            int premier = 1, dernier = 0;
            premier = std::max(1, f->DernierDispo - kArticles + 1);
            dernier = f->DernierDispo;
            const double l = lireSeulement(inn->port, groupe, premier, dernier, lignesLues);
            if (r > 0) {
                meilleurRafraichir = std::min(meilleurRafraichir, r);
                meilleurSansSauver = std::min(meilleurSansSauver, sansSauver);
            }
            if (l > 0)
                meilleurLire = std::min(meilleurLire, l);
        }
    }
    state.counters["refresh_ms"] = meilleurRafraichir * 1000;
    state.counters["read_only_ms"] = meilleurLire * 1000;
    state.counters["ratio"] = meilleurSansSauver / meilleurLire;
    state.counters["ratio_saved"] = meilleurRafraichir / meilleurLire;
    state.counters["lines"] = lignesRafraichies;
    std::printf("INN: refresh of %d lines %.0f ms (%.0f ms with the save), read-only client %d lines %.0f ms, "
                "ratio %.2f (%.2f with the save)\n",
                lignesRafraichies, meilleurSansSauver * 1000, meilleurRafraichir * 1000, lignesLues, meilleurLire * 1000,
                meilleurSansSauver / meilleurLire, meilleurRafraichir / meilleurLire);
}
BENCHMARK(BM_Inn)->Name("inn")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
