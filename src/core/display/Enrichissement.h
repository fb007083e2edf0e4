#pragma once
// The enrichment passes over escaped article text: links (web, news:, mail addresses), search-word
// highlighting, *bold* /italic/ _underline_ emphasis and smiley pictures. Each pass skips whatever
// lies inside tags, so a pass never touches the markup of an earlier one. Every attribute value a
// pass writes is escaped, and links are made only for schemes the view may open.
// Pure functions; used by the article display (TTraitementMessage) and for single strings.
#include <QList>
#include <QString>
#include <QStringList>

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
    struct Settings {
        bool plainText = true;      // false: HTML body (only search words and smileys)
        bool links = true;          // MiseEnFormeURL
        bool emphasis = true;       // MiseEnFormeGras
        bool dropMarks = true;      // MiseEnFormeSupprimerBalise
        int maxSize = 100000;       // MiseEnformeMaxi
        QString searchText;         // blank-separated words to highlight
        const QList<TUnSmiley> *smileys = nullptr;
    };

    // All passes in order; text too long for MiseEnformeMaxi comes back unchanged.
    static QString run(const QString &text, const Settings &settings);
    static bool fitsLimit(qsizetype length, int maxSize);

    static QString links(const QString &text);
    static QString searchWords(const QString &text, const QString &searchText);
    static QString emphasis(const QString &text, QChar mark, QStringView tag, bool dropMarks);
    // code and image as written in the smiley list (escaped here).
    static QString smiley(const QString &text, const QString &code, const QString &image);

    // Schemes that become links; anything else stays text.
    static bool isAllowedLinkScheme(QStringView scheme);
};

} // namespace vostrel
