// Which signature and attribution line a message gets, the signature block, and line wrapping.
#include "compose/RetourLigne.h"
#include "compose/Signatures.h"
#include "display/page/TraitementMessage.h"
#include "shell/DateUtil.h"
#include "shell/Options.h"
#include "store/MonServeur.h"
#include "store/UnMessageMem.h"

#include "../store/RegistryFixture.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// A registry with server 2 and forum fr.test under it. The default server uses a fixed signature
// and attribution template, the random list holds one signature, and there are two attribution
// templates.
struct Fixture {
    RegistryRoot r;
    Options options;
    TUnServeur *serveur = nullptr;
    TUnForum *forum = nullptr;

    Fixture()
    {
        r.reg->setActive(true);
        TUnServeur s;
        s.Adresse = QStringLiteral("news.example");
        serveur = r.reg->EnregistrerServeur(2, s, false);
        forum = r.reg->CreerForum(2, QStringLiteral("fr.test"));
        TUnServeur &d = r.reg->ServeurDefaut();
        d.SignatureAleatoire = false;
        d.Signature = QStringLiteral("défaut");
        d.FormulationAleatoire = false;
        d.Formulation = QStringLiteral("[NOM] (défaut) :");
        r.reg->Signatures.AddSignature(QStringLiteral("au hasard"));
        r.reg->Formulations.setTextes({QStringLiteral("F0 [NOM]"), QStringLiteral("F1 [NOM] dans [FORUM] / [FORUMS]")});
    }
};

} // namespace

TEST(Signatures, TheForumTheServerOrTheDefaultServerGivesTheSignature)
{
    Fixture f;
    // The signature chain runs from forum to server to default server, each level set by its
    // SignatureDefaut flag.
    TSignatures sig(*f.r.reg, &f.options);
    f.serveur->SignatureDefaut = false;
    f.serveur->SignatureAleatoire = false;
    f.serveur->Signature = QStringLiteral("-- \r\nserveur  \r\n\r\n  \r\n");
    f.forum->SignatureDefaut = true;
    EXPECT_EQ(sig.SignatureFor(nullptr, f.forum), QStringLiteral("serveur"));  // separator and blank end dropped
    EXPECT_EQ(sig.SignatureFor(f.serveur, nullptr), QStringLiteral("serveur"));
    // A server that defers to the default gives "défaut" to its forums too, and so does the call
    // with neither argument.
    f.serveur->SignatureDefaut = true;
    EXPECT_EQ(sig.SignatureFor(nullptr, f.forum), QStringLiteral("défaut"));
    EXPECT_EQ(sig.SignatureFor(nullptr, nullptr), QStringLiteral("défaut"));
    f.forum->SignatureDefaut = false;
    f.forum->SignatureAleatoire = true;
    // Random: "au hasard" is the only signature in the list.
    EXPECT_EQ(sig.SignatureFor(nullptr, f.forum), QStringLiteral("au hasard"));
    f.forum->SignatureAleatoire = false;
    // A "--" line without its trailing space is dropped too, and [ALEATOIRE] becomes a signature
    // drawn from the list.
    f.forum->Signature = QStringLiteral("--\nforum [ALEATOIRE]");
    EXPECT_EQ(sig.SignatureFor(nullptr, f.forum), QStringLiteral("forum au hasard"));

    // When the plugin hook returns true, its text replaces whatever the chain chose.
    sig.OnSignaturePlugin = [](QString &s) {
        s = QStringLiteral("greffon");
        return true;
    };
    EXPECT_EQ(sig.SignatureFor(nullptr, f.forum), QStringLiteral("greffon"));
}

TEST(Signatures, TheBlockHasOneSeparatorAndWrappedLines)
{
    Fixture f;
    f.options.NbCaractereLigne = 50;
    f.options.EnvoiFormatFlowed = true;
    TSignatures sig(*f.r.reg, &f.options);
    // A signature of blanks alone gives no block at all.
    EXPECT_EQ(sig.SignatureBlock(QStringLiteral("  \r\n\r\n")), QString());
    // The block starts with a line break and the "-- " separator, and trailing blanks go from each
    // line.
    EXPECT_EQ(sig.SignatureBlock(QStringLiteral("Jean  \r\nhttp://ex.fr\r\n\r\n")),
              QStringLiteral("\r\n-- \r\nJean\r\nhttp://ex.fr"));
    const QString longue = QStringLiteral("Une signature bien trop longue pour tenir sur une ligne de cinquante");
    // "…sur une" is 49 characters and " ligne" would pass 50, so the line breaks there;
    // format=flowed keeps the trailing space of the soft break.
    EXPECT_EQ(sig.SignatureBlock(longue),
              QStringLiteral("\r\n-- \r\nUne signature bien trop longue pour tenir sur une \r\nligne de cinquante"));
    // Without flowed the same cut drops the space.
    f.options.EnvoiFormatFlowed = false;
    EXPECT_EQ(sig.SignatureBlock(longue),
              QStringLiteral("\r\n-- \r\nUne signature bien trop longue pour tenir sur une\r\nligne de cinquante"));
    // An HTML message gets it as article text is shown: escaped, its address a link.
    TTraitementMessage formateur(f.r.root.ctx, nullptr);
    const QString html = sig.SignatureHtml(QStringLiteral("<Jean> http://ex.fr/"), formateur);
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;Jean&gt;"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://ex.fr/\""))) << html.toStdString();
    // PasSignatureHTML turns off the HTML signature.
    f.options.PasSignatureHTML = true;
    EXPECT_EQ(sig.SignatureHtml(QStringLiteral("Jean"), formateur), QString());
    // A signature chosen for a forum goes into the block with a single separator.
    f.r.reg->ServeurDefaut().Signature = QStringLiteral("-- \r\nJean");
    // The chosen signature already starts with "-- ", and the block still holds a single
    // separator.
    EXPECT_EQ(sig.SignatureBlock(sig.SignatureFor(nullptr, nullptr)), QStringLiteral("\r\n-- \r\nJean"));
}

TEST(Signatures, AttributionLines)
{
    Fixture f;
    TSignatures sig(*f.r.reg, &f.options);
    TUnMessageMem m;
    m.Numero = 1;
    m.Date = dates::toDays(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // [NOM] takes the name part of the From header ("Jean"); the subject holds a literal
    // "[FORUM]".
    m.Textes.setAll("<a@b>", "[FORUM] sujet", "Jean <jean@ex.fr>", {});
    TContexteBalises c;
    c.message = &m;
    const QString dest = QStringLiteral("fr.test,fr.autre");
    f.forum->FormulationDefaut = true;
    f.serveur->FormulationDefaut = true;
    // With both forum and server on default, the default server's template is used.
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, -1, c, dest), QStringLiteral("Jean (défaut) :\r\n"));
    f.serveur->FormulationDefaut = false;
    f.serveur->FormulationAleatoire = false;
    f.serveur->Formulation = QStringLiteral("[SUJET] de [NOM] sur [FORUM]");
    // A subject holding "[FORUM]" keeps it: values are never expanded again.
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, -1, c, dest), QStringLiteral("[FORUM] sujet de Jean sur fr.test\r\n"));
    // With a server and no forum, [FORUM] is empty.
    EXPECT_EQ(sig.AttributionFor(f.serveur, nullptr, false, -1, c, dest), QStringLiteral("[FORUM] sujet de Jean sur \r\n"));
    // Forced random, or random: the template at index, else a drawn one.
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, true, 1, c, dest),
              QStringLiteral("F1 Jean dans fr.test / fr.test,fr.autre\r\n"));
    // The draw hook returns 0, so the random server uses template 0 even though index 7 is past
    // the list.
    sig.Tirage = [](int) { return 0; };
    f.serveur->FormulationAleatoire = true;
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, 7, c, dest), QStringLiteral("F0 Jean\r\n"));
    f.r.reg->Formulations.setTextes({});
    // With no templates left, the line falls back to "[NOM] a écrit".
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, -1, c, dest), QStringLiteral("Jean a écrit\r\n"));
    // Without a message.
    TContexteBalises rien;
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, -1, rien, dest), QStringLiteral("??? a écrit\r\n"));
    f.serveur->FormulationAleatoire = false;
    // A fixed template without a message gives only the line break.
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, -1, rien, dest), QStringLiteral("\r\n"));

    // The attribution plugin hook overrides the template when it returns true.
    sig.OnFormulationPlugin = [](const TUnMessageMem *, QString &l) { return (l = QStringLiteral("greffon\r\n"), true); };
    EXPECT_EQ(sig.AttributionFor(nullptr, f.forum, false, -1, c, dest), QStringLiteral("greffon\r\n"));

    // The editor's validation replaces the first occurrence only.
    EXPECT_EQ(TSignatures::remplacerFormulation(QStringLiteral("A\r\nx\r\nA\r\n"), QStringLiteral("A\r\n"), QStringLiteral("B\r\n")),
              QStringLiteral("B\r\nx\r\nA\r\n"));
    // An empty old line replaces nothing.
    EXPECT_EQ(TSignatures::remplacerFormulation(QStringLiteral("x"), QString(), QStringLiteral("B")), QStringLiteral("x"));
}

TEST(RetourLigne, CutsAtABlankKeepsTheDepthAndReflowsQuotes)
{
    // Both normal and quoted lines wrap at 20 characters, without format=flowed.
    ParamsRetourLigne p;
    p.largeur = 20;
    p.largeurCitation = 20;
    p.flowed = false;
    const struct {
        QStringList avant;
        QStringList apres;
    } cas[] = {
        {{QStringLiteral("aaaa bbbb cccc dddd eeee ffff")}, {QStringLiteral("aaaa bbbb cccc dddd"), QStringLiteral("eeee ffff")}},
        {{QStringLiteral("sans-blanc-du-tout-ni-rien-ici")}, {QStringLiteral("sans-blanc-du-tout-ni-rien-ici")}},
        {{QStringLiteral("court   ")}, {QStringLiteral("court")}},
        // The quoted rest joins the next line of the same depth.
        {{QStringLiteral(">> aaaa bbbb cccc dddd"), QStringLiteral(">> eeee")},
         {QStringLiteral(">> aaaa bbbb cccc"), QStringLiteral(">> dddd eeee")}},
        // ...but not one of another depth.
        {{QStringLiteral("> aaaa bbbb cccc dddd"), QStringLiteral(">> eeee")},
         {QStringLiteral("> aaaa bbbb cccc"), QStringLiteral("> dddd"), QStringLiteral(">> eeee")}},
        // "> " after the blank stays on the first line.
        {{QStringLiteral("aaaa bbbb cccc dd > eeee")}, {QStringLiteral("aaaa bbbb cccc dd >"), QStringLiteral("eeee")}},
    };
    // Each case runs through couperLignes, which changes the list in place; the expectation is its
    // new content. In the first case "aaaa bbbb cccc dddd" is 19 characters and " eeee" would make
    // 24, so the cut falls before "eeee". In the fourth, the 22-character quoted line loses
    // "dddd", which joins the next ">>" line.
    for (const auto &k : cas) {
        QStringList l = k.avant;
        couperLignes(l, p);
        EXPECT_EQ(l, k.apres) << k.avant.join(u'|').toStdString();
    }
    EXPECT_EQ(profondeurCitation(u">>>"), 2);
    EXPECT_EQ(profondeurCitation(u"> > x"), 1);
}
