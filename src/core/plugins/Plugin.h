#pragma once
// One plug-in library of the plug-in folder: known from the list file, loaded (after the checks
// of bibliotheque::verifierProprietaire and the interface version), and enabled or not. Once
// loaded the library stays mapped; "unloading" forgets its entry points so it is no longer called.
// Owner: TPlugins (one per library). Thread: UI.
#include "vostrel/plugin.h"

#include <QString>
#include <array>

namespace vostrel {

class TPlugins;

#define VOSTREL_POINTS_ENTREE(X)                                                                       \
    X(Init) X(ShowInformation) X(XFace) X(NomPlugin) X(VisibleDansMenu) X(LigneEntete) X(LigneEntetePlus) \
    X(ICQ) X(Formulation2) X(Signature2) X(AvantEnvoiMessage) X(CouleurMessage) X(CouleurMessageCellule) \
    X(AffichageMessageCellule) X(AutoriserValidationMessage) X(DebutFinSynchronisation)                 \
    X(PreparationEnvoiMessage) X(DebutDecodageMessage2) X(FinDecodageMessage2) X(EnteteDecodageMessage) \
    X(EnteteDecodageMessagePlus) X(UnCarnetAdresse) X(SynchroniserForum) X(SynchroniserServeur)         \
    X(DesactiverSynchroForums) X(OnArretVostrel) X(OnXOver) X(OnSelectionneForum) X(OnChargeCorpsMessage) \
    X(OnGereRaccourci) X(ApresCreationPlugin) X(AltFichier) X(AjouterBoutonRaccourci) X(JouerSon)       \
    X(Timer10Secondes) X(DoubleClicArbre) X(AfficheAideID) X(AideActive) X(AffichageCorps)              \
    X(OnFinRequeteHTTP) X(OnAffichageHTML) X(ApresCreationFrameWeb) X(AvantDestructionFrameWeb)         \
    X(ForcerModeFlowed) X(AjouterBoutonRaccourciMenu) X(DefinirUnSousMenu) X(OnClicSousMenu)

enum TPointEntree : int {
#define VOSTREL_ENUM_POINT(n) pe##n,
    VOSTREL_POINTS_ENTREE(VOSTREL_ENUM_POINT)
#undef VOSTREL_ENUM_POINT
    peNombre
};

class TPlugin {
public:
    TPlugin(TPlugins &gestionnaire, QString fichier, QString nom);

    // Checks the file, opens it, checks the interface version and looks up the load-time entry
    // points and Init (called by the manager). False with the reason (already in French) in *erreur.
    bool Charger(QString *erreur);
    bool Charge() const { return m_bibliotheque != nullptr; }
    // Looks up every entry point (enabling) or forgets them all but none (disabling keeps none).
    void ChercherPoints();
    void Decharger();

    // The entry point as its declared type in plugin.h, or null.
    template <TPointEntree P, typename F>
    F point() const { return reinterpret_cast<F>(m_points[P]); }
    bool a(TPointEntree p) const { return m_points[p] != nullptr; }

    // The identifier plug-ins are known by in the host interface.
    quintptr Identifiant() const { return quintptr(m_bibliotheque); }

    TPlugins &Gestionnaire;
    QString Nom;
    QString Fichier;       // full path
    bool Actif = false;
    int Ordre = 1000;
    quint16 Raccourci = 0;

private:
    void *m_bibliotheque = nullptr;
    std::array<void *, peNombre> m_points{};
};

} // namespace vostrel
