#pragma once
// The locked-down setting of the HTML view, shared by every view of the program: one off-the-record
// profile whose pages come only through the program's own URL scheme, served from the display
// folder and the smileys folder (paths checked after resolving links), a request interceptor that
// lets nothing else load, and settings with article scripts, plug-ins and local-file access off.
// Owner: the application (created on first use). Thread: the UI thread.
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineProfile;

namespace vostrel {

inline constexpr char kSchemaVue[] = "vostrel-aff";

// Declares the scheme to the engine; must run before the application object exists.
void enregistrerSchemaVue();

// Where OpenGL is drawn by the processor (no graphics card, a virtual display), the view's frames
// are drawn by Qt Quick's software renderer. Runs once the application exists, before any window.
void choisirRenduVue();

// The program's profile, its handler set to serve these two folders (each ending with "/").
QWebEngineProfile *profilVue(const QString &dossierAffichage, const QString &dossierSmileys);

// A file of the two folders as a URL of the scheme (empty URL when the file is outside them), and back.
QUrl urlVue(const QString &fichier, const QString &dossierAffichage, const QString &dossierSmileys);
QString fichierDeUrlVue(const QUrl &url, const QString &dossierAffichage, const QString &dossierSmileys);

// The empty document a view keeps loaded and swaps the pages of the display folder into, served from
// memory at a name of that folder (so the pages' relative links resolve as from their own file), with
// the strictest policy of the program's pages.
QUrl urlCoquille();
bool estUrlCoquille(const QUrl &url);  // fragment ignored

// Lets the pictures of one page (a URL of the scheme) load from http and https while a view shows
// it with the user's leave; each view that allowed it takes its leave back (false) when it moves on.
void autoriserImagesDistantes(const QUrl &page, bool oui);

// What the profile served and refused since the last call (for the debug log and the tests).
struct JournalRequetes {
    QStringList servis;    // files
    QStringList refuses;   // URLs
    QStringList distants;  // remote pictures let through
    qint64 dernierServi = 0;  // QDateTime::currentMSecsSinceEpoch() of the last reply
};
JournalRequetes prendreJournalRequetes();

} // namespace vostrel
