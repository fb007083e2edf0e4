// Rule evaluation on the refresh path: 50 active rules (a quarter of them regular expressions)
// over 100,000 generated headers. Reports rule-message evaluations per second.
#include "ReglesBench.h"
#include "rules/ReglesMessages.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace vostrel;

namespace {

using namespace reglesbench;

// The bound of 10 in makeMessages must match the ten names here; a shorter array would be read
// past its end.
const char *const kFirst[] = {"Jean", "Marie", "Paul", "Sophie", "Luc", "Anne", "Pierre", "Claire", "Marc", "Julie"};
std::vector<TMessageRegle> makeMessages(int n)
{
    // A fixed seed gives the same 100,000 messages on every run, so timings compare across runs.
    QRandomGenerator rng(42);
    std::vector<TMessageRegle> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        TMessageRegle m;
        const QString first = QString::fromLatin1(kFirst[rng.bounded(10)]);
        const QString last = QString::fromLatin1(kLast[rng.bounded(8)]);
        m.De = first + u' ' + last + QStringLiteral(" <") + first.toLower() + u'.' + last.toLower() + QStringLiteral("@example.invalid>");
        QString subject;
        // k is 3 plus 0 to 4, so each subject has 3 to 7 words, trimmed of the last space below.
        for (int w = 0, k = 3 + int(rng.bounded(5)); w < k; ++w)
            subject += QString::fromLatin1(kWords[rng.bounded(15)]) + u' ';
        m.Sujet = subject.trimmed();
        m.MessageID = QStringLiteral("<%1.%2@news.example>").arg(i).arg(rng.generate());
        // The reference points at a random index below n, which may be the message's own index.
        m.References = QStringLiteral("<%1@news.example>").arg(rng.bounded(n));
        m.IP = rng.generate();
        m.Taille = 500 + rng.bounded(40000);
        m.NbLigne = 5 + int(rng.bounded(200));
        m.APere = rng.bounded(3) != 0;
        out.push_back(std::move(m));
    }
    return out;
}

void splitAuthor(const QString &author, QString &name, QString &address)
{
    const qsizetype lt = author.indexOf(u'<');
    name = author.left(lt).trimmed();
    address = author.mid(lt + 1, author.size() - lt - 2);
}

void BM_RuleEvaluations(benchmark::State &state)
{
    // Static, so the messages are built once for all repetitions and never inside the timed loop.
    static const std::vector<TMessageRegle> messages = makeMessages(100000);
    TReglesMessages rules;
    rules.OnSplitAddress = splitAuthor;
    addRules(rules);
    // Allocated before timing; storing each result keeps the evaluation from being optimized away.
    std::vector<TFiltrageMessage> sink(messages.size());
    for (auto _ : state) {
        for (size_t i = 0; i < messages.size(); ++i) {
            // Every rule is evaluated (no stop flags), as in the worst case of a refresh.
            TFiltrageMessage f;
            for (const TUneRegleMessage &r : rules.regles())
                if (rules.Matches(1, 6, r, messages[i]))
                    f |= r.Filtrage;
            sink[i] = f;
        }
        benchmark::DoNotOptimize(sink.data());
    }
    // The factor of 50 is fixed rather than read from rules.regles().size(), so it must change if
    // addRules changes; kIsRate divides by elapsed time.
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * double(messages.size()) * 50.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RuleEvaluations)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ActionsFor(benchmark::State &state)
{
    static const std::vector<TMessageRegle> messages = makeMessages(100000);
    TReglesMessages rules;
    rules.OnSplitAddress = splitAuthor;
    addRules(rules);
    for (auto _ : state) {
        unsigned acc = 0;
        for (const TMessageRegle &m : messages)
            acc += rules.ActionsFor(1, 6, m).bits();
        benchmark::DoNotOptimize(acc);
    }
    // Fixed at 40, not derived from the rule set.
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations()) * double(messages.size()) * 40.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ActionsFor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// Supplies main; no Qt application object is created here.
BENCHMARK_MAIN();
