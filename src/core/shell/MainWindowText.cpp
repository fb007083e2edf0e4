/*
 * Computes the texts, widths and flags that the main window shows, without any widget.
 * ForumCounts::of takes a snapshot of a forum, with the totals that the caller passes in.
 * expandForumPlaceholders, trayTipFor and windowTitleFor build the title and the tip from that
 * snapshot, and the title falls back to the tip when its pattern is empty. The other functions are
 * separate mappings from state or options to display values.
 */
#include "shell/MainWindowText.h"

#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/UnForum.h"

#include <cmath>

namespace vostrel {

namespace {
// Local folders live under pseudo-server codes 10000 and up.
constexpr int kPremierServeurDossiers = 10000;
} // namespace

ForumCounts ForumCounts::of(const TUnForum &f, int total, int nonLu)
{
    ForumCounts c;
    c.numero = f.Numero;
    c.nom = f.Nom;
    c.nomAffiche = f.nomAffiche();
    c.nonLu = nonLu;
    c.nbSynchro = f.NbSynchro;
    c.total = total;
    // Only codes 1 to 9999 count as real servers. Zero, negative codes and codes from
    // kPremierServeurDossiers up are treated as local folders, which use the display name and
    // leave [NBNONLU] empty.
    c.vraiServeur = f.Serveur > 0 && f.Serveur < kPremierServeurDossiers;
    return c;
}

QString expandForumPlaceholders(const QString &pattern, const ForumCounts &f)
{
    QString s = pattern;
    s.replace(QStringLiteral("[IDFORUM]"), QString::number(f.numero));
    s.replace(QStringLiteral("[NOMFORUM]"), f.vraiServeur ? f.nom : f.nomAffiche);
    s.replace(QStringLiteral("[NBNONLU]"),
              f.nonLu > 0 && f.vraiServeur ? rsf("[princ111](non lu = %d)", {f.nonLu}) : QString());
    s.replace(QStringLiteral("[NBNONLU2]"), QString::number(f.nonLu));
    s.replace(QStringLiteral("[NBTOTAL]"), QString::number(f.total));
    s.replace(QStringLiteral("[NBNONLUSYNCHRO]"), QString::number(f.nonLu + f.nbSynchro));
    return s;
}

QString trayTipFor(const ForumCounts *f)
{
    if (!f)
        return QStringLiteral("Vostrel");
    return f->nomAffiche + QStringLiteral(" (") + QString::number(f->nonLu + f->nbSynchro) + u'/'
        + QString::number(f->total) + u')';
}

QString windowTitleFor(const QString &pattern, const ForumCounts *f)
{
    if (!f)
        return QStringLiteral("Vostrel");
    if (pattern.isEmpty())
        return QStringLiteral("Vostrel - ") + trayTipFor(f);
    return expandForumPlaceholders(pattern, *f);
}

QString formatBytes(qint64 n)
{
    // Both limits are inclusive. 2048 gives "2048 o", 2049 gives "2.0 ko", 2097152 gives "2048.0
    // ko" and 2097153 switches to megabytes.
    if (n <= 2048)
        return QString::number(n) + rs("[princ120]o");
    if (n <= 2097152)
        return QString::number(double(n) / 1024.0, 'f', 1) + rs("[princ119]ko");
    return QString::number(double(n) / 1048576.0, 'f', 1) + rs("[princ118]mo");
}

QList<int> statusPanelWidths(int clientWidth, int panel0Width, int panel6Width)
{
    static constexpr int kUnits[] = {3, 4, 4, 4, 5};
    const double w = qMax(0, clientWidth - panel0Width - panel6Width);
    QList<int> widths;
    int units = 0;
    int previous = 0;
    for (int u : kUnits) {
        units += u;
        // Each edge is the rounded cumulative share, and each width is the gap from the previous
        // edge, so rounding never builds up. With 100 pixels left, the edges 15, 35, 55, 75 and
        // 100 give the widths 15, 20, 20, 20 and 25.
        const int edge = int(std::lround(w * units / 20.0));
        widths << edge - previous;
        previous = edge;
    }
    return widths;
}

int trayIconState(bool synchroRunning, bool online, bool synchroOption, bool unreadOrAnnounced)
{
    if (synchroRunning)
        return 1;
    if (!online || !synchroOption)
        return 2;
    return unreadOrAnnounced ? 3 : 0;
}

CloseRule closeRuleFor(int typeFermeture, bool trayAvailable)
{
    // Out-of-range modes become 1. Without a notification area, modes 2 to 4 also become 1. So
    // mode 4 with a tray shows the icon, minimises on close and hides on minimise, while mode 4
    // without a tray acts as mode 1.
    int t = typeFermeture < 0 || typeFermeture > 4 ? 1 : typeFermeture;
    if (!trayAvailable && t >= 2)
        t = 1;
    CloseRule r;
    r.trayIcon = t != 0 && trayAvailable;
    r.closeMinimises = t == 2 || t == 4;
    r.minimiseHides = t == 3 || t == 4;
    return r;
}

uint32_t alertColour(uint8_t couleurs, const Options &o)
{
    if (couleurs & 4)
        return o.SynchroMenu_1;
    if (couleurs & 2)
        return o.SynchroMenu_5;
    if (couleurs)
        return o.SynchroMenu_2;
    return o.SynchroMenu_3;
}

ForumMenuEntry forumMenuEntry(const TUnForum &f, bool garderCouleurSynchro)
{
    ForumMenuEntry e;
    e.name = f.nomAffiche();
    const int nonLus = f.NonLu + f.NbSynchro;
    const int total = f.Total + f.NbSynchro;
    // With garderCouleurSynchro set, the forum stays in alert while its colour bits are set, even
    // after its announced count has dropped to zero.
    const bool alerte = f.NbSynchro != 0 || (garderCouleurSynchro && f.Couleurs != 0);
    // Announced messages count both as unread and in the total. With nothing unread, NonLu 0,
    // NbSynchro 0 and Total 12 give "(12)", and the caller is told to clear the alert bits.
    if (nonLus <= 0) {
        e.counts = u'(' + QString::number(total) + u')';
        e.resetCouleurs = true;
        return e;
    }
    e.bold = true;
    e.alert = alerte;
    // For example, NbSynchro 2, NonLu 3 and Total 9 give "(2/5/11)".
    if (alerte)
        e.counts = u'(' + QString::number(f.NbSynchro) + u'/' + QString::number(nonLus) + u'/' + QString::number(total) + u')';
    else
        e.counts = u'(' + QString::number(nonLus) + u'/' + QString::number(total) + u')';
    return e;
}

} // namespace vostrel
