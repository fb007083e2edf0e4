// The group list of a large server (100,000 groups, a real server's size): loading the saved list
// into the registry and building the window's rows, filtering the names by a substring (the
// filter box) or a regular expression, and applying a full LIST reply. Targets: filter under
// 20 ms, load under 100 ms.
#include "shell/AppContext.h"
#include "store/MonServeur.h"
#include "transport/ListeGroupes.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <numeric>

using namespace vostrel;

namespace {

constexpr int kGroupes = 100000;

const char *const kTop[] = {"alt", "comp", "fr", "de", "sci", "rec", "news", "misc", "soc", "talk", "it", "uk"};
const char *const kMots[] = {"binaries", "lang", "os", "linux", "music", "sport", "politique", "test", "pictures",
                             "games", "programming", "python", "cuisine", "photo", "reseau", "velo", "histoire",
                             "discuss", "announce", "misc", "jeux", "sciences", "windows", "hardware"};

QList<QByteArray> nomsGroupes()
{
    QRandomGenerator rng(20);
    QList<QByteArray> noms;
    noms.reserve(kGroupes);
    for (int i = 0; i < kGroupes; ++i) {
        QByteArray n = kTop[rng.bounded(12)];
        for (int k = 0, p = 1 + int(rng.bounded(4)); k < p; ++k)
            n += '.' + QByteArray(kMots[rng.bounded(24)]);
        n += '.' + QByteArray::number(i);  // unique
        noms << n;
    }
    return noms;
}

// A registry on a temporary root with server 1 and its saved list of 100,000 groups.
struct Grande {
    QTemporaryDir dir;
    AppContext ctx;
    std::unique_ptr<TMonServeur> reg;
    QList<QByteArray> noms = nomsGroupes();

    Grande()
    {
        ctx.folders.workRoot = dir.path() + u'/';
        ctx.folders.installRoot = ctx.folders.workRoot;
        reg = std::make_unique<TMonServeur>(ctx);
        reg->setActive(true);
        TUnServeur s;
        s.Adresse = QStringLiteral("news.example");
        reg->EnregistrerServeur(1, s, false);
        // As the program saves it: sorted by name, numbered in the order the server listed them.
        QList<int> ordre(kGroupes);
        std::iota(ordre.begin(), ordre.end(), 0);
        std::sort(ordre.begin(), ordre.end(), [this](int a, int b) { return noms[a] < noms[b]; });
        QByteArray fichier = "; Liste des forums du serveur \"news.example\"\r\n";
        for (int i : std::as_const(ordre))
            fichier += QByteArray::number(i + 1) + '\t' + noms[i] + "\ty\tGroupe de discussion numero "
                       + QByteArray::number(i) + "\r\n";
        QFile f(reg->cheminListeForums(1));
        if (!f.open(QIODevice::WriteOnly) || f.write(fichier) != fichier.size())
            std::abort();
        f.close();
        reg->IgnoreModif = true;  // the benchmark never writes the list back
        reg->ChargerListeForums(1);
    }
};

Grande &grande()
{
    static Grande g;
    return g;
}

void BM_ChargerListeSauvee(benchmark::State &state)
{
    Grande &g = grande();
    TLignesForums lignes;
    for (auto _ : state) {
        state.PauseTiming();
        lignes = TLignesForums();
        g.reg->EnregistrerListeForums(1, true);  // releases (nothing is written)
        state.ResumeTiming();
        g.reg->ChargerListeForums(1);
        lignes.reconstruire(*g.reg, 1, false);
        lignes.setFiltre(QString(), false);
        lignes.appliquerFiltre();
        benchmark::DoNotOptimize(lignes.count());
    }
    state.counters["groupes"] = lignes.count();
}
BENCHMARK(BM_ChargerListeSauvee)->Unit(benchmark::kMillisecond);

void BM_Filtre(benchmark::State &state, const char *texte, bool regexp)
{
    Grande &g = grande();
    TLignesForums lignes;
    lignes.reconstruire(*g.reg, 1, false);
    int n = 0;
    for (auto _ : state) {
        lignes.setFiltre(QString::fromLatin1(texte), regexp);
        n = lignes.appliquerFiltre();
        benchmark::DoNotOptimize(n);
    }
    state.counters["correspondances"] = n;
}
BENCHMARK_CAPTURE(BM_Filtre, sous_chaine_frequente, "lang", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filtre, sous_chaine_rare, "python.music.4", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filtre, expression_reguliere, "^fr\\..*cuisine", true)->Unit(benchmark::kMillisecond);

// The first filter after the rows were built also copies the names side by side.
void BM_PremierFiltre(benchmark::State &state)
{
    Grande &g = grande();
    TLignesForums lignes;
    for (auto _ : state) {
        state.PauseTiming();
        lignes.reconstruire(*g.reg, 1, false);
        state.ResumeTiming();
        lignes.setFiltre(QStringLiteral("lang"), false);
        benchmark::DoNotOptimize(lignes.appliquerFiltre());
    }
}
BENCHMARK(BM_PremierFiltre)->Unit(benchmark::kMillisecond);

void BM_TriParNom(benchmark::State &state)
{
    Grande &g = grande();
    TLignesForums lignes;
    lignes.reconstruire(*g.reg, 1, false);
    bool croissant = true;
    for (auto _ : state) {
        lignes.trier(TLignesForums::colForum, croissant, false);
        croissant = !croissant;
    }
}
BENCHMARK(BM_TriParNom)->Unit(benchmark::kMillisecond);

void BM_AppliquerListeComplete(benchmark::State &state)
{
    Grande &g = grande();
    QList<QByteArray> lignes;
    for (const QByteArray &n : g.noms)
        lignes << n + " 0000012345 0000000001 y";
    for (auto _ : state) {
        TReceptionGroupes r(TReceptionGroupes::Genre::Liste);
        for (const QByteArray &l : lignes)
            r.ajouter(l);
        benchmark::DoNotOptimize(r.appliquer(*g.reg, 1, QDateTime::currentDateTime()));
    }
}
BENCHMARK(BM_AppliquerListeComplete)->Unit(benchmark::kMillisecond);

// The same load for a user with 60 subscribed forums on the server: each line of the list is
// looked up among them. Last, as it leaves them subscribed.
void BM_ChargerListeSauveeAvecAbonnes(benchmark::State &state)
{
    Grande &g = grande();
    for (int i = 0; i < 60; ++i)
        g.reg->CreerForum(1, QString::fromLatin1(g.noms[i * 1500]));
    BM_ChargerListeSauvee(state);
}
BENCHMARK(BM_ChargerListeSauveeAvecAbonnes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
