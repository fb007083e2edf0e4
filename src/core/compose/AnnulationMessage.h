#pragma once
// The cancel article of the delete-on-server command (a "Control: cancel" article, RFC 5537
// section 5.3) with the Cancel-Key that proves it comes from the author (RFC 8315), and the check
// the send queue applies before a cancel may go: Control, Newsgroups and Message-ID present and
// valid. Owner: the main window's command, vostrel-tool. Thread: UI.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace vostrel {

class TCancelLock;
class TEncodageDecodage;
class TMonServeur;
struct TUnForum;
struct TUnMessageMem;

struct TAnnulation {
    QByteArray From;              // the user's identity, already header-encoded
    QString Newsgroup;            // the forum's newsgroup name
    QByteArray MessageID;         // the cancel's own new Message-ID
    QByteArray Sujet;             // the cancelled message's subject as stored
    QByteArray Cible;             // the cancelled message's Message-ID
    qint64 Numero = 0;            // its article number
    QDateTime Date;               // invalid: no Date line (the server's Date option is off)
    bool Proprietaire = true;     // false: the body says so
    QString ProductString;        // empty: productString()
};

// Raises TMimeEncodeException when a header line is refused or the result would not pass
// VerifierAnnulation.
QByteArray ConstruireAnnulation(const TAnnulation &a, const TCancelLock *cancelLock,
                                const std::function<void(const QByteArray &nom, QString &valeur)> &filtre = {});

// Empty when the article is a cancel that may be queued, else the reason.
QString VerifierAnnulation(const QByteArray &article);

// The cancel of stored message `m` of `forum` (a forum of a real server), with the registry's
// identity for that forum and a new Message-ID. The cancelled message's Message-ID and subject
// come from the server's overview: they are checked here (one valid msg-id, RFC 5536 3.1.3; no
// CR, LF or NUL in the subject). `erreur` says why nothing can be cancelled; `proprietaire`
// whether the user wrote m.
struct TPreparationAnnulation {
    TAnnulation annulation;
    bool proprietaire = false;
    QString erreur;
};
TPreparationAnnulation PreparerAnnulation(TMonServeur &registre, TEncodageDecodage &encodage, const TUnForum &forum,
                                          const TUnMessageMem &m, const QDateTime &maintenant);

// The description shown in the send queue.
QString DescriptionAnnulation(const QByteArray &sujet);

} // namespace vostrel
