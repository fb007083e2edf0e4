#pragma once
// What the display frame asks of the main window: the article road, the history, the message
// tree's walks and the requests the display frame passes on. The main window fills it in; an entry
// left empty makes its command do nothing (and a passed-on request only logged).
// Owner: the display frame (TFrameAffiche::Hote). Thread: the UI thread.
#include <QByteArray>
#include <QString>

#include <functional>

namespace vostrel {

struct THoteAffichage {
    // The article road.
    std::function<void(bool forcerHtml, bool nouvelAffichage)> Reafficher;
    std::function<void(int index)> AfficherPageFixe;
    std::function<void(const QString &fichier)> AfficherImage;  // picture page of a clicked picture
    std::function<QString()> PageCourante;                      // path of the page shown
    std::function<QByteArray()> ArticleCourant;                 // raw stored article shown
    // History.
    std::function<void()> RetourArriere;
    std::function<void()> RetourAvant;
    std::function<bool()> PeutRetourArriere;
    std::function<bool()> PeutRetourAvant;
    // Walks of the message tree.
    std::function<bool(bool sauterLus, bool depuisDebut, bool seulementNonLus)> TrouveNonLu;
    std::function<void()> MessageSuivant;
    std::function<void()> ConversationSuivante;
    std::function<void()> AfficherPere;
    std::function<bool()> PeutAfficherPere;
    std::function<void()> FermerBranche;

    // The main window's view commands (views submenu).
    std::function<void(int vue)> AfficherVue;
    // Sets the declared charset of both bodies of the shown article (empty: none).
    std::function<void(const QString &charset)> ChoisirCharset;
    // The charset declared for the shown part, to check its item in the charset menu.
    std::function<QString()> CharsetCourant;

    // Requests of the main window for the message list and the message base.
    std::function<void()> InitialiserBase;
    std::function<void(int numero)> AfficherForum;
    std::function<void(int numero)> SelectionnerMessage;
    std::function<void(int numero)> RafraichirMessage;
    std::function<void()> AffichageModifie;
    std::function<void()> RafraichirListe;
    std::function<void(const QString &messageId)> RechercherAutresForums;
};

} // namespace vostrel
