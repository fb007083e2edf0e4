#pragma once
// yEnc (version 1.3 of the format): every byte is (c - 42) mod 256, "=" makes the next one
// (c - 106) mod 256, CR and LF are dropped. Two forms:
//  - decodeLine(): one data line as the article reader hands it; the whole line is decoded,
//    whatever its "line=" value says, so an escape that ends a long line is never lost;
//  - YencDecoder: a stage over the raw body of a yEnc post (any chunking), with its "=ybegin",
//    "=ypart" and "=yend" lines, optional NNTP dot-unstuffing, and the size and CRC32 checks.
// Owner: the caller; single-threaded.
#include "display/mime/DecodeStage.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vostrel {

// Values of a "=ybegin", "=ypart" or "=yend" line (absent numbers stay -1).
struct YencParams {
    qint64 line = -1, size = -1, part = -1, total = -1, begin = -1, end = -1;
    bool hasCrc = false, hasPartCrc = false;
    quint32 crc32 = 0, pcrc32 = 0;
    QByteArray name;

    // Reads "key=value" words after the keyword; "name=" runs to the end of the line.
    static YencParams parse(QByteArrayView line);
};

class YencDecoder {
public:
    enum Problem : unsigned {
        NoProblem = 0,
        MissingBegin = 1,    // data without a "=ybegin" line
        MissingEnd = 2,      // no "=yend" line: the post is truncated
        SizeMismatch = 4,    // the decoded size differs from "=yend size="
        CrcMismatch = 8,     // the CRC32 differs from "pcrc32=" (or "crc32=" of a single part)
        DanglingEscape = 16  // a line ended on "=": the escaped byte is missing
    };

    explicit YencDecoder(bool dotUnstuff = false);

    // The decoding loops: 64 bytes a step with AVX-512 VBMI2, 32 with AVX2, else byte by byte.
    // The best one the processor has is chosen once at start-up (none but the portable one under
    // VOSTREL_NO_SIMD). setPath() is for tests and fuzzing: it refuses a loop the processor lacks.
    enum class Path { Portable, Avx2, Avx512 };
    static Path path();
    static bool setPath(Path p);

    // Output room for decodeLine() over n input bytes (the vector loops store whole registers).
    static constexpr qsizetype maxOutput(qsizetype n) { return n + 64; }
    // Decodes one data line (no line end needed); dangling is set when it ends on "=".
    static qsizetype decodeLine(QByteArrayView line, char *out, bool &dangling);

    void feed(QByteArrayView chunk);
    void finish();

    const QByteArray &data() const { return m_data; }
    const YencParams &begin() const { return m_begin; }
    const YencParams &part() const { return m_part; }
    const YencParams &end() const { return m_end; }
    quint32 crc32() const { return m_crc; }
    unsigned problems() const { return m_problems; }
    bool sawEnd() const { return m_sawEnd; }

private:
    void processLineStart(const uchar *in, qsizetype n, qsizetype &i);
    void keywordLine(QByteArrayView line);
    void ensureRoom(qsizetype n);

    bool m_dotUnstuff;
    bool m_lineStart = true;
    bool m_escape = false;
    bool m_sawBegin = false, m_sawEnd = false, m_finished = false, m_stopped = false;
    QByteArray m_carry;  // an unfinished keyword line, or a line start too short to judge
    QByteArray m_data;
    qsizetype m_len = 0;
    YencParams m_begin, m_part, m_end;
    quint32 m_crc = 0;
    unsigned m_problems = 0;
};

} // namespace vostrel
