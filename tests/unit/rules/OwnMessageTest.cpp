/*
 * Checks that an author line counts as the user's own only when its decoded name and its address
 * both equal the identity exactly. A small splitter and decoder are passed in to do the parsing.
 * The test then checks which flags addOwnMessageActions adds to a set that may already hold some.
 */
#include "rules/OwnMessage.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(OwnMessage, IdentityTable)
{
    // Takes the name before '<' and the address up to '>'. Without '<', the name is empty and the
    // whole trimmed text is the address.
    const AddressSplitter split = [](const QString &a, QString &n, QString &addr) {
        const qsizetype lt = a.indexOf(u'<');
        n = lt >= 0 ? a.left(lt).trimmed() : QString();
        addr = lt >= 0 ? a.mid(lt + 1).section(u'>', 0, 0) : a.trimmed();
    };
    const HeaderDecoder decode = [](const QString &h) {
        return h == QStringLiteral("=?UTF-8?Q?J=C3=A9r=C3=B4me?=") ? QStringLiteral("Jérôme") : h;
    };
    const OwnIdentity me{QStringLiteral("Jérôme"), QStringLiteral("jerome@example.invalid")};
    struct Case {
        QString from;
        bool own;
    } cases[] = {
        {QStringLiteral("Jérôme <jerome@example.invalid>"), true},
        {QStringLiteral("=?UTF-8?Q?J=C3=A9r=C3=B4me?= <jerome@example.invalid>"), true},
        {QStringLiteral("Jérôme <other@example.invalid>"), false},
        {QStringLiteral("Quelqu'un <jerome@example.invalid>"), false},
        {QStringLiteral("jerome <jerome@example.invalid>"), false}, // exact comparison
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsOwnMessage(c.from, me, split, decode), c.own) << c.from.toStdString();
    EXPECT_TRUE(IsOwnMessage(QStringLiteral("Jérôme"), {QStringLiteral("Jérôme"), QString()}, split, decode));

    TFiltrageMessage f{fmMarquer};
    // Existing flags are kept. With both switches on, fmProprietaire and fmSuivreConversation are
    // added; with the second off, only fmProprietaire.
    addOwnMessageActions(f, true, true);
    EXPECT_EQ(f, TFiltrageMessage({fmMarquer, fmProprietaire, fmSuivreConversation}));
    TFiltrageMessage g;
    addOwnMessageActions(g, true, false);
    EXPECT_EQ(g, TFiltrageMessage({fmProprietaire}));
}
