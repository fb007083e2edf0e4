#pragma once
// Appearances of the article pages: named style sheets (N + ".cssvl" in the configuration folder,
// the default one "style-init.xxx"); selecting one writes it over "style.css" of the smileys
// folder, which every page links. The citation rule and the quote colours are read back from that
// sheet. Thread: the UI thread.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace vostrel {

struct AppContext;

// The default appearance's name as the menus show it.
QString nomApparenceDefaut();
// The appearances of the configuration folder (names without ".cssvl"), the default one first when asked.
QStringList listeApparences(const AppContext &ctx, bool avecDefaut);

// Ten colours (0x00BBGGRR) for quote levels 1..10 of the composition editor.
using CouleursCitation = std::array<uint32_t, 10>;

// Writes the appearance over "style.css" (and its name into `StyleSelectionne` when `stocker`),
// then applies the citation rule. Only a listed appearance is taken (the name, ignoring case, of
// one of the folder's files): false, with the reason shown, otherwise or when a file fails.
bool SelectionneApparence(AppContext &ctx, const QString &nom, bool stocker);
// Reads the quote colours of "style.css" and, with `CitationNormale`, appends the rule that hides
// the quote bar when the sheet lacks it.
CouleursCitation AppliquerRegleCitation(AppContext &ctx);

} // namespace vostrel
