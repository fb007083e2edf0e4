/*
 * Keeps the charsets used to read and post text: tables read from .vrx files plus built-in UTF-8
 * and UTF-7, held in m_charsets in preference order, with m_names as a sorted index of lowered
 * names that indexNames rebuilds after every change to that list. Decoding turns bytes into text
 * by charset name and falls back to SystemDecode. DecodeHeader unfolds header values and decodes
 * RFC 2047 encoded words, joining adjacent words of one charset before conversion. Encoding walks
 * the active charsets in order and takes the first one that can carry the text, and EncodeHeader
 * wraps that result in encoded words folded across lines. CleanFileName and NormaliseSubject build
 * on the header decoder.
 */
#include "display/charset/EncodageDecodage.h"

#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <QDir>
#include <QVarLengthArray>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace vostrel {

namespace {

// These names are lower case because DecodeText compares them with a lowered charset name.
const QString kUtf8 = QStringLiteral("utf-8");
const QString kUtf7 = QStringLiteral("utf-7");

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Charset files read hexadecimal leniently: anything that is not a digit counts as 0.
uint16_t readHex16(QByteArrayView text)
{
    // Only the last four hex digits survive the 0xFFFF mask: "1A2B3" gives 0xA2B3, and "zz" gives
    // 0.
    uint32_t v = 0;
    for (char c : text)
        v = ((v << 4) | uint32_t(std::max(hexDigit(c), 0))) & 0xFFFF;
    return uint16_t(v);
}

QByteArrayView without0x(QByteArrayView v)
{
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
        return v.sliced(2);
    return v;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

char32_t codePointAt(QStringView text, qsizetype &i)
{
    // A high surrogate followed by a low one yields their code point and leaves i on the low half;
    // any other unit, a lone surrogate included, is returned as it stands.
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        ++i;
        return QChar::surrogateToUcs4(u, text[i].unicode());
    }
    return u;
}

} // namespace

bool TUnCharset::hasName(const QString &name) const
{
    // Charset names are case-insensitive (RFC 2978), so a file may spell them in any case.
    for (const QString *n : {&Nom, &Alias1, &Alias2, &Alias3})
        if (!n->isEmpty() && n->compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TEncodageDecodage::TEncodageDecodage()
{
    // With an empty folder no file charsets are read, so only the built-in UTF-8 and UTF-7 entries
    // are loaded.
    Load(QString());
}

TEncodageDecodage::TEncodageDecodage(const TEncodageDecodage &autre)
    : ErreurEncodage(autre.ErreurEncodage), DernierTestCar(autre.DernierTestCar), PremierCharset(autre.PremierCharset),
      Inferieur127(autre.Inferieur127), RechercheTable(autre.RechercheTable), m_defaultCharset(autre.m_defaultCharset)
{
    // Each charset is copied rather than shared, and the index is rebuilt, because m_names holds
    // pointers into this object's own charsets.
    m_charsets.reserve(autre.m_charsets.size());
    for (const auto &cs : autre.m_charsets)
        m_charsets.push_back(std::make_unique<TUnCharset>(*cs));
    indexNames();
}

void TEncodageDecodage::indexNames()
{
    // Rebuilt after every change to m_charsets, since the pointers and, among equal names, the
    // order both follow that list.
    m_names.clear();
    for (const auto &cs : m_charsets)
        for (const QString *n : {&cs->Nom, &cs->Alias1, &cs->Alias2, &cs->Alias3})
            if (!n->isEmpty())
                m_names.emplace_back(n->toLower().toUtf8(), cs.get());
    // Stable: among equal names the charset earlier in order stays first.
    std::stable_sort(m_names.begin(), m_names.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

const TUnCharset *TEncodageDecodage::findLowered(QByteArrayView lowered) const
{
    // The key must already be lowered. Among duplicates lower_bound lands on the first one, which
    // is the charset that stood earlier when the index was built.
    const auto it = std::lower_bound(m_names.begin(), m_names.end(), lowered,
                                     [](const auto &e, QByteArrayView k) { return QByteArrayView(e.first) < k; });
    return it != m_names.end() && QByteArrayView(it->first) == lowered ? it->second : nullptr;
}

bool TEncodageDecodage::ParseCharsetFile(const QByteArray &text, const QString &fileName, TUnCharset &out)
{
    out = TUnCharset();
    bool named = false;
    int aliases = 0;
    // Each line holds a key token and, after a blank, a value token; both stop at a blank or "#",
    // and both lose a "0x" prefix.
    for (QByteArrayView line : text.split('\n')) {
        while (!line.isEmpty() && (isBlank(line.front()) || line.front() == '\r'))
            line = line.sliced(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.front() == '#')
            continue;
        qsizetype k = 0;
        while (k < line.size() && !isBlank(line[k]) && line[k] != '#')
            ++k;
        const QByteArray key = without0x(line.first(k)).toByteArray().toLower();
        QByteArrayView value;
        if (k < line.size() && isBlank(line[k])) {
            qsizetype e = k + 1;
            while (e < line.size() && !isBlank(line[e]) && line[e] != '#')
                ++e;
            value = line.sliced(k + 1, e - k - 1);
        }
        value = without0x(value);
        if (key == "nom") {
            out.Nom = QString::fromUtf8(value);
            named = true;
        } else if (key == "charset") {
            // The first three charset lines fill Alias1 to Alias3; any later one overwrites
            // Alias3.
            QString &alias = aliases == 0 ? out.Alias1 : aliases == 1 ? out.Alias2 : out.Alias3;
            alias = QString::fromUtf8(value);
            ++aliases;
        } else if (key == "debut") {
            // debut is the first byte read through the table; bytes below it map to themselves in
            // both directions. Only its low 8 bits are kept.
            out.Debut = uint8_t(readHex16(value));
        } else {
            // Any other key is a byte number: "E9 00E9" sets Table[0xE9] to U+00E9, and a number
            // above FF is skipped.
            const uint16_t byte = readHex16(key);
            if (byte <= 255)
                out.Table[byte] = readHex16(value);
        }
    }
    // A charset with an empty name would be written as "charset=" into outgoing articles.
    if (!named || out.Nom.trimmed().isEmpty())
        return false;
    out.Actif = true;
    out.TypeCharset = TTypeCharset::tcFichier;
    out.FichierCharset = fileName;
    return true;
}

void TEncodageDecodage::Load(const QString &folder)
{
    m_charsets.clear();
    if (!folder.isEmpty()) {
        // Name order rather than the raw directory order, so the default order is the same everywhere.
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.vrx")}, QDir::Files, QDir::Name);
        for (const QFileInfo &fi : files) {
            QFile f(fi.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            auto cs = std::make_unique<TUnCharset>();
            // Unreadable files and files without a name are skipped silently.
            if (ParseCharsetFile(f.readAll(), fi.fileName(), *cs))
                m_charsets.push_back(std::move(cs));
        }
    }
    // The built-ins go after the file charsets, so by default EncodeText tries the file charsets
    // before UTF-8.
    for (const auto &[name, type, alias] : {std::tuple{kUtf8, TTypeCharset::tcUTF8, QStringLiteral("utf8")},
                                            std::tuple{kUtf7, TTypeCharset::tcUTF7, QStringLiteral("utf7")}}) {
        auto cs = std::make_unique<TUnCharset>();
        cs->Nom = name;
        cs->Alias1 = alias;
        cs->FichierCharset = name;
        cs->TypeCharset = type;
        cs->Actif = true;
        m_charsets.push_back(std::move(cs));
    }
    indexNames();
}

TUnCharset *TEncodageDecodage::Item(int index) const
{
    // An index out of range, including the -1 from FindIndex, gives nullptr.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_charsets[size_t(index)].get();
}

int TEncodageDecodage::FindIndex(const QString &name) const
{
    // A linear search in the current order, so the first charset with a matching name or alias
    // wins; Actif is ignored.
    for (int i = 0; i < Count(); ++i)
        if (m_charsets[size_t(i)]->hasName(name))
            return i;
    return -1;
}

TUnCharset *TEncodageDecodage::Find(const QString &name) const
{
    return Item(FindIndex(name));
}

void TEncodageDecodage::SetPreferred(const QString &names)
{
    // front counts the charsets already moved to the head of m_charsets, in list order.
    int front = 0;
    const QStringList lines = names.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        const int idx = name.isEmpty() ? -1 : FindIndex(name);
        // idx below front also catches a charset placed by an earlier line, even through another
        // of its names. Example: "a\nb\na" puts a at 0 and b at 1, then skips the second a.
        if (idx < front)  // unknown, or named twice
            continue;
        // The other charsets keep their relative order behind the moved ones.
        auto moved = std::move(m_charsets[size_t(idx)]);
        m_charsets.erase(m_charsets.begin() + idx);
        moved->Actif = true;
        m_charsets.insert(m_charsets.begin() + front, std::move(moved));
        ++front;
    }
    indexNames();
    if (front == 0) {
        // A list that names no known charset would make every non-ASCII text unsendable:
        // UTF-8 alone can hold anything, so it stays the one active charset.
        for (auto &cs : m_charsets)
            cs->Actif = cs->TypeCharset == TTypeCharset::tcUTF8;
        return;
    }
    // Only the listed charsets stay active.
    for (size_t i = size_t(front); i < m_charsets.size(); ++i)
        m_charsets[i]->Actif = false;
}

// ---- decoding ----

QString TEncodageDecodage::SystemDecode(QByteArrayView bytes) const
{
    // Valid UTF-8 is taken first; after that only a file charset named as the default is tried,
    // and anything else falls back to Windows-1252.
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    if (!m_defaultCharset.isEmpty()) {
        const TUnCharset *cs = Find(m_defaultCharset);
        if (cs && cs->TypeCharset == TTypeCharset::tcFichier)
            return decodeWith(*cs, bytes);
    }
    return decodeWindows1252(bytes);
}

QString TEncodageDecodage::decodeUtf8(QByteArrayView bytes)
{
    QString out;
    appendUtf8(out, bytes);
    return out;
}

void TEncodageDecodage::appendUtf8(QString &out, QByteArrayView bytes)
{
    // Well-formed UTF-8 per Unicode table 3-7; each maximal ill-formed subpart becomes one "?",
    // so a bad byte never swallows the good text after it. No sequence gives more UTF-16 units
    // than it has bytes.
    const qsizetype from = out.size();
    // Sized for the worst case up front and truncated afterwards, so the loop writes straight
    // through the pointer.
    out.resize(from + bytes.size());
    QChar *d = out.data() + from;
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (uchar(p[i]) < 0x80) {
            *d++ = QChar(char16_t(uchar(p[i++])));
            continue;
        }
        char32_t cp;
        // readUtf8 gives the number of bytes consumed and the code point, or char32_t(-1) for an
        // ill-formed subpart.
        i += readUtf8(bytes, i, cp);
        if (cp == char32_t(-1)) {
            *d++ = u'?';
        } else if (cp >= 0x10000) {
            *d++ = QChar(QChar::highSurrogate(cp));
            *d++ = QChar(QChar::lowSurrogate(cp));
        } else {
            *d++ = QChar(char16_t(cp));
        }
    }
    out.truncate(d - out.constData());
}

QByteArray TEncodageDecodage::encodeUtf8(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    // A unit below U+0800 takes one or two bytes and any other BMP unit three; a valid surrogate
    // pair takes four, and codePointAt moves i past its low half. Example: U+00E9 gives C3 A9.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                const char32_t cp = codePointAt(text, i);
                out += char(0xF0 | (cp >> 18));
                out += char(0x80 | ((cp >> 12) & 0x3F));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += '?';  // a lone surrogate is no character
            }
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

QString TEncodageDecodage::decodeUtf7(QByteArrayView bytes) const
{
    // RFC 2152: "+" opens a run of modified base64 holding big-endian UTF-16 units; the run ends at
    // the first character outside the base64 alphabet, and a "-" there is absorbed. "+-" is "+".
    QString out;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    // plain marks the start of text that has not been output yet.
    qsizetype plain = 0;
    while (i < n) {
        // A "+" as the last byte cannot open a run and stays plain text.
        if (bytes[i] != '+' || i + 1 >= n) {
            ++i;
            continue;
        }
        out += SystemDecode(bytes.sliced(plain, i - plain));
        ++i;
        if (bytes[i] == '-') {
            out += u'+';
            plain = ++i;
            continue;
        }
        // bits is never cleared; the 0xFFFF mask keeps only the newest 16 bits. Example: "+AGE-"
        // gives 0, 6 and 4, 18 bits in all; after the third digit nbits is 2 and bits >> 2 is
        // 0x61, "a". The 2 bits left at the end of the run are dropped.
        uint32_t bits = 0;
        int nbits = 0;
        while (i < n && base64Value(bytes[i]) >= 0) {
            bits = (bits << 6) | uint32_t(base64Value(bytes[i]));
            nbits += 6;
            if (nbits >= 16) {
                nbits -= 16;
                out += QChar(char16_t((bits >> nbits) & 0xFFFF));
            }
            ++i;
        }
        if (i < n && bytes[i] == '-')
            ++i;
        plain = i;
    }
    out += SystemDecode(bytes.sliced(plain));
    return out;
}

QByteArray TEncodageDecodage::decodeBase64Lenient(QByteArrayView text, bool *ok)
{
    QByteArray out;
    const bool bon = appendBase64Lenient(out, text);
    if (ok)
        *ok = bon;
    return out;
}

bool TEncodageDecodage::appendBase64Lenient(QByteArray &out, QByteArrayView text)
{
    // Characters outside the alphabet are skipped and "=" ends the data, as MIME readers do.
    // A lone trailing character (4n+1 of them) cannot hold a byte: the text is malformed.
    const qsizetype debut = out.size();
    // Four alphabet characters give at most three bytes; the 3 extra bytes cover a partial last
    // group.
    out.resize(debut + text.size() * 3 / 4 + 3);
    char *o = out.data() + debut;
    uint32_t bits = 0;
    int nbits = 0;
    qsizetype count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int v = base64Value(c);
        if (v < 0)
            continue;
        ++count;
        bits = (bits << 6) | uint32_t(v);
        nbits += 6;
        // Bits that never fill a byte are dropped. Example: "QQ" gives 12 bits, one byte 0x41 and
        // 4 bits left over; a count of 2 still counts as well formed.
        if (nbits >= 8) {
            nbits -= 8;
            *o++ = char((bits >> nbits) & 0xFF);
        }
    }
    out.truncate(o - out.constData());
    return count % 4 != 1;
}

QByteArray TEncodageDecodage::decodeQ(QByteArrayView text)
{
    QByteArray out;
    appendQ(out, text);
    return out;
}

void TEncodageDecodage::appendQ(QByteArray &out, QByteArrayView text)
{
    const qsizetype debut = out.size();
    // The output is never longer than the input: "_" becomes a space and "=" with two hex digits
    // becomes one byte, while any other "=" is kept as it stands.
    out.resize(debut + text.size());
    char *o = out.data() + debut;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            *o++ = ' ';
        } else if (c == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            *o++ = char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            *o++ = c;
        }
    }
    out.truncate(o - out.constData());
}

QString TEncodageDecodage::decodeWith(const TUnCharset &cs, QByteArrayView bytes) const
{
    QString out;
    appendWith(out, cs, bytes);
    return out;
}

void TEncodageDecodage::appendWith(QString &out, const TUnCharset &cs, QByteArrayView bytes) const
{
    // UTF-8 and UTF-7 have decoders of their own; any other type is read through Table.
    switch (cs.TypeCharset) {
    case TTypeCharset::tcUTF8:
        appendUtf8(out, bytes);
        return;
    case TTypeCharset::tcUTF7:
        out += decodeUtf7(bytes);
        return;
    default:
        break;
    }
    const qsizetype from = out.size();
    out.resize(from + bytes.size());
    QChar *d = out.data() + from;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // One UTF-16 unit per byte: a byte below Debut is its own code, and one at or above it
        // takes its table entry, where 0 means unmapped and shows as "?".
        if (b < cs.Debut)
            d[i] = QChar(char16_t(b));
        else
            d[i] = cs.Table[b] ? QChar(cs.Table[b]) : QChar(u'?');
    }
}

QString TEncodageDecodage::DecodeText(QByteArrayView bytes, const QString &charsetName) const
{
    const QString name = charsetName.toLower();
    // These two are checked before Find, so they decode by name whatever m_charsets holds; an
    // unknown name falls back to SystemDecode.
    if (name == kUtf8)
        return decodeUtf8(bytes);
    if (name == kUtf7)
        return decodeUtf7(bytes);
    if (const TUnCharset *cs = Find(name))
        return decodeWith(*cs, bytes);
    return SystemDecode(bytes);
}

QString TEncodageDecodage::DecodeHeader(const QString &value) const
{
    // Nothing to unfold or decode (an already decoded text, mostly): the text as it stands, which
    // is what its UTF-8 bytes would decode to unless it holds a lone surrogate.
    const QChar *p = value.constData();
    const qsizetype n = value.size();
    qsizetype k = 0;
    for (; k < n; ++k) {
        const char16_t c = p[k].unicode();
        if (c == u'\r' || c == u'\n' || c == u'\t' || (c >= 0xD800 && c <= 0xDFFF)
            || (c == u'=' && k + 1 < n && p[k + 1] == u'?'))
            break;
    }
    if (k == n)
        return value;
    // Anything else is turned back into bytes and decoded by the byte overload.
    return DecodeHeader(toSystemBytes(value));
}

void TEncodageDecodage::appendSystem(QString &out, QByteArrayView bytes) const
{
    // Bytes that are all ASCII are appended as Latin-1 directly, which skips the UTF-8 check.
    if (asciiPrefix(bytes) == bytes.size())
        out.append(QLatin1StringView(bytes));
    else
        out += SystemDecode(bytes);
}

namespace {

// Where the two bytes a, b next start in [from, n), or -1: "=?" opens an encoded word, "?=" ends it.
qsizetype findPair(const char *p, qsizetype n, qsizetype from, char a, char b)
{
    while (from + 1 < n) {
        // Searching only up to n-1 keeps p[k+1] inside the view. Example: "x=?y" searched from 0
        // finds "=" at 1 and "?" at 2, giving 1.
        const void *e = std::memchr(p + from, a, size_t(n - 1 - from));
        if (!e)
            return -1;
        const qsizetype k = static_cast<const char *>(e) - p;
        if (p[k + 1] == b)
            return k;
        from = k + 1;
    }
    return -1;
}

// A charset name as header words give it, lowered the way a Latin-1 text would be, without its
// RFC 2231 "*language".
using NomCharset = QVarLengthArray<char, 32>;
void lowerCharsetName(QByteArrayView name, NomCharset &out)
{
    out.clear();
    for (char c : name) {
        if (c == '*')
            break;
        // ASCII letters are lowered as ASCII; a byte from 0x80 up is lowered as the Latin-1 code
        // point of that value and cut back to a char.
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        else if (uchar(c) >= 0x80)
            c = char(QChar::toLower(char32_t(uchar(c))));
        out.append(c);
    }
}

} // namespace

QString TEncodageDecodage::DecodeHeader(QByteArrayView rawValue) const
{
    // Most values have neither an encoded word nor a fold: then only the system decode is left.
    {
        const char *p = rawValue.data();
        const qsizetype n = rawValue.size();
        qsizetype k = 0;
        // octets gathers the OR of the bytes scanned, so its top bit tells whether any of them is
        // non-ASCII; it is only used when the scan reached the end.
        uchar octets = 0;
        for (; k < n; ++k) {
            const char c = p[k];
            octets |= uchar(c);
            if (c == '\r' || c == '\n' || c == '\t' || (c == '=' && k + 1 < n && p[k + 1] == '?'))
                break;
        }
        if (k == n)
            return octets < 0x80 ? QString::fromLatin1(rawValue) : SystemDecode(rawValue);
    }
    // Unfold: line breaks go, a tab is a blank (gluing the words around it would change the text).
    QVarLengthArray<char, 256> unfolded(rawValue.size());
    char *o = unfolded.data();
    for (char c : rawValue) {
        if (c == '\r' || c == '\n')
            continue;
        *o++ = c == '\t' ? ' ' : c;
    }
    const QByteArrayView v(unfolded.data(), o - unfolded.data());
    const char *vp = v.data();
    const qsizetype vn = v.size();

    QString out;
    out.reserve(vn);
    // Adjacent words in the same charset are joined as bytes before conversion, so a multi-byte
    // character that a sender split between two words still comes out whole.
    QByteArray pending;
    NomCharset pendingCharset, cs;
    bool havePending = false;
    auto flush = [&] {
        if (!havePending)
            return;
        const QByteArrayView nom(pendingCharset.data(), pendingCharset.size());
        // from marks where this flush's text starts, so the blanking below touches only the text
        // decoded now.
        const qsizetype from = out.size();
        // The charset name is already lowered, which is what findLowered needs to match it against
        // the index.
        if (nom == "utf-8")
            appendUtf8(out, pending);
        else if (nom == "utf-7")
            out += decodeUtf7(pending);
        else if (const TUnCharset *c = findLowered(nom))
            appendWith(out, *c, pending);
        else
            out += SystemDecode(pending);
        // A decoded header is one line: a NUL, CR or LF smuggled in through an encoded word becomes
        // a blank so it can never end up in a list file line or an outgoing header.
        QChar *d = out.data();
        for (qsizetype k = from; k < out.size(); ++k)
            if (d[k] == u'\0' || d[k] == u'\r' || d[k] == u'\n')
                d[k] = u' ';
        pending.truncate(0);
        havePending = false;
    };

    qsizetype pos = 0;
    qsizetype i = findPair(vp, vn, 0, '=', '?');
    while (i >= 0) {
        // "=?" charset "?" B|Q "?" text "?=" (RFC 2047 section 2)
        const void *q = std::memchr(vp + i + 2, '?', size_t(vn - i - 2));
        const qsizetype q1 = q ? static_cast<const char *>(q) - vp : -1;
        bool valid = q1 > i + 2 && q1 + 3 < vn && vp[q1 + 2] == '?';
        const char enc = valid ? char(QChar::toUpper(char16_t(vp[q1 + 1]))) : 0;
        valid = valid && (enc == 'B' || enc == 'Q');
        const qsizetype end = valid ? findPair(vp, vn, q1 + 3, '?', '=') : -1;
        const QByteArrayView charset = valid ? v.sliced(i + 2, q1 - i - 2) : QByteArrayView();
        for (char c : charset)
            if (isBlank(c) || uchar(c) < 32)
                valid = false;
        if (!valid || end < 0) {
            i = findPair(vp, vn, i + 2, '=', '?');
            continue;
        }
        const QByteArrayView encoded = v.sliced(q1 + 3, end - q1 - 3);
        const QByteArrayView between = v.sliced(pos, i - pos);
        // Per RFC 2047, blanks between two encoded words are not text: an empty or all-blank gap
        // lets the word join the pending ones, and the gap is dropped.
        const bool onlyBlanks = std::all_of(between.begin(), between.end(), isBlank);
        // Decoded onto the words pending when they can join, else on their own.
        const bool joins = havePending && onlyBlanks;
        lowerCharsetName(charset, cs);
        const bool sameCharset = joins && QByteArrayView(cs.data(), cs.size()) == QByteArrayView(pendingCharset.data(), pendingCharset.size());
        // avant marks where this word's bytes begin in pending, so they can be removed or split
        // off.
        const qsizetype avant = pending.size();
        bool ok = true;
        if (enc == 'B')
            ok = appendBase64Lenient(pending, encoded);
        else
            appendQ(pending, encoded);
        if (!ok) {
            // Malformed: shown as it stands, never dropped.
            pending.truncate(avant);
            flush();
            // The raw text from pos, gap included, goes out through SystemDecode, and nothing is
            // left pending.
            out += SystemDecode(v.sliced(pos, end + 2 - pos));
        } else {
            if (!sameCharset && havePending) {
                // The words pending go out first; the new word's bytes stay pending.
                QByteArray mot = pending.sliced(avant);
                pending.truncate(avant);
                flush();
                pending = std::move(mot);
            }
            // A gap that holds text is output only after the earlier words were flushed, which
            // keeps the order of the value.
            if (!joins)
                appendSystem(out, between);
            // Example: "=?utf-8?Q?a?= =?utf-8?Q?b?=" leaves "ab" pending under one charset, and
            // the blank between the words is lost.
            pendingCharset = cs;
            havePending = true;
        }
        pos = end + 2;
        i = findPair(vp, vn, pos, '=', '?');
    }
    // The last pending words go out first, then the text after the last word.
    flush();
    appendSystem(out, v.sliced(pos));
    return out;
}

QString TEncodageDecodage::NormaliseSubject(const QString &subject, bool plain, bool withForward) const
{
    QString result;
    // Subjects under four characters skip decoding and prefix stripping altogether.
    if (subject.size() < 4) {
        result = subject;
    } else {
        const QString t = DecodeHeader(subject);
        if (t.isEmpty())
            return QString();
        enum { None, Re, Fw } kind = None;
        qsizetype i = 0;
        // Drops a chain of reply and forward prefixes with the spaces around them, and kind keeps
        // the first one. Example: with withForward, "RE: re : Fw: hi" gives kind Re and rest "hi",
        // so the result is "Re: hi".
        for (;;) {
            if (i < t.size() && t[i] == u' ') {
                ++i;
                continue;
            }
            const QStringView head = QStringView(t).mid(i, 4);
            qsizetype len = 0;
            bool fw = false;
            if (head.startsWith(u"re:", Qt::CaseInsensitive))
                len = 3;
            else if (head.compare(u"re :", Qt::CaseInsensitive) == 0)
                len = 4;
            else if (withForward && head.startsWith(u"fw:", Qt::CaseInsensitive))
                len = 3, fw = true;
            else if (withForward && head.compare(u"fw :", Qt::CaseInsensitive) == 0)
                len = 4, fw = true;
            if (!len)
                break;
            if (kind == None)
                kind = fw ? Fw : Re;
            i += len;
        }
        // rest is capped at 1000 characters; when no prefix was found and plain is false, the
        // whole decoded subject is kept without that cap.
        const QString rest = t.mid(i, 1000);
        if (plain)
            result = rest;
        else if (kind == Re)
            result = QStringLiteral("Re: ") + rest;
        else if (kind == Fw)
            result = QStringLiteral("Fw: ") + rest;
        else
            result = t;
    }
    // A result that is only "Re:", in any case and with trailing spaces ignored, is replaced by
    // the resource text for a reply without a subject.
    if (result.size() <= 4) {
        QString r = result.toLower();
        while (r.endsWith(u' '))
            r.chop(1);
        if (r == QStringLiteral("re:"))
            return rs("[local04]Re: (pas de sujet)");
    }
    return result;
}

QString TEncodageDecodage::CleanFileName(QByteArrayView raw) const
{
    // The raw value is cut just after the second double quote, or at the first byte 1, CR or LF
    // outside quotes; later text is ignored.
    qsizetype cut = raw.size();
    bool inQuote = false;
    int quotes = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            inQuote = !inQuote;
            if (++quotes == 2) {
                cut = i + 1;
                break;
            }
        } else if (!inQuote && (c == 1 || c == '\r' || c == '\n')) {
            cut = i;
            break;
        }
    }
    // Decoded through DecodeHeader and turned back into system bytes, so the filtering below works
    // on bytes.
    const QByteArray text = toSystemBytes(DecodeHeader(raw.first(cut)));

    static const QByteArrayView kRemoved = "\"&*/:<>?\\|";
    auto dropped = [](char c) { return uchar(c) < 32 || uchar(c) == 127 || kRemoved.contains(c); };
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        // %XX escapes are decoded, and a decoded space is kept even after another space, while
        // literal spaces are collapsed. Example: "a%2Fb.txt" gives "ab.txt", since the decoded "/"
        // is dropped.
        if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            c = char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
            // An escaped separator or control character is removed like a literal one.
            if (dropped(c))
                continue;
            out += c;
            continue;
        }
        if (dropped(c))
            continue;
        if (c == ' ' && out.endsWith(' '))
            continue;
        out += c;
    }
    out = out.trimmed();
    const qsizetype slash = std::max(out.lastIndexOf('/'), out.lastIndexOf('\\'));
    out = out.mid(slash + 1);
    // "." and ".." name folders, never a file to write.
    if (out == "." || out == "..")
        return QString();
    return fromSystemBytes(out);
}

std::vector<CharsetMenuEntry> TEncodageDecodage::CharsetMenu(const QString &shownCharset) const
{
    // Entries are checked by comparing FichierCharset with that of the shown charset, ignoring
    // case.
    const TUnCharset *shown = shownCharset.isEmpty() ? nullptr : Find(shownCharset);
    std::vector<CharsetMenuEntry> menu;
    // The first entry stands for no charset and has an empty file name. Active charsets come next
    // and inactive ones after them, in m_charsets order, and each group opens with an entry that
    // has empty texts and its third field true.
    menu.push_back({rs("[princ117]Ne pas utiliser de jeu de caractères"), QString(), false, false});
    for (bool active : {true, false}) {
        menu.push_back({QString(), QString(), true, false});
        for (const auto &cs : m_charsets) {
            if (cs->Actif != active)
                continue;
            const bool checked = shown && cs->FichierCharset.compare(shown->FichierCharset, Qt::CaseInsensitive) == 0;
            menu.push_back({cs->Nom, cs->FichierCharset, false, checked});
        }
    }
    return menu;
}

// ---- encoding ----

bool TEncodageDecodage::tryTable(const TUnCharset &cs, QStringView text, QByteArray *out)
{
    // Builds the bytes of text in table charset cs, one byte per UTF-16 unit, with NUL written as
    // "?". At the first unit that no byte maps to, it stores that unit's code point, a surrogate
    // pair combined, in DernierTestCar and stops, leaving out partial.
    out->clear();
    out->reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == 0) {
            out->append('?');
            continue;
        }
        // Units below Debut, and units the table maps to themselves, are their own byte without a
        // search.
        if (u < cs.Debut || (u < 256 && cs.Table[u] == u)) {
            out->append(char(u));
            continue;
        }
        // RechercheTable records that at least one reverse table search was needed; it is not
        // reset here.
        RechercheTable = true;
        int found = -1;
        // Surrogates are never searched, so a character outside the BMP always fails.
        if (!QChar::isSurrogate(u)) {
            for (int b = cs.Debut; b < 256; ++b)
                if (cs.Table[size_t(b)] == u) {
                    found = b;
                    break;
                }
        }
        if (found < 0) {
            DernierTestCar = int(codePointAt(text, i));
            return false;
        }
        out->append(char(found));
    }
    return true;
}

EncodedText TEncodageDecodage::EncodeText(const QString &text)
{
    // Tries the active charsets in m_charsets order and returns the first that can carry the text;
    // when none can, ok stays false, charset stays "aucun", and ErreurEncodage is set, never
    // cleared here.
    EncodedText r;
    if (text.isEmpty()) {
        r.ok = true;
        return r;
    }
    r.charset = QStringLiteral("aucun");
    PremierCharset.clear();
    // Inferieur127 and PremierCharset are left for callers: whether the text is pure ASCII, and
    // the name of the first active charset.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    Inferieur127 = ascii;
    bool first = true;
    for (const auto &cs : m_charsets) {
        if (!cs->Actif)
            continue;
        if (first)
            PremierCharset = cs->Nom;
        first = false;
        switch (cs->TypeCharset) {
        case TTypeCharset::tcUTF8:
            r.ok = true;
            // UTF-8 takes any text; ASCII goes out as Latin-1 bytes with an empty charset name.
            r.bytes = ascii ? text.toLatin1() : encodeUtf8(text);
            r.charset = ascii ? QString() : kUtf8;
            return r;
        case TTypeCharset::tcUTF7:
            // UTF-7 carries only ASCII text here, and any other text goes on to the next charset.
            // Unlike the other branches, it names its charset even for ASCII.
            if (!ascii)
                continue;
            // Plain ASCII needs no shifting, but "+" opens a shift sequence and must be written "+-".
            r.ok = true;
            r.bytes = text.toLatin1().replace("+", "+-");
            r.charset = kUtf7;
            return r;
        default: {
            QByteArray bytes;
            if (!tryTable(*cs, text, &bytes))
                continue;
            r.ok = true;
            // tryTable can fail even on ASCII when a character at or above Debut is not mapped to
            // itself and no byte maps to it.
            r.bytes = ascii ? text.toLatin1() : bytes;
            r.charset = ascii ? QString() : cs->Nom;
            return r;
        }
        }
    }
    ErreurEncodage = true;
    return r;
}

bool TEncodageDecodage::EncodeText(const QString &text, QIODevice &out, QString &charset)
{
    // charset is set even on failure, to "aucun"; empty bytes count as written.
    const EncodedText r = EncodeText(text);
    charset = r.charset;
    if (!r.ok)
        return false;
    return r.bytes.isEmpty() || out.write(r.bytes) == r.bytes.size();
}

QByteArray TEncodageDecodage::EncodeHeader(const QString &headerName, const QString &rawValue, bool withName)
{
    // An outgoing header line never carries CR, LF or NUL from its value.
    QString value = rawValue;
    value.remove(QChar(u'\0'));
    value.replace(u'\r', u' ').replace(u'\n', u' ');

    EncodedText r = EncodeText(value);
    // Plain text that looks like an encoded word would be decoded by readers: encode it
    // (RFC 2047 section 5) in the first active charset that can carry it.
    const qsizetype open = value.indexOf(QStringLiteral("=?"));
    // EncodeText gives an empty charset only for ASCII or empty text, so the bytes stay as they
    // are and are only wrapped; when no active charset other than UTF-7 exists, the value stays
    // plain.
    if (r.ok && r.charset.isEmpty() && open >= 0 && value.indexOf(QStringLiteral("?="), open + 2) >= 0) {
        for (const auto &cs : m_charsets)
            if (cs->Actif && cs->TypeCharset != TTypeCharset::tcUTF7) {
                r.charset = cs->Nom;
                break;
            }
    }
    QByteArray body;
    if (!r.ok) {
        // Text that no charset can carry goes out as raw system bytes, without encoding.
        body = toSystemBytes(value);
    } else if (r.charset.isEmpty()) {
        body = r.bytes;
    } else {
        QByteArray bytes = r.bytes;
        QByteArray lead;
        // A leading "Re: " in any case stays outside the encoded words and is always written as
        // "Re: ".
        if (bytes.left(4).toUpper() == "RE: ") {
            bytes.remove(0, 4);
            lead = "Re: ";
        }
        // Only UTF-8 uses B encoding, with its name upper-cased; every other charset uses Q with
        // the name as listed.
        const bool b64 = r.charset.compare(kUtf8, Qt::CaseInsensitive) == 0;
        const QByteArray prefix = "=?" + (b64 ? r.charset.toUpper() : r.charset).toLatin1() + (b64 ? "?B?" : "?Q?");
        const qsizetype nameLen = headerName.size();
        // Lines stay within 76 characters and each encoded word within the 75 of RFC 2047 section 2.
        QList<QByteArray> words;
        if (b64) {
            // Whole base64 groups per word, and each word holds whole UTF-8 characters
            // (RFC 2047 section 5: a multi-octet character may not be split across words).
            const qsizetype start = lead.size() + prefix.size() + 1;
            const qsizetype firstGroups = std::max<qsizetype>(1, (73 - nameLen - start + 3) / 4);
            const qsizetype laterGroups = std::max<qsizetype>(1, (75 - prefix.size()) / 4);
            qsizetype cap = firstGroups * 3;
            QByteArray chunk;
            for (qsizetype i = 0; i < bytes.size();) {
                const auto c = uchar(bytes[i]);
                // A character's length comes from its lead byte; a stray continuation byte counts
                // as 1, and the last character is cut to the bytes left. A chunk is closed only
                // when it is not empty and the next character would overflow it, so a single
                // character larger than cap still goes in whole.
                qsizetype len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                len = std::min(len, bytes.size() - i);
                if (!chunk.isEmpty() && chunk.size() + len > cap) {
                    words += chunk.toBase64();
                    chunk.clear();
                    cap = laterGroups * 3;
                }
                chunk += bytes.mid(i, len);
                i += len;
            }
            words += chunk.toBase64();
        } else {
            QList<QByteArray> tokens;
            qsizetype total = 0;
            for (char ch : bytes) {
                const auto c = uchar(ch);
                // Each byte becomes one token: a space becomes "_"; a control, non-ASCII, "=", "?"
                // or "_" becomes an uppercase "=XX" escape (0xE9 gives "=E9"); anything else stays
                // itself. total holds the length still to be placed.
                if (c == ' ')
                    tokens += "_";
                else if (c < 32 || c > 126 || c == '=' || c == '?' || c == '_')
                    tokens += "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
                else
                    tokens += QByteArray(1, ch);
                total += tokens.last().size();
            }
            // The first line also holds the header name, the lead and the prefix; later lines hold
            // only the prefix.
            qsizetype cap = 72 - nameLen - lead.size() - prefix.size();
            QByteArray line;
            for (const QByteArray &tok : tokens) {
                // A cut never falls inside an escape, and is made only if enough text follows it.
                const qsizetype minRest = words.isEmpty() ? 3 : 4;
                // total still includes tok, so a tail shorter than minRest stays on the current
                // line even past cap.
                if (!line.isEmpty() && line.size() + tok.size() > cap && total >= minRest) {
                    words += line;
                    line.clear();
                    cap = 72 - prefix.size();
                }
                line += tok;
                total -= tok.size();
            }
            words += line;
        }
        body = lead;
        for (qsizetype w = 0; w < words.size(); ++w) {
            // Words are folded with CRLF and a tab, and each is wrapped in the prefix and "?=".
            if (w)
                body += "\r\n\t";
            body += prefix + words[w] + "?=";
        }
    }
    // The name is written as UTF-8 and followed by ": ".
    if (withName)
        return headerName.toUtf8() + ": " + body;
    return body;
}

} // namespace vostrel
