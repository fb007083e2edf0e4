#pragma once
// Quoted-printable (RFC 2045 section 6.7), one line at a time as the article reader hands them:
// "=" and two hex digits give a byte; "=" at the end of the line (trailing blanks allowed) is a
// soft break, so no line end follows; "=" with one character left drops both; any other "="
// stays as it is (strict mode records it). Owner: the caller; single-threaded.
#include "display/mime/DecodeStage.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vostrel {

class QpDecoder {
public:
    explicit QpDecoder(DecodeMode mode = DecodeMode::Lenient) : m_mode(mode) {}

    // Output never exceeds the input plus the CR LF (the vector path stores whole registers).
    static constexpr qsizetype maxOutput(qsizetype inLen) { return inLen + 2 + 32; }

    // Decodes one line (without its line end) into out and appends CR LF unless the line ends
    // in a soft break. Returns the bytes written.
    qsizetype decodeLine(QByteArrayView line, char *out);
    void decodeLineTo(QByteArrayView line, QByteArray &out);

    bool lastLineSoftBreak() const { return m_soft; }
    bool hadError() const { return m_error; }

private:
    DecodeMode m_mode;
    bool m_soft = false;
    bool m_error = false;
};

} // namespace vostrel
