/*
 * Stores each command list as one INI section. An action's object name is the key for its main
 * shortcut, and the ".bis" and ".ter" suffixes hold the second and third. Saving rewrites the
 * existing file through IniFile, so other sections and keys survive. Loading applies what the file
 * names and leaves unnamed commands as they are. Actions without an object name are never saved or
 * loaded.
 */
#include "shell/Raccourcis.h"

#include "shell/AppContext.h"
#include "shell/DurableFile.h"
#include "shell/IniFile.h"
#include "shell/Notifier.h"
#include "shell/Raccourci.h"
#include "shell/ResourceString.h"

#include <QAction>
#include <QDir>
#include <QFile>

namespace vostrel {

namespace {

QByteArray lire(const QString &chemin, bool &existe)
{
    QFile f(chemin);
    // A file that cannot be opened counts as missing and yields no bytes.
    existe = f.open(QIODevice::ReadOnly);
    return existe ? f.readAll() : QByteArray();
}

// The first conflict among `groupe`: each command against every later one.
QString chercherConflit(const QList<QAction *> &groupe)
{
    for (qsizetype i = 0; i < groupe.size(); ++i)
        for (const QKeySequence &s : groupe[i]->shortcuts()) {
            // Empty sequences never conflict. Only pairs of different commands are compared, so a
            // command that repeats its own key is not reported.
            if (s.isEmpty())
                continue;
            for (qsizetype j = i + 1; j < groupe.size(); ++j)
                if (groupe[j]->shortcuts().contains(s))
                    return rsf("[racc01]Raccourci : %s\r\nCe raccourci est utilisé pour plusieurs actions :\r\n- action n°1 : %s\r\n- action n°2 : %s",
                               {raccourci::texte(s), legendeSansEsperluette(groupe[i]->text()), legendeSansEsperluette(groupe[j]->text())});
        }
    return {};
}

} // namespace

QString legendeSansEsperluette(QString s)
{
    // Doubled ampersands are parked as a 0x01 character while single ones are dropped, then
    // restored: "Save && &Quit" becomes "Save & Quit".
    return s.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
}

Raccourcis::Raccourcis(AppContext &ctx)
    : m_ctx(ctx)
{
}

QString Raccourcis::cheminLecture(bool origine) const
{
    // This is plain concatenation, so the configuration folder must end with a separator.
    return m_ctx.folders.configFolder + (origine ? fichierOrigine() : fichierUtilisateur());
}

QString Raccourcis::cheminEcriture(bool origine) const
{
    return origine ? cheminLecture(true) : m_ctx.folders.workRoot + QStringLiteral("Config/") + fichierUtilisateur();
}

bool Raccourcis::SaveShortcuts(bool origine, int liste)
{
    const QString chemin = cheminEcriture(origine);
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    bool existe = false;
    const QByteArray avant = lire(chemin, existe);
    // A backup is made only for a complete save of a user file that already exists:
    // ".../Config/Raccourci.ini" is copied to ".../Config/Raccourci.bak". A failed backup only
    // beeps, and the save goes on.
    if (!origine && liste < 0 && existe) {
        const QString bak = QFileInfo(chemin).path() + u'/' + QFileInfo(chemin).completeBaseName() + QStringLiteral(".bak");
        if (!replaceFile(bak, avant) && m_ctx.notifier)
            m_ctx.notifier->beep();
    }
    IniFile ini;
    // Parsing the current content first keeps the sections and keys these lists do not write.
    ini.parse(avant);
    for (int i = 0; i < m_listes.size(); ++i) {
        if (liste >= 0 && i != liste)
            continue;
        const QString section = m_listes[i].nom;
        for (QAction *a : m_listes[i].actions()) {
            const QString nom = a->objectName();
            if (nom.isEmpty())
                continue;
            const QList<QKeySequence> s = a->shortcuts();
            ini.setValue(section, nom, s.isEmpty() ? QString() : raccourci::texte(s[0]));
            // ".bis" is always written, empty when absent, while ".ter" is removed when absent.
            // Shortcuts past the third are not stored.
            ini.setValue(section, nom + QStringLiteral(".bis"), s.size() > 1 ? raccourci::texte(s[1]) : QString());
            if (s.size() > 2)
                ini.setValue(section, nom + QStringLiteral(".ter"), raccourci::texte(s[2]));
            else
                ini.remove(section, QString(nom + QStringLiteral(".ter")));
        }
    }
    if (replaceFile(chemin, ini.serialize()))
        return true;
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
    return false;
}

bool Raccourcis::charger(const TListeCommandes &l, const IniFile &ini)
{
    for (QAction *a : l.actions()) {
        const QString nom = a->objectName();
        if (nom.isEmpty())
            continue;
        const QList<QKeySequence> avant = a->shortcuts();
        // A command the file names has exactly the shortcuts written there: a secondary key the
        // save removed means none, else cancelling the editor would keep an added third one.
        const bool nomme = ini.value(l.nom, nom).has_value();
        const auto lireCle = [&](const QString &cle, int i) {
            const std::optional<QString> v = ini.value(l.nom, cle);
            // A key present in the file wins. A missing key clears the shortcut when the main key
            // is named, and otherwise keeps the action's current one. Example: "Copier" and
            // "Copier.bis" in the file with no "Copier.ter" drop a third shortcut the action had.
            return v ? raccourci::depuisTexte(*v) : nomme ? QKeySequence() : avant.value(i);
        };
        QList<QKeySequence> apres;
        // An empty main value removes the main shortcut; the secondaries follow whatever is read.
        const QKeySequence principal = lireCle(nom, 0);
        // An empty main entry is dropped, so a secondary one becomes the main shortcut. Duplicate
        // sequences are skipped too.
        if (!principal.isEmpty())
            apres << principal;
        for (int i = 1; i <= 2; ++i) {
            const QKeySequence s = lireCle(nom + (i == 1 ? QStringLiteral(".bis") : QStringLiteral(".ter")), i);
            if (!s.isEmpty() && !apres.contains(s))
                apres << s;
        }
        a->setShortcuts(apres);
    }
    // Always answers true.
    return true;
}

void Raccourcis::LoadShortcuts(bool origine, int liste)
{
    bool existe = false;
    const QByteArray octets = lire(cheminLecture(origine), existe);
    // When the file is missing, every shortcut stays as it is.
    if (!existe)
        return;
    IniFile ini;
    ini.parse(octets);
    for (int i = 0; i < m_listes.size(); ++i)
        if (liste < 0 || i == liste)
            charger(m_listes[i], ini);
}

QString Raccourcis::conflit() const
{
    // The composition list is checked only against itself, never against the other lists.
    if (m_composition.actions) {
        const QString c = chercherConflit(m_composition.actions());
        if (!c.isEmpty())
            return c;
    }
    QList<QAction *> tout;
    for (const TListeCommandes &l : m_listes)
        tout << l.actions();
    return chercherConflit(tout);
}

bool Raccourcis::CheckShortcuts(bool rapport)
{
    const QString c = conflit();
    if (!c.isEmpty()) {
        // A conflict is shown without sound and makes the check fail.
        if (m_ctx.notifier)
            m_ctx.notifier->warning(c, false);
        return false;
    }
    if (rapport && m_ctx.notifier)
        m_ctx.notifier->warning(rs("[racc02]Pas de doublons dans les raccourcis"));
    return true;
}

} // namespace vostrel
