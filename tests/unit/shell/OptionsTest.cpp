#include "shell/ConfigStore.h"
#include "shell/Options.h"

#include "TestSupport.h"

#include <QFile>
#include <climits>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct OptionsFixture : ::testing::Test {
    test::TempRoot root;
    QString ini() const { return root.path() + QStringLiteral("vostrel2.ini"); }

    // Reads a fresh option set from the given file text.
    Options readFrom(const QByteArray &text)
    {
        test::writeFile(ini(), text);
        ConfigStore store;
        store.open(ini());
        Options o;
        o.ReadAllOptions(store);
        o.Vues.ReadViews(store, false);
        return o;
    }
    static QString value(const Options &o, const QString &key)
    {
        for (const Options::Entry &e : o.entries())
            if (e.key == key)
                return e.value;
        return QStringLiteral("<absent>");
    }
    static std::string dump(const Options &o)
    {
        QStringList out;
        for (const Options::Entry &e : o.entries())
            out << e.section + u'/' + e.key + u'=' + e.value;
        return out.join(u'\n').toStdString();
    }
};
} // namespace

TEST_F(OptionsFixture, SpecialReadRules)
{
    struct Case {
        const char *file;
        QList<std::pair<const char *, const char *>> expected;  // key, value as the dump shows it
    };
    const Case cases[] = {
        // Line widths: limited to 50..200; the quote width defaults to the width as read plus 8.
        {"[Init]\nNbCaractereLigne=30\n", {{"NbCaractereLigne", "50"}, {"NbCaractereLigneQuote", "50"}}},
        {"[Init]\nNbCaractereLigne=250\n", {{"NbCaractereLigne", "200"}, {"NbCaractereLigneQuote", "200"}}},
        {"[Init]\nNbCaractereLigne=45\n", {{"NbCaractereLigne", "50"}, {"NbCaractereLigneQuote", "53"}}},
        {"[Init]\nNbCaractereLigne=2147483647\n", {{"NbCaractereLigne", "200"}, {"NbCaractereLigneQuote", "200"}}},
        {"[Init]\nNbCaractereLigneQuote=20\n", {{"NbCaractereLigne", "72"}, {"NbCaractereLigneQuote", "50"}}},
        // Screen layout from the older key.
        {"[Init]\nAffichageZones=10\nBarreServeur=0\n",
         {{"AffichageZones3", "20"}, {"BarreServeur", "1"}, {"BarreServeurHaut", "1"}}},
        {"[Init]\nAffichageZones=3\n", {{"AffichageZones3", "39"}, {"BarreServeur", "0"}, {"BarreServeurHaut", "0"}}},
        {"[Init]\nAffichageZones=17\n", {{"AffichageZones3", "16"}, {"BarreServeur", "1"}, {"BarreServeurHaut", "0"}}},
        {"[Init]\nAffichageZones=-3\n", {{"AffichageZones3", "0"}, {"BarreServeur", "0"}}},
        {"[Init]\nBarreServeur=0\nBarreServeurHaut=0\n",
         {{"AffichageZones3", "0"}, {"BarreServeur", "1"}, {"BarreServeurHaut", "1"}}},
        {"[Init]\nAffichageZones3=33\nAffichageZones=10\nBarreServeur=0\n",
         {{"AffichageZones3", "33"}, {"BarreServeur", "0"}}},
        {"[Init]\nAffichageZones3=52\n", {{"AffichageZones3", "0"}}},
        // Narrow options: limited to their range; the minutes are at least 1.
        {"[Init]\nSynchroniserForum=0\nSynchroniserFrequence=0\n",
         {{"SynchroniserForum", "1"}, {"SynchroniserFrequence", "1"}}},
        {"[Init]\nSynchroniserForum=70000\nSynchroniserFrequence=-5\nPositionBarreCentrale1=-2\n",
         {{"SynchroniserForum", "65535"}, {"SynchroniserFrequence", "1"}, {"PositionBarreCentrale1", "0"}}},
        {"[Init]\nTypeFermeture=300\nAffichageXFace=-1\n[InitCouleur]\nTypeTraitSeparation=0x1FF\n",
         {{"TypeFermeture", "255"}, {"AffichageXFace", "0"}, {"TypeTraitSeparation", "255"}}},
        // HTML view bits and font styles keep only their bits.
        {"[Init]\nOptionEmbeddedWB=0x25\n[InitCouleur]\nMessageMarqueStyle=15\nMessageSuiviStyle=-1\n",
         {{"OptionEmbeddedWB", "5"}, {"MessageMarqueStyle", "7"}, {"MessageSuiviStyle", "7"}}},
        // Colours in both forms; the odd-row background follows the background.
        {"[InitCouleur]\nTVUnfocusSelection=-16777201\nTVFocusSelection=0xff00000d\nFondTreeView=0x00112233\n",
         {{"TVUnfocusSelection", "0xFF00000F"}, {"TVFocusSelection", "0xFF00000D"}, {"FondTreeView2", "0x00112233"}}},
        {"[InitCouleur]\nFondTreeView=1\nFondTreeView2=-1\n", {{"FondTreeView2", "0xFFFFFFFF"}}},
        // Booleans: a word is no number and gives the default.
        {"[Init]\nSon0=true\nSon2=false\nSon3=2\n", {{"Son0", "0"}, {"Son2", "1"}, {"Son3", "1"}}},
        {"[Init]\nNomPseudoServeurDansBarre=   \n", {{"NomPseudoServeurDansBarre", "[local11]Local"}}},
        // Expert options.
        {"[Plus]\nLongueurMaxiReference=100\nFrequenceIP=-5\n", {{"LongueurMaxiReference", "400"}, {"FrequenceIP", "24"}}},
        {"[Plus]\nLongueurMaxiReference=5000\nFrequenceIP=0\n", {{"LongueurMaxiReference", "998"}, {"FrequenceIP", "0"}}},
    };
    for (const Case &c : cases) {
        const Options o = readFrom(c.file);
        for (const auto &[key, expected] : c.expected)
            EXPECT_EQ(value(o, QLatin1String(key)), QLatin1String(expected)) << c.file << " -> " << key;
    }
    const Options o = readFrom("[Init]\nOptionEmbeddedWB=6\n");
    EXPECT_EQ(o.OptionEmbeddedWB, Options::ewbJavaOff | Options::ewbActiveXRunOff);
}

TEST_F(OptionsFixture, MissingKeysKeepTheValueHeldExceptTheFixedOnes)
{
    ConfigStore store;
    store.open(ini());
    Options o;
    test::writeFile(ini(), "[Init]\nNbMaxMessageCharge=7\nAffichageZones3=20\nAffichageEntete=5\n"
                           "FormatAffichageMessage=0\nNbCaractereLigne=100\n[InitCouleur]\nFondTreeView=3\n"
                           "FondTreeView2=4\n[Plus]\nMaitre=1\n");
    o.ReadAllOptions(store);
    test::writeFile(ini(), "[Init]\nNbCaractereLigne=60\n[InitCouleur]\nFondTreeView=9\n");
    o.ReadAllOptions(store);
    EXPECT_EQ(o.NbMaxMessageCharge, 7);
    EXPECT_EQ(o.AffichageZones3, 20);
    EXPECT_TRUE(o.Maitre);
    EXPECT_EQ(o.AffichageEntete, 1);
    EXPECT_EQ(o.FormatAffichageMessage, 3);
    EXPECT_EQ(o.NbCaractereLigneQuote, 68);
    EXPECT_EQ(o.FondTreeView2, 9u);
}

// A first run without a file: built-in defaults; at the end "Init" and "InitCouleur" are written,
// never "Plus" nor the read-only keys, and reading the file back gives the same options.
TEST_F(OptionsFixture, FirstRunDefaultsRoundTripThroughTheFile)
{
    ConfigStore store;
    store.open(ini());
    Options first;
    first.ReadAllOptions(store);
    Options builtIn;
    EXPECT_EQ(builtIn.AffichageZones3, -1) << "until read: the older layout key decides";
    builtIn.AffichageZones3 = 0;
    EXPECT_EQ(dump(first), dump(builtIn));
    EXPECT_EQ(first.NbCaractereLigne, 72);
    EXPECT_EQ(first.NbCaractereLigneQuote, 80);
    EXPECT_EQ(first.AffichageZones3, 0);
    EXPECT_EQ(first.TVUnfocusSelection, 0xFF00000Fu);
    EXPECT_EQ(first.MessageMarqueCouleur, Options::kNoColour);
    EXPECT_EQ(first.OptionEmbeddedWB, 120);
    EXPECT_EQ(first.InformationTitreIcone, QStringLiteral("Vostrel - [NOMFORUM] ([NBNONLUSYNCHRO]/[NBTOTAL])"));

    first.NbCaractereLigne = 90;
    first.SynchroniserForum = 65535;
    first.TypeFermeture = 4;
    first.MessageMarqueStyle = Options::fsBold | Options::fsUnderline;
    first.OptionEmbeddedWB = Options::ewbScriptsOff;
    first.BarreWeb = 0xFF000008;
    first.SujetChangeNomDiff = QStringLiteral("[SUJET] - [NOM]");
    first.ServeurSelectionne = 0x00123456;  // read only: not written
    first.LongueurMaxiReference = 500;      // "Plus": not written
    first.WriteAllOptions(store);
    first.Vues.WriteViews(store);

    const QString text = QString::fromUtf8(test::readFile(ini()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Init]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n[InitCouleur]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nTVUnfocusSelection=-16777201\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nOptionEmbeddedWB=1\n")));
    for (const char *absent : {"[Plus]", "ServeurSelectionne", "LongueurMaxiReference", "AffichageZones=",
                               "GrouperConversation", "GrouperPseudoFils", "\nNomVue"})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;

    ConfigStore again;
    again.open(ini());
    Options second;
    second.ReadAllOptions(again);
    second.ServeurSelectionne = first.ServeurSelectionne;
    second.LongueurMaxiReference = first.LongueurMaxiReference;
    EXPECT_EQ(dump(second), dump(first));
}

TEST(OptionsTimers, MinutesBecomeMillisecondsWithoutOverflow)
{
    EXPECT_EQ(Options::minutesToMs(5), 300000);
    EXPECT_EQ(Options::minutesToMs(-1), 0);
    const int longest = Options::minutesToMs(65535);
    EXPECT_GT(longest, INT_MAX - 60000);
    EXPECT_EQ(longest % 60000, 0);
    Options o;
    o.SynchroniserForum = 65535;
    EXPECT_EQ(o.synchroniserForumMs(), longest);
}

TEST_F(OptionsFixture, ApplyToggleGivesTheInitValue)
{
    test::writeFile(ini(), "[Init]\nEnLigne=0\n");
    ConfigStore store;
    store.open(ini());
    QList<bool> seen;
    ApplyToggle(store, QStringLiteral("EnLigne"), true, [&](bool on) { seen << on; });
    ApplyToggle(store, QStringLiteral("Absent"), true, [&](bool on) { seen << on; });
    EXPECT_EQ(seen, (QList<bool>{false, true}));
}

TEST_F(OptionsFixture, ViewDefaultsAndNames)
{
    const DisplayViews v;
    EXPECT_EQ(v.current.Conversation, 1);
    EXPECT_FALSE(v.current.AfficherPseudoFils);
    EXPECT_TRUE(v.stored[0].AfficherPseudoFils);
    EXPECT_EQ(v.stored[0].Conversation, 2);
    EXPECT_EQ(v.stored[4].Conversation, 0);
    EXPECT_TRUE(v.stored[4].AfficherMarque);
    EXPECT_FALSE(v.stored[4].AfficherNonLu);
    EXPECT_TRUE(v.stored[5].AfficherPieceJointe);
    EXPECT_EQ(v.stored[5].NomVue, QStringLiteral("_"));
    EXPECT_TRUE(v.stored[6].NomVue.isEmpty());

    const Options o = readFrom("[Init]\nOpt7-NomVue=  Mes vues  \nOpt2-NomVue=Perso\n");
    const DisplayViews &r = o.Vues;
    EXPECT_EQ(r.ViewName(0, false), QStringLiteral("Afficher tous les messages"));
    EXPECT_EQ(r.ViewName(5, false), QStringLiteral("Messages avec des pièces jointes"));
    EXPECT_EQ(r.ViewName(2, true), QStringLiteral("Perso"));
    EXPECT_EQ(r.ViewName(7, false), QStringLiteral("Mes vues"));
    EXPECT_EQ(r.ViewName(8, true), QStringLiteral("Non défini"));
    EXPECT_EQ(r.ViewName(8, false), QString());
    EXPECT_EQ(r.ViewName(11, true), QStringLiteral("?"));
    EXPECT_EQ(r.ViewName(-1, true), QStringLiteral("?"));
}

TEST_F(OptionsFixture, ViewGroupingFromTheOlderKeysAndPseudoThreadFallback)
{
    struct Case {
        const char *file;
        int grouping;
    };
    const Case cases[] = {
        {"[Init]\n", 1},
        {"[Init]\nGrouperPseudoFils=1\n", 2},
        {"[Init]\nGrouperConversation=0\nGrouperPseudoFils=1\n", 0},
        {"[Init]\nConversation=0\nGrouperPseudoFils=1\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readFrom(c.file).Vues.current.Conversation, c.grouping) << c.file;

    // Files from older versions hold the pseudo-thread switch under the bare key only.
    const Options o = readFrom("[Init]\nAfficherPseudoFils=1\nOpt3-Conversation=2\nOpt4-AfficherPseudoFils=0\n"
                               "Opt4-Conversation=2\n");
    EXPECT_TRUE(o.Vues.stored[3].AfficherPseudoFils);
    EXPECT_FALSE(o.Vues.stored[4].AfficherPseudoFils);
    EXPECT_FALSE(o.Vues.stored[1].AfficherPseudoFils) << "forced off without grouping 2";
    EXPECT_FALSE(o.Vues.current.AfficherPseudoFils) << "forced off without grouping 2";
}

TEST_F(OptionsFixture, ViewsSurviveARestart)
{
    ConfigStore store;
    store.open(ini());
    DisplayViews v;
    v.current.AfficherLu = false;
    v.current.Conversation = 0;
    v.stored[0].NomVue = QStringLiteral("Tout");
    v.stored[3].Conversation = 2;
    v.stored[3].AfficherPseudoFils = true;
    v.stored[3].CritereDate = 200;
    v.stored[3].CritereOu = true;
    v.stored[9].NomVue = QStringLiteral("Neuf");
    v.stored[9].AfficherSupprime = false;
    v.WriteViews(store);

    ConfigStore again;
    again.open(ini());
    DisplayViews r;
    r.ReadViews(again, false);
    EXPECT_EQ(r.current, v.current);
    for (int i = 0; i < DisplayViews::kStoredCount; ++i)
        EXPECT_EQ(r.stored[size_t(i)], v.stored[size_t(i)]) << "view " << i;

    // Back to the built-in name.
    v.stored[0].NomVue = QStringLiteral("_");
    v.WriteViews(store);
    r.ReadViews(again, false);
    EXPECT_EQ(r.stored[0].NomVue, QStringLiteral("_"));

    // Only the stored views: the current view is left alone.
    r.current.AfficherLu = true;
    r.ReadViews(again, true);
    EXPECT_TRUE(r.current.AfficherLu);
}

TEST(OptionsTool, DumpShowsDefaultsAndSetIsClampedOnRead)
{
    test::TempRoot root;
    const QStringList base{QStringLiteral("--root"), root.path(), QStringLiteral("config")};
    test::ToolResult r = test::runTool(base + QStringList{QStringLiteral("dump")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    for (const char *line : {"\nNbCaractereLigne=72\n", "\nTVUnfocusSelection=0xFF00000F\n", "\n[Plus]\n",
                             "\nLongueurMaxiReference=998  ; read only\n", "\nOpt0-NomVue=_  ; Afficher tous les messages\n"})
        EXPECT_TRUE(r.out.contains(line)) << line;

    r = test::runTool(base + QStringList{QStringLiteral("set"), QStringLiteral("Init"), QStringLiteral("NbCaractereLigne"),
                                         QStringLiteral("30")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(test::readFile(root.path() + QStringLiteral("vostrel2.ini")), QByteArray("[Init]\nNbCaractereLigne=30\n"));
    r = test::runTool(base + QStringList{QStringLiteral("dump")});
    EXPECT_TRUE(r.out.contains("\nNbCaractereLigne=50\n"));
    EXPECT_TRUE(r.out.contains("\nNbCaractereLigneQuote=50\n"));

    EXPECT_EQ(test::runTool(base + QStringList{QStringLiteral("set"), QStringLiteral("Init")}).exitCode, 2);
}
