#include "compose/EntetesPlus.h"

#include "shell/ResourceString.h"

namespace vostrel {

namespace {
bool estReserve(const QString &nom, bool champsForum)
{
    // Every name the header block writes, in both spellings of Organization, so that no article
    // carries a header twice.
    static const QStringList reserves = {
        QStringLiteral("NEWSGROUPS"), QStringLiteral("SUBJECT"), QStringLiteral("FROM"), QStringLiteral("REFERENCES"),
        QStringLiteral("MESSAGE-ID"), QStringLiteral("XREF"), QStringLiteral("DATE"), QStringLiteral("FOLLOWUP-TO"),
        QStringLiteral("KEYWORDS"), QStringLiteral("ORGANISATION"), QStringLiteral("ORGANIZATION"), QStringLiteral("X-FACE"),
        QStringLiteral("CONTENT-TYPE"), QStringLiteral("CONTENT-TRANSFER-ENCODING"), QStringLiteral("SUPERSEDES"),
        QStringLiteral("REPLY-TO"), QStringLiteral("TO"), QStringLiteral("MIME-VERSION"), QStringLiteral("X-MESSAGE-ID"),
        QStringLiteral("X-TO"), QStringLiteral("X-NEWSGROUPS"), QStringLiteral("X-ICQ"), QStringLiteral("X-ENVOI"),
        QStringLiteral("CANCEL-LOCK"), QStringLiteral("CANCEL-KEY")};
    // A forum's lines may carry these two: composition takes them into its own fields.
    static const QStringList champs = {QStringLiteral("DISTRIBUTION"), QStringLiteral("X-NO-ARCHIVE")};
    static const QStringList agents = {QStringLiteral("x-newsreader:"), QStringLiteral("user-agent:"),
                                       QStringLiteral("x-mailer:")};
    const QString haut = nom.toUpper();
    return reserves.contains(haut) || (!champsForum && champs.contains(haut)) || agents.contains(nom.toLower() + u':');
}
} // namespace

bool VerifierEntetesPlus(QStringList &lignes, QString *error, bool champsForum)
{
    for (qsizetype i = lignes.size() - 1; i >= 0; --i) {
        QString ligne = lignes[i];
        while (!ligne.isEmpty() && ligne.back().isSpace())
            ligne.chop(1);
        if (ligne.isEmpty()) {
            lignes.removeAt(i);
            continue;
        }
        if (ligne[0] == u' ' || ligne[0] == u'\t')
            continue;
        const int numero = int(i) + 1;
        const qsizetype sep = ligne.indexOf(QStringLiteral(": "));
        QString texte;
        // A header name is printable ASCII without blanks (RFC 5322 field-name); no line may carry
        // a control character, which could end the header or the line on the wire.
        bool propre = sep > 0;
        for (qsizetype k = 0; propre && k < ligne.size(); ++k) {
            const char16_t u = ligne[k].unicode();
            propre = (u >= 32 || u == u'\t') && u != 127 && (k >= sep || (u > 32 && u < 127));
        }
        if (sep < 0 || (!propre && !(sep > 0 && ligne[sep - 1] == u' ')))
            texte = rsf("[local01]Ligne %d : en-tête invalide.", {numero});
        else if (sep > 0 && ligne[sep - 1] == u' ')
            texte = rsf("[local02]Ligne %d : en-tête invalide (pas d'espace avant les :)", {numero});
        else if (estReserve(ligne.left(sep), champsForum))
            texte = rsf("[local03]Ligne %d : l'en-tête \"%s\" est réservée.", {numero, ligne.left(sep)});
        if (!texte.isEmpty()) {
            if (error)
                *error = texte;
            return false;
        }
    }
    return true;
}

} // namespace vostrel
