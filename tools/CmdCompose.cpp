// Outgoing articles on the command line: encode (a message description in, the wire article out,
// split into partial pieces on request) and cancel (a forum's message cancelled on its server with
// the Cancel-Key of this installation, marked deleted once the server took the cancel).
#include "NntpRunner.h"
#include "ToolRegistry.h"

#include "compose/AnnulationMessage.h"
#include "compose/CancelLock.h"
#include "compose/DecoupageArticle.h"
#include "compose/DescriptionJson.h"
#include "display/MonMimeDecode.h"
#include "rules/OwnMessage.h"
#include "shell/ResourceString.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/SecretStore.h"
#include "transport/NntpReply.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

namespace vostrel::tool {

namespace {

const char *const kUsageEncode =
    "encode [--now ISO_DATE] [--seed N] [--no-cancel-lock] [--split-kb N] DESCRIPTION.json [OUT]";
const char *const kUsageCancel = "cancel [--force] [--timeout SECONDS] FORUM NUMBER";
const char *const kUsageIdentite = "set-identity NAME ADDRESS";

// The user's name and address on the default server, which every forum inherits unless it has its own.
int setIdentity(Invocation &inv)
{
    if (inv.args.size() != 2 || inv.args[1].trimmed().isEmpty())
        return inv.usageError(QString::fromUtf8(kUsageIdentite));
    for (const QString &v : inv.args)
        if (v.contains(u'\r') || v.contains(u'\n') || v.contains(QChar(u'\0'))) {
            inv.err << "error: a line break in the identity" << Qt::endl;
            return 1;
        }
    ToolRegistry r(inv);
    r->ServeurDefaut().Nom = inv.args[0];
    r->ServeurDefaut().Email = inv.args[1].trimmed();
    if (!r->enregistrer(true)) {
        inv.err << "error: the registry could not be saved" << Qt::endl;
        return 1;
    }
    return 0;
}

int encode(Invocation &inv)
{
    QStringList a = inv.args;
    QDateTime maintenant;
    std::optional<quint32> graine;
    bool verrou = true;
    qint64 decoupeKo = 0;
    while (!a.isEmpty() && a.first().startsWith(QStringLiteral("--"))) {
        const QString opt = a.takeFirst();
        if (opt != QStringLiteral("--no-cancel-lock") && a.isEmpty())
            return inv.usageError(QString::fromUtf8(kUsageEncode));
        if (opt == QStringLiteral("--now")) {
            maintenant = QDateTime::fromString(a.takeFirst(), Qt::ISODate);
            if (!maintenant.isValid())
                return inv.usageError(QString::fromUtf8(kUsageEncode));
        } else if (opt == QStringLiteral("--seed")) {
            graine = a.takeFirst().toUInt();
        } else if (opt == QStringLiteral("--no-cancel-lock")) {
            verrou = false;
        } else if (opt == QStringLiteral("--split-kb")) {
            decoupeKo = a.takeFirst().toLongLong();
        } else {
            return inv.usageError(QString::fromUtf8(kUsageEncode));
        }
    }
    if (a.isEmpty() || a.size() > 2 || (decoupeKo > 0 && a.size() != 2))
        return inv.usageError(QString::fromUtf8(kUsageEncode));

    QFile f(a[0]);
    if (!f.open(QIODevice::ReadOnly)) {
        inv.err << "error: cannot read " << a[0] << Qt::endl;
        return 1;
    }
    TDescriptionMessage d;
    QString erreur;
    if (!DescriptionDepuisJson(f.readAll(), QFileInfo(a[0]).absolutePath(), d, &erreur)) {
        inv.err << "error: " << erreur << Qt::endl;
        return 1;
    }
    TEncodageDecodage conversion;
    conversion.Load(inv.ctx.folders.charsetFolder());
    TOptionsEncodage o;
    if (maintenant.isValid())
        o.Horloge = [maintenant] { return maintenant; };
    if (graine)
        o.Hasard = [g = *graine](quint32 borne) { return g % borne; };
    std::unique_ptr<SecretStore> secrets;
    std::optional<TCancelLock> cl;
    if (verrou) {
        secrets = createSecretStore(inv.ctx);
        cl = TCancelLock::fromStore(*secrets);
        if (!cl->valid())
            inv.err << "warning: no Cancel-Lock secret could be kept; the article carries no Cancel-Lock" << Qt::endl;
        o.CancelLock = &*cl;
    }
    TArticleEncode r;
    try {
        r = EncoderArticle(d, &conversion, o);
    } catch (const TMimeEncodeException &e) {
        inv.err << "error: " << e.message() << Qt::endl;
        return 1;
    }
    inv.err << "header bytes: " << r.EnteteGenere << ", charset: " << (r.CharSet.isEmpty() ? QStringLiteral("none") : r.CharSet)
            << (r.MessageVide ? ", empty text" : "") << Qt::endl;

    QList<QByteArray> pieces{r.octets};
    if (decoupeKo > 0)
        pieces = DecouperArticle(r.octets, decoupeKo * 1024,
                                 {o.Horloge(), maintenant.isValid() ? 0 : QDeadlineTimer::current().deadline()});
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        if (a.size() == 1) {
            writeOut(pieces[k]);
            continue;
        }
        const QString nom = decoupeKo > 0 ? a[1] + u'.' + QString::number(k + 1) : a[1];
        QFile sortie(nom);
        if (!sortie.open(QIODevice::WriteOnly | QIODevice::Truncate) || sortie.write(pieces[k]) != pieces[k].size()
            || !sortie.flush()) {
            inv.err << "error: cannot write " << nom << Qt::endl;
            return 1;
        }
    }
    std::fflush(stdout);
    if (decoupeKo > 0)
        inv.err << pieces.size() << " pieces" << Qt::endl;
    return 0;
}

int cancel(Invocation &inv)
{
    QStringList a = inv.args;
    bool force = false;
    int timeout = 60;
    while (!a.isEmpty() && a.first().startsWith(QStringLiteral("--"))) {
        const QString opt = a.takeFirst();
        if (opt == QStringLiteral("--force"))
            force = true;
        else if (opt == QStringLiteral("--timeout") && !a.isEmpty())
            timeout = a.takeFirst().toInt();
        else
            return inv.usageError(QString::fromUtf8(kUsageCancel));
    }
    bool numeroOk = false;
    const int numero = a.value(1).toInt(&numeroOk);
    if (a.size() != 2 || !numeroOk || numero <= 0)
        return inv.usageError(QString::fromUtf8(kUsageCancel));

    ToolRegistry r(inv);
    TUnForum *forum = r.forum(a[0]);
    if (!forum || forum->Serveur <= 0 || forum->Serveur >= TDossiersLocaux::kServeurMessages) {
        inv.err << "error: no forum of a news server " << a[0] << Qt::endl;
        return 1;
    }
    const TUnServeur *serveur = r->ServeurSelonCode(forum->Serveur);
    TMonForum store(inv.ctx);
    store.Ouvrir(*r, forum->Numero);
    if (!store.estCharge()) {
        inv.err << "error: the forum's files could not be read" << Qt::endl;
        return 1;
    }
    TUnMessageMem *m = store.MessageSelonNumero(numero);
    if (!m || m->Etat != emNormal || m->MessageID().isEmpty()) {
        inv.err << "error: no message " << numero << " in " << forum->Nom << Qt::endl;
        return 1;
    }
    const QString nom = r->InformationForum(forum, 0);
    const QString adresse = r->InformationForum(forum, 2);
    if (adresse.trimmed().isEmpty()) {
        inv.err << "error: no identity (address) for " << forum->Nom << "; see set-identity" << Qt::endl;
        return 1;
    }
    const bool proprietaire = IsOwnMessage(
        QString::fromUtf8(m->Emetteur()), {nom, adresse}, &TMonMimeDecode::SplitAddress,
        [&r](const QString &t) { return r.encodage.DecodeHeader(t); });
    if (!proprietaire && !force) {
        inv.err << rs("[princ24]Impossible de supprimer le message : il ne vous appartient pas") << Qt::endl;
        return 1;
    }
    SecretStore *secrets = r->secretStore();
    const TCancelLock cl = secrets ? TCancelLock::fromStore(*secrets) : TCancelLock(QByteArray());
    if (!cl.valid())
        inv.err << "warning: no Cancel-Lock secret; a server that requires a Cancel-Key will not act on this cancel"
                << Qt::endl;

    TAnnulation an;
    an.From = entetes::from(nom, adresse, r->EncoderFrom(forum), &r.encodage);
    an.Newsgroup = forum->Nom;
    an.MessageID = r->GenererMessageID(forum->Serveur, adresse, true).toUtf8();
    an.Sujet = m->Sujet().toByteArray();
    an.Cible = m->MessageID().toByteArray();
    an.Numero = numero;
    if (r->EnteteDate(forum->Serveur))
        an.Date = inv.ctx.now();
    an.Proprietaire = proprietaire;
    QByteArray article;
    try {
        article = ConstruireAnnulation(an, &cl);
    } catch (const TMimeEncodeException &e) {
        inv.err << "error: " << e.message() << Qt::endl;
        return 1;
    }

    NntpServerSettings reglages = NntpServerSettings::from(*serveur);
    NntpForumSettings f = NntpForumSettings::from(*forum);
    TNntpCliPlus s;
    s.setTimeout(timeout * 1000);
    s.findServer = [&](int code) { return code == reglages.code ? std::optional(reglages) : std::nullopt; };
    s.findForum = [&](int n) { return n == f.numero ? std::optional(f) : std::nullopt; };
    Runner run(inv);
    bool envoye = false;
    QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
        if (run.finished() || rq == nntpQuit || rq == nntpAbort)
            return;
        if (err != 0) {
            run.fail(s, rq, err);
            return;
        }
        if (rq == nntpPost) {
            envoye = s.StatusCode() == nntp::kArticlePosted;
            run.finish(s, envoye ? 0 : 1);
        }
    });
    QBuffer tampon(&article);
    tampon.open(QIODevice::ReadOnly);
    const int rc = run.run(s, [&] { return s.Poster(reglages.code, f.numero, &tampon); });
    if (rc != 0 || !envoye)
        return rc == 0 ? 1 : rc;
    // Deleted only now that the server has the cancel.
    m->Supprime = true;
    store.MarquerLu(m, true);
    if (!store.Fermer()) {
        inv.err << "error: the forum could not be saved" << Qt::endl;
        return 1;
    }
    inv.out << "cancelled " << QString::fromUtf8(an.Cible) << " by " << QString::fromUtf8(an.MessageID) << "\n";
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("encode", kUsageEncode, encode);
VOSTREL_TOOL_COMMAND("cancel", kUsageCancel, cancel);
VOSTREL_TOOL_COMMAND("set-identity", kUsageIdentite, setIdentity);

} // namespace vostrel::tool
