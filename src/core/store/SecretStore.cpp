/*
 * Two password stores behind one interface, and a factory that picks one. The file store reads its
 * list file once, on first use, and keeps the pairs in a hash. Each real change rewrites the whole
 * file with owner-only permissions, and the hash is rolled back when the save fails. The keychain
 * store turns each call into a QtKeychain job and waits for it through runJob, up to the time-out.
 * createSecretStore chooses the keyring unless the environment forces the file or no keyring
 * answers.
 */
#include "store/SecretStore.h"

#include "shell/AppContext.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace vostrel {

SecretStore::~SecretStore() = default;

static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

FileSecretStore::FileSecretStore(QString path) : m_path(std::move(path)) {}

bool FileSecretStore::load()
{
    if (m_loaded)
        return !m_broken;
    // Set before reading, so a refused file marks the store broken for the rest of the run, and
    // every later call fails without reading again.
    m_loaded = true;
    m_files.restoreIfHalfSaved(0, m_path);
    listfile::Document doc;
    const auto st = m_files.read(m_path, doc, 1);
    if (st == listfile::LoadStatus::Refused) {
        m_broken = true;
        return false;
    }
    if (st == listfile::LoadStatus::Loaded)
        QFile::setPermissions(m_path, kOwnerOnly);  // a copied-in file may have lost its mode
    // Each line is a key then its value; lines with an empty key are skipped, and a key seen twice
    // keeps its last value, since insert replaces.
    for (const QString &line : std::as_const(doc.lines)) {
        listfile::LineReader r(line);
        const QString key = r.text();
        if (!key.isEmpty())
            m_values.insert(key, r.text());
    }
    return true;
}

bool FileSecretStore::store()
{
    listfile::DocumentWriter w;
    w.comment(QStringLiteral("; Mots de passe (fichier lisible par son seul propriétaire)")).version(1);
    QStringList keys = m_values.keys();
    // Sorted so the same pairs always give the same file bytes, whatever the hash order.
    keys.sort();
    for (const QString &k : std::as_const(keys))
        w.line(listfile::LineWriter().text(k).text(m_values.value(k)));
    return m_files.save(m_path, w.bytes(), kOwnerOnly);
}

SecretStore::Status FileSecretStore::read(const QString &key, QString &value)
{
    value.clear();
    if (!load())
        return Status::Failed;
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return Status::NotFound;
    value = *it;
    return Status::Ok;
}

bool FileSecretStore::write(const QString &key, const QString &value)
{
    if (!load())
        return false;
    auto it = m_values.find(key);
    // An unchanged value returns true without rewriting the file.
    if (it != m_values.end() && *it == value)
        return true;
    // The copy lets a failed save restore the hash, so memory keeps matching what is on disk.
    const QHash<QString, QString> before = m_values;
    m_values.insert(key, value);
    if (store())
        return true;
    m_values = before;
    return false;
}

bool FileSecretStore::remove(const QString &key)
{
    if (!load())
        return false;
    // Removing a key that is not there counts as success, as the keyring store does for a missing
    // entry.
    if (!m_values.contains(key))
        return true;
    const QHash<QString, QString> before = m_values;
    m_values.remove(key);
    if (store())
        return true;
    m_values = before;
    return false;
}

KeychainSecretStore::KeychainSecretStore(QString service, QString keyPrefix, int timeoutMs)
    : m_service(std::move(service)), m_prefix(std::move(keyPrefix)), m_timeoutMs(timeoutMs)
{
}

namespace {

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs a job to its end or to the time-out. A job that times out keeps running and deletes itself
// when it finishes; the shared outcome outlives us for it.
std::shared_ptr<JobOutcome> runJob(QKeychain::Job *job, int timeoutMs)
{
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    // The lambda holds the loop by reference, hence the disconnect below; it holds outcome by
    // shared pointer, so a job finishing after time-out still writes into live memory.
    const auto connection = QObject::connect(job, &QKeychain::Job::finished, job, [outcome, &loop, job](QKeychain::Job *) {
        outcome->finished = true;
        outcome->error = job->error();
        if (auto *rj = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            outcome->text = rj->textData();
        if (loop.isRunning())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    // A job that finished inside start() has already filled outcome, so the loop is never entered.
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop is gone: a late finish must not touch it.
    QObject::disconnect(connection);
    return outcome;
}

} // namespace

SecretStore::Status KeychainSecretStore::read(const QString &key, QString &value)
{
    value.clear();
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_prefix + key);
    const auto o = runJob(job, m_timeoutMs);
    // A time-out is Failed, not NotFound, so a slow keyring is never taken for an empty entry.
    if (!o->finished)
        return Status::Failed;
    if (o->error == QKeychain::EntryNotFound)
        return Status::NotFound;
    if (o->error != QKeychain::NoError)
        return Status::Failed;
    value = o->text;
    return Status::Ok;
}

bool KeychainSecretStore::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_prefix + key);
    job->setTextData(value);
    const auto o = runJob(job, m_timeoutMs);
    return o->finished && o->error == QKeychain::NoError;
}

bool KeychainSecretStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_prefix + key);
    const auto o = runJob(job, m_timeoutMs);
    return o->finished && (o->error == QKeychain::NoError || o->error == QKeychain::EntryNotFound);
}

bool KeychainSecretStore::probe()
{
    QString ignored;
    return read(QStringLiteral("probe"), ignored) != Status::Failed;
}

std::unique_ptr<SecretStore> createSecretStore(const AppContext &ctx)
{
    const QString root = ctx.folders.workRoot;
    const QString mode = qEnvironmentVariable("VOSTREL_SECRETS").toLower();
    if (mode != QStringLiteral("file")) {
        // For a root at /srv/data, the key "serveur/3" is stored as "/srv/data|serveur/3";
        // cleaning the absolute path makes two spellings of one root share entries.
        const QString prefix = QDir::cleanPath(QFileInfo(root).absoluteFilePath()) + u'|';
        auto keyring = std::make_unique<KeychainSecretStore>(QStringLiteral("Vostrel"), prefix);
        // Without a session bus there is nobody to ask; skip the probe's wait.
        const bool busKnown = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
        // "keyring" takes the keyring without probing; any other value than "file", including
        // none, needs a session bus and an answer to the probe.
        if (mode == QStringLiteral("keyring") || (busKnown && keyring->probe()))
            return keyring;
    }
    return std::make_unique<FileSecretStore>(root + FileSecretStore::fileName());
}

} // namespace vostrel
