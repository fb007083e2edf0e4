// The forum tree fits its zone: a long forum name is cut in the middle so that its counts stay in
// view, nothing scrolls sideways, and the tip gives the whole name.
#include "display/FrameArbre.h"

#include "shell/Options.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"
#include "store/UnServeur.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

const QString kNomLong = QStringLiteral("fr.comp.lang.programmation.orientee-objet.discussions-generales.moderees");

TEST(FrameArbre, LongForumNameIsCutInTheMiddleSoItsCountsStayInView)
{
    const QFont gras = [] {
        QFont f;
        f.setBold(true);
        return f;
    }();
    const QFontMetrics fm(gras);
    const int compteurs = 70, blanc = fm.horizontalAdvance(QStringLiteral("  "));
    const int entier = fm.horizontalAdvance(kNomLong);
    const struct {
        int largeur;
        bool coupe, bouts;  // cut; both ends of the hierarchy readable
    } cas[] = {
        {entier + blanc + compteurs, false, true},     // just room for both
        {entier + blanc + compteurs - 1, true, true},  // one pixel short
        {300, true, true},
        {90, true, false},                             // about the counts' width: a third for the name
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.largeur);
        const QString nom = TFrameArbre::nomDevantCompteurs(kNomLong, fm, compteurs, c.largeur);
        if (!c.coupe) {
            EXPECT_EQ(nom, kNomLong);
            continue;
        }
        EXPECT_TRUE(nom.contains(QChar(0x2026))) << nom.toStdString();
        if (c.bouts) {
            EXPECT_TRUE(nom.startsWith(QStringLiteral("fr.comp")) && nom.endsWith(QStringLiteral("moderees"))) << nom.toStdString();
        }
        EXPECT_LE(fm.horizontalAdvance(nom), std::max(c.largeur - blanc - compteurs, c.largeur / 3));
    }
}

TEST(FrameArbre, TreeFitsItsZoneAndTheTipHasTheWholeName)
{
    test::TempRoot root;
    Options options;
    root.ctx.options = &options;
    TMonServeur reg(root.ctx);
    TUnServeur s;
    s.Adresse = QStringLiteral("news.example.org");
    reg.EnregistrerServeur(1, s, false);
    TUnForum *f = reg.CreerForum(1, kNomLong);
    ASSERT_TRUE(f);
    f->Abonne = true;
    f->Total = 1234;
    f->NonLu = 56;
    TFrameArbre arbre(root.ctx, reg);
    arbre.resize(240, 160);
    arbre.show();
    arbre.vue()->expandAll();
    const QModelIndex i = arbre.indexForum(f);
    ASSERT_TRUE(i.isValid());
    EXPECT_EQ(arbre.vue()->header()->sectionSize(0), arbre.vue()->viewport()->width());
    EXPECT_EQ(arbre.vue()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), kNomLong + QStringLiteral(" ") + arbre.compteurs(i));
    test::saveScreenshot(&arbre, "FrameArbre-nom-long");
}

} // namespace
