#pragma once
// The shortcut files of the command lists: the built-in set rewritten at every start, the user's
// set read from the configuration folder and written to the working root's "Config/", a ".bak"
// copy before each complete save; and the conflict check. A command's first shortcut is its main
// one, the next two its secondary ones. Owner: the main window. Thread: UI.
#include <QList>
#include <QString>
#include <functional>

class QAction;

namespace vostrel {

struct AppContext;

// A caption as the editor and the conflict report show it: "&" marks dropped, "&&" kept as "&".
QString legendeSansEsperluette(QString legende);

// One command list, by the name of its section in the files.
struct TListeCommandes {
    QString nom;
    std::function<QList<QAction *>()> actions;
};

class Raccourcis {
public:
    static QString fichierOrigine() { return QStringLiteral("Raccourci-orig.ini"); }
    static QString fichierUtilisateur() { return QStringLiteral("Raccourci.ini"); }

    explicit Raccourcis(AppContext &ctx);
    // The lists loaded and saved together (the main list and the display frame's).
    void ajouterListe(TListeCommandes liste) { m_listes << std::move(liste); }
    const QList<TListeCommandes> &listes() const { return m_listes; }
    // Checked for conflicts on its own first (the composition window's list).
    void setListeComposition(TListeCommandes liste) { m_composition = std::move(liste); }

    // One list (index) or all (-1). False when the file could not be written.
    bool SaveShortcuts(bool origine, int liste = -1);
    // A missing file changes nothing.
    void LoadShortcuts(bool origine, int liste = -1);
    // The conflict check; with `rapport` a check without conflict says so too.
    bool CheckShortcuts(bool rapport);
    // The first conflict's text, empty when none (CheckShortcuts shows it).
    QString conflit() const;

    QString cheminLecture(bool origine) const;
    QString cheminEcriture(bool origine) const;

private:
    bool charger(const TListeCommandes &l, const class IniFile &ini);
    AppContext &m_ctx;
    QList<TListeCommandes> m_listes;
    TListeCommandes m_composition;
};

} // namespace vostrel
