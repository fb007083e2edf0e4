// Quote prefixes, line clean-ups and the enrichment passes over escaped text.
#include "display/page/Enrichissement.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/QuotePrefix.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {
QString q(const char *s) { return QString::fromUtf8(s); }
// Builds a QStringList from literals, decoding each one as UTF-8 in the order given.
QStringList ql(std::initializer_list<const char *> l)
{
    QStringList out;
    for (const char *s : l)
        out << QString::fromUtf8(s);
    return out;
}
} // namespace

// Each row gives a line, whether it is escaped text, the expected quote depth, and end, the offset
// just past the last quote mark. For example, "> > > texte" has marks at 0, 2 and 4, so end is 5
// and the blank after the third mark is not counted. In "&gt; &gt; escaped" the second "&gt;"
// spans 5 to 8, so end is 9.
TEST(QuotePrefixTest, DepthTable)
{
    const QStringList smileys = ql({":-)", ";-)"});
    const struct {
        const char *line;
        bool escaped;
        int depth;
        int end;
    } cases[] = {
        {"> > > texte", false, 3, 5},
        {">>texte", false, 2, 2},
        {": | > mix", false, 3, 5},
        {">  > two blanks end it", false, 1, 1},
        {" > leading blank: no quote", false, 0, 0},
        {">:-) word", false, 1, 1},         // the smiley is not a level
        {"> :-) word", false, 1, 1},
        {":-) only a smiley", false, 0, 0},
        {"&gt; &gt; escaped", true, 2, 9},
        {"&gt;;-) wink after an escaped mark", true, 1, 4},  // ';' ends "&gt;": not the smiley
        {"<b><i>&gt; after tags", true, 1, 10},
        {"<b unclosed &gt; x", true, 0, 0},
        {"plain", false, 0, 0},
    };
    for (const auto &c : cases) {
        // Fresh rules for each row. skipTags follows escaped because only escaped text can carry
        // tags before the marks, as the "<b><i>&gt;" row shows.
        QuotePrefixRules r;
        r.skipTags = c.escaped;
        // The rules hold a pointer, so the smiley list must outlive the findQuotePrefix call.
        r.smileys = &smileys;
        const QuotePrefix p = findQuotePrefix(q(c.line), r);
        // Streaming the line into the expectation names the failing row in the test output.
        EXPECT_EQ(p.depth, c.depth) << c.line;
        EXPECT_EQ(p.end, c.end) << c.line;
    }
}

// Only "-- " with its trailing blank counts as a separator, so the bare "--" at index 1 of the
// second list is passed over.
TEST(QuotePrefixTest, SignatureSeparatorOnlyAmongLast16Lines)
{
    QStringList lines = ql({"a", "-- ", "sig"});
    EXPECT_EQ(findSignatureSeparator(lines), 1);
    lines = ql({"a", "--", "b", "-- ", "c"});
    EXPECT_EQ(findSignatureSeparator(lines), 3);  // the last one
    QStringList far = ql({"-- "});
    // The 16 added lines put the separator 17th from the end, one place outside the searched
    // window, so -1 is expected.
    for (int i = 0; i < 16; ++i)
        far << QStringLiteral("x");
    EXPECT_EQ(findSignatureSeparator(far), -1);
}

// The first line is over 40 characters and its shallower "> casser" follows it before depth 2
// resumes, so the two are joined. Prefixes are rewritten as ">>", a leading smiley gets a blank so
// it is not read as a quote, and lines after "-- " are left as they are.
TEST(QuotePrefixTest, BrokenQuotesAreRejoinedAndPrefixesNormalised)
{
    QStringList lines = ql({"> > Une ligne de citation assez longue pour", "> casser", "> > la suite",
                            ":-) sourire", "|| barres", "-- ", "> sig"});
    rejoinBrokenQuotes(lines, ql({":-)"}));
    EXPECT_EQ(lines, ql({">> Une ligne de citation assez longue pour casser", ">> la suite", " :-) sourire",
                         ">> barres", "-- ", "> sig"}));
    // Short pairs (40 characters or less) stay apart.
    QStringList shortOnes = ql({"> > court", "> ici", "> > fin"});
    // An empty smiley list is passed: no smiley is needed to keep these lines apart.
    rejoinBrokenQuotes(shortOnes, {});
    EXPECT_EQ(shortOnes.size(), 3);
}

TEST(QuotePrefixTest, FlowedLinesJoinWithinOneDepth)
{
    // A trailing blank marks a line as continued, but only lines of the same depth join. ">> autre
    // " keeps its own line because "> niveau" is one level shallower, and it loses its trailing
    // blank.
    QStringList lines = ql({"Un paragraphe ", "qui continue ", "ici.", "> cite ", "> suite", ">> autre ", "> niveau",
                            "-- ", "sig"});
    joinFlowedLines(lines, false, {});
    EXPECT_EQ(lines, ql({"Un paragraphe qui continue ici.", "> cite suite", ">> autre", "> niveau", "-- ", "sig"}));
    QStringList delsp = ql({"mot", "coup\u00e9 ", "en deux"});
    joinFlowedLines(delsp, true, {});
    EXPECT_EQ(delsp, ql({"mot", "coup\u00e9en deux"}));
    QStringList colon = ql({": a ", ": b"});
    // The ':' prefix is also rewritten as '>' when the lines are joined.
    joinFlowedLines(colon, false, {});
    EXPECT_EQ(colon, ql({"> a b"}));
}

TEST(QuotePrefixTest, TrailingBlankAndEmptyQuoteLinesGo)
{
    QStringList lines = ql({"texte", "> cite", ">", "> >  ", "   ", ""});
    // Working from the end, blank lines and lines made only of quote marks and blanks are removed,
    // and the pass stops at the first line with text, "> cite".
    removeTrailingLines(lines);
    EXPECT_EQ(lines, ql({"texte", "> cite"}));
}

TEST(EnrichmentTest, LinkTable)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"voir http://example.com/a.html.", "voir <A href=\"http://example.com/a.html\">http://example.com/a.html</a>."},
        {"(www.example.org)", "(<A href=\"http://www.example.org\">www.example.org</a>)"},
        {"news:fr.comp.lang", "<A href=\"news:fr.comp.lang\">news:fr.comp.lang</a>"},
        {"&lt;http://a.example/x\r\ny&gt;", "&lt;<A href=\"http://a.example/xy\">http://a.example/xy</a>&gt;"},
        {"https://h.example/?a=1&amp;b=2, ok", "<A href=\"https://h.example/?a=1&amp;b=2\">https://h.example/?a=1&amp;b=2</a>, ok"},
        {"un www. seul", "un www. seul"},
        {"xwww.example.org", "xwww.example.org"},
        {"ecrire a &lt;jean.dupont@example.com&gt;", "ecrire a &lt;<A href=\"xxxx:jean.dupont@example.com\">jean.dupont@example.com</a>&gt;"},
        {"(moi@example.com).", "(<A href=\"xxxx:moi@example.com\">moi@example.com</a>)."},
        {"a @ b", "a @ b"},
        // Schemes that run or embed stay text.
        {"javascript://%0aalert(1)", "javascript://%0aalert(1)"},
        {"data://text/html,x", "data://text/html,x"},
        {"vbscript://x", "vbscript://x"},
        // No attribute can be added through a link or an address.
        {"&lt;http://x.example/\"onmouseover=\"alert(1)&gt;",
         "&lt;<A href=\"http://x.example/&quot;onmouseover=&quot;alert(1)\">http://x.example/\"onmouseover=\"alert(1)</a>&gt;"},
        {"x\"onclick=\"y@example.com", "x\"onclick=\"<A href=\"xxxx:y@example.com\">y@example.com</a>"},
        {"jean.dupont@exa'mple.com", "<A href=\"xxxx:jean.dupont@exa&#39;mple.com\">jean.dupont@exa'mple.com</a>"},
        {"<img src=\"http://in.tag/\">www.after.example", "<img src=\"http://in.tag/\"><A href=\"http://www.after.example\">www.after.example</a>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TEnrichissement::links(q(c.in)), q(c.out)) << c.in;
}

// Each row gives a mark, the tag to wrap with, and whether the marks are dropped. A mark needs a
// word boundary on its outer side, so "a*b*c", "et/ou", doubled marks and a span crossing CR LF
// stay as they are.
TEST(EnrichmentTest, EmphasisTable)
{
    const struct {
        const char *in;
        QChar mark;
        const char *tag;
        bool drop;
        const char *out;
    } cases[] = {
        {"un *mot* gras", u'*', "B", false, "un <B>*mot*</B> gras"},
        {"un *mot* gras", u'*', "B", true, "un <B>mot</B> gras"},
        {"a*b*c reste", u'*', "B", true, "a*b*c reste"},
        {"**double**", u'*', "B", true, "**double**"},
        {"un /penche/ mot", u'/', "I", true, "un <I>penche</I> mot"},
        {"et/ou 1/2", u'/', "I", true, "et/ou 1/2"},
        {"_souligne_", u'_', "U", true, "<U>souligne</U>"},
        {"*ouvre\r\nferme*", u'*', "B", true, "*ouvre\r\nferme*"},
        {"*<A href=\"x\">lien</a>*", u'*', "B", true, "<B><A href=\"x\">lien</a></B>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TEnrichissement::emphasis(q(c.in), c.mark, QString::fromLatin1(c.tag), c.drop), q(c.out)) << c.in;
    // The closing mark must come within 80 characters.
    const QString far = QStringLiteral("*") + QString(81, u'a') + QStringLiteral("*");
    EXPECT_EQ(TEnrichissement::emphasis(far, u'*', u"B", true), far);
}

TEST(EnrichmentTest, SmileysNeedWordBoundariesAndSwallowRepeats)
{
    // The expected image tag repeats the code in smil and alt, with the file name as src.
    const QString img = QStringLiteral("<img smil=\":-)\" alt=\":-)\" src=\"s.png\">");
    // The trailing "))" after ":-)" are swallowed into the single image.
    EXPECT_EQ(TEnrichissement::smiley(q("ok :-))) fin"), q(":-)"), q("s.png")), q("ok ") + img + q(" fin"));
    EXPECT_EQ(TEnrichissement::smiley(q("a:-)b"), q(":-)"), q("s.png")), q("a:-)b"));
    // A code preceded by '/' has no word boundary, so a code ending a URL stays text.
    EXPECT_EQ(TEnrichissement::smiley(q("http://x/:-)"), q(":-)"), q("s.png")), q("http://x/:-)"));
    // The code is escaped before it is looked for, and inside attributes.
    EXPECT_EQ(TEnrichissement::smiley(q("x &gt;:-( y"), q(">:-("), q("f\".png")),
              q("x <img smil=\"&gt;:-(\" alt=\"&gt;:-(\" src=\"f&quot;.png\"> y"));
    // Never inside a tag.
    EXPECT_EQ(TEnrichissement::smiley(q("<a title=\" :-) \">t</a>"), q(":-)"), q("s.png")), q("<a title=\" :-) \">t</a>"));
}

// Links, emphasis and smileys are found in one go; the result must be what the passes give one
// after the other (links, then *, / and _, then each smiley in list order), each seeing the tags
// of the ones before.
TEST(EnrichmentTest, PassesComposeAsIfRunInOrder)
{
    // The opening '/' is at 0 and the closing one at 81. When the '*' pass drops its two marks
    // first, the closing '/' comes 79 characters after the opening one and pairs; with the marks
    // kept it stays out of reach.
    const QString window = QStringLiteral("/a *b* ") + QString(73, u'c') + QStringLiteral("d/");
    const QString windowDropped = QStringLiteral("<I>a <B>b</B> ") + QString(73, u'c') + QStringLiteral("d</I>");
    const QString windowKept = QStringLiteral("/a <B>*b*</B> ") + QString(73, u'c') + QStringLiteral("d/");
    const auto img = [](const char *code) {
        return QStringLiteral("<img smil=\"%1\" alt=\"%1\" src=\"s.png\">").arg(QString::fromUtf8(code));
    };
    // codes lists the smiley codes separated by blanks, in the order their passes run.
    const struct {
        QString in;
        bool drop;
        const char *codes;
        QString out;
    } cases[] = {
        {q("*/mot/* fin"), true, "", q("<B><I>mot</I></B> fin")},
        {q("*un /deux* trois/"), true, "", q("<B>un <I>deux</B> trois</I>")},
        {q("*un /deux* trois/"), false, "", q("<B>*un <I>/deux*</B> trois/</I>")},
        // A kept '/' still stands before the smiley and blocks it; a dropped one is a tag.
        {q("/8-P/ *8-P* a"), false, "8-P", q("<I>/8-P/</I> <B>*") + img("8-P") + q("*</B> a")},
        {q("/8-P/ *8-P* a"), true, "8-P", q("<I>") + img("8-P") + q("</I> <B>") + img("8-P") + q("</B> a")},
        // Within one code's pass, the neighbour is the text that pass was given.
        {q(":-/:-/ x"), true, ":-/", img(":-/") + q(":-/ x")},
        {q("8-):-) ;-)"), true, ":-) 8-) ;-)", img("8-)") + img(":-)") + q(" ") + img(";-)")},
        {q("*gras :-)* et :-)))"), true, ":-) :)", q("*gras ") + img(":-)") + q("* et ") + img(":-)")},
        {q("voir http://a.example/_x_ ici"), true, "",
         q("voir <A href=\"http://a.example/_x_\">http://a.example/<U>x</U></a> ici")},
        {q("_a_ *b* /c/"), false, "", q("<U>_a_</U> <B>*b*</B> <I>/c/</I>")},
        // Dropped marks no longer count towards the 80 characters of a later mark.
        {window, true, "", windowDropped},
        {window, false, "", windowKept},
    };
    for (const auto &c : cases) {
        // Rebuilt for each row. Settings holds only a pointer to this list, so it must live until
        // run returns.
        QList<TUnSmiley> smileys;
        for (const QString &code : q(c.codes).split(u' ', Qt::SkipEmptyParts))
            smileys.append({code, false, QStringLiteral("s.png")});
        TEnrichissement::Settings s;
        s.dropMarks = c.drop;
        s.smileys = &smileys;
        EXPECT_EQ(TEnrichissement::run(c.in, s), c.out) << c.in.toStdString();
    }
}

TEST(EnrichmentTest, SizeLimitLeavesLongTextAlone)
{
    TEnrichissement::Settings s;
    s.maxSize = 100000;
    const QString fits(24488, u'a');
    // 24488 characters is the largest length that fits a maxSize of 100000; one more fails.
    EXPECT_TRUE(TEnrichissement::fitsLimit(fits.size(), s.maxSize));
    EXPECT_FALSE(TEnrichissement::fitsLimit(fits.size() + 1, s.maxSize));
    const QString longText = QString(24489, u'a') + QStringLiteral(" www.example.org");
    EXPECT_EQ(TEnrichissement::run(longText, s), longText);
}

TEST(EnrichmentTest, SearchWordsAreHighlightedOutsideTags)
{
    // The match ignores case, and the highlight writes the search word as given, so "Chat" comes
    // out as "chat". The title attribute is left alone, while the link text inside the tag is
    // highlighted.
    EXPECT_EQ(TEnrichissement::searchWords(q("Le Chat <a title=\"chat\">chat</a>"), q("chat")),
              q("Le <font color=\"#0000FF\"><b>chat</b></font> <a title=\"chat\"><font color=\"#0000FF\"><b>chat</b></font></a>"));
}
