#pragma once
// Base64 (RFC 2045) as a streaming stage. Characters outside the alphabet (line ends, blanks,
// garbage) are skipped; "=" closes a group early. finish() flushes a group cut short: the missing
// characters count as "=", so one or two leftover characters give one byte, three give two.
// The article reader decodes each line on its own (step + finish); whole bodies can be fed in
// chunks of any size. Owner: whoever decodes; single-threaded.
#include "display/mime/DecodeStage.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vostrel {

class Base64Decoder {
public:
    explicit Base64Decoder(DecodeMode mode = DecodeMode::Lenient) : m_mode(mode) {}

    // Room the output buffer needs for one step() plus finish() over inLen input bytes
    // (the vector path stores whole 32-byte registers).
    static constexpr qsizetype maxOutput(qsizetype inLen) { return inLen / 4 * 3 + 3 + 32; }

    // Decodes in, writes to out, returns the bytes written.
    qsizetype step(QByteArrayView in, char *out);
    qsizetype finish(char *out);
    void reset();

    // Strict mode: a character outside the alphabet other than a blank or line end, a misplaced
    // "=", or a group cut short was met. Lenient mode never sets it.
    bool hadError() const { return m_error; }

    // One-shot helpers.
    static QByteArray decode(QByteArrayView in, DecodeMode mode = DecodeMode::Lenient);
    // Decodes one line on its own groups (the article rule) into out, which has room for
    // maxOutput(line.size()) bytes; returns the bytes written.
    static qsizetype decodeLine(QByteArrayView line, char *out);
    // Appends the decoded line to out.
    static void decodeLineTo(QByteArrayView line, QByteArray &out);

private:
    qsizetype stepSpan(const uchar *in, qsizetype n, char *out);
    qsizetype slowChar(uchar c, char *out);

    DecodeMode m_mode;
    quint32 m_acc = 0;  // pending sextets
    int m_count = 0;    // how many are pending (0..3)
    bool m_padded = false;  // "=" seen: further "=" are part of the same padding
    bool m_error = false;
};

} // namespace vostrel
