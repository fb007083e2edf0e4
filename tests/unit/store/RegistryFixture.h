/*
 * Builds a TMonServeur registry over a temporary root, with a file-backed secret store and a clock
 * fixed to `now`. A named fixture case folder can first be copied into the root. restart()
 * rebuilds the store and registry over the same files to stand for the next program start.
 */
#pragma once
// A registry on a temporary working root, optionally seeded from a fixture case folder.
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <memory>

namespace vostrel::test {

inline void copyTree(const QString &from, const QString &to)
{
    // `to` is joined to relative paths by plain concatenation, so it must end with a separator.
    // QFile::copy does not overwrite, so files already in the root are kept.
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::copy(src, dst);
    }
}

struct RegistryRoot {
    TempRoot root;
    // Declared before reg so that it is destroyed after it, since the registry holds a raw pointer
    // to it.
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
    QDateTime now = QDateTime(QDate(2025, 6, 2), QTime(10, 0, 0), Qt::LocalTime);  // a Monday

    explicit RegistryRoot(const QString &fixtureCase = {})
    {
        if (!fixtureCase.isEmpty())
            copyTree(fixturePath(QStringLiteral("registry/") + fixtureCase + u'/'), root.path());
        // The clock captures this, so a RegistryRoot must not be copied or moved while the
        // registry uses its context.
        root.ctx.clock = [this] { return now; };
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
    }
    QString path(const QString &rel) const { return root.path() + rel; }
    // A fresh registry over the same files, as at the next start.
    void restart()
    {
        // The old registry goes first, before the secret store it points to is replaced.
        reg.reset();
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
    }
};

} // namespace vostrel::test
