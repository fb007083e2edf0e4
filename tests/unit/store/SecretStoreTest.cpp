/*
 * Tests the two secret stores. The file-store test writes, removes and rereads entries through two
 * instances on one path, checks the file's permission bits, and checks that a file with an unknown
 * version header is neither read nor overwritten. The keyring test runs in two stages, chosen by
 * VOSTREL_KEYRING_CHILD. The parent starts this same test binary again inside a private D-Bus
 * session that has an unlocked gnome-keyring. The child checks three things: registry passwords
 * reach the keyring, where secret-tool can read them; the servers file holds no passwords; and
 * changed passwords survive a save and a reload.
 */
#include "store/SecretStore.h"

#include "RegistryFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vostrel;
using namespace vostrel::test;

TEST(SecretStore, FileStoreKeepsPasswordsInAnOwnerOnlyFile)
{
    TempRoot root;
    const QString path = root.path() + FileSecretStore::fileName();
    {
        FileSecretStore s(path);
        QString v;
        // With no file on disk, a read reports NotFound rather than Failed.
        EXPECT_EQ(s.read(QStringLiteral("serveur/1"), v), SecretStore::Status::NotFound);
        EXPECT_FALSE(QFileInfo::exists(path));  // nothing written until there is a secret
        // The value holds a tab and CR LF. These are the bytes that split key, value and line in
        // the file format written further down, so the later read-back shows they cannot break the
        // entry apart.
        ASSERT_TRUE(s.write(QStringLiteral("serveur/1"), QStringLiteral("a\tb\r\nc")));
        ASSERT_TRUE(s.write(QStringLiteral("forum/1/fr.test"), QStringLiteral("f")));
        // After this removal only serveur/1 should remain, which the reopened store checks below.
        ASSERT_TRUE(s.remove(QStringLiteral("forum/1/fr.test")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A fresh instance on the same path shows the values come from the file, not from memory.
    FileSecretStore again(path);
    QString v;
    ASSERT_EQ(again.read(QStringLiteral("serveur/1"), v), SecretStore::Status::Ok);
    EXPECT_EQ(v, QStringLiteral("a\tb\r\nc"));
    EXPECT_EQ(again.read(QStringLiteral("forum/1/fr.test"), v), SecretStore::Status::NotFound);

    // A secrets file this program cannot read is left alone rather than replaced by an empty one.
    writeFile(path, "VERSION=8\r\nx\ty\r\n");
    FileSecretStore newer(path);
    EXPECT_EQ(newer.read(QStringLiteral("x"), v), SecretStore::Status::Failed);
    // The write is refused so that the unreadable file is not replaced; the next check compares
    // its bytes.
    EXPECT_FALSE(newer.write(QStringLiteral("serveur/1"), QStringLiteral("p")));
    EXPECT_EQ(readFile(path), QByteArray("VERSION=8\r\nx\ty\r\n"));
}

namespace {

// Runs secret-tool lookup with the attributes user and server and returns what it printed as
// UTF-8. If the tool is absent, fails, or has not finished within 10 seconds, the result is
// whatever it had printed, possibly empty.
QString secretToolLookup(const QString &user, const QString &server)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"), user,
                                            QStringLiteral("server"), server});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Runs inside a private session bus with an unlocked gnome-keyring (started by the test below).
TEST(SecretStore, KeyringHoldsTheRegistryPasswords)
{
    // Without the variable this is the parent stage, which sets up the environment and runs the
    // child. The child sees "1" and goes on to the body below.
    if (qEnvironmentVariable("VOSTREL_KEYRING_CHILD") != QStringLiteral("1")) {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbus.isEmpty() || daemon.isEmpty())
            GTEST_FAIL() << "dbus-run-session and gnome-keyring-daemon are needed (scripts/install-deps.sh)";
        TempRoot home;
        QDir().mkpath(home.path() + QStringLiteral("run"));
        // The XDG base directory rules require the runtime directory to be owner-only (0700), and
        // the keyring daemon places its sockets there.
        QFile::setPermissions(home.path() + QStringLiteral("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("share"));
        // HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR all point into the temporary root, so the daemon
        // creates its keyring there and never touches the user's own.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("run"));
        env.insert(QStringLiteral("VOSTREL_KEYRING_CHILD"), QStringLiteral("1"));
        // The child must not inherit a VOSTREL_SECRETS setting from the caller, because the child
        // asserts that the store kind is keyring.
        env.remove(QStringLiteral("VOSTREL_SECRETS"));
        // Dropped so the child reaches the bus that dbus-run-session creates, not the caller's
        // session bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The keyring is created and unlocked with a throw-away password, then the test runs again inside.
        p.start(dbus, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                                      "exec \"$0\" --gtest_filter=SecretStore.KeyringHoldsTheRegistryPasswords"),
                       QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QByteArray out = p.readAll();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        // An exit code of 0 alone would also pass if the filter matched no test, so the child's
        // passing line is required too.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }

    RegistryRoot r(QStringLiteral("clear-passwords"));
    std::unique_ptr<SecretStore> store = createSecretStore(r.root.ctx);
    // With the keyring service present, the store created from the context must be the keyring
    // one.
    ASSERT_EQ(store->kind(), QStringLiteral("keyring"));
    r.reg = std::make_unique<TMonServeur>(r.root.ctx);
    r.reg->setSecretStore(store.get());
    r.reg->setActive(true);
    // No fallback secrets file is written when the keyring is in use.
    EXPECT_FALSE(QFileInfo::exists(r.path(FileSecretStore::fileName())));
    // Each keyring entry's user attribute is this absolute, cleaned root path, then '|', then the
    // store key. Registries at different paths therefore keep separate entries.
    const QString prefix = QDir::cleanPath(QFileInfo(r.root.path()).absoluteFilePath()) + u'|';
    // Read back with an independent client of the same service.
    EXPECT_EQ(secretToolLookup(prefix + QStringLiteral("serveur/3"), QStringLiteral("Vostrel")), QStringLiteral("nntp-secret"));
    EXPECT_EQ(secretToolLookup(prefix + QStringLiteral("serveur/-1"), QStringLiteral("Vostrel")), QStringLiteral("smtp-secret"));
    // The servers file keeps no password in clear text.
    EXPECT_FALSE(readFile(r.path(QStringLiteral("Donnees/serveurs.vrx"))).contains("secret"));

    r.reg->ServeurSelonCode(3)->MotDePasse = QStringLiteral("changed");
    r.reg->ServeurSelonCode(3)->LoginRequis = true;
    // Deactivating saves the registry, and the save writes the changed password to the keyring, as
    // the lookup that follows shows.
    r.reg->setActive(false);
    EXPECT_EQ(secretToolLookup(prefix + QStringLiteral("serveur/3"), QStringLiteral("Vostrel")), QStringLiteral("changed"));
    // A new registry on the same store must read the changed server password and the forum
    // password back from the keyring.
    r.reg = std::make_unique<TMonServeur>(r.root.ctx);
    r.reg->setSecretStore(store.get());
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->ServeurSelonCode(3)->MotDePasse, QStringLiteral("changed"));
    EXPECT_EQ(r.reg->ForumSelonNumero(1)->MotDePasse, QStringLiteral("forum-secret"));
}
