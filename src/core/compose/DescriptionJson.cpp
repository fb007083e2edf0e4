/*
 * Fills a TDescriptionMessage from a JSON object. Three tables map the keys of string, boolean and
 * string-list fields to pointers into `d`, and the keys "ICQ", "Date" and "Transfert" are handled
 * one by one. The keys are applied in the object's iteration order, and the first wrong type or
 * unknown key returns false, with the message in `erreur` when it is given. Fields set before that
 * failure stay set in `d`. After all keys, "${DOSSIER}" in the HTML and relative attachment paths
 * are resolved against `dossier`.
 */
#include "compose/DescriptionJson.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vostrel {

bool DescriptionDepuisJson(const QByteArray &json, const QString &dossier, TDescriptionMessage &d, QString *erreur)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // Stores the message only when the caller passed `erreur`, and returns false so each check can
    // end with `return echec(...)`.
    const auto echec = [erreur](const QString &m) {
        if (erreur)
            *erreur = m;
        return false;
    };
    // An array, a scalar or unparsable text is refused here, before any field of `d` is touched.
    if (!doc.isObject())
        return echec(QStringLiteral("not a JSON object: ") + pe.errorString());
    const QJsonObject o = doc.object();
    // Keys must match these names exactly, case included; anything else falls to the unknown-key
    // branch.
    const QHash<QString, QString *> textes = {
        {QStringLiteral("Sujet"), &d.Sujet}, {QStringLiteral("NomAuteur"), &d.NomAuteur},
        {QStringLiteral("AdresseAuteur"), &d.AdresseAuteur}, {QStringLiteral("References"), &d.References},
        {QStringLiteral("Newsgroups"), &d.Newsgroups}, {QStringLiteral("MessageID"), &d.MessageID},
        {QStringLiteral("FollowupTo"), &d.FollowupTo}, {QStringLiteral("To"), &d.To},
        {QStringLiteral("Distribution"), &d.Distribution}, {QStringLiteral("Keywords"), &d.Keywords},
        {QStringLiteral("Supersedes"), &d.Supersedes}, {QStringLiteral("AutreDestination"), &d.AutreDestination},
        {QStringLiteral("Organisation"), &d.Organisation}, {QStringLiteral("XFace"), &d.XFace},
        {QStringLiteral("ReplyTo"), &d.ReplyTo}, {QStringLiteral("Texte"), &d.Texte}, {QStringLiteral("Html"), &d.Html},
        {QStringLiteral("CharSet"), &d.CharSet}, {QStringLiteral("SignatureTexte"), &d.SignatureTexte},
        {QStringLiteral("SignatureHtml"), &d.SignatureHtml}};
    const QHash<QString, bool *> booleens = {
        {QStringLiteral("Email"), &d.Email}, {QStringLiteral("Brouillon"), &d.Brouillon},
        {QStringLiteral("MailEtForum"), &d.MailEtForum}, {QStringLiteral("EncoderFrom"), &d.EncoderFrom},
        {QStringLiteral("XNoArchive"), &d.XNoArchive}, {QStringLiteral("Flowed"), &d.Flowed},
        {QStringLiteral("YEncodage"), &d.YEncodage}};
    const QHash<QString, QStringList *> listes = {{QStringLiteral("LignesSupplementaires"), &d.LignesSupplementaires},
                                                  {QStringLiteral("LignesPlugins"), &d.LignesPlugins},
                                                  {QStringLiteral("FichiersJoint"), &d.FichiersJoint}};
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString &k = it.key();
        const QJsonValue v = it.value();
        if (textes.contains(k)) {
            if (!v.isString())
                return echec(k + QStringLiteral(": a string is expected"));
            *textes[k] = v.toString();
        } else if (booleens.contains(k)) {
            if (!v.isBool())
                return echec(k + QStringLiteral(": true or false is expected"));
            *booleens[k] = v.toBool();
        } else if (listes.contains(k)) {
            if (!v.isArray())
                return echec(k + QStringLiteral(": a list of strings is expected"));
            // Elements are appended to whatever the list already holds, and an element that is not
            // a string is appended as an empty string.
            for (const QJsonValue &e : v.toArray())
                listes[k]->append(e.toString());
        } else if (k == QStringLiteral("ICQ")) {
            // A missing or non-numeric value gives 0, with no error.
            d.ICQ = v.toInt();
        } else if (k == QStringLiteral("Date")) {
            // A value that is not a string reads as empty, which gives an invalid date and the
            // refusal below.
            d.Date = QDateTime::fromString(v.toString(), Qt::ISODate);
            if (!d.Date.isValid())
                return echec(QStringLiteral("Date: not an ISO 8601 date: ") + v.toString());
        } else if (k == QStringLiteral("Transfert")) {
            if (v.toString() != QStringLiteral("7bit") && v.toString() != QStringLiteral("8bit"))
                return echec(QStringLiteral("Transfert: 7bit or 8bit"));
            // Only the two exact lowercase spellings pass; "7BIT" is refused.
            d.Transfert = v.toString() == QStringLiteral("7bit") ? ct7Bit : ct8Bit;
        } else {
            return echec(QStringLiteral("unknown key: ") + k);
        }
    }
    // Pictures beside the description: "${DOSSIER}" in the HTML stands for its folder.
    d.Html.replace(QStringLiteral("${DOSSIER}"), QDir(dossier).absolutePath());
    // An entry "img/a.png*cid:x" with dossier "/d" becomes "/d/img/a.png*cid:x"; the "*cid:"
    // suffix is split off before the relative test and put back after.
    const QDir base(dossier);
    for (QString &f : d.FichiersJoint) {
        const qsizetype cid = f.indexOf(QStringLiteral("*cid:"));
        const QString chemin = cid < 0 ? f : f.left(cid);
        if (QDir::isRelativePath(chemin))
            f = base.absoluteFilePath(chemin) + (cid < 0 ? QString() : f.mid(cid));
    }
    return true;
}

} // namespace vostrel
