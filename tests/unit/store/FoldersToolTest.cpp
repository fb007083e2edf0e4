// vostrel-tool folders and save-to-folder over a working root set up by the tool itself.
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vostrel::test;

namespace {

// Every run is prefixed with "--root" and this test's temporary root, so each test works in a root
// of its own.
struct Racine {
    TempRoot root;
    ToolResult run(const QStringList &args, const QByteArray &in = {})
    {
        return runTool(QStringList{QStringLiteral("--root"), root.path()} + args, in);
    }
    // The relative path is appended to the root path as is.
    QString path(const QString &rel) const { return root.path() + rel; }
};

} // namespace

TEST(FoldersTool, ListAddRenameDeleteWithTheirErrors)
{
    // The tool reads this environment variable; it is set before any run.
    qputenv("VOSTREL_SECRETS", "file");
    Racine r;
    // A fresh root lists the three fixed folders.
    ToolResult list = r.run({QStringLiteral("folders")});
    // Each folder is one tab-separated line; a fresh root lists the fixed folders numbered 1 to 3.
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    EXPECT_EQ(list.out, QByteArray("1\t10000\tE\tEléments envoyés\t0\n2\t10000\tA\tA envoyer\t0\n"
                                   "3\t10000\tB\tBrouillons\t0\n"));

    // Added folders take the next numbers, 4 then 5, after the fixed ones.
    EXPECT_EQ(r.run({QStringLiteral("folders"), QStringLiteral("add"), QStringLiteral("Archives")}).out,
              QByteArray("folder 4 Archives\n"));
    EXPECT_EQ(r.run({QStringLiteral("folders"), QStringLiteral("add"), QStringLiteral("Divers")}).out,
              QByteArray("folder 5 Divers\n"));
    // Exit code 1 is a refused request, 2 a malformed command line (unknown action, missing name);
    // every refusal must also write to stderr.
    const struct {
        const char *nom;
        QStringList args;
        int code;
    } refus[] = {
        {"same name, other case", {QStringLiteral("add"), QStringLiteral("ARCHIVES")}, 1},
        {"blank name", {QStringLiteral("add"), QStringLiteral("  ")}, 1},
        {"nothing usable on disk", {QStringLiteral("add"), QStringLiteral("__")}, 1},
        {"rename onto another folder", {QStringLiteral("rename"), QStringLiteral("Divers"), QStringLiteral("archives")}, 1},
        {"rename a fixed folder", {QStringLiteral("rename"), QStringLiteral("E"), QStringLiteral("Envoyes")}, 1},
        {"rename an unknown folder", {QStringLiteral("rename"), QStringLiteral("Nulle"), QStringLiteral("Part")}, 1},
        {"delete unconfirmed", {QStringLiteral("delete"), QStringLiteral("Divers")}, 1},
        {"unknown action", {QStringLiteral("move"), QStringLiteral("Divers")}, 2},
        {"missing name", {QStringLiteral("rename"), QStringLiteral("Divers")}, 2},
    };
    for (const auto &c : refus) {
        const ToolResult t = r.run(QStringList{QStringLiteral("folders")} + c.args);
        EXPECT_EQ(t.exitCode, c.code) << c.nom;
        EXPECT_FALSE(t.err.isEmpty()) << c.nom;
    }
    // After all the refusals, including the unconfirmed delete, Divers still has its folder on
    // disk.
    EXPECT_TRUE(QFileInfo::exists(r.path(QStringLiteral("Dossiers/Sauvegarde/Divers"))));

    ToolResult ren = r.run({QStringLiteral("folders"), QStringLiteral("rename"), QStringLiteral("Divers"), QStringLiteral("Vrac")});
    ASSERT_EQ(ren.exitCode, 0) << ren.err.constData();
    EXPECT_EQ(ren.out, QByteArray("folder 5 Vrac\n"));
    // With "--yes" the delete is confirmed; the folder is given by its number, and its directory
    // is removed.
    ToolResult del = r.run({QStringLiteral("--yes"), QStringLiteral("folders"), QStringLiteral("delete"), QStringLiteral("4")});
    ASSERT_EQ(del.exitCode, 0) << del.err.constData();
    EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("Dossiers/Sauvegarde/Archives"))));
    list = r.run({QStringLiteral("folders"), QStringLiteral("list")});
    // The renamed folder keeps number 5 and shows its new name in both name columns.
    EXPECT_TRUE(list.out.endsWith("3\t10000\tB\tBrouillons\t0\n5\t10010\tVrac\tVrac\t0\n")) << list.out.constData();
    EXPECT_FALSE(list.out.contains("Archives"));

    // A forum subscribed afterwards never takes a folder's number.
    r.run({QStringLiteral("add-server"), QStringLiteral("news.example.org")});
    // The forum gets number 4, not 5, which Vrac still holds.
    EXPECT_EQ(r.run({QStringLiteral("subscribe"), QStringLiteral("1"), QStringLiteral("fr.test")}).out,
              QByteArray("forum 4 fr.test\n"));
}

TEST(FoldersTool, SaveToFolderCopiesRecordAndBodyOnceAndSurvivesARename)
{
    qputenv("VOSTREL_SECRETS", "file");
    Racine r;
    r.run({QStringLiteral("add-server"), QStringLiteral("news.example.org")});
    // In a fresh root the first forum also gets number 4.
    ASSERT_EQ(r.run({QStringLiteral("subscribe"), QStringLiteral("1"), QStringLiteral("fr.test")}).out,
              QByteArray("forum 4 fr.test\n"));
    const QString forum = QStringLiteral("Donnees/Serveur-1/fr.test");
    // Entries go in on stdin in the fixtures' text form: article 2 replies to 1 and also refers to
    // <perdu@x>, which no article has.
    ASSERT_EQ(r.run({QStringLiteral("write-journal"), forum},
                    "N 1 lu=0 date=46000.5 taille=300 lignes=2 id=<d@x> refs= racine= sujet=Debut de=A <a@x>\n"
                    "N 2 lu=0 date=46000.5 taille=300 lignes=2 id=<r@x> refs=<d@x> <perdu@x> racine=<d@x> sujet=Re: Debut de=B <b@x>\n")
                  .exitCode,
              0);
    ASSERT_EQ(r.run({QStringLiteral("integrate"), forum}).exitCode, 0);
    const QByteArray article = "From: B <b@x>\r\nMessage-ID: <r@x>\r\nSubject: Re: Debut\r\n\r\nReponse\r\n";
    // Only article 2 gets a body, stored under its date; article 1 therefore has none.
    ASSERT_EQ(r.run({QStringLiteral("put-body"), forum, QStringLiteral("2"), QStringLiteral("46000.5")}, article).exitCode, 0);
    ASSERT_EQ(r.run({QStringLiteral("folders"), QStringLiteral("add"), QStringLiteral("Garde")}).exitCode, 0);

    // The copy becomes message 1 of the folder, which is what the dump and get-body below use.
    ToolResult save = r.run({QStringLiteral("save-to-folder"), QStringLiteral("fr.test"), QStringLiteral("2"), QStringLiteral("Garde")});
    ASSERT_EQ(save.exitCode, 0) << save.err.constData();
    EXPECT_EQ(save.out, QByteArray("saved 1 in Garde\n"));
    // Exit code 1 for each refusal, 2 for a number that does not parse.
    const struct {
        const char *nom;
        QStringList args;
        int code;
    } refus[] = {
        {"already in the folder", {QStringLiteral("fr.test"), QStringLiteral("2"), QStringLiteral("Garde")}, 1},
        {"body not stored", {QStringLiteral("fr.test"), QStringLiteral("1"), QStringLiteral("Garde")}, 1},
        {"no such message", {QStringLiteral("fr.test"), QStringLiteral("9"), QStringLiteral("Garde")}, 1},
        {"no such folder", {QStringLiteral("fr.test"), QStringLiteral("2"), QStringLiteral("Ailleurs")}, 1},
        {"a folder is no source", {QStringLiteral("E"), QStringLiteral("1"), QStringLiteral("Garde")}, 1},
        {"the outbox belongs to the send queue", {QStringLiteral("fr.test"), QStringLiteral("2"), QStringLiteral("A")}, 1},
        {"bad number", {QStringLiteral("fr.test"), QStringLiteral("x"), QStringLiteral("Garde")}, 2},
    };
    for (const auto &c : refus)
        EXPECT_EQ(r.run(QStringList{QStringLiteral("save-to-folder")} + c.args).exitCode, c.code) << c.nom;

    // The copy keeps the conversation's IDs; it shows read with its body, also under a new name.
    ASSERT_EQ(r.run({QStringLiteral("folders"), QStringLiteral("rename"), QStringLiteral("Garde"), QStringLiteral("Gardé")}).exitCode, 0);
    // The folder's path follows its new name, accented character included.
    const QString dossier = QStringLiteral("Dossiers/Sauvegarde/Gardé");
    const ToolResult dump = r.run({QStringLiteral("dump-forum"), dossier});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.constData();
    // The copy is the folder's message 1 and has no parent.
    EXPECT_TRUE(dump.out.startsWith("1\tpere=-1\torigine=1\t")) << dump.out.constData();
    // The copy shows read and with its body, although the source article is unread.
    EXPECT_TRUE(dump.out.contains("flags=Charge,Lu,ToutLu\t")) << dump.out.constData();
    // The references are kept as in the source, the unresolved one included.
    EXPECT_TRUE(dump.out.contains("\tid=<r@x>\tsujet=Re: Debut\tde=B <b@x>\trefs=<d@x> <perdu@x>\n")) << dump.out.constData();
    EXPECT_TRUE(dump.out.endsWith("messages=1 nonlus=0\n"));
    // The body read under the copy's number and the same date is the stored article, byte for
    // byte.
    EXPECT_EQ(r.run({QStringLiteral("get-body"), dossier, QStringLiteral("1"), QStringLiteral("46000.5")}).out, article);
    // The source forum is left as it was.
    EXPECT_TRUE(r.run({QStringLiteral("dump-forum"), forum}).out.endsWith("messages=2 nonlus=2\n"));
}
