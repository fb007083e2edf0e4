/*
 * Keeps the file's parsed document in Impl and compares the file's bytes on every read and write,
 * re-parsing when another process changed them. A write is applied to the document, is recorded as
 * pending when it changed something, and is saved whole through QSaveFile unless a Batch is open.
 * A successful save clears the pending list; a failed one keeps it for the next flush and calls
 * onWriteFailure. The one-argument accessors work in the current section, and the date accessors
 * store ISO text.
 */
#include "shell/ConfigStore.h"

#include "shell/DateUtil.h"
#include "shell/IniFile.h"

#include <QFile>
#include <QSaveFile>

#include "shell/Notifier.h"
#include "shell/ResourceString.h"

namespace vostrel {

namespace {
const QString kRacine = QStringLiteral("Racine");
// The longest text readString returns, counted after blanks are trimmed.
constexpr int kMaxTextRead = 2047;

// Decimal (optionally signed) or "0x" hexadecimal, as a 32-bit value: hexadecimal wraps like the
// colour values written that way (0xFF00000F == -16777201). Anything else is no number.
std::optional<int> parseInt(QString t)
{
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The prefix matches without regard to case ("0X1f" is read), and at most eight digits fit in
    // 32 bits: "0xFFFFFFFF" becomes -1.
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        for (QChar c : digits) {
            const char16_t u = c.unicode();
            if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
                return std::nullopt;  // toUInt would take a sign or blanks
        }
        const uint v = digits.toUInt(&ok, 16);
        return ok ? std::optional<int>(int(v)) : std::nullopt;
    }
    // Decimal text outside the int range, or with a fraction such as "1.5", is no number, so the
    // caller's default is returned.
    const int v = t.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// One change waiting for the disk; remember keeps at most one entry per section and key.
struct Pending {
    QString section;
    QString key;
    std::optional<QString> value;  // none: the key was deleted
};
} // namespace

struct ConfigStore::Impl {
    QString path;
    bool open = false;
    IniFile doc;
    std::optional<QByteArray> lastBytes;  // the file as last read or written (none: no file)
    // While false, the next refresh parses whatever the file holds, whatever lastBytes says.
    bool loadedOnce = false;
    bool loadFailed = false;  // the file exists but could not be read
    QString section;
    std::function<QDateTime()> clock;
    QList<Pending> pending;   // changes not yet on disk
    int batchDepth = 0;
    int failures = 0;

    void apply(const Pending &p, bool *changed = nullptr)
    {
        // changed takes the IniFile call's result; writeRaw uses it to keep a write that changed
        // nothing out of the pending list.
        const bool c = p.value ? doc.setValue(p.section, p.key, *p.value) : doc.remove(p.section, p.key);
        if (changed)
            *changed = c;
    }

    // Re-reads the file when another process changed it; values not yet saved stay on top.
    // The bytes are compared rather than the modification time, whose resolution would miss two
    // changes of the same size in quick succession.
    void refresh()
    {
        QFile f(path);
        std::optional<QByteArray> bytes;
        bool failed = false;
        if (f.exists()) {
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
            else
                failed = true;
        }
        // An absent file compares equal to the absent file seen before (both none), so it is not
        // re-parsed; a file that failed to open leaves loadedOnce false and is retried on every
        // call.
        if (loadedOnce && !failed && bytes == lastBytes)
            return;
        loadFailed = failed;
        doc.parse(bytes.value_or(QByteArray()));
        // Replaying pending changes over the fresh parse keeps unsaved values visible to reads.
        for (const Pending &p : std::as_const(pending))
            apply(p);
        lastBytes = bytes;
        loadedOnce = !failed;
    }

    void remember(Pending p)
    {
        // Names compare without case, so writing "Key" and then deleting "key" leaves only the
        // deletion.
        for (Pending &q : pending)
            if (q.section.compare(p.section, Qt::CaseInsensitive) == 0 && q.key.compare(p.key, Qt::CaseInsensitive) == 0) {
                q.value = std::move(p.value);
                return;
            }
        pending.append(std::move(p));
    }

    bool save()
    {
        // A file that could not be read would be replaced by a document built from nothing, so no
        // save happens while loadFailed holds.
        if (loadFailed)
            return false;
        const QByteArray bytes = doc.serialize();
        QSaveFile f(path);
        bool ok = f.open(QIODevice::WriteOnly);
        // QSaveFile::commit() alone may report success after a failed write: check each step.
        if (ok)
            ok = f.write(bytes) == bytes.size() && f.flush();
        if (ok)
            ok = f.commit();
        else
            f.cancelWriting();
        if (!ok)
            return false;
        // Storing the written bytes stops the next refresh from re-parsing this process's own
        // save.
        lastBytes = bytes;
        pending.clear();
        return true;
    }

    void flush(ConfigStore *self)
    {
        // With nothing pending no save happens, so a write that changed nothing leaves the file
        // alone. A failed save reports every pending key, and those keys stay for the next flush.
        if (pending.isEmpty() || save())
            return;
        ConfigWriteFailure failure;
        failure.path = path;
        for (const Pending &p : std::as_const(pending))
            failure.keys << p.section + u'/' + p.key;
        // failures counts every failed flush in the store's life; only the one that brings it to 1
        // is marked first.
        failure.first = ++failures == 1;
        if (self->onWriteFailure)
            self->onWriteFailure(failure);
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
    d->pending.clear();
    // Clearing loadedOnce above forces a parse even when the bytes match those last seen. open
    // returns true even for a missing or unreadable file.
    d->refresh();
    return true;
}

void ConfigStore::close()
{
    d->open = false;
    // Values still waiting for the disk are dropped. Until the next open, reads return their
    // defaults and writes are ignored.
    d->pending.clear();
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
    // Each read compares the file's bytes, so every read also reads the whole file from disk.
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
    return v->trimmed().left(kMaxTextRead);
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
    Pending p{section, key, value};
    if (value) {
        // One value is one line: line breaks would start a new key.
        QString clean = *value;
        // "a\nb" is stored as "a b"; a NUL character is replaced the same way.
        clean.replace(u'\r', u' ').replace(u'\n', u' ').replace(QChar(0), u' ');
        p.value = clean;
    }
    bool changed = false;
    d->apply(p, &changed);
    if (changed)
        d->remember(std::move(p));
    // Even a write that changed nothing flushes, which retries any save that failed earlier.
    if (d->batchDepth == 0)
        d->flush(self);
}

int ConfigStore::writeFailureCount() const
{
    return d->failures;
}

bool ConfigStore::hasUnsavedValues() const
{
    return !d->pending.isEmpty();
}

ConfigStore::Batch::Batch(ConfigStore &store)
    : m_store(store)
{
    ++m_store.d->batchDepth;
}

ConfigStore::Batch::~Batch()
{
    // Nested batches only count; the last one to end flushes, and only while the store is still
    // open.
    if (--m_store.d->batchDepth == 0 && m_store.d->open)
        m_store.d->flush(&m_store);
}

void ConfigStore::writeBool(const QString &section, const QString &key, bool value)
{
    // Booleans are written as "1" and "0"; readBool takes any nonzero integer as true.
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
    // A leading "T" is dropped, then a leading "Form", each compared with case: "FormOption" also
    // gives "Option".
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
    // A missing or unparsable value gives the clock's date. Both ISO text and the older
    // day/month/year form are read back.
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
    // Returns to the empty section instead of restoring the previous one, so with nested guards
    // the outer scope continues in "Racine" once the inner guard ends.
    m_store.setSection(QString());
}

void reportConfigWriteFailures(ConfigStore &store, Notifier &notifier)
{
    // The lambda holds the notifier by reference, so the notifier must outlive every write the
    // store can still make.
    store.onWriteFailure = [&notifier](const ConfigWriteFailure &f) {
        notifier.debugLog(QStringLiteral("Configuration"),
                          QStringLiteral("Ecriture impossible dans %1 : %2").arg(f.path, f.keys.join(u' ')));
        if (f.first)
            notifier.warning(rsf("[config01]Impossible d'enregistrer la configuration dans le fichier %s.\n"
                                 "Les modifications restent valables jusqu'à la fermeture du programme.",
                                 {f.path}));
    };
}

} // namespace vostrel
