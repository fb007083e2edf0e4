#pragma once
// TEncodageDecodage: every charset conversion of the program. It loads the 8-bit charset tables
// from the charset folder, implements UTF-8 and UTF-7 itself, decodes body text and RFC 2047
// header values, normalises subjects, cleans attachment file names, and chooses the charset an
// outgoing text is written in from the current forum's preferred order.
// One instance per run (EncodageDecodage1), owned by the composition root and shared by the MIME
// decoders and the composition window; GUI thread only.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vostrel {

enum class TTypeCharset : uint8_t {
    tcCherche = 0,  // not used by the conversions
    tcAucun = 1,    // pure 7-bit text, no charset needed
    tcUTF8 = 2,
    tcUTF7 = 3,
    tcFichier = 4,  // table loaded from a file
};

struct TUnCharset {
    QString Nom;             // written into outgoing headers; main look-up key
    QString Alias1, Alias2, Alias3;
    QString FichierCharset;  // file it came from ("utf-8" / "utf-7" for the built-in ones)
    uint8_t Debut = 0;       // bytes below this stand for themselves
    std::array<char16_t, 256> Table{};  // Unicode value per byte; 0 = no character
    bool Actif = true;       // in the preferred list of the current forum
    TTypeCharset TypeCharset = TTypeCharset::tcFichier;

    bool hasName(const QString &name) const;  // Nom or an alias, ignoring case
};

struct EncodedText {
    bool ok = false;
    QByteArray bytes;
    QString charset;  // "" when the text needs none, "aucun" on failure
};

// One item of the charset menus of the main window and the display frame.
struct CharsetMenuEntry {
    QString caption;  // Nom; the first item is "do not use a charset" (chosen: empty charset)
    QString hint;     // FichierCharset
    bool separator = false;
    bool checked = false;
};

class TEncodageDecodage {
public:
    TEncodageDecodage();
    // A copy shares no table with its source: it may decode on another thread while the source
    // changes (preferred charsets, the default one).
    TEncodageDecodage(const TEncodageDecodage &autre);
    TEncodageDecodage(TEncodageDecodage &&) = default;
    TEncodageDecodage &operator=(TEncodageDecodage &&) = default;

    // Reads every "*.vrx" file of the folder (in name order), then appends utf-8 and utf-7.
    // A missing folder or unreadable file leaves what could be read.
    void Load(const QString &folder);
    // Parses one charset file's text; false (and nothing kept) when it names no charset.
    static bool ParseCharsetFile(const QByteArray &text, const QString &fileName, TUnCharset &out);

    int Count() const { return int(m_charsets.size()); }
    TUnCharset *Item(int index) const;
    TUnCharset *Find(const QString &name) const;
    int FindIndex(const QString &name) const;
    // Names one per line: each found one moves to the next front place and becomes active;
    // those after the last moved become inactive.
    void SetPreferred(const QString &names);

    // Charset used for 8-bit bytes that are not valid UTF-8 when no charset is known
    // (Windows-1252 when empty or unknown).
    void setDefaultCharset(const QString &name) { m_defaultCharset = name; }
    // The system conversion: UTF-8 when valid, else the default charset.
    QString SystemDecode(QByteArrayView bytes) const;

    QString DecodeText(QByteArrayView bytes, const QString &charsetName) const;
    QString DecodeHeader(QByteArrayView value) const;
    QString DecodeHeader(const QString &value) const;
    QString DecodeHeader(const QByteArray &value) const { return DecodeHeader(QByteArrayView(value)); }
    QString DecodeHeader(const char *value) const { return DecodeHeader(QByteArrayView(value)); }
    QString CleanFileName(QByteArrayView raw) const;
    QString NormaliseSubject(const QString &subject, bool plain, bool withForward) const;

    // "No charset", a separator, the active charsets, a separator, the others; the item of the
    // charset the shown part is decoded with is checked.
    std::vector<CharsetMenuEntry> CharsetMenu(const QString &shownCharset) const;

    EncodedText EncodeText(const QString &text);
    bool EncodeText(const QString &text, QIODevice &out, QString &charset);
    QByteArray EncodeHeader(const QString &headerName, const QString &value, bool withName);

    // Built-in codecs, usable without an instance.
    static QString decodeUtf8(QByteArrayView bytes);
    static void appendUtf8(QString &out, QByteArrayView bytes);
    static QByteArray encodeUtf8(QStringView text);
    QString decodeUtf7(QByteArrayView bytes) const;
    static QByteArray decodeBase64Lenient(QByteArrayView text, bool *ok = nullptr);
    static QByteArray decodeQ(QByteArrayView text);
    // The same, appended to out; false when the base64 text is malformed (out then holds what
    // could be read).
    static bool appendBase64Lenient(QByteArray &out, QByteArrayView text);
    static void appendQ(QByteArray &out, QByteArrayView text);

    bool ErreurEncodage = false;
    int DernierTestCar = 0;
    QString PremierCharset;
    bool Inferieur127 = false;
    bool RechercheTable = false;  // a character had to be searched in a table

private:
    QString decodeWith(const TUnCharset &cs, QByteArrayView bytes) const;
    void appendWith(QString &out, const TUnCharset &cs, QByteArrayView bytes) const;
    // Header words name their charset in bytes: found without building a string, through the
    // names lowered once per load or reorder.
    const TUnCharset *findLowered(QByteArrayView lowered) const;
    void indexNames();
    void appendSystem(QString &out, QByteArrayView bytes) const;
    bool tryTable(const TUnCharset &cs, QStringView text, QByteArray *out);

    std::vector<std::unique_ptr<TUnCharset>> m_charsets;
    // Every name and alias lowered, sorted; for a name several charsets share, the first in order.
    std::vector<std::pair<QByteArray, const TUnCharset *>> m_names;
    QString m_defaultCharset;
};

} // namespace vostrel
