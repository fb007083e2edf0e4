/*
 * Builds the default column layout, turns each column into one configuration value and back, and
 * loads and saves the five layouts in section "Init". It also maps a template to the sort key it
 * names. Layout k uses keys ending in "_k", and layout 0 has no suffix. Layouts from 1 up only
 * count once their "SectionDefinie_k" flag has been written by EnregistrerDisposition, and
 * ChargerDisposition checks that flag first. The encoder and decoder share one convention: "|" is
 * doubled inside texts, and proteger puts one space round each text, which sansBlancBord strips
 * again.
 */
#include "display/tree/DispositionColonnes.h"

#include "shell/ConfigStore.h"

#include <QStringList>

namespace vostrel {

TConfigGestion TConfigGestion::parDefaut()
{
    TConfigGestion c;
    static const char *const titres[kNbColonnes] = {"", "", "", "Message", "Auteur", "Date", "ID", "Taille", "Fils",
                                                    "IP", "En-tête", "MessageID", "Message + Auteur", "", "", "", "", "", ""};
    static const char *const modeles[kNbColonnes] = {"", "", "", "[SUJET]", "[NOM]", "[DATE]", "[ID]", "[TAILLE]",
                                                     "[NBFILS]", "[IP]", "[TAILLEENTETE]", "[IDNEWS]",
                                                     "[SUJET] ([NOM])", "", "", "", "", "", ""};
    static const int largeurs[kNbColonnes] = {20, 20, 20, 300, 150, 110, 60, 60, 40, 90, 60, 200, 300, 80, 80, 80, 80, 80, 80};
    for (int i = 0; i < kNbColonnes; ++i) {
        TUneColonne &col = c.Colonnes[size_t(i)];
        col.Titre = QString::fromUtf8(titres[i]);
        col.Modele = QString::fromUtf8(modeles[i]);
        col.Largeur = largeurs[i];
        col.Position = i;
        // Columns 0 to 9 start visible, and 10 and up start hidden.
        col.Visible = i <= 9;
        // Only columns 9 and 10 default to right alignment (1); every other column is
        // left-aligned.
        col.Alignement = (i == 9 || i == 10) ? 1 : 0;
    }
    return c;
}

namespace {
// Doubling "|" lets champs read it back as one character. Only one padding space is added per
// side, so sansBlancBord removes that one and a title's own edge spaces survive: " a" is stored as
// "  a " and read back as " a".
QString proteger(const QString &s)
{
    QString t = s;
    t.replace(QLatin1Char('|'), QStringLiteral("||"));
    return QLatin1Char(' ') + t + QLatin1Char(' ');
}

// Splits on single "|", a doubled one standing for itself.
QStringList champs(const QString &v)
{
    // Example: "12|a||b|c" gives "12", "a|b" and "c". The last field is always added, so n single
    // bars give n + 1 fields and an empty value gives one empty field.
    QStringList out;
    QString courant;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('|')) {
            if (i + 1 < v.size() && v[i + 1] == QLatin1Char('|')) {
                courant += QLatin1Char('|');
                ++i;
                continue;
            }
            out << courant;
            courant.clear();
        } else {
            courant += v[i];
        }
    }
    out << courant;
    return out;
}

QString sansBlancBord(QString s)
{
    if (s.startsWith(QLatin1Char(' ')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

// Layout 0 reads plain keys such as "Section3"; layout 2 reads "Section3_2".
QString suffixe(int k)
{
    return k == 0 ? QString() : QStringLiteral("_") + QString::number(k);
}
} // namespace

QString encoderColonne(const TUneColonne &c)
{
    QString v = QString::number(c.Largeur) + QLatin1Char('|') + QString::number(c.Position) + QLatin1Char('|')
                + (c.Visible ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('|') + proteger(c.Titre) + QLatin1Char('|')
                + proteger(c.Modele) + QLatin1Char('|') + QString::number(c.Alignement);
    while (v.endsWith(QLatin1Char(' ')))
        v.chop(1);
    return v;
}

void decoderColonne(const QString &valeur, int index, TUneColonne &c)
{
    // Columns 0 to 2 are the picture columns, and a stored width is never applied to them.
    const bool icone = index <= 2;
    // A bare width such as "150" only sets Largeur. A non-number or a width below 1 leaves c as it
    // was.
    if (valeur.count(QLatin1Char('|')) < 4) {
        bool ok = false;
        const int l = valeur.trimmed().toInt(&ok);
        if (ok && l >= 1 && !icone)
            c.Largeur = l;
        return;
    }
    const QStringList f = champs(valeur);
    // Four bars that are all doubled pass the count above but split into fewer than five fields,
    // so such a value changes nothing.
    if (f.size() < 5)
        return;
    bool ok = false;
    const int l = f[0].trimmed().toInt(&ok);
    if (ok && l >= 1 && !icone)
        c.Largeur = l;
    // ok is reused here, so a position that is not a number leaves c.Position as it was.
    const int p = f[1].trimmed().toInt(&ok);
    if (ok)
        c.Position = p;
    // Any visible field other than "1" hides the column.
    c.Visible = f[2].trimmed() == QLatin1String("1");
    c.Titre = sansBlancBord(f[3]);
    c.Modele = sansBlancBord(f[4]);
    // The alignment field may be missing. A value outside 0 to 2 keeps the current alignment.
    if (f.size() > 5) {
        const int a = f[5].trimmed().toInt(&ok);
        if (ok && a >= 0 && a <= 2)
            c.Alignement = uint8_t(a);
    }
}

bool ChargerDisposition(const ConfigStore &config, int k, TConfigGestion &c)
{
    const QString init = QStringLiteral("Init");
    // Layout 0 always loads. A later layout loads only when its flag is set; otherwise c is left
    // untouched.
    if (k >= 1 && !config.readBool(init, QStringLiteral("SectionDefinie_") + QString::number(k), false))
        return false;
    const QString s = suffixe(k);
    for (int i = 0; i < TConfigGestion::kNbColonnes; ++i) {
        const QString cle = QStringLiteral("Section") + QString::number(i) + s;
        // A missing column key keeps c's value for that column, so callers fill c with defaults
        // first.
        if (config.hasKey(init, cle))
            decoderColonne(config.readString(init, cle, QString()), i, c.Colonnes[size_t(i)]);
        // A "-FR" title replaces the decoded title only when it is wrapped in double quotes, and
        // the quotes are stripped. A value without both quotes is ignored.
        const QString titreFr = config.readString(init, QStringLiteral("Section") + QString::number(i) + QStringLiteral("-FR") + s, QString());
        if (titreFr.size() >= 2 && titreFr.startsWith(QLatin1Char('"')) && titreFr.endsWith(QLatin1Char('"')))
            c.Colonnes[size_t(i)].Titre = titreFr.mid(1, titreFr.size() - 2);
    }
    // An out-of-range main column keeps c's value.
    const int principale = config.readInteger(init, QStringLiteral("MainColumn") + s, c.ColonnePrincipale);
    if (principale >= 0 && principale < TConfigGestion::kNbColonnes)
        c.ColonnePrincipale = principale;
    const int tri = config.readInteger(init, QStringLiteral("VirtualTVTri") + s, c.ColonneTri);
    // An out-of-range sort column falls back to column 6, not to c's value.
    c.ColonneTri = (tri >= 0 && tri < TConfigGestion::kNbColonnes) ? tri : 6;
    // Stored 0 means ascending. The default passed in is c's own direction in the same encoding,
    // so a missing key keeps it.
    c.TriCroissant = config.readInteger(init, QStringLiteral("VirtualTVDirection") + s, c.TriCroissant ? 0 : 1) == 0;
    return true;
}

bool LargeursEnregistrees(const ConfigStore &config, int k)
{
    const QString s = suffixe(k);
    // Only text columns (3 and up) count. Saved picture-column keys alone do not mean widths were
    // saved.
    for (int i = 3; i < TConfigGestion::kNbColonnes; ++i)
        if (config.hasKey(QStringLiteral("Init"), QStringLiteral("Section") + QString::number(i) + s))
            return true;
    return false;
}

void EnregistrerDisposition(ConfigStore &config, int k, const TConfigGestion &c)
{
    const QString init = QStringLiteral("Init");
    const QString s = suffixe(k);
    // Sets the flag that ChargerDisposition requires before it reads layout k.
    if (k >= 1)
        config.writeBool(init, QStringLiteral("SectionDefinie_") + QString::number(k), true);
    for (int i = 0; i < TConfigGestion::kNbColonnes; ++i)
        config.writeString(init, QStringLiteral("Section") + QString::number(i) + s, encoderColonne(c.Colonnes[size_t(i)]));
    config.writeInteger(init, QStringLiteral("MainColumn") + s, c.ColonnePrincipale);
    config.writeInteger(init, QStringLiteral("VirtualTVTri") + s, c.ColonneTri);
    config.writeInteger(init, QStringLiteral("VirtualTVDirection") + s, c.TriCroissant ? 0 : 1);
}

TCleTri cleTri(int colonne, const QString &modele)
{
    if (colonne == 0)
        return TCleTri::ctSuivi;
    if (colonne == 1)
        return TCleTri::ctEtat;
    if (colonne == 2)
        return TCleTri::ctMulti;
    // The tokens follow the order of TCleTri, so the index of the first token found is the key.
    // "[SUJET] ([NOM])" contains "[NOM]", which is searched first, so that template sorts by name,
    // not by subject.
    static const char *const jetons[] = {"[NOM]", "[DATE]", "[ID]", "[JOUR]", "[SUJET]", "[HEURE]", "[MAIL]",
                                         "[NUMID]", "[TAILLE]", "[NBFILS]", "[IP]", "[TAILLEENTETE]", "[DATEHEURE]",
                                         "[SUJETCHANGE+NOM]", "[NBLIGNES]", "[IDNEWS]", "[NBNONLU]", "[NBNONLU2]",
                                         "[TAILLECORPS]"};
    for (int i = 0; i < int(std::size(jetons)); ++i)
        if (modele.contains(QLatin1String(jetons[i])))
            return TCleTri(i);
    return TCleTri::ctAucune;
}

std::vector<TEntreeMenuColonne> menuColonnes(const TConfigGestion &c)
{
    std::vector<TEntreeMenuColonne> out;
    // Picture columns 0 to 2 never appear in the menu.
    for (int i = 3; i < TConfigGestion::kNbColonnes; ++i) {
        const TUneColonne &col = c.Colonnes[size_t(i)];
        if (col.Visible)
            out.push_back({i, col.Titre + QLatin1Char('/') + col.Modele});
    }
    return out;
}

} // namespace vostrel
