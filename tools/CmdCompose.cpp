// Outgoing articles on the command line: compose (a reply or a new message as the composition
// window would send it, body from stdin), encode (a message description in, the wire article out,
// split into partial pieces on request) and cancel (a forum's message cancelled on its server with
// the Cancel-Key of this installation, marked deleted once the server took the cancel).
#include "shell/Adresses.h"
#include "CmdQueue.h"
#include "NntpRunner.h"
#include "ToolRegistry.h"

#include "compose/AnnulationMessage.h"
#include "compose/CancelLock.h"
#include "compose/Composition.h"
#include "compose/DecoupageArticle.h"
#include "compose/DescriptionJson.h"
#include "compose/MonEnvoiBis.h"
#include "compose/Signatures.h"
#include "rules/OwnMessage.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/DossiersLocaux.h"
#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/SecretStore.h"
#include "transport/NntpReply.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

namespace vostrel::tool {

namespace {

// Each usage string is both the help text handed to VOSTREL_TOOL_COMMAND at the end of the file
// and the text usageError prints when that command's arguments do not parse.
const char *const kUsageEncode =
    "encode [--now ISO_DATE] [--seed N] [--no-cancel-lock] [--split-kb N] DESCRIPTION.json [OUT]";
const char *const kUsageCompose =
    "compose (--reply FORUM NUMBER | --new FORUM) [--subject S] [--flowed|--no-flowed] [--now ISO_DATE] [--seed N] "
    "[--draft] [--post [--timeout SECONDS]] < BODY";
const char *const kUsageCancel = "cancel [--force] [--timeout SECONDS] FORUM NUMBER";
const char *const kUsageIdentite = "set-identity NAME ADDRESS";
const char *const kUsageCourrier = "set-mail HOST [--port N|NAME] [--tls] [--pin SHA256] [--login USER --password-stdin]";

// The outgoing-mail settings of the default server: the SMTP host and port, TLS from the first byte
// (else STARTTLS when offered), the pinned certificate, the login with its password from stdin.
int setMail(Invocation &inv)
{
    // Works on a copy of the arguments so options can be consumed with takeFirst; the host must
    // come first, so a leading option such as "--tls" is a usage error.
    QStringList a = inv.args;
    if (a.isEmpty() || a.first().startsWith(QStringLiteral("--")))
        return inv.usageError(QString::fromUtf8(kUsageCourrier));
    // Settings are gathered into a scratch TUnServeur and copied to the default server only after
    // every check passed, so a rejected command leaves the registry as it was.
    TUnServeur s;
    s.ServeurSMTP = a.takeFirst().trimmed();
    // The port defaults to the service name "smtp"; --port replaces it with the trimmed value, a
    // number or a name.
    s.PortSMTP = QStringLiteral("smtp");
    bool motDePasse = false;
    while (!a.isEmpty()) {
        const QString opt = a.takeFirst();
        // An option that needs a value is accepted only when one is left; a value option at the
        // end of the list, or an unknown option, falls to the usage error. The pin loses its
        // colons and is lowercased, so "AB:CD" is kept as "abcd".
        if (opt == QStringLiteral("--tls"))
            s.SSL = true;
        else if (opt == QStringLiteral("--password-stdin"))
            motDePasse = true;
        else if (opt == QStringLiteral("--port") && !a.isEmpty())
            s.PortSMTP = a.takeFirst().trimmed();
        else if (opt == QStringLiteral("--pin") && !a.isEmpty())
            s.EmpreinteTLS = a.takeFirst().remove(u':').toLower();
        else if (opt == QStringLiteral("--login") && !a.isEmpty())
            s.Login = a.takeFirst();
        else
            return inv.usageError(QString::fromUtf8(kUsageCourrier));
    }
    // Host, port and login must be single values: a carriage return, line feed, NUL or tab in any
    // of them is refused before anything is written.
    for (const QString &v : {s.ServeurSMTP, s.PortSMTP, s.Login})
        if (v.contains(u'\r') || v.contains(u'\n') || v.contains(QChar(u'\0')) || v.contains(u'\t')) {
            inv.err << "error: a control character in the mail settings" << Qt::endl;
            return 1;
        }
    // With --password-stdin only the first line of standard input is read, and its CR and LF are
    // removed, so "secret\r\n" becomes "secret".
    if (motDePasse) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 1;
        s.MotDePasse = QString::fromUtf8(in.readLine()).remove(u'\r').remove(u'\n');
    }
    // ServeurDefaut is the default server whose outgoing-mail settings are replaced as a whole,
    // including the TLS flag and pin when they were not given.
    ToolRegistry r(inv);
    TUnServeur &d = r->ServeurDefaut();
    d.ServeurSMTP = s.ServeurSMTP;
    d.PortSMTP = s.PortSMTP;
    d.SSL = s.SSL;
    d.EmpreinteTLS = s.EmpreinteTLS;
    d.Login = s.Login;
    // A login is required exactly when one was given; without a login the stored password is
    // cleared, even if --password-stdin supplied one.
    d.LoginRequis = !s.Login.isEmpty();
    d.MotDePasse = s.Login.isEmpty() ? QString() : s.MotDePasse;
    if (!r->enregistrer(true)) {
        inv.err << "error: the registry could not be saved" << Qt::endl;
        return 1;
    }
    return 0;
}

// The user's name and address on the default server, which every forum inherits unless it has its own.
int setIdentity(Invocation &inv)
{
    // Exactly NAME and ADDRESS; the address must not be blank after trimming, while the name may
    // be empty.
    if (inv.args.size() != 2 || inv.args[1].trimmed().isEmpty())
        return inv.usageError(QString::fromUtf8(kUsageIdentite));
    // Both values are checked for CR, LF and NUL, any of which would split a header line; unlike
    // set-mail, a tab is let through.
    for (const QString &v : inv.args)
        if (v.contains(u'\r') || v.contains(u'\n') || v.contains(QChar(u'\0'))) {
            inv.err << "error: a line break in the identity" << Qt::endl;
            return 1;
        }
    ToolRegistry r(inv);
    // The name is stored as given, the address trimmed.
    r->ServeurDefaut().Nom = inv.args[0];
    r->ServeurDefaut().Email = inv.args[1].trimmed();
    if (!r->enregistrer(true)) {
        inv.err << "error: the registry could not be saved" << Qt::endl;
        return 1;
    }
    return 0;
}

// Reads a JSON message description, encodes it into the wire article and writes it to stdout or
// OUT; --now and --seed fix the clock and the random source so a run can be repeated byte for
// byte.
int encode(Invocation &inv)
{
    QStringList a = inv.args;
    QDateTime maintenant;
    std::optional<quint32> graine;
    bool verrou = true;
    qint64 decoupeKo = 0;
    // Options are read only while the next argument starts with "--"; the first other argument
    // ends them. Every option but --no-cancel-lock needs a value, checked before it is taken.
    while (!a.isEmpty() && a.first().startsWith(QStringLiteral("--"))) {
        const QString opt = a.takeFirst();
        if (opt != QStringLiteral("--no-cancel-lock") && a.isEmpty())
            return inv.usageError(QString::fromUtf8(kUsageEncode));
        if (opt == QStringLiteral("--now")) {
            maintenant = QDateTime::fromString(a.takeFirst(), Qt::ISODate);
            if (!maintenant.isValid())
                return inv.usageError(QString::fromUtf8(kUsageEncode));
        } else if (opt == QStringLiteral("--seed")) {
            // toUInt gives 0 for text that is not a number, and 0 still counts as a seed.
            graine = a.takeFirst().toUInt();
        } else if (opt == QStringLiteral("--no-cancel-lock")) {
            verrou = false;
        } else if (opt == QStringLiteral("--split-kb")) {
            // A value that is not a number gives 0, which means no splitting.
            decoupeKo = a.takeFirst().toLongLong();
        } else {
            return inv.usageError(QString::fromUtf8(kUsageEncode));
        }
    }
    // One or two positional arguments; splitting writes numbered files, so it requires OUT.
    if (a.isEmpty() || a.size() > 2 || (decoupeKo > 0 && a.size() != 2))
        return inv.usageError(QString::fromUtf8(kUsageEncode));

    QFile f(a[0]);
    if (!f.open(QIODevice::ReadOnly)) {
        inv.err << "error: cannot read " << a[0] << Qt::endl;
        return 1;
    }
    TDescriptionMessage d;
    QString erreur;
    // The description is parsed together with the absolute directory of the JSON file; a parse
    // failure ends with its message and exit code 1.
    if (!DescriptionDepuisJson(f.readAll(), QFileInfo(a[0]).absolutePath(), d, &erreur)) {
        inv.err << "error: " << erreur << Qt::endl;
        return 1;
    }
    TEncodageDecodage conversion;
    // Charset tables are loaded from the working folders before any text is encoded.
    conversion.Load(inv.ctx.folders.charsetFolder());
    TOptionsEncodage o;
    // A fixed --now replaces the clock with a lambda returning that instant; a seed makes every
    // random draw g % borne, so seed 7 with bound 5 always yields 2.
    if (maintenant.isValid())
        o.Horloge = [maintenant] { return maintenant; };
    if (graine)
        o.Hasard = [g = *graine](quint32 borne) { return g % borne; };
    std::unique_ptr<SecretStore> secrets;
    std::optional<TCancelLock> cl;
    // The Cancel-Lock comes from the secret store; if no secret can be kept the article is still
    // encoded, with a warning. secrets and cl live to the end of the function because o holds the
    // address of cl.
    if (verrou) {
        secrets = createSecretStore(inv.ctx);
        cl = TCancelLock::fromStore(*secrets);
        if (!cl->valid())
            inv.err << "warning: no Cancel-Lock secret could be kept; the article carries no Cancel-Lock" << Qt::endl;
        o.CancelLock = &*cl;
    }
    TArticleEncode r;
    // Encoding failures arrive as TMimeEncodeException and become exit code 1 with the exception's
    // message.
    try {
        r = EncoderArticle(d, &conversion, o);
    } catch (const TMimeEncodeException &e) {
        inv.err << "error: " << e.message() << Qt::endl;
        return 1;
    }
    // The summary goes to stderr, so stdout carries nothing but article bytes.
    inv.err << "header bytes: " << r.EnteteGenere << ", charset: " << (r.CharSet.isEmpty() ? QStringLiteral("none") : r.CharSet)
            << (r.MessageVide ? ", empty text" : "") << Qt::endl;

    // Without splitting there is a single piece, the whole article.
    QList<QByteArray> pieces{r.octets};
    // The size passed is decoupeKo × 1024 bytes, so --split-kb 2 gives 2048. With --now, 0 is
    // passed instead of the current deadline, leaving the fixed clock as the only time given.
    if (decoupeKo > 0)
        pieces = DecouperArticle(r.octets, decoupeKo * 1024,
                                 {o.Horloge(), maintenant.isValid() ? 0 : QDeadlineTimer::current().deadline()});
    // With no OUT each piece goes to stdout in turn; otherwise piece k goes to OUT.(k+1) when
    // splitting (OUT.1, OUT.2, …) or to OUT itself. A failed open, short write or failed flush
    // stops with 1, and earlier pieces stay written.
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
    // The piece count is reported only when splitting was asked for.
    if (decoupeKo > 0)
        inv.err << pieces.size() << " pieces" << Qt::endl;
    return 0;
}

// The article the composition window would send for this reply or new message: subject,
// References, destination, attribution, quote, signature and extra lines as it prepares them, the
// body typed after the prepared text. Printed, or with --post handed to the send queue and sent.
int compose(Invocation &inv)
{
    // Arguments come in any order; --reply takes two values and --new one, and when both appear
    // the later one sets the mode and the forum.
    QStringList a = inv.args;
    int mode = -1;
    QString nomForum, sujet;
    int numero = 0;
    std::optional<bool> flowed;
    QDateTime maintenant;
    std::optional<quint32> graine;
    bool poster = false, brouillon = false, sujetDonne = false;
    int timeout = 60;
    while (!a.isEmpty()) {
        const QString opt = a.takeFirst();
        // valeur moves the next argument into v and says whether there was one; when none is left
        // the whole condition fails and the option reaches the usage error.
        const auto valeur = [&a](QString &v) {
            if (a.isEmpty())
                return false;
            v = a.takeFirst();
            return true;
        };
        QString v;
        // --reply needs FORUM and a positive NUMBER; "0" or "abc" as NUMBER is a usage error.
        if (opt == QStringLiteral("--reply") && a.size() >= 2) {
            mode = mcReponse;
            nomForum = a.takeFirst();
            bool ok = false;
            numero = a.takeFirst().toInt(&ok);
            if (!ok || numero <= 0)
                return inv.usageError(QString::fromUtf8(kUsageCompose));
        } else if (opt == QStringLiteral("--new") && valeur(nomForum)) {
            mode = mcNouveau;
        } else if (opt == QStringLiteral("--subject") && valeur(sujet)) {
            sujetDonne = true;
        } else if (opt == QStringLiteral("--flowed") || opt == QStringLiteral("--no-flowed")) {
            // flowed stays empty unless one of the two flags is given, so the configured setting
            // applies by default; the later flag wins.
            flowed = opt == QStringLiteral("--flowed");
        } else if (opt == QStringLiteral("--now") && valeur(v)) {
            maintenant = QDateTime::fromString(v, Qt::ISODate);
            if (!maintenant.isValid())
                return inv.usageError(QString::fromUtf8(kUsageCompose));
        } else if (opt == QStringLiteral("--seed") && valeur(v)) {
            graine = v.toUInt();
        } else if (opt == QStringLiteral("--draft")) {
            brouillon = true;
        } else if (opt == QStringLiteral("--post")) {
            poster = true;
        } else if (opt == QStringLiteral("--timeout") && valeur(v)) {
            // Seconds; multiplied by 1000 for the queue's network delay below.
            timeout = v.toInt();
        } else {
            return inv.usageError(QString::fromUtf8(kUsageCompose));
        }
    }
    // Neither --reply nor --new was given.
    if (mode < 0)
        return inv.usageError(QString::fromUtf8(kUsageCompose));

    ToolRegistry r(inv);
    TUnForum *forum = r.forum(nomForum);
    if (!forum) {
        inv.err << "error: no forum " << nomForum << Qt::endl;
        return 1;
    }
    // A copy of the loaded options, or the defaults, so --flowed affects this run only.
    Options options = inv.ctx.options ? *inv.ctx.options : Options{};
    if (flowed)
        options.EnvoiFormatFlowed = *flowed;
    // Signatures and composition settings are built from these options; TComposition also takes
    // the registry and its encoding.
    TSignatures signatures(*r, &options);
    TComposition c(*r, r.encodage, &signatures);
    c.reglages = TReglagesComposition::depuis(options);

    TMonForum store(inv.ctx);
    TArticleSource source;
    // affichee and referencesStore tell Ouvrir whether the replied-to text is available and, when
    // it is not, which References to use.
    bool affichee = true;
    QString referencesStore;
    if (mode == mcReponse) {
        TUnMessageMem *m = r.storedMessage(store, *forum, numero);
        if (!m)
            return 1;
        QByteArray article;
        // With a stored body the whole article is parsed and becomes the source of the quote and
        // the headers.
        if (store.CorpsPresent(m) && store.LireCorps(m, article)) {
            source = TArticleSource::lire(article, r.encodage, QString());
        } else {
            // No body here: the quote says so and References come from the conversation.
            affichee = false;
            source.corpsCharge = false;
            // Only Subject, From and Message-ID are known without a body; the first two are
            // decoded from their stored raw form.
            source.entetes = {{QStringLiteral("Subject"), r.encodage.DecodeHeader(m->Sujet().toByteArray())},
                              {QStringLiteral("From"), r.encodage.DecodeHeader(m->Emetteur().toByteArray())},
                              {QStringLiteral("Message-ID"), QString::fromUtf8(m->MessageID())}};
            // References are rebuilt from the ancestors of numero in the stored conversation.
            referencesStore = QString::fromUtf8(store.conversations().ConstruireReferences(numero, false));
            // Ancestors the forum never stored stay in the message's own References.
            if (referencesStore.trimmed().isEmpty())
                referencesStore = QString::fromUtf8(m->References());
        }
        source.code = numero;
        source.message = m;
    }
    // Ouvrir prepares subject, destination, attribution, quote and signature; a new message gets
    // no source.
    c.Ouvrir(mode, forum, mode == mcReponse ? &source : nullptr, {}, referencesStore, affichee);
    // A missing name or address stops the run with the composition's own text, before standard
    // input is read.
    if (const QString manque = c.IdentiteManquante(); !manque.isEmpty()) {
        inv.err << "error: " << manque << Qt::endl;
        return 1;
    }
    // --subject replaces the prepared subject, even with an empty value.
    if (sujetDonne)
        c.Sujet = sujet;
    c.Brouillon = brouillon;
    // The whole of standard input is read and taken as UTF-8.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    // The typed text goes after what the window prepared (attribution and quote).
    c.Texte += QString::fromUtf8(in.readAll());

    TOptionsEncodage o;
    if (maintenant.isValid())
        o.Horloge = [maintenant] { return maintenant; };
    if (graine)
        o.Hasard = [g = *graine](quint32 borne) { return g % borne; };
    // Without a secret store the TCancelLock is built from an empty byte array; cl must outlive
    // Envoyer because o keeps its address.
    SecretStore *secrets = r->secretStore();
    const TCancelLock cl = secrets ? TCancelLock::fromStore(*secrets) : TCancelLock(QByteArray());
    o.CancelLock = &cl;

    // Only --post creates a send queue; without it Envoyer gets a null queue and the articles come
    // back in res.articles.
    std::unique_ptr<TMonEnvoiBis> q;
    if (poster) {
        q = std::make_unique<TMonEnvoiBis>(inv.ctx, *r, *r.dossiers);
        configurerQueue(inv, *q, *r);
        q->setActive(true);
        // Seconds to milliseconds: the default 60 gives 60000.
        q->DelaiReseau = timeout * 1000;
    }
    // The queue's next entry number before sending marks where this run's entries start.
    const int avant = q ? q->NewNumber() : 0;
    const TComposition::Resultat res = c.Envoyer(true, q.get(), inv.ctx.asker, o);
    if (!res.ok) {
        inv.err << "error: " << (res.message.isEmpty() ? QStringLiteral("the message was not sent") : res.message) << Qt::endl;
        return 1;
    }
    // Without --post every encoded article is printed in order and nothing is queued.
    if (!q) {
        for (const QByteArray &b : res.articles)
            writeOut(b);
        std::fflush(stdout);
        return 0;
    }
    // A draft goes to the drafts folder and is not delivered.
    if (brouillon) {
        inv.out << "stored in the drafts folder" << Qt::endl;
        return 0;
    }
    // The queue is set online only now, so delivery happens in livrer.
    q->setEnLigne(true);
    QList<QPair<int, int>> resultats;
    livrer(inv, *q, 0, &resultats);
    // Entries numbered below avant were queued before this run and do not count; any entry of this
    // run that was not reEnvoye makes the exit code 1.
    for (const auto &e : resultats)
        if (e.first >= avant && e.second != reEnvoye)
            return 1;
    // An empty result list also counts as failure.
    return resultats.isEmpty() ? 1 : 0;
}

// Cancels a stored message on its server through the send queue; the message is marked deleted
// only after the queue reports the cancel sent.
int cancel(Invocation &inv)
{
    QStringList a = inv.args;
    bool force = false;
    int timeout = 60;
    // Options come first, up to the first argument not starting with "--".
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
    // value(1) is an empty string when NUMBER is missing, which fails toInt, so a missing or bad
    // number and a wrong count all give the usage error.
    const int numero = a.value(1).toInt(&numeroOk);
    if (a.size() != 2 || !numeroOk || numero <= 0)
        return inv.usageError(QString::fromUtf8(kUsageCancel));

    ToolRegistry r(inv);
    TUnForum *forum = r.forum(a[0]);
    // Only forums of a news server qualify: server numbers from 1 up to below kServeurMessages;
    // local folders, at kServeurMessages and above, are refused.
    if (!forum || forum->Serveur <= 0 || forum->Serveur >= TDossiersLocaux::kServeurMessages) {
        inv.err << "error: no forum of a news server " << a[0] << Qt::endl;
        return 1;
    }
    TMonForum store(inv.ctx);
    store.Ouvrir(*r, forum->Numero);
    if (!store.estCharge()) {
        inv.err << "error: the forum's files could not be read" << Qt::endl;
        return 1;
    }
    TUnMessageMem *m = store.MessageSelonNumero(numero);
    // The message must be in the normal state and carry a Message-ID, since the cancel names it as
    // its target.
    if (!m || m->Etat != emNormal || m->MessageID().isEmpty()) {
        inv.err << "error: no message " << numero << " in " << forum->Nom << Qt::endl;
        return 1;
    }
    // PreparerAnnulation builds the cancel for this message at the context's current time and
    // decides whether the user owns it.
    TPreparationAnnulation prep = PreparerAnnulation(*r, r.encodage, *forum, *m, inv.ctx.now());
    if (!prep.erreur.isEmpty()) {
        inv.err << "error: " << prep.erreur << Qt::endl;
        return 1;
    }
    const bool proprietaire = prep.proprietaire;
    // Another user's message is refused unless --force is given.
    if (!proprietaire && !force) {
        inv.err << rs("[princ24]Impossible de supprimer le message : il ne vous appartient pas") << Qt::endl;
        return 1;
    }
    SecretStore *secrets = r->secretStore();
    const TCancelLock cl = secrets ? TCancelLock::fromStore(*secrets) : TCancelLock(QByteArray());
    // Without a valid Cancel-Lock the cancel still goes out, only with a warning.
    if (!cl.valid())
        inv.err << "warning: no Cancel-Lock secret; a server that requires a Cancel-Key will not act on this cancel"
                << Qt::endl;
    // an refers into prep, which lives until the function returns.
    const TAnnulation &an = prep.annulation;
    QByteArray article;
    try {
        article = ConstruireAnnulation(an, &cl);
    } catch (const TMimeEncodeException &e) {
        inv.err << "error: " << e.message() << Qt::endl;
        return 1;
    }

    // Through the send queue like every article: a cancel that cannot go now stays queued.
    TMonEnvoiBis q(inv.ctx, *r, *r.dossiers);
    q.setActive(true);
    q.DelaiReseau = timeout * 1000;
    bool envoye = false;
    // The queue may report several cancels; envoye turns true once one targets an.Cible and then
    // stays true.
    QObject::connect(&q, &TMonEnvoiBis::OnAnnulationEnvoyee, &q, [&](int, const QByteArray &cible) {
        envoye = envoye || cible == an.Cible;
    });
    // Enqueue returns 0 when the cancel could not be queued, otherwise its entry number, used for
    // delivery and in the error below.
    const int entree = q.Enqueue(forum->Numero, an.Sujet, article, an.MessageID);
    if (entree == 0) {
        inv.err << "error: the cancel could not be queued" << Qt::endl;
        return 1;
    }
    q.setEnLigne(true);
    livrer(inv, q, entree, nullptr, false);
    if (!envoye) {
        // If the entry is still found in the queue, its number is printed so the cancel can go out
        // later.
        inv.err << "error: the cancel was not sent" << (q.Find(entree) ? QStringLiteral("; it stays queued as %1").arg(entree) : QString())
                << Qt::endl;
        return 1;
    }
    // Deleted only now that the server has the cancel.
    m->Supprime = true;
    // The cancelled message is also marked read.
    store.MarquerLu(m, true);
    // Fermer saves the forum; a failure here leaves the cancel already on the server.
    if (!store.Fermer()) {
        inv.err << "error: the forum could not be saved" << Qt::endl;
        return 1;
    }
    inv.out << "cancelled " << QString::fromUtf8(an.Cible) << " by " << QString::fromUtf8(an.MessageID) << "\n";
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("compose", kUsageCompose, compose);
VOSTREL_TOOL_COMMAND("encode", kUsageEncode, encode);
VOSTREL_TOOL_COMMAND("cancel", kUsageCancel, cancel);
VOSTREL_TOOL_COMMAND("set-identity", kUsageIdentite, setIdentity);
VOSTREL_TOOL_COMMAND("set-mail", kUsageCourrier, setMail);

} // namespace vostrel::tool
