// Message list: filling the list of a forum of 100,000 and 1,000,000 generated messages grouped by
// conversation and sorted by date, up to the texts of its first page (targets 30 ms and 300 ms);
// the list's own memory per message (target <= 16 bytes); painting a page of 50 rows with 8
// template columns (target 2 ms); the slowest step of a scroll from top to bottom of 1,000,000
// flat rows; next-unread when the only unread message is the last (target 50 ms); opening and
// closing every branch and selecting the unread messages of 100,000 (no target: figures only).
#include "GenerateurForum.h"

#include "display/FrameArbreMessage.h"
#include "shell/AppContext.h"
#include "shell/Options.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace vostrel;

namespace {

// Returns one shared context whose options keep branches closed on fill, so lists start collapsed;
// reassigning on every call changes nothing after the first.
AppContext &contexte()
{
    static Options options;
    static AppContext ctx;
    ctx.options = &options;
    options.OuvrirBranches = false;
    options.OuvrirBranchesNonLues = false;
    return ctx;
}

struct ForumBench {
    TUnForum forum;
    std::unique_ptr<TMonForum> store;
};

// A forum of n generated messages in memory, linked as the store links them; one in three read.
TMonForum &forumGenere(int n)
{
    // Both static: each forum size is generated once per process and shared by every benchmark
    // that asks for it, in its own files under one temporary folder.
    static QTemporaryDir dossier;
    static std::map<int, ForumBench> faits;
    ForumBench &fb = faits[n];
    // Already built: returns the cached store, with any read flags that earlier benchmarks
    // changed.
    if (fb.store)
        return *fb.store;
    fb.forum.Numero = 1;
    fb.forum.Serveur = 1;
    fb.forum.Abonne = true;
    fb.store = std::make_unique<TMonForum>(contexte());
    fb.store->Ouvrir(&fb.forum, ForumFichiers{dossier.path() + QStringLiteral("/f") + QString::number(n)});
    bench::GenerateurForum gen(20241212u);
    bool insere = false;
    for (int i = 0; i < n; ++i) {
        bench::EnteteGeneree e = gen.suivant();
        // Messages are added in generation order; every third one added (i = 0, 3, 6…) is marked
        // read.
        if (TUnMessageMem *m = fb.store->AjouterMessage(e.record, e.references, false, insere, e.racine); m && i % 3 == 0)
            m->Lu = true;
    }
    return *fb.store;
}

// Only the grouping changes: callers pass 1 for the list by conversation and 0 for the flat one.
TOptionAffichage vue(int groupe)
{
    TOptionAffichage v;
    v.Conversation = uint8_t(groupe);
    return v;
}

void BM_RemplirPremierePage(benchmark::State &state)
{
    const int n = int(state.range(0));
    TMonForum &store = forumGenere(n);
    TModeleArbreMessage modele(contexte());
    qsizetype texte = 0;
    // Each iteration refills the list and then reads 50 rows × 8 columns = 400 texts, summed into
    // texte so the reads cannot be dropped.
    for (auto _ : state) {
        modele.Remplir(&store, vue(1), false);
        for (int r = 0; r < 50; ++r)
            for (int c = 3; c <= 10; ++c)
                texte += modele.data(modele.index(r, c)).toString().size();
    }
    benchmark::DoNotOptimize(texte);
    state.counters["racines"] = modele.nbRacines();
    state.counters["octets_par_message"] = double(modele.octetsLignes()) / n;
    // Refilled flat after timing, only to report that layout's memory per message.
    modele.Remplir(&store, vue(0), false);
    state.counters["octets_par_message_plat"] = double(modele.octetsLignes()) / n;
}
BENCHMARK(BM_RemplirPremierePage)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

std::unique_ptr<TFrameArbreMessage> cadre(int n, int groupe)
{
    auto f = std::make_unique<TFrameArbreMessage>(contexte());
    // Columns 3 to 10, the eight template columns, are shown before filling.
    for (int c = 3; c <= 10; ++c)
        f->afficherColonne(c, true);
    f->show();
    f->Remplir(&forumGenere(n), vue(groupe), false, false);
    // Sized after filling, because a row's height hint needs rows: 50 rows plus header and a small
    // margin, so one page holds about 50 lines.
    f->resize(1200, 50 * f->vue()->sizeHintForRow(0) + f->vue()->header()->height() + 4);
    // Lets the pending show and resize take effect before any measurement.
    QApplication::processEvents();
    return f;
}

void BM_PeindrePage(benchmark::State &state)
{
    auto f = cadre(100000, 1);
    QWidget *vp = f->vue()->viewport();
    QPixmap pm(vp->size());
    for (auto _ : state)
        vp->render(&pm);
    // max(1, …) keeps the division defined if the row height is 0.
    state.counters["lignes_visibles"] = vp->height() / std::max(1, f->vue()->sizeHintForRow(0));
}
BENCHMARK(BM_PeindrePage)->Unit(benchmark::kMicrosecond);

void BM_DefilerToutUnMillion(benchmark::State &state)
{
    auto f = cadre(1000000, 0);
    QScrollBar *sb = f->vue()->verticalScrollBar();
    QWidget *vp = f->vue()->viewport();
    QPixmap pm(vp->size());
    double pire = 0;
    for (auto _ : state) {
        // About 400 steps from top to bottom; each step's time covers moving the bar and
        // repainting, and only the slowest is kept.
        const int pas = std::max(1, sb->maximum() / 400);
        for (int v = 0; v <= sb->maximum(); v += pas) {
            QElapsedTimer t;
            t.start();
            sb->setValue(v);
            vp->render(&pm);
            pire = std::max(pire, t.nsecsElapsed() / 1e6);
        }
    }
    state.counters["pire_pas_ms"] = pire;
}
BENCHMARK(BM_DefilerToutUnMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ProchainNonLuDernier(benchmark::State &state)
{
    // Changes the cached million-message forum: after this, any later benchmark using it sees a
    // single unread message.
    TMonForum &store = forumGenere(1000000);
    store.MarquerToutLu(0);
    TUnMessageMem *dernier = nullptr;
    // Walks back from the end to the last index that yields a message.
    for (int i = store.count() - 1; i >= 0 && !dernier; --i)
        dernier = store.MessageSelonIndice(i);
    store.MarquerLu(dernier, false);
    // Built after the read flags change, so the list is filled with them.
    auto f = cadre(1000000, 1);
    bool trouve = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing the current row outside the timing makes every search start from the top.
        f->vue()->setCurrentIndex({});
        state.ResumeTiming();
        trouve = f->NextUnread(true, true, true);
    }
    if (!trouve || f->messageSelectionne() != dernier)
        state.SkipWithError("the last message was not found");
}
BENCHMARK(BM_ProchainNonLuDernier)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OuvrirFermerSelectionnerNonLus(benchmark::State &state)
{
    auto f = cadre(int(state.range(0)), 1);
    double ouvrir = 0, fermer = 0, choisir = 0, clic = 0;
    int choisis = 0;
    // Each phase is timed on its own, and the counters report the last iteration.
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f->OuvrirTout();
        ouvrir = t.nsecsElapsed() / 1e6;
        t.restart();
        f->FermerTout();
        fermer = t.nsecsElapsed() / 1e6;
        t.restart();
        choisis = f->SelectionnerSelon([](const TUnMessageMem &m) { return !m.Lu; });
        choisir = t.nsecsElapsed() / 1e6;
        t.restart();
        f->selectionner(f->modele().message(f->modele().index(0, 0))->Numero);  // a click drops the selection
        clic = t.nsecsElapsed() / 1e6;
        state.PauseTiming();
        // Closes the branches again, untimed, so every iteration starts from the same collapsed
        // list.
        f->FermerTout();
        state.ResumeTiming();
    }
    state.counters["ouvrir_tout_ms"] = ouvrir;
    state.counters["fermer_tout_ms"] = fermer;
    state.counters["choisir_non_lus_ms"] = choisir;
    state.counters["choisis"] = choisis;
    state.counters["clic_apres_ms"] = clic;
}
BENCHMARK(BM_OuvrirFermerSelectionnerNonLus)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is created, so widgets can be shown and rendered without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
