#include "shell/ConfigStore.h"
#include "shell/FormBase.h"

#include "TestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct FormBaseFixture : ::testing::Test {
    test::TempRoot root;
    ConfigStore config;
    void SetUp() override
    {
        config.open(root.path() + QStringLiteral("vostrel2.ini"));
        root.ctx.config = &config;
    }
};
} // namespace

TEST_F(FormBaseFixture, SectionAndKeysFollowTheClassName)
{
    FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), true);
    EXPECT_EQ(dlg.formBase().sectionName(), QStringLiteral("Option"));
    EXPECT_EQ(dlg.formBase().keyPrefix(), QStringLiteral("FormOption"));
    EXPECT_EQ(ConfigStore::windowSectionName(QStringLiteral("TFormVostrel")), QStringLiteral("Vostrel"));
    EXPECT_EQ(ConfigStore::windowSectionName(QStringLiteral("TPatienter")), QStringLiteral("Patienter"));
}

TEST_F(FormBaseFixture, SavedGeometryRoundTripsAndSmallSizesAreIgnored)
{
    {
        FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), true);
        dlg.resize(400, 300);
        dlg.show();
        dlg.move(40, 50);
        dlg.resize(420, 310);
        QCoreApplication::processEvents();
        dlg.done(0);
    }
    const QString s = QStringLiteral("Option");
    EXPECT_EQ(config.readInteger(s, QStringLiteral("FormOptionW"), 0), 420);
    EXPECT_EQ(config.readInteger(s, QStringLiteral("FormOptionH"), 0), 310);
    EXPECT_EQ(config.readInteger(s, QStringLiteral("FormOptionX"), 0), 40);
    EXPECT_FALSE(config.readBool(s, QStringLiteral("FormOptionMaxi"), true));

    {
        FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), true);
        dlg.resize(100, 100);
        dlg.show();
        EXPECT_EQ(dlg.size(), QSize(420, 310));
        EXPECT_EQ(dlg.pos(), QPoint(40, 50));
        dlg.hide();
    }
    // A saved width of 10 or less keeps the designed size; X of -100 centres the window.
    config.writeInteger(s, QStringLiteral("FormOptionW"), 10);
    config.writeInteger(s, QStringLiteral("FormOptionX"), -100);
    FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), true);
    dlg.resize(200, 150);
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(200, 150));
    const QRect avail = dlg.screen()->availableGeometry();
    EXPECT_NEAR(dlg.pos().x() + 100, avail.center().x(), 2);
    dlg.hide();
}

// A main window closed where it was left comes back to the same place: centred on a screen
// smaller than itself (partly off it), then moved, each time with the same frame round it.
TEST_F(FormBaseFixture, MainWindowComesBackWhereItWasLeft)
{
    for (const QPoint deplace : {QPoint(), QPoint(30, 40)}) {
        SCOPED_TRACE(deplace.x());
        QRect place;
        {
            FormBaseMainWindow w(root.ctx, QStringLiteral("TFormVostrel"));
            w.resize(900, 600);
            w.show();
            w.resize(1200, 780);
            if (!deplace.isNull())
                w.move(deplace);
            QCoreApplication::processEvents();
            place = w.geometry();
            w.close();
        }
        FormBaseMainWindow w(root.ctx, QStringLiteral("TFormVostrel"));
        w.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.geometry(), place);
        w.close();
    }
}

TEST_F(FormBaseFixture, FirstSizeComesFromTheScreenWhenNoneIsRemembered)
{
    const QSize plafond(1600, 1000);
    struct Cas {
        QSize actuelle, ecran, attendue;
    } cas[] = {
        {{900, 600}, {1920, 1080}, {1536, 864}},  // 80 % of a common screen
        {{900, 600}, {3840, 2160}, {1600, 1000}}, // a large screen: the ceiling
        {{900, 600}, {1024, 700}, {900, 600}},    // a small screen never shrinks the window
        {{900, 600}, {1280, 700}, {1024, 600}},   // each side on its own
    };
    for (const Cas &c : cas)
        EXPECT_EQ(FormBase::firstSizeFromScreen(c.actuelle, c.ecran, 0.8, plafond), c.attendue) << c.ecran.width();

    // Through a window: the size from the screen when none is stored, the stored one after.
    const QString s = QStringLiteral("Option");
    {
        FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), true);
        dlg.formBase().setFirstSizeFromScreen(0.8, plafond);
        dlg.resize(300, 200);
        dlg.show();
        const QSize ecran = dlg.screen()->availableGeometry().size();
        EXPECT_EQ(dlg.size(), FormBase::firstSizeFromScreen({300, 200}, ecran, 0.8, plafond));
        EXPECT_GT(dlg.width(), 300) << "the test screen is " << ecran.width() << "x" << ecran.height();
        dlg.resize(310, 210);
        QCoreApplication::processEvents();
        dlg.done(0);
    }
    FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), true);
    dlg.formBase().setFirstSizeFromScreen(0.8, plafond);
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(310, 210));
    EXPECT_EQ(config.readInteger(s, QStringLiteral("FormOptionW"), 0), 310);
    dlg.hide();
}

TEST_F(FormBaseFixture, OwnFontWinsOverGlobalFont)
{
    config.writeString(QStringLiteral("Racine"), QStringLiteral("Fonte"), QStringLiteral("DejaVu Sans"));
    config.writeInteger(QStringLiteral("Racine"), QStringLiteral("TailleFont"), 12);
    FormBaseDialog global(root.ctx, QStringLiteral("TFormA"), false);
    global.show();
    EXPECT_EQ(global.font().pointSize(), 12);
    global.hide();

    config.writeInteger(QStringLiteral("B"), QStringLiteral("FontSize"), 15);
    FormBaseDialog own(root.ctx, QStringLiteral("TFormB"), false);
    own.show();
    EXPECT_EQ(own.font().pointSize(), 15);
    own.hide();

    config.writeInteger(QStringLiteral("Racine"), QStringLiteral("TailleFont"), 30); // outside 4..20: no global font
    FormBaseDialog none(root.ctx, QStringLiteral("TFormC"), false);
    const int designed = none.font().pointSize();
    none.show();
    EXPECT_EQ(none.font().pointSize(), designed);
    none.hide();
}

// A dialog opened over a visible main window is a window of its own, shown and modal (it was a
// child widget drawn inside its parent, and exec() waited for it forever).
TEST_F(FormBaseFixture, DialogOverAVisibleMainWindowIsTheActiveModalWindow)
{
    FormBaseMainWindow main(root.ctx, QStringLiteral("TFormPrincipale"));
    main.resize(400, 300);
    main.show();
    FormBaseDialog dlg(root.ctx, QStringLiteral("TFormOption"), false, &main);
    EXPECT_TRUE(dlg.isWindow());
    EXPECT_EQ(dlg.windowType(), Qt::Dialog);
    bool seen = false;
    QTimer::singleShot(0, &dlg, [&] {
        seen = dlg.isVisible() && QApplication::activeModalWidget() == &dlg
               && QApplication::topLevelWidgets().contains(&dlg);
        dlg.accept();
    });
    QTimer::singleShot(5000, &dlg, [&] { dlg.reject(); });  // never hang the run
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(seen);
    main.hide();
}
