#pragma once
// The main window's command list "ActionPrinc": every user command as a named QAction (object
// name = command name) with its caption, hint, category (property "Categorie"), default shortcuts
// and checked state. The window attaches a handler to each command it can run; a command without
// one stays disabled. Enabled and checked states are recomputed from one TEtatCommandes whenever
// the selection, the focus or the display changes. Commands run by name go through the QAction.
// Owner: the main window. Thread: UI.
#include "shell/EtatCommandes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace vostrel {

class TActionPrinc : public QObject {
    Q_OBJECT
public:
    static QString nomListe() { return QStringLiteral("ActionPrinc"); }
    static constexpr const char *kCategorie = "Categorie";

    // Makes the commands as children of `fenetre` (adopting those it already holds by name) and
    // adds them to it so their shortcuts work wherever the focus is in it.
    explicit TActionPrinc(QWidget *fenetre);

    QAction *action(const QString &nom) const { return m_actions.value(nom); }
    const QList<QAction *> &actions() const { return m_liste; }
    QStringList noms() const;

    // Runs `handler` when the command triggers and its rule still holds in the state of that
    // moment (etatCourant); the handler checks what else it needs.
    void attacher(const QString &nom, std::function<void()> handler);
    std::function<TEtatCommandes()> etatCourant;
    // An exception out of a handler: logged under the command's name, and the program goes on.
    std::function<void(const QString &nom, const QString &message)> surException;
    bool attachee(const QString &nom) const { return m_attachees.contains(nom); }
    // A command made elsewhere (screen layouts, views) joins the list.
    void ajouter(QAction *a, const QString &categorie);

    void MettreAJour(const TEtatCommandes &etat);
    const TEtatCommandes &etat() const { return m_etat; }

    // Triggers the named command when it exists and is enabled; false otherwise.
    bool ExecuteAction(const QString &nom);

    // A menu filled with the named commands; "-" is a separator.
    static void remplir(QMenu *menu, const QList<const char *> &noms, const TActionPrinc &table);

signals:
    // After each update, for the toolbar's labels and plug-ins.
    void misAJour();

private:
    void appliquer(QAction *a);
    QWidget *m_fenetre;
    QHash<QString, QAction *> m_actions;
    QList<QAction *> m_liste;
    QHash<QString, bool> m_attachees;
    TEtatCommandes m_etat;
};

} // namespace vostrel
