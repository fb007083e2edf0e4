/*
 * Converts keyboard shortcuts between the toolkit's key combinations and the 16-bit value form,
 * and between key sequences and their portable text. valeur and combinaison apply the same rules
 * in opposite directions. Letters and digits keep their own code, F1 to F24 map to a run of codes
 * from 0x70, and every other key goes through kTouches. The modifiers become, or come from, the
 * kCtrl, kShift and kAlt bits.
 */
#include "shell/Raccourci.h"

#include <array>
#include <utility>

namespace vostrel::raccourci {

namespace {

// Keys whose virtual-key code is not their character; letters, digits and F-keys are computed.
constexpr std::array<std::pair<int, quint8>, 26> kTouches{{
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},        {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},
    {Qt::Key_Pause, 19},     {Qt::Key_Escape, 27},    {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},  {Qt::Key_End, 35},       {Qt::Key_Home, 36},     {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},        {Qt::Key_Right, 39},     {Qt::Key_Down, 40},     {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Plus, 0xBB}, {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD},   {Qt::Key_Period, 0xBE},  {Qt::Key_Slash, 0xBF},  {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD},
}};

} // namespace

quint16 valeur(QKeyCombination touche)
{
    const int k = touche.key();
    int vk = 0;
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        vk = k;  // same codes as the character
    else if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        vk = 0x70 + (k - Qt::Key_F1);
    else
        for (const auto &[cle, code] : kTouches)
            if (cle == k) {
                vk = code;
                break;
            }
    // A key found in none of the three groups gives 0 whatever the modifiers, so a value holding
    // only modifier bits is never returned.
    if (vk == 0)
        return 0;
    const Qt::KeyboardModifiers m = touche.keyboardModifiers();
    // Example: Ctrl+F5 gives vk = 0x70 + 4 = 0x74, then 0x74 | 0x4000 = 0x4074.
    return quint16(vk | (m & Qt::ControlModifier ? kCtrl : 0) | (m & Qt::ShiftModifier ? kShift : 0)
                   | (m & Qt::AltModifier ? kAlt : 0));
}

QKeyCombination combinaison(quint16 v)
{
    // Only the low byte selects the key; the bits above it that are not kCtrl, kShift or kAlt are
    // ignored.
    const int vk = v & 0xFF;
    int k = 0;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        k = vk;
    else if (vk >= 0x70 && vk <= 0x87)
        k = Qt::Key_F1 + (vk - 0x70);
    else
        for (const auto &[cle, code] : kTouches)
            if (code == vk) {
                k = cle;
                break;
            }
    if (k == 0)
        return QKeyCombination(Qt::Key_unknown);
    Qt::KeyboardModifiers m;
    if (v & kCtrl)
        m |= Qt::ControlModifier;
    if (v & kShift)
        m |= Qt::ShiftModifier;
    if (v & kAlt)
        m |= Qt::AltModifier;
    return QKeyCombination(m, Qt::Key(k));
}

QString texte(const QKeySequence &s)
{
    return s.toString(QKeySequence::PortableText);
}

QKeySequence depuisTexte(const QString &t)
{
    // Trimming lets a stored text with surrounding spaces still read, and an empty text gives an
    // empty sequence.
    const QKeySequence s = QKeySequence::fromString(t.trimmed(), QKeySequence::PortableText);
    // A text with an unknown key name reads as Key_unknown: no shortcut.
    for (int i = 0; i < s.count(); ++i)
        if (s[i].key() == Qt::Key_unknown)
            return {};
    return s;
}

} // namespace vostrel::raccourci
