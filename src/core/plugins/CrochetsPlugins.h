#pragma once
// What the program asks or tells the plug-ins at fixed moments of its own work. The message tree,
// the display, the composition window and the main window call these; the plug-in host (TPlugins)
// answers them, and this base class, which answers as if no plug-in were loaded, stands in where
// there is no host (tools, tests, a window built alone): crochetsPluginsVides().
// Owner: the main window (the host). Thread: UI.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vostrel {

struct TUnMessageMem;

class TCrochetsPlugins {
public:
    virtual ~TCrochetsPlugins() = default;

    // --- Composition and encoding ---
    // Attribution line of a reply (message null and text empty for a new message); true: replaced.
    virtual bool Formulation(const TUnMessageMem *message, QString &texte) { (void)message; (void)texte; return false; }
    virtual bool Signature(QString &texte) { (void)texte; return false; }
    virtual void PreparationEnvoi(int forum, int source, bool nouveau) { (void)forum; (void)source; (void)nouveau; }
    // False stops the send.
    virtual bool AutoriserValidation() { return true; }
    virtual bool ModeFlowed(bool flowed) { return flowed; }
    // Entries of the e-mail recipient list; empty: the box is a plain edit field.
    virtual QStringList CarnetAdresses() { return {}; }
    // The encoder's header hook (TOptionsEncodage::FiltreEntete); an emptied value drops the line.
    virtual void FiltreEntete(const QByteArray &nom, QString &valeur) { (void)nom; (void)valeur; }
    // Extra header lines ("Name: value", valid for the encoder) for TDescriptionMessage::LignesPlugins.
    virtual QStringList LignesEntetePlus() { return {}; }
    // The send queue's before-send hook (TMonEnvoiBis::AvantEnvoi): false vetoes.
    virtual bool AvantEnvoi(int forum, int source, bool &reecrit) { (void)forum; (void)source; reecrit = false; return true; }

    // --- Decoding and display of an article ---
    virtual void DebutDecodage(const TUnMessageMem *message) { (void)message; }
    // The decoded article's header lines ("Name: value", raw bytes as Latin-1 characters): rewritten
    // and extended; lines left empty or blank are removed.
    virtual void EntetesDecodees(QStringList &lignes) { (void)lignes; }
    virtual void FinDecodage(const TUnMessageMem *message) { (void)message; }
    virtual bool AltFichier(const QString &fichier, QString &texte) { (void)fichier; (void)texte; return false; }
    virtual void AffichageCorps(const TUnMessageMem *message, bool avant) { (void)message; (void)avant; }

    // --- Message and forum trees ---
    // Colour (0x00BBGGRR) and style (bold 1, italic 2, underline 4, strike 8) of a cell, in and out.
    virtual void CouleurCellule(const TUnMessageMem &message, bool selectionne, int colonne, quint32 &couleur,
                                quint8 &style)
    {
        (void)message; (void)selectionne; (void)colonne; (void)couleur; (void)style;
    }
    // True: the text was replaced.
    virtual bool TexteCellule(const TUnMessageMem &message, int colonne, QString &texte)
    {
        (void)message; (void)colonne; (void)texte;
        return false;
    }
    // arbre: 1 forum tree, 0 message tree. True: a plug-in took the double-click.
    virtual bool DoubleClicArbre(int arbre, int colonne) { (void)arbre; (void)colonne; return false; }

    // --- Main window ---
    virtual void Tick() {}
    // False cancels the quit.
    virtual bool Arret() { return true; }
    // A key (16-bit shortcut value); true: handled.
    virtual bool Raccourci(quint16 raccourci) { (void)raccourci; return false; }
    virtual bool JouerSon(int son, bool configure) { (void)son; return configure; }
    virtual void ForumSelectionne(int forum) { (void)forum; }
    // Help: true when a plug-in showed help for the context / says help is available.
    virtual bool AideID(int contexte) { (void)contexte; return false; }
    virtual bool AideDisponible() { return false; }
    // The instant-messaging command; true: a plug-in handled it.
    virtual bool ICQ(quintptr fenetre, int numero) { (void)fenetre; (void)numero; return false; }

    // --- HTML view ---
    virtual void ApresCreationVue(quintptr vue) { (void)vue; }
    virtual void AvantDestructionVue() {}
    // A page has finished loading; true: a plug-in took it.
    virtual bool PageAffichee() { return false; }
    // A plug-in's HTTP request has ended and its answer is saved.
    virtual bool FinRequeteHTTP() { return false; }
};

// The answers of a program without plug-ins.
TCrochetsPlugins &crochetsPluginsVides();

} // namespace vostrel
