/*
 * Decides what a clicked link in the message view leads to, turns the selected HTML of a message
 * into plain text, and checks that file paths stay inside a given folder. classerLien tries the
 * link forms in a fixed order and uses cheminDansDossier for local pages and lienExterneAutorise
 * for the rest. texteDeSelection walks the HTML once, using attribut to read tag values and entite
 * to decode character references. contientControle rejects C0 and C1 control characters both in
 * names and in links.
 */
#include "display/view/LiensVue.h"

#include <QFileInfo>
#include <QUrl>

namespace vostrel {

namespace {

bool commencePar(const QString &s, QLatin1StringView prefixe)
{
    return s.startsWith(prefixe, Qt::CaseInsensitive);
}

// Control means below 0x20, or DEL and the C1 range 0x7F to 0x9F.
bool contientControle(QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

// HTML 4 names of the ISO 8859-1 characters 161..255 (160 is "&nbsp;", a blank here).
constexpr const char *kEntitesLatin1[] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",
    "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34",
    "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
    "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve",
    "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",
    "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",
    "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// Entry i stands for code 161 + i, so the table must keep all 95 names in code order.
static_assert(std::size(kEntitesLatin1) == 95);

// Names are compared case-sensitively, so "Agrave" and "agrave" give different letters. Example:
// "eacute" is entry 72, which gives code 233.
bool entite(QStringView nom, QChar &c)
{
    if (nom == u"nbsp")
        c = u' ';
    else if (nom == u"quot")
        c = u'"';
    else if (nom == u"amp")
        c = u'&';
    else if (nom == u"lt")
        c = u'<';
    else if (nom == u"gt")
        c = u'>';
    else {
        for (size_t i = 0; i < std::size(kEntitesLatin1); ++i)
            if (nom == QLatin1StringView(kEntitesLatin1[i])) {
                c = QChar(char16_t(161 + i));
                return true;
            }
        return false;
    }
    return true;
}

// The value of attribute `nom` in a tag's text, quotes removed.
QString attribut(const QString &balise, QLatin1StringView nom)
{
    qsizetype at = 0;
    // A match counts only when whitespace comes before it and '=' follows at once. So "xid=" and
    // "id = v" are skipped, and the search goes on past them. A quoted value runs to the matching
    // quote, or to the end when none follows. An unquoted value stops at whitespace or '/'.
    while ((at = balise.indexOf(nom, at, Qt::CaseInsensitive)) >= 0) {
        const bool debut = at > 0 && balise[at - 1].isSpace();
        at += nom.size();
        if (!debut || at >= balise.size() || balise[at] != u'=')
            continue;
        ++at;
        if (at < balise.size() && (balise[at] == u'"' || balise[at] == u'\'')) {
            const QChar q = balise[at];
            const qsizetype fin = balise.indexOf(q, at + 1);
            return balise.mid(at + 1, fin < 0 ? -1 : fin - at - 1);
        }
        qsizetype fin = at;
        while (fin < balise.size() && !balise[fin].isSpace() && balise[fin] != u'/')
            ++fin;
        return balise.mid(at, fin - at);
    }
    return {};
}

} // namespace

QString cheminDansDossier(const QString &chemin, const QString &dossier)
{
    // canonicalFilePath resolves links and "..", and gives an empty string for a path that does
    // not exist. Adding '/' keeps "/a/bc" from being taken as inside "/a/b", and the folder itself
    // is never inside.
    const QString base = QFileInfo(dossier).canonicalFilePath();
    const QString canon = QFileInfo(chemin).canonicalFilePath();
    if (base.isEmpty() || canon.isEmpty() || !canon.startsWith(base + u'/'))
        return {};
    return canon;
}

QString fichierDuDossier(const QString &nom, const QString &dossier)
{
    // A name holding separators, dots alone or control characters could leave the folder. The name
    // is appended directly to dossier, so dossier must end with a separator.
    if (nom.isEmpty() || nom == u"." || nom == u".." || nom.contains(u'/') || nom.contains(u'\\')
        || contientControle(nom))
        return {};
    const QString chemin = cheminDansDossier(dossier + nom, dossier);
    return !chemin.isEmpty() && QFileInfo(chemin).isFile() ? chemin : QString();
}

bool lienExterneAutorise(const QString &url)
{
    // Controls are searched both raw and after percent-decoding, so an encoded line break is
    // refused as well.
    if (contientControle(url) || contientControle(QUrl::fromPercentEncoding(url.toUtf8())))
        return false;
    const QUrl u(url, QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty()
        && (scheme == u"http" || scheme == u"https" || scheme == u"ftp");
}

QString texteQuestionLien(const QString &url)
{
    QString s = url;
    // The space goes into the growing string, so the first piece keeps 150 characters and each
    // later piece 149. This gives a long link break points.
    for (qsizetype i = 150; i < s.size(); i += 150)
        s.insert(i, u' ');
    return s;
}

DecisionLien classerLien(const QString &url, const QString &dossierAffichage, const QString &dossierSmileys)
{
    // The checks run in order. A link that matches none of them returns d as it was default-built.
    DecisionLien d;
    if (commencePar(url, QLatin1StringView("vostrel:"))) {
        // 8 is the length of "vostrel:". "forums-12" gives 12, while a part after "forums-" that
        // does not read as a number gives -1.
        const QString reste = url.mid(8);
        if (commencePar(reste, QLatin1StringView("refresh"))) {
            d.action = ActionLien::Rafraichir;
        } else if (commencePar(reste, QLatin1StringView("forums-"))) {
            bool ok = false;
            const int n = reste.mid(7).toInt(&ok);
            d.action = ActionLien::ListeForums;
            d.nombre = ok ? n : -1;
        } else {
            // A picture of the display folder, named as written in the link.
            QString nom = reste;
            // The name is cut at the first line break, then at a second quote, and any quotes left
            // are removed. Example: "a.png" followed by more text becomes a.png.
            for (const QChar fin : {QChar(u'\r'), QChar(u'\n')})
                if (const qsizetype p = nom.indexOf(fin); p >= 0)
                    nom.truncate(p);
            if (const qsizetype q1 = nom.indexOf(u'"'); q1 >= 0)
                if (const qsizetype q2 = nom.indexOf(u'"', q1 + 1); q2 >= 0)
                    nom.truncate(q2);
            nom.remove(u'"');
            d.texte = nom;
            d.action = ActionLien::PageImage;
        }
        return d;
    }
    if (commencePar(url, QLatin1StringView("news:")) || commencePar(url, QLatin1StringView("nntp:"))) {
        d.action = ActionLien::News;
        d.texte = url;
        return d;
    }
    // A page of the two display folders stays in the view.
    QString chemin = url;
    if (commencePar(url, QLatin1StringView("file:")))
        chemin = QUrl(url).toLocalFile();
    // An absolute path outside both folders ends here with the default decision and is never
    // treated as external.
    if (chemin.startsWith(u'/')) {
        for (const QString *dossier : {&dossierAffichage, &dossierSmileys}) {
            const QString dedans = cheminDansDossier(chemin, *dossier);
            if (!dedans.isEmpty()) {
                d.action = ActionLien::DansVue;
                d.texte = dedans;
                return d;
            }
        }
        return d;
    }
    if (commencePar(url, QLatin1StringView("mailto:"))) {
        d.action = contientControle(url) ? ActionLien::Refuse : ActionLien::Mail;
        d.texte = url.mid(7);
        return d;
    }
    // The text after the 5-character prefix is kept. "formathtml" in any case selects FormatHtml.
    if (commencePar(url, QLatin1StringView("xxxx:"))) {
        d.texte = url.mid(5);
        d.action = d.texte.compare(u"formathtml", Qt::CaseInsensitive) == 0 ? ActionLien::FormatHtml
                                                                             : ActionLien::LienMessage;
        return d;
    }
    if (lienExterneAutorise(url)) {
        d.action = ActionLien::Externe;
        d.texte = url;
    }
    return d;
}

QString texteDeSelection(const QString &html, bool citationNormale)
{
    // b, u and i become *, _ and /, and a closing mark is printed only when the tag was opened. A
    // div whose id starts with X is a quote and gives "> " unless citationNormale is set. br gives
    // CRLF, and /div gives CRLF unless a /div came just before. A smiley image gives its smil
    // text. Other tags and raw line breaks are dropped.
    enum class Element { Rien, Texte, Citation, FinDiv } precedent = Element::Rien;
    const QString s = html + u'>';  // closes a tag cut by the selection
    // Reached as text only when no tag was open, so the appended '>' is never copied into the
    // output.
    const qsizetype sentinelle = s.size() - 1;
    QString out;
    int ouverts[3] = {0, 0, 0};  // b, u, i
    static constexpr char16_t marques[3] = {u'*', u'_', u'/'};
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'<') {
            // Always found, thanks to the appended '>'.
            qsizetype fin = s.indexOf(u'>', i);
            const QString balise = s.mid(i + 1, fin - i - 1).trimmed();
            i = fin + 1;
            const QString b = balise.toLower();
            // Only one-letter tags and their closings; a one-letter tag other than b, u or i is
            // dropped.
            if (b.size() == 1 || (b.size() == 2 && b[0] == u'/')) {
                const qsizetype k = QStringView(u"bui").indexOf(b.back());
                if (k >= 0) {
                    if (b.size() == 1) {
                        ++ouverts[k];
                        out += marques[k];
                    } else if (ouverts[k] > 0) {
                        --ouverts[k];
                        out += marques[k];
                    }
                    precedent = Element::Texte;
                }
                continue;
            }
            if (b.startsWith(u"div ") && attribut(balise, QLatin1StringView("id")).startsWith(u'X', Qt::CaseInsensitive)) {
                if (!citationNormale) {
                    // Nested quotes give ">> " instead of "> > ".
                    if (precedent == Element::Citation && out.endsWith(u' '))
                        out.chop(1);
                    out += u"> ";
                }
                precedent = Element::Citation;
            } else if (b == u"br" || b.startsWith(u"br ") || b.startsWith(u"br/")) {
                out += u"\r\n";
                precedent = Element::Texte;
            } else if (b == u"/div") {
                if (precedent != Element::FinDiv)
                    out += u"\r\n";
                precedent = Element::FinDiv;
            } else if (b.startsWith(u"img ") && b.contains(u"smil=")) {
                out += attribut(balise, QLatin1StringView("smil"));
                precedent = Element::Texte;
            }
            continue;
        }
        if (i == sentinelle)
            break;
        if (c == u'\r' || c == u'\n') {
            ++i;
            continue;
        }
        if (c == u'&') {
            const qsizetype fin = s.indexOf(u';', i);
            QChar e;
            // An entity may take at most 10 characters, & and ; included. An unknown or longer one
            // is copied as a literal '&'.
            if (fin > i && fin - i + 1 <= 10 && entite(QStringView(s).mid(i + 1, fin - i - 1), e)) {
                out += e;
                i = fin + 1;
                precedent = Element::Texte;
                continue;
            }
        }
        out += c;
        ++i;
        precedent = Element::Texte;
    }
    return out;
}

} // namespace vostrel
