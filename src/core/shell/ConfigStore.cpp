#include "shell/ConfigStore.h"

#include "shell/DateUtil.h"
#include "shell/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vostrel {

namespace {
const QString kRacine = QStringLiteral("Racine");
constexpr int kMaxTextRead = 2047;

// Decimal (optionally signed) or "0x" hexadecimal, as a 32-bit value: hexadecimal wraps like the
// colour values written that way (0xFF00000F == -16777201).
std::optional<int> parseInt(QString t)
{
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) || t.startsWith(u'$')) {
        const QString digits = t.startsWith(u'$') ? t.mid(1) : t.mid(2);
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        const uint v = digits.toUInt(&ok, 16);
        return ok ? std::optional<int>(int(v)) : std::nullopt;
    }
    const int v = t.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}
} // namespace

struct ConfigStore::Impl {
    QString path;
    bool open = false;
    IniFile doc;
    QDateTime stampModified;
    qint64 stampSize = -1;
    bool loadedOnce = false;
    QString section;
    std::function<QDateTime()> clock;
    bool failureReported = false;

    void refresh()
    {
        QFileInfo fi(path);
        const bool exists = fi.exists();
        const QDateTime mod = exists ? fi.lastModified() : QDateTime();
        const qint64 size = exists ? fi.size() : -1;
        if (loadedOnce && mod == stampModified && size == stampSize)
            return;
        QFile f(path);
        if (exists && f.open(QIODevice::ReadOnly))
            doc.parse(f.readAll());
        else if (!loadedOnce || exists)
            doc.parse({});
        stampModified = mod;
        stampSize = size;
        loadedOnce = true;
    }
};

ConfigStore::ConfigStore()
    : d(new Impl)
{
}

ConfigStore::~ConfigStore()
{
    delete d;
}

bool ConfigStore::open(const QString &path)
{
    d->path = path;
    d->open = true;
    d->loadedOnce = false;
    d->refresh();
    return true;
}

void ConfigStore::close()
{
    d->open = false;
    d->doc = IniFile();
    d->loadedOnce = false;
}

bool ConfigStore::isOpen() const
{
    return d->open;
}

QString ConfigStore::path() const
{
    return d->path;
}

void ConfigStore::setClock(std::function<QDateTime()> clock)
{
    d->clock = std::move(clock);
}

static std::optional<QString> rawValue(ConfigStore::Impl *d, const QString &section, const QString &key)
{
    if (!d->open)
        return std::nullopt;
    d->refresh();
    return d->doc.value(section, key);
}

bool ConfigStore::readBool(const QString &section, const QString &key, bool def) const
{
    const auto v = rawValue(d, section, key);
    if (!v)
        return def;
    const auto i = parseInt(*v);
    return i ? *i != 0 : def;
}

int ConfigStore::readInteger(const QString &section, const QString &key, int def) const
{
    const auto v = rawValue(d, section, key);
    if (!v)
        return def;
    return parseInt(*v).value_or(def);
}

QString ConfigStore::readString(const QString &section, const QString &key, const QString &def) const
{
    const auto v = rawValue(d, section, key);
    if (!v)
        return def;
    return v->left(kMaxTextRead).trimmed();
}

bool ConfigStore::hasKey(const QString &section, const QString &key) const
{
    return rawValue(d, section, key).has_value();
}

static void writeRaw(ConfigStore *self, ConfigStore::Impl *d, const QString &section, const QString &key,
                     const std::optional<QString> &value)
{
    if (!d->open)
        return;
    d->refresh();
    QString clean;
    if (value) {
        // One value is one line: line breaks would start a new key.
        clean = *value;
        clean.replace(u'\r', u' ').replace(u'\n', u' ');
    }
    const bool changed = value ? d->doc.setValue(section, key, clean) : d->doc.remove(section, key);
    if (!changed && QFileInfo::exists(d->path))
        return;
    const QByteArray bytes = d->doc.serialize();
    QSaveFile f(d->path);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok)
        ok = f.write(bytes) == bytes.size() && f.flush();
    if (ok)
        ok = f.commit();
    else
        f.cancelWriting();
    if (ok) {
        QFileInfo fi(d->path);
        d->stampModified = fi.lastModified();
        d->stampSize = fi.size();
        return;
    }
    // The value stays in memory for this run; the owner warns once.
    if (!d->failureReported) {
        d->failureReported = true;
        if (self->onWriteFailure)
            self->onWriteFailure(d->path);
    }
}

void ConfigStore::writeBool(const QString &section, const QString &key, bool value)
{
    writeRaw(this, d, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ConfigStore::writeInteger(const QString &section, const QString &key, int value)
{
    writeRaw(this, d, section, key, QString::number(value));
}

void ConfigStore::writeString(const QString &section, const QString &key, const QString &value)
{
    writeRaw(this, d, section, key, value);
}

void ConfigStore::deleteKey(const QString &section, const QString &key)
{
    writeRaw(this, d, section, key, std::nullopt);
}

void ConfigStore::setSection(const QString &section)
{
    d->section = section;
}

QString ConfigStore::section() const
{
    return d->section.isEmpty() ? kRacine : d->section;
}

QString ConfigStore::windowSectionName(const QString &className)
{
    QString s = className;
    if (s.startsWith(u'T'))
        s = s.mid(1);
    if (s.startsWith(QStringLiteral("Form")))
        s = s.mid(4);
    return s;
}

void ConfigStore::selectWindowSection(const QString &className)
{
    d->section = className.isEmpty() ? QString() : windowSectionName(className);
}

bool ConfigStore::readBool(const QString &key, bool def) const
{
    return readBool(section(), key, def);
}

int ConfigStore::readInteger(const QString &key, int def) const
{
    return readInteger(section(), key, def);
}

QString ConfigStore::readString(const QString &key, const QString &def) const
{
    return readString(section(), key, def);
}

void ConfigStore::writeBool(const QString &key, bool value)
{
    writeBool(section(), key, value);
}

void ConfigStore::writeInteger(const QString &key, int value)
{
    writeInteger(section(), key, value);
}

void ConfigStore::writeString(const QString &key, const QString &value)
{
    writeString(section(), key, value);
}

QDate ConfigStore::readDate(const QString &key) const
{
    const QDateTime now = d->clock ? d->clock() : QDateTime::currentDateTime();
    const auto parsed = dates::parseText(readString(key, QString()));
    return parsed ? parsed->date() : now.date();
}

void ConfigStore::writeDate(const QString &key, const QDate &value)
{
    writeString(key, dates::toIsoDateText(value));
}

QDateTime ConfigStore::readDateTime(const QString &key) const
{
    const QDateTime now = d->clock ? d->clock() : QDateTime::currentDateTime();
    const auto parsed = dates::parseText(readString(key, QString()));
    return parsed ? *parsed : QDateTime(now.date(), QTime(0, 0), Qt::LocalTime);
}

void ConfigStore::writeDateTime(const QString &key, const QDateTime &value)
{
    writeString(key, dates::toIsoText(value));
}

SectionGuard::SectionGuard(ConfigStore &store, const QString &section)
    : m_store(store)
{
    m_store.setSection(section);
}

SectionGuard::~SectionGuard()
{
    m_store.setSection(QString());
}

} // namespace vostrel
