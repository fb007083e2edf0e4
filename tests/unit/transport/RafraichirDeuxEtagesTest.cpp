// A long overview is parsed and given the rules' actions on a worker while the refresh's thread
// stores it. The same overview read on one thread is the reference: the store, the new-message
// signals, the body queue and the saved files must come out byte for byte the same, through rules
// that act, raw UTF-8 and Latin-1 headers, encoded words the rules decode, lines outside the range,
// lines without a number, a chunk answered 420 and a connection cut in the middle of a line;
// with the window's decoding hook (records with an encoded word stay on the storing thread) and
// with the registry's own decoder (the worker decodes with its copy).
#include "FakeNntpServer.h"

#include "TestSupport.h"
#include "display/charset/EncodageDecodage.h"
#include "rules/AppliquerRegle.h"
#include "shell/Options.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "shell/Adresses.h"
#include "transport/EtageEntetes.h"
#include "transport/NntpCliPlus.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include <QDirIterator>
#include <QFile>
#include <climits>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

const TEncodageDecodage &decodeur()
{
    static const TEncodageDecodage conv = [] {
        TEncodageDecodage c;
        c.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        return c;
    }();
    return conv;
}

// Article n of the overview: authors and subjects in every form the rules meet, threads by
// References, now and then the Message-ID of the article before (a repost), and Message-IDs that
// look like encoded words (never decoded).
QByteArray ligne(int n)
{
    static const QByteArray auteurs[] = {"Bob <bob@x.invalid>", "Spam King <spam@bad.invalid>",
                                         "Andr\xc3\xa9 Martin <a@b.c>", "=?ISO-8859-1?Q?Andr=E9?= Martin <andre@y.invalid>",
                                         "Andr\xe9 MARTIN <latin@z.invalid>", "\"Martin, Paul\" <paul@example.org>"};
    static const QByteArray sujets[] = {"Sujet ", "urgent question ", "r\xc3\xa9seau ", "=?UTF-8?Q?caf=C3=A9?= aide ",
                                        "caf\xe9 latin ", "=?UTF-8?B?VVJHRU5U?= ", "Re: suite "};
    const QByteArray id = (n % 13 == 0 ? "<=?" : "<") + QByteArray::number(n % 97 == 0 ? n - 1 : n) + "@x>";
    QByteArray refs;
    if (n % 3 == 0 && n > 3)
        refs = "<" + QByteArray::number(n - 3) + "@x>";
    if (n % 11 == 0)
        refs = "<" + QByteArray::number(n / 2) + "@x> <" + QByteArray::number(n - 1) + "@x>";
    const QByteArray date = n % 50 == 0 ? QByteArray("12 Dec 2026 09:00 GMT") : "Sat, 12 Dec 2026 10:" + QByteArray::number(10 + n % 40) + ":00 +0100";
    return QByteArray::number(n) + '\t' + sujets[n % 7] + QByteArray::number(n) + '\t' + auteurs[n % 6] + '\t' + date
           + '\t' + id + '\t' + refs + '\t' + QByteArray::number(100 + n) + '\t' + QByteArray::number(n % 30);
}

QByteArray lignes(int premier, int dernier)
{
    QByteArray r;
    for (int n = premier; n <= dernier; ++n)
        r += ligne(n) + "\r\n";
    return r;
}

QList<TUneRegleMessage> regles()
{
    auto regle = [](TFiltrageMessage f) {
        TUneRegleMessage r = TReglesMessages::NewRule();
        r.Active = true;
        r.Filtrage = f;
        return r;
    };
    QList<TUneRegleMessage> out;
    TUneRegleMessage r = regle({fmSupprimer});  // encoded and raw "urgent" alike
    r.TestSujet = ttContientSansCasse;
    r.TexteSujet = QStringLiteral("urgent");
    r.Decoder = true;
    out << r;
    r = regle({fmMarquerLu});
    r.TestEmail = ttEgal;
    r.TexteEmail = QStringLiteral("spam@bad.invalid");
    out << r;
    r = regle({fmMarquer});
    r.TestNom = ttContient;
    r.TexteNom = QStringLiteral("André");
    r.Decoder = true;
    out << r;
    r = regle({fmSuivreConversation});
    r.TestSujet = ttRegExpVrai;
    r.TexteSujet = QStringLiteral("(?i)^caf[ée]");
    r.Decoder = true;
    out << r;
    r = regle({fmProprietaire});
    r.TestEmail = ttEgal;
    r.TexteEmail = QStringLiteral("a@b.c");
    out << r;
    r = regle({fmIgnorerConversation});
    r.TestNom = ttContientSansCasse;
    r.TexteNom = QStringLiteral("paul");
    r.Stop = true;
    out << r;
    r = regle({fmMarquerLu});  // after the stop: never for Paul
    r.TestSujet = ttContient;
    r.TexteSujet = QStringLiteral("Martin");
    r.TestNom = ttContient;
    r.TexteNom = QStringLiteral("Martin");
    out << r;
    return out;
}

Script accueil()
{
    return Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 reader");
}

// One refresh of fr.test from the script, into a fresh store, on one thread or two, decoding
// through a hook or the registry's decoder; everything observable afterwards as text.
QByteArray rafraichir(bool deuxEtages, bool crochet, const QList<Script> &scripts, int *nouveaux = nullptr)
{
    FakeNntpServer serveur;
    if (!serveur.listen())
        return "no server";
    for (const Script &s : scripts)
        serveur.add(s);
    TempRoot root;
    Options options;
    options.NbMaxMessageCharge = 100000;
    options.QuestionMessageCharge = false;
    options.ArticlesDisponibles = true;
    root.ctx.options = &options;
    FileSecretStore secrets(root.path() + FileSecretStore::fileName());
    TMonServeur reg(root.ctx);
    reg.setSecretStore(&secrets);
    reg.setActive(true);
    if (crochet)
        reg.OnDecodeCharset = [](QString &t) { t = decodeur().DecodeHeader(t); };
    else
        reg.DecodeurEntetes = &decodeur();
    reg.ReglesMessages.regles() = regles();
    reg.ReglesMessages.changed();
    TUnServeur s;
    s.Adresse = QStringLiteral("127.0.0.1");
    s.Port = serveur.port();
    s.ChercherNouveauxForums = false;
    reg.EnregistrerServeur(1, s, false);
    TUnForum *f = reg.CreerForum(1, QStringLiteral("fr.test"));
    f->TypeSynchro = tsEntete;

    QByteArray out;
    {
        TMonForum store(root.ctx);
        store.Ouvrir(reg, f->Numero);
        brancherRegles(store, reg.ReglesMessages, 1, f->Numero);
        TNntpCliPlus session;
        session.setTimeout(3000);
        TStatutSynchro statut;
        TRafraichissement r(root.ctx, reg, store, session, statut);
        r.SeuilEnParallele = deuxEtages ? 1 : INT_MAX;
        r.BrancherForum();
        QObject::connect(&r, &TRafraichissement::OnNouveauMessage, [&out](TUnMessageMem *m) {
            out += "signal " + QByteArray::number(m->Numero) + '\n';
        });
        bool fini = false;
        QObject::connect(&r, &TRafraichissement::OnTermine, [&fini] { fini = true; });
        if (!r.Rafraichir(true) || !waitFor([&] { return fini; }, 15000))
            return "refresh failed";
        if (!serveur.mismatches.isEmpty())
            return serveur.mismatches.join(u'\n').toUtf8();
        if (nouveaux)
            *nouveaux = r.NbNouveaux();
        out += "recus " + QByteArray::number(r.NbRecus()) + " nouveaux " + QByteArray::number(r.NbNouveaux()) + '\n';
        for (int i = 0; i < store.count(); ++i) {
            const TUnMessageMem *m = store.MessageSelonIndice(i);
            if (!m) {
                out += "trou\n";
                continue;
            }
            QByteArrayView t[4];
            m->Textes.texts(t);
            out += QByteArray::number(m->Numero) + ' ' + QByteArray::number(m->Indice) + ' ' + QByteArray::number(m->Pere)
                   + ' ' + QByteArray::number(m->Origine) + ' ' + QByteArray::number(m->NbFils) + ' '
                   + QByteArray::number(m->Date, 'f', 6) + ' ' + QByteArray::number(m->CodeID) + ' ' + char('0' + m->Lu)
                   + char('0' + m->ToutLu) + char('0' + m->LuAuto) + char('0' + m->Marque) + char('0' + m->Suivi)
                   + char('0' + m->Proprietaire) + char('0' + m->MultiForum) + char('0' + m->Etat);
            for (QByteArrayView v : t)
                out += '|' + v.toByteArray();
            out += '\n';
        }
        for (const auto &c : store.corpsALire())
            out += "corps " + QByteArray::number(c.Numero) + '\n';
        out += "plus grand " + QByteArray::number(f->PlusGrandNumero) + '\n';
        if (!store.Fermer())
            return "save failed";
        session.Abort();
    }
    QStringList fichiers;
    for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        fichiers << it.next();
    fichiers.sort();
    for (const QString &chemin : fichiers) {
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::ReadOnly))
            return "unreadable " + chemin.toUtf8();
        out += "fichier " + chemin.mid(root.path().size()).toUtf8() + '\n' + fichier.readAll().toHex() + '\n';
    }
    return out;
}

} // namespace

TEST(RafraichirDeuxEtagesTest, TheOverviewStoredThroughTheWorkerIsTheOneStoredOnOneThread)
{
    struct Cas {
        const char *nom;
        QList<Script> scripts;
        int nouveaux;
    };
    const QList<Cas> cas = {
        {"every line, in several batches per chunk",
         {accueil().on("GROUP fr.test", "211 3000 1 3000 fr.test")
              .expect("XOVER 1-500").send("224 o\r\n" + lignes(1, 500) + ".\r\n")
              .expect("XOVER 501-1000").send("224 o\r\n" + lignes(501, 1000) + ".\r\n")
              .expect("XOVER 1001-1500").send("224 o\r\n" + lignes(1001, 1500) + ".\r\n")
              .expect("XOVER 1501-2000").send("224 o\r\n" + lignes(1501, 2000) + ".\r\n", 1000)
              .expect("XOVER 2001-2500").send("224 o\r\n" + lignes(2001, 2500) + ".\r\n")
              .expect("XOVER 2501-3000").send("224 o\r\n" + lignes(2501, 3000) + ".\r\n").stall()},
         2143},
        {"lines outside the range or without a number, a chunk answered 420, a cut mid-line",
         {accueil().on("GROUP fr.test", "211 1500 1 1500 fr.test")
              .expect("XOVER 1-500").send("224 o\r\n" + lignes(1, 300) + ligne(9999) + "\r\nabc\tx\ty\r\n"
                                          + "-4\tx\ty\tz\t<m4@x>\t\t1\t1\r\n\r\n" + lignes(301, 500) + ".\r\n")
              .on("XOVER 501-1000", "420 no articles")
              .expect("XOVER 1001-1500").send("224 o\r\n" + lignes(1001, 1200) + "1201\tSujet coup").close(),
          accueil().on("GROUP fr.test", "211 1500 1 1500 fr.test")
              .expect("XOVER 1201-1500").send("224 o\r\n" + lignes(1201, 1500) + ".\r\n").stall()},
         214},  // counted again from the reconnection
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        int nouveaux = 0;
        const QByteArray unFil = rafraichir(false, true, c.scripts, &nouveaux);
        ASSERT_GT(unFil.size(), 1000) << unFil.left(2000).toStdString();
        EXPECT_EQ(nouveaux, c.nouveaux);  // the reference read what it was given
        for (const auto &[deuxEtages, crochet] : {std::pair{true, true}, {false, false}, {true, false}}) {
            SCOPED_TRACE(std::string(deuxEtages ? "two threads" : "one thread") + (crochet ? ", hook" : ", registry's decoder"));
            const QByteArray autre = rafraichir(deuxEtages, crochet, c.scripts);
            if (autre != unFil) {
                // The first line that differs.
                const QList<QByteArray> a = unFil.split('\n'), b = autre.split('\n');
                for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
                    if (a[i] != b[i]) {
                        ADD_FAILURE() << "line " << i << ":\n  reference: " << a[i].left(300).toStdString()
                                      << "\n  this run:  " << b[i].left(300).toStdString();
                        break;
                    }
                EXPECT_EQ(a.size(), b.size());
            }
        }
    }
}

TEST(RafraichirDeuxEtagesTest, TheWorkerDecodesWithItsOwnDecoderUnlessTheDecodingIsAHook)
{
    TempRoot root;
    TMonServeur reg(root.ctx);
    reg.ReglesMessages.regles() = regles();
    reg.ReglesMessages.changed();
    bool motsCodes = true;
    // No decoder at all: texts stand as they are, on any thread.
    ASSERT_TRUE(EtageEntetes::copiePourTravailleur(reg.ReglesMessages, motsCodes));
    EXPECT_FALSE(motsCodes);

    TEncodageDecodage source;
    source.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    reg.DecodeurEntetes = &source;
    motsCodes = true;
    auto copie = EtageEntetes::copiePourTravailleur(reg.ReglesMessages, motsCodes);
    ASSERT_TRUE(copie);
    EXPECT_FALSE(motsCodes);
    // The worker's decoder is a copy: the source changing afterwards does not reach it.
    const QString mot = QStringLiteral("=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=");
    const QString decode = source.DecodeHeader(mot);
    EXPECT_EQ(decode, QStringLiteral("Привет"));
    source = TEncodageDecodage();  // the built-in charsets only
    ASSERT_NE(source.DecodeHeader(mot), decode);
    EXPECT_EQ(copie->OnDecodeHeader(mot), decode);

    // The window's hook: records with an encoded word stay with the caller.
    reg.OnDecodeCharset = [](QString &t) { t = decodeur().DecodeHeader(t); };
    ASSERT_TRUE(EtageEntetes::copiePourTravailleur(reg.ReglesMessages, motsCodes));
    EXPECT_TRUE(motsCodes);
}

TEST(RafraichirDeuxEtagesTest, BatchesComeBackInOrderWhenTheStoringThreadParsesSomeItself)
{
    TReglesMessages regs;
    regs.regles() = regles();
    regs.OnSplitAddress = &SplitAddress;
    regs.changed();
    bool motsCodes = true;
    auto copie = EtageEntetes::copiePourTravailleur(regs, motsCodes);
    ASSERT_TRUE(copie);
    // Every batch in use at once: the storing thread parses those the worker has not begun.
    constexpr int kLignes = 40 * EtageEntetes::kLignesParLot + 17;
    QList<QByteArray> octets;
    std::vector<QByteArrayView> vues;
    for (int n = 1; n <= kLignes; ++n)
        octets << ligne(n);
    for (const QByteArray &l : octets)
        vues.emplace_back(l);
    int suivant = 1, parLeStockeur = 0, faux = 0;
    EtageEntetes etage(std::move(copie), motsCodes, 1, 1);
    const auto stocker = [&](EtageEntetes::Lot &lot) {
        for (uint32_t i = 0; i < lot.lecteur.count(); ++i) {
            const TUnMessageMem &rec = lot.lecteur[i];
            if (rec.Numero != suivant++)
                ++faux;
            if (lot.repli[i])
                ++parLeStockeur;
            else if (lot.actions[i] != regs.ActionsFor(1, 1, messageRegleBrut(rec, nullptr)))
                ++faux;
        }
    };
    etage.pousser(std::span<const QByteArrayView>(vues), stocker);
    etage.vider(stocker);
    EXPECT_EQ(suivant, kLignes + 1);
    EXPECT_EQ(faux, 0);
    EXPECT_TRUE(etage.vide());
    // Parsing a batch takes far longer than copying four: the storing thread did some of them.
    EXPECT_GT(parLeStockeur, 0);
}
