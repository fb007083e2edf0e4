#pragma once
// Quote prefixes of article lines ("> ", ">>", ": ", "| ", "&gt; " in escaped text) and the line
// clean-ups that depend on them: rejoining quotes broken by a careless quoter, joining
// format=flowed lines (RFC 3676) and dropping trailing blank or empty-quote lines. Shared by the
// article display and the composition window when it quotes an article. Pure functions.
#include <QString>
#include <QStringList>

#include <array>

namespace vostrel {

struct QuotePrefix {
    int depth = 0;
    qsizetype start = 0;  // where the marks begin (after skipped blanks and tags)
    qsizetype end = 0;    // position after the last level mark (0 when not quoted)
};

struct QuotePrefixRules {
    bool skipTags = false;           // skip leading blanks and whole tags first (escaped HTML text)
    const QStringList *smileys = nullptr;  // codes that cut the prefix where they begin
    bool semicolonRule = true;       // a ";" code is skipped when the ";" ends "&gt;", "&lt;", "&amp;"

    // Sets smileys and notes their first characters, so a prefix holding none of them is not
    // searched for every code.
    void setSmileys(const QStringList *codes);
    std::array<bool, 128> smileyFirst{};
    bool smileyFirstOther = false;
    bool smileyFirstKnown = false;
};

QuotePrefix findQuotePrefix(QStringView line, const QuotePrefixRules &rules = {});

// Finds the last "--" / "-- " line among the last 16; -1 when none.
qsizetype findSignatureSeparator(const QStringList &lines);

// Plain text only: a short line shallower than both neighbours is glued back to the line above;
// then quote prefixes are rewritten as ">" marks up to the signature separator.
void rejoinBrokenQuotes(QStringList &lines, const QStringList &smileys);
// format=flowed: soft line breaks (a line ending with a blank) are joined within one quote depth.
void joinFlowedLines(QStringList &lines, bool delSp, const QStringList &smileys);
// Drops trailing blank lines and trailing quote lines with nothing after their prefix.
void removeTrailingLines(QStringList &lines);

} // namespace vostrel
