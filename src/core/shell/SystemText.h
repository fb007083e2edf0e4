#pragma once
// The "system conversion" for the program's own files: written as UTF-8; read as UTF-8 when the
// bytes are valid UTF-8, otherwise as Windows-1252 so files from older installations still load.
#include <QByteArray>
#include <QString>

namespace vostrel {

// Length of the leading run of ASCII bytes.
qsizetype asciiPrefix(QByteArrayView bytes);
bool isValidUtf8(QByteArrayView bytes);
// Reads the UTF-8 sequence at bytes[i] (i < size): returns its length with cp set to the code point,
// or the length of the maximal ill-formed subpart (at least 1) with cp set to char32_t(-1).
qsizetype readUtf8(QByteArrayView bytes, qsizetype i, char32_t &cp);
QString decodeWindows1252(QByteArrayView bytes);

// What a header's raw bytes are. sansDecodage: valid UTF-8 with no "=?", TAB, CR or LF, which
// header decoding gives back as it stands.
struct FormeEntete {
    bool ascii = false;
    bool utf8 = false;
    bool sansDecodage = false;
};
FormeEntete formeEntete(QByteArrayView bytes);
// A "=?" that could open an encoded word.
bool ouvreMotCode(QByteArrayView bytes);
QByteArray encodeWindows1252(QStringView text, char replacement = '?');

// Program files and other 8-bit text with no declared charset.
QString fromSystemBytes(QByteArrayView bytes);
QByteArray toSystemBytes(QStringView text);

// Orders texts as their UTF-8 bytes would sort (code point order), without converting them.
int compareUtf8Order(QStringView a, QStringView b);

// UTF-8 bytes of text cut back to at most maxBytes, never inside a character.
QByteArray utf8Truncated(QStringView text, qsizetype maxBytes);
// Cuts UTF-8 bytes back to at most maxBytes at a character boundary.
QByteArray utf8TruncateBytes(QByteArrayView bytes, qsizetype maxBytes);

} // namespace vostrel
