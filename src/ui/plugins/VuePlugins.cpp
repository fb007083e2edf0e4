#include "plugins/VuePlugins.h"

#include "display/FrameWeb.h"
#include "plugins/Plugins.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"

#include <QTextBrowser>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace vostrel {

void brancherVuePlugins(TPlugins &plugins, std::function<TFrameWeb *()> vue)
{
    TPlugins::TVuePlugins &v = plugins.Vue;
    AppContext *ctx = &plugins.contexte();
    // The page runs in the engine's process: a change is handed over now and done in call order,
    // so a plug-in hears "accepted" at once; what the page answers only reaches the log (or the
    // error box for a page error, unless silent).
    v.ModifElement = [vue, ctx](const QString &id, const QString &attribut, const QString &valeur, bool silencieux) {
        TFrameWeb *f = vue ? vue() : nullptr;
        if (!f || !f->vueWeb())
            return -100;
        if (!f->documentPret())
            return 255;
        if (id.isEmpty())
            return 254;  // the page's lookup by id finds no element for an empty one
        f->ModifElement(id, attribut, valeur, silencieux, [ctx, id](int r) {
            if (r != 1 && ctx->notifier)
                ctx->notifier->debugLog(QStringLiteral("ModifElementHTML"),
                                        (r == 0 ? QStringLiteral("aucun élément ") : QStringLiteral("échec %1 : ").arg(r)) + id);
        });
        return 1;
    };
    v.TexteSelectionne = [vue]() -> QString {
        TFrameWeb *f = vue ? vue() : nullptr;
        if (!f)
            return {};
        if (QWebEngineView *w = f->vueWeb())
            return w->page()->selectedText();
        if (QTextBrowser *t = f->vueTexte())
            return t->textCursor().selectedText().replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
        return {};
    };
    v.StyleModifie = [vue] {
        if (TFrameWeb *f = vue ? vue() : nullptr)
            f->feuilleStyleModifiee();
    };
    v.ViderSelection = [vue] {
        TFrameWeb *f = vue ? vue() : nullptr;
        if (!f)
            return;
        if (QWebEngineView *w = f->vueWeb()) {
            // In the program's world, as the frame's own selection reading empties it.
            w->page()->runJavaScript(QStringLiteral("window.getSelection().removeAllRanges();"),
                                     QWebEngineScript::ApplicationWorld);
        } else if (QTextBrowser *t = f->vueTexte()) {
            QTextCursor c = t->textCursor();
            c.clearSelection();
            t->setTextCursor(c);
        }
    };
}

} // namespace vostrel
