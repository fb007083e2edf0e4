/*
 * Implements both lists over a shared base that holds the entries and the Modif flag. Reading
 * first runs restoreIfHalfSaved, then readBytes, then parses the lines. Writing escapes each
 * entry, then protects it. Signatures may add a first "#DEBUT#" line holding the start text, and
 * formulations create their file with one default line when it is missing. Saves write only when
 * modified or forced, and they clear Modif only after the file was written.
 */
#include "compose/ListesSignatures.h"

#include <QRandomGenerator>

namespace vostrel {

namespace {
// Only the file's first line can carry this prefix. Every entry is written protected against it,
// so an entry that starts with "#DEBUT#" is never taken for the start text.
const QString kDebut = QStringLiteral("#DEBUT#");
}

std::optional<QString> TListeTextes::at(int index) const
{
    if (index < 0 || index >= m_textes.size())
        return std::nullopt;
    return m_textes[index];
}

void TListeTextes::setTextes(const QStringList &textes)
{
    // An unchanged list leaves Modif untouched, so validating a dialog without edits causes no
    // save.
    if (textes == m_textes)
        return;
    m_textes = textes;
    Modif = true;
}

void TListeTextes::ajouter(const QString &texte)
{
    m_textes << texte;
    Modif = true;
}

void TListeTextes::supprimer(int index)
{
    if (index < 0 || index >= m_textes.size())
        return;
    m_textes.removeAt(index);
    Modif = true;
}

listfile::LoadStatus TListeTextes::lire(const QString &chemin, listfile::SafeListFiles &fichiers, int code,
                                        QStringList &lignes)
{
    lignes.clear();
    // Runs before the read, so the read sees whatever state that recovery step leaves for this
    // file code.
    fichiers.restoreIfHalfSaved(code, chemin);
    QByteArray octets;
    const listfile::LoadStatus st = fichiers.readBytes(chemin, octets);
    // On any other status the list stays empty (it was cleared above), and the caller gets the
    // status to decide what to do.
    if (st == listfile::LoadStatus::Loaded)
        // Free texts: a first line "VERSION=..." is an entry, not a version.
        lignes = listfile::parse(octets, false).lines;
    return st;
}

QString TListeTextes::ligne(const QString &texte, QStringView autrePrefixe)
{
    // Escaping comes first and protection last; loading undoes them in reverse order,
    // unprotectEntry then unescape.
    return listfile::protectEntry(listfile::escape(texte), autrePrefixe);
}

// ---------------------------------------------------------------- signatures

void TListeSignatures::LoadSignatures(const QString &repConfig, listfile::SafeListFiles &fichiers)
{
    m_textes.clear();
    m_debut.clear();
    Modif = false;
    QStringList lignes;
    lire(repConfig + nomFichier(), fichiers, listfile::fcSignatures, lignes);
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        // A protected line is always an entry, even one that begins with "#DEBUT#".
        if (i == 0 && lignes[i].startsWith(kDebut)) {
            // The start text was written escaped but not protected, so only unescape applies here.
            m_debut = listfile::unescape(QStringView(lignes[i]).mid(kDebut.size()));
            continue;
        }
        m_textes << listfile::unescape(listfile::unprotectEntry(lignes[i]));
    }
}

bool TListeSignatures::SaveSignatures(const QString &repConfig, listfile::SafeListFiles &fichiers, bool force)
{
    if (!Modif && !force)
        return true;
    listfile::DocumentWriter w;
    // An empty start text writes no marker line, and a reload then gives an empty m_debut again.
    if (!m_debut.isEmpty())
        w.line(kDebut + listfile::escape(m_debut));
    for (const QString &s : std::as_const(m_textes))
        w.line(ligne(s, kDebut));
    // A failed write leaves Modif true, so a later save tries again.
    if (!fichiers.save(repConfig + nomFichier(), w.bytes()))
        return false;
    Modif = false;
    return true;
}

void TListeSignatures::SetDebutSignatureAuto(const QString &texte)
{
    if (texte == m_debut)
        return;
    m_debut = texte;
    Modif = true;
}

QString TListeSignatures::ExpandRandom(const QString &modele)
{
    const int n = count();
    if (n == 0)
        return modele;
    // A scripted draw that answers out of range falls back to the first signature.
    int i = Tirage ? Tirage(n) : int(QRandomGenerator::global()->bounded(n));
    if (i < 0 || i >= n)
        i = 0;
    // This avoids repeating the previous draw. With n=3 and DernierIndice=2, a draw of 2 becomes
    // (2+1)%3 = 0. With n=1 the result is always 0, so the one signature repeats.
    if (i == DernierIndice)
        i = (i + 1) % n;
    DernierIndice = i;
    const QString &signature = m_textes[i];
    // The start text and the signature are joined by CRLF.
    const QString aleatoire = m_debut.isEmpty() ? signature : m_debut + QStringLiteral("\r\n") + signature;
    if (modele.isEmpty())
        return aleatoire;
    QString t = modele;
    t.replace(QStringLiteral("[ALEATOIRE]"), aleatoire);
    t.replace(QStringLiteral("[ALEATOIRE-FIXE]"), m_debut);
    t.replace(QStringLiteral("[ALEATOIRE-VAR]"), signature);
    return t;
}

// ---------------------------------------------------------------- formulations

void TListeFormulations::LoadFormulations(const QString &repConfig, listfile::SafeListFiles &fichiers)
{
    m_textes.clear();
    Modif = false;
    QStringList lignes;
    const QString chemin = repConfig + nomFichier();
    // Only a missing file gets the default line. Any other failure leaves the list empty and
    // writes nothing, so the file is never replaced.
    if (lire(chemin, fichiers, listfile::fcFormulations, lignes) == listfile::LoadStatus::Missing) {
        m_textes << formulationDefaut();
        Modif = true;
        // Modif was set just before, so this call really writes; Modif is cleared only if the
        // write succeeds.
        SaveFormulations(repConfig, fichiers);
        return;
    }
    for (const QString &l : std::as_const(lignes))
        m_textes << listfile::unescape(listfile::unprotectEntry(l));
}

bool TListeFormulations::SaveFormulations(const QString &repConfig, listfile::SafeListFiles &fichiers, bool force)
{
    if (!Modif && !force)
        return true;
    listfile::DocumentWriter w;
    for (const QString &f : std::as_const(m_textes))
        w.line(ligne(f));
    if (!fichiers.save(repConfig + nomFichier(), w.bytes()))
        return false;
    Modif = false;
    return true;
}

} // namespace vostrel
