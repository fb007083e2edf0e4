#include "rules/MotifRegle.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QRegularExpression>

namespace vostrel {

namespace {

// One match block (a single offset pair is enough to learn whether there was a match) and one
// JIT stack per thread, made on first use and kept for the thread's life.
struct Contexte {
    pcre2_match_data_16 *donnees = pcre2_match_data_create_16(1, nullptr);
    pcre2_match_context_16 *contexte = pcre2_match_context_create_16(nullptr);
    pcre2_jit_stack_16 *pile = nullptr;
    ~Contexte()
    {
        pcre2_match_data_free_16(donnees);
        pcre2_match_context_free_16(contexte);
        if (pile)
            pcre2_jit_stack_free_16(pile);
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
}

MotifRegle::~MotifRegle()
{
    pcre2_code_free_16(m_code);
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
