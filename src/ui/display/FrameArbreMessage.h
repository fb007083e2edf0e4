#pragma once
// TFrameArbreMessage: the message list of the open forum, a tree view over TModeleArbreMessage
// (the store's records, never a copy), for the display frame to place in one of its zones.
// Owner: the display frame. Thread: the UI thread.
//
// Public interface for the host:
//  - setMoteur / setRegles / setCrochets / modele(): the placeholder engine, the colour rules,
//    the plug-in hooks (default: no plug-in), and the model (own-message test, download queue).
//  - Remplir(forum, view, local folder, forum changed, select unread): fills the list as a forum is
//    opened or reloaded (layout, sort, opened branches, then the selection).
//  - Integrer(message): a message the refresh just put into the store (selection kept).
//  - NextUnread(skip read, from top, only unread): selects the next unread message.
//  - Chercher(...): the generic walk of the searches (see TModeleArbreMessage::Chercher).
//  - ChargerDisposition(k) / EnregistrerDisposition(k): the five saved layouts (k = forum kind).
//  - colonnes(): the column menu's entries; afficherColonne(index, shown) applies a choice.
//  - Signals: selectionChangee (the host shows the message), doubleClic (column 1: the download
//    command; other columns in a local folder: edit the message), clicEntete, and
//    basculerTelechargement for a double-click on the state column.
#include "display/tree/DispositionColonnes.h"
#include "display/tree/ModeleArbreMessage.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>

class QTreeView;

namespace Ui {
class TFrameArbreMessage;
}

namespace vostrel {

struct AppContext;
class TMonForum;
class TMoteurBalises;
class TReglesMessages;
class DelegueArbreMessage;

class TFrameArbreMessage : public QWidget {
    Q_OBJECT
public:
    explicit TFrameArbreMessage(AppContext &ctx, QWidget *parent = nullptr);
    ~TFrameArbreMessage() override;

    TModeleArbreMessage &modele() { return *m_modele; }
    QTreeView *vue() const;
    void setMoteur(TMoteurBalises *moteur) { m_modele->setMoteur(moteur); }
    void setRegles(TReglesMessages *regles) { m_modele->setRegles(regles); }
    void setCrochets(TCrochetsArbreMessage *c) { m_modele->setCrochets(c); }

    void Remplir(TMonForum *forum, const TOptionAffichage &vue, bool dossierLocal, bool changementForum = true,
                 bool selectionNonLu = false);
    void Integrer(TUnMessageMem *m);
    // A thread repair moved x: its row follows, the selection with it (the frame listens to the
    // OnReconstruitArborescence of the store it was filled from; a selected x makes its new
    // conversation open, so it stays selected).
    void ArbreChangePere(TUnMessageMem *x, int ancOrigine, bool info);
    bool NextUnread(bool sauterLu, bool depuisDebut, bool queNonLu);
    // Selects the start of the next conversation (after the selected row's) that has unread
    // messages; false when there is none.
    bool ConversationNonLueSuivante();
    // Expands (opening its conversation first) or collapses the row of that message; false when
    // the message has no row and no conversation start in the list.
    bool Branche(int numero, bool ouvrir);
    QModelIndex Chercher(const QModelIndex &depuis, const TModeleArbreMessage::TParcours &options,
                         const std::function<bool(const TUnMessageMem &)> &predicat);

    // The layout of forum kind k (TGenreDisposition); the current one is saved first.
    void ChargerDisposition(int k);
    void EnregistrerDisposition(int k);
    // The current layout as stored, applied again (what was changed since is dropped).
    void RechargerDisposition();
    int dispositionCourante() const { return m_disposition; }
    std::vector<TEntreeMenuColonne> colonnes() const;
    void afficherColonne(int colonne, bool visible);

    TUnMessageMem *messageSelectionne() const;
    // Every selected row's message (rows without a record left out), in tree order.
    QList<TUnMessageMem *> messagesSelectionnes() const;
    bool selectionner(int numero);
    // Opens every conversation / closes them all (the row in focus moves up to its start).
    void OuvrirTout();
    void FermerTout();
    // Selects every message that passes `garder`, opening the conversations that hold one; the
    // focused row stays. Returns the number of messages selected.
    int SelectionnerSelon(const std::function<bool(const TUnMessageMem &)> &garder);
    static constexpr size_t kMaxPlages = 500;  // runs of rows a selection by kind holds at most
    // A click on header `colonne` as the user makes it (sorts when ClicColonne is set).
    void clicSurEntete(int colonne);
    // A double-click on a cell as the user makes it.
    void doubleClicSur(const QModelIndex &index);
    // Typing in the list: the keys typed in a burst are compared with the beginning of the sort
    // column's text, ignoring case, from the selected row on through the shown rows (wrapping).
    // True when a row was selected.
    bool rechercheClavier(const QString &frappe);

protected:
    bool eventFilter(QObject *objet, QEvent *e) override;

signals:
    void selectionChangee(vostrel::TUnMessageMem *m);
    // The set of selected rows changed without the focused row changing (ctrl-click, select all).
    void selectionEtendue();
    void doubleClic(vostrel::TUnMessageMem *m, int colonne);
    void clicEntete(int colonne);
    void basculerTelechargement(vostrel::TUnMessageMem *m);
    void editerMessage(vostrel::TUnMessageMem *m);

private:
    void selectionnerIndex(const QModelIndex &i);
    void appliquerColonnes();
    void ajusterColonnePrincipale();
    void lireColonnes();
    void ouvrirBranches();
    QModelIndex prochainNonLu(const QModelIndex &depart, bool sauterLu, bool queNonLu);
    QModelIndex visibleSuivant(const QModelIndex &i) const;

    AppContext &m_ctx;
    std::unique_ptr<Ui::TFrameArbreMessage> ui;
    TModeleArbreMessage *m_modele;
    DelegueArbreMessage *m_delegue;
    QPointer<TMonForum> m_forumSuivi;
    QMetaObject::Connection m_reparations;
    int m_disposition = -1;
    bool m_largeursParDefaut = false;  // the layout's widths were never saved
    bool m_ajustement = false;
    bool m_occupe = false;  // filling or opening branches: selection changes are not reported
    QString m_frappe;       // the keys typed in the current burst
    qint64 m_derniereFrappe = 0;
    QElapsedTimer m_horloge;
};

} // namespace vostrel
