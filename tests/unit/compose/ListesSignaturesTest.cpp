// The signature and formulation lists: what older files hold reads as before, every value the
// writer is given comes back, a half-saved file is offered back, and random draws never repeat.
#include "compose/ListesSignatures.h"
#include "store/MonServeur.h"

#include "../store/RegistryFixture.h"
#include "TestSupport.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

QStringList liste(std::initializer_list<const char *> l)
{
    QStringList out;
    for (const char *s : l)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

TEST(ListesSignatures, AFileInTheOldFormReadsAsBefore)
{
    TempRoot root;
    listfile::SafeListFiles fichiers;
    // Start text, a comment, an empty line, escaped line breaks and TAB, a Windows-1252 byte.
    writeFile(root.path() + QStringLiteral("Signatures.vrx"),
              "#DEBUT#Jean\x01--\r\n; commentaire\r\n\r\nPremi\xe8re\x02\x01ligne 2\r\nVERSION=2\x03tab\r\n");
    TListeSignatures s;
    s.LoadSignatures(root.path(), fichiers);
    EXPECT_EQ(s.DebutSignatureAuto(), QStringLiteral("Jean\n--"));
    EXPECT_EQ(s.textes(), liste({"Première\r\nligne 2", "VERSION=2\ttab"}));
    EXPECT_FALSE(s.Modif);
    EXPECT_FALSE(s.SignatureAt(2).has_value());
    EXPECT_FALSE(s.SignatureAt(-1).has_value());

    writeFile(root.path() + QStringLiteral("Formulations.vrx"), "VERSION=1 a dit\r\n[NOM] a \xc3\xa9" "crit :\r\n");
    TListeFormulations f;
    f.LoadFormulations(root.path(), fichiers);
    EXPECT_EQ(f.textes(), liste({"VERSION=1 a dit", "[NOM] a écrit :"}));
}

TEST(ListesSignatures, EveryValueSurvivesASaveAndALoad)
{
    TempRoot root;
    listfile::SafeListFiles fichiers;
    // Values the reader would skip (empty, ";..."), take for the start text ("#DEBUT#") or for a
    // version line, line breaks and TAB, and one ordinary value.
    const QStringList valeurs = liste({";-)", "", "#DEBUT#pas le début", "VERSION=3", "a\r\nb\tc\nd", "; deux\r\n;-(",
                                       "  ", "Jean Dupont"});
    TListeSignatures s;
    s.LoadSignatures(root.path(), fichiers);
    for (const QString &v : valeurs)
        s.AddSignature(v);
    ASSERT_TRUE(s.SaveSignatures(root.path(), fichiers));
    EXPECT_FALSE(s.Modif);
    TListeSignatures relue;
    relue.LoadSignatures(root.path(), fichiers);
    EXPECT_EQ(relue.textes(), valeurs);
    EXPECT_EQ(relue.DebutSignatureAuto(), QString());

    // With a start text ahead of them.
    relue.SetDebutSignatureAuto(QStringLiteral(";fixe"));
    ASSERT_TRUE(relue.Modif);
    ASSERT_TRUE(relue.SaveSignatures(root.path(), fichiers));
    TListeSignatures encore;
    encore.LoadSignatures(root.path(), fichiers);
    EXPECT_EQ(encore.DebutSignatureAuto(), QStringLiteral(";fixe"));
    EXPECT_EQ(encore.textes(), valeurs);
    // An ordinary value is written as the older program wrote it.
    EXPECT_TRUE(readFile(root.path() + QStringLiteral("Signatures.vrx")).endsWith("\r\nJean Dupont\r\n"));

    TListeFormulations f;
    f.LoadFormulations(root.path(), fichiers);
    f.setTextes(valeurs);
    ASSERT_TRUE(f.SaveFormulations(root.path(), fichiers));
    TListeFormulations fr;
    fr.LoadFormulations(root.path(), fichiers);
    EXPECT_EQ(fr.textes(), valeurs);
}

TEST(ListesSignatures, FormulationsStartWithTheirDefaultLineAndSavesHappenOnlyWhenModified)
{
    TempRoot root;
    listfile::SafeListFiles fichiers;
    TListeFormulations f;
    f.LoadFormulations(root.path(), fichiers);
    EXPECT_EQ(f.textes(), liste({"[NOM] a écrit :"}));
    EXPECT_EQ(readFile(root.path() + QStringLiteral("Formulations.vrx")), QByteArray("[NOM] a \xc3\xa9" "crit :\r\n"));
    EXPECT_FALSE(f.Modif);

    // Unmodified lists are not written: a file changed behind their back stays.
    writeFile(root.path() + QStringLiteral("Formulations.vrx"), "autre\r\n");
    EXPECT_TRUE(f.SaveFormulations(root.path(), fichiers));
    EXPECT_EQ(readFile(root.path() + QStringLiteral("Formulations.vrx")), QByteArray("autre\r\n"));
    f.setTextes(f.textes());
    EXPECT_FALSE(f.Modif);  // the same entries: nothing changed

    TListeSignatures s;
    s.LoadSignatures(root.path(), fichiers);  // missing: an empty list, no file made
    EXPECT_EQ(s.SignatureCount(), 0);
    EXPECT_TRUE(s.SaveSignatures(root.path(), fichiers));
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("Signatures.vrx")));
}

TEST(ListesSignatures, AHalfSavedFileIsOfferedBackWithItsCode)
{
    RegistryRoot r;
    const QString config = r.reg->repConfig();
    writeFile(config + QStringLiteral("Signatures.vrx"), "nouvelle\r\n");
    writeFile(config + QStringLiteral("Signatures.vrx.bak"), "ancienne\r\n");
    writeFile(config + QStringLiteral("Formulations.vrx.bak"), "[NOM] disait\r\n");  // cut before the new file
    QList<int> codes;
    r.reg->OnProblemeSauvegarde = [&codes](int code, const QString &, bool &restaure) {
        codes << code;
        restaure = true;
    };
    r.reg->setActive(true);
    EXPECT_EQ(codes, (QList<int>{8, 9}));
    EXPECT_EQ(r.reg->Signatures.textes(), liste({"ancienne"}));
    EXPECT_EQ(r.reg->Formulations.textes(), liste({"[NOM] disait"}));
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("Signatures.vrx.bak")));

    // The registry saves the lists with its own.
    r.reg->Signatures.AddSignature(QStringLiteral(";-)"));
    r.reg->Formulations.setTextes({});
    ASSERT_TRUE(r.reg->enregistrer());
    r.reg->setActive(false);
    r.restart();
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->Signatures.textes(), liste({"ancienne", ";-)"}));
    EXPECT_EQ(r.reg->Formulations.count(), 0);  // an existing empty file is not refilled
}

TEST(ListesSignatures, RandomSignaturesNeverRepeatAndFillTheirPlaceholders)
{
    TListeSignatures s;
    EXPECT_EQ(s.ExpandRandom(QStringLiteral("fixe [ALEATOIRE]")), QStringLiteral("fixe [ALEATOIRE]"));
    s.AddSignature(QStringLiteral("un"));
    s.AddSignature(QStringLiteral("deux"));
    // A draw that always says 0: the engine moves on rather than repeat.
    s.Tirage = [](int) { return 0; };
    QStringList tirees;
    for (int i = 0; i < 4; ++i)
        tirees << s.ExpandRandom({});
    EXPECT_EQ(tirees, liste({"deux", "un", "deux", "un"}));

    s.SetDebutSignatureAuto(QStringLiteral("Jean"));
    s.Tirage = [](int) { return 1; };
    EXPECT_EQ(s.ExpandRandom({}), QStringLiteral("Jean\r\ndeux"));
    EXPECT_EQ(s.ExpandRandom(QStringLiteral("[ALEATOIRE-FIXE]|[ALEATOIRE-VAR]|[ALEATOIRE]|[aleatoire]|[ALEATOIRE-VAR]")),
              QStringLiteral("Jean|un|Jean\r\nun|[aleatoire]|un"));
    // One signature: it is the only one to give.
    TListeSignatures seule;
    seule.AddSignature(QStringLiteral("seule"));
    EXPECT_EQ(seule.ExpandRandom({}), QStringLiteral("seule"));
    EXPECT_EQ(seule.ExpandRandom({}), QStringLiteral("seule"));
}
