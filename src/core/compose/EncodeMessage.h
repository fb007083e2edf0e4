#pragma once
// TEncodeMessage: writes the MIME header lines and the body of an outgoing article or e-mail
// (plain text, the four HTML layouts, attachments in base64 or as yEnc blocks) after the header
// block that the caller has already put in the output. Transfer codings used: 8bit/7bit text,
// quoted-printable with soft breaks (RFC 2045 section 6.7), base64 in 60-character lines
// (RFC 2045 section 6.8), yEnc 1.3 blocks. Attachment names are quoted, or RFC 2231-encoded
// when they are not ASCII. No dot-stuffing here: the NNTP and SMTP writers do it.
// Owner: the composition window, the cancel command, vostrel-tool. Thread: UI; one encoding at a
// time per object.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vostrel {

class TMimeEncodeException : public std::runtime_error {
public:
    explicit TMimeEncodeException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

enum TContentTransfertEncoding { ct8Bit, ct7Bit };

// The transfer codings, usable on their own.
namespace mimecodage {
// Quoted-printable: CR LF are hard breaks (a lone CR or LF counts as one); output lines stay
// within 76 characters, an "=XX" is never cut, space and tab before a break are encoded.
QByteArray quotedPrintable(QByteArrayView text);
// Base64 lines of 60 characters (45 input bytes), each ended by CR LF.
QByteArray base64Lignes(QByteArrayView data);
// yEnc data lines of 128 output characters (more by one when the last is an escape), CR LF each.
QByteArray yencLignes(QByteArrayView data, int longueurLigne = 128);
// Lone CR and lone LF become CR LF.
QByteArray normaliserFinsDeLigne(QByteArrayView text);
// A line longer than `max` is cut after the last space at or before position max (at max when
// there is none), repeatedly.
QByteArray couperLignesLongues(QByteArrayView text, int max = 990);
// A MIME parameter: name="value" with '"' and '\' escaped, or name*=utf-8''percent-encoded
// (RFC 2231) when the value is not printable ASCII.
QByteArray parametre(const char *nom, const QString &valeur);
// The content type of a file, from its extension.
QByteArray typeSelonExtension(const QString &chemin);
} // namespace mimecodage

class TCustomEncodeMessage {
public:
    TCustomEncodeMessage();
    virtual ~TCustomEncodeMessage();

    QString CharSet = QStringLiteral("iso-8859-15");
    TContentTransfertEncoding ContentTransfertEncoding = ct8Bit;
    // Entries are file paths, optionally followed by "*cid:" and a content-ID; entries whose file
    // does not exist are dropped.
    void setFichiersJoint(const QStringList &fichiers);
    const QStringList &FichiersJoint() const { return m_fichiers; }
    bool YEncodage = false;
    bool NomFichierAvecCID = false;
    // When set, the HTML part embeds only these files (what the user inserted or the program
    // extracted for this message); any other local name in the HTML stays as written.
    std::optional<QStringList> FichiersHtmlPermis;
    QByteArray SignatureTexte;  // bytes in CharSet
    QString SignatureHtml;
    QString EncodeMimeBoundary = QStringLiteral("vostrel");

    // Results of the last encoding.
    bool MessageVide = false;
    qint64 EnteteGenere = 0;

    // Seams: the local time of boundaries and content-IDs, and the random number of content-IDs.
    std::function<QDateTime()> Horloge = [] { return QDateTime::currentDateTime(); };
    std::function<quint32(quint32 borne)> Hasard;

    // Raises "Fichier inexistant :\r\n" + path for the first missing file, from the last entry.
    static void CheckAttachments(const QStringList &fichiers);

protected:
    // Slots in the order of the encoder's virtual operations.
    virtual bool ouvrirFichier(const QString &chemin);
    virtual bool lireLigneBase64(QByteArray &ligne);  // false at the end of the file
    virtual void fermerFichier();
    virtual bool lireLigneUU(QByteArray &ligne);      // not used by the encoder's own operations
    virtual void ecrireEnteteYEnc(QIODevice &out, const QString &chemin, qint64 taille);
    virtual void ecrireDonneesYEnc(QIODevice &out);
    virtual void ecrireFinYEnc(QIODevice &out, qint64 taille);

    // Boundary of level n and content-IDs, fixed at the start of each encoding.
    void preparer();
    QByteArray frontiere(int niveau) const;
    QByteArray nouvelID();
    void ecrire(QIODevice &out, const QByteArray &octets);
    void ecrireEnteteMime(QIODevice &out, const QByteArray &ligne);  // + CR LF, counted in EnteteGenere
    void commencer(QIODevice *out);
    void finEntete() { m_dansEntete = false; }
    // The file part of a file entry; false when the file no longer exists.
    bool ecrirePartieFichier(QIODevice &out, const QByteArray &frontiere, const QString &chemin,
                             const QByteArray &id, bool disposition);
    bool ecrireBlocYEnc(QIODevice &out, const QString &chemin);

    QStringList m_fichiers;

private:
    QString m_modeleFrontiere;
    QString m_modeleID;
    int m_compteurID = 0;
    quint32 m_crcYEnc = 0;
    bool m_dansEntete = false;
    std::unique_ptr<QFile> m_fichier;
};

class TEncodeMessage : public TCustomEncodeMessage {
public:
    // The plain text article body (text in CharSet bytes) and its MIME header lines.
    void EncodePlain(QByteArray texte, QIODevice *out, bool flowed);
    // The HTML article body: plain alternative and HTML source, both in CharSet bytes.
    void EncodeHtml(QByteArray texte, QByteArray html, QIODevice *out);

    // The charset the HTML part declares: CharSet, else us-ascii for ASCII bytes, else utf-8.
    static QByteArray charsetHtml(const QString &charSet, QByteArrayView html);
    // Every charset of a <meta> tag made to say `charset`.
    static QByteArray accorderMeta(QByteArrayView html, QByteArrayView charset);

private:
    struct Partie {
        QString chemin;
        QByteArray id;
    };
    QByteArray texteSansBlancs(QByteArray texte);
    QByteArray lignesTexte(bool flowed) const;
    QByteArray referencesLocales(QByteArrayView html, std::vector<Partie> &inline_);
    void blocAlternatif(QIODevice &out, int niveau, const QByteArray &qpTexte, const QByteArray &qpHtml,
                        const QByteArray &charsetHtml);
};

} // namespace vostrel
