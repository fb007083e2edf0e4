// The display frame with the real HTML view: the 51 layouts place the zones where they belong,
// the central bar takes its side, zone sizes follow the stored coefficients and survive a restart,
// the zone size commands of the bar, and screenshots of three layouts with a real article.
#include "display/view/DispositionZones.h"
#include "display/FrameAffiche.h"
#include "display/FrameWeb.h"

#include "QtPrinters.h"
#include "VueTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

QRect rectDans(QWidget *w, QWidget *cadre)
{
    return QRect(w->mapTo(cadre, QPoint(0, 0)), w->size());
}

void montrer(TFrameAffiche &f, int layout)
{
    f.setNumFormatAffichage(layout);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Drags the handle of a splitter by (dx, dy) as the mouse does.
void glisser(QSplitter *s, int dx, int dy)
{
    QWidget *h = s->handle(1);
    const QPoint c = h->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, c, h->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h, &press);
    const QPoint fin = c + QPoint(dx, dy);
    QMouseEvent move(QEvent::MouseMove, fin, h->mapToGlobal(fin), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, fin, h->mapToGlobal(fin), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h, &release);
    QCoreApplication::processEvents();
}

} // namespace

TEST(FrameAfficheTest, EveryLayoutPlacesTheZonesAndTheBar)
{
    RacineVue r;
    TFrameAffiche frame(r.root.ctx);
    frame.resize(900, 600);
    frame.show();
    EXPECT_EQ(frame.NumFormatAffichage(), -1);
    EXPECT_EQ(frame.zone(zaWeb), nullptr);
    const QRect tout = frame.rect();
    for (int layout = 0; layout <= 50; ++layout) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        montrer(frame, layout);
        const Disposition d = disposition(layout);
        const PlaceZone &f = d.places[0], &s = d.places[1], &t = d.places[2];
        // Hidden zones: the forum tree is gone, the other two are kept hidden.
        for (const PlaceZone &p : d.places)
            if (p.bord == BordZone::Cache) {
                if (p.zone == zaArbre)
                    EXPECT_EQ(frame.zone(zaArbre), nullptr);
                else
                    ASSERT_TRUE(frame.zone(p.zone) && !frame.zone(p.zone)->isVisible());
            }
        ASSERT_TRUE(frame.zone(s.zone) && frame.zone(s.zone)->isVisible());
        const QRect rs = rectDans(frame.zone(s.zone), &frame);
        if (f.bord == BordZone::Cache) {
            EXPECT_EQ(rs, tout);
        } else {
            ASSERT_TRUE(frame.zone(f.zone) && frame.zone(f.zone)->isVisible());
            const QRect rf = rectDans(frame.zone(f.zone), &frame);
            // The first place lies along its edge of the whole frame.
            switch (f.bord) {
            case BordZone::Gauche: EXPECT_TRUE(rf.left() == 0 && rf.height() == tout.height()) << rf.x(); break;
            case BordZone::Droite: EXPECT_TRUE(rf.right() == tout.right() && rf.height() == tout.height()); break;
            case BordZone::Haut: EXPECT_TRUE(rf.top() == 0 && rf.width() == tout.width()); break;
            case BordZone::Bas: EXPECT_TRUE(rf.bottom() == tout.bottom() && rf.width() == tout.width()); break;
            default: ADD_FAILURE();
            }
            // The rest of the frame, beyond the first place and its 4-pixel splitter.
            QRect reste = tout;
            if (f.bord == BordZone::Gauche) reste.setLeft(rf.right() + 5);
            if (f.bord == BordZone::Droite) reste.setRight(rf.left() - 5);
            if (f.bord == BordZone::Haut) reste.setTop(rf.bottom() + 5);
            if (f.bord == BordZone::Bas) reste.setBottom(rf.top() - 5);
            if (t.bord == BordZone::Cache) {
                EXPECT_EQ(rs, reste);
            } else {
                ASSERT_TRUE(frame.zone(t.zone) && frame.zone(t.zone)->isVisible());
                const QRect rt = rectDans(frame.zone(t.zone), &frame);
                if (s.bord == BordZone::Haut) {
                    EXPECT_TRUE(rs.topLeft() == reste.topLeft() && rs.width() == reste.width());
                    EXPECT_EQ(rt, QRect(QPoint(reste.left(), rs.bottom() + 5), reste.bottomRight()));
                } else {
                    EXPECT_TRUE(rs.topLeft() == reste.topLeft() && rs.height() == reste.height());
                    EXPECT_EQ(rt, QRect(QPoint(rs.right() + 5, reste.top()), reste.bottomRight()));
                }
                EXPECT_GT(rt.width() * rt.height(), 0);
            }
        }
        // Bar 1: automatic side, hidden in 48..50; bar 2 only when doubled.
        TFrameWeb *web = frame.FrameWeb();
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->positionBarre(1), layout >= 48 ? 999 : positionBarreAuto(layout));
        EXPECT_EQ(web->positionBarre(2), 999);
    }
}

TEST(FrameAfficheTest, DefaultSizesDraggedSizesSurviveARestartAndSizeCommands)
{
    RacineVue r;
    r.options.PositionBarreCentrale1 = 1;  // bar on top of the view
    auto frame = std::make_unique<TFrameAffiche>(r.root.ctx);
    frame->resize(904, 604);
    frame->show();
    montrer(*frame, 0);  // tree left 250/1000 of the width, list on top 500/1000 of the rest
    EXPECT_EQ(frame->zone(zaArbre)->width(), 225);
    QWidget *liste = frame->zone(zaListe);
    TFrameWeb *web = frame->FrameWeb();
    const int docks = web->epaisseurDocks(Qt::Vertical);
    EXPECT_GT(docks, 0);
    EXPECT_EQ(liste->height(), int(std::lround((600 - docks) / 2.0)));

    auto *externe = frame->findChild<QSplitter *>(QStringLiteral("SplitterExterne"));
    auto *interne = frame->findChild<QSplitter *>(QStringLiteral("SplitterInterne"));
    ASSERT_TRUE(externe && interne);
    glisser(externe, 75, 0);
    glisser(interne, 0, -100);
    EXPECT_EQ(frame->zone(zaArbre)->width(), 300);
    const int hauteurListe = liste->height();
    EXPECT_EQ(r.config.readInteger(QStringLiteral("FrameAffichage"), QStringLiteral("Coeff_0_0"), 0), 333);
    // A restart puts every zone back where it was dragged.
    frame = std::make_unique<TFrameAffiche>(r.root.ctx);
    frame->resize(904, 604);
    frame->show();
    montrer(*frame, 0);
    EXPECT_EQ(frame->zone(zaArbre)->width(), 300);
    EXPECT_NEAR(frame->zone(zaListe)->height(), hauteurListe, 1);

    // Dragged to the edge: minimised; the stored coefficient is kept for the restore command.
    glisser(frame->findChild<QSplitter *>(QStringLiteral("SplitterExterne")), -400, 0);
    EXPECT_EQ(r.config.readInteger(QStringLiteral("FrameAffichage"), QStringLiteral("Coeff_0_0_Max"), 0), -1);

    // Size commands: the HTML view fills the inner panel, so its neighbour (the list) is sized.
    liste = frame->zone(zaListe);
    web = frame->FrameWeb();
    frame->CommandeTaille(10);
    QCoreApplication::processEvents();
    EXPECT_LE(liste->height(), 1);
    frame->CommandeTaille(0);
    QCoreApplication::processEvents();
    EXPECT_LE(web->height(), web->epaisseurDocks(Qt::Vertical));
    frame->CommandeTaille(3);  // the view takes 3 tenths: the list keeps 7
    QCoreApplication::processEvents();
    EXPECT_EQ(liste->height(), int(std::lround(700 * (600 - web->epaisseurDocks(Qt::Vertical)) / 1000.0)));
    frame->CommandeTaille(255);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.config.readInteger(QStringLiteral("FrameAffichage"), QStringLiteral("Coeff_0_1"), 0), 700);
    // Layout 24: the HTML view is the top band and is sized itself (k becomes 10 - k).
    montrer(*frame, 28);  // r = 4: view, tree, list
    frame->CommandeTaille(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.config.readInteger(QStringLiteral("FrameAffichage"), QStringLiteral("Coeff_28_2"), 0), 200);
    EXPECT_EQ(frame->FrameWeb()->height(), int(std::lround(200 * 600 / 1000.0)));
}

TEST(FrameAfficheTest, ScreenshotsOfThreeLayoutsWithARealArticle)
{
    RacineVue r;
    const QString page = r.page(kArticleCite, QStringLiteral("cite.html"));
    TFrameAffiche frame(r.root.ctx);
    // Stand-ins for the two trees, told apart by their colour.
    auto zone = [](const char *nom, const char *couleur) {
        return [=](QWidget *parent) -> QWidget * {
            auto *l = new QLabel(QString::fromUtf8(nom), parent);
            l->setAlignment(Qt::AlignCenter);
            l->setFocusPolicy(Qt::StrongFocus);
            l->setStyleSheet(QStringLiteral("background:%1").arg(QLatin1StringView(couleur)));
            return l;
        };
    };
    frame.fabriqueArbre = zone("arbre des forums", "#dde8f5");
    frame.fabriqueListe = zone("liste des messages", "#f5ecd9");
    frame.resize(900, 600);
    frame.show();
    QApplication::setActiveWindow(&frame);
    for (int layout : {0, 7, 49}) {
        montrer(frame, layout);
        bool charge = false;
        auto c = QObject::connect(frame.FrameWeb(), &TFrameWeb::pageChargee, [&] { charge = true; });
        frame.AfficherPage(page);
        ASSERT_TRUE(attendre([&] { return charge; }));
        QObject::disconnect(c);
        EXPECT_TRUE(frame.ChangeMessage);
        // Tab in the view hands the focus to the forum tree, or to the list when the tree is hidden.
        if (layout != 49) {
            QWidget *clavier = frame.FrameWeb()->vueWeb()->focusProxy();
            ASSERT_NE(clavier, nullptr);
            clavier->setFocus();
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(clavier, &tab);
            EXPECT_EQ(QApplication::focusWidget(), frame.zone(zaArbre));
        }
        frame.FrameWeb()->InformationBarreCentrale(QStringLiteral("fr.test - Citations (3)"), 3);
        pause(500);  // painted
        const QString fichier = screenshotDir() + QStringLiteral("FrameAffiche-disposition%1.png").arg(layout);
        EXPECT_TRUE(frame.grab().save(fichier));
    }
}
