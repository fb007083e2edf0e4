/*
 * Turns a chosen appearance into the shared style sheet and reads quote colours back from it.
 * SelectionneApparence matches the requested name against listeApparences, prepends a warning
 * comment, writes the lines over style.css and ends by calling AppliquerRegleCitation. That
 * function parses the written sheet for per-level colour blocks and may append the citation rule.
 * Failures go through echec.
 */
#include "display/page/Apparences.h"

#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace vostrel {

namespace {
const QString kExtension = QStringLiteral(".cssvl");
const QString kFichierDefaut = QStringLiteral("style-init.xxx");
// Its presence anywhere in the sheet stops AppliquerRegleCitation from appending the rule again.
const QString kRegle = QStringLiteral("#lemessage #lemessage3");

// Default quote colours, 0x00BBGGRR.
constexpr CouleursCitation kCouleursDefaut = {0x000080, 0x008000, 0x008080, 0x800080, 0x808000,
                                              0x8000FF, 0x00FF00, 0xFF00FF, 0xFFFF00, 0x800000};

QString feuilleStyle(const AppContext &ctx)
{
    return ctx.folders.smileysFolder() + QStringLiteral("style.css");
}

// The file's lines (CR LF, LF or CR ends); nullopt-like false when it cannot be read.
bool lireLignes(const QString &chemin, QStringList &lignes)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The alternation tries CR LF first, so it counts as one break; a trailing line end leaves one
    // empty last element, removed below: "a\r\nb\r\n" gives "a", "b".
    lignes = fromSystemBytes(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lignes.isEmpty() && lignes.last().isEmpty())
        lignes.removeLast();
    return true;
}

bool ecrireLignes(const QString &chemin, const QStringList &lignes)
{
    // Every line, the last included, ends in CR LF, and the text is written as UTF-8.
    return replaceFile(chemin, (lignes.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

void echec(AppContext &ctx, const QString &texte)
{
    // With no notifier, a failure is neither logged nor shown, though the caller still gets false.
    if (ctx.notifier) {
        ctx.notifier->debugLog(QStringLiteral("SelectionneApparence"), texte);
        ctx.notifier->error(texte);
    }
}
} // namespace

QString nomApparenceDefaut()
{
    return rs("[local09]{par défaut}");
}

QStringList listeApparences(const AppContext &ctx, bool avecDefaut)
{
    QStringList noms;
    if (avecDefaut)
        noms << nomApparenceDefaut();
    const QStringList fichiers =
        QDir(ctx.folders.configFolder).entryList({QStringLiteral("*") + kExtension}, QDir::Files, QDir::NoSort);
    for (const QString &f : fichiers)
        if (f.endsWith(kExtension))  // the filter ignores case, the extension does not
            noms << f.chopped(kExtension.size());
    return noms;
}

bool SelectionneApparence(AppContext &ctx, const QString &nom, bool stocker)
{
    // The name picks one of the listed files: it never makes a path of its own.
    QString fichier, choisi;
    // The first listed name equal ignoring case wins, and choisi keeps that file's own spelling,
    // which is what gets stored.
    if (nom.compare(nomApparenceDefaut(), Qt::CaseInsensitive) == 0) {
        fichier = kFichierDefaut;
        choisi = nomApparenceDefaut();
    } else {
        for (const QString &n : listeApparences(ctx, false))
            if (n.compare(nom, Qt::CaseInsensitive) == 0) {
                fichier = n + kExtension;
                choisi = n;
                break;
            }
    }
    if (fichier.isEmpty()) {
        echec(ctx, rsf("[styles04]Apparence inconnue : %s", {nom}));
        return false;
    }
    QStringList lignes;
    if (!lireLignes(ctx.folders.configFolder + fichier, lignes)) {
        echec(ctx, rsf("[styles05]Impossible de lire le fichier %s", {QString(ctx.folders.configFolder + fichier)}));
        return false;
    }
    // An empty file writes and stores nothing, yet still reaches the citation step and returns
    // true.
    if (!lignes.isEmpty()) {
        lignes.prepend(QStringLiteral("/* ")
                       + rsf("[princ106]ATTENTION : ne modifier pas ce fichier manuellement : il est généré automatiquement "
                             "par Vostrel.\r\nPour modifier manuellement le style, éditer le fichier \"%s\" puis "
                             "sélectionnez le dans le menu \"Configuration\\Apparence des messages\".",
                             {choisi})
                       + QStringLiteral(" */"));
        if (!QDir().mkpath(ctx.folders.smileysFolder()) || !ecrireLignes(feuilleStyle(ctx), lignes)) {
            echec(ctx, rsf("[styles06]Impossible d'écrire le fichier %s", {feuilleStyle(ctx)}));
            return false;
        }
        if (stocker && ctx.config)
            ctx.config->writeString(QStringLiteral("Init"), QStringLiteral("StyleSelectionne"), choisi);
    }
    AppliquerRegleCitation(ctx);
    return true;
}

CouleursCitation AppliquerRegleCitation(AppContext &ctx)
{
    CouleursCitation couleurs = kCouleursDefaut;
    QStringList lignes;
    if (!lireLignes(feuilleStyle(ctx), lignes))
        return couleurs;
    // "color" must start the line or follow a tab or blank, so "background-color:" does not match.
    static const QRegularExpression propriete(QStringLiteral("(?:^|[\t ])color[\t :]"),
                                              QRegularExpression::CaseInsensitiveOption);
    bool regle = false;
    // -1 means outside any block; a four-character line such as "#X3{" opens block 3, and any line
    // holding "}" closes it, so a property on that line is not read.
    int niveau = -1;
    for (const QString &l : lignes) {
        if (l.contains(kRegle)) {
            regle = true;
        } else if (l.size() == 4 && l.startsWith(QStringLiteral("#X")) && l[2].isDigit() && l[3] == u'{') {
            niveau = l[2].digitValue();
        } else if (l.contains(u'}')) {
            niveau = -1;
        } else if (niveau >= 0) {
            const QRegularExpressionMatch m = propriete.match(l);
            if (!m.hasMatch())
                continue;
            const QString valeur = l.mid(m.capturedEnd()).left(100);
            const qsizetype diese = valeur.indexOf(u'#');
            // Only blocks 0 to 8 are read, so the tenth colour keeps its default.
            if (diese < 0 || niveau > 8)
                continue;
            bool ok = false;
            // Up to six hex digits, padded right with '0': "#abc" reads 0xABC000. A non-hex
            // character, as in "#12;", makes ok false and the default stays. The swap gives
            // BBGGRR: 0x1A2B3C becomes 0x3C2B1A.
            const uint32_t rgb = valeur.mid(diese + 1, 6).leftJustified(6, u'0').toUInt(&ok, 16);
            if (ok)
                couleurs[size_t(niveau)] = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        }
    }
    // The whole sheet is rewritten with the rule; a failed write is only logged, and the returned
    // colours are unaffected.
    if (ctx.options && ctx.options->CitationNormale && !regle) {
        lignes << QStringLiteral("/* Ajout par Vostrel : gestion caractère citation */")
               << kRegle + QStringLiteral(" DIV{border:none; padding-left : 0px}");
        if (!ecrireLignes(feuilleStyle(ctx), lignes) && ctx.notifier)
            ctx.notifier->debugLog(QStringLiteral("SelectionneApparence"), feuilleStyle(ctx));
    }
    return couleurs;
}

} // namespace vostrel
