#pragma once
// TMonMimeDecode: the program's MIME decoder on top of TMimeDecode. It types each part, keeps the
// first plain-text and first HTML part as the message bodies (still in their own charset), saves
// every other part and every inline uuencode/yEnc file in RepDestination under a safe, unique
// name, and leaves marker lines in the plain text where inline files stood. The markers it wrote
// are also listed in Marqueurs (by line), so text in an article that merely looks like a marker
// can be shown as text. Owner: the main window (MonMimeDecode, MonMimeDecodeTmp); one thread.
#include "display/mime/MimeDecode.h"

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;

namespace vostrel {

class TEncodageDecodage;

enum TTypeAttachement : quint8 {
    taRien = 0,
    taTexte = 1,
    taHTML = 2,
    taImage = 3,
    taSon = 4,
    taApplication = 5,
    taAutre = 6,
    taSectionBeginEnd = 7
};

struct TMemoAttachement {
    QString ContentId;  // without angle brackets
    QString Fichier;    // file name in RepDestination
    QString Location;
    TTypeAttachement TypeAttachement = taRien;
    bool Affiche = false;  // set by the page builder when the HTML body showed it through cid:
    bool Visible = false;
    unsigned Problemes = pbAucun;  // inline blocks: what was wrong (TProblemeBloc bits)
};

// A marker line of MessagePlain written by the decoder for an inline file.
struct TMarqueur {
    int Ligne = 0;  // index in MessagePlain
    bool Image = false;
    QString Fichier;
};

class TMonMimeDecode : public TMimeDecode {
    Q_OBJECT
public:
    explicit TMonMimeDecode(QObject *parent = nullptr);
    ~TMonMimeDecode() override;

    QString RepDestination;  // ends with "/"
    bool IgnorePJ = false;
    TEncodageDecodage *EncodageDecodage = nullptr;

    QByteArrayList MessagePlain, MessageHtml;
    QString CharsetPlain, CharsetHtml, FormatPlain, FormatHtml;
    bool DelSP = false;
    TTypeAttachement TypeMessage = taRien;
    QList<TMemoAttachement> ListeAttachement;
    QStringList ListeFichier;
    QList<TMarqueur> Marqueurs;
    QString PremiereImage;
    int NbImage = 0;
    int MaxImageWidth = 0, MaxImageHeight = 0;
    QString AjoutAHref;

    // Asked for the alternative text of a picture; may replace the file name it receives.
    std::function<void(QString &fichier)> OnAltImage;

    // Clears the bodies and the header lines before a new DecodeStream; throws when
    // EncodageDecodage is not set.
    void Reset();
    int NbAttachement() const { return int(ListeAttachement.size()); }
    // HTML for one picture file of the article.
    QString ImageTag(const QString &fichier, bool detectType);
    // HTML listing the article's files; returns whether there are any.
    bool AttachementsHtml(QString &html);
    // Makes a name unique among ListeFichier (and the display's reserved names) and adds it.
    QString NomUnique(const QString &name);

    // Reduces a name from an article to a base name that is safe in the destination folder:
    // no folder part, no control characters, no leading dot, never "" "." or "..".
    static QString SafeBaseName(const QString &name);

signals:
    void OnTrouveNom(const QString &nom);
    void OnErreur(int numero);
    void OnGestionUneImage(const QString &image, bool premiere);

protected:
    void TriggerHeaderBegin() override;
    void TriggerHeaderLine(const QByteArray &line) override;
    void TriggerHeaderEnd() override;
    void TriggerPartHeaderBegin() override;
    void TriggerPartHeaderLine(const QByteArray &line) override;
    void TriggerPartHeaderEnd() override;
    void TriggerPartBegin() override;
    void TriggerPartLine(const char *data, qsizetype len) override;
    void TriggerPartEnd() override;
    void TriggerInlineDecodeBegin(const QByteArray &filename) override;
    void TriggerInlineDecodeLine(const char *line, qsizetype len) override;
    void TriggerInlineDecodeEnd(const QByteArray &filename) override;

private:
    void clearPart();
    void typeFromContentType(const QByteArray &line);
    void readTextParams(const QByteArray &lowerLine);
    void readPartLine(const QByteArray &line);
    void setOutputForType();
    QString cleanFileName(QByteArrayView raw) const;
    QString decodeHeader(QByteArrayView raw) const;
    bool isInUse(const QString &name) const;
    void addEntry(const QString &cid, const QString &location, const QString &name, TTypeAttachement type,
                  bool visible, unsigned problems = pbAucun);
    bool saveFile(QString &name, const QByteArray &data, bool detect);
    bool writeFile(const QString &name, const QByteArray &data);
    QString detectExtension(const QString &name, QByteArrayView head) const;
    void loadLines(QByteArrayList &lines, const QByteArray &text, bool markers);
    QString pictureHtml(const QString &name);
    void closeInlineFile();
    bool openInlineFile(const QString &name, bool append);

    // current part
    TTypeAttachement m_type = taRien;
    bool m_container = false;
    bool m_attachment = false;  // disposition other than inline
    QString m_name, m_dispName, m_contentId, m_location;
    QByteArray m_text, m_attach;
    QByteArray *m_out = nullptr;
    QList<qsizetype> m_markerOffsets;  // byte offsets of markers in m_text
    QList<TMarqueur> m_pendingMarkers;

    // whole-message picture or sound
    QString m_messageFile;

    // inline file
    std::unique_ptr<QFile> m_inline;
    QString m_inlineName;
    bool m_inlinePicture = false;
    qint64 m_inlineWritten = 0;
    QByteArray *m_savedOut = nullptr;

    QSet<QString> m_used;  // upper-cased ListeFichier, for quick look-ups
    QHash<QString, int> m_nextSuffix;
    QHash<QString, QString> m_renamed;  // type detection: old name (upper) -> new name
    QSet<QString> m_inlineFiles;        // inline files this decoder wrote (upper), for joining yEnc parts
};

} // namespace vostrel
