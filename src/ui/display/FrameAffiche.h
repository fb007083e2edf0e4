#pragma once
// TFrameAffiche: the main window's client area. Arranges the three zones (forum tree, message list,
// HTML view frame) in one of the 51 screen layouts with splitters, keeps each zone's size as a
// coefficient of the available length in section "FrameAffichage", and is the façade through which
// the main window reaches the zone that serves a display request. The forum tree and the message
// list come from factories (any widget), so the trees plug in without touching the layouts.
// Owner: the main window. Thread: the UI thread.
#include "display/view/DispositionZones.h"
#include "display/FrameWeb.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QSplitter;

namespace vostrel {

struct AppContext;
class TEncodageDecodage;
class TFormPleinEcran;
class TFormSource;

class TFrameAffiche : public QWidget {
    Q_OBJECT
public:
    explicit TFrameAffiche(AppContext &ctx, QWidget *parent = nullptr);
    ~TFrameAffiche() override;

    // Makers of the forum tree (zone 0, destroyed when a layout hides it) and the message list
    // (zone 1, only hidden); plain placeholders until set.
    std::function<QWidget *(QWidget *parent)> fabriqueArbre;
    std::function<QWidget *(QWidget *parent)> fabriqueListe;

    // What the HTML view frame does for links that stay in the program; given to it when made.
    TFrameWeb::Actions actionsWeb;
    // The charset list of the HTML view frame (charset menu, encoded picture names); set before
    // the first layout.
    const TEncodageDecodage *charsetsWeb = nullptr;
    // The plug-ins' hooks of the HTML view frame; set before the first page.
    TCrochetsPlugins *crochetsWeb = nullptr;
    // The main window's services (article road, history, tree walks) the display commands call.
    THoteAffichage Hote;

    // Requests of the main window passed on to the message list and the article road through
    // Hote; a request whose entry is not set is only logged.
    void InitialiserBase();
    void AfficherForum(int numero);
    void SelectionnerMessage(int numero);
    void RafraichirMessage(int numero);
    void AffichageModifie();
    void RafraichirListe();
    void RechercherAutresForums(const QString &messageId);

    // ActMessageSuivantScrolling / ActMessageSuivantNonLuScrolling of the main window's list.
    void MessageSuivantScrolling(bool nonLu);
    // ActPleinEcran: the page shown, in a maximised window of its own.
    void PleinEcran();
    TFormPleinEcran *FormPleinEcran() const;
    // ActSourceMessage: the raw text of the article shown (window made on first use and kept).
    void SourceMessage();
    TFormSource *FormSource() const;

    int NumFormatAffichage() const { return m_layout; }
    // A value other than -1 rebuilds the layout and sizes the zones.
    void setNumFormatAffichage(int layout);

    // The zone if it exists (0 tree, 1 list, 2 HTML view frame).
    QWidget *zone(int z) const;
    TFrameWeb *FrameWeb() const;

    // The shown message changed (set whenever a page is shown).
    bool ChangeMessage = false;
    // Shows a page in `frame` (the main HTML view frame when none).
    // `contenu`: the page's bytes when the caller has just written them.
    void AfficherPage(const QString &page, bool verifierCadres = false, TFrameWeb *frame = nullptr,
                      const QByteArray &contenu = {});
    void setFormat(const QString &texte, const QString &explication = {});
    void texteSelectionne(bool garderSelection, std::function<void(const QString &)> resultat);
    // Zone size command: 0 minimise the HTML view, 10 maximise it, 255 stored size, 1..9 tenths.
    void CommandeTaille(int k);
    // Focus to the forum tree when it can take it, else to the message list.
    bool TabFocus();

    // Stored size of a zone in a layout.
    TailleZone tailleStockee(int layout, int zone) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void GestionZonesAffichages();
    QWidget *assurerZone(int z);
    void appliquerTailles(QSplitter *s);
    void sauverTailles(QSplitter *s);
    // The zone of `s` that does not fill it, its index, and the length its coefficient counts in.
    int zoneNonRemplissante(QSplitter *s, int &index) const;
    int longueurDisponible(QSplitter *s) const;
    void log(const QString &text) const;
    void nonTransmis(const QString &demande) const;

    AppContext &m_ctx;
    int m_layout = -1;
    QPointer<QWidget> m_zones[3];
    QPointer<QSplitter> m_externe, m_interne;
    bool m_suspendu = false;
    QPointer<TFormPleinEcran> m_pleinEcran;
    QPointer<TFormSource> m_source;
};

} // namespace vostrel
