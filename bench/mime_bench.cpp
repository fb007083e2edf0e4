// MIME decoder speed: the transfer stages and the whole pipeline (parse, header decoding to
// Unicode, text parts to Unicode, attachments written) over the seeded data of
// bench/make_mime_bench_data.py. bench/mime_compare.sh runs the anchors on the same data.
// Data folder: $VOSTREL_BENCH_DATA, else build/bench/mime-data.
#include "display/mime/Base64Decoder.h"
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/mime/QpDecoder.h"
#include "display/mime/UuDecoder.h"
#include "display/mime/YencDecoder.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vostrel;

namespace {

QString dataDir()
{
    const QString env = qEnvironmentVariable("VOSTREL_BENCH_DATA");
    return env.isEmpty() ? QStringLiteral(VOSTREL_BINARY_DIR "/bench/mime-data/") : env + u'/';
}

QByteArray load(const char *name)
{
    QFile f(dataDir() + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArrayList records(const char *name)
{
    const QByteArray all = load(name);
    QByteArrayList out;
    qsizetype i = 0;
    while (i < all.size()) {
        const qsizetype nl = all.indexOf('\n', i);
        if (nl < 0)
            break;
        const qsizetype len = all.mid(i, nl - i).toLongLong();
        out.append(all.mid(nl + 1, len));
        i = nl + 1 + len;
    }
    return out;
}

// Splits CR LF lines once, outside the timed loops.
QList<QByteArrayView> lines(const QByteArray &text)
{
    QList<QByteArrayView> out;
    qsizetype s = 0;
    while (s < text.size()) {
        qsizetype e = text.indexOf('\n', s);
        if (e < 0)
            e = text.size();
        qsizetype len = e - s;
        if (len > 0 && text[e - 1] == '\r')
            --len;
        out.append(QByteArrayView(text).sliced(s, len));
        s = e + 1;
    }
    return out;
}

// One pass of each measure, kept out of line so an instruction count can be taken over exactly
// these (bench/mime_compare.sh --ir runs callgrind on them).
__attribute__((noinline)) qsizetype passBase64Stage(QByteArrayView in, char *out)
{
    Base64Decoder d;
    const qsizetype n = d.step(in, out);
    return n + d.finish(out + n);
}

__attribute__((noinline)) qsizetype passBase64Lines(const QList<QByteArrayView> &ls, char *out)
{
    char *o = out;
    for (QByteArrayView l : ls)
        o += Base64Decoder::decodeLine(l, o);
    return o - out;
}

// Cutting the lines is part of the work here, as GMime's decoder does it too.
__attribute__((noinline)) qsizetype passQpLines(QByteArrayView in, char *out)
{
    QpDecoder d;
    char *o = out;
    const char *p = in.data();
    const char *end = p + in.size();
    while (p < end) {
        const char *lf = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *e = lf ? lf : end;
        o += d.decodeLine(QByteArrayView(p, (e > p && e[-1] == '\r') ? e - p - 1 : e - p), o);
        p = e + 1;
    }
    return o - out;
}

void Base64Stage(benchmark::State &state)
{
    const QByteArray in = load("b64.txt");
    const QByteArray want = load("b64.bin");
    if (in.isEmpty())
        return state.SkipWithError("no bench data: run bench/make_mime_bench_data.py");
    QByteArray out(Base64Decoder::maxOutput(in.size()), Qt::Uninitialized);
    qsizetype n = 0;
    for (auto _ : state) {
        n = passBase64Stage(in, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (QByteArrayView(out.constData(), n) != want)
        state.SkipWithError("wrong output");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(Base64Stage)->Unit(benchmark::kMillisecond);

// As the article reader runs it: one line at a time, each line its own groups.
void Base64Lines(benchmark::State &state)
{
    const QByteArray in = load("b64.txt");
    if (in.isEmpty())
        return state.SkipWithError("no bench data");
    const auto ls = lines(in);
    QByteArray out(Base64Decoder::maxOutput(in.size()), Qt::Uninitialized);
    qsizetype n = 0;
    for (auto _ : state) {
        n = passBase64Lines(ls, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (QByteArrayView(out.constData(), n) != load("b64.bin"))
        state.SkipWithError("wrong output");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(Base64Lines)->Unit(benchmark::kMillisecond);

void QuotedPrintableLines(benchmark::State &state)
{
    const QByteArray in = load("qp.txt");
    const QByteArray want = load("qp.bin");
    if (in.isEmpty() || want.isEmpty())
        return state.SkipWithError("no bench data");
    QByteArray out(in.size() + 2 * lines(in).size() + 64, Qt::Uninitialized);
    qsizetype n = 0;
    for (auto _ : state) {
        n = passQpLines(in, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (QByteArrayView(out.constData(), n) != want)
        state.SkipWithError("wrong output");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(QuotedPrintableLines)->Unit(benchmark::kMillisecond);

void UudecodeLines(benchmark::State &state)
{
    const QByteArray in = load("uu.txt");
    const QByteArray want = load("uu.bin");
    if (in.isEmpty())
        return state.SkipWithError("no bench data");
    const auto ls = lines(in);
    QByteArray out(want.size() + 128, Qt::Uninitialized);
    qsizetype n = 0;
    for (auto _ : state) {
        char *o = out.data();
        bool damaged = false;
        for (QByteArrayView l : ls)
            o += UuDecoder::decodeLine(l, o, damaged);
        n = o - out.data();
        benchmark::DoNotOptimize(o);
    }
    if (QByteArrayView(out.constData(), n) != want)
        state.SkipWithError("wrong output");
    state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(UudecodeLines)->Unit(benchmark::kMillisecond);

// yEnc posts as a news client hands them over: each post in 16 KiB socket reads, with
// dot-unstuffing, decoding and the CRC32 check per part, and the decoded part dropped after each
// (as a consumer that writes it to a file does). The anchor (bench/python_anchors.py) is given
// the same reads and drops its output the same way.
struct YencPosts {
    QByteArrayList posts;
    std::vector<QList<QByteArrayView>> reads;
    qint64 bytes = 0;
    const char *error = nullptr;
};

const YencPosts &yencPosts()
{
    static const YencPosts p = [] {
        YencPosts r;
        r.posts = records("yenc.rec");
        if (r.posts.isEmpty()) {
            r.error = "no bench data";
            return r;
        }
        QByteArray joined;
        for (const QByteArray &post : r.posts) {
            r.bytes += post.size();
            QList<QByteArrayView> reads;
            for (qsizetype i = 0; i < post.size(); i += 16384)
                reads.append(QByteArrayView(post).sliced(i, qMin<qsizetype>(16384, post.size() - i)));
            r.reads.push_back(reads);
            YencDecoder d(true);  // checked once, outside the timing
            for (QByteArrayView c : reads)
                d.feed(c);
            d.finish();
            if (d.problems() != YencDecoder::NoProblem)
                r.error = "damaged part";
            joined += d.data();
        }
        if (joined != load("yenc.bin"))
            r.error = "wrong output";
        return r;
    }();
    return p;
}

__attribute__((noinline)) quint32 passYencPost(const QList<QByteArrayView> &reads)
{
    YencDecoder d(true);
    for (QByteArrayView c : reads)
        d.feed(c);
    d.finish();
    return d.crc32();
}

// The whole set, 52 MB: the posts are no longer in any cache when their turn comes.
void YencParts(benchmark::State &state)
{
    const YencPosts &p = yencPosts();
    if (p.error)
        return state.SkipWithError(p.error);
    for (auto _ : state)
        for (const auto &reads : p.reads)
            benchmark::DoNotOptimize(passYencPost(reads));
    state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(YencParts)->Unit(benchmark::kMillisecond);

// One 768 KB post at a time with its bytes in cache, as a part that has just arrived: the middle
// post of the set, decoded over and over. path: the loop the processor was given at start-up (-1),
// or a chosen one (0 portable, 1 AVX2, 2 AVX-512).
void YencPartCached(benchmark::State &state)
{
    const YencPosts &p = yencPosts();
    if (p.error)
        return state.SkipWithError(p.error);
    const YencDecoder::Path chosen = YencDecoder::path();
    if (state.range(0) >= 0 && !YencDecoder::setPath(YencDecoder::Path(state.range(0))))
        return state.SkipWithError("this processor lacks that path");
    const auto &reads = p.reads[p.reads.size() / 2];
    const qint64 bytes = p.posts[qsizetype(p.reads.size() / 2)].size();
    for (auto _ : state)
        benchmark::DoNotOptimize(passYencPost(reads));
    YencDecoder::setPath(chosen);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(YencPartCached)->ArgName("path")->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The whole pipeline over the 20,000-article corpus.
void Pipeline(benchmark::State &state)
{
    const QByteArrayList corpus = records("corpus.rec");
    if (corpus.isEmpty())
        return state.SkipWithError("no bench data");
    qint64 bytes = 0;
    for (const QByteArray &a : corpus)
        bytes += a.size();
    TEncodageDecodage charsets;
    charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    QTemporaryDir dir;
    const QString dest = dir.path() + u'/';
    TMonMimeDecode dec;
    dec.EncodageDecodage = &charsets;
    QObject::connect(&dec, &TMimeDecode::OnHeaderBegin, [&] { dec.RepDestination = dest; });
    qint64 chars = 0, files = 0;
    for (auto _ : state) {
        for (const QByteArray &a : corpus) {
            dec.Reset();
            dec.DecodeBytes(a);
            for (const QByteArray &h : dec.HeaderLines())
                chars += charsets.DecodeHeader(h).size();
            if (!dec.MessagePlain.isEmpty())
                chars += charsets.DecodeText(dec.MessagePlain.join("\r\n"), dec.CharsetPlain).size();
            if (!dec.MessageHtml.isEmpty())
                chars += charsets.DecodeText(dec.MessageHtml.join("\r\n"), dec.CharsetHtml).size();
            files += dec.ListeAttachement.size();
        }
    }
    benchmark::DoNotOptimize(chars);
    benchmark::DoNotOptimize(files);
    state.SetItemsProcessed(state.iterations() * corpus.size());  // articles per second
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(Pipeline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
