// A reply written in the composition window and sent through the send queue to the real news
// server, then read back from it: Subject, References, Newsgroups, From with accents, the
// signature, the quoted text and format=flowed. The tool's compose --post takes the same path.
#include "compose/FormMessage.h"
#include "compose/MonEnvoiBis.h"
#include "compose/MonSynEdit.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/Options.h"
#include "store/DossiersLocaux.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include "../ui/UiTestSupport.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Adds nothing to E2eTest; both tests reach the news server through its servers member, and the
// second also reaches the SMTP sink through it.
class FormMessageE2e : public E2eTest {};

} // namespace

TEST_F(FormMessageE2e, ReplyFromTheWindowReadBackFromTheServer)
{
    // The group name is unique to this run, so articles that other runs leave behind never show up
    // in the read-back or the GROUP count.
    const QString groupe = uniqueGroupName("compose");
    ASSERT_TRUE(servers.createGroup(groupe));
    GroupCleanup menage{servers, {groupe}};

    // The article replied to, posted by another program.
    const QByteArray idSource = uniqueMessageId("source");
    // A second client posts the source article, so the window replies to an article it did not
    // write itself.
    NntpPoster autre(servers);
    ASSERT_TRUE(autre.ready());
    // Each header is chosen for what the reply must show. "RE: Re: Bonjour" has to normalise to
    // "Re: Bonjour". The single References entry has to be extended with this article's
    // Message-ID. The encoded From has to come out as "André Léger" in the attribution. The body
    // line that ends in a space before the newline is a flowed soft break.
    ASSERT_TRUE(autre.postArticle(
        "From: =?utf-8?q?Andr=C3=A9_L=C3=A9ger?= <andre@vostrel.test>\r\nNewsgroups: " + groupe.toUtf8()
            + "\r\nSubject: RE: Re: Bonjour\r\nMessage-ID: " + idSource
            + "\r\nReferences: <racine.e2e@vostrel.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8; "
              "format=flowed\r\nContent-Transfer-Encoding: 8bit",
        QStringLiteral("Un paragraphe écrit en lignes souples par son auteur qui tient sur \n"
                       "plusieurs lignes du message d'origine.\n")
            .toUtf8()));
    // The source is read back from the server rather than built locally, so the reply starts from
    // the article as the server returns it.
    const QByteArray source = NntpPoster::readBackText(servers, {"ARTICLE " + idSource});
    ASSERT_FALSE(source.isEmpty());

    TempRoot root;
    Options options;
    // Turns on format=flowed for sent articles; this is checked on the Content-Type and by the
    // soft break in the quote.
    options.EnvoiFormatFlowed = true;
    root.ctx.options = &options;
    root.ctx.asker = &root.asker;
    root.ctx.notifier = &root.notifier;
    FileSecretStore secrets(root.path() + FileSecretStore::fileName());
    TMonServeur reg(root.ctx);
    reg.setSecretStore(&secrets);
    TDossiersLocaux dossiers(root.ctx, reg);
    dossiers.brancher();
    reg.setActive(true);
    TUnServeur s;
    s.Adresse = servers.host;
    s.Port = servers.nntpPort;
    // The server takes the signature and attribution from the default identity, so the fixed
    // values set below on ServeurDefaut are the ones the reply must carry.
    s.SignatureDefaut = s.FormulationDefaut = true;
    reg.EnregistrerServeur(1, s, false);
    TUnForum *forum = reg.CreerForum(1, groupe);
    TUnServeur &d = reg.ServeurDefaut();
    d.Nom = QStringLiteral("Zoé Écrivain");
    d.Email = QStringLiteral("zoe@vostrel.test");
    d.SignatureAleatoire = false;
    d.Signature = QStringLiteral("Zoé, de Vostrel");
    d.FormulationAleatoire = false;
    // [NOM] is filled with the source author's name, which gives the "André Léger a écrit :" line
    // the body must start with.
    d.Formulation = QStringLiteral("[NOM] a écrit :");
    TEncodageDecodage charsets;
    charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    TMonEnvoiBis q(root.ctx, reg, dossiers);
    q.DelaiReseau = 20000;
    q.setActive(true);
    QList<QPair<int, int>> fins;
    // Records each delivery end as a pair (entry, result); the waits below stop on this list, not
    // on a fixed delay.
    QObject::connect(&q, &TMonEnvoiBis::OnFinLivraison, [&fins](int n, int r) { fins.append({n, r}); });

    // Code 1 ties the parsed article to the server registered as code 1 above.
    TArticleSource src = TArticleSource::lire(source, charsets, QString());
    src.code = 1;
    QList<TFormMessage *> fenetres;
    // The window is added to the fenetres list, which is freed by qDeleteAll at the end.
    TFormMessage *w = TFormMessage::ouvrir(fenetres, root.ctx, reg, charsets, &q, mcReponse, forum, &src);
    ASSERT_TRUE(w);
    typeText(child<TMonSynEdit>(w, "EditMessage"), QStringLiteral("Réponse depuis la fenêtre."));
    saveScreenshot(w, "FormMessage-e2e");
    child<QPushButton>(w, "BtnEnvoyer")->click();
    // One click queues exactly one entry; if it does not, the notifier's errors are printed to
    // show why.
    ASSERT_EQ(q.Count(), 1) << root.notifier.errors.join(u'|').toStdString();
    EXPECT_FALSE(w->isVisible());
    // The Message-ID is read from the queued entry before delivery and is then used to fetch the
    // article by id.
    const QByteArray id = q.Entrees()[0].MessageID;
    ASSERT_FALSE(id.isEmpty()) << "Cancel-Lock asks for a Message-ID";
    // The queue is set online only here, after the queued entry has been checked.
    q.setEnLigne(true);
    // Waits for the first end notice and for no delivery to be running; reEnvoye is the result
    // expected for a sent entry.
    ASSERT_TRUE(pumpUntil([&] { return !fins.isEmpty() && !q.LivraisonEnCours(); }, 30000));
    EXPECT_EQ(fins.first().second, reEnvoye);

    const QByteArray lu = NntpPoster::readBackText(servers, {"ARTICLE " + id});
    ASSERT_FALSE(lu.isEmpty()) << "the reply is not on the server";
    SCOPED_TRACE(lu.toStdString());
    // Header values pass through DecodeHeader, so the encoded words in From compare as plain text.
    const auto entete = [&](const char *nom) { return charsets.DecodeHeader(entetes::valeur(lu, nom, true)); };
    EXPECT_EQ(entete("Subject"), QStringLiteral("Re: Bonjour"));
    EXPECT_EQ(entete("Newsgroups"), groupe);
    EXPECT_EQ(entete("References"), QStringLiteral("<racine.e2e@vostrel.test> ") + QString::fromUtf8(idSource));
    EXPECT_EQ(entete("From"), QStringLiteral("Zoé Écrivain <zoe@vostrel.test>"));
    EXPECT_TRUE(entete("Content-Type").contains(QStringLiteral("format=flowed")));
    // The body in the charset the header names: the attribution, the quote rewrapped with soft
    // breaks, the typed text and the signature.
    const QString cs = entete("Content-Type").section(QStringLiteral("charset=\""), 1).section(u'"', 0, 0);
    // The body starts 4 bytes after the first CR LF CR LF, which is the blank line that ends the
    // headers.
    const QString corps = charsets.DecodeText(lu.mid(lu.indexOf("\r\n\r\n") + 4), cs);
    EXPECT_TRUE(corps.startsWith(QStringLiteral("André Léger a écrit :\r\n> Un paragraphe écrit"))) << corps.toStdString();
    // A space before CR LF inside the quote shows that the long quoted line was rewrapped as
    // flowed text.
    EXPECT_TRUE(corps.contains(QStringLiteral(" \r\n> "))) << "a soft break in the quote";
    EXPECT_TRUE(corps.contains(QStringLiteral("Réponse depuis la fenêtre.\r\n")));
    // The separator is "-- " with its trailing space, followed by the identity's fixed signature.
    EXPECT_TRUE(corps.contains(QStringLiteral("\r\n-- \r\nZoé, de Vostrel")));
    qDeleteAll(fenetres);
}

// Forum and e-mail at once: two articles share the body, one on the news server, one through SMTP.
TEST_F(FormMessageE2e, ForumAndMailFromOneSend)
{
    const QString groupe = uniqueGroupName("composemail");
    ASSERT_TRUE(servers.createGroup(groupe));
    GroupCleanup menage{servers, {groupe}};
    TempRoot root;
    Options options;
    root.ctx.options = &options;
    root.ctx.asker = &root.asker;
    root.ctx.notifier = &root.notifier;
    FileSecretStore secrets(root.path() + FileSecretStore::fileName());
    TMonServeur reg(root.ctx);
    reg.setSecretStore(&secrets);
    TDossiersLocaux dossiers(root.ctx, reg);
    dossiers.brancher();
    reg.setActive(true);
    TUnServeur s;
    s.Adresse = servers.host;
    s.Port = servers.nntpPort;
    reg.EnregistrerServeur(1, s, false);
    TUnForum *forum = reg.CreerForum(1, groupe);
    TUnServeur &d = reg.ServeurDefaut();
    d.Nom = QStringLiteral("Zoé Écrivain");
    d.Email = QStringLiteral("zoe@vostrel.test");
    // The SMTP server on the default identity is what lets the mail copy be delivered; the first
    // test sets none.
    d.ServeurSMTP = servers.host;
    d.PortSMTP = QString::number(servers.smtpPort);
    TEncodageDecodage charsets;
    charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    TMonEnvoiBis q(root.ctx, reg, dossiers);
    q.DelaiReseau = 20000;
    q.setActive(true);
    QList<QPair<int, int>> fins;
    QObject::connect(&q, &TMonEnvoiBis::OnFinLivraison, [&fins](int n, int r) { fins.append({n, r}); });

    QList<TFormMessage *> fenetres;
    // A new message rather than a reply, so no source article is given.
    TFormMessage *w = TFormMessage::ouvrir(fenetres, root.ctx, reg, charsets, &q, mcNouveau, forum, nullptr);
    ASSERT_TRUE(w);
    // Twenty characters of a unique id, without its first character, mark this run's subject so
    // that waitForMail finds this mail and no other.
    const QByteArray marque = uniqueMessageId("deux").mid(1, 20);
    // Switches the window to forum and e-mail, which brings the recipient box into use.
    child<QToolButton>(w, "BtnChoixForumEMail")->click();
    child<QComboBox>(w, "CBoxMail")->setEditText(QStringLiteral("ami@vostrel.test"));
    child<QLineEdit>(w, "EditSujet")->setText(QStringLiteral("Aux deux ") + QString::fromLatin1(marque));
    typeText(child<TMonSynEdit>(w, "EditMessage"), QStringLiteral("Corps partagé."));
    child<QPushButton>(w, "BtnEnvoyer")->click();
    // One click queues two entries, one for each route.
    ASSERT_EQ(q.Count(), 2) << root.notifier.errors.join(u'|').toStdString();
    q.setEnLigne(true);
    // Both end notices must arrive, and each must carry reEnvoye.
    ASSERT_TRUE(pumpUntil([&] { return fins.size() == 2 && !q.LivraisonEnCours(); }, 30000));
    EXPECT_EQ(fins[0].second, reEnvoye);
    EXPECT_EQ(fins[1].second, reEnvoye);
    const QByteArray mail = servers.waitForMail(marque);
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_EQ(entetes::valeur(mail, "To", true), "ami@vostrel.test");
    // The mail copy is tagged as sent both by mail and to the forum.
    EXPECT_EQ(entetes::valeur(mail, "X-Envoi", true), "mail+forum");
    // Only the ASCII prefix of the body is matched, so the check holds whatever charset or
    // transfer encoding the mail uses for the accent.
    EXPECT_TRUE(mail.contains(QStringLiteral("Corps partag").toLatin1()));
    NntpPoster lecteur(servers);
    ASSERT_TRUE(lecteur.ready());
    // A "211 1 " reply means the group holds exactly one article, the forum copy.
    EXPECT_TRUE(lecteur.client().command("GROUP " + groupe.toUtf8()).startsWith("211 1 "));
    qDeleteAll(fenetres);
}
