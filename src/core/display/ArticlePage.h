#pragma once
// One stored article (raw bytes) to its display page: header lines, faces, body text and the
// conversion. Serves the command line and the page tests; reads single-part articles (plain text
// or HTML, 8-bit or UTF-8 bodies) until multipart decoding is wired in.
#include <QByteArray>
#include <QStringList>

namespace vostrel {

class TEncodageDecodage;
class TTraitementMessage;
struct TArticleAffiche;

struct ArticlePage {
    QStringList lines;
    bool hasAttachments = false;
};

ArticlePage articleToPage(const QByteArray &article, TTraitementMessage &formatter, const TEncodageDecodage &charsets);

} // namespace vostrel
