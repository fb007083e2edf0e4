#pragma once
// A working root for synchronisation benchmarks: a registry with one server at a given address,
// 20 active rules, and a refresh of one forum as the open forum.
#include "FastNntpServer.h"
#include "ReglesBench.h"

#include "display/charset/EncodageDecodage.h"
#include "rules/AppliquerRegle.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "transport/NntpCliPlus.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <memory>

namespace benchsynchro {

using namespace vostrel;

class Silencieux : public Notifier {
public:
    void warning(const QString &, bool) override {}
    void error(const QString &, bool) override {}

protected:
    void doBeep() override {}
    void playSoundFile(const QString &) override {}
};

// A working root with a registry whose server 1 is the given address.
struct Banc {
    QTemporaryDir dir;
    AppContext ctx;
    Options options;
    Silencieux notifier;
    std::unique_ptr<FileSecretStore> secrets;
    // The program's header decoder, as the main window and the tool give it: rules that decode
    // pay for real decoding of the overview's encoded words.
    TEncodageDecodage decodeur;
    std::unique_ptr<TMonServeur> reg;

    Banc(const QString &hote, quint16 port, bool compression = true)
    {
        const QString root = dir.path() + u'/';
        ctx.folders.installRoot = ctx.folders.writableRoot = ctx.folders.workRoot = root;
        ctx.folders.configFolder = root + QStringLiteral("Config/");
        ctx.notifier = &notifier;
        ctx.options = &options;
        options.NbMaxMessageCharge = 2000000;
        options.QuestionMessageCharge = false;
        options.ArticlesDisponibles = true;
        secrets = std::make_unique<FileSecretStore>(root + FileSecretStore::fileName());
        decodeur.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        reg = std::make_unique<TMonServeur>(ctx);
        reg->DecodeurEntetes = &decodeur;
        // Subjects are put in shape as the main window and the tool do before the pass stores them.
        reg->OnMiseEnFormeSujet = [this](QString &s) { s = decodeur.NormaliseSubject(s, false, false); };
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        TUnServeur s;
        s.Adresse = hote;
        s.Port = port;
        s.ChercherNouveauxForums = false;
        s.Compression = compression;
        reg->EnregistrerServeur(1, s, false);
        reglesbench::addRules(reg->ReglesMessages, 20);
    }
    TUnForum *forum(const QString &nom, TTypeSynchro mode)
    {
        TUnForum *f = reg->CreerForum(1, nom);
        f->TypeSynchro = mode;
        return f;
    }
    // One refresh of the forum as the open forum, saved; the seconds it took (0 on failure) and,
    // in *sansSauver, the seconds until the overview was in the store; in *cpuNs, this thread's
    // CPU time until then.
    // seuil: from how many lines the overview goes through the two-stage path (default: the program's).
    double rafraichir(int numero, int &lignes, double *sansSauver = nullptr, qint64 *cpuNs = nullptr, int seuil = -1)
    {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = benchnntp::FastServer::threadCpuNs();
        TMonForum store(ctx);
        store.Ouvrir(*reg, numero);
        brancherRegles(store, reg->ReglesMessages, 1, numero);
        TNntpCliPlus session;
        TStatutSynchro statut;
        TRafraichissement r(ctx, *reg, store, session, statut);
        if (seuil >= 0)
            r.SeuilEnParallele = seuil;
        r.BrancherForum();
        QEventLoop boucle;
        QObject::connect(&r, &TRafraichissement::OnTermine, &boucle, &QEventLoop::quit);
        if (!r.Rafraichir(true))
            return 0;
        boucle.exec();
        lignes = r.NbRecus();
        if (cpuNs)
            *cpuNs = benchnntp::FastServer::threadCpuNs() - cpu;
        if (sansSauver)
            *sansSauver = t.elapsed() / 1000.0;
        const bool ok = store.Fermer();
        const double s = t.elapsed() / 1000.0;
        session.Abort();
        return ok ? s : 0;
    }
};

} // namespace benchsynchro
