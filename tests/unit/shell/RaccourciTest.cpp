// Shortcut values as the shortcut file and the plug-ins know them: 16 bits, the virtual-key code
// with 0x4000 Ctrl, 0x2000 Shift and 0x8000 Alt, and the text form read back.
#include "shell/Raccourci.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(Raccourci, ValuesAndTextsBothWays)
{
    const struct {
        QKeyCombination touche;
        quint16 valeur;
    } cas[] = {
        {Qt::ControlModifier | Qt::Key_N, 0x4000 | 'N'},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Q, 0x6000 | 'Q'},
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_T, 0xC000 | 'T'},
        {QKeyCombination(Qt::Key_F5), 0x74},
        {Qt::ControlModifier | Qt::Key_F3, 0x4072},
        {Qt::ControlModifier | Qt::Key_Comma, 0x40BC},
        {Qt::ControlModifier | Qt::Key_Period, 0x40BE},
        {QKeyCombination(Qt::Key_Escape), 27},
        {QKeyCombination(Qt::Key_Insert), 45},
        {QKeyCombination(Qt::Key_Delete), 46},
        {QKeyCombination(Qt::Key_Backspace), 8},
        {QKeyCombination(Qt::Key_Space), 32},
        {QKeyCombination(Qt::Key_7), '7'},
    };
    for (const auto &c : cas) {
        EXPECT_EQ(raccourci::valeur(c.touche), c.valeur) << c.valeur;
        EXPECT_EQ(raccourci::combinaison(c.valeur), c.touche) << c.valeur;
    }
    EXPECT_EQ(raccourci::valeur(QKeyCombination(Qt::Key_VolumeUp)), 0);
    EXPECT_EQ(raccourci::combinaison(0).key(), Qt::Key_unknown);

    EXPECT_EQ(raccourci::texte(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)), QStringLiteral("Ctrl+Shift+Q"));
    EXPECT_EQ(raccourci::depuisTexte(QStringLiteral("Ctrl+Shift+Q")), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    EXPECT_TRUE(raccourci::depuisTexte(QString()).isEmpty());
    EXPECT_TRUE(raccourci::depuisTexte(QStringLiteral("Ctrl+Machin")).isEmpty()) << "an unreadable text gives none";
}
