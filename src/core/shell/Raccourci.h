#pragma once
// Shortcuts as the program's files and plug-ins know them: a 16-bit value, the virtual-key code in
// the low byte plus 0x4000 for Ctrl, 0x2000 for Shift and 0x8000 for Alt (0: none); and their
// text form, the toolkit's portable one ("Ctrl+Shift+Q"). Thread: any.
#include <QKeyCombination>
#include <QKeySequence>
#include <QString>

namespace vostrel::raccourci {

constexpr quint16 kCtrl = 0x4000;
constexpr quint16 kShift = 0x2000;
constexpr quint16 kAlt = 0x8000;

// 0 when the key has no virtual-key code.
quint16 valeur(QKeyCombination touche);
// An invalid combination for 0 or an unknown code.
QKeyCombination combinaison(quint16 valeur);

// The text of a shortcut ("" for none) and back (an empty sequence for "" or an unreadable text).
QString texte(const QKeySequence &s);
QKeySequence depuisTexte(const QString &texte);

} // namespace vostrel::raccourci
