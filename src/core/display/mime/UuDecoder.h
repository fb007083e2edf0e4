#pragma once
// Classic uudecode, one line at a time: the first character gives the byte count
// ((c - 32) AND 63), then every four characters give three bytes. A line too short for its count
// gives the bytes it holds and marks the block damaged; a line longer than its count is cut to it.
#include <QByteArray>
#include <QByteArrayView>

namespace vostrel {

class UuDecoder {
public:
    // Output bytes for one line are at most 63 (+3 for the group in progress).
    static constexpr qsizetype kMaxLineOutput = 66;

    // Decodes a data line into out; returns the bytes written and sets damaged when the line
    // holds fewer characters than its count needs.
    static qsizetype decodeLine(QByteArrayView line, char *out, bool &damaged);
    static void decodeLineTo(QByteArrayView line, QByteArray &out, bool &damaged);
};

} // namespace vostrel
