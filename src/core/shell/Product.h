#pragma once
// The product identification string "Vostrel/1.08.06.03[-lang]", used in the exception log,
// the version check and the articles' newsreader header.
#include <QString>

namespace vostrel {

// Minor, release and build get two digits when below 10: 1, 8, 6, 3 gives "1.08.06.03".
QString versionText(int major, int minor, int release, int build);
// The version of this build.
QString buildVersionText();
// What "--version" prints, as GNU programs word it: "<program> (Vostrel) <version>" and the
// copyright line.
QString versionBanner(const QString &program);
// languageCode empty when no language is selected.
QString productString(const QString &languageCode = QString());

} // namespace vostrel
