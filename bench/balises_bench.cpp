// The placeholder engine on the message list's hot path: a five-placeholder column template
// compiled once and expanded for every message of a generated forum, as painting and sorting a
// column do. The same forum is also expanded by QString::replace of each placeholder, the
// obvious way to fill a template, as an anchor measured in the same run.
#include "GenerateurForum.h"

#include "compose/Balises.h"
#include "display/charset/EncodageDecodage.h"

#include <QDate>
#include <QLocale>
#include <benchmark/benchmark.h>

using namespace vostrel;

namespace {

const QString kColonne = QStringLiteral("[NOM] [DATE] [HEURE] [TAILLE] [SUJET]");

TEncodageDecodage &charsets()
{
    static TEncodageDecodage conv = [] {
        TEncodageDecodage c;
        c.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        return c;
    }();
    return conv;
}

const std::vector<TUnMessageMem> &forum(int n)
{
    static std::vector<TUnMessageMem> messages;
    if (int(messages.size()) != n) {
        messages.clear();
        bench::GenerateurForum g(7);
        for (int i = 0; i < n; ++i)
            messages.push_back(std::move(g.suivant().record));
    }
    return messages;
}

void brancher(TMoteurBalises &e)
{
    e.OnDecodeCharset = [](QString &t) { t = charsets().DecodeHeader(t); };
    e.OnMiseEnFormeSujet = [](QString &s) { s = charsets().NormaliseSubject(s, false, false); };
    e.setLocale(QLocale(QLocale::French, QLocale::France));
}

// Painting: the rows of a window of the list, over and over (caches warm); the whole forum of
// 100 000 messages (a few hundred authors, thousands of subjects) shows the caches' real hit rate.
void BM_Colonne(benchmark::State &state)
{
    const auto &messages = forum(100000);
    TMoteurBalises e;
    brancher(e);
    const TModeleBalises modele(kColonne);
    QString out;
    out.reserve(256);
    TContexteBalises c;
    const size_t fenetre = size_t(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        c.message = &messages[i];
        e.expand(modele, c, out);
        benchmark::DoNotOptimize(out.constData());
        if (++i == fenetre)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Colonne)->Arg(60)->Arg(2000)->Arg(100000);

// Anchor: the template filled by replacing each placeholder with QString::replace, the values
// made as a straightforward program would (locale date and time, decoded name and subject).
void BM_ColonneRemplacer(benchmark::State &state)
{
    const auto &messages = forum(100000);
    const QLocale fr(QLocale::French, QLocale::France);
    size_t i = 0;
    for (auto _ : state) {
        const TUnMessageMem &m = messages[i];
        const QDateTime d = QDate(1899, 12, 30).startOfDay().addMSecs(qint64(m.Date * 86400000.0));
        QString t = kColonne;
        t.replace(QStringLiteral("[NOM]"), charsets().DecodeHeader(m.Emetteur()));
        t.replace(QStringLiteral("[DATE]"), fr.toString(d.date(), QLocale::ShortFormat));
        t.replace(QStringLiteral("[HEURE]"), fr.toString(d.time(), QStringLiteral("HH:mm:ss")));
        t.replace(QStringLiteral("[TAILLE]"), QString::number((m.Taille + 1023) / 1024) + QStringLiteral("ko"));
        t.replace(QStringLiteral("[SUJET]"), charsets().NormaliseSubject(QString::fromUtf8(m.Sujet()), false, false));
        benchmark::DoNotOptimize(t.constData());
        if (++i == messages.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColonneRemplacer);

} // namespace

BENCHMARK_MAIN();
