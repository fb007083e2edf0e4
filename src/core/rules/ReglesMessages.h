#pragma once
// The ordered list of message rules, its files ("Regles.vrx", the legacy "Couleurs.vrx") and every
// evaluation: the actions for an incoming header, the delete test and the body decision of the
// synchronisation, the style of a line in the message list, and one rule over a whole forum.
// Owner: the server registry. Thread: the UI thread.
#include "rules/UneRegleMessage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <vector>
#include <memory>

namespace vostrel {

class MotifRegle;
class Notifier;
struct SignatureOctets;
namespace listfile {
class SafeListFiles;
}

// An article header as the rules see it.
struct TMessageRegle {
    enum Champ { chDe = 1, chSujet = 2, chMessageID = 4, chReferences = 8, chTous = 15 };
    QString De;            // the From header as stored (may hold encoded words)
    QString Sujet;         // as stored
    QString MessageID;     // with its angle brackets
    QString References;    // as stored
    quint32 IP = 0;        // poster's address, 0 = unknown
    qint64 Taille = 0;     // bytes
    int NbLigne = 0;
    bool APere = false;    // has a parent in the conversation
    // Message-IDs of the stored ancestors, oldest first, separated by single spaces; asked only
    // when a rule has a references test.
    std::function<QString()> referencesAncetres;
    // Raw header bytes (as received or stored) in place of the four texts above, which then stay
    // empty: tests that bytes answer exactly run on them; the others make the text when asked.
    bool brut = false;
    QByteArrayView DeBrut, SujetBrut, MessageIDBrut, ReferencesBrut;
    // The subject as OnDecodeHeader gives it, when the caller has decoded it already; null: decoded
    // here if a rule asks.
    const QString *SujetDecode = nullptr;
};

struct TStyleRegle {
    bool trouve = false;
    bool aCouleur = false;
    bool aCouleurFond = false;
    uint32_t couleur = 0;
    uint32_t couleurFond = 0;
    uint8_t style = 0;
};

class TReglesMessages {
public:
    TReglesMessages();
    ~TReglesMessages();

    // Display name and address of an author text ("Name <a@b>", "a@b (Name)", "a@b").
    std::function<void(const QString &author, QString &name, QString &address)> OnSplitAddress;
    // Header decoding (RFC 2047) for names, addresses and subjects of rules with "decode".
    std::function<QString(const QString &header)> OnDecodeHeader;
    // Set when OnDecodeHeader gives back unchanged any text with no "=?", TAB, CR or LF, so the
    // rules may test such raw headers as they stand.
    bool DecodeNeutreSansMotCode = false;
    // Makes a decoder that gives what OnDecodeHeader gives and may run on another thread, sharing
    // nothing with this one; null (or making null) when OnDecodeHeader must stay on its thread.
    std::function<std::function<QString(const QString &header)>()> OnDecodeurAutreThread;
    // Told once per invalid pattern.
    std::function<void(const QString &pattern, const QString &error)> OnInvalidPattern;
    // "Today" for expiry; tests pass a fake clock (days since 1899-12-30).
    std::function<double()> today;

    QList<TUneRegleMessage> &regles() { return m_regles; }
    const QList<TUneRegleMessage> &regles() const { return m_regles; }
    // Call after changing the list so cached facts (references test, patterns) are recomputed,
    // and after changing the hooks above once rules have been evaluated.
    void changed();

    // Files. configFolder ends with "/". Load reads "Couleurs.vrx" first (then deletes it) and
    // "Regles.vrx" after; returns false when the rule file was refused.
    bool LoadRules(const QString &configFolder, listfile::SafeListFiles &files);
    bool SaveRules(const QString &configFolder, listfile::SafeListFiles &files);
    bool modified() const { return m_modified; }
    void setModified() { m_modified = true; }

    static TUneRegleMessage NewRule();
    // "Nouvelle règle (n)" with the first free number from 1.
    QString newRuleName() const;
    // A plonk rule for the author of message: delete and mark read, name and address tests.
    TUneRegleMessage plonkRule(const QString &author) const;
    bool nameInUse(const QString &name) const;

    // Evaluation.
    // The header texts the active rules look at (a mask of TMessageRegle::Champ), so callers can
    // leave the others empty.
    int champsUtiles() const;
    bool Matches(int server, int forum, const TUneRegleMessage &rule, const TMessageRegle &message) const;
    TFiltrageMessage ActionsFor(int server, int forum, const TMessageRegle &message) const;
    bool AnyDelete(int server, int forum, const TMessageRegle &message) const;
    bool HasOtherRules(int server, int forum) const;
    bool LoadBody(int server, int forum, bool byDefault, const TMessageRegle &message) const;
    TStyleRegle StyleFor(int server, int forum, const TMessageRegle &message, int column) const;

    // One data line of "Regles.vrx" and back.
    static QString encodeLine(const TUneRegleMessage &rule);
    // wasOldDate is set when the expiry was stored in the older text form.
    static TUneRegleMessage decodeLine(const QString &line, bool *wasOldDate = nullptr);

    // Expiry date <-> packed date-time of the file.
    static qint64 packDateTime(double days);
    static double unpackDateTime(qint64 packed);

private:
    struct Eval;
    struct Compilee;
    struct Critere;
    struct Plan;
    struct Etape;
    // indice: the rule's place in the list, so its operands are reused for byte tests (-1: none);
    // etape: the same rule in a plan, its operands and author memory ready.
    bool matches(Eval &e, int server, int forum, const TUneRegleMessage &rule, qsizetype indice = -1,
                 const Etape *etape = nullptr) const;
    // The rules that act on storing for one server and forum, made once and kept while the list,
    // the forum and the hooks stay the same.
    Plan &plan(int server, int forum) const;
    // An operand of the rule at index i made ready for byte tests; remade when the operand changed.
    const Critere &critere(qsizetype i, Critere Compilee::*champ, const QString &operande) const;
    // signature: value's, or null.
    int testOctets(uint8_t op, QByteArrayView value, bool asciiValue, const Critere &c,
                   const SignatureOctets *signature) const;
    bool textTest(uint8_t op, const QString &value, const QString &operand, const MotifRegle *re) const;
    const MotifRegle *pattern(const QString &text) const;

    QList<TUneRegleMessage> m_regles;
    bool m_modified = false;
    bool m_anyReferenceTest = false;
    mutable QHash<QString, std::shared_ptr<MotifRegle>> m_patterns;
    mutable std::vector<Compilee> m_compilees;
    mutable std::unique_ptr<Plan> m_plan;
};

} // namespace vostrel
