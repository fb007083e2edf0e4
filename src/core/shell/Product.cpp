/*
 * Builds version strings for display and identification from the build's version macros: a dotted
 * version text, a two-line banner, and a product token with an optional language suffix.
 */
#include "shell/Product.h"

namespace vostrel {

QString versionText(int major, int minor, int release, int build)
{
    auto two = [](int v) { return v < 10 && v >= 0 ? QStringLiteral("0") + QString::number(v) : QString::number(v); };
    return QString::number(major) + u'.' + two(minor) + u'.' + two(release) + u'.' + two(build);
}

QString buildVersionText()
{
    return versionText(VOSTREL_VERSION_MAJOR, VOSTREL_VERSION_MINOR, VOSTREL_VERSION_RELEASE, VOSTREL_VERSION_BUILD);
}

QString versionBanner(const QString &program)
{
    return program + QStringLiteral(" (Vostrel) ") + buildVersionText()
        + QStringLiteral("\nCopyright (C) 2026 the Vostrel developers.\n");
}

QString productString(const QString &languageCode)
{
    QString s = QStringLiteral("Vostrel/") + buildVersionText();
    // With an empty code the token is just "Vostrel/" plus the version, with no trailing dash.
    if (!languageCode.isEmpty())
        s += u'-' + languageCode;
    return s;
}

} // namespace vostrel
