// Rules on raw header bytes against the same rules on the texts made from those bytes: every
// operator, every field, decoding on and off, on headers that are plain ASCII, UTF-8, Latin-1,
// encoded words, padded or odd, must give the same verdicts.
#include "display/charset/EncodageDecodage.h"
#include "rules/ReglesMessages.h"
#include "shell/Adresses.h"
#include "shell/SystemText.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {

TEncodageDecodage &decodeur()
{
    static TEncodageDecodage conv;
    static bool loaded = false;
    if (!loaded) {
        conv.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        loaded = true;
    }
    return conv;
}

struct Entete {
    QByteArray de, sujet, id;
};

const QList<Entete> &entetes()
{
    static const QList<Entete> t = {
        {"Jean Dupont <jean@example.invalid>", "urgent  linux question", "<1@news.example>"},
        {"\"Martin, Paul\" <paul.martin@example.org>", "Re: aide reseau", "<2.Martin@news.example>"},
        {"bob@example.com (Bob Martin)", "AIDE VELO", "<3@x>"},
        {"=?ISO-8859-1?Q?Andr=E9?= Martin <andre@example.net>", "=?UTF-8?Q?caf=C3=A9?= aide velo", "<4@x>"},
        {"Andr\xc3\xa9 Martin <a@b.c>", "r\xc3\xa9seau urgent voiture", "<5\xc3\xa9@x>"},
        {"Andr\xe9 MARTIN <a@b>", "caf\xe9 aide   photo", "<6\xe9@x>"},
        {"   spaced   <jean@example.invalid>   ", "  urgent aide  ", "  <7@x>  "},
        {"x\\\"y\" <q@r>", "\\Cx", "<8@x>"},
        {"=\"\"?Q?x?= <a@b>", "a =?bogus", "<9@x>"},
        {"MARTIN <JEAN@EXAMPLE.INVALID>", "Linux", "<A@X>"},
        {"\xc2\xa0Jean <j@x>\xc2\xa0", "\xe2\x84\xaa kelvin", "<b@x>"},
        {"", "", ""},
        {QByteArray(300, 'm') + " <long@x>", "tab\there", "<c@x>"},
        {"k <kk@x>", "kelvin K", "<d@x>"},
    };
    return t;
}

// Every operator on every field, for operands with and without case, accents, empty ones and patterns.
QList<TUneRegleMessage> regles()
{
    const QStringList textes = {QStringLiteral("martin"), QStringLiteral("Martin"), QStringLiteral("jean@example.invalid"),
                                QString(), QStringLiteral("é"), QStringLiteral("k"), QStringLiteral("\u212A"),
                                QStringLiteral("aide"), QStringLiteral("<5é@x>"), QStringLiteral("=?")};
    const QStringList motifs = {QStringLiteral("(urgent|aide)\\s+\\w+"), QStringLiteral("^r.seau"), QStringLiteral("\\C"),
                                QStringLiteral("(?i)CAF"), QStringLiteral("["), QStringLiteral("é"),
                                QStringLiteral("^\\s*$"), QStringLiteral("\\x{212A}")};
    QList<TUneRegleMessage> out;
    for (uint8_t op = ttEgal; op <= ttRegExpFaux; ++op)
        for (const QString &operande : op >= ttRegExpVrai ? motifs : textes)
            for (int champ = 0; champ < 4; ++champ)
                for (bool decoder : {true, false}) {
                    TUneRegleMessage r = TReglesMessages::NewRule();
                    r.Filtrage = {fmMarquer};
                    r.Decoder = decoder;
                    switch (champ) {
                    case 0: r.TestNom = op; r.TexteNom = operande; break;
                    case 1: r.TestEmail = op; r.TexteEmail = operande; break;
                    case 2: r.TestSujet = op; r.TexteSujet = operande; break;
                    default: r.TestMessageID = op; r.TexteMessageID = operande; break;
                    }
                    out.append(r);
                }
    return out;
}

TMessageRegle texte(const Entete &e)
{
    TMessageRegle m;
    m.De = fromSystemBytes(e.de);
    m.Sujet = fromSystemBytes(e.sujet);
    m.MessageID = fromSystemBytes(e.id);
    return m;
}

TMessageRegle brut(const Entete &e)
{
    TMessageRegle m;
    m.brut = true;
    m.DeBrut = e.de;
    m.SujetBrut = e.sujet;
    m.MessageIDBrut = e.id;
    return m;
}

std::string decrire(const TUneRegleMessage &r, const Entete &e)
{
    return QStringLiteral("ops %1/%2/%3/%4 on '%5' '%6' '%7' decode %8 operand '%9'")
        .arg(r.TestNom).arg(r.TestEmail).arg(r.TestSujet).arg(r.TestMessageID)
        .arg(fromSystemBytes(e.de), fromSystemBytes(e.sujet), fromSystemBytes(e.id))
        .arg(r.Decoder)
        .arg(r.TexteNom + r.TexteEmail + r.TexteSujet + r.TexteMessageID)
        .toStdString();
}

// The verdict of each rule alone, on the text (the reference) and on the bytes.
void comparer(TReglesMessages &rules)
{
    const QList<TUneRegleMessage> toutes = regles();
    int differents = 0;
    for (const TUneRegleMessage &r : toutes) {
        rules.regles() = {r};
        rules.changed();
        // Twice: the second round finds the authors' answers kept from the first.
        for (int tour = 0; tour < 2; ++tour)
            for (const Entete &e : entetes()) {
                const bool attendu = rules.Matches(1, 1, r, texte(e));
                const bool obtenu = rules.ActionsFor(1, 1, brut(e)).has(fmMarquer);
                EXPECT_EQ(attendu, obtenu) << decrire(r, e) << " round " << tour;
                differents += attendu != obtenu;
                if (differents > 20)
                    return;
            }
    }
}

} // namespace

TEST(ReglesOctets, SameVerdictsAsOnTexts)
{
    // The program's own split and decoder, which leaves plain text alone.
    TReglesMessages rules;
    rules.OnSplitAddress = &SplitAddress;
    rules.OnDecodeHeader = [](const QString &h) { return decodeur().DecodeHeader(h); };
    rules.DecodeNeutreSansMotCode = true;
    comparer(rules);

    // A decoder that changes every text, not declared neutral: the bytes must not stand for it.
    TReglesMessages autres;
    autres.OnSplitAddress = &SplitAddress;
    autres.OnDecodeHeader = [](const QString &h) { return h.toUpper(); };
    comparer(autres);

    // Another split than the program's, and none at all.
    TReglesMessages split;
    split.OnSplitAddress = [](const QString &v, QString &n, QString &a) {
        n = v.section(u'<', 0, 0).trimmed();
        a = v.section(u'<', 1).section(u'>', 0, 0);
    };
    comparer(split);
    TReglesMessages aucun;
    comparer(aucun);
}

// Rules evaluated together share what they learn of a header (its texts, decoded or not, and
// the pairs of bytes of the values they search): nine rules at a time, each with its own
// action, must give the actions of the rules that match alone on the texts.
TEST(ReglesOctets, RulesTogetherGiveTheVerdictsOfEachAlone)
{
    TReglesMessages rules;
    rules.OnSplitAddress = &SplitAddress;
    rules.OnDecodeHeader = [](const QString &h) { return decodeur().DecodeHeader(h); };
    rules.DecodeNeutreSansMotCode = true;
    const TUnFiltrageMessage actions[] = {fmSupprimer,           fmMarquerLu,      fmMarquer,
                                          fmNePasCharger,        fmSuivreConversation, fmIgnorerConversation,
                                          fmIgnorerReponse,      fmProprietaire,   fmCharger};
    QList<TUneRegleMessage> toutes = regles();
    // Longer subjects and operands too, so that the searches of several rules meet on one value.
    for (const QString &operande : {QStringLiteral("aide velo"), QStringLiteral("caf\\S+ aide"), QStringLiteral("question")})
        for (uint8_t op : {ttContient, ttNeContientPas, ttRegExpVrai, ttRegExpFaux})
            for (bool decoder : {true, false}) {
                TUneRegleMessage r = TReglesMessages::NewRule();
                r.TestSujet = op;
                r.TexteSujet = operande;
                r.Decoder = decoder;
                toutes.append(r);
            }
    // Sizes, line counts and the messages concerned, in both modes, with and without a text test.
    for (uint8_t taille : {tnAucun, tnAuPlus, tnAuMoins})
        for (uint8_t lignes : {tnAucun, tnAuMoins})
            for (bool un : {false, true})
                for (uint8_t concernes : {0, 1, 2}) {
                    TUneRegleMessage r = TReglesMessages::NewRule();
                    r.TestTaille = taille;
                    r.Taille = 1000;
                    r.TestNbLigne = lignes;
                    r.NbLigne = 20;
                    r.UnCritere = un;
                    r.MessagesConcernes = concernes;
                    if (concernes != 1 || !taille) {
                        r.TestSujet = ttContient;
                        r.TexteSujet = QStringLiteral("aide");
                    }
                    if (r.aUnCritere())
                        toutes.append(r);
                }
    QList<Entete> textes = entetes();
    textes.append({"Jean <jean@example.invalid>", "Re: une question sur le =?UTF-8?Q?caf=C3=A9?= aide velo", "<e@x>"});
    textes.append({"Jean <jean@example.invalid>", "Re: une autre question sur le cafe, aide velo", "<f@x>"});
    int differents = 0;
    for (qsizetype debut = 0; debut < toutes.size() && differents <= 20; debut += 5) {
        QList<TUneRegleMessage> lot = toutes.mid(debut, 9);
        for (qsizetype i = 0; i < lot.size(); ++i)
            lot[i].Filtrage = {actions[i]};
        rules.regles() = lot;
        rules.changed();
        for (const Entete &e : textes)
            for (int nombres = 0; nombres < 8; ++nombres) {
                TMessageRegle t = texte(e), b = brut(e);
                t.Taille = b.Taille = nombres & 1 ? 5000 : 10;
                t.NbLigne = b.NbLigne = nombres & 2 ? 100 : 3;
                t.APere = b.APere = nombres & 4;
                TFiltrageMessage attendu;
                for (const TUneRegleMessage &r : lot)
                    if (rules.Matches(1, 1, r, t))
                        attendu |= r.Filtrage;
                const TFiltrageMessage obtenu = rules.ActionsFor(1, 1, b);
                EXPECT_EQ(attendu.bits(), obtenu.bits())
                    << "rules from " << debut << " on '" << e.sujet.constData() << "' numbers " << nombres;
                differents += attendu != obtenu;
            }
    }
}

TEST(ReglesOctets, PlainHeadersAreNeverDecodedAndChangedOperandsCount)
{
    int decodages = 0;
    TReglesMessages rules;
    rules.OnSplitAddress = &SplitAddress;
    rules.OnDecodeHeader = [&decodages](const QString &h) {
        ++decodages;
        return decodeur().DecodeHeader(h);
    };
    rules.DecodeNeutreSansMotCode = true;
    TUneRegleMessage r = TReglesMessages::NewRule();
    r.Filtrage = {fmMarquer};
    r.TestSujet = ttRegExpVrai;
    r.TexteSujet = QStringLiteral("(urgent|aide)\\s+linux");
    r.TestEmail = ttEgalSansCasse;
    r.TexteEmail = QStringLiteral("JEAN@example.invalid");
    rules.regles() = {r};
    rules.changed();
    const Entete plain = entetes()[0];
    EXPECT_TRUE(rules.ActionsFor(1, 1, brut(plain)).has(fmMarquer));
    EXPECT_EQ(decodages, 0);

    // An operand changed in place after use is read again.
    rules.regles()[0].TexteSujet = QStringLiteral("velo");
    EXPECT_FALSE(rules.ActionsFor(1, 1, brut(plain)).has(fmMarquer));
    rules.regles()[0].TexteSujet.append(QStringLiteral("|linux"));
    EXPECT_TRUE(rules.ActionsFor(1, 1, brut(plain)).has(fmMarquer));

    // An encoded word goes through the decoder.
    rules.regles()[0].TexteSujet = QStringLiteral("caf\u00e9 aide");
    EXPECT_TRUE(rules.ActionsFor(1, 1, brut({"Jean <jean@example.invalid>", "=?UTF-8?Q?caf=C3=A9?= aide", "<x@y>"}))
                    .has(fmMarquer));
    EXPECT_GT(decodages, 0);
}

TEST(ReglesOctets, AsciiSplitAgreesWithTextSplit)
{
    for (const QByteArray &v : {QByteArray("Jean Dupont <jean@x>"), QByteArray("\"A \\\"B\\\" C\" <a@b>"),
                                QByteArray("a@b (Name)"), QByteArray("  <only@x>  "), QByteArray("no address"),
                                QByteArray("\"quoted@at\" x"), QByteArray("x (c) <y@z> (d)"), QByteArray()}) {
        QString n, a;
        SplitAddress(QString::fromLatin1(v), n, a);
        MorceauAdresse nb, ab;
        ASSERT_TRUE(SplitAddressAscii(v, nb, ab));
        EXPECT_EQ(n, QString::fromLatin1(nb.view())) << v.constData();
        EXPECT_EQ(a, QString::fromLatin1(ab.view())) << v.constData();
    }
    MorceauAdresse nb, ab;
    EXPECT_FALSE(SplitAddressAscii(QByteArray(MorceauAdresse::kCapacite + 1, 'x'), nb, ab));
}

// Storing asks the whole list line after line: the answers kept per author, the rules kept per
// forum and the list itself must follow every change, and one author's answers never serve another.
TEST(ReglesOctets, KeptAnswersFollowTheListTheForumAndTheAuthor)
{
    TReglesMessages rules;
    rules.OnSplitAddress = &SplitAddress;
    rules.OnDecodeHeader = [](const QString &h) { return decodeur().DecodeHeader(h); };
    rules.DecodeNeutreSansMotCode = true;
    const auto regle = [](auto set) {
        TUneRegleMessage r = TReglesMessages::NewRule();
        set(r);
        return r;
    };
    rules.regles() = {
        regle([](TUneRegleMessage &r) {
            r.TestEmail = ttEgal;
            r.TexteEmail = QStringLiteral("jean@example.invalid");
            r.Filtrage = {fmMarquer};
        }),
        regle([](TUneRegleMessage &r) {
            r.TestNom = ttContientSansCasse;
            r.TexteNom = QStringLiteral("andr\u00e9");
            r.TestTaille = tnAuMoins;
            r.Taille = 1000;
            r.Filtrage = {fmSuivreConversation};
        }),
        regle([](TUneRegleMessage &r) {
            r.Forum = 2;
            r.TestSujet = ttRegExpVrai;
            r.TexteSujet = QStringLiteral("(urgent|aide)\\s+linux");
            r.Filtrage = {fmMarquerLu};
        }),
        regle([](TUneRegleMessage &r) {
            r.TestEmail = ttContient;
            r.TexteEmail = QStringLiteral("invalidx");
            r.Filtrage = {fmProprietaire};
        }),
    };
    const auto actions = [&](int forum, const char *de, const char *sujet, qint64 taille) {
        Entete e{de, sujet, "<1@x>"};
        TMessageRegle m = brut(e);
        m.Taille = taille;
        return rules.ActionsFor(1, forum, m);
    };
    const char *jean = "Jean <jean@example.invalid>";
    const char *andre = "=?ISO-8859-1?Q?Andr=E9?= <andre@example.net>";
    for (int tour = 0; tour < 3; ++tour) {
        EXPECT_EQ(actions(1, jean, "urgent linux", 10), TFiltrageMessage({fmMarquer}));
        EXPECT_EQ(actions(2, jean, "urgent linux", 10), TFiltrageMessage({fmMarquer, fmMarquerLu}));
        EXPECT_EQ(actions(2, jean, "urgent windows", 10), TFiltrageMessage({fmMarquer}));
        // The name test is kept; the size, asked each time, decides.
        EXPECT_EQ(actions(1, andre, "x", 10), TFiltrageMessage());
        EXPECT_EQ(actions(1, andre, "x", 5000), TFiltrageMessage({fmSuivreConversation}));
        EXPECT_EQ(actions(1, "Jean <jean@example.invalidx>", "x", 5000), TFiltrageMessage({fmProprietaire}));
    }

    // More authors than places: an author taking another's place never gets its answers.
    for (int tour = 0; tour < 2; ++tour)
        for (int i = 0; i < 3000; ++i) {
            const QByteArray de = "U <u" + QByteArray::number(i) + "@example.invalid" + (i % 3 ? "" : "x") + '>';
            EXPECT_EQ(actions(1, de.constData(), "x", 10), TFiltrageMessage(i % 3 ? 0 : 1 << fmProprietaire))
                << de.constData();
        }

    // A change through the list is seen at once, with or without changed().
    rules.regles()[0].TexteEmail = QStringLiteral("andre@example.net");
    EXPECT_EQ(actions(1, jean, "x", 10), TFiltrageMessage());
    EXPECT_EQ(actions(1, andre, "x", 10), TFiltrageMessage({fmMarquer}));
    rules.regles()[0].Stop = true;
    EXPECT_EQ(actions(1, andre, "x", 5000), TFiltrageMessage({fmMarquer}));
    rules.regles()[0].Active = false;
    EXPECT_EQ(actions(1, andre, "x", 5000), TFiltrageMessage({fmSuivreConversation}));
    rules.regles().removeFirst();
    rules.regles().append(regle([](TUneRegleMessage &r) {
        r.TestEmail = ttContient;
        r.TexteEmail = QStringLiteral("@example.invalid");
        r.Filtrage = {fmSupprimer};
    }));
    EXPECT_TRUE(rules.AnyDelete(1, 1, brut({jean, "x", "<1@x>"})));
    EXPECT_FALSE(rules.AnyDelete(1, 1, brut({andre, "x", "<1@x>"})));

    // New hooks, then changed(): the kept answers were the old split's.
    rules.OnSplitAddress = [](const QString &, QString &n, QString &a) {
        n = QStringLiteral("x");
        a = QStringLiteral("x@example.invalid");
    };
    rules.changed();
    EXPECT_TRUE(rules.AnyDelete(1, 1, brut({andre, "x", "<1@x>"})));
}
