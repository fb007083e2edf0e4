/*
 * Works out how one forum is shown in the forum tree from its unread, pending-sync and total
 * counts, its reply-alert bits and the options. compteursForum picks one of three cases.
 * couleurNom and nomEnGras apply the same alert test, so the name's colour and weight agree with
 * the counts.
 */
#include "display/tree/CompteursForum.h"

#include "shell/Options.h"
#include "store/UnForum.h"

namespace vostrel {

namespace {
constexpr uint32_t kVert = 0x008000;  // 0x00BBGGRR
constexpr uint32_t kBleu = 0xFF0000;
} // namespace

// Alert bits are tested in a fixed order: a direct reply beats a branch reply, which beats a
// thread reply. With none of them set, the plain alert colour is used.
uint32_t couleurAlerte(uint8_t couleurs, const Options &o, bool menu)
{
    if (couleurs & rrReponseDirecte)
        return menu ? o.SynchroMenu_1 : o.SynchroArbo1;
    if (couleurs & rrReponseBranche)
        return menu ? o.SynchroMenu_5 : o.SynchroArbo5;
    if (couleurs & rrReponseThread)
        return menu ? o.SynchroMenu_2 : o.SynchroArbo2;
    return menu ? o.SynchroMenu_3 : o.SynchroArbo;
}

bool alerteGardee(const TUnForum &f, const Options &o)
{
    return o.GarderCouleurSynchro && f.Couleurs != 0;
}

TCompteursForum compteursForum(const TUnForum &f, const Options &o)
{
    TCompteursForum c;
    // Worked example: NonLu 3, NbSynchro 0 and Total 120 give "(3/120)". With NbSynchro 5 the
    // result is "(5/8/125)", because synced articles count in both later figures. A sum of zero or
    // less counts as all read.
    if (f.NonLu + f.NbSynchro <= 0) {
        c.cas = TCompteursForum::ccToutLu;
        c.texte = QLatin1Char('(') + QString::number(f.Total + f.NbSynchro) + QLatin1Char(')');
        c.couleur = kVert;
    } else if (f.NbSynchro == 0 && !alerteGardee(f, o)) {
        c.cas = TCompteursForum::ccNonLus;
        c.texte = QLatin1Char('(') + QString::number(f.NonLu) + QLatin1Char('/') + QString::number(f.Total) + QLatin1Char(')');
        c.couleur = kBleu;
    } else {
        c.cas = TCompteursForum::ccSynchro;
        c.premier = QString::number(f.NbSynchro);
        c.texte = QLatin1Char('(') + c.premier + QLatin1Char('/') + QString::number(f.NonLu + f.NbSynchro) + QLatin1Char('/')
                  + QString::number(f.Total + f.NbSynchro) + QLatin1Char(')');
        c.couleur = kBleu;
    }
    return c;
}

bool nomEnGras(const TUnForum &f, const Options &o)
{
    // Bold whenever something needs pointing out: a pending sync, a kept alert or any unread
    // article.
    return f.NbSynchro != 0 || alerteGardee(f, o) || f.NonLu > 0;
}

uint32_t couleurNom(const TUnForum &f, const Options &o)
{
    // The name takes the alert colour in exactly the cases that force the sync counts; otherwise
    // it uses SynchroArbo4.
    return (f.NbSynchro != 0 || alerteGardee(f, o)) ? couleurAlerte(f.Couleurs, o) : o.SynchroArbo4;
}

} // namespace vostrel
