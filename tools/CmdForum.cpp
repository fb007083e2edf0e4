// Forum store commands: dump-forum, integrate, write-journal, put-body, get-body, purge.
// FORUM is the forum's file base: the server folder and the forum's safe name, e.g.
// Donnees/Serveur-1/fr.comp.test (its files are that base + "-var.vrx", ...; bodies in base + "/").
#include "ToolCommand.h"

#include "shell/DateUtil.h"
#include "shell/DurableFile.h"
#include "store/GestionFichierMessage.h"
#include "store/JournalSynchro.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace vostrel::tool {

namespace {

// Accepts either the forum's base or one of its two files: a trailing "-var.vrx" is dropped, then
// a trailing "-fix.vrx", so "fr.comp.test-var.vrx" becomes "fr.comp.test". A relative result is
// appended to workRoot as a plain string join, then cleaned by QDir::cleanPath.
ForumFichiers fichiersDe(const Invocation &inv, QString base)
{
    for (const char *suffixe : {"-var.vrx", "-fix.vrx"})
        if (base.endsWith(QString::fromUtf8(suffixe)))
            base.chop(int(qstrlen(suffixe)));
    if (QFileInfo(base).isRelative())
        base = inv.ctx.folders.workRoot + base;
    return ForumFichiers{QDir::cleanPath(base)};
}

// Every command here opens the store through this in-memory descriptor: forum number 1 on server
// 1, subscribed. purge adds its own storage settings on top before opening.
TUnForum forumOutil()
{
    TUnForum f;
    f.Numero = 1;
    f.Serveur = 1;
    f.Abonne = true;
    return f;
}

// Bit i of drapeaux1 maps to noms1[i] for bits 0 to 7, and bit i of drapeaux2 maps to noms2[i] for
// bits 0 to 4. Higher bits of drapeaux2 are not printed. For example, drapeaux1 = 5 (bits 0 and 2)
// gives "Suivi,Lu", and a message with no bit set prints "-".
QByteArray nomsDrapeaux(const TUnMessageMem &m)
{
    static const char *const noms1[] = {"Suivi", "Charge", "Lu", "MultiForum", "Supprime", "ToutLu", "LuAuto", "SujetModifie"};
    static const char *const noms2[] = {"AvecPiecesJointes", "Marque", "Remplace", "DrapeauSupplementaire", "Proprietaire"};
    QByteArrayList noms;
    for (int i = 0; i < 8; ++i)
        if (m.drapeaux1() & (1 << i))
            noms << noms1[i];
    for (int i = 0; i < 5; ++i)
        if (m.drapeaux2() & (1 << i))
            noms << noms2[i];
    return noms.isEmpty() ? QByteArray("-") : noms.join(',');
}

// Builds one dump line: the message number, then tab-separated key=value fields in a fixed order.
// The date is printed with six decimals because it is a fractional day count. Text fields are
// copied byte for byte.
QByteArray ligneVidage(const TUnMessageMem &m)
{
    QByteArray l = QByteArray::number(m.Numero);
    auto champ = [&l](const char *nom, const QByteArray &valeur) { l.append('\t').append(nom).append('=').append(valeur); };
    champ("pere", QByteArray::number(m.Pere));
    champ("origine", QByteArray::number(m.Origine));
    champ("date", QByteArray::number(m.Date, 'f', 6));
    champ("lignes", QByteArray::number(m.NbLigne));
    champ("taille", QByteArray::number(m.Taille));
    champ("fils", QByteArray::number(m.NbFils));
    // The low byte of IP is printed first, so IP 0x0100007F prints as 127.0.0.1.
    champ("ip", QByteArray::number(m.IP & 255) + '.' + QByteArray::number((m.IP >> 8) & 255) + '.'
                    + QByteArray::number((m.IP >> 16) & 255) + '.' + QByteArray::number(m.IP >> 24));
    champ("entete", QByteArray::number(m.TailleEntete));
    champ("etat", QByteArray::number(m.Etat));
    champ("flags", nomsDrapeaux(m));
    champ("id", m.MessageID().toByteArray());
    champ("sujet", m.Sujet().toByteArray());
    champ("de", m.Emetteur().toByteArray());
    champ("refs", m.References().toByteArray());
    return l;
}

// Writes the bytes to stdout with no text conversion and flushes at once, so a body or dump passes
// through unchanged.
void ecrireSortie(const QByteArray &octets)
{
    std::fwrite(octets.constData(), 1, size_t(octets.size()), stdout);
    std::fflush(stdout);
}

// If stdin cannot be opened, the result is empty. put-body then reports a missing body, and
// write-journal sees no entries.
QByteArray lireEntree()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

// A date as days since 1899-12-30 ("45366.5") or as ISO text.
bool lireDate(const QString &texte, double &jours)
{
    // A plain number is taken as the day count as it stands, so "45366.5" gives 45366.5. Only when
    // that parse fails is the text handed to dates::parseText.
    bool ok = false;
    jours = texte.toDouble(&ok);
    if (ok)
        return true;
    if (auto d = dates::parseText(texte)) {
        jours = dates::toDays(*d);
        return true;
    }
    return false;
}

// Prints one line per message index, then a summary line. An index for which MessageSelonIndice
// gives null is skipped but still counted in "messages=". If the store does not load, the exit
// code is 1 and nothing is printed here.
int dumpForum(Invocation &inv)
{
    if (inv.args.size() != 1)
        return inv.usageError(QStringLiteral("dump-forum FORUM"));
    TUnForum forum = forumOutil();
    TMonForum store(inv.ctx);
    // This must be set before Ouvrir so that opening the dump leaves the forum's files as they
    // were.
    store.LectureSeule = true;
    store.Ouvrir(&forum, fichiersDe(inv, inv.args[0]));
    if (!store.estCharge())
        return 1;
    QByteArray out;
    for (int i = 0; i < store.count(); ++i)
        if (const TUnMessageMem *m = store.MessageSelonIndice(i))
            out.append(ligneVidage(*m)).append('\n');
    out.append("messages=" + QByteArray::number(store.count()) + " nonlus=" + QByteArray::number(store.NbNonLu()) + '\n');
    ecrireSortie(out);
    return 0;
}

// The handler is installed before Ouvrir, so every call it receives is counted, whether during the
// open or during the close. The counts are printed only after Fermer succeeds.
int integrer(Invocation &inv)
{
    if (inv.args.size() != 1)
        return inv.usageError(QStringLiteral("integrate FORUM"));
    TUnForum forum = forumOutil();
    TMonForum store(inv.ctx);
    int nouveaux = 0, charges = 0, supprimes = 0;
    // Each comparison adds 0 or 1. The handler returns false for every message.
    store.OnIntegreMessageSynchro = [&](TUnMessageMem &, TIntegreMessageSynchro info) {
        nouveaux += info == imsNouveau;
        charges += info == imsCharge;
        supprimes += info == imsSupprime;
        return false;
    };
    store.Ouvrir(&forum, fichiersDe(inv, inv.args[0]));
    if (!store.estCharge())
        return 1;
    // Taken between the open and the close, so "avant" is the count before synchronisation, while
    // "apres" is NbTotal once Fermer has run.
    const int avant = store.NbMessageAvantSynchro;
    if (!store.Fermer())
        return 1;
    inv.out << "avant=" << avant << " apres=" << store.NbTotal() << " nouveaux=" << nouveaux << " charges=" << charges
            << " supprimes=" << supprimes << Qt::endl;
    return 0;
}

// Reads entries in the form "N <num> lu=<0|1> date=<days> taille=<n> lignes=<n> id=<..> refs=<..>
// racine=<..> sujet=<..> de=<..>", "C <num> ip=<n>" or "D <num>", one per line, and appends them.
int ecrireJournal(Invocation &inv)
{
    QStringList args = inv.args;
    // --old may appear anywhere among the arguments. It selects the synSyn journal and passes
    // false as the last argument of each writer; without it the synVrx journal is used and true is
    // passed.
    const bool ancien = args.removeAll(QStringLiteral("--old")) > 0;
    if (args.size() != 1)
        return inv.usageError(QStringLiteral("write-journal [--old] FORUM < entries"));
    const ForumFichiers ff = fichiersDe(inv, args[0]);
    const QString chemin = ancien ? ff.synSyn() : ff.synVrx();
    // The records of a save cut short, or of a journal set aside by an opening, are kept.
    if (!journal::reunirFichier(chemin)) {
        inv.err << "error: the journal could not be written: " << chemin << Qt::endl;
        return 1;
    }
    // A journal that does not exist yet leaves the bytes empty, so the header check below fails
    // and a fresh header with last number 0 is used.
    QByteArray journalOctets;
    if (QFileInfo::exists(chemin)) {
        QFile f(chemin);
        if (!f.open(QIODevice::ReadOnly)) {
            inv.err << "error: the journal could not be read: " << chemin << Qt::endl;
            return 1;
        }
        journalOctets = f.readAll();
    }
    int32_t dernier = 0;
    // When the existing bytes have no readable header, they are replaced wholesale by a new header
    // before any entry is appended.
    if (!journal::lireEntete(journalOctets, dernier))
        journalOctets = journal::entete(0);
    // Each entry is appended to the in-memory bytes only. A bad line exits with code 2 before
    // replaceFile runs, so the file on disk is left unchanged.
    for (const QByteArray &ligne : lireEntree().split('\n')) {
        if (ligne.trimmed().isEmpty())
            continue;
        const QList<QByteArray> mots = ligne.split(' ');
        // The number is the second word. A missing or non-numeric word gives 0.
        const int32_t numero = mots.value(1).toInt();
        if (ligne.startsWith("C ")) {
            // The third word loses its first three characters (the "ip=" prefix) and is read as
            // unsigned. For example, "C 12 ip=16777343" stores 16777343 for message 12.
            journal::ecrireCorps(journalOctets, numero, mots.value(2).mid(3).toUInt(), !ancien);
        } else if (ligne.startsWith("D ")) {
            journal::ecrireDisparu(journalOctets, numero, !ancien);
        } else if (ligne.startsWith("N ")) {
            // Fields in a fixed order; the texts may hold blanks, so each runs to the next key.
            static const char *const cles[] = {" lu=", " date=", " taille=", " lignes=", " id=", " refs=", " racine=", " sujet=", " de="};
            QByteArray valeurs[9];
            // pos moves past each key found, so the keys must appear in the order of cles.
            qsizetype pos = 0;
            for (int i = 0; i < 9; ++i) {
                const qsizetype debut = ligne.indexOf(cles[i], pos);
                if (debut < 0) {
                    inv.err << "bad entry: " << ligne << Qt::endl;
                    return 2;
                }
                pos = debut + qsizetype(qstrlen(cles[i]));
                // A value ends where the next key starts, and the last key (" de=") runs to the
                // end of the line. For example, " sujet=a b de=c d" gives sujet "a b" and de "c
                // d". When the next key is absent, the value runs to the end of the line and the
                // next pass reports the bad entry.
                const qsizetype fin = i < 8 ? ligne.indexOf(cles[i + 1], pos) : ligne.size();
                valeurs[i] = ligne.mid(pos, (fin < 0 ? ligne.size() : fin) - pos);
            }
            journal::TNouvelArticle a;
            a.Numero = numero;
            // Only the exact value "1" marks the article as read.
            a.DejaLu = valeurs[0] == "1";
            a.Date = valeurs[1].toDouble();
            a.Taille = valeurs[2].toInt();
            a.NbLigne = valeurs[3].toInt();
            a.MessageID = valeurs[4];
            a.References = valeurs[5];
            a.Racine = valeurs[6];
            a.Sujet = valeurs[7];
            a.Emetteur = valeurs[8];
            journal::ecrireNouveau(journalOctets, a, !ancien);
        } else {
            inv.err << "bad entry: " << ligne << Qt::endl;
            return 2;
        }
        // The header's last number becomes the largest number seen, counting C and D entries as
        // well as N entries.
        dernier = std::max(dernier, numero);
    }
    // The header is updated once, after all entries have been appended.
    journal::majEntete(journalOctets, dernier);
    // Old or new, never both: a .bak beside a journal is read with it, and here it would hold every
    // entry of the new journal a second time (a deletion and the reply that brings the message back,
    // read twice, end deleted).
    if (!replaceFile(chemin, journalOctets)) {
        inv.err << "error: the journal could not be written: " << chemin << Qt::endl;
        return 1;
    }
    return 0;
}

int putBody(Invocation &inv)
{
    double date = 0;
    // The date is checked before the number, and both failures print the same usage text.
    if (inv.args.size() != 3 || !lireDate(inv.args[2], date))
        return inv.usageError(QStringLiteral("put-body FORUM NUMBER DATE < body"));
    bool numeroOk = false;
    const int numero = inv.args[1].toInt(&numeroOk);
    if (!numeroOk || numero <= 0)
        return inv.usageError(QStringLiteral("put-body FORUM NUMBER DATE < body"));
    const QByteArray octets = lireEntree();
    // An empty stdin is refused, so an empty body is never written.
    if (octets.isEmpty()) {
        inv.err << "error: no body on the standard input" << Qt::endl;
        return 1;
    }
    TGestionFichierMessage corps(inv.ctx.notifier);
    // Bodies live in the forum's body folder, taken from the resolved base.
    corps.setDossier(fichiersDe(inv, inv.args[0]).dossierCorps());
    if (!corps.Ecrire(numero, date, octets)) {
        inv.err << "error: the body could not be written in " << corps.dossier() << Qt::endl;
        return 1;
    }
    return 0;
}

// Reads the body stored under NUMBER and DATE and copies it to stdout unchanged. The number is
// read with toInt and no check, so a non-numeric argument is passed as 0.
int getBody(Invocation &inv)
{
    double date = 0;
    if (inv.args.size() != 3 || !lireDate(inv.args[2], date))
        return inv.usageError(QStringLiteral("get-body FORUM NUMBER DATE > body"));
    TGestionFichierMessage corps(inv.ctx.notifier);
    corps.setDossier(fichiersDe(inv, inv.args[0]).dossierCorps());
    QByteArray octets;
    if (!corps.Lire(inv.args[1].toInt(), date, octets)) {
        inv.err << "no body" << Qt::endl;
        return 1;
    }
    ecrireSortie(octets);
    return 0;
}

int purger(Invocation &inv)
{
    QStringList args = inv.args;
    // Both flags are removed wherever they appear, so exactly FORUM and DAYS must remain.
    const bool garderSuivi = args.removeAll(QStringLiteral("--keep-followed")) > 0;
    const bool supprimerNonLu = args.removeAll(QStringLiteral("--delete-unread")) > 0;
    bool ok = false;
    // value(1) yields an empty string when DAYS is absent, so ok stays false and the usage error
    // is returned.
    const int jours = args.value(1).toInt(&ok);
    if (args.size() != 2 || !ok)
        return inv.usageError(QStringLiteral("purge FORUM DAYS [--keep-followed] [--delete-unread]"));
    TUnForum forum = forumOutil();
    // The retention settings go on the descriptor before Ouvrir, which is where the store picks
    // them up.
    forum.JoursStockage = jours;
    forum.GarderSuivi = garderSuivi;
    forum.SupprimerNonLu = supprimerNonLu;
    TMonForum store(inv.ctx);
    int purges = 0;
    // Keeps the count from the last purge notification. It stays 0 if none arrives.
    store.OnApresPurgeForum = [&purges](TUnForum &, int n, bool &) { purges = n; };
    store.Ouvrir(&forum, fichiersDe(inv, args[0]));
    // Fermer runs only when the store loaded; either failure gives exit code 1 with no summary.
    if (!store.estCharge() || !store.Fermer())
        return 1;
    inv.out << "purges=" << purges << " restants=" << store.NbTotal() << Qt::endl;
    return 0;
}

} // namespace

// Each usage text here is the same string its handler passes to usageError.
VOSTREL_TOOL_COMMAND("dump-forum", "dump-forum FORUM", dumpForum);
VOSTREL_TOOL_COMMAND("integrate", "integrate FORUM", integrer);
VOSTREL_TOOL_COMMAND("write-journal", "write-journal [--old] FORUM < entries", ecrireJournal);
VOSTREL_TOOL_COMMAND("put-body", "put-body FORUM NUMBER DATE < body", putBody);
VOSTREL_TOOL_COMMAND("get-body", "get-body FORUM NUMBER DATE > body", getBody);
VOSTREL_TOOL_COMMAND("purge", "purge FORUM DAYS [--keep-followed] [--delete-unread]", purger);

} // namespace vostrel::tool
