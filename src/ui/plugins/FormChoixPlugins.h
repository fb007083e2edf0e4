#pragma once
// "Plugins": every library of the plug-in folder by name and full path, in the user's order,
// checked when enabled. OK enables or disables each by its check (enabling loads it), gives it
// its row as order and saves the list; the caller then reloads the plug-ins. Cancel changes
// nothing. Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormChoixPlugins;
}

namespace vostrel {

class TPlugins;

class TFormChoixPlugins : public FormBaseDialog {
    Q_OBJECT
public:
    TFormChoixPlugins(AppContext &ctx, TPlugins &plugins, QWidget *parent = nullptr);
    ~TFormChoixPlugins() override;

    // The command MnuChoixPlugins: the dialog, then a reload of every plug-in after OK.
    static bool executer(QWidget *parent, AppContext &ctx, TPlugins &plugins);

    void accept() override;

private:
    void deplacer(int sens);

    std::unique_ptr<Ui::FormChoixPlugins> m_ui;
    TPlugins &m_plugins;
};

} // namespace vostrel
