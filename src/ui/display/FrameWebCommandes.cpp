// The display commands of the HTML view frame's central bar: the options menu (headers, format,
// quotes, faces, pictures, emphasis, remote pictures, charset, views, print), the history and tree
// buttons of bar 1, the scrolling commands and the keys of the view.
#include "display/FrameWeb.h"

#include "display/ProfilVue.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"

#include "ui_FrameWeb.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace vostrel {

namespace {

// Scripts this frame runs in the page use the engine's application world, a script world kept
// apart from the page's own scripts, so the two share no variables or functions.
constexpr quint32 kMondeProgramme = QWebEngineScript::ApplicationWorld;

// Builds compact JSON text from the array. imprimer uses it to hand the header to a script as a
// literal, so quotes or tags in the header stay plain string content. For example, a header a"b
// becomes ["a\"b"], and the script's %1[0] reads the string back out of the array.
QString json(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

} // namespace

// Creates an action owned by the frame and names it so that commande() can find it. It is recorded
// in m_commandes, which majCommandes and toucheCommande search. A null menu leaves the action
// unplaced, as for the bar buttons and the scrolling commands. The triggered handler runs the
// command only while principal is set and options exist. It refreshes the marks afterwards in
// every case.
QAction *TFrameWeb::ajouterCommande(QMenu *menu, const char *nom, const QString &texte, std::function<void()> action,
                                    bool cochable)
{
    auto *a = new QAction(texte, this);
    a->setObjectName(QString::fromLatin1(nom));
    a->setCheckable(cochable);
    // A check mark shows the option's state: the command sets the option, the marks follow it.
    connect(a, &QAction::triggered, this, [this, action = std::move(action)] {
        // Without principal or options the command does nothing, but the majCommandes call below
        // still runs, so the marks keep matching the options.
        if (principal && m_ctx.options && action)
            action();
        majCommandes();
    });
    if (menu)
        menu->addAction(a);
    m_commandes.append(a);
    return a;
}

// Passes the redisplay to the host; with no Reafficher entry the request is only logged.
void TFrameWeb::reafficher(bool forcerHtml, bool nouvelAffichage)
{
    if (hote && hote->Reafficher)
        hote->Reafficher(forcerHtml, nouvelAffichage);
    else
        log(QStringLiteral("FrameWeb"), QStringLiteral("Reafficher (hôte absent)"));
}

// The object names given here are the keys that majCommandes, remplirMenuVues and
// setCommandePiecesJointes look up. A renamed command must be renamed there too, or its mark,
// label or placement silently stops following.
void TFrameWeb::creerCommandes()
{
    QMenu *m = m_menuOptions;
    // Dereferences m_ctx.options without a check. It is only called inside command bodies, which
    // ajouterCommande runs only when options is non-null.
    auto opt = [this]() -> Options & { return *m_ctx.options; };
    // Each submenu refreshes the marks when it opens, because the options may have changed since
    // the last opening.
    auto sousMenu = [this, m](const char *nom, const char *texte) {
        QMenu *s = m->addMenu(rs(texte));
        s->setObjectName(QString::fromLatin1(nom));
        connect(s, &QMenu::aboutToShow, this, &TFrameWeb::majCommandes);
        return s;
    };
    // One item per value of an option: it sets the value, then the article is shown again.
    auto choix = [this, opt]<typename T>(QMenu *menu, const QString &nom, const char *texte, T Options::*option,
                                         int valeur) {
        // The item's index is converted to the option's own type through a member pointer. Item i
        // therefore stores value i, which is what majCommandes compares against, as in
        // o->AffichageEntete == i.
        ajouterCommande(menu, nom.toLatin1().constData(), rs(texte), [this, opt, option, valeur] {
            opt().*option = T(valeur);
            reafficher();
        }, true);
    };
    connect(m, &QMenu::aboutToShow, this, &TFrameWeb::majCommandes);
    m->addSeparator();

    QMenu *entetes = sousMenu("MenuEntetes", "[fweb13]En-têtes");
    const char *const textesEntete[] = {"[fweb14]Cacher les en-têtes", "[fweb15]En-têtes : affichage minimum",
                                        "[fweb16]En-têtes : tout afficher", "[fweb17]Customisé"};
    // Four items, MnuEntete0 to MnuEntete3, each setting AffichageEntete to its index.
    for (int i = 0; i < 4; ++i)
        choix(entetes, QStringLiteral("MnuEntete%1").arg(i), textesEntete[i], &Options::AffichageEntete, i);
    // The header choice dialog does not exist yet: no item for it.

    QMenu *format = sousMenu("MenuFormat", "[fweb18]Format d'affichage");
    const struct {
        const char *nom, *texte;
    } formats[] = {{"MnuFormatAutomatique", "[fweb19]Automatique"},
                   {"MnuFormatTxt", "[fweb20]De préférence : format texte"},
                   {"MnuFormatHTML", "[fweb21]De préférence : format html"},
                   {"MnuFormatTxtSeul", "[fweb22]Uniquement en format texte"}};
    // Index i becomes FormatAffichageMessage value i. This array's order must stay the same as the
    // formats list in majCommandes.
    for (int i = 0; i < 4; ++i)
        choix(format, QString::fromLatin1(formats[i].nom), formats[i].texte, &Options::FormatAffichageMessage, i);

    QMenu *quotage = sousMenu("MenuQuotage", "[fweb23]Quotage");
    // Twelve quoting items. Item 0 applies no formatting, item 1 shows everything and item 2
    // removes all quoting. An item k from 3 to 11 removes quoting above level k - 2; for example,
    // k = 5 reads "level > 3". StyleFormatage stores k itself.
    for (int k = 0; k <= 11; ++k) {
        const QString texte = k == 0 ? rs("[fweb24]Pas de formatage")
            : k == 1                 ? rs("[fweb25]Tout afficher")
            : k == 2                 ? rs("[fweb26]Supprimer tout le quotage")
                                     : rsf("[fweb27]Supprimer le quotage niveau > %d", {k - 2});
        ajouterCommande(quotage, QStringLiteral("MnuStyleFormatage%1").arg(k).toLatin1().constData(), texte,
                        [this, opt, k] {
                            // The old style is saved before the change. When ChoixFormatage is
                            // set, it is put back once the redisplay has been requested, so the
                            // stored option stays as it was.
                            const uint8_t avant = opt().StyleFormatage;
                            opt().StyleFormatage = uint8_t(k);
                            reafficher();
                            // With ChoixFormatage the choice holds for this display only.
                            if (opt().ChoixFormatage)
                                opt().StyleFormatage = avant;
                        }, true);
    }
    quotage->addSeparator();
    // Uses the same save-and-restore as the quoting styles, here for the flag that marks removed
    // quoting. majCommandes enables this item only for styles above 1, which are the styles that
    // remove quoting.
    ajouterCommande(quotage, "MnuQuotageSupprime", rs("[fweb28]Indiquer le quotage supprimé"), [this, opt] {
        const bool avant = opt().AfficherInfoSuppressionQuotage;
        opt().AfficherInfoSuppressionQuotage = !avant;
        reafficher();
        if (opt().ChoixFormatage)
            opt().AfficherInfoSuppressionQuotage = avant;
    }, true);

    // An option turned on or off, then the article shown again.
    auto bascule = [this, opt](QMenu *menu, const char *nom, const char *texte, bool Options::*option,
                               bool nouvelAffichage = false) {
        // Flips a bool option and redisplays. nouvelAffichage is passed to the host, and only the
        // first-picture option sets it.
        ajouterCommande(menu, nom, rs(texte), [this, opt, option, nouvelAffichage] {
            opt().*option = !(opt().*option);
            reafficher(false, nouvelAffichage);
        }, true);
    };
    bascule(m, "ActCitation", "[fweb29]Afficher le caractère de citation '>'", &Options::CitationNormale);

    QMenu *faces = sousMenu("MenuXFace", "[fweb30]XFace / Face");
    const char *const textesFace[] = {"[fweb31]Aucun", "[fweb32]Que le XFace (noir et blanc)",
                                      "[fweb33]Que le Face (couleur)", "[fweb34]XFace et Face",
                                      "[fweb35]De préférence le Face (couleur)"};
    // Five face modes, named ActAffichageXFace0 to ActAffichageXFace4, each storing its index into
    // AffichageXFace.
    for (int i = 0; i < 5; ++i)
        choix(faces, QStringLiteral("ActAffichageXFace%1").arg(i), textesFace[i], &Options::AffichageXFace, i);
    faces->addSeparator();
    bascule(faces, "ActAffichageGauche", "[fweb36]Afficher le XFace/Face à gauche", &Options::FaceAGauche);

    QMenu *images = sousMenu("MenuImages", "[fweb37]Images");
    const char *const textesImage[] = {"[fweb38]Taille normale", "[fweb39]Adapter à la zone d'affichage",
                                       "[fweb40]Toujours en petit"};
    // The picture limits follow in the redisplay.
    for (int i = 0; i < 3; ++i)
        choix(images, QStringLiteral("ActAffichageImage%1").arg(i), textesImage[i], &Options::AffichageImage, i);
    images->addSeparator();
    bascule(images, "ActAffichageImageAuto", "[fweb41]Afficher automatiquement la première image",
            &Options::AffichageImageAuto, true);
    images->addSeparator();
    // Remote pictures stay off unless allowed: for the article shown (this display only) or always.
    ajouterCommande(images, "ActImagesDistantes", rs("[fweb42]Afficher les images distantes de ce message"),
                    [this, opt] {
                        // Remote pictures are forced on only for this redisplay, and the saved
                        // value is then put back, so the stored option never changes from this
                        // item. Its mark afterwards comes from imagesDistantesPage() in
                        // majCommandes.
                        const bool avant = opt().ImagesDistantes;
                        opt().ImagesDistantes = true;
                        reafficher();
                        opt().ImagesDistantes = avant;
                    }, true);
    // While this option is on, majCommandes shows the per-message item above as checked and
    // disabled.
    bascule(images, "ActImagesDistantesToujours", "[fweb43]Toujours afficher les images distantes",
            &Options::ImagesDistantes);

    bascule(m, "ActMiseEnFormeGras", "[fweb44]Mise en forme *gras* /italique/ _souligné_", &Options::MiseEnFormeGras);
    bascule(m, "ActMiseEnFormeSupprimerBalise", "[fweb45]Masquer les caractères de mise en forme",
            &Options::MiseEnFormeSupprimerBalise);

    // The charset menu is rebuilt each time it opens, and the views menu is relabelled each time
    // it opens.
    m_menuCharset = sousMenu("MenuCharset", "[fweb46]Jeu de caractères");
    connect(m_menuCharset, &QMenu::aboutToShow, this, &TFrameWeb::remplirMenuCharset);
    m_menuVues = sousMenu("MenuVues", "[fweb47]Vues");
    connect(m_menuVues, &QMenu::aboutToShow, this, &TFrameWeb::remplirMenuVues);
    // One command per stored view, named MnuAfficher<n> and created without text. remplirMenuVues
    // gives each its label and hides it when the view has no name.
    for (int n = 0; n < DisplayViews::kStoredCount; ++n)
        ajouterCommande(m_menuVues, QStringLiteral("MnuAfficher%1").arg(n).toLatin1().constData(), QString(), [this, n] {
            if (hote && hote->AfficherVue)
                hote->AfficherVue(n);
        });
    m->addSeparator();
    ajouterCommande(m, "ActImprimer", rs("[fweb48]Imprimer le message ..."), [this] {
        // The printer lives on the heap because a web page prints asynchronously. A cancelled
        // dialog frees it here; otherwise the callback passed to imprimer frees it when imprimer
        // reports an outcome.
        QPrinter *imprimante = new QPrinter(QPrinter::HighResolution);
        QPrintDialog d(imprimante, this);
        if (d.exec() != QDialog::Accepted) {
            delete imprimante;
            return;
        }
        imprimer(imprimante, [imprimante](bool) { delete imprimante; });
    });

    // Bar 1: the tree and history buttons (the main window's unread commands come before them).
    QToolBar *b = m_barres[0];
    // Bar 1's buttons. Each one calls a host entry through a member pointer to a std::function.
    const struct {
        const char *nom, *texte, *symbole;
        std::function<void()> THoteAffichage::*appel;
    } boutons[] = {{"ActFermerBranche", "[fweb49]Fermer la branche sélectionnée", "⊟", &THoteAffichage::FermerBranche},
                   {"ActPere", "[fweb50]Accès au père du message sélectionné", "⇑", &THoteAffichage::AfficherPere},
                   {"ActRetourArriere", "[fweb51]Retour au message précédent", "◀", &THoteAffichage::RetourArriere},
                   {"ActRetourAvant", "[fweb52]Aller au message suivant de l'historique", "▶", &THoteAffichage::RetourAvant}};
    for (const auto &bt : boutons) {
        QAction *a = ajouterCommande(nullptr, bt.nom, rs(bt.texte), [this, appel = bt.appel] {
            // The entry is tested before the call, because calling an empty std::function throws
            // std::bad_function_call; an empty entry makes the button do nothing.
            if (hote && hote->*appel)
                (hote->*appel)();
        });
        // On the bar, the button shows this symbol in place of an icon.
        a->setIconText(QString::fromUtf8(bt.symbole));
        a->setToolTip(rs(bt.texte));
        b->addAction(a);
    }
    const struct {
        const char *nom, *texte;
        bool nonLu;
    } defilement[] = {{"ActMessageSuivantScrolling", "[fweb53]Message suivant + scrolling", false},
                      {"ActMessageSuivantNonLuScrolling", "[fweb54]Message suivant non lu + scrolling", true}};
    for (const auto &d : defilement) {
        // Only the plain "next message" variant gets Space; the unread variant has no shortcut of
        // its own.
        QAction *a = ajouterCommande(nullptr, d.nom, rs(d.texte), [this, nonLu = d.nonLu] { MessageSuivantScrolling(nonLu); });
        if (!d.nonLu)
            a->setShortcut(QKeySequence(Qt::Key_Space));
        // Run by the view's keys (toucheCommande), not by the window's shortcut map.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
}

// Linear search over m_commandes that returns the first action with that object name, or null when
// none matches, so every caller checks the result.
QAction *TFrameWeb::commande(const QString &nom) const
{
    for (QAction *a : m_commandes)
        if (a->objectName() == nom)
            return a;
    return nullptr;
}

// Brings the check marks and enabled states into line with the options and the host. Without
// options, nothing changes.
void TFrameWeb::majCommandes()
{
    const Options *o = m_ctx.options;
    if (!o)
        return;
    auto coche = [this](const QString &nom, bool oui) {
        if (QAction *a = commande(nom))
            a->setChecked(oui);
    };
    auto actif = [this](const QString &nom, bool oui) {
        if (QAction *a = commande(nom))
            a->setEnabled(oui);
    };
    for (int i = 0; i < 4; ++i)
        coche(QStringLiteral("MnuEntete%1").arg(i), o->AffichageEntete == i);
    const char *const formats[] = {"MnuFormatAutomatique", "MnuFormatTxt", "MnuFormatHTML", "MnuFormatTxtSeul"};
    for (int i = 0; i < 4; ++i)
        coche(QString::fromLatin1(formats[i]), o->FormatAffichageMessage == i);
    for (int k = 0; k <= 11; ++k)
        coche(QStringLiteral("MnuStyleFormatage%1").arg(k), o->StyleFormatage == k);
    coche(QStringLiteral("MnuQuotageSupprime"), o->AfficherInfoSuppressionQuotage);
    // "Indicate removed quoting" is enabled only for styles 2 to 11, the styles that actually
    // remove quoting.
    actif(QStringLiteral("MnuQuotageSupprime"), o->StyleFormatage > 1);
    coche(QStringLiteral("ActCitation"), o->CitationNormale);
    for (int i = 0; i < 5; ++i)
        coche(QStringLiteral("ActAffichageXFace%1").arg(i), o->AffichageXFace == i);
    coche(QStringLiteral("ActAffichageGauche"), o->FaceAGauche);
    for (int i = 0; i < 3; ++i)
        coche(QStringLiteral("ActAffichageImage%1").arg(i), o->AffichageImage == i);
    coche(QStringLiteral("ActAffichageImageAuto"), o->AffichageImageAuto);
    // Checked when remote pictures are always on, or when the page shown already has them allowed.
    // Disabled while they are always on, since the item would then change nothing.
    coche(QStringLiteral("ActImagesDistantes"), o->ImagesDistantes || imagesDistantesPage());
    actif(QStringLiteral("ActImagesDistantes"), !o->ImagesDistantes);
    coche(QStringLiteral("ActImagesDistantesToujours"), o->ImagesDistantes);
    coche(QStringLiteral("ActMiseEnFormeGras"), o->MiseEnFormeGras);
    coche(QStringLiteral("ActMiseEnFormeSupprimerBalise"), o->MiseEnFormeSupprimerBalise);
    actif(QStringLiteral("ActMiseEnFormeSupprimerBalise"), o->MiseEnFormeGras);
    // False when there is no host, when the entry is empty, or when the entry answers false.
    auto peut = [this](std::function<bool()> THoteAffichage::*f) { return hote && hote->*f && (hote->*f)(); };
    actif(QStringLiteral("ActRetourArriere"), peut(&THoteAffichage::PeutRetourArriere));
    actif(QStringLiteral("ActRetourAvant"), peut(&THoteAffichage::PeutRetourAvant));
    actif(QStringLiteral("ActPere"), peut(&THoteAffichage::PeutAfficherPere));
    // Closing a branch has no "can" entry, so it only needs the host entry to exist.
    actif(QStringLiteral("ActFermerBranche"), hote && hote->FermerBranche);
}

// Clears the menu and rebuilds it from charsets->CharsetMenu for the host's current charset.
// Without charsets, the menu stays empty.
void TFrameWeb::remplirMenuCharset()
{
    m_menuCharset->clear();
    if (!charsets)
        return;
    const QString courant = hote && hote->CharsetCourant ? hote->CharsetCourant() : QString();
    for (const CharsetMenuEntry &e : charsets->CharsetMenu(courant)) {
        if (e.separator) {
            m_menuCharset->addSeparator();
            continue;
        }
        QAction *a = m_menuCharset->addAction(e.caption);
        a->setToolTip(e.hint);
        a->setCheckable(true);
        a->setChecked(e.checked);
        // True only when this item is the sole action in the cleared menu, which means it is the
        // first entry and no separator precedes it. That entry passes an empty name, meaning "no
        // declared charset"; every later entry passes its caption.
        const bool premier = m_menuCharset->actions().size() == 1;
        connect(a, &QAction::triggered, this, [this, nom = premier ? QString() : e.caption] {
            if (!principal || !m_ctx.options || !hote || !hote->ChoisirCharset)
                return;
            hote->ChoisirCharset(nom);
            // The chosen charset also decodes an HTML body, for this display only.
            Options &o = *m_ctx.options;
            // UtiliserCharsetHTML is forced on for this redisplay only, so the chosen charset also
            // decodes an HTML body; the saved value is then restored.
            const bool avant = o.UtiliserCharsetHTML;
            o.UtiliserCharsetHTML = true;
            reafficher();
            o.UtiliserCharsetHTML = avant;
        });
    }
}

// Labels each view command with its translated name and hides the commands whose name is empty.
void TFrameWeb::remplirMenuVues()
{
    if (!m_ctx.options)
        return;
    for (int n = 0; n < DisplayViews::kStoredCount; ++n)
        if (QAction *a = commande(QStringLiteral("MnuAfficher%1").arg(n))) {
            const QString nom = rs(m_ctx.options->Vues.ViewName(n, false));
            a->setText(nom);
            a->setVisible(!nom.isEmpty());
        }
}

// Swaps the attachments action on bar 1. The old one is removed, and the new one, if any, goes
// right after ActRetourAvant. When ActRetourAvant is last, for example in [A, B, C,
// ActRetourAvant], the index is 3 + 1 = 4. value(4) is then null, and insertAction before null
// appends the new action at the end.
void TFrameWeb::setCommandePiecesJointes(QAction *commande)
{
    if (m_piecesJointes)
        m_barres[0]->removeAction(m_piecesJointes);
    m_piecesJointes = commande;
    if (commande)
        m_barres[0]->insertAction(m_barres[0]->actions().value(m_barres[0]->actions().indexOf(this->commande(
                                                                   QStringLiteral("ActRetourAvant")))
                                                               + 1),
                                  commande);
}

// Maps a key press to an enabled action that has this shortcut, searching the frame's own commands
// first and the window's actions second. With executer false it only answers whether some action
// matches.
bool TFrameWeb::toucheCommande(QKeyEvent *touche, bool executer)
{
    switch (touche->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Tab:
        // Modifier keys alone and Tab never match, so they keep their usual role.
        return false;
    default:
        break;
    }
    // The sequence keeps the modifiers, so Shift+Space does not match the Space of "next message +
    // scrolling".
    const QKeySequence sequence(touche->keyCombination());
    auto trouver = [&sequence](const QList<QAction *> &liste) -> QAction * {
        for (QAction *a : liste)
            if (a->isEnabled() && a->shortcuts().contains(sequence))
                return a;
        return nullptr;
    };
    QAction *a = trouver(m_commandes);
    // When the frame is its own window, only its own commands are searched.
    if (!a && window() != this) {
        QList<QAction *> fenetre = window()->findChildren<QAction *>();
        // Not those of the windows it owns (full screen, source): they have their own keys.
        fenetre.removeIf([this](QAction *x) {
            // Drops the frame's own commands, which were already searched, and actions whose
            // parent widget lies in another top-level window. Actions without a widget parent are
            // kept.
            const auto *w = qobject_cast<QWidget *>(x->parent());
            return m_commandes.contains(x) || (w && w->window() != window());
        });
        a = trouver(fenetre);
    }
    if (!a)
        return false;
    if (executer)
        a->trigger();
    return true;
}

// Scrolls down two thirds of the visible height, or, once the bottom is reached, asks the host for
// the next message (or the next unread one when nonLu is set). Does nothing outside the main frame
// or while its window is not active.
void TFrameWeb::MessageSuivantScrolling(bool nonLu)
{
    if (!principal || QApplication::activeWindow() != window())
        return;
    // The callback may run after the script returns, possibly after the frame is gone; the
    // QPointer makes it do nothing then.
    QPointer<TFrameWeb> moi(this);
    auto suivant = [moi, nonLu] {
        // Arguments: sauterLus true, depuisDebut false, seulementNonLus nonLu.
        if (moi && moi->hote && moi->hote->TrouveNonLu)
            moi->hote->TrouveNonLu(true, false, nonLu);
    };
    if (m_texte) {
        QScrollBar *s = m_texte->verticalScrollBar();
        const int client = m_texte->viewport()->height();
        // Example: viewport 600, value 1000, maximum 1500. The value becomes 1400, and the next
        // press sets 1800, which the scroll bar clamps to 1500. The press after that finds value
        // >= maximum and moves to the next message. A maximum of 0 means the whole text fits.
        if (s->maximum() == 0 || s->value() >= s->maximum())
            suivant();
        else
            s->setValue(s->value() + client * 2 / 3);
        return;
    }
    // Without a web view, or before the page is ready, there is nothing to scroll, so the command
    // moves on at once.
    if (!m_web || !m_documentPret) {
        suivant();
        return;
    }
    // The page's own measures, read and scrolled by a script of the program's world.
    static const QString script = QStringLiteral(
        "(function(){var e=document.scrollingElement||document.documentElement;"
        "var h=e.scrollHeight,c=e.clientHeight,t=e.scrollTop;"
        "if(h<c||t+c>=h)return 1;window.scrollBy(0,Math.floor(c*2/3));return 0;})()");
    // The script answers 1 at the bottom, or when the content is shorter than the view, and 0
    // after scrolling; only 1 moves on. Example: h 2000, c 600, t 1400 gives t + c = 2000 >= h, so
    // the answer is 1.
    m_web->page()->runJavaScript(script, kMondeProgramme, [suivant](const QVariant &fin) {
        if (fin.toInt() == 1)
            suivant();
    });
}

// Prints the shown article with a header made of the information label and the document title,
// then reports the outcome to fini.
void TFrameWeb::imprimer(QPrinter *imprimante, std::function<void(bool)> fini)
{
    const QString entete = texteInformation();
    if (m_texte) {
        // A clone owned by the frame receives the header line, so the displayed document is left
        // untouched; the clone is deleted right after printing.
        QTextDocument *d = m_texte->document()->clone(this);
        QTextCursor c(d);
        c.movePosition(QTextCursor::Start);
        c.insertText(entete + QStringLiteral(" - ") + d->metaInformation(QTextDocument::DocumentTitle));
        c.insertBlock();
        d->print(imprimante);
        delete d;
        if (fini)
            fini(true);
        return;
    }
    // No loaded page to print: beep and report failure.
    if (!m_web || !m_documentPret) {
        beep();
        if (fini)
            fini(false);
        return;
    }
    // A header line put at the top of the page for the print and taken away afterwards; the text
    // goes in as text, never as markup.
    static const QString ajout = QStringLiteral(
        "(function(t){var d=document.createElement('div');d.id='vostrel-impression';d.textContent=t+' - '+document.title;"
        "d.style.cssText='font:bold 10pt sans-serif;border-bottom:1px solid #888;margin-bottom:8px';"
        "document.body.insertBefore(d,document.body.firstChild);})(%1[0])");
    static const QString retrait =
        QStringLiteral("(function(){var d=document.getElementById('vostrel-impression');if(d)d.remove();})()");
    // Both guards are checked in the callbacks, since the frame or the view may be destroyed
    // before the script or the print finishes.
    QPointer<TFrameWeb> moi(this);
    QPointer<QWebEngineView> vue = m_web;
    vue->page()->runJavaScript(ajout.arg(json({entete})), kMondeProgramme, [moi, vue, imprimante, fini](const QVariant &) {
        if (!moi || !vue) {
            if (fini)
                fini(false);
            return;
        }
        // The connection is kept on the heap so that the handler can disconnect itself on the
        // first printFinished; a later print of the same view then does not run it again.
        auto *c = new QMetaObject::Connection;
        *c = connect(vue.data(), &QWebEngineView::printFinished, moi.data(), [moi, vue, c, fini](bool ok) {
            disconnect(*c);
            delete c;
            // Takes the header element back out of the page, unless the frame or the view is gone.
            if (moi && vue)
                vue->page()->runJavaScript(retrait, kMondeProgramme);
            if (!ok && moi)
                moi->beep();
            if (fini)
                fini(ok);
        });
        // Printing starts only after the header is in place and the handler is connected, so the
        // finished signal cannot be missed.
        vue->print(imprimante);
    });
}

// Text of the information label, used as the print header.
QString TFrameWeb::texteInformation() const
{
    return ui->LabelInformation->text();
}

// Hides every bar and records the fact in m_barresCachees.
void TFrameWeb::cacherBarres()
{
    m_barresCachees = true;
    for (QToolBar *b : m_barres)
        b->hide();
}

// Keeps at most one remote-pictures permission per frame. The previous page's count is released
// before a count is taken for the new one, so the per-page counts in autoriserImagesDistantes stay
// balanced. Example: A allowed, then B refused leaves A released and m_pageDistante empty.
void TFrameWeb::suivreImagesDistantes(const QUrl &page, bool permis)
{
    if (!m_pageDistante.isEmpty())
        autoriserImagesDistantes(m_pageDistante, false);
    m_pageDistante = permis ? page : QUrl();
    if (permis)
        autoriserImagesDistantes(page, true);
}

} // namespace vostrel
