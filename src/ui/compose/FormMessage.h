#pragma once
// The composition window: a view over one TComposition (destination, identity, subject, the plain
// editor or the HTML editor, extra header lines, attachments) whose Send, Save and Cancel run the
// composition's rules and hand the article to the send queue or the drafts folder. The main window
// opens it through ouvrir() and keeps the list of open ones for reuse.
// Owner: the main window (or a test). Thread: UI.
#include "compose/Composition.h"
#include "shell/FormBase.h"

#include "compose/CancelLock.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class FormMessage;
}

namespace vostrel {

class TCrochetsPlugins;
class TEncodageDecodage;
class TMonEnvoiBis;
class TMonServeur;
class TSignatures;

class TFormMessage : public FormBaseDialog {
    Q_OBJECT
public:
    TFormMessage(AppContext &ctx, TMonServeur &registre, TEncodageDecodage &charsets, TMonEnvoiBis *file,
                 QWidget *parent = nullptr);
    ~TFormMessage() override;
    Ui::FormMessage *ui() const { return m_ui.get(); }
    TComposition &composition() { return *m_composition; }

    // The entry point for the main window: a window of `fenetres` that may be reused for this
    // composition (same reply, or with `UnSeulNouveauMessage` the new message of the same forum),
    // else a new one added to the list; opened and shown. Null when the identity is missing (the
    // notice was shown) or the source is missing for a reply. A new window answers to `plugins`.
    static TFormMessage *ouvrir(QList<TFormMessage *> &fenetres, AppContext &ctx, TMonServeur &registre,
                                TEncodageDecodage &charsets, TMonEnvoiBis *file, int mode, TUnForum *forum,
                                const TArticleSource *source, const QString &supersedes = {},
                                const QString &referencesStore = {}, bool sourceAffichee = true,
                                TCrochetsPlugins *plugins = nullptr);
    static TFormMessage *reutilisable(const QList<TFormMessage *> &fenetres, int mode, int forum, int source,
                                      bool unSeulNouveau);

    // The plug-ins this window's compositions ask (attribution, signature, send hooks, headers,
    // the recipients' address books); before Ouvrir. Without it nothing is asked.
    void brancherPlugins(TCrochetsPlugins &plugins);

    // Prepares the window; false (nothing opened) when no sender identity is set.
    bool Ouvrir(int mode, TUnForum *forum, const TArticleSource *source, const QString &supersedes = {},
                const QString &referencesStore = {}, bool sourceAffichee = true);
    void OuvrirMailto(const QString &adresse, const QString &sujet = {}, const QString &corps = {});

    // Send (now) or Save; the window closes after a successful hand-over of a sent or drafted message.
    void Envoyer(bool maintenant);
    void ChangerGenre(TGenreDestination genre);
    void Reformater(bool plus);
    void insererImage(const QString &chemin);
    void ajouterPieceJointe(const QString &chemin);
    bool occupe() const { return m_envoiEnCours; }

    // Encoding seams (clock; Cancel-Lock, else the installation's from the registry's secret store) and the preview of the HTML editor until the display frame serves it.
    TOptionsEncodage OptionsEncodage;
    std::function<void(const QString &html)> OnApercu;

signals:
    void OnEnvoye();

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void versEtat();
    void depuisEtat();
    void majBoutons();
    void majGenre();
    void montrerChamp(TComposition::Champ champ, bool choisirForum);
    void modifierCID();
    void editerSignature();
    void editerFormulation();
    void remplirCarnet();

    std::unique_ptr<Ui::FormMessage> m_ui;
    TMonServeur &m_registre;
    TEncodageDecodage &m_charsets;
    TMonEnvoiBis *m_file;
    Options *m_options;
    std::unique_ptr<TSignatures> m_signatures;
    std::unique_ptr<TComposition> m_composition;
    TCrochetsPlugins *m_plugins = nullptr;
    bool m_remplissage = false;
    bool m_envoiEnCours = false;
    bool m_fermetureAcceptee = false;
    std::optional<TCancelLock> m_verrou;
};

} // namespace vostrel
