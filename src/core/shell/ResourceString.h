#pragma once
// Resource strings: every user-visible text is written "[key]French text". The key lets a language
// file replace the text; it is never shown. The translation engine plugs in through
// setResourceTranslator(); until then the French text is used.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>

namespace vostrel {

// Splits "[key]text" into key and text; a string without a leading "[key]" has an empty key.
struct ResourceParts {
    QString key;
    QString text;
};
ResourceParts splitResource(QStringView res);

// Looks a key up in the current language; returns an empty optional-like null QString when absent.
using ResourceTranslator = std::function<QString(const QString &key)>;
void setResourceTranslator(ResourceTranslator translator);

// The text to show for a resource string: the translation when there is one, else the French text.
QString rs(QStringView res);
QString rs(const char *res);

// Checked formatter: substitutes %s and %d in order from args (no printf underneath).
// When the translation's placeholders differ from the French text's, the French text is used,
// so a faulty language file can never misplace or drop an argument.
QString rsf(QStringView res, const QList<QVariant> &args);
QString rsf(const char *res, const QList<QVariant> &args);

// The placeholder sequence of a text, for example "sd" for "%s ... %d" ("%%" is a literal %).
QString placeholderSignature(QStringView text);
// Fills %s/%d placeholders of text; extra placeholders stay empty, extra args are ignored.
QString fillPlaceholders(QStringView text, const QList<QVariant> &args);

} // namespace vostrel
