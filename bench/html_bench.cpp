// Article-to-HTML speed: the text parts of a seeded corpus of 20,000 generated articles (quotes,
// signatures, URLs, addresses, emphasis, smileys) converted by the display, and by cmark-gfm with
// its autolink extension on the same text, in the same run; and the 99th percentile for one
// 64 KB article. Run: build/bench/bench_html, or bench/html_compare.sh for the ratio, both clocks
// and the instruction counts.
#include "display/page/ArticleAffiche.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"
#include "shell/AppContext.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>

using namespace vostrel;

namespace {

const char *const Words[] = {"le", "serveur", "message", "forum", "lecture", "réponse", "article", "question",
                             "bonjour", "merci", "configuration", "fichier", "problème", "solution", "version",
                             "compilation", "noyau", "réseau", "adresse", "paquet", "à", "été", "déjà", "très"};

QString article(std::mt19937 &rng)
{
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto sentence = [&](int words) {
        QString s;
        for (int w = 0; w < words; ++w) {
            if (w)
                s += u' ';
            switch (pick(40)) {
            case 0: s += QStringLiteral("http://www.site%1.example/page/%2.html").arg(pick(500)).arg(pick(9999)); break;
            case 1: s += QStringLiteral("www.exemple%1.example").arg(pick(300)); break;
            case 2: s += QStringLiteral("<auteur%1@fournisseur.example>").arg(pick(2000)); break;
            case 3: s += QStringLiteral("*important*"); break;
            case 4: s += QStringLiteral(":-)"); break;
            case 5: s += QStringLiteral("/vraiment/"); break;
            default: s += QString::fromUtf8(Words[pick(int(std::size(Words)))]);
            }
        }
        return s;
    };
    QString text;
    const int blocks = 2 + pick(5);
    for (int b = 0; b < blocks; ++b) {
        const int depth = pick(3) == 0 ? 0 : pick(4);
        const int lines = 1 + pick(6);
        for (int l = 0; l < lines; ++l)
            text += QString(depth, u'>') + (depth ? QStringLiteral(" ") : QString()) + sentence(6 + pick(8)) + u'\n';
        text += u'\n';
    }
    if (pick(2))
        text += QStringLiteral("-- \nAuteur %1\nhttp://auteur%1.example/\n").arg(pick(1000));
    return text;
}

struct Corpus {
    QList<QStringList> lines;
    QList<QByteArray> utf8;
    qint64 bytes = 0;
    Corpus()
    {
        std::mt19937 rng(20000);
        for (int i = 0; i < 20000; ++i) {
            const QString t = article(rng);
            lines.append(t.split(u'\n'));
            utf8.append(t.toUtf8());
            bytes += utf8.last().size();
        }
    }
};

const Corpus &corpus()
{
    static const Corpus c;
    return c;
}

struct Display {
    AppContext ctx;
    TMonSmileyEntete lists{ctx};
    TTraitementMessage formatter{ctx, &lists};
    Display()
    {
        ctx.folders.configFolder = QStringLiteral(VOSTREL_SOURCE_DIR "/data/Config/");
        lists.loadSmileys();
        formatter.options.AffichageEntete = 0;
    }
};

// One article each; kept out of line so that an instruction counter can be switched on for
// exactly these (bench/html_compare.sh --instructions).
__attribute__((noinline)) void convertOne(TTraitementMessage &formatter, const QStringList &lines)
{
    QStringList page = lines;
    TArticleAffiche a;
    formatter.format(page, false, a);
    benchmark::DoNotOptimize(page);
}

__attribute__((noinline)) void cmarkOne(const QByteArray &text, cmark_syntax_extension *autolink)
{
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, autolink);
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    char *html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
}

void convertAll(benchmark::State &state)
{
    const Corpus &c = corpus();
    Display d;
    for (auto _ : state)
        for (const QStringList &l : c.lines)
            convertOne(d.formatter, l);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void cmarkAll(benchmark::State &state)
{
    const Corpus &c = corpus();
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension *autolink = cmark_find_syntax_extension("autolink");
    for (auto _ : state)
        for (const QByteArray &t : c.utf8)
            cmarkOne(t, autolink);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

// CPU time of this thread, in milliseconds.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One 64 KB article, converted many times; each conversion is timed on the wall clock and on the
// thread's CPU clock, and their 50th and 99th percentiles are reported (p99_ms is the wall one).
// With range(0) = 1 the enrichment limit is raised so links and smileys are made over the whole
// text (by default MiseEnformeMaxi leaves a text this long without them).
void article64k(benchmark::State &state)
{
    std::mt19937 rng(64);
    QString text;
    while (text.toUtf8().size() < 64 * 1024)
        text += article(rng);
    const QStringList lines = text.split(u'\n');
    Display d;
    if (state.range(0))
        d.formatter.options.MiseEnformeMaxi = 1000000;
    std::vector<double> ms;
    std::vector<double> cpu;
    QElapsedTimer t;
    for (auto _ : state) {
        const double c0 = threadCpuMs();
        t.start();
        convertOne(d.formatter, lines);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["p99_ms"] = ms[size_t(double(ms.size() - 1) * 0.99)];
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_cpu_ms"] = cpu[size_t(double(cpu.size() - 1) * 0.99)];
    state.counters["p50_cpu_ms"] = cpu[cpu.size() / 2];
}

} // namespace

BENCHMARK(convertAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(cmarkAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(article64k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

BENCHMARK_MAIN();
