// The placeholder engine over a stored message: every placeholder, the scanning rules, several
// messages, no message, no date, the subject-change template and its bounded recursion, values
// that carry placeholders or line breaks, and expansion into the caller's buffer.
#include "compose/Balises.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/DateUtil.h"
#include "store/UnMessageMem.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// One charset set, loaded on the first call and shared by every test.
TEncodageDecodage &charsets()
{
    static TEncodageDecodage conv = [] {
        TEncodageDecodage c;
        c.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        return c;
    }();
    return conv;
}

struct Moteur : TMoteurBalises {
    Moteur()
    {
        // Encoded words are decoded through this hook and subjects are normalised through the next
        // one, which is how "Re: Re: sujet commun" becomes "sujet commun" in [SUJET].
        OnDecodeCharset = [](QString &t) { t = charsets().DecodeHeader(t); };
        OnMiseEnFormeSujet = [](QString &s) { s = charsets().NormaliseSubject(s, false, false); };
        // The French locale gives "mardi" for [JOUR] and the day/month/year order of [DATE].
        setLocale(QLocale(QLocale::French, QLocale::France));
    }
    QString operator()(const char *modele, const TContexteBalises &c)
    {
        return ExpandPlaceholders(QString::fromUtf8(modele), c);
    }
};

// A stored message with every field that a placeholder reads; the default subject and From are
// encoded words in two different charsets.
TUnMessageMem message(QByteArrayView sujet = "=?iso-8859-1?q?Caf=E9_cr=E8me?=",
                      QByteArrayView from = "=?utf-8?q?Ren=C3=A9e_=C3=89?= <renee@ex.fr>")
{
    TUnMessageMem m;
    m.Numero = 42;
    m.NbFils = 3;
    m.NbLigne = 12;
    m.Taille = 1500;
    m.TailleEntete = 700;
    // Packed low byte first, which [IP] reads back as 1.2.3.4.
    m.IP = 1u | 2u << 8 | 3u << 16 | 4u << 24;
    m.Date = dates::toDays(QDateTime(QDate(2026, 12, 8), QTime(14, 5, 9)));  // a Tuesday
    // Message-ID, subject, From, and an empty last field.
    m.Textes.setAll("<abc@ex.fr>", sujet, from, {});
    return m;
}

} // namespace

TEST(Balises, EveryPlaceholderOfAMessage)
{
    Moteur e;
    const TUnMessageMem m = message();
    TContexteBalises c;
    c.message = &m;
    // In the scanning row, "[[NOM]]" gives "[Renée É]": the first "[" meets another "[" before any
    // "]", so scanning restarts at the second one and the outer brackets stay as text.
    const struct {
        const char *modele;
        const char *attendu;
    } cas[] = {
        {"[NOM] a écrit :", "Renée É a écrit :"},
        {"[MAIL]|[ID]|[IDNEWS]|[NUMID]", "renee@ex.fr|<abc@ex.fr>|<news:abc@ex.fr>|42"},
        {"[DATE]|[HEURE]|[JOUR]|[DATEHEURE]", "08/12/2026|14:05:09|mardi|08/12/2026 14:05:09"},
        {"[TAILLE]|[TAILLEENTETE]|[TAILLECORPS]|[NBLIGNES]|[IP]|[NBFILS]", "2ko|700|1ko|12|1.2.3.4|3"},
        {"Re: [SUJET]", "Re: Café crème"},
        // Scanning: "[" then "]" before any other "["; unknown words and other cases stay.
        {"[[NOM]] [FOO] [nom] [NOM [ID", "[Renée É] [FOO] [nom] [NOM [ID"},
        {"[FORUM] [FORUMS]", "[FORUM] [FORUMS]"},  // only attribution lines fill them
        {"", ""},
        {"sans balise", "sans balise"},
    };
    for (const auto &k : cas)
        EXPECT_EQ(e(k.modele, c), QString::fromUtf8(k.attendu)) << k.modele;

    // Sizes in kilobytes rounded up; an empty body or header size gives nothing.
    const struct {
        // Worked rows: 1500 bytes divided by 1024 is 1.46, rounded up to 2ko. With the 700-byte
        // header set earlier, the body is 800 bytes, which gives 1ko. With 900 and 900 the body is
        // 0 and gives nothing.
        int taille, entete;
        const char *attendu;
    } tailles[] = {{1500, 0, "2ko||2ko"}, {2048, 1024, "2ko|1024|1ko"}, {0, 0, "0ko||"}, {900, 900, "1ko|900|"}};
    // Each row starts from a fresh message, so only the two sizes change.
    for (const auto &t : tailles) {
        TUnMessageMem x = message();
        x.Taille = t.taille;
        x.TailleEntete = uint16_t(t.entete);
        c.message = &x;
        EXPECT_EQ(e("[TAILLE]|[TAILLEENTETE]|[TAILLECORPS]", c), QString::fromUtf8(t.attendu)) << t.taille;
    }
}

TEST(Balises, SeveralMessagesNoMessageNoDateAndCounts)
{
    Moteur e;
    const TUnMessageMem m = message("Re: Re: sujet commun");
    TContexteBalises c;
    c.message = &m;
    // With several messages, the per-message fields are empty and [NBFILS] is "(multi)", while the
    // normalised subject and the date remain.
    c.plusieurs = true;
    EXPECT_EQ(e("[NOM]|[MAIL]|[ID]|[SUJET]|[NBFILS]|[DATE]|[TAILLE]|[IP]|[NUMID]", c),
              QStringLiteral("|||sujet commun|(multi)|08/12/2026|||"));

    // With no message at all, the message fields expand to nothing, and [FORUM] is filled because
    // avecForum is set.
    TContexteBalises rien;
    rien.avecForum = true;
    rien.forum = QStringLiteral("fr.test");
    EXPECT_EQ(e("[NOM] a écrit le [DATE] [FOO] dans [FORUM]", rien), QStringLiteral(" a écrit le  [FOO] dans fr.test"));

    TUnMessageMem sansDate = message();
    // A zero Date empties every date and time placeholder.
    sansDate.Date = 0;
    c = {};
    c.message = &sansDate;
    EXPECT_EQ(e("[NOM], [DATE] à [HEURE] ([JOUR]) [DATEHEURE].", c), QStringLiteral("Renée É,  à  () ."));

    // Unread replies (the message itself counted when unread), replies of an answer.
    TUnMessageMem x = message();
    // Row traces: an unread root with 3 unread gives [NBNONLU2] 2, leaving itself out; when it is
    // read, it gives 3. A message with Pere 7 has no [NBNONLU2], and its [NBFILS] comes from
    // nbReponses: empty at 0, 2 at 2. A zero nbNonLu gives an empty [NBNONLU].
    c.message = &x;
    const struct {
        int nonLu;
        bool lu;
        int pere, reponses;
        const char *attendu;
    } comptes[] = {
        {3, false, -1, 0, "3|2|3"}, {3, true, -1, 0, "3|3|3"}, {1, false, 7, 0, "1||"}, {0, true, 7, 2, "||2"},
    };
    for (const auto &k : comptes) {
        x.Lu = k.lu;
        x.Pere = k.pere;
        c.nbNonLu = k.nonLu;
        c.nbReponses = k.reponses;
        EXPECT_EQ(e("[NBNONLU]|[NBNONLU2]|[NBFILS]", c), QString::fromUtf8(k.attendu)) << k.nonLu << k.lu << k.pere;
    }
}

TEST(Balises, SubjectChangeTemplateComparesBeforeAndAfterTheHookAndStaysBounded)
{
    Moteur e;
    // The answered message; each row's subject is compared with its subject after both are decoded
    // and normalised.
    const TUnMessageMem autre = message("=?utf-8?q?Caf=C3=A9_cr=C3=A8me?=");
    const struct {
        const char *sujet;
        const char *attendu;
    } cas[] = {
        {"=?utf-8?q?Caf=C3=A9_cr=C3=A8me?=", "(Renée É)"},                // the same bytes
        {"Re: =?utf-8?q?Caf=C3=A9_cr=C3=A8me?=", "(Renée É)"},           // "Re: " and the same bytes
        {"Re: =?iso-8859-1?q?Caf=E9_cr=E8me?=", "(Renée É)"},            // the same once decoded
        {"RE: RE: Caf\xc3\xa9 cr\xc3\xa8me", "(Renée É)"},                // the same once normalised
        {"Autre chose", "Autre chose  (Renée É)"},
    };
    // When the subjects match, only the name part is given; otherwise the current subject comes
    // first, followed by two spaces.
    for (const auto &k : cas) {
        const TUnMessageMem m = message(k.sujet);
        TContexteBalises c;
        c.message = &m;
        c.autre = &autre;
        EXPECT_EQ(e("[SUJETCHANGE+NOM]", c), QString::fromUtf8(k.attendu)) << k.sujet;
    }
    // Without the message answered: the "different" template.
    const TUnMessageMem m = message();
    TContexteBalises c;
    c.message = &m;
    EXPECT_EQ(e("[SUJETCHANGE+NOM]", c), QStringLiteral("Café crème  (Renée É)"));

    // A template that names itself is expanded one level deep, not for ever.
    e.setSujetChange(QStringLiteral("<[SUJETCHANGE+NOM][NOM][SUJETCHANGE+NOM]>"), QStringLiteral("[SUJETCHANGE+NOM]"));
    // The first template given to setSujetChange is the one used without an answered message. Its
    // inner [SUJETCHANGE+NOM] expand to nothing, so each outer one gives "<Renée É>".
    EXPECT_EQ(e("[SUJETCHANGE+NOM][SUJETCHANGE+NOM]", c), QStringLiteral("<Renée É><Renée É>"));
}

TEST(Balises, ValuesFromTheArticleAreNeitherScannedAgainNorLineBreaking)
{
    Moteur e;
    // This template uses [SUJET] and [NOM], so the second check also shows inserted values passing
    // through a template unscanned.
    e.setSujetChange(QStringLiteral("[SUJET] / [NOM]"), QStringLiteral("[NOM]"));
    // The subject carries placeholder text and an encoded CR, LF and NUL; the From name carries an
    // encoded CR LF, and the address a raw one.
    const TUnMessageMem m = message("[NOM] [SUJETCHANGE+NOM] [FORUM] =?utf-8?q?a=0D=0Ab=00c?=",
                                    "=?utf-8?q?Evil=0D=0ABcc:_x?= <e@x\r\n>");
    TContexteBalises c;
    c.message = &m;
    c.avecForum = true;
    c.forum = QStringLiteral("[NOM]");
    // Inserted text stays literal, and each CR, LF or NUL becomes a space: "a" CR LF "b" NUL "c"
    // gives "a  b c". The line break after the address is dropped.
    EXPECT_EQ(e("[SUJET]|[FORUM]|[NOM]|[MAIL]", c), QStringLiteral("[NOM] [SUJETCHANGE+NOM] [FORUM] a  b c|[NOM]|Evil  Bcc: x|e@x"));
    EXPECT_EQ(e("[SUJETCHANGE+NOM]", c), QStringLiteral("[NOM] [SUJETCHANGE+NOM] [FORUM] a  b c / Evil  Bcc: x"));
}

TEST(Balises, ExpandsIntoTheCallersBufferWithoutGrowingIt)
{
    Moteur e;
    // The column template is parsed once and reused for every expansion.
    const TModeleBalises colonne(QStringLiteral("[NOM] [DATE] [HEURE] [TAILLE] [NBLIGNES]"));
    std::vector<TUnMessageMem> messages;
    for (int i = 0; i < 50; ++i) {
        TUnMessageMem m = message();
        const QByteArray auteur = "Auteur " + QByteArray::number(i % 7) + " <a@b>";
        m.Textes.setAll("<x@y>", "s", auteur, {});
        m.Date += i * 0.37;
        m.Taille = 1000 * i;
        messages.push_back(std::move(m));
    }
    QString out;
    // Reserves capacity for 200 characters; the data pointer is kept to prove that expand reuses
    // this buffer.
    out.reserve(200);
    const QChar *tampon = out.constData();
    TContexteBalises c;
    // Two rounds over 50 messages with different authors, dates and sizes, and the buffer address
    // never changes.
    for (int tour = 0; tour < 2; ++tour)
        for (const TUnMessageMem &m : messages) {
            c.message = &m;
            e.expand(colonne, c, out);
            EXPECT_EQ(out.constData(), tampon);
        }
    c.message = &messages[3];
    e.expand(colonne, c, out);
    // For messages[3], the author number is 3 % 7 = 3, and the date moves by 1.11 days; the extra
    // 0.11 day is 2 h 38 min 24 s, which turns 14:05:09 into 16:43:33. The 3000 bytes round up to
    // 3ko.
    EXPECT_EQ(out, QStringLiteral("Auteur 3 09/12/2026 16:43:33 3ko 12"));
}
