#pragma once
// One stored article header of a forum, with its thread links and states. Records live in the
// forum store (TMonForum), which owns them; the overview parser builds free-standing ones that the
// store copies in. Kept small on purpose: a forum of a million messages is loaded whole, so the
// four texts share one block and the flags are bits. Thread: the single UI thread.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace vostrel {

// The Message-ID hash: the length for short IDs, else the length followed by four sampled
// characters of 6 bits each, in unsigned 32-bit arithmetic (it wraps).
uint32_t CodeID(QByteArrayView messageId);
// Two Message-IDs are the same when their bytes are equal: the news format makes them
// case-sensitive, and CodeID already tells "A" from "a". Every lookup uses this one rule.
bool memeMessageID(QByteArrayView a, QByteArrayView b);

// The four texts of a message (Message-ID, subject, From, unresolved References) in one block:
// the four lengths (one byte each, or a marker and a uint16 for long texts), then the bytes. The
// store may point a text at bytes it shares between messages (a poster's From) instead. Each text is cut at 65535 bytes (at a UTF-8 character
// boundary). The block is either owned (freed here) or borrowed from the store's text arena.
class MessageTexts {
public:
    enum Index { iMessageID = 0, iSujet = 1, iEmetteur = 2, iReferences = 3 };
    static constexpr qsizetype kMaxText = 65535;

    MessageTexts() = default;
    MessageTexts(const MessageTexts &other);
    MessageTexts(MessageTexts &&other) noexcept : m_block(other.m_block) { other.m_block = 0; }
    MessageTexts &operator=(const MessageTexts &other);
    MessageTexts &operator=(MessageTexts &&other) noexcept;
    ~MessageTexts() { release(); }

    QByteArrayView text(int index) const;
    // Replaces one text (the block is rebuilt and becomes owned).
    void setText(int index, QByteArrayView value);
    void setAll(QByteArrayView messageId, QByteArrayView sujet, QByteArrayView emetteur, QByteArrayView references);

    // Size of the block that holds these texts.
    // partages[i]: texts[i] lives in memory that outlives the block and is referred to, not copied.
    static qsizetype blockSize(const QByteArrayView (&texts)[4], const bool (*partages)[4] = nullptr);
    // Writes a block at dest (blockSize bytes) from texts already cut to kMaxText.
    // The four texts in index order, read in one go.
    void texts(QByteArrayView (&out)[4]) const;
    static void writeBlock(char *dest, const QByteArrayView (&texts)[4], const bool (*partages)[4] = nullptr);
    // Points at a block the caller keeps alive (the store's arena); dest must be 2-byte aligned.
    void borrow(const char *block)
    {
        if (m_block)
            release();
        m_block = reinterpret_cast<uintptr_t>(block) | 1u;
    }
    bool isBorrowed() const { return (m_block & 1u) != 0; }
    // Asks for the block's first cache lines, for a reader some records behind.
    void precharger() const
    {
        if (const char *b = data())
            for (int l = 0; l < 3; ++l)
                __builtin_prefetch(b + 64 * l);
    }

private:
    const char *data() const { return reinterpret_cast<const char *>(m_block & ~uintptr_t(1)); }
    void release();
    uintptr_t m_block = 0;
};

enum TEtatMessage : uint8_t {
    emNormal = 0,
    emSupprime = 1,  // not written at the next save
    emPurge = 2,     // not written when the purge was confirmed
};

struct TUnMessageMem {
    int32_t Numero = 0;       // article number, >= 1
    int32_t Pere = -1;        // number of the message answered, -1 for none
    int32_t Origine = -1;     // first message of the conversation (= Numero for a start)
    int32_t NbLigne = 0;
    int32_t Taille = 0;
    int32_t NbFils = 0;       // on a conversation start: the other messages of the conversation
    uint32_t IP = 0;          // poster's IPv4, first byte lowest; 0 = unknown
    uint32_t CodeID = 0;      // hash of the Message-ID
    int32_t Indice = -1;      // not stored: position in the list
    double Date = 0;          // days since 1899-12-30, local time
    uint16_t TailleEntete = 0;  // header part of the stored article; 0 = not yet known
    uint16_t AffValeur = 0;     // not stored: message tree scratch
    bool Suivi : 1 = false;
    bool Lu : 1 = false;
    bool MultiForum : 1 = false;
    bool Supprime : 1 = false;  // no longer available on the server
    bool ToutLu : 1 = false;
    bool LuAuto : 1 = false;
    bool SujetModifie : 1 = false;
    bool Charge : 1 = false;    // body stored locally
    bool AEcrire : 1 = false;   // not stored: body store scratch
    bool Repondu : 1 = false;   // not stored: answered in this session
    bool Marque : 1 = false;
    bool Remplace : 1 = false;
    bool Proprietaire : 1 = false;
    bool AvecPiecesJointes : 1 = false;
    bool DrapeauSupplementaire : 1 = false;  // bit 3 of the second flag byte, only carried
    uint8_t Etat = emNormal;    // TEtatMessage
    uint8_t AffOctet = 0;       // not stored: display scratch (search mark: 0 untested, 1 failed, 2 found)
    MessageTexts Textes;

    QByteArrayView MessageID() const { return Textes.text(MessageTexts::iMessageID); }
    QByteArrayView Sujet() const { return Textes.text(MessageTexts::iSujet); }
    QByteArrayView Emetteur() const { return Textes.text(MessageTexts::iEmetteur); }
    QByteArrayView References() const { return Textes.text(MessageTexts::iReferences); }
    // Setting the Message-ID also recomputes CodeID.
    void setMessageID(QByteArrayView id);
    void setSujet(QByteArrayView s) { Textes.setText(MessageTexts::iSujet, s); }
    void setEmetteur(QByteArrayView s) { Textes.setText(MessageTexts::iEmetteur, s); }
    void setReferences(QByteArrayView s) { Textes.setText(MessageTexts::iReferences, s); }

    bool estDebutConversation() const { return Origine == Numero; }
    // The record file's first flag byte and second flag byte.
    uint8_t drapeaux1() const;
    void setDrapeaux1(uint8_t b);
    uint8_t drapeaux2() const;
    void setDrapeaux2(uint8_t b);
};

} // namespace vostrel
