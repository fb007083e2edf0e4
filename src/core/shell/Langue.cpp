/*
 * Finds the language file for a code, parses it as an ini document and returns one value with its
 * escapes undone. Nothing is cached: each traductionLangue call opens, reads and parses the whole
 * file again.
 */
#include "shell/Langue.h"

#include "shell/AppContext.h"
#include "shell/IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace vostrel {

QString fichierLangue(const AppFolders &dossiers, const QString &code)
{
    // Lowercasing makes "FR" and "fr" select the same file; "xxx" is the test language and has no
    // file.
    const QString c = code.toLower();
    if (c.isEmpty() || c == u"xxx")
        return {};
    const auto fichier = [&](const QString &x) -> QString {
        return dossiers.languageFolder() + QStringLiteral("vostrel.") + x + QStringLiteral(".lang");
    };
    if (QFileInfo(fichier(c)).isFile())
        return fichier(c);
    // Only "gb" and "en" fall back to each other; any other missing code gives empty.
    const QString autre = c == u"gb" ? QStringLiteral("en") : c == u"en" ? QStringLiteral("gb") : QString();
    return !autre.isEmpty() && QFileInfo(fichier(autre)).isFile() ? fichier(autre) : QString();
}

QString sansEchappement(const QString &valeur)
{
    QString v = valeur;
    // Quotes go before escapes are read, so "\"a\\nb\"" gives a, CR LF, b; a backslash at the very
    // end is kept as is.
    if (v.size() > 1 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar c = v[++i];
        if (c == u'n')
            out += QStringLiteral("\r\n");
        else if (c == u't')
            out += u'\t';
        else
            out += c;
    }
    return out;
}

QString traductionLangue(const AppContext &ctx, const QString &section, const QString &cle)
{
    if (ctx.languageCode.compare(u"xxx", Qt::CaseInsensitive) == 0)
        return QStringLiteral("XXX");
    QFile f(fichierLangue(ctx.folders, ctx.languageCode));
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    IniFile ini;
    ini.parse(f.readAll());
    const std::optional<QString> v = ini.value(section, cle);
    // Trimming comes before unescaping, so spaces outside quotes go but spaces inside them stay.
    return v ? sansEchappement(v->trimmed()) : QString();
}

} // namespace vostrel
