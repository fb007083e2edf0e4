/*
 * Holds the user's message rules, tests them against message headers, and reads and writes them as
 * lines of a list file. Each test goes through an Eval for one message, which makes the texts,
 * byte forms and signatures of its headers once and shares them across rules. matches() runs each
 * criterion on the bytes when they give the text test's answer exactly, and on the text otherwise.
 * ActionsFor builds a Plan of the storing-relevant rules for one server and forum, reused while
 * the rule buffer and settings stay the same, with prepared operands and a table of author answers
 * per From value. LoadRules folds legacy colour entries into rules, switches off rules with no
 * criterion or a past expiry, and calls changed(), which drops the plan.
 */
#include "rules/ReglesMessages.h"

#include "rules/MotifRegle.h"
#include "shell/Adresses.h"
#include "shell/DateUtil.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"
#include "store/ListFile.h"

#include <QDate>
#include <QFile>
#include <QHostAddress>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>


namespace vostrel {

namespace {
const QString kRegles = QStringLiteral("Regles.vrx");
const QString kCouleurs = QStringLiteral("Couleurs.vrx");

// Bits of the action word in the file.
constexpr int kFileStopInverse = 1 << 7;
// Bit 7 is set when a rule does not stop, so a clear bit means stop; these two carry the rule's
// Decoder and UnCritere flags, while the low six bits hold actions.
constexpr int kFileDecode = 1 << 8;
constexpr int kFileAny = 1 << 9;

// Compares UTF-16 units one by one and folds only 'A' to 'Z' (adding 32 gives 'a' to 'z'), so "Ab"
// equals "aB" but "É" and "é" differ; texts of different lengths never match.
bool equalsAsciiCaseless(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// Zero gives no text; any other value is read as an IPv4 address and written in dotted form.
QString ipText(quint32 ip)
{
    return ip ? QHostAddress(ip).toString() : QString();
}
} // namespace

// A rule operand ready for byte tests.
struct TReglesMessages::Critere {
    QString cle;           // the operand these were made from; sharing its buffer keeps it unchanged
    // Set once the fields below are filled for the text held in cle.
    bool fait = false;
    bool octetsOk = false; // the operand has an exact UTF-8 form
    // Every byte of utf8 is below 0x80, which the caseless containment tests on bytes require.
    bool ascii = false;
    QByteArray utf8;
    QByteArray minuscules; // ASCII letters lowered, for the caseless tests
    SignatureOctets signature;  // of utf8
    // Asked on first use, so an invalid pattern is reported when a match first needs it.
    mutable bool motifFait = false;
    // Holds its own reference to the compiled pattern, so the pattern lives as long as this
    // criterion whatever later happens to m_patterns.
    mutable std::shared_ptr<MotifRegle> motif;
};

// One per rule, indexed like m_regles, with a prepared Critere for each text operand that can be
// tested on bytes; references and IP have none because they are only tested as text.
struct TReglesMessages::Compilee {
    Critere nom, email, sujet, id;
};

// A rule of a plan: its place, its operands made ready for byte tests and the bits of its
// author tests in the plan's memory of authors (-1: none).
struct TReglesMessages::Etape {
    // Index of the rule in the plan's regles, which is the same index in m_regles while the plan
    // is current.
    qsizetype indice;
    // Point into m_compilees, each set only when the rule has that test; the others stay null.
    const Critere *nom = nullptr, *email = nullptr, *sujet = nullptr, *id = nullptr;
    int bitNom = -1, bitEmail = -1;
    bool sujetSeul = false;  // the subject is its only text criterion
};

struct TReglesMessages::Plan {
    // A copy sharing the list's buffer: any change through regles() detaches the list from it.
    QList<TUneRegleMessage> regles;
    // The server, forum and callback settings the plan was built for: plan() rebuilds when any of
    // them differs.
    int serveur = 0, forum = 0;
    bool split = false, decode = false, neutre = false;
    std::vector<Etape> etapes;
    // The author tests depend on the From bytes alone, and posters come back: their answers are
    // kept per From value, in a small table where a new value takes the place of the old.
    struct Auteur {
        // The raw From bytes this slot holds answers for.
        std::string de;
        // Bit b of connu says author test b has an answer for this From value, and bit b of vrai
        // holds that answer; 64 bits is why at most 64 author tests are kept.
        uint64_t connu = 0, vrai = 0;
    };
    // A power of two, so place() can mask its hash down to a slot index.
    static constexpr size_t kAuteurs = 512;
    // Longer From values get no slot and are tested anew each time.
    static constexpr qsizetype kDeMax = 256;
    std::vector<Auteur> auteurs;

    // A hash eight bytes at a time: this runs for every header, and the table is small.
    static size_t place(QByteArrayView de)
    {
        const char *p = de.data();
        qsizetype n = de.size();
        // Mixing in the length keeps apart values whose tails would otherwise load as the same
        // zero-padded word, such as "a" and "a" followed by a zero byte.
        uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(n);
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t mot;
            // memcpy reads an unaligned word without undefined behaviour.
            std::memcpy(&mot, p, 8);
            h = (h ^ mot) * 0xFF51AFD7ED558CCDull;
        }
        uint64_t reste = 0;
        // For a 13-byte value the loop mixes bytes 0 to 7 and leaves n = 5; the load takes bytes 5
        // to 12, and on a little-endian machine the 24-bit shift drops bytes 5 to 7, which were
        // already mixed.
        if (n > 0 && de.size() >= 8) {
            std::memcpy(&reste, p + n - 8, 8);  // the last eight bytes, those already mixed shifted out
            reste >>= 8 * (8 - n);
        } else {
            // Values shorter than eight bytes, or with no tail left (n = 0), copy the n remaining
            // bytes into a zeroed word.
            std::memcpy(&reste, p, size_t(n));
        }
        h = (h ^ reste) * 0xFF51AFD7ED558CCDull;
        // Bits 40 to 48 of the mixed word pick one of the 512 slots.
        return size_t(h >> 40) & (kAuteurs - 1);
    }
    // One slot per hash value: a different From value landing on a used slot takes it over and
    // clears its answers. Returns null when the plan keeps no answers (no author tests, or more
    // than 64) or the value is too long.
    Auteur *auteur(QByteArrayView de)
    {
        if (auteurs.empty() || de.size() > kDeMax)
            return nullptr;
        Auteur &a = auteurs[place(de)];
        if (QByteArrayView(a.de) != de) {
            a.de.assign(de.data(), size_t(de.size()));
            a.connu = a.vrai = 0;
        }
        return &a;
    }
};

namespace {
// Where a raw header's bytes can stand for its text.
struct FormeOctets : FormeEntete {
    // Set by formeDe, so a default-constructed form reads as not yet computed.
    bool fait = false;
};

FormeOctets formeDe(QByteArrayView v)
{
    FormeOctets f;
    static_cast<FormeEntete &>(f) = formeEntete(v);
    f.fait = true;
    return f;
}

// Lowers only ASCII 'A' to 'Z'; the bytes of multi-byte UTF-8 sequences are all 0x80 or above and
// pass unchanged.
inline char minuscule(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// The operand comes already lowered, so only the bytes of a need folding; values of different
// lengths never match.
bool egalSansCasseAscii(QByteArrayView a, QByteArrayView minuscules)
{
    if (a.size() != minuscules.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (minuscule(a[i]) != minuscules[i])
            return false;
    return true;
}

// Straightforward search that first looks for the lowered first byte; an empty operand is found in
// any value. With v = "Re: HELLO" and minuscules = "hello", the match starts at index 4.
bool contientSansCasseAscii(QByteArrayView v, QByteArrayView minuscules)
{
    const qsizetype n = minuscules.size();
    if (n == 0)
        return true;
    const char premier = minuscules[0];
    for (qsizetype i = 0; i + n <= v.size(); ++i) {
        if (minuscule(v[i]) != premier)
            continue;
        qsizetype j = 1;
        while (j < n && minuscule(v[i + j]) == minuscules[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}
} // namespace

// Per-message values, computed once however many rules ask for them.
struct TReglesMessages::Eval {
    // Without a plan, nothing is remembered across messages; the Eval still caches what it makes
    // for this one message.
    Eval(const TReglesMessages &o, const TMessageRegle &msg, Plan *p = nullptr) : owner(o), m(msg), plan(p) {}
    const TReglesMessages &owner;
    // Kept by reference, so the Eval must not outlive the message or the rules object.
    const TMessageRegle &m;
    Plan *plan;
    // This message's entry in the plan's memory of authors, looked up on first use.
    bool auteurCherche = false;
    Plan::Auteur *auteur = nullptr;
    // A kept answer of the author test of this bit, -1 when there is none.
    int reponseAuteur(int bit)
    {
        // Answers only on raw headers, because the memory is keyed by the From bytes.
        if (bit < 0 || !plan || !m.brut)
            return -1;
        if (!auteurCherche) {
            auteurCherche = true;
            // Looked up once per message; a null slot means nothing is kept or reused for this
            // message.
            auteur = plan->auteur(m.DeBrut);
        }
        if (!auteur || !(auteur->connu >> bit & 1))
            return -1;
        return int(auteur->vrai >> bit & 1);
    }
    void retenirAuteur(int bit, int r)
    {
        if (bit < 0 || !auteur)
            return;
        auteur->connu |= uint64_t(1) << bit;
        if (r)
            auteur->vrai |= uint64_t(1) << bit;
    }
    // The UTF-8 form of a text value, made once; none for text with lone surrogates.
    struct Utf8 {
        bool fait = false, ok = false, ascii = false;
        QByteArray octets;
    };
    // Texts of a raw message, made on first use. Most headers are answered on their bytes: these
    // are made (and destroyed) only for the others.
    struct Textes {
        // Each text has its own flag, since an empty text is also a valid result.
        bool deFait = false, sujetFait = false, idFait = false, refsBrutesFaites = false;
        QString deT, sujetT, idT, refsBrutesT;
        // Set once doSplit has filled name and address from de().
        bool split = false;
        QString name, address;
        bool decodedAuthor = false;
        QString dName, dAddress;
        bool decodedSubject = false;
        QString dSubject;
        bool refsDone = false;
        QString refs;
        // Indexed by the decode flag: [0] is made from the plain text and [1] from the decoded
        // one.
        Utf8 nomU8[2], adresseU8[2], sujetU8[2], idU8;
    };
    // Stays empty until some text is needed, so a message whose tests all run on bytes never
    // builds it.
    std::optional<Textes> textes;
    Textes &tx()
    {
        if (!textes)
            textes.emplace();
        return *textes;
    }
    // The signature of the last values searched (the subject, raw or decoded, is searched by
    // most rules); none for short values, searched as fast without.
    struct Signee {
        const char *data = nullptr;
        qsizetype taille = -1;
        SignatureOctets signature;
    };
    // Two slots, so two values searched in turn (such as the raw and the decoded subject) both
    // keep their signature.
    Signee signees[2];
    const SignatureOctets *signature(QByteArrayView v)
    {
        // Values under 16 bytes get no signature, and the caller then searches without the
        // prefilter.
        if (v.size() < 16)
            return nullptr;
        // A value is known by its data pointer and size, so the same view over the same bytes
        // reuses its signature.
        for (const Signee &s : signees)
            if (s.data == v.data() && s.taille == v.size())
                return &s.signature;
        // The first slot is taken first; after that each new value overwrites the second, so the
        // first keeps the earliest value.
        Signee &s = signees[signees[0].taille < 0 ? 0 : 1];
        s = Signee{v.data(), v.size(), SignatureOctets::de(v)};
        return &s.signature;
    }
    // Byte forms of a raw message.
    FormeOctets fDe, fSujet, fId;
    // Whether auteurOctets has run, its answer, and whether decoding would leave the split name
    // and address unchanged.
    bool splitOctets = false, splitOctetsOk = false, auteurNeutre = false;
    // Own the split pieces that nomV and adresseV may view.
    MorceauAdresse nomB, adresseB;
    QByteArrayView nomV, adresseV;

    // Without raw headers the stored text serves directly; on raw ones the bytes are turned into
    // text once with fromSystemBytes and kept, as for sujet, messageID and referencesStockees
    // below.
    const QString &de()
    {
        if (!m.brut)
            return m.De;
        Textes &t = tx();
        if (!t.deFait) {
            t.deFait = true;
            t.deT = fromSystemBytes(m.DeBrut);
        }
        return t.deT;
    }
    const QString &sujet()
    {
        if (!m.brut)
            return m.Sujet;
        Textes &t = tx();
        if (!t.sujetFait) {
            t.sujetFait = true;
            t.sujetT = fromSystemBytes(m.SujetBrut);
        }
        return t.sujetT;
    }
    const QString &messageID()
    {
        if (!m.brut)
            return m.MessageID;
        Textes &t = tx();
        if (!t.idFait) {
            t.idFait = true;
            t.idT = fromSystemBytes(m.MessageIDBrut);
        }
        return t.idT;
    }
    const QString &referencesStockees()
    {
        if (!m.brut)
            return m.References;
        Textes &t = tx();
        if (!t.refsBrutesFaites) {
            t.refsBrutesFaites = true;
            t.refsBrutesT = fromSystemBytes(m.ReferencesBrut);
        }
        return t.refsBrutesT;
    }

    // Splits From once through OnSplitAddress or, without it, takes the whole trimmed From as the
    // address. An empty name falls back to the address, so a bare "a@b" gives "a@b" as both name
    // and address.
    Textes &doSplit()
    {
        Textes &t = tx();
        if (t.split)
            return t;
        t.split = true;
        if (owner.OnSplitAddress)
            owner.OnSplitAddress(de(), t.name, t.address);
        else
            t.address = de().trimmed();
        if (t.name.isEmpty())
            t.name = t.address;
        return t;
    }
    // Decodes name and address together on first need and keeps both, so addressFor can read the
    // decoded address after calling this.
    const QString &nameFor(bool decode)
    {
        Textes &t = doSplit();
        if (!decode || !owner.OnDecodeHeader)
            return t.name;
        if (!t.decodedAuthor) {
            t.decodedAuthor = true;
            t.dName = owner.OnDecodeHeader(t.name);
            t.dAddress = owner.OnDecodeHeader(t.address);
        }
        return t.dName;
    }
    const QString &addressFor(bool decode)
    {
        // Called for its side effects: it makes the split, and the decoded pair when asked, so
        // textes holds both below.
        nameFor(decode);
        return decode && owner.OnDecodeHeader ? textes->dAddress : textes->address;
    }
    const QString &subjectFor(bool decode)
    {
        if (!decode || !owner.OnDecodeHeader)
            return sujet();
        Textes &t = tx();
        if (!t.decodedSubject) {
            t.decodedSubject = true;
            // A decoded subject the message already carries is used in place of calling the
            // decoder.
            t.dSubject = m.SujetDecode ? *m.SujetDecode : owner.OnDecodeHeader(sujet());
        }
        return t.dSubject;
    }
    const QString &references()
    {
        Textes &t = tx();
        if (!t.refsDone) {
            t.refsDone = true;
            // A reply whose ancestors' references can be supplied uses them; any other message
            // uses its stored References field. Either way the result is made once per Eval.
            t.refs = (m.APere && m.referencesAncetres) ? m.referencesAncetres() : referencesStockees();
        }
        return t.refs;
    }

    // Decoding changes nothing for this byte form (or does not happen).
    bool decodageNeutre(bool decode, bool neutre) const
    {
        // With DecodeNeutreSansMotCode on, a byte form known to need no decoding counts as
        // unchanged by the decoder.
        return !decode || !owner.OnDecodeHeader || (owner.DecodeNeutreSansMotCode && neutre);
    }
    // The author split on bytes: only for ASCII with the program's own split (or none), where
    // both give the same texts.
    bool auteurOctets()
    {
        // Decided once per message; nomV and adresseV view either nomB and adresseB or the
        // message's own bytes.
        if (splitOctets)
            return splitOctetsOk;
        splitOctets = true;
        if (!m.brut)
            return false;
        fDe = formeDe(m.DeBrut);
        using Split = void (*)(const QString &, QString &, QString &);
        // target<Split>() returns the stored pointer only when OnSplitAddress holds a plain
        // function of that type; a lambda or other callable gives null and sends the test to text.
        const Split *fn = owner.OnSplitAddress ? owner.OnSplitAddress.target<Split>() : nullptr;
        if (!fDe.ascii || (owner.OnSplitAddress && !(fn && *fn == &SplitAddress)))
            return false;
        if (owner.OnSplitAddress) {
            // SplitAddressAscii may refuse the header, and then the text path decides.
            if (!SplitAddressAscii(m.DeBrut, nomB, adresseB))
                return false;
            adresseV = adresseB.view();
            // As in doSplit, an empty name is replaced by the address.
            nomV = nomB.isEmpty() ? adresseV : nomB.view();
        } else {
            // Without a split callback, name and address are both the whole trimmed From, as
            // doSplit makes them.
            adresseV = nomV = m.DeBrut.trimmed();
        }
        // The split may join "=" and "?" across a removed quote or escape.
        auteurNeutre = fDe.sansDecodage && !ouvreMotCode(nomV) && !ouvreMotCode(adresseV);
        splitOctetsOk = true;
        return true;
    }
    // Converts the text to UTF-8 once into c; text with lone surrogates has no exact UTF-8 form,
    // so it returns false and leaves v empty.
    static bool depuisTexte(const QString &t, Utf8 &c, QByteArrayView &v, bool &ascii)
    {
        if (!c.fait) {
            c.fait = true;
            c.ok = t.isValidUtf16();
            if (c.ok) {
                c.octets = t.toUtf8();
                // ASCII when the ASCII prefix covers every byte.
                c.ascii = asciiPrefix(c.octets) == c.octets.size();
            }
        }
        v = c.octets;
        ascii = c.ascii;
        return c.ok;
    }

    // The UTF-8 form of a criterion's value: the raw bytes where they are that already, else
    // made from the text (decoded where the rule decodes); false when only the text will do.
    bool nomOctets(bool decode, QByteArrayView &v, bool &ascii)
    {
        if (auteurOctets() && decodageNeutre(decode, auteurNeutre)) {
            // The split byte views only exist for ASCII From bytes, so ascii is set true without
            // checking.
            v = nomV;
            ascii = true;
            return true;
        }
        // Otherwise the name text, decoded or not as the rule asks, is converted and kept per
        // decode flag.
        return depuisTexte(nameFor(decode), tx().nomU8[decode], v, ascii);
    }
    bool adresseOctets(bool decode, QByteArrayView &v, bool &ascii)
    {
        if (auteurOctets() && decodageNeutre(decode, auteurNeutre)) {
            v = adresseV;
            ascii = true;
            return true;
        }
        return depuisTexte(addressFor(decode), tx().adresseU8[decode], v, ascii);
    }
    bool sujetOctets(bool decode, QByteArrayView &v, bool &ascii)
    {
        // A message without raw headers only has text, so the byte test is skipped.
        if (!m.brut)
            return false;
        if (!fSujet.fait)
            fSujet = formeDe(m.SujetBrut);
        // Raw subject bytes serve as they are only when they are valid UTF-8 and decoding would
        // not change them.
        if (fSujet.utf8 && decodageNeutre(decode, fSujet.sansDecodage)) {
            v = m.SujetBrut;
            ascii = fSujet.ascii;
            return true;
        }
        return depuisTexte(subjectFor(decode), tx().sujetU8[decode], v, ascii);
    }
    bool idOctets(QByteArrayView &v, bool &ascii)
    {
        if (!m.brut)
            return false;
        if (!fId.fait)
            fId = formeDe(m.MessageIDBrut);
        // Message-IDs are not decoded here, so valid UTF-8 bytes serve directly with no decoding
        // check.
        if (fId.utf8) {
            v = m.MessageIDBrut;
            ascii = fId.ascii;
            return true;
        }
        return depuisTexte(messageID(), tx().idU8, v, ascii);
    }
};

// Defined here, where Critere, Plan and the other nested types are complete, as the members that
// own them require.
TReglesMessages::TReglesMessages() = default;
TReglesMessages::~TReglesMessages() = default;

void TReglesMessages::changed()
{
    // Drops the cached plan and recomputes whether any active rule tests references; LoadRules
    // calls it once the list is read.
    m_plan.reset();
    m_anyReferenceTest = false;
    for (const TUneRegleMessage &r : m_regles)
        if (r.Active && r.TestReference)
            m_anyReferenceTest = true;
}

TUneRegleMessage TReglesMessages::NewRule()
{
    return TUneRegleMessage{};
}

// Compares with Qt's case-insensitive matching, which folds beyond ASCII, so "Règle" and "RÈGLE"
// count as the same name.
bool TReglesMessages::nameInUse(const QString &name) const
{
    for (const TUneRegleMessage &r : m_regles)
        if (r.Nom.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TReglesMessages::newRuleName() const
{
    // Tries 1, 2, 3 and so on until the formatted name is free; a finite rule list means some
    // number is free.
    for (int n = 1;; ++n) {
        const QString name = rsf("[regle01]Nouvelle règle (%d)", {n});
        if (!nameInUse(name))
            return name;
    }
}

// Builds a rule that deletes and marks read the messages of one author, matching name and address
// exactly. The author is split, then decoded when a decoder is set, and an empty name falls back
// to the address.
TUneRegleMessage TReglesMessages::plonkRule(const QString &author) const
{
    QString name, address;
    if (OnSplitAddress)
        OnSplitAddress(author, name, address);
    else
        address = author.trimmed();
    if (OnDecodeHeader) {
        name = OnDecodeHeader(name);
        address = OnDecodeHeader(address);
    }
    const QString display = name.isEmpty() ? address : name;
    // "(%d)" is the author's name here, not a number.
    QString base = rs("[regle02]Plonker (%d)");
    base.replace(QStringLiteral("(%d)"), u'(' + display + u')');
    QString ruleName = base;
    // A name already taken gets " (2)", then " (3)" and so on, until one is free.
    for (int n = 2; nameInUse(ruleName); ++n)
        ruleName = base + QStringLiteral(" (%1)").arg(n);
    TUneRegleMessage r = NewRule();
    r.Nom = ruleName;
    r.TestNom = ttEgal;
    r.TexteNom = display;
    r.TestEmail = ttEgal;
    r.TexteEmail = address;
    r.Filtrage = {fmSupprimer, fmMarquerLu};
    return r;
}

// Compiles each distinct pattern text once and keeps it, invalid ones included, so
// OnInvalidPattern fires only on the first request for a given text. The pointer returned stays
// valid while m_patterns holds the entry.
const MotifRegle *TReglesMessages::pattern(const QString &text) const
{
    auto it = m_patterns.constFind(text);
    if (it != m_patterns.cend())
        return it->get();
    auto re = std::make_shared<MotifRegle>(text);
    if (!re->isValid() && OnInvalidPattern)
        OnInvalidPattern(text, re->errorString());
    m_patterns.insert(text, re);
    return re.get();
}

// Text tests on QString: the equality tests are exact, the caseless equality tests fold ASCII
// only, and the caseless containment tests use Qt's Unicode-aware matching. testOctets must give
// these same answers.
bool TReglesMessages::textTest(uint8_t op, const QString &value, const QString &operand, const MotifRegle *re) const
{
    switch (op) {
    case ttEgal:
        return value == operand;
    case ttContient:
        return value.contains(operand, Qt::CaseSensitive);
    case ttEgalSansCasse:
        return equalsAsciiCaseless(value, operand);
    case ttContientSansCasse:
        return value.contains(operand, Qt::CaseInsensitive);
    case ttDifferent:
        return value != operand;
    case ttNeContientPas:
        return !value.contains(operand, Qt::CaseSensitive);
    case ttDifferentSansCasse:
        return !equalsAsciiCaseless(value, operand);
    case ttNeContientPasSansCasse:
        return !value.contains(operand, Qt::CaseInsensitive);
    case ttRegExpVrai:
    case ttRegExpFaux: {
        // A pattern the engine refuses makes the criterion false either way.
        if (!re || !re->isValid())
            return false;
        const bool found = re->trouve(value);
        return op == ttRegExpVrai ? found : !found;
    }
    // An unknown operator makes the criterion false.
    default:
        return false;
    }
}

// Gathers the header fields any active rule reads, as TMessageRegle flags; name and email tests
// both need From.
int TReglesMessages::champsUtiles() const
{
    int champs = 0;
    for (const TUneRegleMessage &r : m_regles) {
        if (!r.Active)
            continue;
        if (r.TestNom || r.TestEmail)
            champs |= TMessageRegle::chDe;
        if (r.TestSujet)
            champs |= TMessageRegle::chSujet;
        if (r.TestMessageID)
            champs |= TMessageRegle::chMessageID;
        if (r.TestReference)
            champs |= TMessageRegle::chReferences;
    }
    return champs;
}

// Returns the prepared criterion for rule i and one field, remade when the operand's text changed.
// The vector is first resized to the rule count whenever the two differ.
const TReglesMessages::Critere &TReglesMessages::critere(qsizetype i, Critere Compilee::*champ, const QString &operande) const
{
    if (m_compilees.size() != size_t(m_regles.size()))
        m_compilees.resize(size_t(m_regles.size()));
    Critere &cr = m_compilees[size_t(i)].*champ;
    // The cached copy shares the operand's buffer: the same buffer means the same text.
    if (cr.fait && cr.cle.constData() == operande.constData() && cr.cle.size() == operande.size())
        return cr;
    cr = Critere();
    cr.fait = true;
    cr.cle = operande;
    cr.utf8 = operande.toUtf8();
    // Lone surrogates have no UTF-8 form: such operands stay with the text tests.
    cr.octetsOk = QString::fromUtf8(cr.utf8) == operande;
    // "abc" gives ascii true; "é" becomes the two bytes C3 A9 and gives false.
    cr.ascii = asciiPrefix(cr.utf8) == cr.utf8.size();
    // Lowering bytes rather than characters leaves multi-byte sequences alone, since none of their
    // bytes fall in 'A' to 'Z'.
    cr.minuscules = cr.utf8;
    for (char &ch : cr.minuscules)
        ch = minuscule(ch);
    // Compared with a value's signature through peutContenir before a containment search runs.
    cr.signature = SignatureOctets::de(cr.utf8);
    return cr;
}

// Runs one criterion on UTF-8 bytes and returns 1 or 0, or -1 when the bytes cannot give the text
// test's answer and the caller must test the text.
int TReglesMessages::testOctets(uint8_t op, QByteArrayView value, bool asciiValue, const Critere &c,
                                const SignatureOctets *signature) const
{
    // Operands with no exact UTF-8 form always go to the text test.
    if (!c.octetsOk)
        return -1;
    switch (op) {
    case ttEgal:
        return value == QByteArrayView(c.utf8);
    case ttDifferent:
        return value != QByteArrayView(c.utf8);
    case ttContient:
        // When the value's signature rules the operand out, the byte search is skipped and the
        // answer is no.
        return (!signature || signature->peutContenir(c.signature)) && contientOctets(value, c.utf8);
    case ttNeContientPas:
        return !((!signature || signature->peutContenir(c.signature)) && contientOctets(value, c.utf8));
    // Only ASCII letters fold: the bytes of other characters compare as they are, as in the text.
    case ttEgalSansCasse:
        return egalSansCasseAscii(value, c.minuscules);
    case ttDifferentSansCasse:
        return !egalSansCasseAscii(value, c.minuscules);
    // Every letter folds here: bytes answer only when both sides are ASCII.
    case ttContientSansCasse:
    case ttNeContientPasSansCasse:
        // A value of "ÉTÉ" against an operand of "été" needs Unicode folding, so -1 sends it to
        // the text test.
        if (!asciiValue || !c.ascii)
            return -1;
        return contientSansCasseAscii(value, c.minuscules) == (op == ttContientSansCasse);
    case ttRegExpVrai:
    case ttRegExpFaux: {
        // The pattern is compiled on first regex use through pattern(), which also reports an
        // invalid pattern; this criterion then holds it.
        if (!c.motifFait) {
            c.motifFait = true;
            pattern(c.cle);
            c.motif = m_patterns.value(c.cle);
        }
        // As in textTest, an invalid pattern makes both regex tests false.
        if (!c.motif || !c.motif->isValid())
            return 0;
        const int found = c.motif->trouveUtf8(value, signature);
        // trouveUtf8 may decline the value, and the text engine then decides.
        if (found < 0)
            return -1;
        return op == ttRegExpVrai ? found : !found;
    }
    default:
        return 0;
    }
}

// Tests one rule against one message with a fresh Eval and no plan, so nothing is kept across
// calls.
bool TReglesMessages::Matches(int server, int forum, const TUneRegleMessage &rule, const TMessageRegle &message) const
{
    Eval e(*this, message);
    return matches(e, server, forum, rule);
}

// Gives one rule's verdict. With UnCritere off, every criterion must hold and the first false one
// ends the test; with it on, the first true one does. If none ends it, the verdict is the last
// criterion's result. Criteria run in a fixed order: numbers, name, email, subject, Message-ID,
// references, IP.
bool TReglesMessages::matches(Eval &e, int server, int forum, const TUneRegleMessage &rule, qsizetype indice,
                              const Etape *etape) const
{
    const TMessageRegle &message = e.m;
    // A plan holds only active rules of this forum and server with a criterion.
    if (!etape) {
        if (!rule.Active)
            return false;
        if (rule.Forum != -1 && rule.Forum != forum)
            return false;
        if (rule.Serveur != -1 && rule.Serveur != server)
            return false;
        // A rule with no criterion would match everything; it matches nothing.
        if (!rule.aUnCritere())
            return false;
    }
    // MessagesConcernes 1 limits the rule to messages without a parent and 2 to replies; any other
    // value takes every message.
    if (rule.MessagesConcernes == 1 && message.APere)
        return false;
    if (rule.MessagesConcernes == 2 && !message.APere)
        return false;

    bool verdict = true;
    // Returns true when the criterion decides the whole test.
    auto decide = [&](bool result) {
        // With UnCritere off, a false result becomes the verdict and ends the test, while a true
        // one is kept and the next criterion runs.
        verdict = result;
        return rule.UnCritere ? result : !result;
    };
    // tnAuPlus tests value <= operand and tnAuMoins tests value >= operand; any other operator
    // gives false.
    auto numeric = [](uint8_t test, qint64 value, qint64 operand) {
        return test == tnAuPlus ? value <= operand : test == tnAuMoins ? value >= operand : false;
    };
    auto text = [&](uint8_t op, const QString &value, const QString &operand) {
        // Only the regex operators compile a pattern, and they do so through the cache.
        const MotifRegle *re = (op == ttRegExpVrai || op == ttRegExpFaux) ? pattern(operand) : nullptr;
        return textTest(op, value, operand, re);
    };
    if (rule.TestTaille && decide(numeric(rule.TestTaille, message.Taille, rule.Taille)))
        return verdict;
    if (rule.TestNbLigne && decide(numeric(rule.TestNbLigne, message.NbLigne, rule.NbLigne)))
        return verdict;
    // On raw headers, a test the bytes answer exactly runs on them; the text is made otherwise.
    QByteArrayView octets;
    bool ascii = false;
    // Byte tests need a rule index, to find the prepared operand, and raw headers to test.
    const bool brut = indice >= 0 && e.m.brut;
    // Returns -1 when no byte form is available, so the caller tests the text. A plan step
    // supplies its prepared operand; without one, critere() prepares it for this rule index.
    auto parOctets = [&](bool disponible, uint8_t op, Critere Compilee::*champ, const QString &operande) {
        if (!disponible)
            return -1;
        const Critere *pret = etape ? etape->*(champ == &Compilee::nom ? &Etape::nom
                                               : champ == &Compilee::email ? &Etape::email
                                               : champ == &Compilee::sujet ? &Etape::sujet : &Etape::id)
                                    : nullptr;
        // The searches of several rules on one value share its signature.
        const bool cherche = op == ttContient || op == ttNeContientPas || op == ttRegExpVrai || op == ttRegExpFaux;
        return testOctets(op, octets, ascii, pret ? *pret : critere(indice, champ, operande),
                          cherche ? e.signature(octets) : nullptr);
    };
    // Only plan steps have author bits; -1 turns the memory off for this test.
    const int nom = etape ? etape->bitNom : -1, email = etape ? etape->bitEmail : -1;
    if (rule.TestNom) {
        // A From value already seen under this plan reuses its earlier answer for this test, with
        // no byte or text work.
        int r = e.reponseAuteur(nom);
        if (r < 0) {
            // nomOctets fills octets and ascii before parOctets reads them, since the argument is
            // evaluated before the call.
            r = parOctets(brut && e.nomOctets(rule.Decoder, octets, ascii), rule.TestNom, &Compilee::nom, rule.TexteNom);
            if (r < 0)
                r = text(rule.TestNom, e.nameFor(rule.Decoder), rule.TexteNom);
            // The answer is kept whichever path gave it, under the From bytes.
            e.retenirAuteur(nom, r);
        }
        if (decide(r))
            return verdict;
    }
    if (rule.TestEmail) {
        int r = e.reponseAuteur(email);
        if (r < 0) {
            r = parOctets(brut && e.adresseOctets(rule.Decoder, octets, ascii), rule.TestEmail, &Compilee::email,
                          rule.TexteEmail);
            if (r < 0)
                r = text(rule.TestEmail, e.addressFor(rule.Decoder), rule.TexteEmail);
            e.retenirAuteur(email, r);
        }
        if (decide(r))
            return verdict;
    }
    if (rule.TestSujet) {
        int r = parOctets(brut && e.sujetOctets(rule.Decoder, octets, ascii), rule.TestSujet, &Compilee::sujet,
                          rule.TexteSujet);
        if (r < 0)
            r = text(rule.TestSujet, e.subjectFor(rule.Decoder), rule.TexteSujet);
        if (decide(r))
            return verdict;
    }
    if (rule.TestMessageID) {
        int r = parOctets(brut && e.idOctets(octets, ascii), rule.TestMessageID, &Compilee::id, rule.TexteMessageID);
        if (r < 0)
            r = text(rule.TestMessageID, e.messageID(), rule.TexteMessageID);
        if (decide(r))
            return verdict;
    }
    // References and IP are only ever tested as text.
    if (rule.TestReference && decide(text(rule.TestReference, e.references(), rule.TexteReference)))
        return verdict;
    if (rule.TestIP && decide(text(rule.TestIP, ipText(message.IP), rule.TexteIP)))
        return verdict;
    return verdict;
}

namespace {
const TFiltrageMessage kColourOnly{fmCouleur, fmCouleurFond};
// True when the rule has any action besides text and background colour: {fmCouleur, fmSupprimer}
// contributes, while {fmCouleur} alone does not.
bool contributes(const TUneRegleMessage &r)
{
    return TFiltrageMessage(uint16_t(r.Filtrage.bits() & ~kColourOnly.bits())).bits() != 0;
}
} // namespace

// Returns the cached plan when it was built for the same rule buffer and size, server, forum,
// callback presence and neutral-decoding setting; otherwise it builds a new one. The buffer check
// works because the plan's copy shares m_regles' buffer until that list detaches.
TReglesMessages::Plan &TReglesMessages::plan(int server, int forum) const
{
    const bool split = bool(OnSplitAddress), decode = bool(OnDecodeHeader);
    Plan *p = m_plan.get();
    if (p && p->regles.constData() == m_regles.constData() && p->regles.size() == m_regles.size()
        && p->serveur == server && p->forum == forum && p->split == split && p->decode == decode
        && p->neutre == DecodeNeutreSansMotCode)
        return *p;
    m_plan = std::make_unique<Plan>();
    p = m_plan.get();
    p->regles = m_regles;
    p->serveur = server;
    p->forum = forum;
    p->split = split;
    p->decode = decode;
    p->neutre = DecodeNeutreSansMotCode;
    // Counts author tests over all steps; each name or email test takes the next bit of the author
    // memory.
    int bits = 0;
    for (qsizetype i = 0; i < m_regles.size(); ++i) {
        const TUneRegleMessage &r = m_regles[i];
        // Rules that only colour are for the message list, not for storing.
        if (!r.Active || !contributes(r) || !r.aUnCritere() || (r.Forum != -1 && r.Forum != forum)
            || (r.Serveur != -1 && r.Serveur != server))
            continue;
        // Pointers stay null and bits stay -1 for the tests this rule lacks.
        Etape etape{i};
        if (r.TestNom) {
            etape.bitNom = bits++;
            etape.nom = &critere(i, &Compilee::nom, r.TexteNom);
        }
        if (r.TestEmail) {
            etape.bitEmail = bits++;
            etape.email = &critere(i, &Compilee::email, r.TexteEmail);
        }
        if (r.TestSujet)
            etape.sujet = &critere(i, &Compilee::sujet, r.TexteSujet);
        // Size and line-count tests may be present too: when decisionParNombres leaves the verdict
        // open, the subject alone decides, just as in matches().
        etape.sujetSeul = r.TestSujet && !r.TestNom && !r.TestEmail && !r.TestMessageID && !r.TestReference && !r.TestIP;
        if (r.TestMessageID)
            etape.id = &critere(i, &Compilee::id, r.TexteMessageID);
        p->etapes.push_back(etape);
    }
    // Past 64 author tests, nothing is kept.
    if (bits > 64)
        for (Etape &etape : p->etapes)
            etape.bitNom = etape.bitEmail = -1;
    else if (bits > 0)
        p->auteurs.resize(Plan::kAuteurs);
    return *p;
}

namespace {
// The verdict of a rule of a plan when the audience and the numeric tests, which come first,
// decide it: 0 or 1; -1 when the other criteria must be looked at.
int decisionParNombres(const TUneRegleMessage &r, const TMessageRegle &m)
{
    if ((r.MessagesConcernes == 1 && m.APere) || (r.MessagesConcernes == 2 && !m.APere))
        return 0;
    const auto decide = [&r](uint8_t test, qint64 valeur, qint64 operande) {
        const bool v = test == tnAuPlus ? valeur <= operande : test == tnAuMoins ? valeur >= operande : false;
        // A numeric result equal to UnCritere ends the test: with every criterion required, a
        // false one gives 0; with any criterion enough, a true one gives 1. Any other result gives
        // -1 and leaves the verdict open.
        return r.UnCritere == v ? int(v) : -1;
    };
    int d = -1;
    if (r.TestTaille)
        d = decide(r.TestTaille, m.Taille, r.Taille);
    // The line count is looked at only when the size left the verdict open, in the same order as
    // matches().
    if (d < 0 && r.TestNbLigne)
        d = decide(r.TestNbLigne, m.NbLigne, r.NbLigne);
    return d;
}
} // namespace

// Walks the plan's steps in rule order, adding the actions of each matching rule, and stops after
// the first matching rule with Stop. Colour-only rules are not in the plan, so they never
// contribute here.
TFiltrageMessage TReglesMessages::ActionsFor(int server, int forum, const TMessageRegle &message) const
{
    TFiltrageMessage result;
    Plan &p = plan(server, forum);
    // One Eval serves every rule for this message, and through the plan it reads and fills the
    // author answers kept for this From value.
    Eval e(*this, message, &p);
    for (const Etape &etape : p.etapes) {
        const TUneRegleMessage &r = p.regles.at(etape.indice);
        // What matches() would decide first, from the numbers alone, here without the call.
        int verdict = decisionParNombres(r, message);
        // A rule on the subject alone, the numbers undecided, is the subject test on the bytes
        // when the bytes answer it (matches() would come to the same).
        if (verdict < 0 && etape.sujetSeul && message.brut) {
            QByteArrayView octets;
            bool ascii = false;
            if (e.sujetOctets(r.Decoder, octets, ascii)) {
                const uint8_t op = r.TestSujet;
                const bool cherche = op == ttContient || op == ttNeContientPas || op == ttRegExpVrai || op == ttRegExpFaux;
                verdict = testOctets(op, octets, ascii, *etape.sujet, cherche ? e.signature(octets) : nullptr);
            }
        }
        // When neither shortcut decided, the full test runs with the step's prepared operands.
        if (verdict < 0)
            verdict = matches(e, server, forum, r, etape.indice, &etape);
        if (!verdict)
            continue;
        result |= r.Filtrage;
        if (r.Stop)
            break;
    }
    return result;
}

bool TReglesMessages::AnyDelete(int server, int forum, const TMessageRegle &message) const
{
    // The same walk as ActionsFor, so an earlier matching rule with "stop" keeps later deletes away.
    return ActionsFor(server, forum, message).has(fmSupprimer);
}

bool TReglesMessages::HasOtherRules(int server, int forum) const
{
    // True when the background pass must evaluate the rules on the headers it stores: some active
    // rule for this server and forum has an action that storing honours (delete rules included).
    for (const TUneRegleMessage &r : m_regles) {
        if (!r.Active || !contributes(r))
            continue;
        // These filters skip only positive numbers that differ, so -1 and 0 apply to every forum
        // and server.
        if (r.Forum > 0 && r.Forum != forum)
            continue;
        if (r.Serveur > 0 && r.Serveur != server)
            continue;
        return true;
    }
    return false;
}

// Starts from byDefault, and each matching rule with fmNePasCharger or fmCharger sets the answer,
// later rules overriding earlier ones, until a matching rule with Stop. A rule with both flags
// ends on true. With byDefault true, rule 1 set to fmNePasCharger and rule 2 to fmCharger with
// Stop, the answer is true.
bool TReglesMessages::LoadBody(int server, int forum, bool byDefault, const TMessageRegle &message) const
{
    bool answer = byDefault;
    Eval e(*this, message);
    for (qsizetype i = 0; i < m_regles.size(); ++i) {
        const TUneRegleMessage &r = m_regles[i];
        // Rules with neither flag and no Stop cannot change the answer, so they are not tested.
        const bool relevant = r.Filtrage.has(fmNePasCharger) || r.Filtrage.has(fmCharger) || r.Stop;
        if (!r.Active || !relevant || !matches(e, server, forum, r, i))
            continue;
        if (r.Filtrage.has(fmNePasCharger))
            answer = false;
        if (r.Filtrage.has(fmCharger))
            answer = true;
        if (r.Stop)
            return answer;
    }
    return answer;
}

// Builds one column's display style: each matching rule overrides the colours it sets and adds its
// style bits, until a matching rule with Stop.
TStyleRegle TReglesMessages::StyleFor(int server, int forum, const TMessageRegle &message, int column) const
{
    TStyleRegle s;
    Eval e(*this, message);
    for (const TUneRegleMessage &r : m_regles) {
        if (!r.Active)
            continue;
        if (!r.Filtrage.has(fmCouleur) && !r.Filtrage.has(fmCouleurFond) && r.Style == 0)
            continue;
        // Colonne 0 applies to every column; any other value is the column index plus one, so
        // Colonne 3 applies to column 2.
        if (r.Colonne != 0 && r.Colonne != column + 1)
            continue;
        if (!matches(e, server, forum, r))
            continue;
        s.trouve = true;
        if (r.Filtrage.has(fmCouleur)) {
            s.aCouleur = true;
            s.couleur = r.Couleur;
        }
        if (r.Filtrage.has(fmCouleurFond)) {
            s.aCouleurFond = true;
            s.couleurFond = r.CouleurFond;
        }
        s.style |= r.Style;
        if (r.Stop)
            break;
    }
    return s;
}

// Packs a time in days into one word: seven bits of years since 1980, then four of month and five
// of day, then five of hour, six of minute and five of two-second steps. Zero stands for no date,
// and out-of-range years also give it.
qint64 TReglesMessages::packDateTime(double days)
{
    if (days <= 0)
        return 0;
    const QDateTime dt = dates::fromDays(days);
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Seven bits hold year offsets 0 to 127, that is 1980 to 2107.
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    const quint32 date = quint32((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    // Seconds are halved: 13:45:31 packs as 13<<11 | 45<<5 | 15 and unpacks as 13:45:30.
    const quint32 time = quint32(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    // Written as a signed 32-bit number, as the file has always held it.
    return qint64(qint32(date << 16 | time));
}

double TReglesMessages::unpackDateTime(qint64 packed)
{
    if (packed == 0)
        return 0;
    // Reads back the low 32 bits as unsigned, undoing the signed store.
    const quint32 v = quint32(packed);
    const int year = int(v >> 25) + 1980;
    const int month = int((v >> 21) & 0x0F);
    const int day = int((v >> 16) & 0x1F);
    const int hour = int((v >> 11) & 0x1F);
    const int minute = int((v >> 5) & 0x3F);
    const int second = int(v & 0x1F) * 2;
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    // Fields that form no valid date or time, such as month 0, give no date.
    if (!d.isValid() || !t.isValid())
        return 0;
    return dates::toDays(QDateTime(d, t, Qt::LocalTime));
}

// Writes one rule as a line of fields in the fixed order decodeLine reads; a text or numeric
// operand follows its operator only when the operator is set.
QString TReglesMessages::encodeLine(const TUneRegleMessage &r)
{
    listfile::LineWriter w;
    auto pair = [&](uint8_t test, const QString &operand) {
        w.integer(test);
        if (test)
            w.text(operand);
    };
    auto numPair = [&](uint8_t test, qint64 operand) {
        w.integer(test);
        if (test)
            w.integer(operand);
    };
    w.text(r.Nom);
    pair(r.TestNom, r.TexteNom);
    pair(r.TestEmail, r.TexteEmail);
    pair(r.TestSujet, r.TexteSujet);
    numPair(r.TestTaille, r.Taille);
    pair(r.TestMessageID, r.TexteMessageID);
    // The low six action bits are written as they are; the other actions get their own bits: 6 for
    // fmCouleur, 10 for fmCouleurFond, 11 for fmCharger and 12 for fmIgnorerReponse.
    int word = r.Filtrage.bits() & 0x3F;
    if (r.Filtrage.has(fmCouleur))
        word |= 1 << 6;
    if (!r.Stop)
        word |= kFileStopInverse;
    if (r.Decoder)
        word |= kFileDecode;
    if (r.UnCritere)
        word |= kFileAny;
    if (r.Filtrage.has(fmCouleurFond))
        word |= 1 << 10;
    if (r.Filtrage.has(fmCharger))
        word |= 1 << 11;
    if (r.Filtrage.has(fmIgnorerReponse))
        word |= 1 << 12;
    w.integer(word);
    w.integer(qint32(r.Couleur));
    w.integer(r.Forum);
    // Active is bit 0 and Style sits in the bits above it: an active rule with style 3 writes 7.
    w.integer((r.Active ? 1 : 0) + 2 * r.Style);
    w.integer(packDateTime(r.DateExpiration));
    numPair(r.TestNbLigne, r.NbLigne);
    pair(r.TestIP, r.TexteIP);
    w.integer(r.Colonne);
    w.integer(r.Serveur);
    w.integer(r.MessagesConcernes);
    w.integer(qint32(r.CouleurFond));
    pair(r.TestReference, r.TexteReference);
    return w.line();
}

// Reads a line in the layout encodeLine writes. Trailing fields may be missing: Forum then reads
// as -1, the rule as active and the server as -1. wasOldDate reports an expiry written as text,
// which LoadRules treats as a change to save.
TUneRegleMessage TReglesMessages::decodeLine(const QString &line, bool *wasOldDate)
{
    listfile::LineReader rd(line);
    TUneRegleMessage r = NewRule();
    auto test = [&](uint8_t &op) {
        const int v = rd.integer();
        // Operators outside 0 to 10 read as no test.
        op = (v >= 0 && v <= 10) ? uint8_t(v) : 0;
        return op != 0;
    };
    r.Nom = rd.text();
    if (test(r.TestNom))
        r.TexteNom = rd.text();
    if (test(r.TestEmail))
        r.TexteEmail = rd.text();
    if (test(r.TestSujet))
        r.TexteSujet = rd.text();
    if (test(r.TestTaille)) {
        // Numeric tests only accept 1 and 2; a larger value clears the test, and its operand is
        // still read.
        if (r.TestTaille > 2)
            r.TestTaille = 0;
        r.Taille = rd.integer();
    }
    if (test(r.TestMessageID))
        r.TexteMessageID = rd.text();
    const int word = rd.integer();
    TFiltrageMessage f(uint16_t(word & 0x3F));
    if (word & (1 << 6))
        f.add(fmCouleur);
    if (word & (1 << 10))
        f.add(fmCouleurFond);
    if (word & (1 << 11))
        f.add(fmCharger);
    if (word & (1 << 12))
        f.add(fmIgnorerReponse);
    r.Filtrage = f;
    r.Stop = !(word & kFileStopInverse);
    r.Decoder = word & kFileDecode;
    r.UnCritere = word & kFileAny;
    r.Couleur = quint32(rd.integer());
    // Forum -1 applies the rule to every forum.
    r.Forum = rd.atEnd() ? -1 : rd.integer();
    const int activeStyle = rd.atEnd() ? 1 : rd.integer();
    r.Active = activeStyle & 1;
    r.Style = uint8_t((activeStyle >> 1) & 0x0F);
    // The expiry is read raw: a text containing '/' is a written date, cut to whole days; anything
    // else is the packed number.
    const QString expiry = rd.raw();
    if (expiry.contains(u'/')) {
        const auto parsed = dates::parseText(expiry);
        r.DateExpiration = parsed ? std::floor(dates::toDays(*parsed)) : 0;
        if (wasOldDate)
            *wasOldDate = true;
    } else {
        r.DateExpiration = unpackDateTime(listfile::parseInteger64(expiry));
    }
    if (test(r.TestNbLigne)) {
        if (r.TestNbLigne > 2)
            r.TestNbLigne = 0;
        r.NbLigne = rd.integer();
    }
    if (test(r.TestIP))
        r.TexteIP = rd.text();
    r.Colonne = rd.integer();
    const int server = rd.atEnd() ? -1 : rd.integer();
    // Server numbers below 1 mean any server, stored as -1.
    r.Serveur = server < 1 ? -1 : server;
    const int concerned = rd.integer();
    // Any value outside 0 to 2 falls back to 0.
    r.MessagesConcernes = (concerned >= 0 && concerned <= 2) ? uint8_t(concerned) : 0;
    r.CouleurFond = quint32(rd.integer());
    if (test(r.TestReference))
        r.TexteReference = rd.text();
    return r;
}

// Replaces the rule list with the colour file's entries followed by the rule file's lines, then
// saves if colour entries were folded in. Returns false only when reading the rule file is
// refused, and the list then holds just the colour rules.
bool TReglesMessages::LoadRules(const QString &configFolder, listfile::SafeListFiles &files)
{
    m_regles.clear();
    m_patterns.clear();
    m_modified = false;
    // today, when set, supplies the date; otherwise the current local time is used.
    const double now = today ? today() : dates::toDays(QDateTime::currentDateTime());

    // Legacy colour entries come first, then the file is folded into the rule list.
    const QString colours = configFolder + kCouleurs;
    bool hadColours = false;
    listfile::Document cdoc;
    if (QFile::exists(colours) && files.read(colours, cdoc) == listfile::LoadStatus::Loaded) {
        hadColours = true;
        int n = 0;
        for (const QString &line : std::as_const(cdoc.lines)) {
            listfile::LineReader rd(line);
            const bool follow = rd.flag();
            const quint32 colour = quint32(rd.integer());
            const QString author = rd.text();
            QString name, address;
            if (OnSplitAddress)
                OnSplitAddress(author, name, address);
            else
                address = author.trimmed();
            TUneRegleMessage r = NewRule();
            r.Nom = rsf("[table21]Règle couleur %d", {++n});
            r.TestNom = ttEgal;
            // Each colour entry becomes a rule matching that author's name and address exactly,
            // with an empty name falling back to the address.
            r.TexteNom = name.isEmpty() ? address : name;
            r.TestEmail = ttEgal;
            r.TexteEmail = address;
            r.Couleur = colour;
            r.Filtrage = {fmCouleur};
            if (follow)
                r.Filtrage.add(fmSuivreConversation);
            m_regles.append(r);
        }
    }

    const QString path = configFolder + kRegles;
    files.restoreIfHalfSaved(listfile::fcRegles, path);
    listfile::Document doc;
    const listfile::LoadStatus st = files.read(path, doc);
    if (st == listfile::LoadStatus::Refused) {
        changed();
        return false;
    }
    for (const QString &line : std::as_const(doc.lines)) {
        bool oldDate = false;
        TUneRegleMessage r = decodeLine(line, &oldDate);
        if (oldDate)
            m_modified = true;
        // A rule with no criterion would catch every message: it stays, switched off.
        if (r.Active && !r.aUnCritere()) {
            r.Active = false;
            m_modified = true;
        }
        // Expiry compares whole days, so a rule expiring today is switched off now.
        if (r.Active && r.DateExpiration > 0 && std::floor(r.DateExpiration) <= std::floor(now)) {
            r.Active = false;
            m_modified = true;
        }
        m_regles.append(r);
    }
    // The colour file is removed only after the save succeeds, so a failed save leaves it to be
    // folded in again at the next load.
    if (hadColours) {
        m_modified = true;
        if (SaveRules(configFolder, files))
            files.remove(colours);
    }
    changed();
    return true;
}

bool TReglesMessages::SaveRules(const QString &configFolder, listfile::SafeListFiles &files)
{
    const QString path = configFolder + kRegles;
    // Nothing is written when nothing changed and the file exists; a missing file is written even
    // when nothing changed.
    if (!m_modified && QFile::exists(path))
        return true;
    listfile::DocumentWriter w;
    for (const TUneRegleMessage &r : std::as_const(m_regles))
        w.line(encodeLine(r));
    if (!files.save(path, w.bytes()))
        return false;
    // Cleared only once the file is saved, so a failed save keeps the changes pending.
    m_modified = false;
    return true;
}

} // namespace vostrel
