// The line channel's inflation against a scripted peer that sends zlib's raw deflate (an
// implementation independent of ours): lines come out byte for byte whatever the pieces the
// stream arrives in, across the hand-over windows; damaged streams and over-long lines end the
// connection with their own error.
#include "FakeNntpServer.h"

#include "transport/LineChannel.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Turns compression on at a "206" line, reads a block after each "224" line.
class Lecteur : public LineChannel::Client {
public:
    LineChannel channel{*this};
    QList<QByteArray> lines;  // single lines and block lines, in order; "." for each block end
    NetFailure closed;
    bool isClosed = false;
    bool pauseAfterBlock = false;  // as a pipelining session does between two replies

    void channelConnected() override {}
    void channelLine(QByteArrayView line) override
    {
        lines << line.toByteArray();
        if (line.startsWith("206"))
            channel.startCompression();
        else if (line.startsWith("224"))
            channel.setMultiLine(true);
    }
    void channelBlockLine(QByteArrayView line) override { lines << line.toByteArray(); }
    void channelBlockEnd() override
    {
        lines << QByteArray(".");
        if (pauseAfterBlock) {
            channel.suspend();
            QMetaObject::invokeMethod(&channel, [this] { channel.resume(); }, Qt::QueuedConnection);
        }
    }
    void channelClosed(const NetFailure &why) override
    {
        closed = why;
        isClosed = true;
    }
};

// Raw deflate (window bits -15) of each part, flushed after each as a server flushes its replies;
// `fin` ends the stream after the last part.
QByteArray deflateParts(const QList<QByteArray> &parts, bool fin = false)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray buf(qsizetype(deflateBound(&z, uLong(parts[i].size()))) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(parts[i].constData()));
        z.avail_in = uInt(parts[i].size());
        z.next_out = reinterpret_cast<Bytef *>(buf.data());
        z.avail_out = uInt(buf.size());
        deflate(&z, fin && i == parts.size() - 1 ? Z_FINISH : Z_SYNC_FLUSH);
        out += buf.left(buf.size() - qsizetype(z.avail_out));
    }
    deflateEnd(&z);
    return out;
}

struct CompressionTest : ::testing::Test {
    FakeNntpServer server;
    Lecteur r;
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override { EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString(); }
    void open(int lineLimit = LineChannel::kDefaultLineLimit)
    {
        r.channel.setTimeout(10000);
        r.channel.setLineLimit(lineLimit);
        LineChannel::Target t;
        t.host = QStringLiteral("127.0.0.1");
        t.port = server.port();
        r.channel.open(t);
    }
};

TEST_F(CompressionTest, LinesComeOutWholeWhateverThePiecesTheStreamArrivesIn)
{
    // A small reply fed one byte at a time, and an overview several hand-over windows long with a
    // dot-stuffed line and a line near the limit, fed at once and in odd pieces.
    QByteArray petit = "224 small\r\n1\tun\r\n..point\r\n.\r\n";
    QList<QByteArray> attenduPetit = {"224 small", "1\tun", ".point", "."};
    QByteArray grand = "224 overview\r\n";
    QList<QByteArray> attenduGrand = {"224 overview"};
    for (int n = 1; n <= 6000; ++n) {
        QByteArray l = QByteArray::number(n) + "\tSujet " + QByteArray::number(n * 7919 % 100003)
            + "\tauteur@exemple.fr\tSun, 13 Dec 2026 15:49:32 +0000\t<" + QByteArray::number(n) + "@x>\t\t"
            + QByteArray::number(n % 977) + "\t12";
        if (n == 3000)
            l += QByteArray(60000, 'z');
        grand += l + "\r\n";
        attenduGrand << l;
    }
    grand += ".\r\n";
    attenduGrand << ".";

    const struct {
        const char *name;
        QByteArray reply;
        QList<QByteArray> expected;
        int chunk;
        bool pause;
    } cases[] = {
        {"small, a byte at a time", petit, attenduPetit, 1, false},
        {"large, at once", grand, attenduGrand, 0, false},
        {"large, odd pieces", grand, attenduGrand, 4093, false},
        {"replies back to back, paused after each", petit + grand + petit, attenduPetit + attenduGrand + attenduPetit, 0,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        r.lines.clear();
        r.isClosed = false;
        r.pauseAfterBlock = c.pause;
        const QByteArray flux = deflateParts({c.reply.left(5), c.reply.mid(5)});
        // The go-ahead and the first compressed bytes leave in the same piece.
        server.add(Script().send("200 hi\r\n206 compressing\r\n" + flux, c.chunk).stall());
        open();
        QList<QByteArray> expected = {"200 hi", "206 compressing"};
        expected += c.expected;
        ASSERT_TRUE(waitFor([&] { return r.lines.size() >= expected.size() || r.isClosed; }, 60000));
        EXPECT_FALSE(r.isClosed) << r.closed.message.toStdString();
        ASSERT_EQ(r.lines.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            ASSERT_EQ(r.lines[i], expected[i]) << "line " << i;
        EXPECT_TRUE(r.channel.isCompressed());
        r.channel.abort();
    }
}

TEST_F(CompressionTest, DamagedStreamsAndOverLongLinesEndTheConnection)
{
    const QByteArray bon = deflateParts({"224 ok\r\n1\ta\r\n"});
    const QByteArray fini = deflateParts({"224 ok\r\n1\ta\r\n"}, true);
    QByteArray longue = "224 long\r\n" + QByteArray(100000, 'y') + "\r\n.\r\n";
    const struct {
        const char *name;
        QByteArray stream;
        NetError error;
        const char *text;
    } cases[] = {
        {"garbage after good data", bon + "not deflate at all", NetError::CompressionFailed, "damaged"},
        {"data after the last block", fini + QByteArray(1, '\x03'), NetError::CompressionFailed, "end of the stream"},
        {"reserved block type", QByteArray(1, '\x07'), NetError::CompressionFailed, "damaged"},
        {"line over the limit", deflateParts({longue}), NetError::LineTooLong, "limit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        r.lines.clear();
        r.isClosed = false;
        server.add(Script().send("200 hi\r\n206 go\r\n").send(c.stream).stall());
        open();
        ASSERT_TRUE(waitFor([&] { return r.isClosed; }, 10000));
        EXPECT_EQ(r.closed.code, c.error);
        EXPECT_TRUE(r.closed.message.contains(QLatin1String(c.text))) << r.closed.message.toStdString();
        EXPECT_FALSE(r.channel.isActive());
        EXPECT_FALSE(r.lines.contains(QByteArray(100000, 'y')));
    }
}

} // namespace
