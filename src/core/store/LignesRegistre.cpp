/*
 * Reads and writes single tab-separated lines of the server list and the followed-forum list
 * through LineReader and LineWriter. Each reader walks the fields in a fixed order, and the
 * version it is given decides which fields exist. It then unpacks one bit-flag integer and applies
 * defaults that override what was read. The writers always emit the newest layout with an empty
 * password field. The password-stripping helpers run a reader only to learn which field index
 * holds the password, then blank that field in the raw text.
 */
#include "store/LignesRegistre.h"

#include "shell/DateUtil.h"
#include "store/ListFile.h"

#include <algorithm>

namespace vostrel::registre {

using listfile::LineReader;
using listfile::LineWriter;

// Keeps only the listed ASCII characters and drops the rest, so "ex ample.org!" becomes
// "example.org"; the "@"-"Z" range takes in "@" and the uppercase letters.
QString filtrerDomaine(const QString &domaine)
{
    QString out;
    for (QChar c : domaine) {
        const char16_t u = c.unicode();
        if (u == u'-' || u == u'.' || (u >= u'0' && u <= u'9') || (u >= u'@' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            out += c;
    }
    return out;
}

// Any other text, an empty field included, reads as status 1, which ecrireStatut writes back as
// "n".
uint8_t lireStatut(QStringView text)
{
    if (text == u"y" || text == u"0")
        return 0;
    if (text == u"m" || text == u"2")
        return 2;
    return 1;
}

// Only the letter forms are written, so a line read with "0" or "2" is saved back as "y" or "m".
QString ecrireStatut(uint8_t statut)
{
    return statut == 0 ? QStringLiteral("y") : statut == 2 ? QStringLiteral("m") : QStringLiteral("n");
}

// Values outside 1..0xFFFFFFFF give an invalid date-time. The high word holds year-1980 in bits
// 9-15, the month in bits 5-8 and the day in bits 0-4. The low word holds the hours in bits 11-15,
// the minutes in bits 5-10 and the seconds halved in bits 0-4. A month or day of 0, or a seconds
// field of 30 or more, fails the validity check and also gives an invalid result.
QDateTime depuisDatePaquet(qint64 paquet)
{
    if (paquet <= 0 || paquet > 0xFFFFFFFFLL)
        return {};
    const int d = int(paquet >> 16), t = int(paquet & 0xFFFF);
    const QDate date(1980 + (d >> 9), (d >> 5) & 15, d & 31);
    const QTime time(t >> 11, (t >> 5) & 63, (t & 31) * 2);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

// The inverse of depuisDatePaquet, in local time; 0 means no date (invalid input or a year outside
// 1980-2107). Odd seconds lose one: 2024-03-15 10:30:47 gives a high word of (44<<9)|(3<<5)|15 =
// 22639 and a low word of (10<<11)|(30<<5)|23 = 21463, which reads back as 10:30:46.
qint64 versDatePaquet(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0;
    const QDateTime l = dt.toLocalTime();
    const QDate d = l.date();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    const QTime t = l.time();
    const qint64 hi = ((d.year() - 1980) << 9) | (d.month() << 5) | d.day();
    const qint64 lo = (t.hour() << 11) | (t.minute() << 5) | (t.second() / 2);
    return (hi << 16) | lo;
}

namespace {
// Bits of the server flag field. The "Pas" bits are stored inverted, so a set bit turns the option
// off and a zero field leaves those options on.
enum : int {
    sfSignatureAleatoire = 1 << 0,
    sfSignatureDefaut = 1 << 1,
    sfXFaceDefaut = 1 << 2,
    sfNouveauxForums = 1 << 3,
    sfEntetesPropres = 1 << 4,
    sfEnteteDate = 1 << 5,
    sfEnteteMessageID = 1 << 6,
    sfDomaineIDAuto = 1 << 7,
    sfPasChercherNouveaux = 1 << 8,
    sfPasFormulationAleatoire = 1 << 9,
    sfIgnorerSynchro = 1 << 10,
    sfFormulationDefaut = 1 << 11,
    sfPasCharsetToujours = 1 << 12,
    sfPasEncoderFrom = 1 << 13,
    sfSSL = 1 << 14,
};
// Bits of the forum flag field; bits 5-7 hold a colour index from 0 to 7 rather than a flag.
enum : int {
    ffGarderSuivi = 1 << 0,
    ffSupprimerNonLu = 1 << 1,
    ffConfirmerScission = 1 << 2,
    ffPasFormulationAleatoire = 1 << 3,
    ffPasFormulationDefaut = 1 << 4,
    ffCouleursDecalage = 5,
    ffCouleursMasque = 7 << ffCouleursDecalage,
    ffPasCharsetToujours = 1 << 8,
    ffSeparateur = 1 << 9,
};
} // namespace

// Fields are read strictly in file order, so each version check must stay where it is: a field
// read too early or too late shifts every later one.
TUnServeur lireServeur(const QString &line, const LectureServeur &o)
{
    const int v = o.version;
    LineReader r(line);
    TUnServeur s;
    s.Code = r.integer();
    s.Adresse = r.text().toLower();
    s.Port = r.integer();
    // A port field that is 0, empty or missing gives port 119.
    if (s.Port == 0)
        s.Port = 119;
    const qint64 fl = r.integer64();
    s.Nom = r.text();
    s.NomLocal = r.text();
    s.Organisation = r.text();
    s.Email = r.text();
    s.Signature = r.text();
    s.XFace = r.text();
    // A negative code marks the default server. Its line carries the SMTP, login and mail fields
    // in place of the login flag, date, order and mark.
    if (s.Code < 0) {
        s.ServeurSMTP = r.text();
        // "0" in the SMTP field means no SMTP server.
        if (s.ServeurSMTP == u"0")
            s.ServeurSMTP.clear();
        s.Login = r.text();
        // The index is taken just before the password is read, so it names the password field.
        if (o.champMotDePasse)
            *o.champMotDePasse = int(r.position());
        s.MotDePasse = r.text();
        s.EmailCourrier = r.text();
        if (v >= 2)
            s.NumeroICQ = r.integer();
        s.LoginRequis = !s.Login.isEmpty();
        s.DateNouveauxForums = 0;
    } else {
        s.LoginRequis = r.flag();
        if (o.champMotDePasse)
            *o.champMotDePasse = -1;
        // Version 1 wrote the login and password only when a login was required; the other
        // versions always have both fields.
        if (v != 1 || s.LoginRequis) {
            s.Login = r.text();
            if (o.champMotDePasse)
                *o.champMotDePasse = int(r.position());
            s.MotDePasse = r.text();
        }
        // The packed date becomes a day count, or 0 when it is absent or invalid.
        const QDateTime d = depuisDatePaquet(r.integer64());
        s.DateNouveauxForums = d.isValid() ? dates::toDays(d) : 0;
        if (v >= 2) {
            s.Ordre = r.integer();
            s.Marque = r.flag();
        }
        // Without a stored order (before version 2, or an order of 0 or less), the server goes
        // after the ones read so far and is marked.
        if (v < 2 || s.Ordre <= 0) {
            s.Ordre = o.nombreServeurs + 1;
            s.Marque = true;
        }
    }
    // Version 1 has an ICQ field here on every line. It is read on every line to keep the later
    // positions, but kept only for the default server.
    if (v == 1) {
        const int icq = r.integer();
        if (s.Code < 0)
            s.NumeroICQ = icq;
    }
    if (v >= 3)
        s.ReplyTo = r.text();
    s.DomaineID = filtrerDomaine(r.text());
    if (v >= 4) {
        s.PortSMTP = r.text();
        s.Formulation = r.text();
    } else {
        s.PortSMTP = QStringLiteral("smtp");
        s.Formulation.clear();
    }
    // Before version 5, the default server gets the caller's default charsets list and the other
    // servers get none.
    if (v >= 5)
        s.Charsets = r.text();
    else
        s.Charsets = s.Code < 0 ? o.charsetsDefaut : QString();
    // Appended after the last field of version 5: older readers stop before it.
    s.EmpreinteTLS = r.text().trimmed().toLower();
    // Appended after the pin; missing fields keep their defaults.
    const QString startTls = r.text().trimmed();
    // Missing trailing fields read as empty text, which gives StartTLS 0, compression on and a
    // pipeline depth of 8. Given values are clamped: a StartTLS of 7 becomes 2, and a depth of
    // "100" becomes 64 while "0" becomes 1.
    s.StartTLS = startTls.isEmpty() ? 0 : std::clamp(startTls.toInt(), 0, 2);
    const QString compression = r.text().trimmed();
    // Only an explicit 0 turns compression off.
    s.Compression = compression.isEmpty() || compression.toInt() != 0;
    const QString profondeur = r.text().trimmed();
    s.ProfondeurPipeline = profondeur.isEmpty() ? 8 : std::clamp(profondeur.toInt(), 1, 64);

    s.SignatureAleatoire = fl & sfSignatureAleatoire;
    s.SignatureDefaut = fl & sfSignatureDefaut;
    s.XFaceDefaut = fl & sfXFaceDefaut;
    s.NouveauxForums = fl & sfNouveauxForums;
    // With the header bit clear, the stored header options are ignored and the fixed defaults
    // below apply.
    s.EntetesDefaut = !(fl & sfEntetesPropres);
    if (s.EntetesDefaut) {
        s.EnteteDate = true;
        s.EnteteMessageID = false;
        s.DomaineIDAuto = false;
        s.EncoderFrom = true;
    } else {
        s.EnteteDate = fl & sfEnteteDate;
        s.EnteteMessageID = fl & sfEnteteMessageID;
        s.DomaineIDAuto = fl & sfDomaineIDAuto;
        s.EncoderFrom = !(fl & sfPasEncoderFrom);
    }
    s.ChercherNouveauxForums = !(fl & sfPasChercherNouveaux);
    s.FormulationAleatoire = !(fl & sfPasFormulationAleatoire);
    s.IgnorerSynchro = fl & sfIgnorerSynchro;
    s.FormulationDefaut = fl & sfFormulationDefaut;
    s.CharsetToujours = !(fl & sfPasCharsetToujours);
    s.SSL = fl & sfSSL;

    // These overrides run after the flags and so win over them. The default server always ends
    // with its own header options and the signature, X-Face and phrasing default flags set. The
    // other servers drop the login and the stored texts that a default flag leaves unused.
    if (s.Code < 0) {
        s.EntetesDefaut = false;
        s.SignatureDefaut = true;
        s.XFaceDefaut = true;
        s.FormulationDefaut = true;
    } else {
        if (!s.LoginRequis) {
            s.Login.clear();
            s.MotDePasse.clear();
        }
        if (s.SignatureDefaut) {
            s.Signature.clear();
            s.SignatureAleatoire = true;
        }
        if (s.FormulationDefaut) {
            s.Formulation.clear();
            s.FormulationAleatoire = true;
        }
        if (s.XFaceDefaut)
            s.XFace.clear();
    }
    // Session-only state starts cleared on every read.
    s.VerifieCetteSession = false;
    s.VraiServeur = true;
    return s;
}

// Always writes the version 5 layout, whatever version the server was read from.
QString ecrireServeur(const TUnServeur &s)
{
    int fl = 0;
    if (s.SignatureAleatoire) fl |= sfSignatureAleatoire;
    if (s.SignatureDefaut) fl |= sfSignatureDefaut;
    if (s.XFaceDefaut) fl |= sfXFaceDefaut;
    if (s.NouveauxForums) fl |= sfNouveauxForums;
    // The default server's header options are its own: they are always written.
    if (!s.EntetesDefaut || s.Code < 0) {
        fl |= sfEntetesPropres;
        if (s.EnteteDate) fl |= sfEnteteDate;
        if (s.EnteteMessageID) fl |= sfEnteteMessageID;
        if (s.DomaineIDAuto) fl |= sfDomaineIDAuto;
        if (!s.EncoderFrom) fl |= sfPasEncoderFrom;
    }
    if (!s.ChercherNouveauxForums) fl |= sfPasChercherNouveaux;
    if (!s.FormulationAleatoire) fl |= sfPasFormulationAleatoire;
    if (s.IgnorerSynchro) fl |= sfIgnorerSynchro;
    if (s.FormulationDefaut) fl |= sfFormulationDefaut;
    if (!s.CharsetToujours) fl |= sfPasCharsetToujours;
    if (s.SSL) fl |= sfSSL;

    LineWriter w;
    w.integer(s.Code).text(s.Adresse).integer(s.Port).integer(fl);
    w.text(s.Nom).text(s.NomLocal).text(s.Organisation).text(s.Email).text(s.Signature).text(s.XFace);
    if (s.Code < 0) {
        // The password slot is written as an empty field.
        w.text(s.ServeurSMTP).text(s.Login).text(QString()).text(s.EmailCourrier).integer(s.NumeroICQ);
    } else {
        // A date of 0 is written as 0, and so is a date outside the packed range.
        const qint64 paquet = s.DateNouveauxForums > 0 ? versDatePaquet(dates::fromDays(s.DateNouveauxForums)) : 0;
        w.flag(s.LoginRequis).text(s.Login).text(QString()).integer(paquet).integer(s.Ordre).flag(s.Marque);
    }
    w.text(s.ReplyTo).text(s.DomaineID).text(s.PortSMTP).text(s.Formulation).text(s.Charsets);
    // The pin and the three session settings are appended only when they differ from what a
    // missing field reads as, so a server on defaults writes a plain version 5 line. Any
    // non-default session setting forces the pin field too, even when empty, to keep the
    // positions.
    const bool reglagesSession = s.StartTLS != 0 || !s.Compression || s.ProfondeurPipeline != 8;
    if (!s.EmpreinteTLS.isEmpty() || reglagesSession)
        w.text(s.EmpreinteTLS);
    if (reglagesSession)
        w.integer(s.StartTLS).integer(s.Compression ? 1 : 0).integer(s.ProfondeurPipeline);
    return w.line();
}

// Fields are consumed in file order even in copy mode, where skip() steps over the fields that
// stay the target's so later fields stay aligned.
void lireForum(const QString &line, TUnForum &f, const LectureForum &o)
{
    const int v = o.version;
    const bool copie = o.copie;
    LineReader r(line);
    if (o.sansServeur)
        ; // the first format has no server field
    else if (copie)
        r.skip();
    else
        f.Serveur = r.integer();
    if (copie) {
        r.skip(4);  // number, name, status, local name stay the target's
    } else {
        f.Numero = r.integer();
        f.Nom = r.text();
        // raw() leaves the status field unescaped, since lireStatut compares plain letters.
        f.Statut = lireStatut(r.raw());
        f.NomLocal = r.text();
        if (f.NomLocal.isEmpty())
            f.NomLocal = f.Nom;
    }
    if (copie) {
        r.skip(4);
    } else {
        f.DernierMessageLocal = r.integer();
        // Negative counters read as 0.
        f.Total = qMax(0, r.integer());
        f.NonLu = qMax(0, r.integer());
        f.NbSynchro = qMax(0, r.integer());
    }
    f.XFace = r.text();
    // A synchronisation type of 10 or more also carries the Ctrl-U flag: 13 sets the flag and
    // leaves 3. Any remaining value outside tsPasSynchro..tsCorps falls back to tsPasSynchro.
    int ts = r.integer();
    f.ParcoursCtrlU = ts >= 10;
    if (ts >= 10)
        ts %= 10;
    if (ts < tsPasSynchro || ts > tsCorps)
        ts = tsPasSynchro;
    f.TypeSynchro = TTypeSynchro(ts);
    // Forums read alongside a server file older than version 2 get Ctrl-U for every synchronised
    // type.
    if (o.versionServeurs < 2 && f.TypeSynchro != tsPasSynchro)
        f.ParcoursCtrlU = true;
    f.Reserve = r.integer();
    // Stored inverted: 0 means the server's X-Face.
    f.XFaceServeur = r.integer() == 0;
    f.IdentitePropre = r.flag();
    // Version 0 stores the identity fields only when the forum has its own identity; later
    // versions always store them, and ReplyTo only from version 2. Identity fields read without an
    // own identity are then cleared.
    if (f.IdentitePropre || v >= 1) {
        f.NomUtilisateur = r.text();
        f.Organisation = r.text();
        f.ReplyTo = v >= 2 ? r.text() : QString();
        f.Email = r.text();
    }
    if (!f.IdentitePropre) {
        f.NomUtilisateur.clear();
        f.Organisation.clear();
        f.ReplyTo.clear();
        f.Email.clear();
    }
    f.EntetesPlus = r.text();
    const QString sigDefaut = r.raw();
    // An empty or nonzero field means the default signature. As with the identity, version 0
    // stores the signature fields only when the signature is not the default.
    f.SignatureDefaut = sigDefaut.isEmpty() || listfile::parseInteger64(sigDefaut) != 0;
    if (!f.SignatureDefaut || v >= 1) {
        f.SignatureAleatoire = r.flag();
        f.Signature = r.text();
    }
    if (f.SignatureDefaut) {
        f.SignatureAleatoire = true;
        f.Signature.clear();
    }
    // The storage days, order and off-list flag exist from version 1; in copy mode the target
    // keeps its order.
    if (v >= 1) {
        f.JoursStockage = qMax(0, r.integer());
        const int ordre = r.integer();
        if (!copie)
            f.Ordre = ordre;
        f.HorsListe = r.flag();
    } else {
        f.JoursStockage = 0;
        if (!copie)
            f.Ordre = 0;
        f.HorsListe = false;
    }
    f.Login = r.text();
    if (o.champMotDePasse)
        *o.champMotDePasse = int(r.position());
    f.MotDePasse = r.text();
    // A login is required exactly when one is stored; without one the password is dropped.
    f.LoginRequis = !f.Login.isEmpty();
    if (!f.LoginRequis)
        f.MotDePasse.clear();
    if (copie)
        r.skip();
    else
        f.DernierMessageXOver = r.integer();
    const int fl = r.integer();
    f.GarderSuivi = fl & ffGarderSuivi;
    f.SupprimerNonLu = fl & ffSupprimerNonLu;
    f.ConfirmerScission = fl & ffConfirmerScission;
    f.FormulationAleatoire = !(fl & ffPasFormulationAleatoire);
    f.FormulationDefaut = !(fl & ffPasFormulationDefaut);
    // Copy mode keeps the target's colour.
    if (!copie)
        f.Couleurs = uint8_t((fl & ffCouleursMasque) >> ffCouleursDecalage);
    f.CharsetToujours = !(fl & ffPasCharsetToujours);
    f.Separateur = fl & ffSeparateur;
    f.TailleMaxi = qMax(0, r.integer());
    f.Formulation = r.text();
    if (f.FormulationDefaut) {
        f.Formulation.clear();
        f.FormulationAleatoire = true;
    }
    if (copie)
        r.skip();
    else
        f.PlusGrandNumero = r.integer();
    f.Charsets = r.text();

    // After a normal read the counters are made consistent. The highest number is raised to at
    // least the local last one. An XOver mark outside [local, local+5] is reset to local, so local
    // 100 with XOver 110 gives 100. The memo, availability and estimate values start fresh.
    if (!copie) {
        f.Abonne = o.abonne;
        if (!f.Abonne)
            f.JoursStockage = 0;
        if (f.PlusGrandNumero < f.DernierMessageLocal)
            f.PlusGrandNumero = f.DernierMessageLocal;
        if (f.DernierMessageXOver < f.DernierMessageLocal || f.DernierMessageXOver > f.DernierMessageLocal + 5)
            f.DernierMessageXOver = f.DernierMessageLocal;
        f.NumeroMemo = 0;
        f.PremierDispo = 0;
        f.DernierDispo = 0;
        f.NbEstime = -1;
    }
}

// Always writes the version 2 layout.
QString ecrireForum(const TUnForum &f)
{
    // A positive NumeroMemo below a counter is written in its place: NumeroMemo 50 with
    // DernierMessageLocal 80 writes 50.
    const auto memo = [&f](int value) { return f.NumeroMemo > 0 && f.NumeroMemo < value ? f.NumeroMemo : value; };
    int fl = 0;
    if (f.GarderSuivi) fl |= ffGarderSuivi;
    if (f.SupprimerNonLu) fl |= ffSupprimerNonLu;
    if (f.ConfirmerScission) fl |= ffConfirmerScission;
    if (!f.FormulationAleatoire) fl |= ffPasFormulationAleatoire;
    if (!f.FormulationDefaut) fl |= ffPasFormulationDefaut;
    // Only three bits of the colour survive: Couleurs 9 keeps bits 001 and reads back as 1.
    fl |= (int(f.Couleurs) << ffCouleursDecalage) & ffCouleursMasque;
    if (!f.CharsetToujours) fl |= ffPasCharsetToujours;
    if (f.Separateur) fl |= ffSeparateur;

    LineWriter w;
    w.integer(f.Serveur).integer(f.Numero).text(f.Nom).text(ecrireStatut(f.Statut)).text(f.NomLocal);
    w.integer(memo(f.DernierMessageLocal)).integer(f.Total).integer(f.NonLu).integer(f.NbSynchro);
    w.text(f.XFace).integer(int(f.TypeSynchro) + (f.ParcoursCtrlU ? 10 : 0)).integer(f.Reserve);
    w.integer(f.XFaceServeur ? 0 : 1).flag(f.IdentitePropre);
    w.text(f.NomUtilisateur).text(f.Organisation).text(f.ReplyTo).text(f.Email).text(f.EntetesPlus);
    w.flag(f.SignatureDefaut).flag(f.SignatureAleatoire).text(f.Signature);
    w.integer(f.JoursStockage).integer(f.Ordre).flag(f.HorsListe);
    w.text(f.Login).text(QString()).integer(memo(f.DernierMessageXOver)).integer(fl).integer(f.TailleMaxi);
    w.text(f.Formulation).integer(memo(f.PlusGrandNumero)).text(f.Charsets);
    return w.line();
}

namespace {
// Splits on tabs, empties one field and joins again, so every other field keeps its exact text.
// With no such field, or an empty one, the line comes back unchanged. `vide` receives whether a
// non-empty field was found.
QString sansChamp(const QString &line, int champ, bool *vide)
{
    QStringList fields = line.split(u'\t');
    const bool plein = champ >= 0 && champ < fields.size() && !fields[champ].isEmpty();
    if (vide)
        *vide = plein;
    if (!plein)
        return line;
    fields[champ].clear();
    return fields.join(u'\t');
}
} // namespace

// Runs the full reader only to record the password field's index, then blanks that field in the
// original line.
QString sansMotDePasseServeur(const QString &line, int version, bool *vide)
{
    int champ = -1;
    LectureServeur o;
    o.version = version;
    o.champMotDePasse = &champ;
    lireServeur(line, o);
    return sansChamp(line, champ, vide);
}

// sansServeur must match the line's format, or the found index lands one field off.
QString sansMotDePasseForum(const QString &line, int version, bool sansServeur, bool *vide)
{
    int champ = -1;
    LectureForum o;
    o.version = version;
    o.sansServeur = sansServeur;
    o.champMotDePasse = &champ;
    TUnForum f;
    lireForum(line, f, o);
    return sansChamp(line, champ, vide);
}

} // namespace vostrel::registre
