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

} // namespace vostrel
