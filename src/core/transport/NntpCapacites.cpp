/*
 * Turns the lines of a CAPABILITIES reply into flags, one line at a time, and renders those flags
 * back as a one-line summary. ajouter keeps each raw line and sets the flag whose label the line
 * starts with. depuis builds a fresh value from a whole reply, and resume reports only the labels
 * that were recognised.
 */
#include "transport/NntpCapacites.h"

namespace vostrel {

void NntpCapacites::ajouter(QByteArrayView ligne)
{
    // Set for any line, even a blank or unknown one, so recues means that at least one capability
    // line arrived.
    recues = true;
    lignes << ligne.toByteArray();
    // Capability labels are case-insensitive (RFC 3977 3.3.2); arguments follow after blanks.
    const QByteArrayList mots = ligne.toByteArray().simplified().split(' ');
    // simplified() collapses blanks and tabs, so "  authinfo   user sasl" gives the label AUTHINFO
    // and the arguments USER and SASL; a blank line gives one empty word and only stays in lignes.
    if (mots.isEmpty() || mots.first().isEmpty())
        return;
    const QByteArray nom = mots.first().toUpper();
    if (nom == "READER") {
        reader = true;
    } else if (nom == "MODE-READER") {
        modeReader = true;
    } else if (nom == "OVER") {
        over = true;
    } else if (nom == "HDR") {
        hdr = true;
    } else if (nom == "STARTTLS") {
        startTls = true;
    } else if (nom == "AUTHINFO") {
        authInfoAnnonce = true;
        // Arguments are upper-cased so later checks can compare them with fixed labels; a second
        // AUTHINFO line adds to the list rather than replacing it.
        for (qsizetype i = 1; i < mots.size(); ++i)
            authInfo << mots[i].toUpper();
    } else if (nom == "COMPRESS") {
        // Only a DEFLATE argument turns compression on, and once true the flag stays true for
        // later lines.
        for (qsizetype i = 1; i < mots.size(); ++i)
            compressDeflate = compressDeflate || mots[i].toUpper() == "DEFLATE";
    }
}

NntpCapacites NntpCapacites::depuis(const QByteArrayList &l)
{
    NntpCapacites c;
    for (const QByteArray &x : l)
        c.ajouter(x);
    return c;
}

QString NntpCapacites::resume() const
{
    // With no capability line at all the summary says so, rather than giving an empty string.
    if (!recues)
        return QStringLiteral("(no CAPABILITIES)");
    QStringList out;
    if (reader) out << QStringLiteral("READER");
    if (modeReader) out << QStringLiteral("MODE-READER");
    if (over) out << QStringLiteral("OVER");
    if (hdr) out << QStringLiteral("HDR");
    if (startTls) out << QStringLiteral("STARTTLS");
    // The order is fixed here, not the server's; AUTHINFO carries its arguments, e.g. "AUTHINFO
    // USER SASL", or stands alone when none were listed.
    if (authInfoAnnonce)
        out << QStringLiteral("AUTHINFO") + (authInfo.isEmpty() ? QString() : u' ' + QString::fromLatin1(authInfo.join(' ')));
    if (compressDeflate) out << QStringLiteral("COMPRESS DEFLATE");
    return out.join(u' ');
}

} // namespace vostrel
