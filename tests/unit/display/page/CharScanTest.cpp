// The block scans give what a plain character-by-character search gives, at every offset and
// length around the eight- and thirty-two-character blocks, with and without the shared block of
// hits; units above 255 whose low byte is a member's (U+013C, U+FF3C) are no members.
#include "display/page/CharScan.h"

#include <gtest/gtest.h>

#include <random>

using namespace vostrel;

TEST(CharScanTest, NextAndDoubleBlankMatchPlainSearch)
{
    const char16_t alphabet[] = {u'a', u'b', u' ', u'\t', u'<', u'*', u';', u'_', u'\u00e9', u'\u20ac', u'\u00ff', u'~',
                                u'w', u'\r', u'\u013c', u'\uff3c', u'\u8000', u'\uffff'};
    const CharSet small{u'<', u'*'};
    const CharSet wide{u'<', u'*', u';', u'_', u'~', u'b', u'\t', u'\u00e9'};  // eight, one above 127
    const CharSet many{u'<', u'*', u';', u'_', u'~', u'b', u'\t', u'w', u'\r', u' '};  // more than eight
    std::mt19937 rng(8);
    for (int round = 0; round < 4000; ++round) {
        // Both widths of block where the processor has the wider one.
        CharSet::avx2Allowed() = round % 2 == 0;
        std::u16string s(size_t(rng() % 160), u'a');
        for (char16_t &c : s)
            c = alphabet[rng() % std::size(alphabet)];
        s.push_back(u'a');  // hasTabOrDoubleBlank may read one past its end
        const qsizetype n = qsizetype(s.size()) - 1;
        for (const CharSet *set : {&small, &wide, &many}) {
            CharSet::Block block;
            for (qsizetype from = 0; from <= n; ++from) {
                qsizetype want = from;
                while (want < n && !set->contains(s[size_t(want)]))
                    ++want;
                EXPECT_EQ(set->next(s.data(), from, n), want);
                EXPECT_EQ(set->next(s.data(), from, n, block), want);
            }
        }
        for (qsizetype from = 0; from <= n; ++from) {
            bool want = false;
            for (qsizetype i = from; i < n; ++i)
                want = want || s[size_t(i)] == u'\t' || (s[size_t(i)] == u' ' && s[size_t(i + 1)] == u' ');
            EXPECT_EQ(hasTabOrDoubleBlank(s.data(), from, n), want);
        }
    }
    CharSet::avx2Allowed() = true;
    // Any character above 127 stands for all of them.
    EXPECT_TRUE(wide.contains(u'\u20ac'));
    EXPECT_FALSE(small.contains(u'\u20ac'));
}
