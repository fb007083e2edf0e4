#pragma once
// "Liste des forums": every group known for one server, with the commands that fetch the full
// list, the new groups and the descriptions (through the wait dialog, applied only on success),
// subscribe and unsubscribe, and count the articles of the shown groups on a session of its own
// (NNTPDispo). It works on the registry lent by the main window, which only opens it and listens
// to its signals. Owner: the main window (modal, one per opening). Thread: the UI thread.
#include "shell/FormBase.h"
#include "transport/ListeGroupes.h"

#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPushButton;

namespace Ui {
class FormAbonnementForums;
}

namespace vostrel {

class TMonServeur;
class TNntpCliPlus;
class TModeleListeForums;

class TFormAbonnementForums : public FormBaseDialog {
    Q_OBJECT
public:
    // What the main window lends; every member may stay empty.
    struct Liens {
        // The session that counts articles; a plain one when not given.
        std::function<std::unique_ptr<TNntpCliPlus>()> creerSession;
        bool enLigne = true;
        // Before a forum is unsubscribed: stop its background synchronisation, close it if open.
        std::function<void(int numero)> avantDesabonner;
        // The property dialogs; proprietesForum answers true when confirmed.
        std::function<bool(int numero)> proprietesForum;
        std::function<void(int serveur)> proprietesServeur;
        std::function<void()> aide;
    };

    TFormAbonnementForums(AppContext &ctx, TMonServeur &reg, Liens liens, QWidget *parent = nullptr);
    ~TFormAbonnementForums() override;

    // Loads and shows the server's group list; fetches the full list at once (after asking) when
    // the server has no forum at all.
    void afficherServeur(int serveur);
    int serveur() const { return m_serveur; }
    Ui::FormAbonnementForums *ui() const { return m_ui.get(); }
    TLignesForums &lignes() { return m_lignes; }
    TModeleListeForums *modele() const { return m_modele; }
    TNntpCliPlus *sessionDispo() const { return m_dispo.get(); }
    // The forum to open once closed (0: none).
    int forumAOuvrir() const { return m_forumAOuvrir; }
    QMenu *menuLigne() const { return m_menu; }

    // Commands (also reached through the buttons and menus).
    void abonner();
    void desabonner();
    void reinitialiser();
    void nouveaux();
    void nouveauxDate();
    void descriptif();
    void creationManu();
    void copierConfig();
    void appliquerFiltre();
    void trier(int colonne);

    void done(int result) override;

signals:
    // Any subscription, unsubscription or setting shown in the forum tree changed.
    void abonnementsModifies();
    void forumAbonne(int numero);
    void forumDesabonne(int numero);
    void forumModifie(int numero);

private:
    bool recuperer(TReceptionGroupes::Genre genre);
    void reconstruire();
    void majCompteurs();
    void majBoutons();
    void etat(const QString &texte);
    TUnForum *forumCourant() const;
    QList<TUnForum *> forumsSelectionnes() const;
    void doubleClic(const QModelIndex &index);
    void menuContextuel(const QPoint &pos);
    void definirSynchro(int mode);
    bool compter(TUnForum &f);
    void compteTermine(int request, quint16 error);
    void fermerSession();
    // The steps of every close (once): the session ends, the group list is saved and released.
    void fermer(int result);

    std::unique_ptr<Ui::FormAbonnementForums> m_ui;
    TMonServeur &m_reg;
    Liens m_liens;
    TLignesForums m_lignes;
    TModeleListeForums *m_modele = nullptr;
    std::unique_ptr<TNntpCliPlus> m_dispo;
    int m_tagDispo = 0;       // the forum whose GROUP is pending
    bool m_dispoEnPanne = false;
    QMenu *m_menu = nullptr;
    QList<QPair<QPushButton *, QAction *>> m_jumeaux;  // buttons and their menu twins
    QTimer m_tempoFiltre;
    int m_serveur = -1;       // -10 once closed
    int m_colonneTriee = -1;
    bool m_croissant = true;
    bool m_reconstruction = false;
    bool m_sansQuestion = false;
    int m_forumAOuvrir = 0;
    bool m_ferme = false;
};

} // namespace vostrel
