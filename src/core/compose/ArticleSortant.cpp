/*
 * Header helpers and the encoder of outgoing articles. The entetes functions check a header line,
 * build a From value, validate a message-id and read one header's value from raw article bytes.
 * EncoderArticle gathers a TDescriptionMessage's fields into a header block through BlocEntete.
 * There, each value may pass through the options' filter hook, and each line is checked by
 * verifierLigne. It then picks one charset for the text, HTML and signature, and lets
 * TEncodeMessage write the body after the header block in a buffer. Every refusal is raised as
 * TMimeEncodeException.
 */
#include "compose/ArticleSortant.h"

#include "compose/CancelLock.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/Product.h"
#include "shell/ResourceString.h"
#include "transport/Rfc822Date.h"

#include <QBuffer>
#include <QStringEncoder>

#include <cstring>

namespace vostrel {

namespace entetes {

namespace {
constexpr int kMaxValeur = 997;  // RFC 5322 section 2.1.1: 998 octets a line, minus a margin
const char *const kTropLong = "[message27]Ligne trop longue : \r\n   %s\r\nLe message ne peut pas être envoyé";

// Field names are printable ASCII without a colon.
bool nomChampValide(QByteArrayView nom)
{
    if (nom.isEmpty())
        return false;
    for (const char c : nom)
        if (uchar(c) < 33 || uchar(c) > 126 || c == ':')
            return false;
    return true;
}
} // namespace

QString messageTropLong(QByteArrayView ligne)
{
    // The quote shows the field name plus up to 80 bytes after its colon. With a colon at index 7,
    // that is the first 87 bytes. Without a colon, colon is -1 and is clamped to 0, giving the
    // first 80 bytes.
    const qsizetype colon = ligne.indexOf(':');
    const QByteArray coupe = ligne.first(std::min<qsizetype>(ligne.size(), std::max<qsizetype>(colon, 0) + 80)).toByteArray();
    return rsf(kTropLong, QList<QVariant>{QString(QString::fromUtf8(coupe) + QStringLiteral("..."))});
}

QString verifierLigne(QByteArrayView ligne)
{
    const qsizetype colon = ligne.indexOf(':');
    // colon <= 0 covers both a missing colon and an empty field name.
    if (colon <= 0 || !nomChampValide(ligne.first(colon)))
        return QStringLiteral("Ligne d'en-tête invalide : ") + QString::fromUtf8(ligne.first(std::min<qsizetype>(ligne.size(), 80)));
    // Each physical line: no NUL, CR only in CR LF, and every CR LF followed by a blank.
    qsizetype debut = 0;
    for (qsizetype i = 0; i < ligne.size(); ++i) {
        const char c = ligne[i];
        if (c == '\0')
            return QStringLiteral("Caractère NUL dans l'en-tête ") + QString::fromLatin1(ligne.first(colon));
        if (c == '\n')
            return QStringLiteral("Saut de ligne dans l'en-tête ") + QString::fromLatin1(ligne.first(colon));
        if (c != '\r')
            continue;
        // A CR is accepted only as CR LF followed by a space or tab, that is, a fold. A bare CR,
        // or a CR LF at the very end of the line, is refused.
        if (i + 2 >= ligne.size() || ligne[i + 1] != '\n' || (ligne[i + 2] != ' ' && ligne[i + 2] != '\t'))
            return QStringLiteral("Saut de ligne dans l'en-tête ") + QString::fromLatin1(ligne.first(colon));
        // i - debut is the length of the physical line ending at this CR. The first line is
        // measured from the field name, and each later line from its leading blank.
        if (i - debut > kMaxValeur)
            return messageTropLong(ligne);
        // debut now points at the blank after CR LF, and ++i together with the loop's own
        // increment skips past the LF.
        debut = i + 2;
        ++i;
    }
    // The value of a one-line header; the length of each line of a folded one.
    const qsizetype longueur = debut == 0 ? ligne.size() - colon - 1 : ligne.size() - debut;
    if (longueur > kMaxValeur + (debut == 0 ? 1 : 0))
        return messageTropLong(ligne);
    return {};
}

QByteArray from(const QString &nom, const QString &adresse, bool encoder, TEncodageDecodage *conversion)
{
    const QByteArray adr = adresse.trimmed().toUtf8();
    // Without a name, the bare address is returned, with no angle brackets.
    if (nom.trimmed().isEmpty())
        return adr;
    if (encoder) {
        QByteArray n = conversion ? conversion->EncodeHeader(QStringLiteral("From"), nom, false) : nom.toUtf8();
        // A plain name with RFC 5322 specials would read as several addresses: quote it.
        if (!n.startsWith("=?")) {
            bool special = false;
            for (const char c : n)
                if (std::strchr("\"(),.:;<>@[\\]", c))
                    special = true;
            if (special)
                n = '"' + n.replace('\\', "\\\\").replace('"', "\\\"") + '"';
        }
        return n + " <" + adr + '>';
    }
    QByteArray n;
    for (const char c : nom.toUtf8()) {
        if (c == '"' || c == '(' || c == ')' || c == '\\')
            n += '\\';
        n += c;
    }
    return '"' + n + "\" <" + adr + '>';
}

bool messageIdValide(QByteArrayView id)
{
    // "<a@b>" is the shortest form accepted.
    if (id.size() < 5 || id.front() != '<' || id.back() != '>')
        return false;
    const QByteArrayView dedans = id.sliced(1, id.size() - 2);
    // RFC 5536 3.1.3: id-left "@" id-right; only a bracketed id-right may hold another "@".
    const qsizetype at = dedans.indexOf('@');
    // indexOf finds the first "@", so the left part never holds one. That "@" must have something
    // on both sides.
    if (at <= 0 || at == dedans.size() - 1)
        return false;
    const QByteArrayView droite = dedans.sliced(at + 1);
    // Only a bracketed domain literal on the right may contain another "@".
    const bool litteral = droite.size() >= 2 && droite.front() == '[' && droite.back() == ']';
    if (!litteral && droite.contains('@'))
        return false;
    for (const char c : dedans)
        if (uchar(c) < 33 || uchar(c) > 126 || c == '<' || c == '>')
            return false;
    return true;
}

QByteArray valeur(QByteArrayView article, QByteArrayView nom, bool deplier, int *nombre)
{
    // The header ends just after the CR LF of the last header line. Without a blank line, the
    // whole input counts as header.
    qsizetype finEntete = article.indexOf("\r\n\r\n");
    finEntete = finEntete < 0 ? article.size() : finEntete + 2;
    const QByteArray cherche = nom.toByteArray().toLower() + ':';
    QByteArray trouve;
    int n = 0;
    for (qsizetype pos = 0; pos < finEntete;) {
        qsizetype fin = article.indexOf("\r\n", pos);
        if (fin < 0 || fin > finEntete)
            fin = finEntete;
        // Matches the name, without regard to case, immediately followed by a colon. "Subject :"
        // does not match "Subject".
        const bool cible = article.sliced(pos, fin - pos).toByteArray().toLower().startsWith(cherche);
        QByteArray v = cible ? article.sliced(pos + cherche.size(), fin - pos - cherche.size()).toByteArray() : QByteArray();
        // Continuation lines begin with a blank (RFC 5322 section 2.2.3).
        while (fin + 2 < finEntete && (article[fin + 2] == ' ' || article[fin + 2] == '\t')) {
            qsizetype suite = article.indexOf("\r\n", fin + 2);
            if (suite < 0 || suite > finEntete)
                suite = finEntete;
            if (cible)
                v += article.sliced(deplier ? fin + 2 : fin, suite - (deplier ? fin + 2 : fin)).toByteArray();
            fin = suite;
        }
        // Only the first occurrence is returned, trimmed, while n counts every occurrence.
        if (cible && n++ == 0)
            trouve = v.trimmed();
        pos = fin + 2;
    }
    if (nombre)
        *nombre = n;
    return trouve;
}

} // namespace entetes

namespace {

// Removes spaces and tabs, so "a, b" becomes "a,b".
QByteArray sansBlancs(const QString &v)
{
    QString s = v;
    s.remove(u' ').remove(u'\t');
    return s.toUtf8();
}

// The bytes of text in charset; false when the charset cannot carry it.
bool versCharset(const QString &texte, const QString &charset, QByteArray &octets)
{
    // An empty charset or UTF-8 needs no encoder.
    if (charset.isEmpty() || charset.compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) == 0) {
        octets = texte.toUtf8();
        return true;
    }
    // An unknown charset name makes the encoder invalid. A character the charset cannot hold sets
    // hasError. Both cases return false.
    QStringEncoder enc(charset.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!enc.isValid())
        return false;
    octets = enc.encode(texte);
    return !enc.hasError();
}

// References folded between IDs (RFC 5536 section 3.2.10 allows it), so long threads never
// exceed the line limit.
QByteArray plierReferences(const QString &refs)
{
    QByteArray out;
    // 12 is the length of "References: ", the text in front of the first ID.
    int col = 12;
    for (const QString &id : refs.simplified().split(u' ', Qt::SkipEmptyParts)) {
        const QByteArray b = id.toUtf8();
        if (!out.isEmpty()) {
            // A line wraps when a blank plus the next ID would pass column 78. The continuation
            // starts with a space, so col is 1. A single ID longer than a line is never split.
            if (col + 1 + b.size() > 78) {
                out += "\r\n ";
                col = 1;
            } else {
                out += ' ';
                ++col;
            }
        }
        out += b;
        col += int(b.size());
    }
    return out;
}

// Accumulates the header bytes in m_octets. It holds the options by reference, so it must not
// outlive them.
class BlocEntete {
public:
    BlocEntete(const TOptionsEncodage &o) : m_options(o) {}

    // A value through the plug-ins' hook; left out when it ends up empty.
    void filtree(const char *nom, QString valeur, const std::function<QByteArray(const QString &)> &encoder = {})
    {
        // The hook may rewrite the value, or blank it to drop the header. The encoder is applied
        // afterwards, to the filtered value.
        if (m_options.FiltreEntete)
            m_options.FiltreEntete(QByteArray(nom), valeur);
        if (valeur.trimmed().isEmpty())
            return;
        brute(nom, encoder ? encoder(valeur) : valeur.toUtf8());
    }
    void brute(const char *nom, const QByteArray &valeur)
    {
        // brute skips the filter and writes the value only when it is not blank.
        if (valeur.trimmed().isEmpty())
            return;
        ligne(QByteArray(nom) + ": " + valeur);
    }
    void ligne(const QByteArray &l)
    {
        const QString erreur = entetes::verifierLigne(l);
        if (!erreur.isEmpty())
            throw TMimeEncodeException(erreur);
        m_octets += l + "\r\n";
    }
    // Lines typed by the user or returned by plug-ins: "Name: value", a line starting with a
    // blank continues the one before.
    void lignesLibres(const QStringList &lignes)
    {
        // Trailing blanks are cut and empty lines skipped. A line starting with a blank is
        // appended to the current one after CR LF. With no current line, it stands alone, and
        // verifierLigne then refuses it, because its name starts with a blank.
        QByteArray courante;
        const auto vider = [&] {
            if (!courante.isEmpty())
                ligne(courante);
            courante.clear();
        };
        for (const QString &l : lignes) {
            QString t = l;
            while (!t.isEmpty() && t.back().isSpace())
                t.chop(1);
            if (t.trimmed().isEmpty())
                continue;
            const QByteArray b = t.toUtf8();
            if ((b.front() == ' ' || b.front() == '\t') && !courante.isEmpty()) {
                courante += "\r\n" + b;
                continue;
            }
            vider();
            courante = b;
        }
        vider();
    }
    QByteArray m_octets;

private:
    const TOptionsEncodage &m_options;
};

} // namespace

TArticleEncode EncoderArticle(const TDescriptionMessage &d, TEncodageDecodage *conversion, const TOptionsEncodage &options)
{
    // Attachments are checked first, before any header is built.
    TCustomEncodeMessage::CheckAttachments(d.FichiersJoint);
    // Builds one encoder per header name. Without a converter, the value is sent as plain UTF-8.
    const auto encode = [conversion](const char *nom) {
        return [conversion, nom](const QString &v) {
            return conversion ? conversion->EncodeHeader(QString::fromLatin1(nom), v, false) : v.toUtf8();
        };
    };
    BlocEntete h(options);
    h.filtree("Subject", d.Sujet, encode("Subject"));
    h.filtree("From", QString::fromUtf8(entetes::from(d.NomAuteur, d.AdresseAuteur, d.EncoderFrom, conversion)));
    // References skips the filter and is folded so that long threads stay within the line limit.
    h.brute("References", plierReferences(d.References));
    const QString messageId = d.MessageID.trimmed();
    // An empty Message-ID is allowed and leaves the header out. Any other value must be a valid
    // msg-id.
    if (!messageId.isEmpty() && !entetes::messageIdValide(messageId.toUtf8()))
        throw TMimeEncodeException(QStringLiteral("Message-ID invalide : ") + messageId);
    if (d.Email) {
        h.filtree("Message-ID", messageId);
        h.filtree("X-Message-ID", messageId);
        h.filtree("To", d.To);
    } else {
        h.filtree("Newsgroups", QString::fromUtf8(sansBlancs(d.Newsgroups)));
        h.filtree("Message-ID", messageId);
        h.filtree("Followup-To", QString::fromUtf8(sansBlancs(d.FollowupTo)));
        h.filtree("Distribution", d.Distribution, encode("Distribution"));
        h.filtree("Keywords", d.Keywords);
        if (d.XNoArchive)
            h.filtree("X-No-Archive", QStringLiteral("yes"));
        h.filtree("Supersedes", d.Supersedes);
        // RFC 8315: the key of the superseded article, the lock of this one.
        if (options.CancelLock && options.CancelLock->valid()) {
            // The Cancel-Key comes from the superseded article's ID, and the Cancel-Lock from this
            // article's own ID. Each is added only when that ID is present.
            const QString remplace = d.Supersedes.trimmed();
            if (!remplace.isEmpty())
                h.brute("Cancel-Key", options.CancelLock->cle(remplace.toUtf8()));
            if (!messageId.isEmpty())
                h.brute("Cancel-Lock", options.CancelLock->verrou(messageId.toUtf8()));
        }
    }
    if (d.Brouillon)
        h.filtree(d.Email ? "X-Newsgroups" : "X-To", d.AutreDestination);
    h.filtree("Organization", d.Organisation, encode("Organization"));
    // The product line skips the filter.
    h.brute(d.Email ? "X-Mailer" : "X-Newsreader",
            (options.ProductString.isEmpty() ? productString() : options.ProductString).toUtf8());
    if (d.Date.isValid())
        h.filtree("Date", QString::fromLatin1(rfc822::format(d.Date)));
    h.filtree("MIME-Version", QStringLiteral("1.0"));
    h.filtree("X-Face", d.XFace);
    if (d.ICQ > 0)
        h.filtree("X-ICQ", QString::number(d.ICQ));
    h.filtree("Reply-To", d.ReplyTo);
    if (d.MailEtForum)
        h.filtree("X-Envoi", QStringLiteral("mail+forum"));
    // Free lines come last, in this order: the user's lines, the description's plug-in lines, then
    // the options' plug-in callback.
    h.lignesLibres(d.LignesSupplementaires);
    h.lignesLibres(d.LignesPlugins);
    if (options.LignesPlugins)
        h.lignesLibres(options.LignesPlugins());

    // The text's charset: the one asked for, else the converter's choice.
    QString charset = d.CharSet;
    QByteArray texte, html, signature;
    const QString tout = d.Texte + d.Html + d.SignatureTexte;
    if (charset.isEmpty() && conversion) {
        const EncodedText r = conversion->EncodeText(tout);
        charset = r.ok ? r.charset : QStringLiteral("utf-8");
    } else if (charset.isEmpty()) {
        bool ascii = true;
        for (QChar c : tout)
            if (c.unicode() >= 128)
                ascii = false;
        charset = ascii ? QString() : QStringLiteral("utf-8");
    }
    // All three parts use the same charset. If any of them cannot be written in it, the whole
    // article is refused.
    if (!versCharset(d.Texte, charset, texte) || !versCharset(d.Html, charset, html)
        || !versCharset(d.SignatureTexte, charset, signature))
        throw TMimeEncodeException(QStringLiteral("Le texte ne peut pas être écrit en ") + charset);

    TEncodeMessage enc;
    enc.CharSet = charset;
    enc.ContentTransfertEncoding = d.Transfert;
    enc.setFichiersJoint(d.FichiersJoint);
    enc.NomFichierAvecCID = true;
    enc.YEncodage = d.YEncodage;
    enc.SignatureTexte = signature;
    enc.SignatureHtml = d.SignatureHtml;
    enc.FichiersHtmlPermis = d.FichiersHtmlPermis;
    enc.Horloge = options.Horloge;
    enc.Hasard = options.Hasard;

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The header block comes first, and the encoder writes its output after it.
    out.write(h.m_octets);
    // Without HTML, the plain encoder is used, honouring the flowed option. Otherwise EncodeHtml
    // receives both the plain text and the HTML.
    if (d.Html.isEmpty())
        enc.EncodePlain(texte, &out, d.Flowed);
    else
        enc.EncodeHtml(texte, html, &out);
    TArticleEncode r;
    r.octets = out.data();
    r.EnteteGenere = enc.EnteteGenere;
    r.MessageVide = enc.MessageVide;
    // The chosen charset is returned, so the caller learns what was picked when none was asked
    // for.
    r.CharSet = charset;
    return r;
}

} // namespace vostrel
