/*
 * Wires dialog checkboxes and buttons to lambdas whose state lives in variables owned by the
 * calling dialog. The kept values and the loading flag are captured by reference, so the dialog
 * must keep them alive as long as the widgets. Each connection ends when its context widget is
 * destroyed.
 */
#include "shell/LiensParametres.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vostrel {

void lierTexteAleatoire(QCheckBox *box, QPlainTextEdit *texte, QString &garde, const bool &chargement,
                        std::function<void()> apres)
{
    QObject::connect(box, &QCheckBox::toggled, texte, [texte, &garde, &chargement, apres](bool on) {
        // While the dialog is loading, nothing runs, not even apres.
        if (chargement)
            return;
        if (on) {
            garde = texte->toPlainText();
            texte->clear();
        } else {
            texte->setPlainText(garde);
        }
        texte->setEnabled(!on);
        if (apres)
            apres();
    });
}

void lierValeursHeritees(QCheckBox *box, QList<QLineEdit *> champs, std::function<QStringList()> heritees,
                         QStringList &garde, const bool &chargement, std::function<void()> apres)
{
    QObject::connect(box, &QCheckBox::toggled, box, [champs, heritees, &garde, &chargement, apres](bool on) {
        // Unlike the random box, this one still runs apres while the dialog is loading.
        if (!chargement) {
            if (on) {
                // The kept values are replaced only on checking, so unchecking always restores
                // what was typed before the last check.
                garde.clear();
                for (QLineEdit *e : champs)
                    garde << e->text();
            }
            const QStringList valeurs = on ? heritees() : garde;
            // value(i) gives an empty string when the list has fewer entries than there are
            // fields.
            for (int i = 0; i < champs.size(); ++i)
                champs[i]->setText(valeurs.value(i));
        }
        if (apres)
            apres();
    });
}

void OuvertureListes::lier(QPushButton *btnSignatures, QPushButton *btnFormulations)
{
    QObject::connect(btnSignatures, &QPushButton::clicked, btnSignatures, [this] {
        // The function is tested at click time, so it may be set after lier; montrer must then be
        // called again for the button to show.
        if (signatures)
            signatures();
    });
    QObject::connect(btnFormulations, &QPushButton::clicked, btnFormulations, [this] {
        if (formulations)
            formulations();
    });
}

void OuvertureListes::montrer(QPushButton *btnSignatures, QPushButton *btnFormulations) const
{
    btnSignatures->setVisible(bool(signatures));
    btnFormulations->setVisible(bool(formulations));
}

} // namespace vostrel
