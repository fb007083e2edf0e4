#pragma once
// The language files of the interface (Language/vostrel.<code>.lang, sections and keys in the
// configuration file format) as plug-ins read them: a key's value, escapes undone.
// Thread: any (nothing is kept between calls).
#include <QString>

namespace vostrel {

struct AppContext;
struct AppFolders;

// The file of that code; "gb" and "en" stand in for each other when only one exists. Empty for no
// code, the test language or a missing file.
QString fichierLangue(const AppFolders &dossiers, const QString &code);
// The value of (section, key) in the current language's file, or empty; "XXX" in the test language.
QString traductionLangue(const AppContext &ctx, const QString &section, const QString &cle);
// "\n" gives CR LF, "\t" a tab, a backslash before another character that character; one double
// quote at each end goes when the value is longer than one character.
QString sansEchappement(const QString &valeur);

} // namespace vostrel
