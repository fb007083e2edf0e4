#include "rules/AppliquerRegle.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {
TUnMessageMem record(int numero, const QByteArray &id, const QByteArray &from)
{
    TUnMessageMem m;
    m.Numero = numero;
    m.Textes.setAll(id, "sujet", from, {});
    return m;
}
} // namespace

TEST(AppliquerRegle, StoreHookAndOneRuleOverAForum)
{
    test::TempRoot root;
    TUnForum forum;
    forum.Numero = 4;
    forum.Serveur = 1;
    forum.Abonne = true;
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});

    TReglesMessages rules;
    TUneRegleMessage readTroll = TReglesMessages::NewRule();
    readTroll.TestEmail = ttContient;
    readTroll.TexteEmail = QStringLiteral("troll@");
    readTroll.Filtrage = {fmIgnorerConversation, fmMarquer};
    rules.regles() = {readTroll};
    rules.changed();
    brancherRegles(store, rules, 1, 4);

    bool insere = false;
    // The rule runs as each header arrives: the troll's start comes in read and flagged.
    TUnMessageMem *start = store.AjouterMessage(record(1, "<s@x>", "troll@example.invalid"), {}, true, insere, {});
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->Lu);
    EXPECT_TRUE(start->Marque);
    store.AjouterMessage(record(2, "<r@x>", "ami@example.invalid"), "<s@x>", true, insere, "<s@x>");
    TUnMessageMem *other = store.AjouterMessage(record(3, "<o@x>", "troll@example.invalid"), "<r@x>", false, insere, "<s@x>");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->Lu) << "not filtered";
    EXPECT_EQ(referencesAncetres(*other, store), QStringLiteral("<s@x> <r@x>"));

    // Applied afterwards, last message first: message 3 changes (read, flagged, and its start becomes
    // ignored so new replies arrive read); the start then has nothing left to change.
    start->LuAuto = false;
    const int changed = ApplyToForum(rules, readTroll, store, 1, 4);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(other->Lu);
    EXPECT_TRUE(other->Marque);
    EXPECT_TRUE(store.MessageSelonNumero(1)->LuAuto);
    EXPECT_EQ(ApplyToForum(rules, readTroll, store, 1, 4), 0) << "nothing left to change";
    // Limited to another forum: nothing matches.
    TUneRegleMessage elsewhere = readTroll;
    elsewhere.Forum = 5;
    EXPECT_EQ(ApplyToForum(rules, elsewhere, store, 1, 4), 0);
}
