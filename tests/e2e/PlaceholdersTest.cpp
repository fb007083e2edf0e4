// A conversation posted to the INN test server with accented and encoded names and subjects is
// fetched back (overview line and article), stored in a forum as a refresh stores it, and every
// placeholder is expanded for it by `vostrel-tool expand`.
#include "NntpPoster.h"
#include "QtPrinters.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "shell/DateUtil.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/OverviewLine.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

using PlaceholdersTest = E2eTest;

TEST_F(PlaceholdersTest, ATableOfCasesOverAConversationFetchedFromInn)
{
    const QByteArray group = servers.groups.value(0).toUtf8();
    const QByteArray idPere = uniqueMessageId("balises");
    const QByteArray idFils = uniqueMessageId("balises");
    // NntpPoster's line client, c, is reused for the reading commands below.
    NntpPoster poster(servers);
    ASSERT_TRUE(poster.ready());
    LineClient &c = poster.client();
    // Parent: encoded words in two charsets; reply: raw UTF-8 accents and "Re: " before another encoding.
    ASSERT_TRUE(poster.postArticle("From: =?iso-8859-1?q?Ren=E9e_Lef=E8vre?= <renee@vostrel.test>\r\nNewsgroups: " + group +
                                       "\r\nSubject: =?utf-8?q?Caf=C3=A9_cr=C3=A8me_et_th=C3=A9?=\r\nMessage-ID: " + idPere +
                                       "\r\nDate: Tue, 08 Dec 2026 14:05:09 +0100",
                                   "ligne 1\nligne 2\nligne 3"));
    ASSERT_TRUE(poster.postArticle("From: J\xc3\xa9r\xc3\xb4me Dupr\xc3\xa9 <jerome@vostrel.test>\r\nNewsgroups: " + group +
                                       "\r\nSubject: Re: =?iso-8859-1?q?Caf=E9_cr=E8me_et_th=E9?=\r\nMessage-ID: " + idFils +
                                       "\r\nReferences: " + idPere + "\r\nDate: Wed, 09 Dec 2026 08:00:00 +0000",
                                   "R\xc3\xa9ponse"));

    // The overview lines and articles, as a refresh gets them.
    const QList<QByteArray> groupe = c.command("GROUP " + group).split(' ');
    // A GROUP reply reads "211 count first last name", so field 3 is the last article number.
    ASSERT_EQ(groupe.value(0), "211");
    const int dernier = groupe.value(3).toInt();
    // The open range starts 50 below the last number, or at 1, so last 30 gives "1-". It covers
    // the two articles just posted.
    ASSERT_TRUE(c.command("OVER " + QByteArray::number(qMax(1, dernier - 50)) + "-").startsWith("224"));
    std::vector<TUnMessageMem> records;
    rfc822::ZoneOffsets zones;
    for (const QByteArray &l : c.block()) {
        TUnMessageMem m;
        // Only the two posted articles are kept. Below, records[0] is used as the parent and
        // records[1] as its reply, which relies on the parent being posted, and so numbered,
        // first.
        if (parseOverviewLine(l, m, zones) && (m.MessageID() == idPere || m.MessageID() == idFils))
            records.push_back(std::move(m));
    }
    ASSERT_EQ(records.size(), 2u);
    QList<QByteArray> articles;
    for (TUnMessageMem &m : records) {
        ASSERT_TRUE(c.command("ARTICLE " + m.MessageID().toByteArray()).startsWith("220"));
        // The block's lines are joined with CRLF and a final CRLF is added. The header size is
        // then derived from the first blank line as indexOf + 2.
        articles << c.block().join("\r\n") + "\r\n";
        m.TailleEntete = uint16_t(articles.last().indexOf("\r\n\r\n") + 2);
    }
    c.command("QUIT");

    // Stored in a subscribed forum of a registry on a fresh working root.
    TempRoot root;
    // Holds the store's numbers for the parent and the reply, which the tool is given to pick each
    // message.
    int numeros[2] = {};
    {
        TMonServeur reg(root.ctx);
        reg.setActive(true);
        TUnServeur s;
        s.Adresse = servers.host;
        s.Port = servers.nntpPort;
        reg.EnregistrerServeur(1, s, false);
        TUnForum *forum = reg.CreerForum(1, QString::fromUtf8(group));
        ASSERT_TRUE(forum);
        TMonForum store(root.ctx);
        store.Ouvrir(reg, forum->Numero);
        for (size_t i = 0; i < 2; ++i) {
            bool insere = false;
            // The reply is added with the parent's Message-ID in both reference arguments and the
            // parent with empty ones, so the stored thread links the two.
            TUnMessageMem *m = store.AjouterMessage(records[i], i ? QByteArrayView(idPere) : QByteArrayView(), false,
                                                    insere, i ? QByteArrayView(idPere) : QByteArrayView());
            ASSERT_TRUE(m);
            m->TailleEntete = records[i].TailleEntete;
            ASSERT_TRUE(store.EcrireCorps(m, articles[int(i)]));
            numeros[i] = m->Numero;
        }
        // The store and the registry are closed inside this block so their files are written
        // before the tool reads the root.
        ASSERT_TRUE(store.Fermer());
        reg.setActive(false);
    }

    // The expected date and time are the posted ones in local time, in the French forms.
    const QLocale fr(QLocale::French, QLocale::France);
    // The parent's Date of 14:05:09 at +0100 is 13:05:09 UTC, which is then shown in the local
    // zone of the machine running the test.
    const QDateTime datePere = QDateTime(QDate(2026, 12, 8), QTime(13, 5, 9), Qt::UTC).toLocalTime();
    const QString date = datePere.toString(QStringLiteral("dd/MM/yyyy"));
    const QString heure = datePere.toString(QStringLiteral("HH:mm:ss"));
    const TUnMessageMem &pere = records[0];
    // Sizes are rounded up to whole kilobytes: 1 byte gives 1ko, 1024 gives 1ko and 1025 gives
    // 2ko.
    const QString taille = QString::number((pere.Taille + 1023) / 1024) + QStringLiteral("ko");
    const QString id = QString::fromUtf8(idPere);
    // Each case picks a message by its index into numeros, a template and the exact expansion
    // expected. The table expects unknown or lowercase tags to stay as written, "[[NOM]" to keep
    // its first bracket, [IDNEWS] to drop the leading '<', and [IP] and the reply's [NBFILS] to be
    // empty.
    const struct {
        int message;  // 0 parent, 1 reply
        QString modele;
        QString attendu;
    } cas[] = {
        {0, QStringLiteral("[NOM] a écrit :"), QStringLiteral("Renée Lefèvre a écrit :")},
        {1, QStringLiteral("[NOM] <[MAIL]>"), QStringLiteral("Jérôme Dupré <jerome@vostrel.test>")},
        {0, QStringLiteral("[SUJET]"), QStringLiteral("Café crème et thé")},
        {1, QStringLiteral("[SUJET]"), QStringLiteral("Re: Café crème et thé")},
        {1, QStringLiteral("[SUJETCHANGE+NOM]"), QStringLiteral("(Jérôme Dupré)")},
        {0, QStringLiteral("[SUJETCHANGE+NOM]"), QStringLiteral("Café crème et thé  (Renée Lefèvre)")},
        {0, QStringLiteral("[ID] [IDNEWS]"), id + QStringLiteral(" <news:") + id.mid(1)},
        {0, QStringLiteral("Le [DATE] à [HEURE], [JOUR]"),
         QStringLiteral("Le ") + date + QStringLiteral(" à ") + heure + QStringLiteral(", ") + fr.dayName(datePere.date().dayOfWeek())},
        {0, QStringLiteral("[DATEHEURE]"), date + u' ' + heure},
        {0, QStringLiteral("[NUMID]|[NBLIGNES]|[TAILLE]|[TAILLEENTETE]|[IP]"),
         QStringLiteral("%1|3|%2|%3|").arg(numeros[0]).arg(taille).arg(pere.TailleEntete)},
        {0, QStringLiteral("[NBFILS] [NBNONLU] [NBNONLU2]"), QStringLiteral("1 2 1")},
        {1, QStringLiteral("[NBFILS]|[NBNONLU]"), QStringLiteral("|1")},
        {0, QStringLiteral("[FORUM] [FOO] [nom] [[NOM]"), QString::fromUtf8(group) + QStringLiteral(" [FOO] [nom] [Renée Lefèvre")},
    };
    // The tool follows the user's locale; the table is written for a French one.
    const bool avaitLocale = qEnvironmentVariableIsSet("LC_ALL");
    // The earlier LC_ALL is kept, along with whether it was set at all, so it can be restored or
    // removed afterwards.
    const QByteArray ancien = qgetenv("LC_ALL");
    qputenv("LC_ALL", "fr_FR.UTF-8");
    // Only EXPECT checks run between setting and restoring LC_ALL, so a failing case still reaches
    // the restore below.
    for (const auto &k : cas) {
        const ToolResult r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("expand"), k.modele,
                                      QString::fromUtf8(group), QString::number(numeros[k.message])});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // chopped(1) drops the one character the tool writes after the expansion.
        EXPECT_EQ(QString::fromUtf8(r.out).chopped(1), k.attendu) << k.modele.toStdString();
    }
    // A message number absent from the forum must end with exit code 1.
    const ToolResult inconnu = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("expand"),
                                        QStringLiteral("[NOM]"), QString::fromUtf8(group), QStringLiteral("999999")});
    EXPECT_EQ(inconnu.exitCode, 1);
    if (avaitLocale)
        qputenv("LC_ALL", ancien);
    else
        qunsetenv("LC_ALL");
}

} // namespace
} // namespace vostrel::test
