#pragma once
// Article to HTML: turns the decoded lines of an article's body (plain text or HTML) into the page
// the HTML view shows: escaping, quote colours by depth, hidden quotes, the signature block,
// links, emphasis, smileys, pictures and files found in the text, cid: references and the header
// block with the sender's faces. Every page carries a Content-Security-Policy that admits only the
// program's own resources, and HTML bodies are cleaned of anything that runs or loads from outside.
// Owner: the main window (one per display). Thread: the single UI thread.
#include "display/page/ArticleAffiche.h"
#include "display/page/Enrichissement.h"
#include "display/page/OptionsFormatage.h"
#include "display/page/QuotePrefix.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/XFace.h"

#include <QStringList>

namespace vostrel {

struct AppContext;
class TMonSmileyEntete;

class TTraitementMessage {
public:
    TTraitementMessage(AppContext &ctx, const TMonSmileyEntete *smileys);

    TOptionsFormatage options;
    // Where the page's resources are, relative to the page (style sheet, script, smileys).
    QString resourcePrefix = QStringLiteral("../Smileys/");
    // Where face pictures are saved (the page's folder); ends with "/".
    QString displayFolder;
    // Words to highlight (the forum search asks for it); empty for none.
    QString searchText;

    // Start of an article's headers: empties the face picture.
    void beginArticle();
    // One header line of the article, while the headers are read.
    void headerPicture(QStringView name, QStringView value);
    const TXFace &faces() const { return m_faces; }

    // Rewrites the body lines into the page; returns whether the article has attachments.
    bool format(QStringList &lines, bool isHtml, TArticleAffiche &article);

    // Escapes a single string and runs the enrichment passes over it.
    QString plainToHtml(const QString &text) const;

    // Files this formatter wrote into the display folder (face pictures).
    const QStringList &writtenFiles() const { return m_written; }

    static QString contentSecurityPolicy(bool ownScript, bool remotePictures = false);
    // The head and body tag of the program's own pages (policy, style sheet, animation script).
    QString pageHead() const { return smileyCache().plainHead; }
    static QByteArray pageBytes(const QStringList &lines);
    // The plain-text page's own handler, allowed by hash in the policy.
    static QString onloadHandler() { return QStringLiteral("animations();"); }

private:
    void log(const QString &text) const;
    void formatPlain(QStringList &lines, TArticleAffiche &article);
    void formatHtml(QStringList &lines, TArticleAffiche &article);
    bool colourQuotes(QStringView text, QStringList &out) const;
    QString headerBlock(const TArticleAffiche &article);
    QString headerText(const TArticleAffiche &article) const;
    QString replaceMarkers(const QString &text, const TArticleAffiche &article) const;
    QString attachmentList(TArticleAffiche &article, bool &has) const;
    QString smileyImage(const QString &image) const;
    struct SmileyCache;
    const SmileyCache &smileyCache() const;
    QList<struct TUnSmiley> displaySmileys() const;
    TEnrichissement::Settings enrichment(const QList<TUnSmiley> *smileys, bool withSearch) const;

    AppContext &m_ctx;
    const TMonSmileyEntete *m_smileys;
    TXFace m_faces;
    int m_faceCounter = 0;
    QStringList m_written;
    // What the smiley list gives the conversion, kept until the list or the resource folder changes.
    struct SmileyCache {
        bool valid = false;
        const TUnSmiley *source = nullptr;
        int count = -1;
        QString prefix;
        QList<TUnSmiley> list;              // the smileys shown, with their pictures mapped
        TEnrichissement::SmileyTable table; // the same, prepared for the scan
        QStringList codes;                  // codes of the smileys with a picture, for quote prefixes
        QStringList escapedCodes;           // the same, escaped
        QuotePrefixRules quoteRules;        // for escaped text, smileys noted (the list is set at use)
        QString plainHead;                  // first line of a plain-text page
    };
    mutable SmileyCache m_smileyCache;
};

} // namespace vostrel
