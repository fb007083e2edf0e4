// The composition state: subjects, References limit, follow-up targets, quoting, reflow,
// Reformat, mailto links, the pre-send checks in their order and the send itself.
#include "compose/CancelLock.h"
#include "compose/Composition.h"
#include "compose/Signatures.h"
#include "plugins/CrochetsPlugins.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/Options.h"
#include "store/MonServeur.h"

#include "../store/RegistryFixture.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;
using namespace vostrel::composition;

namespace {

// Reads a test data file from the compose fixture folder; a file that fails to open is reported
// under its name, and the empty bytes that `readAll` then gives are still returned, so the test
// goes on and fails on its own checks.
QByteArray fixture(const char *nom)
{
    QFile f(fixturePath(QStringLiteral("compose/") + QString::fromLatin1(nom)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nom;
    return f.readAll();
}

// A registry with one server and two forums, the default identity, signatures and one composition
// built on them. Each test makes its own instance, so a change to the options or to the registry
// never reaches another test.
struct Fixture {
    RegistryRoot r;
    Options options;
    TEncodageDecodage charsets;
    TUnForum *forum = nullptr;
    std::unique_ptr<TSignatures> sig;
    std::unique_ptr<TComposition> c;

    Fixture()
    {
        // The charset tables are loaded first, because both the composition and every source
        // article read through `source` need them.
        charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        r.reg->setActive(true);
        TUnServeur s;
        s.Adresse = QStringLiteral("news.example");
        // The server asks for both a default signature and a default attribution line, which is
        // where the reply tests get their "Zoé" signature and the "[NOM] a écrit :" line.
        s.SignatureDefaut = s.FormulationDefaut = true;
        r.reg->EnregistrerServeur(2, s, false);
        forum = r.reg->CreerForum(2, QStringLiteral("fr.test.compo"));
        r.reg->CreerForum(2, QStringLiteral("fr.test.autre"));
        TUnServeur &d = r.reg->ServeurDefaut();
        d.Nom = QStringLiteral("Zoé Écrivain");
        d.Email = QStringLiteral("zoe@example.org");
        // Random choice is turned off for both signature and attribution, so the composed text can
        // be compared exactly.
        d.SignatureAleatoire = false;
        d.Signature = QStringLiteral("Zoé");
        d.FormulationAleatoire = false;
        d.Formulation = QStringLiteral("[NOM] a écrit :");
        sig = std::make_unique<TSignatures>(*r.reg, &options);
        c = std::make_unique<TComposition>(*r.reg, charsets, sig.get());
        // The settings are copied from the options once, here; a test that changes an option
        // afterwards must call `depuis` again to see it.
        c->reglages = TReglagesComposition::depuis(options);
    }
    // Parses a fixture file into a source article with no folder for its attached files.
    TArticleSource source(const char *nom) { return TArticleSource::lire(fixture(nom), charsets, QString()); }
};

// Turns UTF-8 literals into a QStringList, so the accented expected lines can be written inline.
QStringList lignes(std::initializer_list<const char *> l)
{
    QStringList out;
    for (const char *s : l)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

TEST(Composition, Subjects)
{
    TEncodageDecodage cs;
    struct Cas {
        const char *source, *reponse, *transfert;
    };
    // Each row gives a source subject and the reply and forward subjects it must give. Prefixes
    // are dropped in any letter case and any number, with or without a blank after the colon. An
    // empty reply subject becomes "(pas de sujet)", and a CR LF inside the subject is removed
    // rather than kept as a header break.
    const Cas cas[] = {
        {"RE: Re: Bonjour", "Re: Bonjour", "Fw: Bonjour"},
        {"Fw:Salut", "Re: Salut", "Fw: Salut"},
        {"Re: Re: x", "Re: x", "Fw: x"},
        {"", "Re: (pas de sujet)", "Fw: "},
        {"Re:", "Re: (pas de sujet)", "Fw: Re: (pas de sujet)"},
        {"Fw: Re: y", "Re: y", "Fw: y"},
        {"Sujet\r\nBcc: x", "Re: SujetBcc: x", "Fw: SujetBcc: x"},
    };
    for (const Cas &k : cas) {
        EXPECT_EQ(sujetReponse(QString::fromUtf8(k.source), cs), QString::fromUtf8(k.reponse)) << k.source;
        EXPECT_EQ(sujetTransfert(QString::fromUtf8(k.source), cs), QString::fromUtf8(k.transfert)) << k.source;
    }
}

TEST(Composition, ReferencesLimitKeepsFirstAndNewestIds)
{
    // The limit on the length of the References value.
    const int maxi = 400;
    const auto liste = [](int n) {
        QStringList ids;
        for (int i = 0; i < n; ++i)
            ids << QStringLiteral("<id%1.abcdefgh@example.net>").arg(i, 3, 10, QChar(u'0'));
        return ids.join(u' ');
    };
    // Each ID is 27 characters plus a blank: 14 IDs = 391 characters, 13 = 363.
    for (int n : {13, 14, 15, 40}) {
        const QString refs = liste(n);
        const QString r = limiterReferences(refs, maxi);
        SCOPED_TRACE(n);
        // The threshold is maxi - 12 = 388 characters, and only the 13-ID list falls under it;
        // that list must come back unchanged.
        if (refs.size() < maxi - 12) {
            EXPECT_EQ(r, refs);
            continue;
        }
        // A limited list must fit in 386 characters.
        EXPECT_LE(r.size(), maxi - 14);
        // The first ID is always kept, followed by three blanks that mark where IDs were left out,
        // and then the newest IDs.
        EXPECT_TRUE(r.startsWith(QStringLiteral("<id000.abcdefgh@example.net>   <"))) << r.toStdString();
        // The last, newest ID must survive the cut.
        EXPECT_TRUE(r.endsWith(QStringLiteral("<id%1.abcdefgh@example.net>").arg(n - 1, 3, 10, QChar(u'0'))));
        // Everything after the three-blank mark must be an exact tail of the original list, so no
        // ID is ever cut in half.
        EXPECT_TRUE(refs.endsWith(r.mid(r.indexOf(QStringLiteral("   ")) + 3)));  // a whole tail of IDs
    }
    // A CR LF between IDs is removed with no blank put in its place.
    EXPECT_EQ(limiterReferences(QStringLiteral("<a@b>\r\n<c@d>"), maxi), QStringLiteral("<a@b><c@d>"));
}

TEST(Composition, FollowupTargets)
{
    using E = std::vector<std::pair<const char *, const char *>>;
    const QString ici = QStringLiteral("fr.ici");
    struct Cas {
        E entetes;
        const char *destination;
        TTeinte teinte;
        bool mail;
    };
    // A single group gives the normal tint and several groups give green. An explicit Followup-To
    // gives blue and becomes the destination. A "poster" Followup-To, matched with the header name
    // in any case, sets the author-wants-mail flag and leaves the destination on Newsgroups. With
    // no headers at all, the current forum is used.
    const Cas cas[] = {
        {E{{"Newsgroups", "fr.ici"}}, "fr.ici", TTeinte::Normale, false},
        {E{{"Newsgroups", "fr.ici,fr.la"}}, "fr.ici,fr.la", TTeinte::Verte, false},
        {E{{"Newsgroups", "fr.ici"}, {"Followup-To", "fr.la"}}, "fr.la", TTeinte::Bleue, false},
        {E{{"followup-to", "Poster"}, {"Newsgroups", "fr.ici"}}, "fr.ici", TTeinte::Bleue, true},
        {E{{"Newsgroups", "fr.ici\r\nX: y"}}, "fr.iciX: y", TTeinte::Verte, false},
        {E{}, "fr.ici", TTeinte::Normale, false},
    };
    for (const Cas &k : cas) {
        QList<QPair<QString, QString>> e;
        for (const auto &[nom, valeur] : k.entetes)
            e.append({QString::fromUtf8(nom), QString::fromUtf8(valeur).replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"))});
        // The second argument is the group the article is read in, used when no Newsgroups header
        // is found.
        const TCibleSuivi c = cibleSuivi(e, ici);
        EXPECT_EQ(c.destination, QString::fromUtf8(k.destination));
        EXPECT_EQ(c.teinte, k.teinte) << k.destination;
        EXPECT_EQ(c.auteurVeutMail, k.mail);
    }
}

TEST(Composition, ReplyFromFixture)
{
    Fixture f;
    TArticleSource s = f.source("reponse.eml");
    // Opening in reply mode fills the subject, references, destination, recipient and body from
    // the source article and the default identity.
    f.c->Ouvrir(mcReponse, f.forum, &s);
    EXPECT_EQ(f.c->Sujet, QStringLiteral("Re: Bonjour"));
    // The source's own Message-ID is appended after its References.
    EXPECT_EQ(f.c->References,
              QStringLiteral("<racine@example.net> <milieu@example.net> <source.1@example.net>"));
    EXPECT_EQ(f.c->Destination, QStringLiteral("fr.test.compo"));
    EXPECT_EQ(f.c->Destinataire, QStringLiteral("reponses@example.net"));
    EXPECT_EQ(f.c->FromNom, QStringLiteral("Zoé Écrivain"));
    // Attribution, quote (first empty line, marker line and trailing empties gone), one break.
    EXPECT_EQ(f.c->Texte, QStringLiteral("Hélène Dupré a écrit :\r\n"
                                         "> Première ligne du texte.\r\n>\r\n>> Citation déjà là\r\n"
                                         ">>> plus profonde\r\n> Dernière ligne.\r\n"));
    // The signature is held apart from the body, not appended to `Texte`.
    EXPECT_EQ(f.c->Signature, QStringLiteral("Zoé"));
    // The window title joins the mode's label and the subject.
    EXPECT_EQ(f.c->Legende(), QStringLiteral("Réponse - Sujet : Re: Bonjour"));
}

// What each mode takes from the same source article.
TEST(Composition, OpenByMode)
{
    struct Cas {
        int mode;
        const char *sujet, *destination, *references, *debutTexte;
        TTeinte teinte;
    };
    const char *refs = "<racine@example.net> <milieu@example.net>";
    // Supersedes and edition keep the subject exactly as received, including its "RE: Re:"
    // prefixes. Supersedes also opens the body with a line naming the superseded ID. Both forwards
    // clear the destination and get the green tint, while the forward without quoting also drops
    // the references and keeps the text unquoted.
    const Cas cas[] = {
        {mcSupersedes, "RE: Re: Bonjour", "fr.test.compo", refs, "(supersedes <ancien@example.net>)\r\n\r\nPremière", TTeinte::Normale},
        {mcEdition, "RE: Re: Bonjour", "fr.test.compo", refs, "Première ligne du texte.", TTeinte::Normale},
        {mcTransfert, "Fw: Bonjour", "", refs, "Hélène Dupré a écrit :\r\n> Première", TTeinte::Verte},
        {mcTransfertSansCitation, "Fw: Bonjour", "", "", "Première ligne du texte.\r\n\r\n> Citation", TTeinte::Verte},
    };
    for (const Cas &k : cas) {
        Fixture f;
        TArticleSource s = f.source("reponse.eml");
        f.c->Ouvrir(k.mode, f.forum, &s, QStringLiteral("<ancien@example.net>"));
        SCOPED_TRACE(k.mode);
        EXPECT_EQ(f.c->Sujet, QString::fromUtf8(k.sujet));
        EXPECT_EQ(f.c->Destination, QString::fromUtf8(k.destination));
        EXPECT_EQ(f.c->References, QString::fromUtf8(k.references));
        EXPECT_EQ(f.c->TeinteDestination, k.teinte);
        EXPECT_TRUE(f.c->Texte.startsWith(QString::fromUtf8(k.debutTexte))) << f.c->Texte.toStdString();
        EXPECT_EQ(f.c->Supersedes.isEmpty(), k.mode != mcSupersedes);
    }
    // A re-edited e-mail (no Newsgroups) comes back as an e-mail to its recipient.
    Fixture f;
    TArticleSource s = f.source("reponse.eml");
    // Removing Newsgroups makes the source look like a mail, so the edition falls back to mail to
    // its To address.
    s.entetes.removeIf([](const auto &e) { return e.first == QStringLiteral("Newsgroups"); });
    s.entetes.append({QStringLiteral("To"), QStringLiteral("ami@example.net\r\nBcc: x@y.z")});
    f.c->Ouvrir(mcEdition, f.forum, &s);
    EXPECT_EQ(f.c->Genre, TGenreDestination::Email);
    // The CR LF in To is removed, so the injected "Bcc:" stays part of a single address value.
    EXPECT_EQ(f.c->Destinataire, QStringLiteral("ami@example.netBcc: x@y.z"));
    EXPECT_EQ(f.c->Legende(), QStringLiteral("Mail (Vostrel)"));
}

TEST(Composition, QuotingOptions)
{
    // Eight source lines; the last holds only blanks and is dropped in every case below, which is
    // why the expected lists have seven lines.
    const QStringList source = lignes({"a", "", "> b", ">> c", ">>> d", "", "e", "  "});
    struct Cas {
        const char *nom;
        int mode;
        bool pasQuoterVide;
        int style;  // with SupprimerQuotageReponse
        QStringList attendu;
    };
    // Each line gets one more ">" in front. A quoted line gets it with no blank, ">" + "> b"
    // giving ">> b", while an unquoted line gets "> ".
    const Cas cas[] = {
        {"reply", mcReponse, false, 0, lignes({"> a", ">", ">> b", ">>> c", ">>>> d", ">", "> e"})},
        {"blank stays blank", mcReponse, true, 0, lignes({"> a", "", ">> b", ">>> c", ">>>> d", "", "> e"})},
        // Depth above 1 removed, and the empty line right after them.
        {"deep quotes removed", mcReponse, false, 2, lignes({"> a", ">", ">> b", "> e"})},
        {"forward unquoted", mcTransfertSansCitation, false, 0, lignes({"a", "", "> b", ">> c", ">>> d", "", "e"})},
    };
    for (const Cas &k : cas) {
        TParamsCitation p;
        p.mode = k.mode;
        p.reglages.pasQuoterLigneVide = k.pasQuoterVide;
        // Removal of deeper quotes is switched on only together with a style above zero.
        p.reglages.supprimerQuotageReponse = k.style > 0;
        p.reglages.styleFormatage = k.style;
        EXPECT_EQ(citer(source, p), k.attendu) << k.nom;
    }
    // Re-editing keeps trailing lines.
    TParamsCitation edition;
    edition.mode = mcEdition;
    // In edition the lines are returned unchanged in count: the empty trailing line is kept,
    // giving 2 lines.
    EXPECT_EQ(citer(lignes({"x", ""}), edition).size(), 2);
}

TEST(Composition, FlowedSourceRewrappedAtQuotedWidth)
{
    Fixture f;
    TArticleSource s = f.source("flowed.eml");
    // The fixture is sent as format=flowed, so its soft-broken lines are joined back into
    // paragraphs before quoting.
    ASSERT_TRUE(s.flowed);
    // The width used for quoted lines; it is set before `Ouvrir`, which is the step that reads it.
    f.c->reglages.largeurCitation = 50;
    f.c->Ouvrir(mcReponse, f.forum, &s);
    const QStringList l = lignesDe(f.c->Texte);
    ASSERT_GE(l.size(), 4);
    for (const QString &x : l.mid(1))
        EXPECT_LE(x.size(), 51) << x.toStdString();  // the width and a soft-break blank
    // The paragraph was joined before being cut: no short fragment before the end.
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("> Un long paragraphe")));
    // A second line longer than 30 characters shows that the paragraph was refilled, not merely
    // cut after each source line.
    EXPECT_GT(l[2].size(), 30);
    EXPECT_TRUE(l[1].endsWith(u' '));  // soft break kept (EnvoiFormatFlowed)
    EXPECT_TRUE(f.c->AuteurVeutMail);  // Followup-To: poster
}

TEST(Composition, ReformatReflowsQuotedParagraph)
{
    TReglagesComposition r;
    r.largeur = 50;
    r.largeurCitation = 50;
    // Without flowed sending, the rewrapped lines carry no trailing soft-break blank, so they
    // compare exactly.
    r.flowed = false;
    const QStringList avant =
        lignes({"> Une ligne citée beaucoup trop longue pour la largeur choisie ici", "> suite courte",
                "Texte non cité qui est long lui aussi et qui doit rester tel quel sans coupure"});
    // The second argument turns automatic wrapping on. The quoted paragraph is joined with its
    // short follow-up line and rewrapped at 50 columns, while the long unquoted line is left as it
    // is.
    const QStringList apres = reformater(avant, true, false, r);
    EXPECT_EQ(apres, lignes({"> Une ligne citée beaucoup trop longue pour la",
                             "> largeur choisie ici suite courte",
                             "Texte non cité qui est long lui aussi et qui doit rester tel quel sans coupure"}));
    // Plus: a separator where the depth changes between quoted lines, a lone ">" emptied.
    r.pasQuoterLigneVide = true;
    // With the third argument set, a line is inserted where the depth changes, here ">>" going
    // from depth 1 to 2. With `pasQuoterLigneVide` on, a lone ">" becomes an empty line.
    EXPECT_EQ(reformater(lignes({"> a", ">> b", ">", "c"}), true, true, r), lignes({"> a", ">>", ">> b", "", "c"}));
    r.pasQuoterLigneVide = false;
    // Going from depth 2 back to 1, the inserted line is empty.
    EXPECT_EQ(reformater(lignes({">> a", "> b"}), true, true, r), lignes({">> a", "", "> b"}));
    // Auto wrap off: soft breaks joined.
    EXPECT_EQ(reformater(lignes({"un ", "deux"}), false, false, r), lignes({"un deux"}));
}

TEST(Composition, SentLinesWrapFlowedOrAt996)
{
    TReglagesComposition r;
    r.largeur = 50;
    r.flowed = true;
    // An 81-character line: 40 "a", a blank, then 40 "b".
    const QString longue = QString(40, u'a') + u' ' + QString(40, u'b');
    // With flowed sending at width 50, the line is cut after the blank, which stays at the end of
    // the first piece as the soft break. The two trailing empty lines are dropped.
    EXPECT_EQ(lignesEnvoyees({longue, QString(), QString()}, true, r), (QStringList{QString(40, u'a') + u' ', QString(40, u'b')}));
    // With the second argument false, an 81-character line is short enough to be sent whole.
    EXPECT_EQ(lignesEnvoyees({longue}, false, r), QStringList{longue});
}

TEST(Composition, MailtoLinks)
{
    struct Cas {
        const char *lien, *adresse, *sujet, *corps;
    };
    // The "mailto:" scheme is optional and the parameters may come in any order. Values are
    // percent-decoded, and a decoded CR LF is removed, so "%0D%0ABcc:" ends up inside the subject
    // instead of becoming a header.
    const Cas cas[] = {
        {"mailto:a@b.c", "a@b.c", "", ""},
        {"mailto:a@b.c?subject=Salut%20toi&body=Texte", "a@b.c", "Salut toi", "Texte"},
        {"a@b.c?body=B&subject=S", "a@b.c", "S", "B"},
        {"a@b.c?subject=x%0D%0ABcc:%20e@f.g", "a@b.c", "xBcc: e@f.g", ""},
    };
    for (const Cas &k : cas) {
        const TMailto m = analyserMailto(QString::fromUtf8(k.lien));
        EXPECT_EQ(m.adresse, QString::fromUtf8(k.adresse)) << k.lien;
        EXPECT_EQ(m.sujet, QString::fromUtf8(k.sujet)) << k.lien;
        EXPECT_EQ(m.corps, QString::fromUtf8(k.corps)) << k.lien;
    }
}

TEST(Composition, QuoteColourLevel)
{
    // The level counts the ">" at the start of the line. Blanks between them are skipped and
    // counting stops at the first other character, so ">>x>" is level 2.
    EXPECT_EQ(niveauCitation(u"texte"), 0);
    EXPECT_EQ(niveauCitation(u"> a"), 1);
    EXPECT_EQ(niveauCitation(u"> > >a"), 3);
    EXPECT_EQ(niveauCitation(u">>x>"), 2);
}

TEST(Composition, PosterAskedWhenSwitchingToForum)
{
    Fixture f;
    TArticleSource s = f.source("flowed.eml");
    // The flowed fixture carries a "poster" Followup-To, so the reply opens as a mail to its
    // author.
    f.c->Ouvrir(mcReponse, f.forum, &s);
    EXPECT_EQ(f.c->Genre, TGenreDestination::Email);  // proposed
    EXPECT_EQ(f.c->Destinataire, QStringLiteral("helene@example.net"));
    // The scripted asker answers its questions in order from `answers` and records every question
    // it is asked in `asked`.
    f.r.root.asker.answers = {Answer::No};
    // Moving to the forum asks the user first; a No leaves the mail destination in place.
    f.c->ChangerGenre(TGenreDestination::Forum, &f.r.root.asker);
    EXPECT_EQ(f.c->Genre, TGenreDestination::Email);
    // Exactly one question must have been asked, and it must mention the reply by mail.
    ASSERT_EQ(f.r.root.asker.asked.size(), 1);
    EXPECT_TRUE(f.r.root.asker.asked[0].contains(QStringLiteral("réponse par mail")));
    f.r.root.asker.answers = {Answer::Yes};
    // The same switch with a Yes answer goes through.
    f.c->ChangerGenre(TGenreDestination::Forum, &f.r.root.asker);
    EXPECT_EQ(f.c->Genre, TGenreDestination::Forum);
}

// Each case breaks everything from its step on; the first broken step answers.
TEST(Composition, PreChecksInOrder)
{
    // Each case changes a freshly opened composition, scripts the user's answers and gives the
    // message and result `Verifier` must return.
    struct Cas {
        const char *nom;
        std::function<void(TComposition &, Options &)> preparer;
        std::deque<Answer> reponses;
        const char *message;  // "" with ok false: a stop the user chose
        bool ok;
    };
    // A mail with no recipient and no subject. It must fail on the mail check, which shows that
    // this check comes before the subject check.
    const auto mailSansSmtp = [](TComposition &c, Options &) {
        c.Genre = TGenreDestination::ForumEmail;
        c.Destinataire.clear();
        c.Sujet.clear();
    };
    // The cases follow the check order: mail sending, subject, forum, too many forums, several
    // forums without Followup-To, unsubscribed forum, extra header lines, then the final
    // confirmation. A blank-only subject or forum counts as empty. Where the user answers Yes to
    // edit or No to go on, the check stops with an empty message.
    const Cas cas[] = {
        {"no smtp", mailSansSmtp, {}, "Impossible d'envoyer un mail", false},
        {"subject", [](TComposition &c, Options &) { c.Sujet = QStringLiteral(" "); c.Destination.clear(); }, {},
         "Le sujet du message est obligatoire.", false},
        {"forum", [](TComposition &c, Options &) { c.Destination = QStringLiteral(" "); }, {},
         "Il faut spécifier au moins un forum.", false},
        {"too many, yes edits",
         [](TComposition &c, Options &) {
             c.Destination = QStringLiteral("a,b,c,d,e");
             c.reglages.confirmerTropForum = true;
         },
         {Answer::Yes}, "", false},
        {"several, no follow-up, no corrects",
         [](TComposition &c, Options &) {
             c.Destination = QStringLiteral("fr.test.compo,fr.test.autre");
             c.reglages.confirmerDestination = true;
         },
         {Answer::No}, "", false},
        {"not subscribed, no stops", [](TComposition &c, Options &) { c.Destination = QStringLiteral("alt.inconnu"); },
         {Answer::No}, "", false},
        {"extra header",
         [](TComposition &c, Options &) { c.EntetesPlus = QStringList{QStringLiteral("X-A: 1"), QStringLiteral("To: x")}; },
         {}, "Ligne 2 : l'en-tête \"To\" est réservée.", false},
        {"confirm, no", [](TComposition &c, Options &) { c.reglages.confirmerEnvoi = true; }, {Answer::No}, "", false},
        {"all fine",
         [](TComposition &c, Options &) {
             c.Destination = QStringLiteral("fr.test.compo,fr.test.autre");
             c.FollowupTo = QStringLiteral("fr.test.compo");
             c.reglages.confirmerDestination = true;
             c.reglages.confirmerTropForum = true;
         },
         {}, "", true},
    };
    for (const Cas &k : cas) {
        Fixture f;
        // `mcNouveau` with no source article gives a new article to the current forum, which is
        // why the later cases only need to change one thing.
        f.c->Ouvrir(mcNouveau, f.forum, nullptr);
        // A valid subject is set before each case, so only the case's own change can stop the
        // checks.
        f.c->Sujet = QStringLiteral("Sujet");
        k.preparer(*f.c, f.options);
        f.r.root.asker.answers = k.reponses;
        const TComposition::Verification v = f.c->Verifier(&f.r.root.asker);
        EXPECT_EQ(v.ok, k.ok) << k.nom;
        // An empty expected message means the result must carry no message at all; otherwise only
        // the start of the message is compared.
        EXPECT_TRUE(*k.message ? v.message.startsWith(QString::fromUtf8(k.message)) : v.message.isEmpty())
            << k.nom << ": " << v.message.toStdString();
        // Every scripted answer must be used up, so each expected question was really asked.
        EXPECT_TRUE(f.r.root.asker.answers.empty()) << k.nom << ": a question was not asked";
        // The number of questions must equal the number of answers, so no extra question was asked
        // either.
        EXPECT_EQ(f.r.root.asker.asked.size(), k.reponses.size()) << k.nom << ": " << f.r.root.asker.asked.join(u'|').toStdString();
    }
}

TEST(Composition, SendEncodesReplyWithSignatureAndCancelLock)
{
    Fixture f;
    f.options.EnvoiFormatFlowed = true;
    // The settings are read again because the constructor copied them before this option was
    // changed.
    f.c->reglages = TReglagesComposition::depuis(f.options);
    TArticleSource s = f.source("reponse.eml");
    f.c->Ouvrir(mcReponse, f.forum, &s);
    f.c->Texte += QStringLiteral("Ma réponse.");
    // A fixed 32-byte secret, so the expected lock can be computed from the same object.
    const TCancelLock cl(QByteArray(32, 'k'));
    TOptionsEncodage o;
    o.CancelLock = &cl;
    // Sending returns the encoded articles instead of posting them, so the test can read their
    // headers.
    const TComposition::Resultat r = f.c->Envoyer(true, nullptr, &f.r.root.asker, o);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(r.articles.size(), 1);
    const QByteArray a = r.articles[0];
    SCOPED_TRACE(a.toStdString());
    EXPECT_EQ(entetes::valeur(a, "Subject", true), "Re: Bonjour");
    EXPECT_EQ(entetes::valeur(a, "Newsgroups", true), "fr.test.compo");
    EXPECT_EQ(entetes::valeur(a, "References", true),
              "<racine@example.net> <milieu@example.net> <source.1@example.net>");
    // Cancel-Lock needs an ID even though the server writes none by default.
    const QByteArray id = entetes::valeur(a, "Message-ID", true);
    // A Message-ID is generated for the article so that a Cancel-Lock can be computed from it.
    EXPECT_TRUE(entetes::messageIdValide(id)) << id.toStdString();
    // The lock in the header must be the one derived from that same generated ID.
    EXPECT_EQ(entetes::valeur(a, "Cancel-Lock", true), cl.verrou(id));
    EXPECT_TRUE(entetes::valeur(a, "Content-Type", true).contains("format=flowed"));
    // Written in the forum's first charset that fits (ISO-8859-15 here).
    EXPECT_TRUE(a.contains(QStringLiteral("\r\n> Première ligne du texte.\r\n").toLatin1()));
    // The signature follows the body after the standard "-- " separator line.
    EXPECT_TRUE(a.contains(QStringLiteral("Ma réponse.\r\n\r\n-- \r\nZoé").toLatin1()));
    EXPECT_TRUE(entetes::valeur(a, "From", true).contains("zoe@example.org"));
}

TEST(Composition, SendStopsOnUnencodableCharacterAndHeaderSize)
{
    Fixture f;
    f.c->Ouvrir(mcNouveau, f.forum, nullptr);
    f.c->Sujet = QStringLiteral("s");
    f.c->Texte = QStringLiteral("Ω ok");
    // Only ISO-8859-1 is allowed for the forum, and it has no code for Ω.
    f.forum->Charsets = QStringLiteral("iso-8859-1");
    TComposition::Resultat r = f.c->Envoyer(true, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    // The error names the character that could not be encoded.
    EXPECT_TRUE(r.message.contains(QStringLiteral("Caractère incompatible : Ω"))) << r.message.toStdString();
    // An empty body with ConfirmerVide, plain or HTML (whose source is never empty).
    f.forum->Charsets.clear();
    f.c->reglages.confirmerVide = true;
    // Plain text and HTML must both count as empty: blank text, or an HTML source holding only an
    // empty paragraph and no alternative text.
    for (bool html : {false, true}) {
        f.c->FormatHtml = html;
        f.c->Texte = QStringLiteral(" \r\n");
        f.c->Html = QStringLiteral("<html><body><p></p></body></html>");
        f.c->TexteAlternatif.clear();
        r = f.c->Envoyer(true, nullptr, nullptr);
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Vous devez mettre du texte"))) << html;
    }
    f.c->FormatHtml = false;
    f.c->Texte = QStringLiteral("x");
    // A 100-byte limit on the header, so the header of even a one-character article is too big.
    f.c->reglages.enteteTropGrosse = 100;
    r = f.c->Envoyer(true, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("maximum autorisé=100 octets"))) << r.message.toStdString();
    // No article is produced when the size check fails.
    EXPECT_TRUE(r.articles.isEmpty());
}

// A forwarded HTML article: its own picture comes back as a copy in the composition's folder and
// is embedded again; a local file named in the received HTML is not, and the signature is cut.
TEST(Composition, ForwardedHtmlEmbedsOnlyItsOwnPictures)
{
    Fixture f;
    // The draft folder under the display folder, where the pictures from the received HTML are
    // copied.
    const QString dossier = f.r.root.ctx.folders.displayFolder() + QStringLiteral("Brouillon/");
    // Reading with a folder extracts the article's own picture into that folder and points the
    // HTML at the copy.
    TArticleSource s = TArticleSource::lire(fixture("html.eml"), f.charsets, dossier);
    ASSERT_EQ(s.fichiers.size(), 1);
    EXPECT_TRUE(s.fichiers[0].startsWith(dossier));  // the name's folder part dropped
    // The HTML now names the copy by its full path, in quotes.
    EXPECT_TRUE(s.html.contains(QStringLiteral("\"") + s.fichiers[0] + u'"'));
    // Forwarding an HTML source opens the composition in HTML, with the source inside a BLOCKQUOTE
    // and its signature block removed.
    f.c->Ouvrir(mcTransfert, f.forum, &s);
    ASSERT_TRUE(f.c->FormatHtml);
    EXPECT_TRUE(f.c->Html.contains(QStringLiteral("<BLOCKQUOTE")));
    EXPECT_FALSE(f.c->Html.contains(QStringLiteral("signature")));
    f.c->TexteAlternatif = QStringLiteral("Voici");
    f.c->Destination = QStringLiteral("fr.test.compo");
    const TComposition::Resultat r = f.c->Envoyer(true, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const QByteArray a = r.articles.value(0);
    // Only the article's own picture is embedded, as a single part with a Content-ID.
    EXPECT_EQ(a.count("\r\nContent-ID: <"), 1);
    // The local file URL stays in the HTML as written; in the encoded body it may be split by a
    // quoted-printable soft line break, hence the second form.
    EXPECT_TRUE(a.contains("file:///etc/hostname") || a.contains("file:///etc/ho=")) << "left as written";
    // No part is made for the local file.
    EXPECT_FALSE(a.contains("name=\"hostname\""));
}

// The composition's plug-in hooks, answered by a scripted host (the real plug-ins are driven
// through the window against the news server in the ui_e2e suite).
TEST(Composition, PluginHooksReachTheOpeningAndTheSentArticle)
{
    // A scripted plug-in host. It records the send preparations and lets the test veto validation.
    struct Crochets : TCrochetsPlugins {
        bool veto = false;
        QList<QList<int>> preparations;
        bool Formulation(const TUnMessageMem *m, QString &t) override
        {
            // With no source message, the plug-in's opening line replaces the server's random
            // attribution.
            t = m ? QStringLiteral("Re-formulé\r\n") : QStringLiteral("Bonjour à tous,\r\n");
            return true;
        }
        // Returning false forces a non-flowed send whatever the settings say.
        bool ModeFlowed(bool) override { return false; }
        bool AutoriserValidation() override { return !veto; }
        void PreparationEnvoi(int forum, int source, bool nouveau) override { preparations.append({forum, source, nouveau}); }
        // The filter rewrites only the Organization header and leaves every other header
        // untouched.
        void FiltreEntete(const QByteArray &nom, QString &valeur) override
        {
            if (nom == "Organization")
                valeur = QStringLiteral("Org plugin");
        }
        // An extra header line that must appear in the sent article.
        QStringList LignesEntetePlus() override { return {QStringLiteral("X-Plugin: oui")}; }
    } crochets;
    Fixture f;
    f.options.EnvoiFormatFlowed = true;
    f.c->reglages = TReglagesComposition::depuis(f.options);
    f.r.reg->ServeurDefaut().FormulationAleatoire = true;  // its line for no message must not show
    // The hooks are plugged in before `Ouvrir`, because the opening line is asked for while the
    // composition is opened.
    f.c->brancherPlugins(crochets);
    f.c->Ouvrir(mcNouveau, f.forum, nullptr);
    EXPECT_TRUE(f.c->Texte.startsWith(QStringLiteral("Bonjour à tous,\r\n"))) << f.c->Texte.toStdString();
    f.c->Sujet = QStringLiteral("Sujet");
    // A long line, so wrapping has to take place and the flowed choice matters.
    f.c->Texte += QStringLiteral("Un texte assez long pour que le retour à la ligne automatique coupe cette ligne en deux.");
    TComposition::Resultat r = f.c->Envoyer(true, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const QByteArray a = r.articles.value(0);
    EXPECT_EQ(entetes::valeur(a, "X-Plugin", true), "oui");
    EXPECT_EQ(entetes::valeur(a, "Organization", true), "Org plugin");
    EXPECT_FALSE(entetes::valeur(a, "Content-Type", true).contains("format=flowed")) << "the plug-in's flowed override";
    // One preparation call, for the current forum, with source 0 and the new-article flag set.
    EXPECT_EQ(crochets.preparations, (QList<QList<int>>{{f.forum->Numero, 0, 1}}));
    // The plug-in's flowed override lasts only for the send; the composition's own setting is
    // restored afterwards.
    EXPECT_TRUE(f.c->reglages.flowed) << "the setting comes back after the send";

    crochets.veto = true;
    // The composition is marked unsent again so the second call really goes through to the
    // validation hook.
    f.c->Envoye = false;
    r = f.c->Envoyer(true, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    // A veto returns failure with no message and no article.
    EXPECT_TRUE(r.message.isEmpty()) << "a veto stops silently";
    EXPECT_TRUE(r.articles.isEmpty());
}
