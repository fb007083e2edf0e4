#pragma once
// The configuration store: one ini file ("vostrel2.ini") of sections and keys. Every write reaches
// the file at once and nothing is cached, so another process reading the file sees every value.
// Section and key names compare without regard to case. Owner: the composition root (opened during
// start-up, closed at the end). Thread: the single UI thread.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

namespace vostrel {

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
    // Told once per run when a write fails (the value stays in memory for this run).
    std::function<void(const QString &path)> onWriteFailure;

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

    struct Impl;

private:
    Impl *d;
};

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
