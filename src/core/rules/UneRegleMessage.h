#pragma once
// One message rule and its action set. A rule tests an article header against up to eight
// criteria and, when it matches, contributes actions (delete, mark read, flag, skip or fetch the
// body, follow or ignore the conversation) and a style for the message list.
#include <QString>
#include <cstdint>

namespace vostrel {

enum TUnFiltrageMessage : int {
    fmSupprimer = 0,
    fmMarquerLu = 1,
    fmMarquer = 2,
    fmNePasCharger = 3,
    fmSuivreConversation = 4,
    fmIgnorerConversation = 5,
    fmIgnorerReponse = 6,
    fmCouleur = 7,
    fmProprietaire = 8,
    fmCouleurFond = 9,
    fmCharger = 10,
};

// A set of TUnFiltrageMessage (bit = position).
class TFiltrageMessage {
public:
    constexpr TFiltrageMessage() = default;
    constexpr explicit TFiltrageMessage(uint16_t bits) : m_bits(bits) {}
    constexpr TFiltrageMessage(std::initializer_list<TUnFiltrageMessage> items)
    {
        for (auto i : items)
            m_bits |= uint16_t(1u << i);
    }
    constexpr bool has(TUnFiltrageMessage a) const { return m_bits & (1u << a); }
    constexpr void add(TUnFiltrageMessage a) { m_bits |= uint16_t(1u << a); }
    constexpr void remove(TUnFiltrageMessage a) { m_bits &= uint16_t(~(1u << a)); }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr uint16_t bits() const { return m_bits; }
    constexpr TFiltrageMessage operator|(TFiltrageMessage o) const { return TFiltrageMessage(uint16_t(m_bits | o.m_bits)); }
    constexpr TFiltrageMessage &operator|=(TFiltrageMessage o)
    {
        m_bits |= o.m_bits;
        return *this;
    }
    constexpr bool intersects(TFiltrageMessage o) const { return (m_bits & o.m_bits) != 0; }
    constexpr bool operator==(const TFiltrageMessage &) const = default;

private:
    uint16_t m_bits = 0;
};

// Text operators of a criterion (0 = criterion off).
enum TTestTexte : uint8_t {
    ttAucun = 0,
    ttEgal = 1,
    ttContient = 2,
    ttEgalSansCasse = 3,
    ttContientSansCasse = 4,
    ttDifferent = 5,
    ttNeContientPas = 6,
    ttDifferentSansCasse = 7,
    ttNeContientPasSansCasse = 8,
    ttRegExpVrai = 9,
    ttRegExpFaux = 10,
};

// Numeric tests: 1 = at most, 2 = at least.
enum TTestNombre : uint8_t { tnAucun = 0, tnAuPlus = 1, tnAuMoins = 2 };

struct TUneRegleMessage {
    QString Nom;
    uint8_t TestNom = 0;
    QString TexteNom;
    uint8_t TestEmail = 0;
    QString TexteEmail;
    uint8_t TestSujet = 0;
    QString TexteSujet;
    uint8_t TestTaille = 0;
    int32_t Taille = 0;           // bytes
    uint8_t TestMessageID = 0;
    QString TexteMessageID;
    TFiltrageMessage Filtrage;
    uint32_t Couleur = 0;         // 0x00BBGGRR
    int32_t Forum = -1;           // forum code, -1 = any
    bool Active = true;
    double DateExpiration = 0;    // days since 1899-12-30; 0 = never
    uint8_t Style = 0;            // 1 bold, 2 italic, 4 underline, 8 strike-out
    uint8_t TestNbLigne = 0;
    int32_t NbLigne = 0;
    uint8_t TestIP = 0;
    QString TexteIP;
    bool Stop = false;
    bool Decoder = true;
    int32_t Colonne = 0;          // 0 = whole line, n = column n - 1
    int32_t Serveur = -1;         // server code, -1 = any
    uint8_t MessagesConcernes = 0; // 0 all, 1 first of a conversation, 2 replies
    bool UnCritere = false;       // any criterion is enough
    uint32_t CouleurFond = 0;
    uint8_t TestReference = 0;
    QString TexteReference;

    // True when at least one criterion is on.
    bool aUnCritere() const
    {
        return TestNom || TestEmail || TestSujet || TestTaille || TestMessageID || TestNbLigne || TestIP || TestReference;
    }
};

} // namespace vostrel
