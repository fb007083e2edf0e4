/*
 * Builds the HTML pages of the article view and writes them into the display folder. Decoder fills
 * the shared decoder m_dec and the headers, and Reafficher then reads both, so Decoder must run
 * first. Reafficher chooses the HTML or the plain body, queues the decoded bodies for writing,
 * builds the page and writes it under one of nine rotating names. Each file the shown article uses
 * is taken off the deletion list m_aSupprimer. Those files are handed back to that list at the
 * next Decoder. PageImage, PageServeur and PagePseudo build small pages that go through the same
 * ecrire path.
 */
#include "display/page/AffichageArticle.h"

#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/ArticlePage.h"
#include "display/page/FichiersTemporaires.h"
#include "display/page/TraitementMessage.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vostrel {

namespace {

// Indexed by the pf page constants; pageFixe appends one of these names to the smileys folder.
const char *const kNomsPages[pfNbPages] = {"vide", "supprime", "info", "encours", "decode", "premier",
                                           "forum", "rien", "liste-envois", "recherche", "test-style", "info-format"};

// Succeeds only when the open, the full write and the flush all succeed. NewOnly makes the open
// fail if a file still holds the name after the remove.
bool ecrireFichier(const QString &chemin, const QByteArray &octets)
{
    // A fresh file rather than the old one cut to nothing: the file system starts writing a
    // truncated file back to disk as it is closed (about 1 ms here, more under load), in the
    // middle of showing the message. Pages and bodies are rewritten by name at every message.
    // Made anew, never opened through whatever took the name since it was removed.
    QFile::remove(chemin);
    QFile f(chemin);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(octets) == octets.size() && f.flush();
}

} // namespace

// An image wins outright. Otherwise the body kind is followed by the shown form: both bodies shown
// as HTML give "text/html(html)", and an HTML-only body shown as text gives "html(text)".
QString libelleFormat(bool image, bool plain, bool html, bool htmlAffiche)
{
    if (image)
        return QStringLiteral("image");
    const QString corps = plain && html ? QStringLiteral("text/html") : html ? QStringLiteral("html") : QStringLiteral("text");
    return corps + (htmlAffiche ? QStringLiteral("(html)") : QStringLiteral("(text)"));
}

// Same choice as libelleFormat, but as a translated sentence for the user.
QString explicationFormat(bool image, bool plain, bool html, bool htmlAffiche)
{
    if (image)
        return rs("[fformat01]Message image");
    const QString corps = plain && html ? rs("[fformat02]texte et html") : html ? rs("[fformat03]html seul") : rs("[fformat04]texte seul");
    const QString affiche = htmlAffiche ? rs("[fformat05]html") : rs("[fformat06]texte");
    return rsf("[fformat07]Corps du message : %s ; affiché en %s", {corps, affiche});
}

TAffichageArticle::TAffichageArticle(AppContext &ctx, TMonMimeDecode &dec, TEncodageDecodage &charsets,
                                     const TMonSmileyEntete *smileys, TCrochetsPlugins *plugins)
    : m_ctx(ctx), m_dec(dec), m_charsets(charsets), m_plugins(plugins),
      m_formateur(std::make_unique<TTraitementMessage>(ctx, smileys))
{
    // Set here and set again at each Decoder and at each constructor call, so the formatter
    // follows the current display folder.
    m_formateur->displayFolder = ctx.folders.displayFolder();
}

TAffichageArticle::~TAffichageArticle() = default;

void TAffichageArticle::log(const QString &where, const QString &text) const
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(where, text);
}

QString TAffichageArticle::pageFixe(int index, const QString &dossierSmileys, const QString &langue)
{
    // An index out of range gives an empty path instead of reading past the table.
    if (index < 0 || index >= pfNbPages)
        return QString();
    // The folder is joined without a separator, so it must end with one.
    const QString nom = dossierSmileys + QString::fromLatin1(kNomsPages[index]);
    // A language variant is preferred when its file exists. For index 2 and language "en",
    // "info.en.html" is tried before "info.html".
    if (!langue.isEmpty()) {
        const QString variante = nom + u'.' + langue + QStringLiteral(".html");
        if (QFileInfo::exists(variante))
            return variante;
    }
    return nom + QStringLiteral(".html");
}

QString TAffichageArticle::pageFixe(int index) const
{
    return pageFixe(index, m_ctx.folders.smileysFolder(), m_ctx.languageCode);
}

QString TAffichageArticle::nouvellePage()
{
    // For a non-negative m_n the result stays in 1..9: 3 gives 4 and 9 gives 1. At most nine page
    // files exist, and each name is reused after nine more pages.
    m_n = m_n % 9 + 1;
    return m_ctx.folders.displayFolder() + QStringLiteral("temp") + QString::number(m_n) + QStringLiteral(".html");
}

QString TAffichageArticle::ecrire(const QString &page, const QByteArray &octets)
{
    // The page about to be shown is never deleted under the view.
    if (m_aSupprimer)
        m_aSupprimer->takeOff(page);
    // The page's folder is created first, since ecrireFichier does not create folders.
    QDir().mkpath(QFileInfo(page).absolutePath());
    // On failure the path is empty and m_courante keeps the last page that was written.
    if (!ecrireFichier(page, octets)) {
        log(QStringLiteral("Afficher"), QStringLiteral("Erreur dans la création de ") + page);
        return QString();
    }
    m_courante = page;
    return page;
}

void TAffichageArticle::Decoder(const QByteArray &article, const TUnMessageMem *message)
{
    m_formateur->displayFolder = m_ctx.folders.displayFolder();
    // The previous article's files go to the deletion list before the list is cleared. Any of them
    // the new article also uses is taken back off by garder.
    if (m_aSupprimer)
        m_aSupprimer->append(m_fichiersArticle);
    m_fichiersArticle.clear();
    m_entetes = decodeArticle(article, m_dec, *m_formateur, m_plugins, message);
    m_decode = true;
    garder(m_dec.ListeFichier);
}

// Files of the article on screen: a name the previous article used too comes off the list.
void TAffichageArticle::garder(const QStringList &fichiers)
{
    for (const QString &f : fichiers) {
        // Skipping names already listed keeps each file once in m_fichiersArticle.
        if (m_fichiersArticle.contains(f))
            continue;
        m_fichiersArticle << f;
        if (m_aSupprimer)
            m_aSupprimer->takeOff(f);
    }
}

TAffichageArticle::TResultat TAffichageArticle::Reafficher(bool forcerHtml, bool nouvelAffichage, TLimites limites,
                                                           bool utiliserCharsetHtml, bool corpsApres)
{
    TResultat r;
    m_corpsEnAttente.clear();
    const Options defaut;
    const Options &o = m_ctx.options ? *m_ctx.options : defaut;
    const bool plain = !m_dec.MessagePlain.isEmpty(), html = !m_dec.MessageHtml.isEmpty();
    const bool image = m_dec.TypeMessage == taImage;
    // Format preference 3 with an HTML-only, non-image body returns the fixed info-format page
    // instead, unless HTML is forced. No body is queued in that case.
    if (!forcerHtml && o.FormatAffichageMessage == 3 && !plain && html && !image) {
        r.fixe = true;
        r.page = pageFixe(pfInfoFormat);
        return r;
    }
    // The bodies as decoded, for the source and the outside programs; failures only logged.
    const QString aff = m_ctx.folders.displayFolder();
    QDir().mkpath(aff);
    const struct {
        const QByteArrayList &corps;
        const char *nom;
    } tmp[] = {{m_dec.MessageHtml, "msg-html.tmp"}, {m_dec.MessagePlain, "msg-plain.tmp"}};
    // Only non-empty bodies are queued, with their lines joined by CRLF.
    for (const auto &t : tmp)
        if (!t.corps.isEmpty())
            m_corpsEnAttente.append({aff + QString::fromLatin1(t.nom), t.corps.join("\r\n")});
    // With corpsApres the queue waits for EcrireCorpsDecodes. The clear at the start of Reafficher
    // drops a queue that was never written.
    if (!corpsApres)
        EcrireCorpsDecodes();
    // An article with only an HTML body shows it whatever the preferred format: the plain page
    // would be empty.
    r.html = html && (forcerHtml || image || !plain || o.FormatAffichageMessage == 0 || o.FormatAffichageMessage == 2);
    r.format = libelleFormat(image, plain, html, r.html);
    r.formatExplique = explicationFormat(image, plain, html, r.html);
    // The picture count and first picture are reset before the build, so the PremiereImage test
    // below sees only what this build found.
    m_dec.MaxImageWidth = limites.largeur;
    m_dec.MaxImageHeight = limites.hauteur;
    m_dec.NbImage = 0;
    m_dec.PremiereImage.clear();
    // An HTML page takes the HTML charset only when asked, and an empty charset otherwise. A plain
    // page always takes CharsetPlain.
    const QString charset = r.html ? (utiliserCharsetHtml ? m_dec.CharsetHtml : QString()) : m_dec.CharsetPlain;
    const ArticlePage p = pageFromDecoded(m_dec, m_entetes, *m_formateur, m_charsets, r.html, charset);
    // Both the page's own files and the formatter's written files are kept off the deletion list.
    r.fichiers = p.files + m_formateur->writtenFiles();
    garder(r.fichiers);
    // The automatic picture page is tried only for a plain page on a new display. If its write
    // fails, the text page is built instead.
    if (!r.html && nouvelAffichage && o.AffichageImageAuto && !m_dec.PremiereImage.isEmpty()) {
        r.page = PageImage(m_dec.PremiereImage, true, limites);
        if (!r.page.isEmpty())
            return r;
    }
    r.verifierCadres = r.html;
    r.contenu = TTraitementMessage::pageBytes(p.lines);
    r.page = ecrire(nouvellePage(), r.contenu);
    // On a failed write the content is dropped as well, so the caller never gets content without a
    // page.
    if (r.page.isEmpty())
        r.contenu.clear();
    return r;
}

void TAffichageArticle::EcrireCorpsDecodes()
{
    // std::exchange empties the queue before the writes, so a failed body is only logged and never
    // retried.
    for (const auto &[chemin, octets] : std::exchange(m_corpsEnAttente, {}))
        if (!ecrireFichier(chemin, octets))
            log(QStringLiteral("Afficher"), QStringLiteral("Erreur dans la création de ") + QFileInfo(chemin).fileName());
}

QString TAffichageArticle::PageImage(const QString &fichier, bool ajustee, TLimites limites)
{
    // The tag is made apart from the article's count of pictures.
    const int nb = m_dec.NbImage;
    const QString premiere = m_dec.PremiereImage;
    const int largeur = m_dec.MaxImageWidth, hauteur = m_dec.MaxImageHeight;
    // ImageTag reads and changes m_dec's counters and limits. They are saved above and restored
    // below, so the article's own picture state survives this page.
    m_dec.MaxImageWidth = ajustee ? limites.largeur : 0;
    m_dec.MaxImageHeight = ajustee ? limites.hauteur : 0;
    const QString tag = m_dec.ImageTag(TMonMimeDecode::SafeBaseName(fichier), false);
    m_dec.NbImage = nb;
    m_dec.PremiereImage = premiere;
    m_dec.MaxImageWidth = largeur;
    m_dec.MaxImageHeight = hauteur;
    QString texte = m_formateur->pageHead() + QStringLiteral("<center><a href=\"vostrel:refresh\">(") + rs("[princ122]retour au message")
        + QStringLiteral(")</a>");
    // The count is shown only when the article has more than one picture.
    if (nb > 1)
        texte += QStringLiteral(" &nbsp; &nbsp; <b>") + rsf("[princ123](le message comporte %d images)", {nb}).toHtmlEscaped()
            + QStringLiteral("</b>");
    texte += QStringLiteral("<br>") + tag + QStringLiteral("</center></BODY></html>");
    return ecrire(nouvellePage(), texte.toUtf8());
}

QString TAffichageArticle::PageServeur(const QString &titre, int codeListe, const QList<TLigneForum> &forums)
{
    QString t = m_formateur->pageHead() + QStringLiteral("\r\n<p><b>") + titre.toHtmlEscaped() + QStringLiteral("</b>");
    // The forum-list link and its padding of twenty non-breaking spaces appear only for a non-zero
    // list code.
    if (codeListe != 0) {
        for (int i = 0; i < 20; ++i)
            t += QStringLiteral("&nbsp;");
        t += QStringLiteral("<a href=\"VOSTREL:FORUMS-") + QString::number(codeListe) + QStringLiteral("\">")
            + rs("[princ96](liste des forums)").toHtmlEscaped() + QStringLiteral("</a>");
    }
    t += QStringLiteral("\r\n</p><p>") + rsf("Nombre de forums : %d", {int(forums.size())}).toHtmlEscaped()
        + QStringLiteral("</p>\r\n<p><ul><ul>\r\n");
    // Each forum name goes through rsf and is HTML-escaped along with its count.
    for (const TLigneForum &f : forums)
        t += rsf("%s : %d messages", {f.nom, f.total}).toHtmlEscaped() + QStringLiteral("<br>\r\n");
    t += QStringLiteral("</ul></ul></p></BODY></html>\r\n");
    return ecrire(nouvellePage(), t.toUtf8());
}

QString TAffichageArticle::PagePseudo(const QByteArray &idRacine, int nbPseudo, const QList<QByteArray> &membres)
{
    QString t = m_formateur->pageHead() + QStringLiteral("\r\n<p>") + rs("[princ114]Origine inexistante").toHtmlEscaped()
        + QStringLiteral(" : ") + QString::fromUtf8(idRacine).toHtmlEscaped() + QStringLiteral("</p>\r\n<p>")
        + rs("[princ115]Nombre de pseudofils").toHtmlEscaped() + QStringLiteral(" : ") + QString::number(nbPseudo)
        + QStringLiteral("</p>\r\n<p>") + rs("[princ116]Liste des messages regroupés").toHtmlEscaped()
        + QStringLiteral(" :<br><ul><ul>\r\n");
    // Message ids are read as UTF-8 and escaped, so one holding "<" or "&" cannot break the page.
    for (const QByteArray &id : membres)
        t += QString::fromUtf8(id).toHtmlEscaped() + QStringLiteral("<br>\r\n");
    t += QStringLiteral("</ul></ul></p></BODY></html>\r\n");
    return ecrire(nouvellePage(), t.toUtf8());
}

} // namespace vostrel
