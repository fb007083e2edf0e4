#pragma once
// The smiley list and the header-label list ("Entetes.vrx") shown in articles. The smiley list is
// read from the configuration folder when the component is made active; the header list is read
// there too and written back (crash-safe) when it changed and the component is deactivated.
// Owner: the main window (shared with the composition window). Thread: the single UI thread.
#include "store/ListFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vostrel {

struct AppContext;

struct TUnSmiley {
    QString Code;          // the characters typed
    bool DansBarre = false;
    QString Image;         // picture file, relative to the page
};

struct TUneEntete {
    QString Nom;           // lower-case header name ending with ":"
    bool Visible = false;
    QString Libelle;       // label shown instead of the name
};

class TMonSmileyEntete {
public:
    // File code handed to OnProblemeSauvegarde for the header list.
    static constexpr int fcEntetes = 16;

    explicit TMonSmileyEntete(AppContext &ctx);

    QString NomFichierSmiley = QStringLiteral("Smileys-std.vrx");
    bool ModifEntetes = false;
    std::function<void(int code, const QString &path, bool &restore)> onProblemeSauvegarde;

    // Activation reads both lists; deactivation saves the header list when it changed.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    // False when the file is missing (beep and notice).
    bool loadSmileys();
    int smileyCount() const { return int(m_smileys.size()); }
    const TUnSmiley &smiley(int index) const { return m_smileys.at(index); }
    const QList<TUnSmiley> &smileys() const { return m_smileys; }
    void setSmileys(QList<TUnSmiley> list) { m_smileys = std::move(list); }
    // Codes of the smileys that have a picture, in list order.
    QStringList pictureCodes() const;

    bool loadEntetes();
    bool saveEntetes();
    int enteteCount() const { return int(m_entetes.size()); }
    TUneEntete &entete(int index) { return m_entetes[index]; }
    const QList<TUneEntete> &entetes() const { return m_entetes; }
    void setEntetes(QList<TUneEntete> list) { m_entetes = std::move(list); }
    // 1-based position of a header name among the visible entries (case ignored, trimmed); 0 when absent.
    int positionEntete(QStringView name) const;
    QString enteteFile() const;  // the file read (localised when it exists)

    static QList<TUnSmiley> parseSmileys(QByteArrayView bytes);

private:
    AppContext &m_ctx;
    listfile::SafeListFiles m_files;
    QList<TUnSmiley> m_smileys;
    QList<TUneEntete> m_entetes;
    QString m_entetePath;
    bool m_active = false;
};

} // namespace vostrel
