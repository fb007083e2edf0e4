#pragma once
// TFrameArbre: the forum tree. Servers under "Serveurs", local folders under "Local", the
// subscribed forums under their server with their counts and reply alerts, separators after the
// forums that ask for one. Every row points at a record of the registry; nothing is copied.
// Owner: the display frame. Thread: the UI thread.
//
// Public interface for the host:
//  - Construire(): (re)creates every row from the registry; AfficherServeur / AfficherForum after
//    a server or forum came or went; Rafraichir(server, forum, select) after counts changed.
//  - Signals: serveurChoisi (close the forum, show the server), forumChoisi (open it),
//    groupeChoisi(page: 2 "Serveurs", 8 "Local"), proprietesServeur, listeForums,
//    proprietesForum (the dialogs are the host's), forumsModifies (subscription, order,
//    synchronisation mode or separator changed: save the forum list, update the menus),
//    doubleClic (offered to the plug-ins).
//  - menuContextuel(row): the context menu of a row (the caller runs it; tests trigger its actions).
//  - deposer(forum, target row): what dropping a dragged forum does.
#include <QWidget>
#include <memory>

class QFontMetrics;
class QMenu;
class QTreeView;

namespace Ui {
class TFrameArbre;
}

namespace vostrel {

struct AppContext;
struct TUnForum;
struct TUnServeur;
class TMonServeur;
class ModeleArbreForums;

class TFrameArbre : public QWidget {
    Q_OBJECT
public:
    enum TGenreNoeud : uint8_t { gnServeur = 0, gnForum = 1, gnGroupeServeurs = 2, gnGroupeLocal = 3, gnSeparateur = 10 };

    TFrameArbre(AppContext &ctx, TMonServeur &registre, QWidget *parent = nullptr);
    ~TFrameArbre() override;

    QTreeView *vue() const;
    void Construire();
    void AfficherServeur(TUnServeur *s, bool ajouter);
    void AfficherForum(TUnForum *f, bool ajouter);
    void Rafraichir(TUnServeur *s, TUnForum *f, bool selectionner);
    // Marks a forum as being synchronised (its picture changes).
    void setForumEnSynchro(int numero);

    // Rows, for the host and tests.
    QModelIndex indexForum(const TUnForum *f) const;
    QModelIndex indexServeur(const TUnServeur *s) const;
    QModelIndex indexGroupe(TGenreNoeud genre) const;
    int genre(const QModelIndex &i) const;
    TUnForum *forum(const QModelIndex &i) const;
    TUnServeur *serveur(const QModelIndex &i) const;
    // The row's caption and its counts text ("" for rows that are not forums).
    QString libelle(const QModelIndex &i) const;
    QString compteurs(const QModelIndex &i) const;
    // A forum's name as it is painted before its counts in `largeur` pixels: whole when both fit,
    // else cut in the middle (a hierarchy's first and last parts stay readable) so the counts stay
    // in view; the name keeps at least a third of the room. The tooltip has it whole.
    static QString nomDevantCompteurs(const QString &nom, const QFontMetrics &police, int largeurCompteurs, int largeur);

    std::unique_ptr<QMenu> menuContextuel(const QModelIndex &i);
    bool deposer(TUnForum *f, const QModelIndex &cible);
    void deplacerForum(TUnForum *f, int sens);

signals:
    void serveurChoisi(vostrel::TUnServeur *s);
    void forumChoisi(vostrel::TUnForum *f);
    void groupeChoisi(int page);
    void proprietesServeur(vostrel::TUnServeur *s);
    void listeForums(vostrel::TUnServeur *s);
    void proprietesForum(vostrel::TUnForum *f);
    void forumsModifies();
    void doubleClic(vostrel::TUnForum *f);

private:
    void choisir(const QModelIndex &i);
    void restaurerBranches();

    AppContext &m_ctx;
    TMonServeur &m_registre;
    std::unique_ptr<Ui::TFrameArbre> ui;
    ModeleArbreForums *m_modele;
    bool m_occupe = false;
};

} // namespace vostrel
