// The transfer decoding stages: base64, quoted-printable, uuencode and yEnc, checked against
// tables, against Qt's and independent tools' encoders, and fed in every chunking.
#include "display/mime/Base64Decoder.h"
#include "display/mime/QpDecoder.h"
#include "display/mime/UuDecoder.h"
#include "display/mime/YencDecoder.h"

#include "TestSupport.h"

#include <QRandomGenerator>

#include <zlib.h>

#include <gtest/gtest.h>

using namespace vostrel;

namespace {

QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

// Feeds in to a base64 stage in pieces of the given sizes (cycled).
QByteArray base64InPieces(const QByteArray &in, QRandomGenerator *rng, int fixedSize)
{
    Base64Decoder d;
    QByteArray out(Base64Decoder::maxOutput(in.size()) + 64, Qt::Uninitialized);
    qsizetype o = 0, i = 0;
    while (i < in.size()) {
        const qsizetype n = qMin<qsizetype>(in.size() - i, rng ? 1 + rng->bounded(100) : fixedSize);
        o += d.step(QByteArrayView(in).sliced(i, n), out.data() + o);
        i += n;
    }
    o += d.finish(out.data() + o);
    out.truncate(o);
    return out;
}

} // namespace

TEST(Base64Decoder, ArticleRulesTable)
{
    struct Case {
        const char *in;
        QByteArray out;
    } cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE", "Ma"},             // missing fourth counts as "="
        {"TQ", "M"},               // missing third and fourth
        {"T", QByteArray(1, 'L')}, // a lone character still gives one byte
        {"TW\tFu", "Man"},         // blanks are skipped
        {"TW!Fu", "Man"},          // so is garbage, leniently
        {"TQ==TWFu", "MMan"},      // padding closes a group; decoding goes on
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Base64Decoder::decode(c.in), c.out) << c.in;
}

TEST(Base64Decoder, StrictModeFlagsWhatLenientSkips)
{
    for (const char *bad : {"TW!u", "TWF", "T===", "=TWFu"}) {
        Base64Decoder d(DecodeMode::Strict);
        char out[64];
        const qsizetype n = d.step(bad, out);
        d.finish(out + n);
        EXPECT_TRUE(d.hadError()) << bad;
    }
    Base64Decoder ok(DecodeMode::Strict);
    char out[64];
    ok.step("TWFu\r\nTQ==\r\n", out);
    ok.finish(out);
    EXPECT_FALSE(ok.hadError());
}

TEST(Base64Decoder, MatchesQtOnRandomDataInEveryChunking)
{
    // long runs go through the vector path, tails and line ends through the scalar one
    QRandomGenerator rng(42);
    for (int len : {0, 1, 2, 3, 23, 24, 25, 47, 48, 57, 100, 1000, 4099}) {
        const QByteArray data = randomBytes(rng, len);
        QByteArray enc = data.toBase64();
        QByteArray wrapped;
        for (qsizetype i = 0; i < enc.size(); i += 76)
            wrapped += enc.mid(i, 76) + "\r\n";
        EXPECT_EQ(Base64Decoder::decode(enc), data) << len;
        EXPECT_EQ(base64InPieces(wrapped, nullptr, 1), data) << len;
        EXPECT_EQ(base64InPieces(wrapped, &rng, 0), data) << len;
    }
}

TEST(Base64Decoder, OneBadCharacterAnywhereInAVectorBlockIsSkipped)
{
    QRandomGenerator rng(7);
    const QByteArray data = randomBytes(rng, 96);
    const QByteArray enc = data.toBase64();  // 128 characters, four vector blocks
    for (int pos = 0; pos < 64; ++pos) {
        QByteArray bad = enc;
        bad.insert(pos, '*');
        EXPECT_EQ(Base64Decoder::decode(bad), data) << pos;
    }
}

TEST(Base64Decoder, LineEndsAtEveryOffsetOfAVectorBlock)
{
    // every wrapping width puts the line end at another place of a 32-character block; the
    // stage skips line ends, so the bytes come back whatever the width
    QRandomGenerator rng(11);
    const QByteArray data = randomBytes(rng, 300);
    const QByteArray enc = data.toBase64();
    for (int width = 1; width <= 100; ++width) {
        for (const char *eol : {"\r\n", "\n"}) {
            QByteArray wrapped;
            for (qsizetype i = 0; i < enc.size(); i += width)
                wrapped += enc.mid(i, width) + eol;
            ASSERT_EQ(Base64Decoder::decode(wrapped), data) << width;
            ASSERT_EQ(base64InPieces(wrapped, &rng, 0), data) << width;
        }
    }
}

TEST(Base64Decoder, OneLineDecodesLikeTheStage)
{
    // the line decoder takes clean lines in overlapping blocks: any odd character, padding or
    // short group, wherever it stands, must give what the stage gives for that line alone
    auto stage = [](QByteArrayView line) {
        Base64Decoder d;
        QByteArray out(Base64Decoder::maxOutput(line.size()), Qt::Uninitialized);
        qsizetype n = d.step(line, out.data());
        n += d.finish(out.data() + n);
        return out.left(n);
    };
    auto line = [](QByteArrayView l) {
        QByteArray out(Base64Decoder::maxOutput(l.size()), Qt::Uninitialized);
        return out.left(Base64Decoder::decodeLine(l, out.data()));
    };
    QRandomGenerator rng(13);
    for (int len = 0; len <= 100; ++len) {
        const QByteArray clean = randomBytes(rng, 80).toBase64().left(len);
        ASSERT_EQ(line(clean), stage(clean)) << len;
        for (const char *tail : {"=", "==", "A=", "AB==", "ABC="}) {
            const QByteArray padded = clean + tail;
            ASSERT_EQ(line(padded), stage(padded)) << len << tail;
        }
        for (int pos = 0; pos < len; ++pos) {
            for (char odd : {'=', '*', ' ', '\r', '\0'}) {
                QByteArray bad = clean;
                bad[pos] = odd;
                ASSERT_EQ(line(bad), stage(bad)) << len << " at " << pos << " " << int(odd);
            }
        }
    }
}

TEST(QpDecoder, LineTable)
{
    struct Case {
        const char *in;
        QByteArray out;
    } cases[] = {
        {"caf=C3=A9", "caf\xC3\xA9\r\n"},
        {"caf=c3=a9", "caf\xC3\xA9\r\n"},  // either case
        {"soft=", "soft"},                 // soft break: no line end
        {"soft=  ", "soft"},               // blanks a transport added after the "="
        {"drop=A", "drop\r\n"},            // "=" and one character at the end both go
        {"a=ZZb", "a=ZZb\r\n"},            // not an escape: kept as written
        {"=3D=3D", "==\r\n"},
        {"", "\r\n"},
    };
    for (const Case &c : cases) {
        QpDecoder d;
        QByteArray out;
        d.decodeLineTo(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

namespace {
// The quoted-printable line rules read plainly, byte by byte.
QByteArray qpReference(QByteArrayView l)
{
    QByteArray out;
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (l[i] != '=') {
            out += l[i];
            continue;
        }
        const qsizetype left = l.size() - i - 1;
        bool ok1 = false, ok2 = false;
        if (left >= 2) {
            const int hi = QByteArray(1, l[i + 1]).toInt(&ok1, 16), lo = QByteArray(1, l[i + 2]).toInt(&ok2, 16);
            if (ok1 && ok2) {
                out += char(hi << 4 | lo);
                i += 2;
                continue;
            }
        }
        if (l.sliced(i + 1).trimmed().isEmpty() && !l.sliced(i + 1).contains('\r'))
            return out;  // soft break
        if (left == 1)
            return out + "\r\n";
        out += '=';
    }
    return out + "\r\n";
}

QByteArray qpLine(QByteArrayView line)
{
    QpDecoder d;
    QByteArray out;
    d.decodeLineTo(line, out);
    return out;
}
} // namespace

TEST(QpDecoder, MatchesAPlainReadingOfTheRulesOnRandomLines)
{
    // escapes everywhere, bad escapes, "=" near the end, CR without LF: the fast paths must
    // agree byte for byte
    QRandomGenerator rng(5);
    const char alphabet[] = "abcXYZ0189fF= \t=G\r";
    for (int n = 0; n < 20000; ++n) {
        QByteArray line;
        const int len = rng.bounded(90);
        for (int k = 0; k < len; ++k)
            line += alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        ASSERT_EQ(qpLine(line), qpReference(line)) << line.toStdString();
    }
}

TEST(QpDecoder, EscapesAndBreaksAtEveryPlaceOfAVectorBlock)
{
    // the vector path works on 16-byte blocks and takes the line's last bytes apart: put each
    // kind of "=" at every place of lines around those sizes
    const char *pieces[] = {"=41", "=4", "=", "= ", "=\t ", "=\r", "==41", "=G1", "=4G", "\r", "  ="};
    for (int len = 0; len <= 50; ++len) {
        for (const char *piece : pieces) {
            for (int pos = 0; pos <= len; ++pos) {
                QByteArray line = QByteArray(len, 'x');
                line.insert(pos, piece);
                ASSERT_EQ(qpLine(line), qpReference(line)) << len << " " << pos << " " << piece;
                line.replace('x', "=E9");  // escapes on every side
                ASSERT_EQ(qpLine(line), qpReference(line)) << len << " " << pos << " " << piece;
            }
        }
    }
}

TEST(UuDecoder, LinesAndBadLengths)
{
    bool damaged = false;
    QByteArray out;
    UuDecoder::decodeLineTo("#0V%T", out, damaged);  // "Cat"
    EXPECT_EQ(out, "Cat");
    EXPECT_FALSE(damaged);
    out.clear();
    UuDecoder::decodeLineTo("`", out, damaged);  // zero-length line
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(damaged);
    out.clear();
    // count says 45 bytes, only 8 characters follow: the 6 bytes they hold, and a flag
    UuDecoder::decodeLineTo("M0V%T0V%T", out, damaged);
    EXPECT_EQ(out, "CatCat");
    EXPECT_TRUE(damaged);
}

TEST(UuDecoder, MatchesUuenviewOutput)
{
    // the uuenview fixture carries allbytes.bin; decode its lines with the stage alone
    const QByteArray article = test::readFile(test::fixturePath(QStringLiteral("mime/uu_inline.eml")));
    const QByteArray expected = test::readFile(test::fixturePath(QStringLiteral("mime/payload/allbytes.bin")));
    const qsizetype begin = article.indexOf("begin 644 allbytes.bin");
    ASSERT_GE(begin, 0);
    QByteArray out;
    bool damaged = false;
    const QList<QByteArray> lines = article.mid(begin).split('\n');
    for (int i = 1; i < lines.size() && !lines[i].startsWith("end"); ++i)
        UuDecoder::decodeLineTo(lines[i].trimmed(), out, damaged);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(damaged);
}

TEST(Crc32, FoldedRunsMatchZlibAtEveryLengthAndStart)
{
    // the folded paths take 256-byte blocks (512-bit registers), then 64-byte ones, then 16-byte
    // ones, then a byte tail: every length around those steps, continued from another CRC as a
    // yEnc block's lines are, on both register widths
    QRandomGenerator rng(17);
    const QByteArray data = randomBytes(rng, 70000);
    const auto zlib = [](quint32 c, const char *p, qsizetype n) {
        return quint32(::crc32_z(c, reinterpret_cast<const Bytef *>(p), size_t(n)));
    };
    for (bool narrow : {false, true}) {
        forceNarrowCrc() = narrow;
        for (qsizetype n = 0; n <= 700; ++n) {
            for (quint32 start : {0u, 0xFFFFFFFFu, 0x12345678u})
                ASSERT_EQ(crc32Update(start, data.constData() + 3, n), zlib(start, data.constData() + 3, n))
                    << n << " narrow " << narrow;
        }
        EXPECT_EQ(crc32Update(0, data.constData(), data.size()), zlib(0, data.constData(), data.size()));
    }
    forceNarrowCrc() = false;
    const QByteArray check = "123456789";
    QByteArray many;
    for (int i = 0; i < 10; ++i)
        many += check;
    EXPECT_EQ(crc32Update(0, many.constData(), many.size()), zlib(0, many.constData(), many.size()));
    EXPECT_EQ(crc32Update(0, check.constData(), check.size()), 0xCBF43926u);  // the standard check value
}

namespace {
// Runs f once with each decoding loop this processor has, the portable one first.
template <typename F>
void forEachYencPath(F f)
{
    const YencDecoder::Path chosen = YencDecoder::path();
    for (auto p : {YencDecoder::Path::Portable, YencDecoder::Path::Avx2, YencDecoder::Path::Avx512}) {
        if (!YencDecoder::setPath(p))
            continue;
        SCOPED_TRACE(testing::Message() << "path " << int(p));
        f(p);
    }
    YencDecoder::setPath(chosen);
}
} // namespace

TEST(YencDecoder, WholeLineIsDecodedPastItsLineValue)
{
    forEachYencPath([](YencDecoder::Path) {
        // "line=4" but the line carries four characters plus an escape pair: all five bytes count
        char out[YencDecoder::maxOutput(8)];
        bool dangling = false;
        const qsizetype n = YencDecoder::decodeLine("kkkk=J", out, dangling);
        ASSERT_EQ(n, 5);
        EXPECT_EQ(QByteArray(out, 4), "AAAA");
        EXPECT_EQ(out[4], char('J' - 106));
        EXPECT_FALSE(dangling);
        YencDecoder::decodeLine("kk=", out, dangling);
        EXPECT_TRUE(dangling);
        // a long line through the vector loops, with a keyword-like "=y" and dots inside
        const QByteArray line = QByteArray(100, 'k') + "=y.." + QByteArray(70, 'k') + "=}";
        QByteArray buf(YencDecoder::maxOutput(line.size()), Qt::Uninitialized);
        dangling = false;
        const QByteArray want = QByteArray(100, 'A') + char('y' - 106) + char('.' - 42) + char('.' - 42)
                                + QByteArray(70, 'A') + char('}' - 106);
        EXPECT_EQ(QByteArray(buf.constData(), YencDecoder::decodeLine(line, buf.data(), dangling)), want);
        EXPECT_FALSE(dangling);
    });
}

namespace {
struct StageResult {
    QByteArray data;
    unsigned problems;
};
StageResult runStage(const QByteArray &body, bool dots, QRandomGenerator *rng, int fixed)
{
    YencDecoder d(dots);
    for (qsizetype i = 0; i < body.size();) {
        const qsizetype n = qMin<qsizetype>(body.size() - i, rng ? 1 + rng->bounded(300) : fixed);
        d.feed(QByteArrayView(body).sliced(i, n));
        i += n;
    }
    d.finish();
    return {d.data(), d.problems()};
}
QByteArray bodyOf(const QString &fixture)
{
    const QByteArray a = test::readFile(test::fixturePath(fixture));
    return a.mid(a.indexOf("\r\n\r\n") + 4);
}
} // namespace

TEST(YencDecoder, StageDecodesIndependentEncodersInAnyChunking)
{
    // uuenview's middle part and python3-yenc's parts, raw and NNTP dot-stuffed
    QRandomGenerator rng(99);
    const QByteArray big = test::readFile(test::fixturePath(QStringLiteral("mime/payload/big.bin")));
    const QByteArray all = test::readFile(test::fixturePath(QStringLiteral("mime/payload/allbytes.bin")));
    struct Case {
        QString fixture;
        QByteArray expected;
    } cases[] = {
        {QStringLiteral("mime/yenc_uuenview_2.eml"), big.mid(25600, 25600)},
        {QStringLiteral("mime/yenc_multi_2.eml"), all.mid(1100, 1200)},
        {QStringLiteral("mime/yenc_single.eml"), all},
    };
    forEachYencPath([&](YencDecoder::Path) {
    for (const Case &c : cases) {
        QByteArray body = bodyOf(c.fixture);
        if (c.fixture.endsWith(u"single.eml"))
            body = body.mid(body.indexOf("=ybegin"));
        QByteArray stuffed = body;
        stuffed.replace("\r\n.", "\r\n..");
        if (stuffed.startsWith('.'))
            stuffed.prepend('.');
        stuffed += ".\r\n";
        for (int fixed : {1, 2, 3, 7, 128, 100000}) {
            const StageResult r = runStage(body, false, nullptr, fixed);
            EXPECT_EQ(r.data, c.expected) << c.fixture.toStdString() << " chunk " << fixed;
            EXPECT_EQ(r.problems, 0u) << c.fixture.toStdString();
            EXPECT_EQ(runStage(stuffed, true, nullptr, fixed).data, c.expected) << fixed;
        }
        const StageResult r = runStage(stuffed, true, &rng, 0);
        EXPECT_EQ(r.data, c.expected);
        EXPECT_EQ(r.problems, 0u);
    }
    });
}

TEST(YencDecoder, StageFlagsDamagedPosts)
{
    const QByteArray good = bodyOf(QStringLiteral("mime/yenc_multi_2.eml"));
    QByteArray badCrc = good;
    badCrc.replace("pcrc32=", "pcrc32=0");  // shifts the digits: a different value
    QByteArray wrongSize = good;
    wrongSize.replace("=yend size=1200", "=yend size=1201");
    const QByteArray truncated = good.left(good.indexOf("=yend"));
    struct Case {
        const char *what;
        QByteArray body;
        unsigned problem;
    } cases[] = {
        {"crc", badCrc, YencDecoder::CrcMismatch},
        {"size", wrongSize, YencDecoder::SizeMismatch},
        {"truncated", truncated, YencDecoder::MissingEnd},
        {"no begin", good.mid(good.indexOf("\r\n", good.indexOf("=ypart")) + 2), YencDecoder::MissingBegin},
        {"cut escape", "=ybegin line=128 size=2 name=x\r\nkk=\r\n=yend size=2\r\n", YencDecoder::DanglingEscape},
    };
    forEachYencPath([&](YencDecoder::Path) {
        for (const Case &c : cases) {
            const StageResult r = runStage(c.body, false, nullptr, 5);
            EXPECT_TRUE(r.problems & c.problem) << c.what << " got " << r.problems;
            EXPECT_FALSE(r.data.isEmpty()) << c.what;  // what could be decoded is kept
        }
    });
}

namespace {
// A yEnc post of data whose lines vary in length, so that escapes, line ends and stuffed dots
// fall at every offset of a vector block; the bytes that need escapes are drawn often.
QByteArray yencPost(const QByteArray &data, QRandomGenerator &rng, bool stuff)
{
    QByteArray body = "=ybegin line=128 size=" + QByteArray::number(data.size()) + " name=t.bin\r\n";
    QByteArray line;
    auto endLine = [&] {
        if (stuff && line.startsWith('.'))
            line.prepend('.');
        body += line + "\r\n";
        line.clear();
    };
    int width = 1 + int(rng.bounded(200));
    for (char c : data) {
        const auto o = uchar(c + 42);
        if (o == 0 || o == '\n' || o == '\r' || o == '=')
            line += '=' + QByteArray(1, char(o + 64));
        else
            line += char(o);
        if (line.size() >= width) {
            endLine();
            width = 1 + int(rng.bounded(200));
        }
    }
    if (!line.isEmpty())
        endLine();
    const auto crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    body += "=yend size=" + QByteArray::number(data.size()) + " crc32=" + QByteArray::number(crc, 16) + "\r\n";
    if (stuff)
        body += ".\r\n";
    return body;
}

QByteArray specialHeavy(QRandomGenerator &rng, int n, const QByteArray &alphabet)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = rng.bounded(4) == 0 ? char(rng.bounded(256)) : alphabet[rng.bounded(int(alphabet.size()))];
    return b;
}
} // namespace

TEST(YencDecoder, EveryPathDecodesPostsWithEscapesAndDotsAtEveryBlockOffset)
{
    QRandomGenerator rng(1515);
    // bytes that encode to NUL, LF, CR, "=", "." and "y"
    const QByteArray critical = QByteArray("\xd6\xe0\xe3\x13\x04\x4f", 6);
    for (int round = 0; round < 40; ++round) {
        const QByteArray data = specialHeavy(rng, 1 + int(rng.bounded(5000)), critical);
        const bool stuff = round % 2 == 0;
        const QByteArray post = yencPost(data, rng, stuff);
        forEachYencPath([&](YencDecoder::Path) {
            for (int fixed : {0, 1, 64, 100000}) {
                const StageResult r = runStage(post, stuff, fixed ? nullptr : &rng, fixed);
                ASSERT_EQ(r.data, data) << "round " << round << " chunk " << fixed;
                ASSERT_EQ(r.problems, 0u) << "round " << round;
            }
        });
    }
}

TEST(YencDecoder, KeywordDotAndEscapeAtEveryPlaceOfAVectorBlock)
{
    // A data line of k bytes, then "=yend" (a keyword line), a stuffed ".." line, or an escape
    // pair, so that each lands on every offset of the first vector blocks and across their edges.
    forEachYencPath([](YencDecoder::Path) {
        for (int k = 0; k <= 140; ++k) {
            const QByteArray head = "=ybegin line=128 size=1 name=x\r\n" + QByteArray(k, 'k');
            struct Case {
                QByteArray tail;
                QByteArray data;  // after the k decoded bytes
                bool dots;
            } cases[] = {
                {"\r\n=yend size=" + QByteArray::number(k) + "\r\n", {}, false},
                {"\r\n..kk\r\n=yend\r\n", QByteArray(1, char('.' - 42)) + "AA", true},
                {"\r\n.\r\nkk\r\n", {}, true},  // the terminator: nothing after it counts
                {"=}kk\r\n=yend\r\n", QByteArray(1, char('}' - 106)) + "AA", false},
            };
            for (const Case &c : cases) {
                const StageResult r = runStage(head + c.tail, c.dots, nullptr, 100000);
                ASSERT_EQ(r.data, QByteArray(k, 'A') + c.data) << "k " << k << " " << c.tail.constData();
                ASSERT_EQ(r.problems & ~unsigned(YencDecoder::SizeMismatch | YencDecoder::MissingEnd), 0u) << k;
            }
        }
    });
}

TEST(YencDecoder, EveryPathGivesThePortableResultOnDamagedInput)
{
    // "==", "=" before CR or LF, bare CR, "=y" and dot lines anywhere: the vector loops hand such
    // blocks to the portable loop, and must end in the same bytes, problems and stop.
    QRandomGenerator rng(77);
    const QByteArray alphabet = "==\r\n\n..yk";
    for (int round = 0; round < 200; ++round) {
        QByteArray body = "=ybegin line=128 size=10 name=x\r\n" + specialHeavy(rng, int(rng.bounded(3000)), alphabet);
        if (round % 3 == 0)
            body += "\r\n=yend size=10\r\n";
        const bool dots = round % 2 == 1;
        YencDecoder::setPath(YencDecoder::Path::Portable);
        const StageResult want = runStage(body, dots, nullptr, 100000);
        forEachYencPath([&](YencDecoder::Path) {
            for (int fixed : {0, 3, 100000}) {
                const StageResult r = runStage(body, dots, fixed ? nullptr : &rng, fixed);
                ASSERT_EQ(r.data, want.data) << "round " << round << " chunk " << fixed;
                ASSERT_EQ(r.problems, want.problems) << "round " << round << " chunk " << fixed;
            }
            QByteArray a(YencDecoder::maxOutput(body.size()), Qt::Uninitialized);
            bool da = false, db = false;
            const qsizetype na = YencDecoder::decodeLine(body, a.data(), da);
            const YencDecoder::Path p = YencDecoder::path();
            YencDecoder::setPath(YencDecoder::Path::Portable);
            QByteArray b(YencDecoder::maxOutput(body.size()), Qt::Uninitialized);
            const qsizetype nb = YencDecoder::decodeLine(body, b.data(), db);
            YencDecoder::setPath(p);
            ASSERT_EQ(a.left(na), b.left(nb)) << "round " << round;
            ASSERT_EQ(da, db);
        });
    }
}
