#include "rules/MotifRegle.h"

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <QRegularExpression>

namespace vostrel {

namespace {

// One match block per code unit width (a single offset pair is enough to learn whether there was a match) and one
// JIT stack per thread, made on first use and kept for the thread's life.
struct Contexte {
    pcre2_match_data_16 *donnees = pcre2_match_data_create_16(1, nullptr);
    pcre2_match_context_16 *contexte = pcre2_match_context_create_16(nullptr);
    pcre2_jit_stack_16 *pile = nullptr;
    pcre2_match_data_8 *donnees8 = pcre2_match_data_create_8(1, nullptr);
    pcre2_match_context_8 *contexte8 = pcre2_match_context_create_8(nullptr);
    pcre2_jit_stack_8 *pile8 = nullptr;
    ~Contexte()
    {
        pcre2_match_data_free_16(donnees);
        pcre2_match_context_free_16(contexte);
        if (pile)
            pcre2_jit_stack_free_16(pile);
        pcre2_match_data_free_8(donnees8);
        pcre2_match_context_free_8(contexte8);
        if (pile8)
            pcre2_jit_stack_free_8(pile8);
    }
    void agrandirPile8()
    {
        if (pile8)
            return;
        pile8 = pcre2_jit_stack_create_8(32 * 1024, 512 * 1024, nullptr);
        pcre2_jit_stack_assign_8(contexte8, nullptr, pile8);
    }
    // Deep patterns outgrow the JIT's default 32 KiB stack: the second try gets up to 512 KiB.
    void agrandirPile()
    {
        if (pile)
            return;
        pile = pcre2_jit_stack_create_16(32 * 1024, 512 * 1024, nullptr);
        pcre2_jit_stack_assign_16(contexte, nullptr, pile);
    }
};

Contexte &contexteDuFil()
{
    thread_local Contexte c;
    return c;
}

} // namespace

MotifRegle::MotifRegle(const QString &pattern)
{
    int code = 0;
    PCRE2_SIZE position = 0;
    m_code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), PCRE2_SIZE(pattern.size()), PCRE2_UTF,
                              &code, &position, nullptr);
    if (!m_code) {
        m_erreur = QRegularExpression(pattern).errorString();
        return;
    }
    pcre2_jit_compile_16(m_code, PCRE2_JIT_COMPLETE);
    // UTF-16 and UTF-8 hold the same characters, so the match is the same, except for "\\C" (one
    // code unit), which the 8-bit form refuses.
    const QByteArray octets = pattern.toUtf8();
    m_code8 = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(octets.constData()), PCRE2_SIZE(octets.size()),
                              PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C, &code, &position, nullptr);
    if (m_code8)
        m_jit8 = pcre2_jit_compile_8(m_code8, PCRE2_JIT_COMPLETE) == 0;
}

MotifRegle::~MotifRegle()
{
    pcre2_code_free_16(m_code);
    pcre2_code_free_8(m_code8);
}

int MotifRegle::trouveUtf8(QByteArrayView utf8) const
{
    if (!m_code)
        return 0;
    if (!m_code8)
        return -1;
    Contexte &c = contexteDuFil();
    const auto *sujet = reinterpret_cast<PCRE2_SPTR8>(utf8.data());
    const auto essai = [&] {
        // The caller vouches for the UTF-8: no check, and the JIT entry without the generic one.
        return m_jit8 ? pcre2_jit_match_8(m_code8, sujet, PCRE2_SIZE(utf8.size()), 0, 0, c.donnees8, c.contexte8)
                      : pcre2_match_8(m_code8, sujet, PCRE2_SIZE(utf8.size()), 0, PCRE2_NO_UTF_CHECK, c.donnees8,
                                      c.contexte8);
    };
    int rc = essai();
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        c.agrandirPile8();
        rc = essai();
    }
    return rc >= 0 ? 1 : 0;
}

bool MotifRegle::trouve(QStringView text) const
{
    if (!m_code)
        return false;
    Contexte &c = contexteDuFil();
    const auto *sujet = reinterpret_cast<PCRE2_SPTR16>(text.utf16());
    int rc = pcre2_match_16(m_code, sujet, PCRE2_SIZE(text.size()), 0, 0, c.donnees, c.contexte);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        c.agrandirPile();
        rc = pcre2_match_16(m_code, sujet, PCRE2_SIZE(text.size()), 0, 0, c.donnees, c.contexte);
    }
    // 0 means a match whose groups did not fit the single offset pair.
    return rc >= 0;
}

} // namespace vostrel
