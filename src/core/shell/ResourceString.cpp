/*
 * Splits resource strings into key and French text, looks the key up through one process-wide
 * translator, and fills %s and %d placeholders. rs returns the translation or the French text. rsf
 * also compares the placeholder sequences of both texts and falls back to the French text when
 * they differ, so the arguments fill the placeholders they were written for.
 */
#include "shell/ResourceString.h"

namespace vostrel {

namespace {
// A function-local static, so the slot is created on first use and shared by every caller.
ResourceTranslator &translatorSlot()
{
    static ResourceTranslator slot;
    return slot;
}
} // namespace

ResourceParts splitResource(QStringView res)
{
    if (res.startsWith(u'[')) {
        const qsizetype close = res.indexOf(u']');
        // close is above 0 when found, because index 0 holds the '['. Without a ']' the whole
        // string, bracket included, becomes the text.
        if (close > 0)
            return {res.mid(1, close - 1).toString(), res.mid(close + 1).toString()};
    }
    return {QString(), res.toString()};
}

void setResourceTranslator(ResourceTranslator translator)
{
    translatorSlot() = std::move(translator);
}

static QString translated(const ResourceParts &p)
{
    if (!p.key.isEmpty() && translatorSlot()) {
        QString t = translatorSlot()(p.key);
        // A null result means the key is absent; an empty but non-null translation is returned as
        // it is.
        if (!t.isNull())
            return t;
    }
    return p.text;
}

QString rs(QStringView res)
{
    return translated(splitResource(res));
}

QString rs(const char *res)
{
    return rs(QString::fromUtf8(res));
}

QString placeholderSignature(QStringView text)
{
    QString sig;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        const QChar c = text[i + 1];
        if (c == u's' || c == u'd')
            sig += c;
        // Example: "%d%%%s" gives "ds", because the "%%" pair is skipped as one unit.
        ++i; // "%%" and unknown pairs are skipped whole
    }
    return sig;
}

QString fillPlaceholders(QStringView text, const QList<QVariant> &args)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%' && i + 1 < text.size()) {
            const QChar k = text[i + 1];
            if (k == u's' || k == u'd') {
                if (next < args.size()) {
                    const QVariant &v = args[next];
                    out += (k == u'd') ? QString::number(v.toLongLong()) : v.toString();
                }
                // next advances even after args run out, so each placeholder keeps its own
                // argument position.
                ++next;
                ++i;
                continue;
            }
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString rsf(QStringView res, const QList<QVariant> &args)
{
    const ResourceParts p = splitResource(res);
    QString text = translated(p);
    if (placeholderSignature(text) != placeholderSignature(p.text))
        text = p.text;
    return fillPlaceholders(text, args);
}

QString rsf(const char *res, const QList<QVariant> &args)
{
    return rsf(QString::fromUtf8(res), args);
}

} // namespace vostrel
