#pragma once
// The main window the window tests drive: a fresh working root past its first start, no
// synchronisation, pages in the plain text view (no web engine), no tray, nothing started.
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormVostrel.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonServeur.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <memory>

namespace vostrel::test {

struct FenetrePrincipale {
    TempRoot root;
    ConfigStore config;
    Options options;
    CommandLine cmd;
    StartupFolders folders{root.ctx};
    std::unique_ptr<FormVostrel> w;

    explicit FenetrePrincipale(QStringList args = {})
        : cmd(std::move(args))
    {
        config.open(root.path() + QStringLiteral("vostrel2.ini"));
        config.writeBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), false);
        root.ctx.config = &config;
        root.ctx.options = &options;
        options.Synchroniser = false;
        options.VueHTMLSimple = true;
    }
    ~FenetrePrincipale()
    {
        w.reset();
        config.close();
    }
    FenetrePrincipale(const FenetrePrincipale &) = delete;
    FenetrePrincipale &operator=(const FenetrePrincipale &) = delete;

    // What every test window is given; a test adds the answers of its own dialogs.
    static FormVostrel::Hooks hooksDeBase()
    {
        FormVostrel::Hooks hooks;
        hooks.trayAvailable = [] { return false; };
        hooks.startDetached = [](const QString &, const QStringList &) { return true; };
        return hooks;
    }
    // Makes the window, shows it at 900 × 560 and waits until it says it is ready.
    bool demarrer(const FormVostrel::Hooks &hooks = hooksDeBase())
    {
        w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
        w->resize(900, 560);
        w->show();
        return pumpUntil([this] { return w->statusText(1) == QStringLiteral("Prêt"); });
    }
    // A server (shown under nomLocal when given); its code.
    int enregistrerServeur(const QString &nomLocal = {}, const QString &adresse = QStringLiteral("news.vostrel.example"))
    {
        TMonServeur &reg = w->MonServeur();
        TUnServeur s;
        s.Adresse = adresse;
        s.NomLocal = nomLocal;
        return reg.EnregistrerServeur(reg.NouveauCodeServeur(), s, false)->Code;
    }
};

} // namespace vostrel::test
