/*
 * Builds and checks the "Control: cancel" articles that delete a message on the server.
 * PreparerAnnulation validates the stored message's Message-ID and subject, fetches the forum's
 * name and address from the server registry, decides whether the user wrote the message, and fills
 * a TAnnulation. ConstruireAnnulation turns that into CRLF header lines and a short body. Each
 * line goes through the optional filter and entetes::verifierLigne, and the finished article is
 * then run through VerifierAnnulation, so nothing it returns would be refused by that check.
 * VerifierAnnulation can also be applied on its own to any article bytes.
 */
#include "compose/AnnulationMessage.h"

#include "compose/ArticleSortant.h"
#include "compose/CancelLock.h"
#include "display/charset/EncodageDecodage.h"
#include "rules/OwnMessage.h"
#include "shell/Adresses.h"
#include "shell/Product.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "store/UnMessageMem.h"
#include "transport/Rfc822Date.h"

namespace vostrel {

namespace {

// "Subject: " (9 bytes) plus at most 987 bytes makes 996 octets, within the 998-octet line limit,
// as long as the filter leaves the value unchanged.
constexpr qsizetype kMaxSujet = 987;

// The first n bytes, cut back to a UTF-8 character boundary.
QByteArray debutUtf8(const QByteArray &s, qsizetype n)
{
    if (s.size() <= n)
        return s;
    // Steps back while s[n] is a UTF-8 continuation byte (10xxxxxx), so the cut lands on a lead
    // byte, which left(n) then excludes. For example, if "é" (C3 A9) straddles the limit with n on
    // A9, n moves back to C3 and the whole character is dropped. s[n] is always in range, because
    // size > n here.
    while (n > 0 && (uchar(s[n]) & 0xC0) == 0x80)
        --n;
    return s.left(n);
}

// Returns the first unfolded value and sets *double_ when the header occurs more than once.
// double_ must not be null.
QByteArray valeurEntete(const QByteArray &article, const char *nom, bool *double_)
{
    int n = 0;
    const QByteArray v = entetes::valeur(article, nom, true, &n);
    *double_ = n > 1;
    return v;
}

// A group name must be non-empty, must not start or end with a dot, and may only hold printable
// ASCII other than the listed separators and wildcards.
bool nomGroupeValide(QByteArrayView g)
{
    if (g.isEmpty() || g.front() == '.' || g.back() == '.')
        return false;
    for (const char c : g)
        if (uchar(c) < 33 || uchar(c) > 126 || c == ',' || c == ':' || c == '*' || c == '?' || c == '[' || c == '\\'
            || c == '!')
            return false;
    return true;
}

} // namespace

QString VerifierAnnulation(const QByteArray &article)
{
    // Without the blank line there is no header boundary, and the header search would run over the
    // whole article.
    if (article.indexOf("\r\n\r\n") < 0)
        return QStringLiteral("pas de fin d'en-tête");
    bool doublon = false;
    const QByteArray control = valeurEntete(article, "Control", &doublon);
    if (control.isEmpty() || doublon)
        return QStringLiteral("Control absent ou en double");
    // simplified() collapses runs of blanks, so "cancel   <a@b>" still splits into exactly two
    // words. The verb is compared without regard to case.
    const QList<QByteArray> mots = control.simplified().split(' ');
    if (mots.size() != 2 || mots[0].toLower() != "cancel" || !entetes::messageIdValide(mots[1]))
        return QStringLiteral("Control invalide : ") + QString::fromUtf8(control);
    const QByteArray groupes = valeurEntete(article, "Newsgroups", &doublon);
    if (groupes.isEmpty() || doublon)
        return QStringLiteral("Newsgroups absent ou en double");
    // Each comma-separated name is trimmed, so "a, b" passes. "a,,b" fails on the empty name
    // between the commas.
    for (const QByteArray &g : groupes.split(','))
        if (!nomGroupeValide(g.trimmed()))
            return QStringLiteral("Newsgroups invalide : ") + QString::fromUtf8(groupes);
    const QByteArray id = valeurEntete(article, "Message-ID", &doublon);
    if (id.isEmpty() || doublon || !entetes::messageIdValide(id))
        return QStringLiteral("Message-ID absent ou invalide");
    return {};
}

// Returns at the first problem, with erreur set, proprietaire false, and a default annulation.
TPreparationAnnulation PreparerAnnulation(TMonServeur &r, TEncodageDecodage &encodage, const TUnForum &forum,
                                          const TUnMessageMem &m, const QDateTime &maintenant)
{
    TPreparationAnnulation p;
    const QByteArray cible = m.MessageID().toByteArray();
    const QByteArray sujet = m.Sujet().toByteArray();
    if (!entetes::messageIdValide(cible)) {
        // Only the first 200 bytes are quoted, to keep the error message short.
        p.erreur = QStringLiteral("Message-ID invalide : ") + QString::fromUtf8(cible.left(200));
        return p;
    }
    if (sujet.contains('\r') || sujet.contains('\n') || sujet.contains('\0')) {
        p.erreur = QStringLiteral("Sujet invalide (saut de ligne)");
        return p;
    }
    const QString nom = r.InformationForum(&forum, 0);
    const QString adresse = r.InformationForum(&forum, 2);
    if (adresse.trimmed().isEmpty()) {
        p.erreur = QStringLiteral("Pas d'identité (adresse) pour ") + forum.Nom;
        return p;
    }
    // Compares the message's sender with the forum identity, decoding MIME encoded words in the
    // sender first.
    p.proprietaire = IsOwnMessage(QString::fromUtf8(m.Emetteur()), {nom, adresse}, &SplitAddress,
                                  [&encodage](const QString &t) { return encodage.DecodeHeader(t); });
    TAnnulation &an = p.annulation;
    an.From = entetes::from(nom, adresse, r.EncoderFrom(&forum), &encodage);
    an.Newsgroup = forum.Nom;
    an.MessageID = r.GenererMessageID(forum.Serveur, adresse, true).toUtf8();
    an.Sujet = sujet;
    an.Cible = cible;
    an.Numero = m.Numero;
    // With the server's Date option off, an.Date stays invalid and ConstruireAnnulation writes no
    // Date line.
    if (r.EnteteDate(forum.Serveur))
        an.Date = maintenant;
    an.Proprietaire = p.proprietaire;
    return p;
}

QString DescriptionAnnulation(const QByteArray &sujet)
{
    return QStringLiteral("Cancel: ") + QString::fromUtf8(sujet);
}

QByteArray ConstruireAnnulation(const TAnnulation &a, const TCancelLock *cancelLock,
                                const std::function<void(const QByteArray &nom, QString &valeur)> &filtre)
{
    QByteArray out;
    // Writes one header line. When filtering is on, the filter may rewrite the value or blank it,
    // and a blank value drops the line altogether. A line refused by verifierLigne throws
    // TMimeEncodeException, and nothing is returned.
    const auto ligne = [&](const char *nom, const QByteArray &v, bool filtrer = true) {
        QString valeur = QString::fromUtf8(v);
        if (filtrer && filtre)
            filtre(QByteArray(nom), valeur);
        if (valeur.trimmed().isEmpty())
            return;
        const QByteArray l = QByteArray(nom) + ": " + valeur.toUtf8();
        const QString erreur = entetes::verifierLigne(l);
        if (!erreur.isEmpty())
            throw TMimeEncodeException(erreur);
        out += l + "\r\n";
    };
    ligne("From", a.From);
    ligne("Newsgroups", a.Newsgroup.toUtf8());
    ligne("Message-ID", a.MessageID);
    ligne("Subject", debutUtf8(a.Sujet, kMaxSujet));
    ligne("Control", "cancel " + a.Cible);
    ligne("X-Origine-Ref", QByteArray::number(a.Numero));
    ligne("X-Newsreader", (a.ProductString.isEmpty() ? productString() : a.ProductString).toUtf8());
    if (a.Date.isValid())
        ligne("Date", rfc822::format(a.Date));
    ligne("MIME-Version", "1.0");
    // The body is 8-bit text: say so, as MIME-Version alone means US-ASCII.
    ligne("Content-Type", "text/plain; charset=utf-8", false);
    ligne("Content-Transfer-Encoding", "8bit", false);
    // The Cancel-Key comes from the target's Message-ID. A Cancel-Lock is added only when the
    // cancel has its own Message-ID.
    if (cancelLock && cancelLock->valid()) {
        ligne("Cancel-Key", cancelLock->cle(a.Cible), false);
        if (!a.MessageID.isEmpty())
            ligne("Cancel-Lock", cancelLock->verrou(a.MessageID), false);
    }
    out += "\r\n";
    out += rs("[princ25]Message supprimé par Vostrel").toUtf8();
    if (!a.Proprietaire)
        out += "\r\n(pas supprimé par le propriétaire)";
    out += "\r\n";
    // This self-check catches a filter that blanked or altered Control, Newsgroups or Message-ID.
    const QString erreur = VerifierAnnulation(out);
    if (!erreur.isEmpty())
        throw TMimeEncodeException(erreur);
    return out;
}

} // namespace vostrel
