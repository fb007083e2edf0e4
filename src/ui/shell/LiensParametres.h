#pragma once
// Behaviours shared by the set-up, server and forum dialogs. Thread: the UI thread.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vostrel {

// A "random" box over a text: checking it keeps the typed text aside, empties and disables the
// field; unchecking puts the kept text back. Nothing happens while `chargement` is true (the
// dialog fills its fields). `apres` runs after each user change.
void lierTexteAleatoire(QCheckBox *box, QPlainTextEdit *texte, QString &garde, const bool &chargement,
                        std::function<void()> apres = {});

// An "inherited values" box over identity fields: checking it keeps the typed values aside and
// shows the inherited ones; unchecking puts the typed ones back. `apres` runs after each toggle.
void lierValeursHeritees(QCheckBox *box, QList<QLineEdit *> champs, std::function<QStringList()> heritees,
                         QStringList &garde, const bool &chargement, std::function<void()> apres);

// The signature and formulation list windows, set by the dialog's owner. Their buttons call them
// and stay hidden while they are unset.
struct OuvertureListes {
    std::function<void()> signatures;
    std::function<void()> formulations;
    void lier(QPushButton *btnSignatures, QPushButton *btnFormulations);
    void montrer(QPushButton *btnSignatures, QPushButton *btnFormulations) const;
};

} // namespace vostrel
