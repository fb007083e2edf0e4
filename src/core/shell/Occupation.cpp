/*
 * Measures the disk space used by the body folders of subscribed forums and writes a report, one
 * line per call of the callback. rapportOccupation walks the servers, then each server's
 * subscribed forums, and sizes each folder through tailleDossier. Each tailleDossier call starts
 * its own clock, so the stop callback is asked only once intervalleMs has passed within a single
 * folder. Once a walk is interrupted, both loops end and the report closes with an interruption
 * line instead of the total.
 */
#include "shell/Occupation.h"

#include "shell/CheckEmail.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

namespace vostrel {

namespace {
bool tour(ParcoursOccupation &p, QElapsedTimer &horloge)
{
    // The clock restarts only when the callback is actually asked.
    if (!p.continuer || horloge.elapsed() < p.intervalleMs)
        return true;
    horloge.restart();
    return p.continuer();
}
} // namespace

quint64 tailleDossier(const QString &dossier, ParcoursOccupation &parcours, bool *interrompu)
{
    quint64 total = 0;
    QElapsedTimer horloge;
    horloge.start();
    QDirIterator it(dossier, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Negative sizes count as 0, so the unsigned sum cannot go down.
        total += quint64(qMax<qint64>(0, it.fileInfo().size()));
        if (!tour(parcours, horloge)) {
            if (interrompu)
                *interrompu = true;
            break;
        }
    }
    return total;
}

bool rapportOccupation(TMonServeur &reg, const std::function<void(const QString &)> &ligne, ParcoursOccupation &parcours)
{
    ligne(rsf("[occup01]Nombre de serveurs : %d", {reg.NbVraiServeur()}));
    ligne(rsf("[occup02]Nombre de forums suivis : %d", {reg.NbForumsServeurs()}));
    ligne(QString());
    quint64 total = 0;
    bool interrompu = false;
    for (int i = 0; i < reg.NbServeur() && !interrompu; ++i) {
        const TUnServeur *s = reg.ServeurSelonIndex(i);
        ligne(QStringLiteral("- ") + (s->VraiServeur ? s->Adresse : s->NomLocal) + QStringLiteral(" :"));
        quint64 totalServeur = 0;
        for (int k = 0; k < reg.NbForums() && !interrompu; ++k) {
            const TUnForum *f = reg.Forum(k);
            if (!f->Abonne || f->Serveur != s->Code)
                continue;
            const QString corps = reg.dossierCorpsForum(*f);
            if (corps.isEmpty())
                continue;
            const QString ancien = reg.repServeur(f->Serveur) + QStringLiteral("Forum-") + QString::number(f->Numero);
            // The rename happens only when the new folder is absent, the older one exists and lies
            // within the server's folder.
            if (!QFileInfo::exists(corps) && QFileInfo(ancien).isDir()
                && TMonServeur::estDansDossier(ancien, reg.repServeur(f->Serveur)))
                QDir().rename(ancien, corps);
            const quint64 taille = tailleDossier(corps, parcours, &interrompu);
            totalServeur += taille;
            const QString nom = s->VraiServeur ? f->Nom : f->nomAffiche();
            // When a walk was cut short, this line still shows the partial size counted up to that
            // point.
            ligne(QStringLiteral("  . ") + nom + QStringLiteral(" : ") + FormatKilobytes(taille));
        }
        ligne(rsf("[occup03]Total serveur : %s", {FormatKilobytes(totalServeur)}));
        ligne(QString());
        total += totalServeur;
    }
    ligne(QString());
    ligne(interrompu ? rs("[occup05]CALCUL INTERROMPU") : rsf("[occup06]TOTAL : %s", {FormatKilobytes(total)}));
    return !interrompu;
}

} // namespace vostrel
