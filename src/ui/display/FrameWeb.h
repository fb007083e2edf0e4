#pragma once
// TFrameWeb: the HTML view frame. Hosts the HTML view (the web engine, locked down by ProfilVue; a
// plain text browser when the engine is not wanted; none with "/test_noweb"), its central bar of
// one or two toolbars (display options menu, the main window's navigation commands, the current
// forum's information, the format label and the zone size buttons), and handles what the page
// asks: links (program links inside the program, outside links to the desktop after
// `ConfirmerURL`), page loads that must wait, element changes and the selected text.
// The view is created when first needed, so a main window that shows no page starts no engine.
// Owner: the display frame (or the window that shows a preview). Thread: the UI thread.
#include "display/HoteAffichage.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QToolBar;
class QToolButton;
class QMenu;
class QLabel;
class QAction;
class QWebEngineView;
class QKeyEvent;
class QTextBrowser;
class QPrinter;

namespace Ui {
class TFrameWeb;
}

namespace vostrel {

struct AppContext;
class TEncodageDecodage;
class TCrochetsPlugins;
struct DecisionLien;

class TFrameWeb : public QWidget {
    Q_OBJECT
public:
    enum class Moteur { Aucun, Web, Texte };

    TFrameWeb(AppContext &ctx, QWidget *parent = nullptr);
    ~TFrameWeb() override;

    // Set for the main window's instance; the frame's commands do nothing while it is clear.
    bool principal = false;
    // Options read by the view (`ConfirmerURL` ...) come from ctx.options; the charset component
    // decodes the encoded words of picture links.
    const TEncodageDecodage *charsets = nullptr;
    // The plug-ins told when the view is made and destroyed and when a page is shown; set before
    // the first page (the view is made then) and kept alive longer than the frame.
    TCrochetsPlugins *crochets = nullptr;

    // What the main window does for the links that stay in the program.
    struct Actions {
        std::function<bool(const QString &url, bool autresForums)> ouvrirNewsUrl;  // true: found
        std::function<void(const QString &adresse)> composerMail;
        std::function<void(int serveur)> listeForums;
        std::function<void(bool formatHtml)> rafraichir;  // show the article again ("formathtml": automatic format)
        std::function<void(const QString &fichier)> afficherImage;  // picture page of a display file
        std::function<void(const QString &lienMail)> menuLienMail;  // PopupMailMessage
        std::function<QString()> programmePourUrl;  // the user's browser; empty: the desktop's
        // Starts a program with an argument list (never a shell); false when it cannot start.
        std::function<bool(const QString &programme, const QStringList &arguments)> lancer;
    } actions;

    // Tab in the view of the main frame: the focus moves to the trees when this answers true.
    std::function<bool()> surTabulation;
    // The main window's services the display commands call (the display frame's own Hote).
    const THoteAffichage *hote = nullptr;

    // The frame's command list: the display commands of the central bar, by object name.
    const QList<QAction *> &commandes() const { return m_commandes; }
    QAction *commande(const QString &nom) const;
    // Enabled states (history, parent) and check marks from the options and the host.
    void majCommandes();
    // The main window's attachments command, shown in bar 1 after back and forward.
    void setCommandePiecesJointes(QAction *commande);
    // Space and its unread form: scroll two thirds of the view, or at the end of the page go to
    // the next (unread) message. Acts only while the frame's window is the active one.
    void MessageSuivantScrolling(bool nonLu);
    // Prints the page shown with a header line (the information label and the page title).
    void imprimer(QPrinter *imprimante, std::function<void(bool)> fini = {});
    // Whether the page shown may load its pictures from the network; a view showing the same page
    // elsewhere (full screen) asks the same.
    bool imagesDistantesPage() const { return !m_pageDistante.isEmpty(); }
    bool imagesDistantes = false;  // pages this frame shows may (set by the full-screen window)
    // Pages of the display folder are put into the document already loaded rather than loaded
    // anew (a navigation of the engine costs tens of milliseconds); off, every page is a load.
    bool echangerPages = true;
    // The pages' shared style sheet was rewritten: the next page goes into a fresh empty document,
    // which loads the sheet anew (a swap keeps the one loaded).
    void feuilleStyleModifiee();
    // No central bar (full screen).
    void cacherBarres();
    QString texteInformation() const;

    Moteur moteur() const;
    QWidget *vue() const;  // the view control, or none
    QWebEngineView *vueWeb() const;
    QTextBrowser *vueTexte() const;

    // Shows a page file of the display or smileys folder (see AfficherHTMLInterne for the rest).
    // `contenu`: the file's bytes when the caller has just written them, not read back for a swap.
    void AfficherHTML(const QString &page, bool verifierCadres = false, const QByteArray &contenu = {});
    QString pageCourante() const { return m_pageCourante; }
    QString pageEnAttente() const { return m_pageEnAttente; }
    bool chargementEnCours() const { return m_chargement; }
    bool documentPret() const { return m_documentPret; }

    // The answer comes through `resultat` (-1 document not ready, 1 done, 0 no such id,
    // -2 no element, -10 failure).
    void ModifElement(const QString &id, const QString &attribut, const QString &valeur, bool silencieux,
                      std::function<void(int)> resultat = {});
    // The selection as text with its quote levels; optionally emptied afterwards.
    void texteSelectionne(bool garderSelection, std::function<void(const QString &)> resultat);

    // Central bar.
    void InformationBarreCentrale(const QString &texte, int nonLu);
    void setFormat(const QString &texte, const QString &explication = {});
    void positionnerBarres(int layout);  // side of each bar, bar 1 hidden in layouts 48..50
    int positionBarre(int barre) const;  // 1 top, 2 bottom, 3 left, 4 right, 999 hidden
    // Thickness of the visible bars along the edges of one direction (top and bottom for heights).
    int epaisseurDocks(Qt::Orientation sens) const;
    // The main window's unread navigation commands, shown in bar 1 and enabled by the unread count.
    void setCommandesNavigation(const QList<QAction *> &commandes);
    QMenu *menuOptions() const { return m_menuOptions; }

    // Text zoom of the view.
    void setZoom(double facteur);
    double zoom() const { return m_zoom; }

signals:
    void pageChargee();
    // The page shown has been painted: two animation frames after a loaded page was put in place,
    // at the first paint of the view's widget after a swapped one.
    void pagePeinte();
    // A zone size command of the central bar (k: 0, 10, 255 or 1..9).
    void commandeTaille(int k);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PageVue;
    friend class NavigateurTexte;
    void creerVue();
    void AfficherHTMLInterne(const QString &page, bool verifierCadres, bool distant = false);
    // `marquee`: the page is already marked ready by a swap (told painted by the widget).
    void documentComplet(bool ok, bool marquee = false);
    void finChargement(bool ok);
    // A page is in place and ready: the plug-ins, then the frame's listeners.
    void pageAffichee();
    // The empty document that pages of the display folder are swapped into.
    bool echangeable(const QString &page, bool distant) const;
    void chargerCoquille();
    void coquilleChargee(bool ok);
    void echanger(const QString &page);
    // `marquee`: the swap's script saw the page loaded and marked it; false when it was waited for no longer.
    void echangeCharge(quint64 numero, bool marquee = true);
    void peinte(quint64 numero);
    // Before every navigation; true lets the view load it.
    bool avantNavigation(const QUrl &url, bool lienClique, bool cadrePrincipal);
    // `url`: the link decoded (as the user reads it); `urlEncodee`: as handed to a browser.
    void traiterLien(const DecisionLien &d, const QString &url, const QString &urlEncodee);
    void ouvrirExterne(const QString &texte, const QString &url);
    void creerCommandes();
    QAction *ajouterCommande(QMenu *menu, const char *nom, const QString &texte, std::function<void()> action,
                             bool cochable = false);
    void reafficher(bool forcerHtml = false, bool nouvelAffichage = false);
    void remplirMenuCharset();
    void remplirMenuVues();
    // A key of the view that is a command of the frame or of its window: run it.
    bool toucheCommande(QKeyEvent *touche, bool executer);
    // Whether the page asked for now may load its pictures from the network (its value is kept
    // with a page that must wait).
    bool distantPermis() const;
    void suivreImagesDistantes(const QUrl &page, bool permis);
    void log(const QString &where, const QString &text) const;
    void beep() const;
    qint64 maintenant() const;

    AppContext &m_ctx;
    std::unique_ptr<Ui::TFrameWeb> ui;
    QToolBar *m_barres[2] = {nullptr, nullptr};
    int m_positions[2] = {1, 999};
    QMenu *m_menuOptions = nullptr;
    QList<QAction *> m_navigation;
    bool m_vueCreee = false;
    Moteur m_moteur = Moteur::Aucun;
    QPointer<QWebEngineView> m_web;
    QPointer<QTextBrowser> m_texte;
    QPointer<QWidget> m_clavier;  // the widget of the view that receives the keys
    QString m_pageCourante;
    QString m_urlAttendue;  // the load the frame itself asked for
    QString m_pageEnAttente;
    bool m_verifierEnAttente = false;
    qint64 m_debutAttente = 0;  // per frame: the main view, full screen and previews wait apart
    bool m_chargement = false;
    bool m_documentPret = false;
    bool m_verifierCadres = false;
    int m_reponseCadres = 0;
    double m_zoom = 1.0;
    QList<QAction *> m_commandes;
    QMenu *m_menuCharset = nullptr;
    QMenu *m_menuVues = nullptr;
    QAction *m_ressort = nullptr;     // the spring before the format label
    QAction *m_piecesJointes = nullptr;
    QUrl m_pageDistante;              // the page shown with its remote pictures allowed
    bool m_distantEnAttente = false;
    bool m_barresCachees = false;
    enum class Coquille { Absente, Chargement, Prete } m_coquille = Coquille::Absente;
    bool m_coquilleEnEchec = false;  // it did not load once: pages are loaded
    QString m_pageAEchanger;         // waits for the empty document
    QString m_pageConnue;            // the last page handed over with its bytes, and those bytes
    QByteArray m_contenuConnu;
    quint64 m_numeroAffichage = 0;   // each page shown, so that a late answer is not taken for the last
    quint64 m_numeroPeint = 0;
    quint64 m_peintureAttendue = 0;  // a swapped page in place, painted at the widget's next paint
    bool m_echangeEnCours = false;
};

} // namespace vostrel
