/*
 * Compiles placeholder templates and expands them from a stored message into the caller's string.
 * TModeleBalises cuts a template once into literal runs and placeholders. TMoteurBalises::expand
 * walks those pieces, and valeur writes each placeholder. Decoded authors and subjects come from
 * two-way set-associative caches, and formatted days from a direct-mapped cache.
 * FormatDate::compiler turns the locale's date and time formats into tokens, and ecrireDate
 * replays them. The constructor calls setLocale, and a later locale change empties the day cache.
 */
#include "compose/Balises.h"
#include "shell/Adresses.h"

#include "shell/ResourceString.h"
#include "shell/SystemText.h"
#include "store/Conversations.h"
#include "store/UnMessageMem.h"

#include <QDate>
#include <QHashFunctions>
#include <cmath>

namespace vostrel {

namespace {

// Names in the order of TBalise.
constexpr QStringView kNoms[] = {
    u"NOM",          u"DATE",   u"ID",       u"JOUR",    u"SUJET",    u"HEURE",     u"MAIL",
    u"NUMID",        u"TAILLE", u"NBFILS",   u"IP",      u"TAILLEENTETE", u"DATEHEURE", u"SUJETCHANGE+NOM",
    u"NBLIGNES",     u"IDNEWS", u"NBNONLU",  u"NBNONLU2", u"TAILLECORPS", u"FORUM",   u"FORUMS",
};

// "[SUJETCHANGE+NOM]" inside its own expansion gives nothing: templates come from the user's
// settings and must not recurse for ever.
constexpr int kProfondeurMax = 1;

// Julian day of 1899-12-30, day 0 of the stored dates.
constexpr qint64 kJourJulien0 = 2415019;

// Linear, case-sensitive lookup. Because kNoms follows TBalise's order, the index is the enum
// value. An unknown word gives bTexte, so the caller keeps it as written.
TBalise chercherBalise(QStringView mot)
{
    for (size_t i = 0; i < std::size(kNoms); ++i)
        if (kNoms[i] == mot)
            return TBalise(i);
    return TBalise::bTexte;
}

// These placeholders read one message's own data, so they write nothing when the line stands for
// several messages. Dates, subject, NBFILS and unread counts are still expanded from the message
// given.
bool videPourPlusieurs(TBalise b)
{
    switch (b) {
    case TBalise::bNom:
    case TBalise::bID:
    case TBalise::bMail:
    case TBalise::bNumID:
    case TBalise::bTaille:
    case TBalise::bIP:
    case TBalise::bTailleEntete:
    case TBalise::bNbLignes:
    case TBalise::bIDNews:
    case TBalise::bTailleCorps:
        return true;
    default:
        return false;
    }
}

// Writes digits from the right into a fixed buffer, then zero-pads to largeur digits; the sign
// goes before the padding and is not counted. Example: v = -7, largeur 2 gives "-07". Negating
// through quint64 keeps the smallest qint64 from overflowing, and the p > 1 bounds keep a slot for
// the sign.
void ajouterNombre(QString &out, qint64 v, int largeur = 0)
{
    char16_t buf[24];
    int p = 24;
    const bool negatif = v < 0;
    quint64 u = negatif ? quint64(0) - quint64(v) : quint64(v);
    do {
        buf[--p] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u && p > 1);
    while (24 - p < largeur && p > 1)
        buf[--p] = u'0';
    if (negatif)
        buf[--p] = u'-';
    out.append(QStringView(buf + p, 24 - p));
}

// Kilobytes rounded up, directly followed by "ko".
void ajouterKo(QString &out, qint64 octets)
{
    // Example: 1025 bytes give "2ko", 1024 give "1ko", 0 gives "0ko".
    ajouterNombre(out, octets / 1024 + (octets % 1024 ? 1 : 0));
    out.append(u"ko");
}

// Bytes of a header text (Message-ID) as Latin-1, line breaks and NUL as blanks.
void ajouterOctets(QString &out, QByteArrayView t)
{
    // Each byte becomes the code point of the same value.
    for (char ch : t)
        out.append(ch == '\r' || ch == '\n' || ch == '\0' ? QChar(u' ') : QChar(char16_t(uchar(ch))));
}

// A value from an article may be written into a header or an attribution line.
void sansSautDeLigne(QString &t)
{
    for (QChar &c : t)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
}

// d counts days since day 0, with the time of day as its fraction. Example: 2.75 gives jour 2,
// secondes 64800, and -0.25 gives jour -1, secondes 64800. A fraction that rounds to 86400 seconds
// becomes second 0 of the next day.
void decouperDate(double d, int &jour, int &secondes)
{
    const double f = std::floor(d);
    jour = int(f);
    secondes = int(std::llround((d - f) * 86400.0));
    if (secondes >= 86400) {
        ++jour;
        secondes -= 86400;
    }
}

} // namespace

// ---------------------------------------------------------------- compiled template

TModeleBalises::TModeleBalises(const QString &modele) : m_texte(modele)
{
    const qsizetype n = modele.size();
    qsizetype litteral = 0;  // start of the pending literal run
    qsizetype i = 0;
    const auto litteralJusqua = [&](qsizetype fin) {
        if (fin > litteral)
            m_morceaux.push_back({int32_t(litteral), int32_t(fin - litteral), TBalise::bTexte});
    };
    // Example: in "[[NOM]]" the first "[" is followed by another, so it stays text. The scan
    // restarts at the second one and finds NOM, giving literal "[", placeholder "[NOM]" and
    // literal "]". An unclosed "[" ends the scan, and the rest becomes literal.
    while (i < n) {
        const qsizetype ouvrant = modele.indexOf(u'[', i);
        if (ouvrant < 0)
            break;
        qsizetype j = ouvrant + 1;
        while (j < n && modele[j] != u'[' && modele[j] != u']')
            ++j;
        if (j >= n)
            break;
        if (modele[j] == u'[') {  // another "[" first: this one is text
            i = j;
            continue;
        }
        const TBalise b = chercherBalise(QStringView(modele).sliced(ouvrant + 1, j - ouvrant - 1));
        // litteral moves only past a recognised placeholder, so an unknown bracketed word such as
        // "[X]" stays inside the pending literal run.
        if (b != TBalise::bTexte) {
            litteralJusqua(ouvrant);
            m_morceaux.push_back({int32_t(ouvrant), int32_t(j + 1 - ouvrant), b});
            litteral = j + 1;
        }
        i = j + 1;
    }
    litteralJusqua(n);
}

bool TModeleBalises::utilise(TBalise b) const
{
    for (const Morceau &m : m_morceaux)
        if (m.balise == b)
            return true;
    return false;
}

// ---------------------------------------------------------------- date formats

void TMoteurBalises::FormatDate::compiler(const QString &format, bool sansZone)
{
    jetons.clear();
    douzeHeures = avecDate = false;
    const auto litteral = [this](QStringView t) {
        if (t.isEmpty())
            return;
        if (!jetons.empty() && jetons.back().lettre == 0)
            jetons.back().litteral += t;
        else
            jetons.push_back({0, 0, t.toString()});
    };
    const qsizetype n = format.size();
    // Quoted text is literal: "''" gives one quote, and an unclosed quote runs to the end. A run
    // of one field letter becomes one token whose count is capped at 4. "a" or "A" swallows a
    // following "p" or "P". Adjacent literals merge into one token.
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        if (c == u'\'') {
            const qsizetype fin = format.indexOf(u'\'', i + 1);
            if (fin == i + 1) {
                litteral(u"'");
                i += 2;
                continue;
            }
            litteral(QStringView(format).sliced(i + 1, (fin < 0 ? n : fin) - i - 1));
            i = fin < 0 ? n : fin + 1;
            continue;
        }
        const char16_t u = c.unicode();
        if (u == u'd' || u == u'M' || u == u'y' || u == u'h' || u == u'H' || u == u'm' || u == u's' || u == u'z'
            || u == u't') {
            qsizetype j = i;
            while (j < n && format[j] == c)
                ++j;
            jetons.push_back({u, int8_t(qMin<qsizetype>(j - i, 4)), {}});
            i = j;
            continue;
        }
        if (u == u'a' || u == u'A') {
            const bool paire = i + 1 < n && (format[i + 1] == u'p' || format[i + 1] == u'P');
            jetons.push_back({u, 1, {}});
            i += paire ? 2 : 1;
            continue;
        }
        litteral(QStringView(format).sliced(i, 1));
        ++i;
    }
    // ecrireDate reads these flags to choose 12-hour counting and whether to build a QDate.
    for (const Jeton &j : jetons) {
        douzeHeures = douzeHeures || j.lettre == u'a' || j.lettre == u'A';
        avecDate = avecDate || j.lettre == u'd' || j.lettre == u'M' || j.lettre == u'y';
    }
    if (!sansZone)
        return;
    // The zone of a long time format says nothing about a stored local time.
    std::vector<Jeton> gardes;
    for (Jeton &j : jetons) {
        // Example: "HH:mm:ss t" drops the zone token and trims the blank before it. The emptied
        // literal is removed, so the output ends at the seconds.
        if (j.lettre == u't') {
            if (!gardes.empty() && gardes.back().lettre == 0) {
                gardes.back().litteral = gardes.back().litteral.trimmed();
                if (gardes.back().litteral.isEmpty())
                    gardes.pop_back();
            }
            continue;
        }
        gardes.push_back(std::move(j));
    }
    jetons = std::move(gardes);
}

void TMoteurBalises::ecrireDate(const FormatDate &f, int jour, int secondes, QString &out) const
{
    // Without date fields the QDate stays invalid and no token reads it.
    const QDate date = f.avecDate ? QDate::fromJulianDay(kJourJulien0 + jour) : QDate();
    const bool douze = f.douzeHeures;
    const int heure = secondes / 3600;
    for (const auto &j : f.jetons) {
        switch (j.lettre) {
        case 0:
            out.append(j.litteral);
            break;
        case u'd':
            if (j.nombre >= 3)
                out.append(m_locale.dayName(date.dayOfWeek(), j.nombre == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
            else
                ajouterNombre(out, date.day(), j.nombre);
            break;
        case u'M':
            if (j.nombre >= 3)
                out.append(m_locale.monthName(date.month(), j.nombre == 3 ? QLocale::ShortFormat : QLocale::LongFormat));
            else
                ajouterNombre(out, date.month(), j.nombre);
            break;
        case u'y':
            if (j.nombre == 2)
                ajouterNombre(out, date.year() % 100, 2);
            else
                ajouterNombre(out, date.year(), 4);
            break;
        case u'h':
            // In 12-hour mode hour 0 shows 12 and hour 13 shows 1.
            ajouterNombre(out, douze ? (heure % 12 == 0 ? 12 : heure % 12) : heure, j.nombre);
            break;
        case u'H':
            ajouterNombre(out, heure, j.nombre);
            break;
        case u'm':
            ajouterNombre(out, secondes / 60 % 60, j.nombre);
            break;
        case u's':
            ajouterNombre(out, secondes % 60, j.nombre);
            break;
        case u'z':
            // Stored times carry no milliseconds, so "z" writes "0", or "000" for three or more
            // letters.
            ajouterNombre(out, 0, j.nombre >= 3 ? 3 : 1);
            break;
        case u'a':
        case u'A': {
            const QString t = heure < 12 ? m_locale.amText() : m_locale.pmText();
            out.append(j.lettre == u'a' ? t.toLower() : t.toUpper());
            break;
        }
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- engine

TMoteurBalises::TMoteurBalises()
    : m_auteurs(kTailleCache), m_sujets(kTailleCache), m_auteursRecents(kTailleCache / 2),
      m_sujetsRecents(kTailleCache / 2), m_jours(kTailleCacheJours),
      m_sujetChangeDiff(QStringLiteral("[SUJET]  ([NOM])")), m_sujetChangeIdent(QStringLiteral("([NOM])")),
      m_pasDeSujet(rs("[table24](pas de sujet)"))
{
    // Builds the default locale's formats and weekday names. Before this, the token lists are
    // empty and dates would write nothing.
    setLocale(QLocale());
}

void TMoteurBalises::setSujetChange(const QString &diff, const QString &ident)
{
    // Only the templates change; cached names, subjects and days stay valid.
    m_sujetChangeDiff = TModeleBalises(diff);
    m_sujetChangeIdent = TModeleBalises(ident);
}

void TMoteurBalises::setLocale(const QLocale &locale)
{
    m_locale = locale;
    // The short date keeps any zone token. The long time format drops its zone because the stored
    // times are local.
    m_formatDate.compiler(locale.dateFormat(QLocale::ShortFormat), false);
    m_formatHeure.compiler(locale.timeFormat(QLocale::LongFormat), true);
    // QLocale numbers weekdays 1 (Monday) to 7, and m_nomsJours holds each under that number minus
    // one, as jour reads it.
    for (int i = 0; i < 7; ++i)
        m_nomsJours[size_t(i)] = locale.dayName(i + 1, QLocale::LongFormat);
    // Cached day strings were formatted with the old locale.
    for (EntreeJour &e : m_jours)
        e = EntreeJour();
}

void TMoteurBalises::viderCaches()
{
    // Resetting an entry clears pleine, so the next look-up decodes again through the hooks. The
    // recently-used bytes stay, since they only pick which way is replaced.
    for (EntreeTexte &e : m_auteurs)
        e = EntreeTexte();
    for (EntreeTexte &e : m_sujets)
        e = EntreeTexte();
    for (EntreeJour &e : m_jours)
        e = EntreeJour();
}

TMoteurBalises::EntreeTexte &TMoteurBalises::chercher(std::vector<EntreeTexte> &cache, std::vector<uint8_t> &recents,
                                                      QByteArrayView brut, bool &trouve)
{
    // There are kTailleCache / 2 sets (4096) of two ways each, and set s uses entries 2s and 2s+1.
    // The mask works because kTailleCache is a power of two.
    const size_t ensemble = qHash(brut, 0) & (kTailleCache / 2 - 1);
    for (size_t voie = 0; voie < 2; ++voie) {
        EntreeTexte &e = cache[ensemble * 2 + voie];
        if (e.pleine && e.brut == brut) {
            recents[ensemble] = uint8_t(voie);
            trouve = true;
            return e;
        }
    }
    // The way not used last makes room.
    const size_t voie = recents[ensemble] ^ 1u;
    recents[ensemble] = uint8_t(voie);
    // On a miss the returned entry still holds the evicted value. The caller must overwrite brut,
    // the values and pleine.
    trouve = false;
    return cache[ensemble * 2 + voie];
}

const TMoteurBalises::EntreeTexte &TMoteurBalises::auteur(const TUnMessageMem &m)
{
    // The raw sender bytes are the key, so messages from the same sender reuse the decoded name
    // and address.
    const QByteArrayView brut = m.Emetteur();
    bool trouve = false;
    EntreeTexte &e = chercher(m_auteurs, m_auteursRecents, brut, trouve);
    if (trouve)
        return e;
    e.brut = brut.toByteArray();
    QString nom;
    QString adresse;
    SplitAddress(fromSystemBytes(brut), nom, adresse);
    // A sender without a display name shows the address for [NOM].
    if (nom.isEmpty())
        nom = adresse;
    if (OnDecodeCharset) {
        OnDecodeCharset(nom);
        OnDecodeCharset(adresse);
    }
    sansSautDeLigne(nom);
    sansSautDeLigne(adresse);
    e.valeur = nom;
    e.valeur2 = adresse;
    e.pleine = true;
    return e;
}

const TMoteurBalises::EntreeTexte &TMoteurBalises::sujet(QByteArrayView brut)
{
    bool trouve = false;
    EntreeTexte &e = chercher(m_sujets, m_sujetsRecents, brut, trouve);
    if (trouve)
        return e;
    e.brut = brut.toByteArray();
    QString s = fromSystemBytes(brut);
    // When set, the subject hook replaces plain charset decoding rather than following it.
    if (OnMiseEnFormeSujet)
        OnMiseEnFormeSujet(s);
    else if (OnDecodeCharset)
        OnDecodeCharset(s);
    sansSautDeLigne(s);
    e.valeur = s;
    e.pleine = true;
    return e;
}

const TMoteurBalises::EntreeJour &TMoteurBalises::jour(int j)
{
    // Direct-mapped: the low 8 bits of the day pick the slot, and a different day found there is
    // recomputed in place. The default jour INT32_MIN marks an empty slot.
    EntreeJour &e = m_jours[size_t(j) & (kTailleCacheJours - 1)];
    if (e.jour == j)
        return e;
    e.jour = j;
    e.date.resize(0);
    ecrireDate(m_formatDate, j, 0, e.date);
    // dayOfWeek is 1 to 7, so the index runs from 0 to 6.
    e.nomJour = m_nomsJours[size_t(QDate::fromJulianDay(kJourJulien0 + j).dayOfWeek() - 1)];
    return e;
}

void TMoteurBalises::ecrireHeure(int secondes, QString &out) const
{
    ecrireDate(m_formatHeure, 0, secondes, out);
}

bool TMoteurBalises::memeSujet(const TUnMessageMem &m, const TUnMessageMem &autre)
{
    // True when s equals o, or when s is exactly re followed by o. Only s may carry the prefix,
    // and case matters. Example: "Re: Foo" against "Foo" matches, but "Foo" against "Re: Foo" does
    // not.
    const auto egalOuRe = [](auto s, auto o, auto re) {
        return s == o || (s.size() == o.size() + re.size() && s.startsWith(re) && s.sliced(re.size()) == o);
    };
    const QByteArrayView s = m.Sujet();
    const QByteArrayView o = autre.Sujet();
    // Raw bytes are compared first, so the subject cache is consulted only when they differ.
    if (egalOuRe(s, o, QByteArrayView("Re: ")))
        return true;
    // Two look-ups may share a cache slot: the first value is copied before the second.
    const QString hs = sujet(s).valeur;
    const QString &ho = sujet(o).valeur;
    return egalOuRe(QStringView(hs), QStringView(ho), QStringView(u"Re: "));
}

void TMoteurBalises::expand(const TModeleBalises &modele, const TContexteBalises &contexte, QString &out)
{
    // resize(0) empties out but keeps its capacity, so repeated expansions into one string do not
    // reallocate.
    out.resize(0);
    ecrire(modele, contexte, out, 0);
}

QString TMoteurBalises::ExpandPlaceholders(const QString &modele, const TContexteBalises &contexte)
{
    QString out;
    // The template is compiled on every call. A caller expanding one template many times can
    // compile it once and use expand.
    expand(TModeleBalises(modele), contexte, out);
    return out;
}

void TMoteurBalises::ecrire(const TModeleBalises &modele, const TContexteBalises &c, QString &out, int profondeur)
{
    const QStringView texte(modele.m_texte);
    for (const TModeleBalises::Morceau &m : modele.m_morceaux) {
        if (m.balise == TBalise::bTexte)
            out.append(texte.sliced(m.debut, m.longueur));
        else if ((m.balise == TBalise::bForum || m.balise == TBalise::bForums) && !c.avecForum)
            out.append(texte.sliced(m.debut, m.longueur));
        else
            valeur(m.balise, c, out, profondeur);
    }
}

void TMoteurBalises::valeur(TBalise b, const TContexteBalises &c, QString &out, int profondeur)
{
    // Forum values do not depend on the message, so they are written even without one.
    if (b == TBalise::bForum) {
        out.append(c.forum);
        return;
    }
    if (b == TBalise::bForums) {
        out.append(c.forums);
        return;
    }
    const TUnMessageMem *x = c.message;
    if (!x || (c.plusieurs && videPourPlusieurs(b)))
        return;
    // A stored date of 0 means no date, and the date and time placeholders then write nothing.
    const bool aDate = x->Date != 0;
    int jourMessage = 0;
    int secondes = 0;
    if (aDate)
        decouperDate(x->Date, jourMessage, secondes);
    switch (b) {
    case TBalise::bNom:
        out.append(auteur(*x).valeur);
        break;
    case TBalise::bMail:
        out.append(auteur(*x).valeur2);
        break;
    case TBalise::bDate:
        if (aDate)
            out.append(jour(jourMessage).date);
        break;
    case TBalise::bJour:
        if (aDate)
            out.append(jour(jourMessage).nomJour);
        break;
    case TBalise::bHeure:
        if (aDate)
            ecrireHeure(secondes, out);
        break;
    case TBalise::bDateHeure:
        if (aDate) {
            out.append(jour(jourMessage).date);
            out.append(u' ');
            ecrireHeure(secondes, out);
        }
        break;
    case TBalise::bID:
        ajouterOctets(out, x->MessageID());
        break;
    case TBalise::bIDNews:
        out.append(u"<news:");
        // Writes the Message-ID without its first byte after "<news:". An empty ID gives "<news:"
        // alone.
        ajouterOctets(out, x->MessageID().sliced(qMin<qsizetype>(1, x->MessageID().size())));
        break;
    case TBalise::bSujet: {
        const QString &s = sujet(x->Sujet()).valeur;
        QStringView v = s.isEmpty() ? QStringView(m_pasDeSujet) : QStringView(s);
        // An empty subject shows m_pasDeSujet. For several messages, a leading "re:" in any case
        // and the blanks after it are removed, so "RE:  Foo" gives "Foo".
        if (c.plusieurs && v.size() >= 3 && v.first(3).compare(u"re:", Qt::CaseInsensitive) == 0) {
            v = v.sliced(3);
            while (!v.isEmpty() && v.front() == u' ')
                v = v.sliced(1);
        }
        out.append(v);
        break;
    }
    case TBalise::bNumID:
        ajouterNombre(out, x->Numero);
        break;
    case TBalise::bTaille:
        // A negative size shows "0ko".
        ajouterKo(out, qMax(0, x->Taille));
        break;
    case TBalise::bTailleCorps:
        // The body size is the total minus the header, written only when positive.
        if (x->Taille - int(x->TailleEntete) > 0)
            ajouterKo(out, x->Taille - int(x->TailleEntete));
        break;
    case TBalise::bTailleEntete:
        if (x->TailleEntete)
            ajouterNombre(out, x->TailleEntete);
        break;
    case TBalise::bNbLignes:
        ajouterNombre(out, x->NbLigne);
        break;
    case TBalise::bNbFils:
        // A line for several messages shows "(multi)". A root (Pere < 0) shows its stored reply
        // count. Any other message shows the context's nbReponses, and nothing when that is below
        // 1.
        if (c.plusieurs)
            out.append(u"(multi)");
        else if (x->Pere < 0)
            ajouterNombre(out, x->NbFils);
        else if (c.nbReponses >= 1)
            ajouterNombre(out, c.nbReponses);
        break;
    case TBalise::bIP:
        if (x->IP) {
            for (int i = 0; i < 4; ++i) {
                if (i)
                    out.append(u'.');
                ajouterNombre(out, (x->IP >> (8 * i)) & 0xff);
            }
        }
        break;
    case TBalise::bNbNonLu:
    case TBalise::bNbNonLu2: {
        int n = c.nbNonLu;
        // -1 asks conversations for the count; without conversations the count is 0.
        if (n < 0)
            n = c.conversations ? c.conversations->NbNonLuSousArbre(const_cast<TUnMessageMem &>(*x)) : 0;
        // NBNONLU2 leaves out the message itself when it is unread, so 3 unread including itself
        // gives 2. Only positive counts are written.
        if (b == TBalise::bNbNonLu2 && !x->Lu)
            --n;
        if (n > 0)
            ajouterNombre(out, n);
        break;
    }
    case TBalise::bSujetChangeNom:
        // This expands only from the top level, so a nested "[SUJETCHANGE+NOM]" inside either
        // template writes nothing. Without autre the "different" template is used.
        if (profondeur < kProfondeurMax) {
            const bool meme = c.autre && memeSujet(*x, *c.autre);
            ecrire(meme ? m_sujetChangeIdent : m_sujetChangeDiff, c, out, profondeur + 1);
        }
        break;
    default:
        break;
    }
}

} // namespace vostrel
