#pragma once
// TAffichageArticle: what the HTML view shows for the selected message. It names the fixed pages
// of the smileys folder (language variant first), decodes the stored article once with the main
// window's decoder and turns it into a page file "temp" + N + ".html" of the display folder on
// every redisplay (which body, which charset, picture limits, the first picture on its own page),
// writes the two bodies to "msg-html.tmp" and "msg-plain.tmp", and writes the program's own pages
// (picture page, server page, pseudo-conversation page) with every outside value escaped.
// Owner: the main window. Thread: the UI thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace vostrel {

struct AppContext;
class TCrochetsPlugins;
class TEncodageDecodage;
class TFichiersTemporaires;
class TMonMimeDecode;
class TMonSmileyEntete;
class TTraitementMessage;
struct TUnMessageMem;

// The fixed pages by index.
enum TPageFixe : int {
    pfVide = 0, pfSupprime, pfInfo, pfEnCours, pfDecode, pfPremier, pfForum, pfRien, pfListeEnvois, pfRecherche,
    pfTestStyle, pfInfoFormat, pfNbPages
};

class TAffichageArticle {
public:
    TAffichageArticle(AppContext &ctx, TMonMimeDecode &dec, TEncodageDecodage &charsets, const TMonSmileyEntete *smileys,
                      TCrochetsPlugins *plugins = nullptr);
    ~TAffichageArticle();

    // name + "." + language + ".html" when that file exists, else name + ".html"; empty for an
    // unknown index.
    static QString pageFixe(int index, const QString &dossierSmileys, const QString &langue);
    QString pageFixe(int index) const;

    // The next page file of the display folder (temp1.html ... temp9.html, then temp1 again).
    QString nouvellePage();
    QString pageCourante() const { return m_courante; }

    // The display's list of files to delete (not owned; may be null): the files of an article go on
    // it when the next article is decoded, and the files of the article shown and every page about
    // to be shown come off it, so nothing on screen is deleted.
    void setFichiersTemporaires(TFichiersTemporaires *liste) { m_aSupprimer = liste; }
    const QStringList &fichiersArticle() const { return m_fichiersArticle; }

    // Decodes a stored article; the redisplays work on it until the next one.
    void Decoder(const QByteArray &article, const TUnMessageMem *message);
    bool aUnArticle() const { return m_decode; }
    const QStringList &lignesEntete() const { return m_entetes; }

    struct TLimites {
        int largeur = 0, hauteur = 0;  // 0: pictures at their size
    };
    struct TResultat {
        QString page;           // file to show
        bool fixe = false;      // a fixed page instead of the article
        bool html = false;      // the HTML body is shown
        bool verifierCadres = false;
        QString format;         // the format label
        QString formatExplique; // the label said in words (its tip)
        QStringList fichiers;   // files the article wrote in the display folder
        QByteArray contenu;     // the article's page as written, for the view to take as it is
    };
    // The page of the decoded article. forcerHtml: the HTML body whatever the option;
    // nouvelAffichage: a first display (the first picture may take the page);
    // utiliserCharsetHtml: the HTML body in its declared charset; corpsApres: the decoded bodies
    // (msg-*.tmp) wait for EcrireCorpsDecodes, so that the page goes to the view first.
    TResultat Reafficher(bool forcerHtml, bool nouvelAffichage, TLimites limites, bool utiliserCharsetHtml,
                         bool corpsApres = false);
    // Writes the decoded bodies a Reafficher left waiting; failures only logged.
    void EcrireCorpsDecodes();

    // The page of one picture of the article: fitted to `limites`, or at full size.
    QString PageImage(const QString &fichier, bool ajustee, TLimites limites);
    // A server's page: its title, the group list link for a real server, its forums with counts.
    struct TLigneForum {
        QString nom;
        int total = 0;
    };
    QString PageServeur(const QString &titre, int codeListe, const QList<TLigneForum> &forums);
    QString PagePseudo(const QByteArray &idRacine, int nbPseudo, const QList<QByteArray> &membres);

    TTraitementMessage &formateur() { return *m_formateur; }
    TMonMimeDecode &decodeur() { return m_dec; }

private:
    QString ecrire(const QString &page, const QByteArray &octets);
    void garder(const QStringList &fichiers);
    void log(const QString &where, const QString &text) const;

    AppContext &m_ctx;
    TMonMimeDecode &m_dec;
    TEncodageDecodage &m_charsets;
    TCrochetsPlugins *m_plugins;
    std::unique_ptr<TTraitementMessage> m_formateur;
    QStringList m_entetes;
    bool m_decode = false;
    int m_n = 0;
    QString m_courante;
    QList<std::pair<QString, QByteArray>> m_corpsEnAttente;
    TFichiersTemporaires *m_aSupprimer = nullptr;
    QStringList m_fichiersArticle;  // written for the article decoded last
};

// The format label: "image", else the bodies there ("html", "text", "text/html") and the one shown.
QString libelleFormat(bool image, bool plain, bool html, bool htmlAffiche);
// The same in words, for a reader who does not know the short form.
QString explicationFormat(bool image, bool plain, bool html, bool htmlAffiche);

} // namespace vostrel
