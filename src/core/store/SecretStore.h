#pragma once
// Where passwords live: the desktop keyring through QtKeychain, or, when no keyring service
// answers, a list file of mode 0600 in the working root. List files keep their password fields
// but write them empty. Keys are short names chosen by the owner ("serveur/3", "forum/3/fr.test").
// Owner: the composition root hands one store to the registry. Thread: the single UI thread; the
// keyring calls wait in a local event loop with a time-out.
#include "store/ListFile.h"

#include <QHash>
#include <QString>
#include <memory>

namespace vostrel {

struct AppContext;

class SecretStore {
public:
    enum class Status { Ok, NotFound, Failed };
    virtual ~SecretStore();
    virtual Status read(const QString &key, QString &value) = 0;
    virtual bool write(const QString &key, const QString &value) = 0;
    virtual bool remove(const QString &key) = 0;
    virtual QString kind() const = 0;  // "keyring" or "file", for diagnostics
};

// "secrets.vrx": VERSION=1, then key TAB password, escaped like every list file.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(QString path);
    Status read(const QString &key, QString &value) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    QString kind() const override { return QStringLiteral("file"); }
    QString path() const { return m_path; }
    static QString fileName() { return QStringLiteral("secrets.vrx"); }

private:
    bool load();
    bool store();

    QString m_path;
    listfile::SafeListFiles m_files;
    QHash<QString, QString> m_values;
    bool m_loaded = false;
    bool m_broken = false;
};

class KeychainSecretStore : public SecretStore {
public:
    // Entries of one working root share a prefix so two roots never see each other's passwords.
    KeychainSecretStore(QString service, QString keyPrefix, int timeoutMs = 5000);
    Status read(const QString &key, QString &value) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    QString kind() const override { return QStringLiteral("keyring"); }
    // True when a keyring service answers (a missing entry is an answer).
    bool probe();

private:
    QString m_service;
    QString m_prefix;
    int m_timeoutMs;
};

// The keyring when one answers, else the 0600 file in the working root. The environment variable
// VOSTREL_SECRETS=file or =keyring forces a choice (tests, headless machines).
std::unique_ptr<SecretStore> createSecretStore(const AppContext &ctx);

} // namespace vostrel
