#include "rules/MotifRegle.h"

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <QRegularExpression>

#include <cstring>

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

bool contientOctets(QByteArrayView v, QByteArrayView aiguille)
{
    const qsizetype n = aiguille.size();
    if (n == 0)
        return true;
    if (v.size() < n)
        return false;
    const char *p = v.data();
    const char *fin = p + v.size() - n + 1;
    while (p < fin) {
        p = static_cast<const char *>(std::memchr(p, aiguille[0], size_t(fin - p)));
        if (!p)
            return false;
        if (std::memcmp(p, aiguille.data(), size_t(n)) == 0)
            return true;
        ++p;
    }
    return false;
}

// Only the plainest syntax is read: a top-level run of ordinary characters and escaped signs,
// cut by groups, classes of one escape (\s, \w...), anchors and dots, with the character before a
// quantifier dropped. Anything else (top-level alternation, options, brackets, other escapes) gives nothing.
QString MotifRegle::litteralRequis(const QString &p)
{
    QString meilleur, courant;
    const auto couper = [&] {
        if (courant.size() > meilleur.size())
            meilleur = courant;
        courant.clear();
    };
    int profondeur = 0;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        const char16_t suivant = i + 1 < n ? p[i + 1].unicode() : 0;
        switch (c) {
        case u'\\':
            ++i;
            // An escaped ASCII sign is that sign.
            if (suivant > 0x20 && suivant < 0x7F && !QChar(suivant).isLetterOrNumber()) {
                if (profondeur == 0)
                    courant.append(QChar(suivant));
                continue;
            }
            if (suivant == 0 || suivant > 0x7F || !std::strchr("sSdDwWbBhHvV", char(suivant)))
                return {};
            couper();
            continue;
        case u'(':
            if (suivant == u'?' || suivant == u'*')
                return {};
            couper();
            ++profondeur;
            continue;
        case u')':
            couper();
            if (--profondeur < 0)
                return {};
            continue;
        case u'|':
            if (profondeur == 0)
                return {};
            couper();
            continue;
        case u'[':
            return {};
        case u'{': {
            // Only {n}, {n,} and {n,m} are read as quantifiers; a brace meant as a character gives up.
            qsizetype j = i + 1;
            while (j < n && p[j].isDigit() && p[j].unicode() < 0x80)
                ++j;
            if (j == i + 1)
                return {};
            if (j < n && p[j] == u',')
                ++j;
            while (j < n && p[j].isDigit() && p[j].unicode() < 0x80)
                ++j;
            if (j >= n || p[j] != u'}')
                return {};
            i = j;
        }
            [[fallthrough]];
        case u'?':
        case u'*':
        case u'+':
            // The quantified character may be absent: it leaves the run.
            if (!courant.isEmpty())
                courant.chop(courant.back().isLowSurrogate() && courant.size() > 1 ? 2 : 1);
            couper();
            continue;
        case u'.':
        case u'^':
        case u'$':
            couper();
            continue;
        default:
            if (profondeur == 0)
                courant.append(QChar(c));
            continue;
        }
    }
    couper();
    return meilleur;
}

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
    m_litteral = litteralRequis(pattern);
    m_litteral8 = m_litteral.toUtf8();
    m_signature8 = SignatureOctets::de(m_litteral8);
}

MotifRegle::~MotifRegle()
{
    pcre2_code_free_16(m_code);
    pcre2_code_free_8(m_code8);
}

int MotifRegle::trouveUtf8(QByteArrayView utf8, const SignatureOctets *signature) const
{
    if (!m_code)
        return 0;
    if (!m_code8)
        return -1;
    if (!m_litteral8.isEmpty()
        && ((signature && !signature->peutContenir(m_signature8)) || !contientOctets(utf8, m_litteral8)))
        return 0;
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
    if (!m_litteral.isEmpty() && !text.contains(m_litteral))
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
