#pragma once
// The configuration store: one ini file ("vostrel2.ini") of sections and keys. Every write reaches
// the file at once and nothing is cached, so another process reading the file sees every value.
// Section and key names compare without regard to case. Owner: the composition root (opened during
// start-up, closed at the end). Thread: the single UI thread.
//
// A write that cannot reach the disk is not lost for this run: the value stays in memory (later
// reads return it, even after another process changed the file) and the next write retries.
// A file that exists but cannot be read is never overwritten.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace vostrel {

class Notifier;

struct ConfigWriteFailure {
    QString path;
    QStringList keys;   // "Section/Key" of every value still waiting for the disk
    bool first = true;  // the first failure of this store's run
};

class ConfigStore {
public:
    ConfigStore();
    ~ConfigStore();

    bool open(const QString &path);
    void close();
    bool isOpen() const;
    QString path() const;

    // Clock for date defaults ("today"); tests pass a fake one.
    void setClock(std::function<QDateTime()> clock);
    // Told of every failed write; failure.first marks the first one of the run.
    std::function<void(const ConfigWriteFailure &failure)> onWriteFailure;
    int writeFailureCount() const;
    bool hasUnsavedValues() const;

    // Section accessors.
    bool readBool(const QString &section, const QString &key, bool def) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    void writeBool(const QString &section, const QString &key, bool value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeString(const QString &section, const QString &key, const QString &value);
    void deleteKey(const QString &section, const QString &key);
    bool hasKey(const QString &section, const QString &key) const;

    // Current section (empty = "Racine").
    void setSection(const QString &section);
    QString section() const;
    // Window section from a class name: "TFormOption" -> "Option", "TFormVostrel" -> "Vostrel";
    // an empty name returns to "Racine".
    void selectWindowSection(const QString &className);
    static QString windowSectionName(const QString &className);

    bool readBool(const QString &key, bool def) const;
    int readInteger(const QString &key, int def) const;
    QString readString(const QString &key, const QString &def) const;
    void writeBool(const QString &key, bool value);
    void writeInteger(const QString &key, int value);
    void writeString(const QString &key, const QString &value);

    // Dates in the current section; default today (at midnight for date-times).
    QDate readDate(const QString &key) const;
    void writeDate(const QString &key, const QDate &value);
    QDateTime readDateTime(const QString &key) const;
    void writeDateTime(const QString &key, const QDateTime &value);

    // Writes made while a batch is alive reach the file in one go when the last batch ends
    // (a single save instead of one per key; nothing else runs meanwhile on this thread).
    class Batch {
    public:
        explicit Batch(ConfigStore &store);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        ConfigStore &m_store;
    };

    struct Impl;

private:
    Impl *d;
};

// The composition root's wiring of write failures: every failure goes to the debug log, the
// first one of the run also to one warning.
void reportConfigWriteFailures(ConfigStore &store, Notifier &notifier);

// Sets the current section for the lifetime of the guard and always returns to "Racine".
class SectionGuard {
public:
    SectionGuard(ConfigStore &store, const QString &section);
    ~SectionGuard();
    SectionGuard(const SectionGuard &) = delete;
    SectionGuard &operator=(const SectionGuard &) = delete;

private:
    ConfigStore &m_store;
};

} // namespace vostrel
