#pragma once
// The message list's hooks (TCrochetsArbreMessage) answered by the plug-ins: cell texts, font
// styles and double-clicks. The list knows no selection or colour at that point, so the colour
// hooks are called as for an unselected cell and only their style counts.
// Owner: whoever hosts the message list (the main window). Thread: UI.
#include "display/tree/ModeleArbreMessage.h"
#include "plugins/CrochetsPlugins.h"

namespace vostrel {

class TCrochetsArbrePlugins : public TCrochetsArbreMessage {
public:
    explicit TCrochetsArbrePlugins(TCrochetsPlugins &plugins) : m_plugins(plugins) {}
    bool doubleClic(const TUnMessageMem *, int colonne) override { return m_plugins.DoubleClicArbre(0, colonne); }
    void texteCellule(const TUnMessageMem *m, int colonne, QString &texte) override
    {
        if (m)
            m_plugins.TexteCellule(*m, colonne, texte);
    }
    void policeCellule(const TUnMessageMem *m, int colonne, int &style) override
    {
        if (!m)
            return;
        quint32 couleur = 0xFFFFFFFF;
        quint8 s = quint8(style);
        m_plugins.CouleurCellule(*m, false, colonne, couleur, s);
        style = s;
    }

private:
    TCrochetsPlugins &m_plugins;
};

} // namespace vostrel
