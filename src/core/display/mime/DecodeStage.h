#pragma once
// Shared bits of the transfer decoders (base64, quoted-printable, uuencode, yEnc): each is a small
// stage over byte spans that appends to a caller-sized buffer. Lenient mode decodes whatever the
// article rules give; strict mode also records every departure from the encoding in hadError().
#include <QtGlobal>

namespace vostrel {

enum class DecodeMode { Lenient, Strict };

// Whether the running processor has AVX2; the vector paths are chosen at run time so the program
// still runs (on the portable paths) on older machines.
bool cpuHasAvx2();

// CRC-32 (the zlib/yEnc polynomial) of n bytes continuing crc, as zlib's crc32(): long runs are
// folded with carry-less multiplication where the processor has it, on 512-bit registers where
// it has VPCLMULQDQ.
quint32 crc32Update(quint32 crc, const char *data, qsizetype n);
// Tests and fuzzing: true keeps crc32Update on 128-bit registers.
bool &forceNarrowCrc();

} // namespace vostrel
