#include "rules/ReglesMessages.h"
#include "shell/DateUtil.h"
#include "store/ListFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// "Name <addr>" and "addr (Name)" are enough for these tests.
void split(const QString &author, QString &name, QString &address)
{
    const qsizetype lt = author.indexOf(u'<');
    if (lt >= 0) {
        // Quotes are stripped after trimming, so "\"Martin, Paul\" <p@x>" gives the name Martin,
        // Paul and the address p@x.
        name = author.left(lt).trimmed().remove(u'"');
        address = author.mid(lt + 1).section(u'>', 0, 0).trimmed();
        return;
    }
    // Without '<', "a@b (Bob)" gives address a@b and name Bob. With neither form, the name is
    // cleared and the whole trimmed text is the address.
    const qsizetype par = author.indexOf(u'(');
    if (par >= 0) {
        address = author.left(par).trimmed();
        name = author.mid(par + 1).section(u')', 0, 0).trimmed();
        return;
    }
    name.clear();
    address = author.trimmed();
}

// The sample article is a reply (APere) of 50 kB, that is 51200 bytes, with 12 lines. Its subject
// reads "Café du matin" only through the fixture's decoder.
TMessageRegle message()
{
    TMessageRegle m;
    m.De = QStringLiteral("Jean Dupont <jean@example.invalid>");
    m.Sujet = QStringLiteral("=?UTF-8?Q?Caf=C3=A9?= du matin");
    m.MessageID = QStringLiteral("<abc@news.example>");
    m.References = QStringLiteral("<p1@x> <p2@x>");
    m.IP = QHostAddress(QStringLiteral("10.0.0.7")).toIPv4Address();
    m.Taille = 50 * 1024;
    m.NbLigne = 12;
    m.APere = true;
    return m;
}

struct RulesFixture : ::testing::Test {
    TReglesMessages rules;
    int ancestorsAsked = 0;
    void SetUp() override
    {
        rules.OnSplitAddress = split;
        // Only this one encoded word is replaced and every other text passes unchanged. So the
        // case with Decoder off still sees "=?UTF-8?Q?Caf=C3=A9?=" and does not find Café.
        rules.OnDecodeHeader = [](const QString &h) {
            QString s = h;
            return s.replace(QStringLiteral("=?UTF-8?Q?Caf=C3=A9?="), QStringLiteral("Café"));
        };
    }
    TMessageRegle msg()
    {
        TMessageRegle m = message();
        // Returns "<root@x> <p2@x>" rather than the stored "<p1@x> <p2@x>", and counts each call.
        // A test can then tell whether the ancestors or the stored references were searched.
        m.referencesAncetres = [this] {
            ++ancestorsAsked;
            return QStringLiteral("<root@x> <p2@x>");
        };
        return m;
    }
};

// Starts with the single action fmMarquer, so a rule that matches through the list makes
// ActionsFor(...).has(fmMarquer) true; the setter may replace it.
TUneRegleMessage with(std::function<void(TUneRegleMessage &)> set)
{
    TUneRegleMessage r = TReglesMessages::NewRule();
    r.Filtrage = {fmMarquer};
    set(r);
    return r;
}

} // namespace

TEST_F(RulesFixture, CriteriaTable)
{
    struct Case {
        const char *what;
        TUneRegleMessage rule;
        bool expected;
    };
    const Case cases[] = {
        {"name equal", with([](auto &r) { r.TestNom = ttEgal; r.TexteNom = QStringLiteral("Jean Dupont"); }), true},
        {"name equal is case-sensitive", with([](auto &r) { r.TestNom = ttEgal; r.TexteNom = QStringLiteral("jean dupont"); }), false},
        {"name equal ignoring ASCII case", with([](auto &r) { r.TestNom = ttEgalSansCasse; r.TexteNom = QStringLiteral("JEAN dupont"); }), true},
        {"address contains", with([](auto &r) { r.TestEmail = ttContient; r.TexteEmail = QStringLiteral("@example"); }), true},
        {"address contains ignoring case", with([](auto &r) { r.TestEmail = ttContientSansCasse; r.TexteEmail = QStringLiteral("JEAN@"); }), true},
        {"subject decoded before the test", with([](auto &r) { r.TestSujet = ttContient; r.TexteSujet = QStringLiteral("Café"); }), true},
        {"subject as stored when decode is off", with([](auto &r) { r.Decoder = false; r.TestSujet = ttContient; r.TexteSujet = QStringLiteral("Café"); }), false},
        {"not equal", with([](auto &r) { r.TestMessageID = ttDifferent; r.TexteMessageID = QStringLiteral("<x@y>"); }), true},
        {"does not contain", with([](auto &r) { r.TestMessageID = ttNeContientPas; r.TexteMessageID = QStringLiteral("news"); }), false},
        {"not equal ignoring case", with([](auto &r) { r.TestMessageID = ttDifferentSansCasse; r.TexteMessageID = QStringLiteral("<ABC@NEWS.EXAMPLE>"); }), false},
        {"does not contain ignoring case", with([](auto &r) { r.TestNom = ttNeContientPasSansCasse; r.TexteNom = QStringLiteral("DUPONT"); }), false},
        {"regexp true", with([](auto &r) { r.TestSujet = ttRegExpVrai; r.TexteSujet = QStringLiteral("^Caf.\\s"); }), true},
        {"regexp false", with([](auto &r) { r.TestSujet = ttRegExpFaux; r.TexteSujet = QStringLiteral("matin$"); }), false},
        {"invalid regexp never matches", with([](auto &r) { r.TestSujet = ttRegExpFaux; r.TexteSujet = QStringLiteral("(unclosed"); }), false},
        {"size at least 100 kB misses a 50 kB article", with([](auto &r) { r.TestTaille = tnAuMoins; r.Taille = 100 * 1024; }), false},
        {"size at most 100 kB", with([](auto &r) { r.TestTaille = tnAuPlus; r.Taille = 100 * 1024; }), true},
        {"lines at least 12", with([](auto &r) { r.TestNbLigne = tnAuMoins; r.NbLigne = 12; }), true},
        {"IP dotted text", with([](auto &r) { r.TestIP = ttRegExpVrai; r.TexteIP = QStringLiteral("^10\\.0\\."); }), true},
        {"references of the ancestors", with([](auto &r) { r.TestReference = ttContient; r.TexteReference = QStringLiteral("<root@x>"); }), true},
        {"all criteria: one false fails", with([](auto &r) { r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean");
                                                            // All criteria are required: the name holds Jean but
                                                            // the subject lacks "soir", so the rule fails.
                                                            r.TestSujet = ttContient; r.TexteSujet = QStringLiteral("soir"); }), false},
        {"any criterion: one true is enough", with([](auto &r) { r.UnCritere = true; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Paul");
                                                                // With UnCritere, the failing name test on Paul is
                                                                // outweighed by "matin" in the subject.
                                                                r.TestSujet = ttContient; r.TexteSujet = QStringLiteral("matin"); }), true},
        {"any criterion: none true", with([](auto &r) { r.UnCritere = true; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Paul");
                                                       r.TestIP = ttEgal; r.TexteIP = QStringLiteral("1.2.3.4"); }), false},
        {"first of a conversation only", with([](auto &r) { r.MessagesConcernes = 1; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); }), false},
        {"replies only", with([](auto &r) { r.MessagesConcernes = 2; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); }), true},
        {"limited to forum 5, message in forum 6", with([](auto &r) { r.Forum = 5; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); }), false},
        {"limited to server 2, message on server 1", with([](auto &r) { r.Serveur = 2; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); }), false},
        {"inactive", with([](auto &r) { r.Active = false; r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); }), false},
        {"no criterion matches nothing", with([](auto &) {}), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rules.Matches(1, 6, c.rule, msg()), c.expected) << c.what;
        // The same verdict through the list, as storing asks it.
        rules.regles() = {c.rule};
        // The list is replaced without a changed() call, and ActionsFor must still judge the new
        // rule.
        EXPECT_EQ(rules.ActionsFor(1, 6, msg()).has(fmMarquer), c.expected) << c.what << " (list)";
    }

    // A message without a parent uses its own stored references.
    TMessageRegle first = msg();
    // Without a parent, the stored References are searched. "<p1@x>" appears only there, and the
    // counter proves the ancestors callback was never asked.
    first.APere = false;
    const int before = ancestorsAsked;
    EXPECT_TRUE(rules.Matches(1, 6, with([](auto &r) { r.TestReference = ttContient; r.TexteReference = QStringLiteral("<p1@x>"); }), first));
    EXPECT_EQ(ancestorsAsked, before);
}

TEST_F(RulesFixture, InvalidPatternIsReportedOnce)
{
    QStringList reported;
    // The hook gets the pattern and an error text. Two Matches calls on the same "[a-" rule must
    // add it just once, and neither call matches.
    rules.OnInvalidPattern = [&](const QString &p, const QString &) { reported << p; };
    const auto r = with([](auto &x) { x.TestSujet = ttRegExpVrai; x.TexteSujet = QStringLiteral("[a-"); });
    EXPECT_FALSE(rules.Matches(1, 6, r, msg()));
    EXPECT_FALSE(rules.Matches(1, 6, r, msg()));
    EXPECT_EQ(reported, QStringList{QStringLiteral("[a-")});
}

TEST_F(RulesFixture, OrderStopColoursAndDeletes)
{
    auto jean = [](TUneRegleMessage &r) { r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); };
    TUneRegleMessage colour = with(jean);
    colour.Filtrage = {fmCouleur};
    colour.Couleur = 0x0000FF;
    colour.Stop = true; // a colour-only rule's stop does not end the action walk
    TUneRegleMessage first = with(jean);
    first.Filtrage = {fmMarquerLu};
    first.Stop = true;
    TUneRegleMessage del = with(jean);
    del.Filtrage = {fmSupprimer};
    rules.regles() = {colour, first, del};
    rules.changed();

    // The colour rule adds no action here despite its Stop. The second rule's fmMarquerLu and its
    // Stop end the walk before the delete rule is reached.
    EXPECT_EQ(rules.ActionsFor(1, 6, msg()), TFiltrageMessage({fmMarquerLu}));
    EXPECT_FALSE(rules.AnyDelete(1, 6, msg())) << "the earlier matching rule stops the walk";
    // StyleFor still reports the colour rule's 0x0000FF for column index 0.
    const TStyleRegle s = rules.StyleFor(1, 6, msg(), 0);
    EXPECT_TRUE(s.trouve);
    EXPECT_TRUE(s.aCouleur);
    EXPECT_EQ(s.couleur, 0x0000FFu);

    // With the second rule's Stop cleared, the walk reaches the delete rule, and both ActionsFor
    // and AnyDelete see fmSupprimer.
    rules.regles()[1].Stop = false;
    EXPECT_TRUE(rules.ActionsFor(1, 6, msg()).has(fmSupprimer));
    EXPECT_TRUE(rules.AnyDelete(1, 6, msg()));

    // Only delete rules: the background pass must still run the rules.
    rules.regles() = {del};
    rules.changed();
    EXPECT_TRUE(rules.HasOtherRules(1, 6));
    // A list holding only the colour rule reports no other rules; no changed() call precedes this
    // check.
    rules.regles() = {colour};
    EXPECT_FALSE(rules.HasOtherRules(1, 6));
}

TEST_F(RulesFixture, BodyDecision)
{
    auto jean = [](TUneRegleMessage &r) { r.TestNom = ttContient; r.TexteNom = QStringLiteral("Jean"); };
    TUneRegleMessage skip = with(jean);
    skip.Filtrage = {fmNePasCharger};
    TUneRegleMessage fetch = with(jean);
    fetch.Filtrage = {fmCharger};
    // Both rules match Jean and disagree: the first refuses the body, the second fetches it. The
    // third argument of LoadBody is the answer when no rule decides, as the empty list below
    // shows.
    rules.regles() = {skip, fetch};
    EXPECT_TRUE(rules.LoadBody(1, 6, false, msg())) << "the later rule wins without stop";
    // Stop on the refusing rule ends the walk before the fetching rule, so the body is refused
    // even when true is passed in.
    rules.regles()[0].Stop = true;
    EXPECT_FALSE(rules.LoadBody(1, 6, true, msg()));
    rules.regles().clear();
    EXPECT_TRUE(rules.LoadBody(1, 6, true, msg()));
}

TEST_F(RulesFixture, ColumnLimitedStyles)
{
    TUneRegleMessage r = with([](auto &x) { x.TestNom = ttContient; x.TexteNom = QStringLiteral("Jean"); });
    // With its actions cleared, the rule only sets a style.
    r.Filtrage = {};
    r.Style = 1;
    r.Colonne = 3; // third column only (index 2)
    rules.regles() = {r};
    // Column index 0 is outside the rule's only column, so no style is found there.
    EXPECT_FALSE(rules.StyleFor(1, 6, msg(), 0).trouve);
    EXPECT_EQ(rules.StyleFor(1, 6, msg(), 2).style, 1);
}

TEST(RulesFile, LoadsTheIndependentFixtureAndSavesItByteForByte)
{
    test::TempRoot root;
    const QString cfg = root.path() + QStringLiteral("Config/");
    QDir().mkpath(cfg);
    QFile::copy(test::fixturePath(QStringLiteral("rules/Regles.vrx")), cfg + QStringLiteral("Regles.vrx"));
    TReglesMessages rules;
    // Today is pinned to 2026-01-01, before rule b's expiry of 2031-05-06, so b loads active.
    rules.today = [] { return dates::toDays(QDateTime(QDate(2026, 1, 1), QTime(12, 0))); };
    listfile::SafeListFiles files(&root.notifier);
    ASSERT_TRUE(rules.LoadRules(cfg, files));
    ASSERT_EQ(rules.regles().size(), 3);
    const TUneRegleMessage &a = rules.regles()[0];
    EXPECT_EQ(a.Nom, QStringLiteral("Plonker (Troll)"));
    EXPECT_EQ(a.Filtrage, TFiltrageMessage({fmSupprimer, fmMarquerLu}));
    EXPECT_FALSE(a.Stop);
    EXPECT_TRUE(a.Decoder);
    const TUneRegleMessage &b = rules.regles()[1];
    // The name holds a tab, the file's field separator (lines are split on tabs further down), yet
    // it loads whole.
    EXPECT_EQ(b.Nom, QStringLiteral("Couleur\tsujet"));
    EXPECT_EQ(b.Filtrage, TFiltrageMessage({fmCouleur}));
    EXPECT_TRUE(b.UnCritere);
    EXPECT_EQ(b.Style, 3);
    EXPECT_EQ(b.Colonne, 2);
    // 65280 is 0x00FF00.
    EXPECT_EQ(b.CouleurFond, 65280u);
    EXPECT_EQ(b.TestTaille, tnAuMoins);
    // 102400 bytes is 100 × 1024.
    EXPECT_EQ(b.Taille, 102400);
    EXPECT_EQ(dates::fromDays(b.DateExpiration).date(), QDate(2031, 5, 6));
    EXPECT_TRUE(b.Active);
    const TUneRegleMessage &c = rules.regles()[2];
    EXPECT_TRUE(c.Stop);
    EXPECT_EQ(c.Filtrage, TFiltrageMessage({fmSuivreConversation, fmCharger}));
    EXPECT_EQ(c.Forum, 12);
    EXPECT_EQ(c.Serveur, 3);
    EXPECT_EQ(c.MessagesConcernes, 2);
    EXPECT_EQ(c.TestNbLigne, tnAuPlus);
    EXPECT_EQ(c.NbLigne, 10);
    EXPECT_EQ(c.TexteIP, QStringLiteral("^10\\.0\\."));
    EXPECT_EQ(c.TexteReference, QStringLiteral("<root@x>"));

    // The saved file must equal the fixture byte for byte, so any change in field order, escaping
    // or line ends shows up here.
    rules.setModified();
    ASSERT_TRUE(rules.SaveRules(cfg, files));
    EXPECT_EQ(test::readFile(cfg + QStringLiteral("Regles.vrx")), test::readFile(test::fixturePath(QStringLiteral("rules/Regles.vrx"))));
}

TEST(RulesFile, OldFormsExpiryAndLegacyColours)
{
    test::TempRoot root;
    const QString cfg = root.path() + QStringLiteral("Config/");
    QDir().mkpath(cfg);
    QFile::copy(test::fixturePath(QStringLiteral("rules/Regles-ancien.vrx")), cfg + QStringLiteral("Regles.vrx"));
    // The old-form rules file sits beside the legacy Couleurs.vrx. Loading reads both, yielding
    // three rules, and then removes the colours file.
    QFile::copy(test::fixturePath(QStringLiteral("rules/Couleurs.vrx")), cfg + QStringLiteral("Couleurs.vrx"));
    TReglesMessages rules;
    rules.OnSplitAddress = split;
    // "Today" is the expiry day: the rule stops.
    rules.today = [] { return dates::toDays(QDateTime(QDate(2031, 5, 6), QTime(8, 0))); };
    listfile::SafeListFiles files(&root.notifier);
    ASSERT_TRUE(rules.LoadRules(cfg, files));
    ASSERT_EQ(rules.regles().size(), 3);
    EXPECT_EQ(rules.regles()[0].Nom, QStringLiteral("Règle couleur 1"));
    EXPECT_EQ(rules.regles()[0].TexteNom, QStringLiteral("Jean Dupont"));
    EXPECT_EQ(rules.regles()[0].TexteEmail, QStringLiteral("jean@example.invalid"));
    EXPECT_EQ(rules.regles()[0].Filtrage, TFiltrageMessage({fmCouleur, fmSuivreConversation}));
    EXPECT_EQ(rules.regles()[1].TexteNom, QStringLiteral("marie@example.invalid"));
    EXPECT_EQ(rules.regles()[1].Couleur, 65280u);
    const TUneRegleMessage &old = rules.regles()[2];
    EXPECT_EQ(old.Nom, QStringLiteral("Ancienne règle"));
    EXPECT_EQ(old.TexteSujet, QStringLiteral("café"));
    EXPECT_FALSE(old.Active) << "expires today";
    EXPECT_FALSE(QFile::exists(cfg + QStringLiteral("Couleurs.vrx"))) << "folded into the rules";
    // Saved in the new form: packed date, unknown bit 13 dropped.
    const QString saved = QString::fromUtf8(test::readFile(cfg + QStringLiteral("Regles.vrx")));
    EXPECT_FALSE(saved.contains(u'/'));
    // Line index 2 of the CRLF-separated file, eighth tab field, must be exactly 2|128|256 = 386,
    // so bit 13 (8192) is not written back.
    const QStringList fields = saved.split(QStringLiteral("\r\n"))[2].split(u'\t');
    EXPECT_EQ(fields[7].toInt(), 2 | 128 | 256);
}

TEST(RulesFile, RuleWithoutCriterionLoadsInactive)
{
    TUneRegleMessage r = TReglesMessages::NewRule();
    r.Nom = QStringLiteral("Tout");
    r.Filtrage = {fmSupprimer};
    test::TempRoot root;
    const QString cfg = root.path() + QStringLiteral("Config/");
    // The file holds one line written by encodeLine for a rule with a delete action and no
    // criterion; it must load but stay inactive.
    test::writeFile(cfg + QStringLiteral("Regles.vrx"), (TReglesMessages::encodeLine(r) + QStringLiteral("\r\n")).toUtf8());
    TReglesMessages rules;
    listfile::SafeListFiles files(&root.notifier);
    ASSERT_TRUE(rules.LoadRules(cfg, files));
    ASSERT_EQ(rules.regles().size(), 1);
    EXPECT_FALSE(rules.regles()[0].Active);
}

TEST(RulesNames, PlonkAndNewRuleNames)
{
    TReglesMessages rules;
    rules.OnSplitAddress = split;
    TUneRegleMessage p = rules.plonkRule(QStringLiteral("Troll <troll@example.invalid>"));
    EXPECT_EQ(p.Nom, QStringLiteral("Plonker (Troll)"));
    EXPECT_EQ(p.Filtrage, TFiltrageMessage({fmSupprimer, fmMarquerLu}));
    EXPECT_EQ(p.TexteEmail, QStringLiteral("troll@example.invalid"));
    rules.regles().append(p);
    // A second plonk of the same name gets " (2)", even though its address differs.
    EXPECT_EQ(rules.plonkRule(QStringLiteral("Troll <other@example.invalid>")).Nom, QStringLiteral("Plonker (Troll) (2)"));
    EXPECT_EQ(rules.newRuleName(), QStringLiteral("Nouvelle règle (1)"));
    TUneRegleMessage n = TReglesMessages::NewRule();
    // This name differs only in case, including the accented È, yet still takes the "(1)" slot, so
    // the next new name moves to "(2)".
    n.Nom = QStringLiteral("nouvelle RÈGLE (1)");
    rules.regles().append(n);
    EXPECT_EQ(rules.newRuleName(), QStringLiteral("Nouvelle règle (2)"));
}

#include "../store/RegistryFixture.h"
#include "store/MonServeur.h"

TEST(RulesFile, TheRegistryLoadsAndSavesItsRulesWithItsLists)
{
    // setActive(true) on the registry loads the three fixture rules from its Config folder.
    test::RegistryRoot r;
    const QString cfg = r.root.path() + QStringLiteral("Config/");
    QDir().mkpath(cfg);
    QFile::copy(test::fixturePath(QStringLiteral("rules/Regles.vrx")), cfg + QStringLiteral("Regles.vrx"));
    r.reg->setActive(true);
    ASSERT_EQ(r.reg->ReglesMessages.regles().size(), 3);
    TUneRegleMessage extra = TReglesMessages::NewRule();
    extra.Nom = QStringLiteral("Ajoutée");
    extra.TestSujet = ttContient;
    extra.TexteSujet = QStringLiteral("x");
    r.reg->ReglesMessages.regles().append(extra);
    // With this flag set, deactivating and then reactivating keeps the appended rule, which is
    // read back fourth.
    r.reg->ModifReglesMessages = true;
    r.reg->setActive(false);
    r.reg->setActive(true);
    ASSERT_EQ(r.reg->ReglesMessages.regles().size(), 4);
    EXPECT_EQ(r.reg->ReglesMessages.regles()[3].Nom, QStringLiteral("Ajoutée"));
}
