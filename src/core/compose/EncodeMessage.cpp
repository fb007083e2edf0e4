/*
 * Writes the MIME header lines and body of an outgoing message to a QIODevice. The mimecodage
 * helpers do the transfer codings (line-end normalising, quoted-printable, base64, yEnc, long-line
 * cutting, RFC 2231 parameters). TCustomEncodeMessage holds the attachment list, the boundary and
 * content-ID templates, the open attachment file and the count of header bytes. TEncodeMessage
 * builds the part layout on top of these: EncodePlain gives a single text part, text with yEnc
 * blocks, or multipart/mixed; EncodeHtml nests multipart/alternative, related and mixed by level.
 * Each Encode call starts with commencer, writes its header lines through ecrireEnteteMime, ends
 * them with an empty line and finEntete, and only then writes the body. A failed write throws
 * TMimeEncodeException.
 */
#include "compose/EncodeMessage.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstring>
#include <zlib.h>

namespace vostrel {

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr int kQpLigne = 76;          // RFC 2045 section 6.7 rule 5
// 45 input bytes make 60 base64 characters, so each line stays under the 76-character limit.
constexpr int kBase64Groupe = 45;     // 45 bytes give 60 characters
// Output characters per yEnc line, also written as "line=" in the =ybegin and =yend lines.
constexpr int kYEncLigne = 128;
const QByteArray kPreambule = "This is a multi-part message in MIME format.";

// Any byte below 33 counts as blank: controls, CR, LF, TAB and space.
bool estBlanc(char c)
{
    return uchar(c) < 33;
}

QString nomSeul(const QString &chemin)
{
    return QFileInfo(chemin).fileName();
}

// A file name may hold any byte but "/" on this system: no control character may reach a line.
QByteArray nomPourLigne(const QString &chemin)
{
    // Bytes of 128 and above from the UTF-8 conversion are kept; only C0 controls and DEL become
    // '_'.
    QByteArray n = nomSeul(chemin).toUtf8();
    for (char &c : n)
        if (uchar(c) < 32 || c == 127)
            c = '_';
    return n;
}

// A content-ID as the composition gave it, kept to the characters of an msg-id.
QByteArray idPropre(QByteArray id)
{
    // "<a b@c>" becomes "ab@c": space, controls, non-ASCII bytes and angle brackets are removed.
    id.removeIf([](char c) { return uchar(c) < 33 || uchar(c) > 126 || c == '<' || c == '>'; });
    return id;
}

// "path*cid:id" split in two.
void separerEntree(const QString &entree, QString &chemin, QByteArray &id)
{
    const qsizetype p = entree.indexOf(QStringLiteral("*cid:"));
    if (p < 0) {
        chemin = entree;
        id.clear();
        return;
    }
    chemin = entree.left(p);
    // The ID starts after the five characters of "*cid:".
    id = idPropre(entree.mid(p + 5).toUtf8());
}

} // namespace

// ---- transfer codings --------------------------------------------------------------------------

namespace mimecodage {

// CR LF, a lone CR and a lone LF each become one CR LF, so "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
QByteArray normaliserFinsDeLigne(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 40);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out.append(kCrLf);
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out.append(kCrLf);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Encodes line by line over the normalised text. Hard breaks stay CR LF, and a soft break "=\r\n"
// goes in wherever the next token would pass column 75 (76 for a line's last token). The text
// after the last CR LF is encoded with no CR LF added, so "a \r\n" gives "a=20\r\n".
QByteArray quotedPrintable(QByteArrayView text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray norm = normaliserFinsDeLigne(text);
    QByteArray out;
    out.reserve(norm.size() + norm.size() / 8);
    qsizetype debut = 0;
    while (debut <= norm.size()) {
        qsizetype fin = norm.indexOf(kCrLf, debut);
        const bool derniere = fin < 0;
        if (derniere)
            fin = norm.size();
        int col = 0;
        for (qsizetype i = debut; i < fin; ++i) {
            const auto c = uchar(norm[i]);
            const bool finLigne = i + 1 == fin;
            char jeton[3];
            int n = 1;
            // Printable ASCII other than '=' is literal, and so are space and TAB except as a
            // line's last byte, where they become =20 and =09.
            const bool litteral = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !finLigne);
            if (litteral) {
                jeton[0] = char(c);
            } else {
                jeton[0] = '=';
                jeton[1] = hex[c >> 4];
                jeton[2] = hex[c & 15];
                n = 3;
            }
            // Room for the soft break "=" unless this is the line's last token.
            const int limite = finLigne ? kQpLigne : kQpLigne - 1;
            if (col + n > limite) {
                out.append("=\r\n");
                col = 0;
            }
            out.append(jeton, n);
            col += n;
        }
        if (derniere)
            break;
        out.append(kCrLf);
        debut = fin + 2;
    }
    return out;
}

// Each 45-byte chunk becomes one 60-character line plus CR LF, and a short last chunk becomes a
// padded line; empty data gives empty output.
QByteArray base64Lignes(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() * 4 / 3 + data.size() / 20 + 4);
    for (qsizetype i = 0; i < data.size(); i += kBase64Groupe) {
        out.append(data.sliced(i, std::min<qsizetype>(kBase64Groupe, data.size() - i)).toByteArray().toBase64());
        out.append(kCrLf);
    }
    return out;
}

// Each byte is shifted by 42 modulo 256. A result of NUL, LF, CR or '=' is written as '=' plus the
// result + 64, so byte 0xD6 becomes "=@". An escape takes two columns, so a line can end one
// character past `longueurLigne`.
QByteArray yencLignes(QByteArrayView data, int longueurLigne)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 32 + 8);
    int col = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto o = uchar(uchar(data[i]) + 42);
        const bool critique = o == 0 || o == '\n' || o == '\r' || o == '=';
        // yEnc 1.3: TAB and space are escaped at the start of a line and at its end.
        const bool bord = (o == '\t' || o == ' ') && (col == 0 || col >= longueurLigne - 1 || i + 1 == data.size());
        if (critique || bord) {
            out.append('=');
            out.append(char(uchar(o + 64)));
            col += 2;
        } else {
            out.append(char(o));
            ++col;
        }
        if (col >= longueurLigne) {
            out.append(kCrLf);
            col = 0;
        }
    }
    // Data that ends exactly at a line end already got its CR LF in the loop, so none is added
    // here.
    if (col > 0)
        out.append(kCrLf);
    return out;
}

// A line's content longer than `max` is cut after the last space within its first max+1 bytes, or
// at `max` when there is no space or only one at position 0. The line's own ending is kept, and
// the breaks added are CR LF. With max 10, "aaaa bbbbbbbbbb" becomes "aaaa " and "bbbbbbbbbb".
QByteArray couperLignesLongues(QByteArrayView text, int max)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    qsizetype debut = 0;
    while (debut < text.size()) {
        qsizetype fin = text.indexOf(QByteArrayView("\n"), debut);
        fin = fin < 0 ? text.size() : fin + 1;
        QByteArrayView ligne = text.sliced(debut, fin - debut);
        qsizetype corps = ligne.size();
        while (corps > 0 && (ligne[corps - 1] == '\n' || ligne[corps - 1] == '\r'))
            --corps;
        QByteArrayView reste = ligne.first(corps);
        while (reste.size() > max) {
            qsizetype coupe = reste.first(max + 1).lastIndexOf(' ');
            coupe = coupe <= 0 ? max : coupe + 1;
            out.append(reste.first(coupe));
            out.append(kCrLf);
            reste = reste.sliced(coupe);
        }
        out.append(reste);
        out.append(ligne.sliced(corps));
        debut = fin;
    }
    return out;
}

// A value of printable ASCII becomes a quoted string with '\' and '"' backslash-escaped. Any other
// value becomes the RFC 2231 form, e.g. "été.txt" gives name*=utf-8''%C3%A9t%C3%A9.txt.
QByteArray parametre(const char *nom, const QString &valeur)
{
    bool ascii = true;
    for (QChar c : valeur)
        if (c.unicode() < 32 || c.unicode() > 126)
            ascii = false;
    if (ascii) {
        QByteArray v = valeur.toLatin1();
        v.replace('\\', "\\\\").replace('"', "\\\"");
        return QByteArray(nom) + "=\"" + v + '"';
    }
    // RFC 2231 section 4: charset''value with every byte outside attribute-char percent-encoded.
    QByteArray enc;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : valeur.toUtf8()) {
        const auto c = uchar(ch);
        const bool sur = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                         || std::strchr("!#$&+-.^_`|~", c) != nullptr;
        // strchr finds the string's own terminator for a NUL byte, so NUL is excluded here or it
        // would pass as safe.
        if (sur && c != 0) {
            enc.append(char(c));
        } else {
            enc.append('%');
            enc.append(hex[c >> 4]);
            enc.append(hex[c & 15]);
        }
    }
    return QByteArray(nom) + "*=utf-8''" + enc;
}

// The extension is compared without regard to case; any extension other than JPG, JPEG, GIF and
// PNG gives application/octet-stream.
QByteArray typeSelonExtension(const QString &chemin)
{
    const QString ext = QFileInfo(chemin).suffix().toUpper();
    if (ext == QStringLiteral("JPG") || ext == QStringLiteral("JPEG"))
        return "image/jpeg";
    if (ext == QStringLiteral("GIF"))
        return "image/gif";
    if (ext == QStringLiteral("PNG"))
        return "image/png";
    return "application/octet-stream";
}

} // namespace mimecodage

// ---- TCustomEncodeMessage ----------------------------------------------------------------------

TCustomEncodeMessage::TCustomEncodeMessage() = default;
// The unique_ptr member closes any attachment file still open.
TCustomEncodeMessage::~TCustomEncodeMessage() = default;

void TCustomEncodeMessage::setFichiersJoint(const QStringList &fichiers)
{
    // Replaces the previous list. Entries whose path is empty or is not an existing regular file
    // are dropped without notice, and kept entries keep their "*cid:" suffix.
    m_fichiers.clear();
    for (const QString &e : fichiers) {
        QString chemin;
        QByteArray id;
        separerEntree(e, chemin, id);
        if (!chemin.isEmpty() && QFileInfo(chemin).isFile())
            m_fichiers.append(e);
    }
}

void TCustomEncodeMessage::CheckAttachments(const QStringList &fichiers)
{
    // Walks the list from the end, so the exception names the last missing file. An empty path is
    // not a file and also throws.
    for (qsizetype i = fichiers.size() - 1; i >= 0; --i) {
        QString chemin;
        QByteArray id;
        separerEntree(fichiers[i], chemin, id);
        if (!QFileInfo(chemin).isFile())
            throw TMimeEncodeException(QStringLiteral("Fichier inexistant :\r\n") + chemin);
    }
}

bool TCustomEncodeMessage::ouvrirFichier(const QString &chemin)
{
    // Replaces any file already open; on failure no file is left open.
    m_fichier = std::make_unique<QFile>(chemin);
    if (!m_fichier->open(QIODevice::ReadOnly)) {
        m_fichier.reset();
        return false;
    }
    return true;
}

bool TCustomEncodeMessage::lireLigneBase64(QByteArray &ligne)
{
    // Returns false with no open file, and at end of file, which ends the read loop in
    // ecrirePartieFichier.
    if (!m_fichier)
        return false;
    const QByteArray bloc = m_fichier->read(kBase64Groupe);
    if (bloc.isEmpty())
        return false;
    ligne = bloc.toBase64();
    return true;
}

void TCustomEncodeMessage::fermerFichier()
{
    m_fichier.reset();
}

bool TCustomEncodeMessage::lireLigneUU(QByteArray &ligne)
{
    ligne.clear();
    return false;
}

void TCustomEncodeMessage::ecrireEnteteYEnc(QIODevice &out, const QString &chemin, qint64 taille)
{
    // The name is passed through nomPourLigne, so a control character in the file name cannot end
    // the =ybegin line.
    ecrire(out, "=ybegin line=" + QByteArray::number(kYEncLigne) + " size=" + QByteArray::number(taille)
                    + " name=" + nomPourLigne(chemin) + kCrLf);
}

void TCustomEncodeMessage::ecrireDonneesYEnc(QIODevice &out)
{
    // Whole file at once: the escapes at line ends depend on where lines fall, not on reads.
    const QByteArray donnees = m_fichier ? m_fichier->readAll() : QByteArray();
    // zlib CRC-32 over the raw file bytes, seeded with crc32(0, nullptr, 0), and kept for the
    // =yend line.
    m_crcYEnc = quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(donnees.constData()), uInt(donnees.size())));
    ecrire(out, mimecodage::yencLignes(donnees, kYEncLigne));
}

void TCustomEncodeMessage::ecrireFinYEnc(QIODevice &out, qint64 taille)
{
    // The CRC of yEnc 1.2: decoders check it, and some refuse a block without it.
    ecrire(out, "=yend line=" + QByteArray::number(kYEncLigne) + " size=" + QByteArray::number(taille) + " crc32="
                    + QByteArray::number(m_crcYEnc, 16).rightJustified(8, '0') + kCrLf);
    fermerFichier();
}

void TCustomEncodeMessage::preparer()
{
    const QDateTime maintenant = Horloge();
    // The "%s" in the boundary template is replaced by the nesting level, so nested multiparts get
    // distinct boundaries sharing one stem.
    m_modeleFrontiere = QStringLiteral("----=") + EncodeMimeBoundary + QStringLiteral("_%s_")
                        + maintenant.toString(QStringLiteral("MMddyyhhmm"));
    // When Hasard is set, it supplies the five-digit number in place of the global random
    // generator.
    const quint32 n = Hasard ? Hasard(99999) : QRandomGenerator::global()->bounded(99999u);
    m_modeleID = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')) + QStringLiteral(".%s.")
                 + maintenant.toString(QStringLiteral("yyyyMMddhhmmss")) + u'@' + EncodeMimeBoundary;
    // Resets the counter, so the content IDs of each message are numbered from 001.
    m_compteurID = 0;
}

QByteArray TCustomEncodeMessage::frontiere(int niveau) const
{
    QString f = m_modeleFrontiere;
    return f.replace(QStringLiteral("%s"), QString::number(niveau)).toLatin1();
}

QByteArray TCustomEncodeMessage::nouvelID()
{
    QString id = m_modeleID;
    // Pre-increment makes the first ID's number field "001", the next "002".
    return id.replace(QStringLiteral("%s"), QStringLiteral("%1").arg(++m_compteurID, 3, 10, QLatin1Char('0'))).toLatin1();
}

void TCustomEncodeMessage::ecrire(QIODevice &out, const QByteArray &octets)
{
    if (octets.isEmpty())
        return;
    // A short write throws, so a partly written message never ends quietly.
    if (out.write(octets.data(), octets.size()) != octets.size())
        throw TMimeEncodeException(QStringLiteral("Erreur d'écriture : ") + out.errorString());
}

void TCustomEncodeMessage::ecrireEnteteMime(QIODevice &out, const QByteArray &ligne)
{
    ecrire(out, ligne);
    ecrire(out, kCrLf);
    // The empty line ends the count.
    if (ligne.isEmpty())
        m_dansEntete = false;
    else if (m_dansEntete)
        EnteteGenere += ligne.size() + 2;
}

void TCustomEncodeMessage::commencer(QIODevice *out)
{
    // Must run first in each Encode call: it throws on a null stream, rebuilds the templates,
    // restarts the header count and clears MessageVide before texteSansBlancs sets it.
    if (!out)
        throw TMimeEncodeException(QStringLiteral("Flux non défini"));
    preparer();
    EnteteGenere = out->pos();
    m_dansEntete = true;
    MessageVide = false;
}

// Writes one base64 part: boundary, Content-Type from the extension with a name parameter, the
// Content-Disposition only when asked, a Content-ID only for a non-empty id, an empty line, base64
// lines, and an empty line. It writes nothing and returns false when the file does not open.
bool TCustomEncodeMessage::ecrirePartieFichier(QIODevice &out, const QByteArray &b, const QString &chemin,
                                              const QByteArray &id, bool disposition)
{
    // A file that disappeared since the list was set is skipped.
    if (!ouvrirFichier(chemin))
        return false;
    const QString nom = nomSeul(chemin);
    ecrire(out, "--" + b + kCrLf);
    ecrire(out, "Content-Type: " + mimecodage::typeSelonExtension(chemin) + "; " + mimecodage::parametre("name", nom) + kCrLf);
    ecrire(out, QByteArray("Content-Transfer-Encoding: base64") + kCrLf);
    if (disposition)
        ecrire(out, "Content-Disposition: attachment; " + mimecodage::parametre("filename", nom) + kCrLf);
    if (!id.isEmpty())
        ecrire(out, "Content-ID: <" + id + '>' + kCrLf);
    ecrire(out, kCrLf);
    QByteArray ligne;
    while (lireLigneBase64(ligne)) {
        ecrire(out, ligne);
        ecrire(out, kCrLf);
    }
    fermerFichier();
    ecrire(out, kCrLf);
    return true;
}

bool TCustomEncodeMessage::ecrireBlocYEnc(QIODevice &out, const QString &chemin)
{
    // A file that does not open yields false with nothing written, and the caller then skips that
    // file's trailing empty line.
    if (!ouvrirFichier(chemin))
        return false;
    const qint64 taille = m_fichier->size();
    ecrireEnteteYEnc(out, chemin, taille);
    ecrireDonneesYEnc(out);
    ecrireFinYEnc(out, taille);
    return true;
}

// ---- TEncodeMessage ----------------------------------------------------------------------------

QByteArray TEncodeMessage::texteSansBlancs(QByteArray texte)
{
    // Trailing blanks are removed only when the last two bytes are both blank, e.g. "x\r\n"
    // becomes "x", while "x " stays as is. Leading blank lines are dropped, but the indentation of
    // the first written line is kept, so "\r\n\r\n  hi" starts at "  hi". A text made only of
    // blanks sets MessageVide and returns empty.
    texte = mimecodage::normaliserFinsDeLigne(texte);
    if (texte.size() >= 2 && estBlanc(texte[texte.size() - 1]) && estBlanc(texte[texte.size() - 2])) {
        qsizetype n = texte.size();
        while (n > 0 && estBlanc(texte[n - 1]))
            --n;
        texte.truncate(n);
    }
    // Leading blank lines go; the first written line keeps its indentation.
    qsizetype debutLigne = 0;
    for (qsizetype i = 0; i < texte.size(); ++i) {
        if (texte[i] == '\n')
            debutLigne = i + 1;
        else if (!estBlanc(texte[i]))
            break;
    }
    bool vide = true;
    for (const char c : texte)
        if (!estBlanc(c))
            vide = false;
    MessageVide = vide;
    if (vide)
        return {};
    return texte.mid(debutLigne);
}

QByteArray TEncodeMessage::lignesTexte(bool flowed) const
{
    // Returns two header lines joined by CR LF, with no final CR LF. The transfer value is chosen
    // only when no CharSet is set; with a CharSet it is always 8bit.
    const QByteArray suite = flowed ? "; format=flowed" : "";
    if (CharSet.isEmpty())
        return "Content-Type: text/plain" + suite + kCrLf + "Content-Transfer-Encoding: "
               + (ContentTransfertEncoding == ct7Bit ? "7bit" : "8bit");
    return "Content-Type: text/plain; charset=\"" + CharSet.toLatin1() + '"' + suite + kCrLf
           + "Content-Transfer-Encoding: 8bit";
}

// Chooses one of three layouts: a single text part when there are no attachments, text followed by
// yEnc blocks when YEncodage is set, or else multipart/mixed. Quoted-printable replaces the 7bit
// or 8bit coding when the text or the signature has a line over 998 bytes.
void TEncodeMessage::EncodePlain(QByteArray texte, QIODevice *out, bool flowed)
{
    commencer(out);
    texte = texteSansBlancs(std::move(texte));
    QByteArray signature = mimecodage::normaliserFinsDeLigne(SignatureTexte);
    // A line over 998 octets breaks RFC 5322 section 2.1.1: such a text goes quoted-printable
    // rather than being rewrapped.
    const auto tropLong = [](const QByteArray &t) {
        qsizetype debut = 0;
        while (debut <= t.size()) {
            qsizetype fin = t.indexOf(kCrLf, debut);
            if (fin < 0)
                fin = t.size();
            if (fin - debut > 998)
                return true;
            debut = fin + 2;
        }
        return false;
    };
    const bool qp = tropLong(texte) || tropLong(signature);
    QByteArray entetesTexte = lignesTexte(flowed);
    if (qp) {
        // Keeps the last header line up to "Content-Transfer-Encoding: " and replaces its value.
        entetesTexte.truncate(entetesTexte.lastIndexOf(':') + 2);
        entetesTexte += "quoted-printable";
    }
    const auto corpsTexte = [&](const QByteArray &t) { return qp ? mimecodage::quotedPrintable(t) : t; };

    if (m_fichiers.isEmpty()) {
        // The two header lines are split on LF with their CR removed, so ecrireEnteteMime adds
        // each CR LF itself and counts them.
        for (const QByteArray &l : entetesTexte.split('\n'))
            ecrireEnteteMime(*out, l.endsWith('\r') ? l.chopped(1) : l);
        ecrireEnteteMime(*out, {});
        finEntete();
        ecrire(*out, corpsTexte(signature.isEmpty() ? texte : texte + kCrLf + signature));
        return;
    }

    if (YEncodage) {
        for (const QByteArray &l : entetesTexte.split('\n'))
            ecrireEnteteMime(*out, l.endsWith('\r') ? l.chopped(1) : l);
        ecrireEnteteMime(*out, {});
        finEntete();
        // In the yEnc layout the signature comes after all the blocks, not right after the text.
        ecrire(*out, corpsTexte(texte));
        ecrire(*out, kCrLf);
        for (const QString &e : m_fichiers) {
            QString chemin;
            QByteArray id;
            separerEntree(e, chemin, id);
            if (ecrireBlocYEnc(*out, chemin))
                ecrire(*out, kCrLf);
        }
        ecrire(*out, corpsTexte(signature));
        return;
    }

    const QByteArray b0 = frontiere(0);
    ecrireEnteteMime(*out, "Content-Type: multipart/mixed; boundary=\"" + b0 + '"');
    ecrireEnteteMime(*out, {});
    finEntete();
    ecrire(*out, kPreambule + kCrLf + kCrLf);
    ecrire(*out, "--" + b0 + kCrLf + entetesTexte + kCrLf + kCrLf);
    ecrire(*out, corpsTexte(signature.isEmpty() ? texte : texte + kCrLf + signature));
    ecrire(*out, kCrLf);
    for (const QString &e : m_fichiers) {
        QString chemin;
        QByteArray id;
        separerEntree(e, chemin, id);
        // Attachments here never get a Content-Disposition, and they get their Content-ID only
        // when NomFichierAvecCID is set.
        ecrirePartieFichier(*out, b0, chemin, NomFichierAvecCID ? id : QByteArray(), false);
    }
    ecrire(*out, "--" + b0 + "--" + kCrLf);
}

QByteArray TEncodeMessage::charsetHtml(const QString &charSet, QByteArrayView html)
{
    // An explicit CharSet always wins. Otherwise a single byte of 128 or more gives utf-8, and
    // pure ASCII gives us-ascii.
    if (!charSet.isEmpty())
        return charSet.toLatin1();
    for (const char c : html)
        if (uchar(c) >= 128)
            return "utf-8";
    return "us-ascii";
}

QByteArray TEncodeMessage::accorderMeta(QByteArrayView html, QByteArrayView charset)
{
    // Latin-1 keeps every byte as one character, so the page's own bytes come back unchanged.
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // Replaces only the charset value in each <meta> tag, so content="text/html;
    // charset=windows-1252" becomes charset=utf-8 when utf-8 is chosen. Meta tags without charset
    // pass through unchanged.
    static const QRegularExpression nom(QStringLiteral("(charset\\s*=\\s*[\"']?)([^\"'\\s;/>]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString page = QString::fromLatin1(html.data(), html.size());
    const QString cs = QString::fromLatin1(charset.data(), charset.size());
    QString sortie;
    qsizetype pos = 0;
    auto it = meta.globalMatch(page);
    while (it.hasNext()) {
        const auto m = it.next();
        sortie += QStringView(page).sliced(pos, m.capturedStart() - pos);
        QString balise = m.captured();
        balise.replace(nom, QStringLiteral("\\1") + cs);
        sortie += balise;
        pos = m.capturedEnd();
    }
    sortie += QStringView(page).sliced(pos);
    return sortie.toLatin1();
}

QByteArray TEncodeMessage::referencesLocales(QByteArrayView html, std::vector<Partie> &inline_)
{
    const auto fichierLocal = [](QByteArray valeur) -> QString {
        if (valeur.left(5).toLower() == "file:") {
            QByteArray chemin = valeur.mid(5);
            qsizetype i = 0;
            while (i < chemin.size() && (chemin[i] == ' ' || chemin[i] == '/' || chemin[i] == ':' || chemin[i] == '\\'))
                ++i;
            // On this system the skipped slashes stand for the root.
            chemin = '/' + QByteArray::fromPercentEncoding(chemin.mid(i));
            return QString::fromUtf8(chemin);
        }
        valeur.replace("&amp;", "&");
        QString chemin = QString::fromUtf8(valeur);
        if (!QFileInfo(chemin).isFile())
            chemin.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        return QFileInfo(chemin).isFile() ? chemin : QString();
    };
    const auto fichierPermis = [&](QByteArray valeur) -> QString {
        const QString chemin = fichierLocal(std::move(valeur));
        // With no FichiersHtmlPermis list, any local file is allowed. With a list, the file's
        // canonical path must equal that of one entry, its "*cid:" suffix removed; otherwise the
        // reference stays as written.
        if (chemin.isEmpty() || !FichiersHtmlPermis)
            return chemin;
        const QString absolu = QFileInfo(chemin).canonicalFilePath();
        for (const QString &p : *FichiersHtmlPermis) {
            const qsizetype cid = p.indexOf(QStringLiteral("*cid:"));
            if (!absolu.isEmpty() && QFileInfo(cid < 0 ? p : p.left(cid)).canonicalFilePath() == absolu)
                return chemin;
        }
        return {};
    };
    const auto idPour = [&](const QString &chemin) -> QByteArray {
        // Files are compared by absolute path, so a picture used twice gets one Content-ID and one
        // inline part.
        const QString absolu = QFileInfo(chemin).absoluteFilePath();
        for (const Partie &p : inline_)
            if (QFileInfo(p.chemin).absoluteFilePath() == absolu)
                return p.id;
        inline_.push_back({chemin, nouvelID()});
        return inline_.back().id;
    };

    QByteArray out;
    out.reserve(html.size());
    // A lowercase copy at the same offsets lets the attribute names match without regard to case.
    // When there is no "</head>", finTete is -1 and chaineTete never applies.
    const QByteArray bas = html.toByteArray().toLower();
    const qsizetype finTete = bas.indexOf("</head>");
    // A double-quoted string of the head naming a local file: replaced, true.
    const auto chaineTete = [&](qsizetype &i) {
        if (html[i] != '"' || i >= finTete)
            return false;
        const qsizetype fin = html.indexOf('"', i + 1);
        if (fin < 0)
            return false;
        const QString chemin = fichierPermis(html.sliced(i + 1, fin - i - 1).toByteArray());
        if (chemin.isEmpty())
            return false;
        out.append("\"cid:" + idPour(chemin) + '"');
        i = fin + 1;
        return true;
    };
    // SRC, BACKGROUND or HREF at i whose value names a local file: replaced, true.
    const auto attribut = [&](qsizetype &i) {
        // A name must be followed by space, TAB or '=', so "srcset" is not taken for "src". The
        // value is quoted, or runs up to a space, TAB or '>'. Everything from the name to the
        // value's start is copied, then "cid:" and the ID, then the closing quote.
        static const char *const attributs[] = {"src", "background", "href"};
        for (const char *a : attributs) {
            const qsizetype n = qsizetype(std::strlen(a));
            if (bas.mid(i, n) != a)
                continue;
            qsizetype j = i + n;
            if (j >= html.size() || (html[j] != ' ' && html[j] != '\t' && html[j] != '='))
                return false;
            while (j < html.size() && (html[j] == ' ' || html[j] == '\t'))
                ++j;
            if (j >= html.size() || html[j] != '=')
                return false;
            ++j;
            while (j < html.size() && (html[j] == ' ' || html[j] == '\t'))
                ++j;
            qsizetype debut = j, fin;
            char q = 0;
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                q = html[j];
                debut = j + 1;
                fin = html.indexOf(q, debut);
                if (fin < 0)
                    return false;
            } else {
                fin = debut;
                while (fin < html.size() && html[fin] != ' ' && html[fin] != '\t' && html[fin] != '>')
                    ++fin;
            }
            const QString chemin = fichierPermis(html.sliced(debut, fin - debut).toByteArray());
            if (chemin.isEmpty())
                return false;
            out.append(html.sliced(i, debut - i));
            out.append("cid:" + idPour(chemin));
            if (q)
                out.append(q);
            i = q ? fin + 1 : fin;
            return true;
        }
        return false;
    };
    bool dansBalise = false;
    qsizetype i = 0;
    // Outside tags only quoted head strings are checked. Inside a tag, a quoted value is copied
    // whole, and an attribute is tried only after a blank byte, so `<img src="/tmp/a.png">`
    // becomes `<img src="cid:ID">`. html[i-1] is always valid there, because being inside a tag
    // means a '<' came first.
    while (i < html.size()) {
        const char c = html[i];
        if (!dansBalise) {
            if (chaineTete(i))
                continue;
            dansBalise = c == '<';
        } else if (c == '>') {
            dansBalise = false;
        } else if (c == '"' || c == '\'') {
            // A quoted value that follows no attribute of ours is copied whole.
            if (chaineTete(i))
                continue;
            qsizetype fin = html.indexOf(c, i + 1);
            fin = fin < 0 ? html.size() : fin + 1;
            out.append(html.sliced(i, fin - i));
            i = fin;
            continue;
        } else if (estBlanc(html[i - 1]) && attribut(i)) {
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

void TEncodeMessage::blocAlternatif(QIODevice &out, int niveau, const QByteArray &qpTexte, const QByteArray &qpHtml,
                                    const QByteArray &charsetHtml)
{
    const QByteArray b = frontiere(niveau);
    // The text part's charset parameter is left out when CharSet is empty. The HTML part always
    // states the charset chosen by charsetHtml.
    const QByteArray typeTexte = CharSet.isEmpty() ? QByteArray("Content-Type: text/plain")
                                                   : "Content-Type: text/plain; charset=\"" + CharSet.toLatin1() + '"';
    ecrire(out, "--" + b + kCrLf + typeTexte + kCrLf + "Content-Transfer-Encoding: quoted-printable" + kCrLf + kCrLf);
    ecrire(out, qpTexte + kCrLf + kCrLf + kCrLf);
    ecrire(out, "--" + b + kCrLf + "Content-Type: text/html; charset=\"" + charsetHtml + '"' + kCrLf
                    + "Content-Transfer-Encoding: quoted-printable" + kCrLf + kCrLf);
    ecrire(out, qpHtml + kCrLf + kCrLf + kCrLf);
    ecrire(out, "--" + b + "--" + kCrLf);
}

// Picks the layout from two lists. With no parts it is multipart/alternative. With inline pictures
// only it is multipart/related around the alternative block. With attachments it is
// multipart/mixed, holding related or alternative one level down and then the attachments. The
// local references are turned into cid: before the signature goes in and before the charset is
// chosen, so both see the final page.
void TEncodeMessage::EncodeHtml(QByteArray texte, QByteArray html, QIODevice *out)
{
    commencer(out);
    texte = texteSansBlancs(std::move(texte));
    std::vector<Partie> inline_;
    html = referencesLocales(mimecodage::normaliserFinsDeLigne(html), inline_);

    if (!SignatureHtml.isEmpty()) {
        // Plain text inside <PRE>: markup characters become entities, and every character from
        // 127 on a numeric reference, so the page reads the same in any charset.
        QByteArray propre;
        for (qsizetype k = 0; k < SignatureHtml.size(); ++k) {
            const QChar c = SignatureHtml[k];
            if (c.isHighSurrogate() && k + 1 < SignatureHtml.size() && SignatureHtml[k + 1].isLowSurrogate()) {
                // A surrogate pair becomes one reference for the whole code point, so U+1F600
                // becomes "&#128512;" rather than two references.
                propre += "&#" + QByteArray::number(QChar::surrogateToUcs4(c, SignatureHtml[k + 1])) + ';';
                ++k;
            } else if (c == u'<') {
                propre += "&lt;";
            } else if (c == u'>') {
                propre += "&gt;";
            } else if (c == u'&') {
                propre += "&amp;";
            } else if (c.unicode() >= 127) {
                // "é" becomes "&#233;", so the signature does not depend on the page's charset.
                propre += "&#" + QByteArray::number(c.unicode()) + ';';
            } else {
                propre += char(c.unicode());
            }
        }
        const QByteArray sig = mimecodage::normaliserFinsDeLigne(propre);
        const QByteArray bloc = "<PRE id=\"signature\">\r\n" + sig + "</PRE>";
        // The block goes before the last "</body", whatever its case, or at the end of a page that
        // has none.
        const qsizetype p = html.toLower().lastIndexOf("</body");
        if (p >= 0)
            html.insert(p, bloc);
        else
            html.append(bloc);
    }
    const QByteArray csHtml = charsetHtml(CharSet, html);
    html = accorderMeta(html, csHtml);
    const QByteArray signature = mimecodage::normaliserFinsDeLigne(SignatureTexte);
    const QByteArray qpTexte = mimecodage::quotedPrintable(signature.isEmpty() ? texte : texte + kCrLf + signature);
    const QByteArray qpHtml = mimecodage::quotedPrintable(html);

    // Attachments that are already inline parts are not repeated.
    std::vector<Partie> jointes;
    for (const QString &e : m_fichiers) {
        Partie p;
        separerEntree(e, p.chemin, p.id);
        // Without NomFichierAvecCID an attachment carries no Content-ID, even when its entry names
        // one.
        if (!NomFichierAvecCID)
            p.id.clear();
        const QString absolu = QFileInfo(p.chemin).absoluteFilePath();
        bool dejaInline = false;
        for (const Partie &q : inline_)
            if (QFileInfo(q.chemin).absoluteFilePath() == absolu)
                dejaInline = true;
        if (!dejaInline)
            jointes.push_back(p);
    }
    const bool avecInline = !inline_.empty();
    const bool avecJointes = !jointes.empty();
    const QByteArray b0 = frontiere(0), b1 = frontiere(1);
    const auto preambule = [&] {
        ecrireEnteteMime(*out, {});
        finEntete();
        ecrire(*out, kPreambule + kCrLf + kCrLf);
    };
    const auto partiesInline = [&](const QByteArray &b) {
        for (const Partie &p : inline_)
            ecrirePartieFichier(*out, b, p.chemin, p.id, false);
    };
    // multipart/related holding the alternative block one level down, then the inline parts.
    const auto related = [&](int niveau) {
        const QByteArray b = frontiere(niveau);
        ecrire(*out, "--" + b + kCrLf + "Content-Type: multipart/alternative; boundary=\"" + frontiere(niveau + 1) + '"'
                         + kCrLf + kCrLf);
        blocAlternatif(*out, niveau + 1, qpTexte, qpHtml, csHtml);
        ecrire(*out, kCrLf);
        partiesInline(b);
        ecrire(*out, "--" + b + "--" + kCrLf);
    };

    if (!avecJointes && !avecInline) {
        ecrireEnteteMime(*out, "Content-Type: multipart/alternative; boundary=\"" + b0 + '"');
        preambule();
        blocAlternatif(*out, 0, qpTexte, qpHtml, csHtml);
        return;
    }
    if (!avecJointes) {
        ecrireEnteteMime(*out, "Content-Type: multipart/related;");
        // The boundary goes on a folded continuation line, which ecrireEnteteMime still counts as
        // header bytes.
        ecrireEnteteMime(*out, "\ttype=\"multipart/alternative\"; boundary=\"" + b0 + '"');
        preambule();
        related(0);
        return;
    }
    ecrireEnteteMime(*out, "Content-Type: multipart/mixed; boundary=\"" + b0 + '"');
    preambule();
    if (avecInline) {
        ecrire(*out, "--" + b0 + kCrLf + "Content-Type: multipart/related;" + kCrLf
                         + "\ttype=\"multipart/alternative\";" + kCrLf + "\tboundary=\"" + b1 + '"' + kCrLf + kCrLf);
        // related(1) puts the alternative block at level 2, so levels 0, 1 and 2 each have their
        // own boundary.
        related(1);
    } else {
        ecrire(*out, "--" + b0 + kCrLf + "Content-Type: multipart/alternative;" + kCrLf + "\tboundary=\"" + b1 + '"'
                         + kCrLf + kCrLf);
        blocAlternatif(*out, 1, qpTexte, qpHtml, csHtml);
    }
    ecrire(*out, kCrLf);
    for (const Partie &p : jointes)
        ecrirePartieFichier(*out, b0, p.chemin, p.id, true);
    ecrire(*out, "--" + b0 + "--" + kCrLf);
}

} // namespace vostrel
