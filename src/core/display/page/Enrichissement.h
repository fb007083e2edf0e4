#pragma once
// The enrichment passes over escaped article text: links (web, news:, mail addresses), search-word
// highlighting, *bold* /italic/ _underline_ emphasis and smiley pictures. Each pass skips whatever
// lies inside tags, so a pass never touches the markup of an earlier one. Every attribute value a
// pass writes is escaped, and links are made only for schemes the view may open.
// The links are found in one scan; emphasis and smileys are then decided together from the
// positions of their candidate characters and written in one more scan, giving what the passes one
// after the other would give.
// Pure functions; used by the article display (TTraitementMessage) and for single strings.
#include "display/page/CharScan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace vostrel {

namespace html {
QString escape(QStringView text);           // & < >
QString escapeAttribute(QStringView text);  // & < > " '
// Text already escaped for & < > made safe inside a double-quoted attribute.
QString quoteEscaped(QStringView escaped);
} // namespace html

struct TUnSmiley;

class TEnrichissement {
public:
    // The smileys of a list, prepared for the scan: codes escaped, picture tags built, first
    // characters indexed. Only smileys with a code and an image take part.
    struct SmileyTable {
        struct Entry {
            QString code;  // escaped
            QString tag;   // the <img> that replaces it
        };
        std::vector<Entry> entries;  // list order
        std::array<bool, 128> firstAscii{};
        bool firstOther = false;
        std::array<std::vector<int>, 128> byFirst;  // entries by their first character (ASCII)
        // For an ASCII first character, the ASCII second characters its codes go on with; a
        // one-character code or a second character above 127 lets any through.
        std::array<std::array<uint64_t, 2>, 128> second{};
        std::array<bool, 128> anySecond{};
        std::vector<int> otherFirst;                 // entries beginning above 127
        // What the markup scan stops at: '<' and the first characters, without and with the
        // emphasis marks.
        CharSet scanChars;
        CharSet scanCharsWithMarks;
        SmileyTable() = default;
        explicit SmileyTable(const QList<TUnSmiley> &smileys);
        bool isEmpty() const { return entries.empty(); }
    };

    struct Settings {
        bool plainText = true;      // false: HTML body (only search words and smileys)
        bool links = true;          // MiseEnFormeURL
        bool emphasis = true;       // MiseEnFormeGras
        bool dropMarks = true;      // MiseEnFormeSupprimerBalise
        int maxSize = 100000;       // MiseEnformeMaxi
        QString searchText;         // blank-separated words to highlight
        const QList<TUnSmiley> *smileys = nullptr;
        const SmileyTable *smileyTable = nullptr;  // prepared form of smileys, when the caller keeps one
    };

    // All passes in order; text too long for MiseEnformeMaxi comes back unchanged.
    static QString run(const QString &text, const Settings &settings);
    static bool fitsLimit(qsizetype length, int maxSize);

    static QString links(const QString &text);
    static QString searchWords(const QString &text, const QString &searchText);
    // One mark alone; tag is the element name written around the span.
    static QString emphasis(const QString &text, QChar mark, QStringView tag, bool dropMarks);
    // code and image as written in the smiley list (escaped here).
    static QString smiley(const QString &text, const QString &code, const QString &image);

    // Schemes that become links; anything else stays text.
    static bool isAllowedLinkScheme(QStringView scheme);
};

} // namespace vostrel
