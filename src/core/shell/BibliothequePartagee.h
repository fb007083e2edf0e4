#pragma once
// Loading plug-in libraries: the one place that knows how the operating system does it. A library
// is checked before it is opened (opening runs its constructors) and, once open, is never unmapped:
// code a plug-in handed out (callbacks, window procedures, atexit handlers) must stay callable.
#include <QString>

namespace vostrel::bibliotheque {

// The file name pattern of a plug-in library in the plug-in folder ("*.so").
QString motifFichiers();
// Empty when the library file and every folder up to the plug-in folder belong to the user running
// the program and are writable by no one else; otherwise the reason, in French, for the log.
QString verifierProprietaire(const QString &fichier, const QString &dossierPlugins);
// Opens the library (never unloaded afterwards); null with the loader's reason in *erreur.
void *ouvrir(const QString &fichier, QString *erreur);
// The address exported under that name, or null.
void *symbole(void *bibliotheque, const char *nom);

} // namespace vostrel::bibliotheque
