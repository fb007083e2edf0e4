// libFuzzer entry for the yEnc decoding loops: any bytes through every loop this processor has
// (stage with and without dot-unstuffing, cut in three reads where the input says; one-line
// decoding), each of which must give exactly what the portable loop gives; and the CRC32 on both
// register widths against zlib. Under AddressSanitizer a vector load or store outside its
// buffer, or a masked tail that reads past the end, stops the run.
#include "display/mime/DecodeStage.h"
#include "display/mime/YencDecoder.h"

#include <QByteArray>

#include <cstdlib>

#include <zlib.h>

using namespace vostrel;

namespace {

struct Result {
    QByteArray data;
    unsigned problems;
    quint32 crc;
    bool operator==(const Result &o) const { return data == o.data && problems == o.problems && crc == o.crc; }
};

Result stage(const QByteArray &in, bool dots, qsizetype cut1, qsizetype cut2)
{
    YencDecoder d(dots);
    // each read in a buffer of its own size, so that reading past it is caught
    for (auto [from, to] : {std::pair{qsizetype(0), cut1}, std::pair{cut1, cut2}, std::pair{cut2, in.size()}}) {
        const QByteArray read = in.mid(from, to - from);
        d.feed(read);
    }
    d.finish();
    return {d.data(), d.problems(), d.crc32()};
}

QByteArray line(const QByteArray &in)
{
    QByteArray out(YencDecoder::maxOutput(in.size()), Qt::Uninitialized);
    bool dangling = false;
    const qsizetype n = YencDecoder::decodeLine(in, out.data(), dangling);
    if (n < 0 || n > in.size())
        abort();
    return out.left(n) + (dangling ? "!" : "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 2)
        return 0;
    // the first two bytes place the read boundaries
    const QByteArray in(reinterpret_cast<const char *>(bytes) + 2, qsizetype(size - 2));
    const qsizetype cut1 = in.isEmpty() ? 0 : bytes[0] % (in.size() + 1);
    const qsizetype cut2 = cut1 + (in.size() - cut1 == 0 ? 0 : bytes[1] % (in.size() - cut1 + 1));

    const YencDecoder::Path best = YencDecoder::path();
    YencDecoder::setPath(YencDecoder::Path::Portable);
    const Result plain = stage(in, false, cut1, cut2), dotted = stage(in, true, cut1, cut2);
    const Result whole = stage(in, true, in.size(), in.size());
    const QByteArray oneLine = line(in);
    // the stage gives the same whatever the reads
    if (!(whole == dotted))
        abort();
    for (auto p : {YencDecoder::Path::Avx2, YencDecoder::Path::Avx512}) {
        if (!YencDecoder::setPath(p))
            continue;
        if (!(stage(in, false, cut1, cut2) == plain) || !(stage(in, true, cut1, cut2) == dotted) || line(in) != oneLine)
            abort();
    }
    YencDecoder::setPath(best);

    const auto zlib = quint32(::crc32_z(0x1234, reinterpret_cast<const Bytef *>(in.constData()), size_t(in.size())));
    for (bool narrow : {false, true}) {
        forceNarrowCrc() = narrow;
        if (crc32Update(0x1234, in.constData(), in.size()) != zlib)
            abort();
    }
    forceNarrowCrc() = false;
    return 0;
}
