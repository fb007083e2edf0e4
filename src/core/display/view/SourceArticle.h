#pragma once
// The raw text of a stored article as the source window shows it: where its header ends (the label
// under the text) and the header and body parts the copy menu puts on the clipboard.
// Pure functions.
#include <QByteArray>
#include <QString>

namespace vostrel {

// What the size label shows when no empty line is found in the bytes looked at.
inline constexpr int kEnteteSansFin = 999999;

// Offset of the empty line that ends the header, looked for in the first 10 000 bytes;
// 0 for an empty stream, kEnteteSansFin when none is found.
int tailleEnteteSource(QByteArrayView flux);

struct PartiesSource {
    QString entete;  // the lines before the first empty line
    QString corps;   // the lines after it
};
// Without an empty line the header is every line but the last and the body is empty.
PartiesSource partiesSource(const QString &texte);

} // namespace vostrel
