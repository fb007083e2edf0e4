/*
 * Holds the smiley list and the header-label list for the article view. setActive loads both from
 * the configuration folder when the component becomes active. When it becomes inactive, it writes
 * the header list back through m_files, but only if ModifEntetes is set. Reading and saving the
 * header list share the one SafeListFiles object, whose save-problem callback is forwarded to the
 * public onProblemeSauvegarde.
 */
#include "display/page/MonSmileyEntete.h"

#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <QFile>
#include <QFileInfo>

namespace vostrel {

TMonSmileyEntete::TMonSmileyEntete(AppContext &ctx) : m_ctx(ctx), m_files(ctx.notifier)
{
    // The handler is looked up at call time, so one assigned after construction is still reached;
    // with none set, restore is left as the caller passed it.
    m_files.onProblemeSauvegarde = [this](int code, const QString &path, bool &restore) {
        if (onProblemeSauvegarde)
            onProblemeSauvegarde(code, path, restore);
    };
}

void TMonSmileyEntete::setActive(bool active)
{
    // Setting the same state twice does nothing, so a second activation does not reload and drop
    // edits held in memory.
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        loadSmileys();
        loadEntetes();
    } else if (ModifEntetes) {
        // A failed save leaves ModifEntetes set, so the next deactivation tries again.
        saveEntetes();
    }
}

QList<TUnSmiley> TMonSmileyEntete::parseSmileys(QByteArrayView bytes)
{
    QList<TUnSmiley> list;
    const QString text = fromSystemBytes(bytes);
    // Fields are tab-separated: code, in-bar flag, picture; a missing field is read as an empty
    // view. A trailing CR is cut so CR LF files read like LF ones.
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u"#COLLECTION#"))
            continue;
        const QList<QStringView> fields = line.split(u'\t');
        TUnSmiley s;
        s.Code = listfile::unescape(fields.value(0));
        s.DansBarre = listfile::parseInteger(fields.value(1)) != 0;
        s.Image = listfile::unescape(fields.value(2).trimmed());
        if (!s.Code.isEmpty())
            list.append(s);
    }
    return list;
}

bool TMonSmileyEntete::loadSmileys()
{
    m_smileys.clear();
    QFile f(m_ctx.folders.configFolder + NomFichierSmiley);
    if (!f.open(QIODevice::ReadOnly)) {
        if (m_ctx.notifier) {
            m_ctx.notifier->beep();
            m_ctx.notifier->warning(rs("[table17]Le fichier des smileys n'existe pas."));
        }
        return false;
    }
    m_smileys = parseSmileys(f.readAll());
    return true;
}

QStringList TMonSmileyEntete::pictureCodes() const
{
    QStringList codes;
    for (const TUnSmiley &s : m_smileys)
        if (!s.Image.isEmpty())
            codes << s.Code;
    return codes;
}

QString TMonSmileyEntete::enteteFile() const
{
    const QString folder = m_ctx.folders.configFolder;
    // With languageCode "fr", configFolder + "Entetes.fr.vrx" is tried first; if that file does
    // not exist, "Entetes.vrx" is used.
    if (!m_ctx.languageCode.isEmpty()) {
        const QString localised = folder + QStringLiteral("Entetes.") + m_ctx.languageCode + QStringLiteral(".vrx");
        if (QFileInfo::exists(localised))
            return localised;
    }
    return folder + QStringLiteral("Entetes.vrx");
}

bool TMonSmileyEntete::loadEntetes()
{
    m_entetes.clear();
    ModifEntetes = false;
    // The path is kept so saveEntetes writes to the file that was read.
    m_entetePath = enteteFile();
    m_files.restoreIfHalfSaved(fcEntetes, m_entetePath);
    listfile::Document doc;
    // When the read does not report Loaded, the list stays empty and ModifEntetes false.
    if (m_files.read(m_entetePath, doc) != listfile::LoadStatus::Loaded)
        return false;
    for (const QString &line : doc.lines) {
        listfile::LineReader r(line);
        TUneEntete e;
        e.Visible = r.flag();
        e.Nom = r.text().trimmed();
        if (e.Nom.isEmpty())
            continue;
        if (!e.Nom.endsWith(u':'))
            e.Nom += u':';
        e.Libelle = r.text();
        m_entetes.append(e);
    }
    return true;
}

bool TMonSmileyEntete::saveEntetes()
{
    if (m_entetePath.isEmpty())
        m_entetePath = enteteFile();
    listfile::DocumentWriter w;
    for (const TUneEntete &e : m_entetes)
        w.line(listfile::LineWriter().integer(e.Visible ? 1 : 0).text(e.Nom).text(e.Libelle));
    const bool ok = m_files.save(m_entetePath, w.bytes());
    if (ok)
        ModifEntetes = false;
    return ok;
}

int TMonSmileyEntete::positionEntete(QStringView name) const
{
    const QStringView wanted = name.trimmed();
    // Only visible entries are counted: with [A visible, B hidden, C visible], "C:" gives 2.
    int p = 0;
    for (const TUneEntete &e : m_entetes) {
        if (!e.Visible)
            continue;
        ++p;
        if (QStringView(e.Nom).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    }
    return 0;
}

} // namespace vostrel
