// The wait dialog against the real news server: lists handed to the caller with a rising count,
// Cancel while the reply arrives, and the failures shown through the notifier.
#include "transport/FormAttenteNntp.h"

#include "TestServers.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

class FormAttenteNntp : public test::E2eTest {
protected:
    NntpServerSettings target(quint16 port) const
    {
        NntpServerSettings s;
        s.code = 1;
        s.host = servers.host;
        s.port = port;
        return s;
    }
    // A dialog that never ends would hang the run: reject whatever wait dialog is still open.
    QTimer guard;
    void SetUp() override
    {
        test::E2eTest::SetUp();
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<TFormAttenteNntp *>(w))
                    d->reject();
        });
        guard.start(60000);
    }
    test::TempRoot root;
};

TEST_F(FormAttenteNntp, ListsReachTheCallerWithARisingCountAndEndOk)
{
    const QList<TFormAttenteNntp::Kind> kinds = {TFormAttenteNntp::Kind::Groups,
                                                 TFormAttenteNntp::Kind::Descriptions};
    // The second one over a window that is not shown: the dialog is still a window of its own
    // and starts (it used to be a hidden child of its parent and never began).
    QWidget hidden;
    for (TFormAttenteNntp::Kind kind : kinds) {
        SCOPED_TRACE(int(kind));
        QList<QByteArray> lines;
        bool counted = true;
        int count = -1;
        QWidget *parent = kind == TFormAttenteNntp::Kind::Descriptions ? &hidden : nullptr;
        const bool ok = TFormAttenteNntp::run(parent, root.ctx, target(servers.nntpPort), kind,
                                              [&](const QByteArray &line, int n) {
                                                  lines << line;
                                                  counted = counted && n == lines.size();
                                              },
                                              &count);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(counted);
        EXPECT_EQ(count, lines.size());
        for (const QString &g : servers.groups) {
            if (g == servers.authGroup)
                continue;  // listed only to readers that logged in
            const QByteArray name = g.toUtf8();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QByteArray &l) {
                return l.startsWith(name) && l.size() > name.size() && (l[name.size()] == ' ' || l[name.size()] == '\t');
            })) << name.toStdString();
        }
    }
    EXPECT_TRUE(root.notifier.errors.isEmpty()) << root.notifier.errors.join(u'\n').toStdString();
}

TEST_F(FormAttenteNntp, CancelWhileTheListArrivesAbortsTheSession)
{
    TFormAttenteNntp dlg(root.ctx, target(servers.nntpPort), TFormAttenteNntp::Kind::Groups);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Liste des forums sur \"%1\"").arg(servers.host));
    QStringList statuses;
    QObject::connect(&dlg.waitSession(), &NntpWaitSession::statusChanged, [&](const QString &s) { statuses << s; });
    auto *annuler = dlg.findChild<QPushButton *>(QStringLiteral("BtnAnnuler"));
    auto *statut = dlg.findChild<QLabel *>(QStringLiteral("LabelStatut"));
    ASSERT_TRUE(annuler && statut);
    int lines = 0;
    dlg.onLine = [&](const QByteArray &, int n) {
        if (++lines == 1)  // as a click would come: from the event loop, mid-reply
            QTimer::singleShot(0, annuler, &QPushButton::click);
        EXPECT_EQ(n, lines);
    };
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(dlg.waitSession().cancelled());
    EXPECT_EQ(dlg.waitSession().session().State(), nntpNotConnected);
    EXPECT_GE(lines, 1);
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.front(), QStringLiteral("Connexion en cours ..."));
    EXPECT_EQ(statuses[1], QStringLiteral("Récupération des forums : 1 reçus ..."));
    EXPECT_EQ(statut->text(), statuses.back());
    EXPECT_TRUE(root.notifier.errors.isEmpty());  // a cancel is not a failure
}

TEST_F(FormAttenteNntp, FailuresAreShownThroughTheNotifier)
{
    const struct {
        quint16 port;
        QString expected;
    } cases[] = {
        {1, QStringLiteral("Echec : le serveur est introuvable.")},                  // nothing listens
        {servers.nntpAuthPort, QStringLiteral("Echec avec l'erreur : \r\n480 ")},  // LIST before AUTHINFO
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        root.notifier.errors.clear();
        int lines = 0;
        EXPECT_FALSE(TFormAttenteNntp::run(nullptr, root.ctx, target(c.port), TFormAttenteNntp::Kind::NewGroups,
                                           [&](const QByteArray &, int) { ++lines; }));
        EXPECT_EQ(lines, 0);
        ASSERT_EQ(root.notifier.errors.size(), 1);
        EXPECT_TRUE(root.notifier.errors[0].startsWith(c.expected)) << root.notifier.errors[0].toStdString();
    }
}

} // namespace
