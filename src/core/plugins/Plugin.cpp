/*
 * Loads one plug-in library and tracks its entry points. Charger first has
 * bibliotheque::verifierProprietaire check the file against the plug-in folder, then opens the
 * library and requires VostrelInfoPlugin. The info it returns must be large enough and must not
 * ask for a newer interface version than VOSTREL_PLUGIN_VERSION. Only then is the handle kept and
 * the four load-time entry points resolved. ChercherPoints resolves every entry point by name, and
 * Decharger forgets the handle and all points, which makes Charge() false again.
 */
#include "plugins/Plugin.h"

#include "plugins/Plugins.h"
#include "shell/BibliothequePartagee.h"

#include <QFileInfo>

namespace vostrel {

namespace {

// Expanded from the same X-macro as TPointEntree, so kNoms[peX] is the string "X" and the table
// always matches the enum's order and count.
constexpr const char *kNoms[peNombre] = {
#define VOSTREL_NOM_POINT(n) #n,
    VOSTREL_POINTS_ENTREE(VOSTREL_NOM_POINT)
#undef VOSTREL_NOM_POINT
};

} // namespace

TPlugin::TPlugin(TPlugins &gestionnaire, QString fichier, QString nom)
    : Gestionnaire(gestionnaire), Nom(std::move(nom)), Fichier(std::move(fichier))
{
}

bool TPlugin::Charger(QString *erreur)
{
    // Already loaded: no check runs again and *erreur is left alone; on every failing path below
    // *erreur must point to a string.
    if (m_bibliotheque)
        return true;
    const QString nomFichier = QFileInfo(Fichier).fileName();
    if (const QString refus = bibliotheque::verifierProprietaire(Fichier, Gestionnaire.Dossier()); !refus.isEmpty()) {
        *erreur = QStringLiteral("Plugin refusé (") + refus + QStringLiteral(") : ") + nomFichier;
        return false;
    }
    QString raison;
    void *h = bibliotheque::ouvrir(Fichier, &raison);
    if (!h) {
        *erreur = QStringLiteral("DLL introuvable : ") + nomFichier + (raison.isEmpty() ? QString() : QStringLiteral(" (") + raison + u')');
        return false;
    }
    const auto info = reinterpret_cast<VostrelInfoPluginFn>(bibliotheque::symbole(h, "VostrelInfoPlugin"));
    const VostrelInfo *v = info ? info() : nullptr;
    // The struct must declare a size of at least two uint32_t before its version field is read.
    if (!v || v->taille < sizeof(uint32_t) * 2) {
        *erreur = QStringLiteral("Plugin refusé (pas de VostrelInfoPlugin : construit sans vostrel/plugin.h) : ") + nomFichier;
        return false;
    }
    if (v->version > VOSTREL_PLUGIN_VERSION) {
        *erreur = QStringLiteral("Plugin refusé : %1 demande la version %2 de l'interface des plugins, ce programme "
                                 "fournit la version %3. Mettez le programme à jour.")
                      .arg(nomFichier).arg(v->version).arg(VOSTREL_PLUGIN_VERSION);
        return false;
    }
    m_bibliotheque = h;
    // Only these four are resolved at load; the rest stay null until ChercherPoints runs on
    // enabling.
    for (TPointEntree p : {peInit, peNomPlugin, peApresCreationPlugin, peShowInformation})
        m_points[p] = bibliotheque::symbole(h, kNoms[p]);
    return true;
}

void TPlugin::ChercherPoints()
{
    for (int p = 0; p < peNombre; ++p)
        m_points[p] = bibliotheque::symbole(m_bibliotheque, kNoms[p]);
}

void TPlugin::Decharger()
{
    // The library stays mapped (see BibliothequePartagee.h); only the host forgets it.
    m_bibliotheque = nullptr;
    m_points.fill(nullptr);
}

} // namespace vostrel
