// Forum store: opening a stored forum of 100,000 and 1,000,000 generated messages (up to a ready
// list with thread links and counts), the memory of the loaded list per message, and linking new
// messages through the Message-ID index. Targets: 100 ms and 1.5 s to open; < 200 bytes/message.
#include "GenerateurForum.h"

#include "shell/AppContext.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

using namespace vostrel;

namespace {

AppContext &contexte()
{
    static AppContext ctx;
    return ctx;
}

QTemporaryDir &dossier()
{
    static QTemporaryDir d;
    return d;
}

TUnForum forumBench()
{
    TUnForum f;
    f.Numero = 1;
    f.Serveur = 1;
    f.Abonne = true;
    return f;
}

// Writes (once) a forum of n generated messages, linked as the store links them.
ForumFichiers forumGenere(int n)
{
    static std::map<int, ForumFichiers> faits;
    if (auto it = faits.find(n); it != faits.end())
        return it->second;
    ForumFichiers ff{dossier().path() + QStringLiteral("/Serveur-1/bench") + QString::number(n)};
    TUnForum forum = forumBench();
    TMonForum store(contexte());
    store.Ouvrir(&forum, ff);
    bench::GenerateurForum gen(20241212u);
    bool insere = false;
    for (int i = 0; i < n; ++i) {
        bench::EnteteGeneree e = gen.suivant();
        if (TUnMessageMem *m = store.AjouterMessage(e.record, e.references, false, insere, e.racine); m && i % 3 == 0)
            m->Lu = true;
    }
    store.Fermer(false, true);
    faits[n] = ff;
    return ff;
}

long rssOctets()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> champs = f.readAll().split(' ');
    return champs.value(1).toLong() * 4096;
}

// Opens the forum in a fresh process (so no memory freed earlier is reused) and prints the growth
// of the resident set divided by the message count.
int mesurerMemoire(const QString &base, int n)
{
    TUnForum forum = forumBench();
    TMonForum store(contexte());
    store.LectureSeule = true;
    const long avant = rssOctets();
    store.Ouvrir(&forum, ForumFichiers{base});
    const long apres = rssOctets();
    if (store.count() != n)
        return 1;
    std::printf("%.1f\n", double(apres - avant) / n);
    return 0;
}

double memoireParMessage(const ForumFichiers &ff, int n)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--mesure-memoire"), ff.base, QString::number(n)});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

void BM_OuvrirForum(benchmark::State &state)
{
    const int n = int(state.range(0));
    const ForumFichiers ff = forumGenere(n);
    for (auto _ : state) {
        TUnForum forum = forumBench();
        auto store = std::make_unique<TMonForum>(contexte());
        store->LectureSeule = true;
        store->Ouvrir(&forum, ff);
        benchmark::DoNotOptimize(store->NbNonLu());
        benchmark::DoNotOptimize(store->NbTotal());
        state.PauseTiming();
        if (store->count() != n)
            state.SkipWithError("the forum did not load whole");
        store.reset();
        state.ResumeTiming();
    }
    state.counters["octets_par_message"] = memoireParMessage(ff, n);
    state.counters["messages"] = n;
}
BENCHMARK(BM_OuvrirForum)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Linking through the index: the cost per message must not grow with the forum.
void BM_LierMessages(benchmark::State &state)
{
    const int n = int(state.range(0));
    bench::GenerateurForum gen(7u);
    std::vector<bench::EnteteGeneree> entetes;
    entetes.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        entetes.push_back(gen.suivant());
    for (auto _ : state) {
        TUnForum forum = forumBench();
        TMonForum store(contexte());
        store.Ouvrir(&forum, ForumFichiers{dossier().path() + QStringLiteral("/lier")});
        bool insere = false;
        for (const auto &e : entetes)
            store.AjouterMessage(e.record, e.references, false, insere, e.racine);
        benchmark::DoNotOptimize(store.count());
        state.PauseTiming();
        store.Ouvrir();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LierMessages)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--mesure-memoire") == 0)
        return mesurerMemoire(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
