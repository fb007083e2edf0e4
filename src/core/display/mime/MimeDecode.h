#pragma once
// TMimeDecode: the line-driven MIME reader. It cuts a stored article into lines, reads the
// message and part headers, follows boundaries (nested multiparts are flattened into one
// sequence of parts), undoes the transfer encodings and, when enabled, spots uuencode and yEnc
// blocks inside text. Everything is reported through virtual Trigger* operations, each of which
// emits the matching On* signal; TMonMimeDecode overrides them to place parts and files.
// Owner: the main window (two instances); runs synchronously on the one thread.
#include "display/mime/DecodeStage.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

class QIODevice;

namespace vostrel {

// What went wrong in an inline uuencode or yEnc block; the decodable bytes are kept either way.
enum TProblemeBloc : unsigned {
    pbAucun = 0,
    pbFinManquante = 1,      // no "end" / "=yend": the block is truncated
    pbTailleFausse = 2,      // decoded size differs from "size=" of "=yend"
    pbCrcFaux = 4,           // CRC32 differs from "pcrc32=" (or "crc32=" of a single part)
    pbEchappementCoupe = 8,  // a yEnc line ended on "=" (its byte is missing)
    pbLigneCourte = 16       // a uuencode line holds fewer characters than its count needs
};

class TMimeDecode : public QObject {
    Q_OBJECT
public:
    explicit TMimeDecode(QObject *parent = nullptr);
    ~TMimeDecode() override;

    // Decodes the article from the stream's position to its end.
    void DecodeStream(QIODevice &stream);
    void DecodeBytes(const QByteArray &article);

    // Part number of the current yEnc block ("part=" of its "=ybegin" line).
    int PartY = 0;

    // Deeper multipart boundaries are ignored (their lines stay in the deepest kept part), so
    // hostile nesting cannot make the boundary checks grow without end.
    static constexpr int kMaxNestedBoundaries = 32;

    // Header fields of the message (lower-case where noted), read by the upper layer and tools.
    const QByteArray &From() const { return m_from; }
    const QByteArray &Subject() const { return m_subject; }
    const QByteArray &Date() const { return m_date; }
    const QByteArray &ContentType() const { return m_contentType; }  // lower case
    const QByteArray &Charset() const { return m_charset; }
    const QByteArray &TransferEncoding() const { return m_encoding; }  // lower case
    bool Multipart() const { return m_multipart; }
    const QByteArray &Boundary() const { return m_boundary; }  // "--" + lower-cased boundary
    const QByteArrayList &HeaderLines() const { return m_headerLines; }  // unfolded
    qint64 HeaderSize() const { return m_headerSize; }
    int PartCount() const { return m_partNumber; }
    bool ClosingBoundarySeen() const { return m_closingSeen; }

    // Current part's fields (from its part header, lower layer parsing).
    const QByteArray &PartContentType() const { return m_part.contentType; }
    const QByteArray &PartEncoding() const { return m_part.encoding; }
    const QByteArray &PartContentId() const { return m_part.contentId; }

    // Unfolds a header value: every run of control character 1, CR or LF together with the
    // blanks and control characters around it becomes one blank.
    static QByteArray Unfold(QByteArrayView value);

signals:
    void OnHeaderBegin();
    void OnHeaderLine(const QByteArray &line);
    void OnHeaderEnd();
    void OnPartHeaderBegin();
    void OnPartHeaderLine(const QByteArray &line);
    void OnPartHeaderEnd();
    void OnPartBegin();
    void OnPartLine(const char *data, qsizetype len);
    void OnPartEnd();
    void OnMessageEnd();
    void OnInlineDecodeBegin(const QByteArray &filename);
    void OnInlineDecodeLine(const char *line, qsizetype len);
    void OnInlineDecodeEnd(const QByteArray &filename);

protected:
    virtual void TriggerHeaderBegin();
    virtual void TriggerHeaderLine(const QByteArray &line);
    virtual void TriggerHeaderEnd();
    virtual void TriggerPartHeaderBegin();
    virtual void TriggerPartHeaderLine(const QByteArray &line);
    virtual void TriggerPartHeaderEnd();
    virtual void TriggerPartBegin();
    virtual void TriggerPartLine(const char *data, qsizetype len);
    virtual void TriggerPartEnd();
    virtual void TriggerMessageEnd();
    virtual void TriggerInlineDecodeBegin(const QByteArray &filename);
    virtual void TriggerInlineDecodeLine(const char *line, qsizetype len);
    virtual void TriggerInlineDecodeEnd(const QByteArray &filename);

    // Inline uuencode/yEnc detection in text; the upper layer turns it on.
    bool m_inlineDecode = false;
    bool InlineBlockOpen() const { return m_block != BlockNone; }
    // Problems met in the block being closed (valid inside TriggerInlineDecodeEnd).
    unsigned InlineProblems() const { return m_blockProblems; }
    // Closes an open block at the end of its part: it lacked its closing line.
    void CloseInlineBlock();

private:
    enum State { stHeader = 1, stBody = 2, stPreamble = 3, stPartHeader = 4, stPartBody = 5 };
    enum Block { BlockNone, BlockUu, BlockYenc };

    struct PartFields {
        QByteArray contentType, encoding, name, charset, format, disposition, filename, contentId;
        void clear() { *this = PartFields(); }
    };

    void resetArticle();
    void feedLine(QByteArrayView line, bool hadCr);
    void handleLine(QByteArrayView line, qsizetype rawLen);
    void headerLine(QByteArrayView line, qsizetype rawLen);
    void partHeaderLine(QByteArrayView line);
    void bodyLine(QByteArrayView line, const QByteArray &encoding);
    void partBodyLine(QByteArrayView line);
    void preambleLine(QByteArrayView line);
    void nextPartHeader();
    void output(QByteArrayView piece);
    void lineEnd();
    void flushHeldEol();
    bool inlineDetect(QByteArrayView piece);
    void addNestedBoundary(const QByteArray &value);
    bool isNestedBoundary(QByteArrayView lower) const;
    void parseContentType(QByteArrayView value, bool inPart);

    State m_state = stHeader;
    bool m_firstLine = true;
    bool m_hasPending = false;
    QByteArray m_pending;  // header line waiting to see whether the next one continues it
    bool m_pendingCr = false;

    QByteArray m_from, m_to, m_cc, m_subject, m_returnPath, m_date, m_mimeVersion;
    QByteArray m_contentType, m_name, m_charset, m_format, m_encoding, m_disposition, m_filename;
    QByteArray m_boundary;
    bool m_multipart = false;
    QByteArrayList m_headerLines;
    qint64 m_headerSize = 0;
    QByteArrayList m_nested;
    int m_partNumber = 0;
    PartFields m_part;
    bool m_partHeaderSeenLine = false;
    bool m_partBegun = false;
    bool m_partOpen = false;
    bool m_closingSeen = false;
    bool m_heldEol = false;     // a part body's last line end, dropped if a boundary follows
    bool m_uuFileOpen = false;  // "x-uuencode" transfer encoding: inside begin..end

    Block m_block = BlockNone;
    QByteArray m_blockName;
    qint64 m_ySize = -1, m_yLine = 0, m_yDecoded = 0;
    quint32 m_yCrc = 0;
    unsigned m_blockProblems = 0;

    QByteArray m_scratch;   // decoded piece of the current line
    QByteArray m_scratch2;  // decoded bytes of an inline block line
};

} // namespace vostrel
