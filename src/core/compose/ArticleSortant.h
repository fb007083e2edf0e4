#pragma once
// An outgoing article or e-mail from its description: the header block in its fixed order (every
// single-line value checked: no CR, LF or NUL, folding only as CR LF + blank, at most 997
// characters), Cancel-Lock on forum articles and Cancel-Key on supersedes (RFC 8315), then the
// MIME lines and body from TEncodeMessage. The bytes are what is stored and handed to the send
// queue; the NNTP and SMTP writers add the dot-stuffing and the final ".".
// Owner: callers build one description per message. Thread: UI.
#include "compose/EncodeMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vostrel {

class TEncodageDecodage;
class TCancelLock;

struct TDescriptionMessage {
    bool Email = false;           // an e-mail (To, X-Mailer) rather than a forum article
    bool Brouillon = false;       // goes to the drafts folder: keeps the other destination
    bool MailEtForum = false;     // "X-Envoi: mail+forum"
    QString Sujet;
    QString NomAuteur;
    QString AdresseAuteur;
    bool EncoderFrom = true;      // the server's EncoderFrom: RFC 2047 name, else quoted name
    QString References;
    QString Newsgroups;
    QString MessageID;            // empty: no Message-ID line
    QString FollowupTo;
    QString To;
    QString Distribution;
    QString Keywords;
    bool XNoArchive = false;
    QString Supersedes;           // the superseded Message-ID
    QString AutreDestination;     // X-To / X-Newsgroups of a draft
    QString Organisation;
    QDateTime Date;               // invalid: no Date line
    QString XFace;
    int ICQ = 0;
    QString ReplyTo;
    QStringList LignesSupplementaires;  // the extra header memo, one line each
    QStringList LignesPlugins;          // header lines returned by plug-ins

    // Body.
    QString Texte;
    QString Html;                 // empty: a plain message
    bool Flowed = false;
    // Declared charset. Empty: the converter chooses from the preferred list (none for ASCII).
    QString CharSet;
    TContentTransfertEncoding Transfert = ct8Bit;
    QStringList FichiersJoint;    // paths, optionally + "*cid:" + content-ID
    // Set: the only local files the HTML part may embed (see TCustomEncodeMessage).
    std::optional<QStringList> FichiersHtmlPermis;
    bool YEncodage = false;
    QString SignatureTexte;
    QString SignatureHtml;
};

struct TArticleEncode {
    QByteArray octets;
    qint64 EnteteGenere = 0;
    bool MessageVide = false;
    QString CharSet;              // the charset the text was written in ("" for none)
};

struct TOptionsEncodage {
    // The plug-ins' header hook: may replace or empty a value (an emptied value drops the line).
    std::function<void(const QByteArray &nom, QString &valeur)> FiltreEntete;
    // The plug-ins' extra header lines, asked once per article, after TDescriptionMessage::LignesPlugins.
    std::function<QStringList()> LignesPlugins;
    std::function<QDateTime()> Horloge = [] { return QDateTime::currentDateTime(); };
    std::function<quint32(quint32 borne)> Hasard;
    QString ProductString;        // X-Newsreader / X-Mailer; empty: productString()
    const TCancelLock *CancelLock = nullptr;
};

// Raises TMimeEncodeException for a missing attachment, a refused header value
// ("[message27]Ligne trop longue ..." for an over-long one) or a text the charset cannot carry.
TArticleEncode EncoderArticle(const TDescriptionMessage &d, TEncodageDecodage *conversion,
                              const TOptionsEncodage &options = {});

namespace entetes {
// Checks one header line ("Name: value", possibly folded); empty when fine, else the reason.
QString verifierLigne(QByteArrayView ligne);
// The text of the over-long value message for a header line.
QString messageTropLong(QByteArrayView ligne);
// "name <address>" per the From rules.
QByteArray from(const QString &nom, const QString &adresse, bool encoder, TEncodageDecodage *conversion);
// A valid <id-left@id-right> (RFC 5536 section 3.1.3, without the length limit).
bool messageIdValide(QByteArrayView id);
// The trimmed value of the first header `nom` (any case) of the article's header block, its folds
// kept as they stand or removed (deplier); *nombre gets how many such headers there are.
QByteArray valeur(QByteArrayView article, QByteArrayView nom, bool deplier, int *nombre = nullptr);
} // namespace entetes

} // namespace vostrel
