#include "transport/Rfc822Date.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vostrel::rfc822 {

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

struct Cursor {
    const char *p;
    const char *end;
    void skipBlanks() { while (p < end && isBlank(*p)) ++p; }
    QByteArrayView token()
    {
        skipBlanks();
        const char *s = p;
        while (p < end && !isBlank(*p))
            ++p;
        return QByteArrayView(s, p - s);
    }
};

bool allDigits(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (!isDigit(c))
            return false;
    return true;
}

int toInt(QByteArrayView t)
{
    int v = 0;
    for (char c : t) {
        v = v * 10 + (c - '0');
        if (v > 1000000)
            return -1;
    }
    return v;
}

constexpr uint32_t key3(char a, char b, char c)
{
    return (uint32_t(uint8_t(a)) << 16) | (uint32_t(uint8_t(b)) << 8) | uint32_t(uint8_t(c));
}

int monthOf(QByteArrayView t)
{
    if (t.size() != 3)
        return 0;
    switch (key3(upper(t[0]), upper(t[1]), upper(t[2]))) {
    case key3('J', 'A', 'N'): return 1;
    case key3('F', 'E', 'B'): return 2;
    case key3('M', 'A', 'R'): return 3;
    case key3('A', 'P', 'R'): return 4;
    case key3('M', 'A', 'Y'): return 5;
    case key3('J', 'U', 'N'): return 6;
    case key3('J', 'U', 'L'): return 7;
    case key3('A', 'U', 'G'): return 8;
    case key3('S', 'E', 'P'): return 9;
    case key3('O', 'C', 'T'): return 10;
    case key3('N', 'O', 'V'): return 11;
    case key3('D', 'E', 'C'): return 12;
    default: return 0;
    }
}

bool isDayName(QByteArrayView t)
{
    if (t.size() < 3)
        return false;
    for (const char *d : kDays)
        if (upper(t[0]) == upper(d[0]) && upper(t[1]) == upper(d[1]) && upper(t[2]) == upper(d[2]))
            return true;
    return false;
}

// "hh:mm[:ss]" with any non-digit as separator; anything out of range counts as midnight.
int secondsOfDay(QByteArrayView t)
{
    int parts[3] = {0, 0, 0};
    int n = 0;
    bool inNumber = false;
    for (char c : t) {
        if (isDigit(c)) {
            if (!inNumber) {
                if (n == 3)
                    return 0;
                inNumber = true;
                ++n;
            }
            parts[n - 1] = parts[n - 1] * 10 + (c - '0');
            if (parts[n - 1] > 99)
                return 0;
        } else {
            inNumber = false;
        }
    }
    if (n < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60)
        return 0;
    return parts[0] * 3600 + parts[1] * 60 + std::min(parts[2], 59);
}

// Seconds to add to the text's wall-clock time (read as UTC) to get UTC.
qint64 zoneCorrection(QByteArrayView rest)
{
    // Upper case, everything from "(" on removed (a comment such as "(CET)"), trimmed.
    char z[8];
    int n = 0;
    const char *p = rest.data();
    const char *e = p + rest.size();
    while (p < e && isBlank(*p))
        ++p;
    // "+hhmm" alone or before a comment, the usual case, without the copy below.
    if (e - p >= 5 && (p[0] == '+' || p[0] == '-') && isDigit(p[1]) && isDigit(p[2]) && isDigit(p[3])
        && isDigit(p[4])) {
        const char *r = p + 5;
        while (r < e && isBlank(*r))
            ++r;
        if (r == e || *r == '(') {
            const qint64 off = ((p[1] - '0') * 10 + (p[2] - '0')) * 3600 + ((p[3] - '0') * 10 + (p[4] - '0')) * 60;
            return p[0] == '+' ? -off : off;
        }
    }
    // "GMT", "UT" and "Z" add nothing, like unknown zones; only the named US zones and the
    // military letters below move the time.
    const qsizetype left = e - p;
    if (left >= 3 && p[0] == 'G' && p[1] == 'M' && p[2] == 'T' && (left == 3 || isBlank(p[3]) || p[3] == '('))
        return 0;
    const char *stop = p;
    while (stop < e && *stop != '(')
        ++stop;
    while (stop > p && isBlank(stop[-1]))
        --stop;
    if (stop - p > qsizetype(sizeof z))
        return 0;
    for (; p < stop; ++p)
        z[n++] = upper(*p);
    const QByteArrayView zone(z, n);
    if (n == 5 && (z[0] == '+' || z[0] == '-') && allDigits(zone.sliced(1))) {
        const qint64 off = ((z[1] - '0') * 10 + (z[2] - '0')) * 3600 + ((z[3] - '0') * 10 + (z[4] - '0')) * 60;
        return z[0] == '+' ? -off : off;
    }
    struct Named { const char *name; int hours; };
    static const Named named[] = {
        {"EDT", 4}, {"EST", 5}, {"CDT", 5}, {"CST", 6}, {"MDT", 6}, {"MST", 7}, {"PDT", 7}, {"PST", 8},
        {"A", -1}, {"M", -12}, {"N", 1}, {"Y", 12},
    };
    for (const Named &nz : named)
        if (zone == QByteArrayView(nz.name))
            return qint64(nz.hours) * 3600;
    return 0;  // GMT, UT, Z and zones we do not know
}

// Days since 1970-01-01 of each 1 January from 1900 to 2099, and of the first of each month
// within a year (common, leap): the usual dates without the general calendar arithmetic.
constexpr int kFirstYear = 1900, kYears = 200;
constexpr qint64 civilDays(int y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}
constexpr struct Calendar {
    int32_t yearStart[kYears];
    int16_t monthStart[2][12];
} kCalendar = [] {
    Calendar c{};
    for (int y = 0; y < kYears; ++y)
        c.yearStart[y] = int32_t(civilDays(kFirstYear + y, 1, 1));
    for (int leap = 0; leap < 2; ++leap)
        for (int m = 0; m < 12; ++m)
            c.monthStart[leap][m] = int16_t(civilDays(leap ? 2000 : 2001, m + 1, 1) - civilDays(leap ? 2000 : 2001, 1, 1));
    return c;
}();

inline uint64_t load64(const char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Every byte of x is an ASCII digit (no byte can carry into the next one unnoticed: the lowest
// byte out of range sets its own high bit).
inline bool digits8(uint64_t x)
{
    return (((x + 0x4646464646464646ull) | (x - 0x3030303030303030ull)) & 0x8080808080808080ull) == 0;
}

inline int twoDigits(const char *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Month from three letters in any case, by a perfect hash of the lower-cased bytes; 0 otherwise.
inline int monthFast(const char *p)
{
    const uint32_t k = (uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16)
        | 0x202020u;
    static constexpr struct { uint32_t key; uint8_t month; } table[16] = {
        {0x79616d, 5}, {0x626566, 2}, {0, 0}, {0x6e756a, 6}, {0x72616d, 3}, {0x706573, 9},
        {0x6c756a, 7}, {0x6e616a, 1}, {0x727061, 4}, {0, 0}, {0x677561, 8}, {0x74636f, 10},
        {0, 0}, {0x766f6e, 11}, {0, 0}, {0x636564, 12}};
    const auto &e = table[(k * 0xc116641bu) >> 28];
    return e.key == k ? e.month : 0;
}

// The form nearly every server sends, "Sun, 06 Nov 1994 08:49:37 +0100" (one-digit day, named zone
// or a comment allowed), read at fixed places. Answers only a fully valid date; anything else
// (other forms, bad days) goes to the general reader, which gives the same answer for this form.
[[gnu::always_inline]] inline bool parseCommonForm(const char *p, const char *end, qint64 &out, DayMemo *memo = nullptr)
{
#if defined(__SSE2__)
    // Two-digit day and a zone after the time, nearly every overview date: the punctuation and
    // the digits of "Ddd, DD Mon YYYY HH:MM:SS " checked with two 16-byte compares.
    if (end - p >= 26) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 10));
        // a: ",,,," at 0-3 (only the fourth may match), blanks at 4, 7, 11; b (from p + 10):
        // blanks at 1, 6, 15, colons at 9, 12.
        const __m128i patA = _mm_setr_epi8(',', ',', ',', ',', ' ', 0, 0, ' ', 0, 0, 0, ' ', 0, 0, 0, 0);
        const __m128i patB = _mm_setr_epi8(0, ' ', 0, 0, 0, 0, ' ', 0, 0, ':', 0, 0, ':', 0, 0, ' ');
        const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
        const auto digitBits = [&](__m128i v) {
            const __m128i d = _mm_sub_epi8(v, zero);
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
        };
        const unsigned eqA = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, patA)));
        const unsigned eqB = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, patB)));
        constexpr unsigned kDigitsA = 0xF060;  // day 5-6, year 12-15
        constexpr unsigned kDigitsB = 0x6D80;  // hours 7-8, minutes 10-11, seconds 13-14
        if ((eqA & 0x089F) == 0x0898 && (eqB & 0x9242) == 0x9242 && (digitBits(a) & kDigitsA) == kDigitsA
            && (digitBits(b) & kDigitsB) == kDigitsB) {
            // "DD Mon YYYY" as two words: the day of the date before it is taken again unchecked.
            const uint64_t k1 = load64(p + 5), k2 = load64(p + 8);
            qint64 days;
            if (memo && memo->k1 == k1 && memo->k2 == k2) {
                days = memo->days;
            } else {
                const int day = twoDigits(p + 5), month = monthFast(p + 8);
                const int year = twoDigits(p + 12) * 100 + twoDigits(p + 14);
                if (month == 0 || year < kFirstYear || year >= kFirstYear + kYears || day < 1)
                    return false;  // left to the general reader
                const bool leap = isLeap(year);
                static constexpr uint8_t kLength[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                                           {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
                if (day > kLength[leap][month - 1])
                    return false;
                days = kCalendar.yearStart[year - kFirstYear] + kCalendar.monthStart[leap][month - 1] + day - 1;
                if (memo)
                    *memo = {k1, k2, days};
            }
            const int h = twoDigits(p + 17), m = twoDigits(p + 20), s = twoDigits(p + 23);
            const int secs = (h > 23 || m > 59 || s > 60) ? 0 : h * 3600 + m * 60 + std::min(s, 59);
            const char *z = p + 25;  // the blank before the zone
            const qsizetype zl = end - z;
            qint64 correction;
            if (zl >= 6 && (z[1] == '+' || z[1] == '-') && isDigit(z[2]) && isDigit(z[3])
                && isDigit(z[4]) && isDigit(z[5]) && (zl == 6 || (zl >= 8 && z[6] == ' ' && z[7] == '('))) {
                // "+hhmm" alone or before a comment such as "(CET)"
                const qint64 off = twoDigits(z + 2) * 3600 + twoDigits(z + 4) * 60;
                correction = z[1] == '+' ? -off : off;
            } else if (zl == 4 && z[1] == 'G' && z[2] == 'M' && z[3] == 'T') {
                correction = 0;
            } else {
                correction = zoneCorrection(QByteArrayView(z, end - z));
            }
            out = days * 86400 + secs + correction;
            return true;
        }
    }
#endif
    // "Ddd, " with the first comma at 3, then "D " or "DD ", "Mon ", "YYYY ", "HH:MM:SS".
    if (end - p < 24 || p[3] != ',' || p[4] != ' ' || p[0] == ',' || p[1] == ',' || p[2] == ',')
        return false;
    const char *q;
    int day;
    const unsigned d0 = unsigned(uint8_t(p[5])) - '0', d1 = unsigned(uint8_t(p[6])) - '0';
    if (d0 < 10 && d1 < 10 && p[7] == ' ') {
        day = int(d0 * 10 + d1);
        q = p + 8;
    } else if (d0 < 10 && p[6] == ' ') {
        day = int(d0);
        q = p + 7;
    } else {
        return false;
    }
    if (end - q < 17)
        return false;
    // "Mon YYYY" then " HH:MM:SS": the eight bytes at q + 9 with the colons made digits.
    const uint64_t hms = load64(q + 9);
    constexpr uint64_t colons = 0x00003a00003a0000ull;  // bytes 2 and 5
    constexpr uint64_t colonMask = 0x0000ff0000ff0000ull;
    if ((hms & colonMask) != colons || !digits8((hms & ~colonMask) | 0x0000300000300000ull) || q[3] != ' '
        || q[8] != ' ' || (q + 17 < end && q[17] != ' ' && q[17] != '\t' && q[17] != '\r' && q[17] != '\n'))
        return false;
    uint32_t yyyy;
    std::memcpy(&yyyy, q + 4, 4);
    if (!digits8(uint64_t(yyyy) | 0x3030303000000000ull))
        return false;
    const int month = monthFast(q);
    const int year = twoDigits(q + 4) * 100 + twoDigits(q + 6);
    if (month == 0 || year < kFirstYear || year >= kFirstYear + kYears || day < 1 || day > daysInMonth(year, month))
        return false;
    const int h = twoDigits(q + 9), m = twoDigits(q + 12), s = twoDigits(q + 15);
    // As secondsOfDay: a time out of range counts as midnight, a leap second as :59.
    const int secs = (h > 23 || m > 59 || s > 60) ? 0 : h * 3600 + m * 60 + std::min(s, 59);
    const qint64 days = kCalendar.yearStart[year - kFirstYear] + kCalendar.monthStart[isLeap(year)][month - 1] + day - 1;
    // The zone: "+hhmm" or "-hhmm" ending the text is read here, anything else by zoneCorrection.
    const char *z = q + 17;
    qint64 correction;
    if (end - z == 6 && z[0] == ' ' && (z[1] == '+' || z[1] == '-') && isDigit(z[2]) && isDigit(z[3])
        && isDigit(z[4]) && isDigit(z[5])) {
        const qint64 off = twoDigits(z + 2) * 3600 + twoDigits(z + 4) * 60;
        correction = z[1] == '+' ? -off : off;
    } else {
        correction = zoneCorrection(QByteArrayView(z, end - z));
    }
    out = days * 86400 + secs + correction;
    return true;
}

} // namespace

qint64 daysFromCivil(int y, int m, int d)
{
    return civilDays(y, m, d);  // H. Hinnant's days_from_civil
}

std::optional<qint64> parseUtc(QByteArrayView text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (qint64 fast; parseCommonForm(begin, end, fast))
        return fast;
    // "Sun, 06 Nov 1994 ...": everything up to the first comma is the day name.
    if (const void *comma = std::memchr(begin, ',', size_t(text.size())))
        begin = static_cast<const char *>(comma) + 1;
    Cursor c{begin, end};
    QByteArrayView dayTok = c.token();
    if (!allDigits(dayTok) && isDayName(dayTok))
        dayTok = c.token();  // a day name without its comma
    const QByteArrayView monthTok = c.token();
    const QByteArrayView yearTok = c.token();
    const QByteArrayView timeTok = c.token();
    c.skipBlanks();
    const QByteArrayView zoneTok(c.p, c.end - c.p);

    if (!allDigits(dayTok) || !allDigits(yearTok) || dayTok.size() > 2 || yearTok.size() > 4)
        return std::nullopt;
    const int day = toInt(dayTok);
    const int month = monthOf(monthTok);
    int year = toInt(yearTok);
    if (year < 100)
        year += year >= 50 ? 1900 : 2000;
    if (month < 1 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    const qint64 wall = daysFromCivil(year, month, day) * 86400 + secondsOfDay(timeTok);
    return wall + zoneCorrection(zoneTok);
}

double parseToDays(QByteArrayView text, ZoneOffsets &zones)
{
    qint64 utc;
    if (!parseCommonForm(text.data(), text.data() + text.size(), utc, &zones.m_day)) {
        const auto general = parseUtc(text);
        if (!general)
            return 0.0;
        utc = *general;
    }
    const qint64 local = utc + zones.offsetAt(utc);
    return double(local) / 86400.0 + kUnixEpochDays;
}

QByteArray format(const QDateTime &dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    const int off = dateTime.offsetFromUtc();
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d ",
                          kDays[d.dayOfWeek() % 7], d.day(), kMonths[d.month() - 1], d.year(),
                          t.hour(), t.minute(), t.second());
    if (off == 0) {
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "GMT");
    } else {
        const int a = std::abs(off) / 60;
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "%c%02d%02d", off > 0 ? '+' : '-', a / 60, a % 60);
    }
    return QByteArray(buf, n);
}

QByteArray formatDays(double days, ZoneOffsets &zones)
{
    // Local wall-clock seconds since 1970; the offset is the one in force at that instant.
    const qint64 local = qint64(std::llround((days - kUnixEpochDays) * 86400.0));
    int off = zones.offsetAt(local);
    off = zones.offsetAt(local - off);  // settle on the period the instant lies in
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(local - off, QTimeZone::utc());
    return format(utc.toOffsetFromUtc(off));
}

ZoneOffsets::ZoneOffsets() : m_zone(QTimeZone::systemTimeZone()) {}

ZoneOffsets::ZoneOffsets(const QTimeZone &zone) : m_zone(zone) {}

int ZoneOffsets::offsetAtSlow(qint64 utcSecs)
{
    const uint64_t bucket = (uint64_t(utcSecs) - uint64_t(kBucketsFrom)) >> kBucketShift;
    const int offset = spanOffsetAt(utcSecs);
    // A stretch that lies whole in the period found answers from the table from now on.
    if (bucket < kBuckets && m_last < m_spans.size()) {
        const qint64 from = kBucketsFrom + qint64(bucket << kBucketShift);
        const Span &s = m_spans[m_last];
        if (s.from <= from && from + (qint64(1) << kBucketShift) <= s.to && s.offset == offset) {
            if (m_buckets.empty())
                m_buckets.assign(kBuckets, kNoOffset);
            m_buckets[bucket] = offset;
        }
    }
    return offset;
}

int ZoneOffsets::spanOffsetAt(qint64 utcSecs)
{
    if (m_last < m_spans.size() && m_spans[m_last].from <= utcSecs && utcSecs < m_spans[m_last].to)
        return m_spans[m_last].offset;
    if (!m_spans.empty()) {
        // The last period starting at or before the instant, by a search whose steps depend only
        // on the count: unsorted dates (an overview of many years) cost no mispredicted branch.
        const Span *base = m_spans.data();
        for (std::size_t n = m_spans.size(); n > 1;) {
            const std::size_t half = n / 2;
            base = base[half].from <= utcSecs ? base + half : base;
            n -= half;
        }
        if (base->from <= utcSecs && utcSecs < base->to) {
            m_last = std::size_t(base - m_spans.data());
            return base->offset;
        }
    }
    const QDateTime at = QDateTime::fromSecsSinceEpoch(utcSecs, QTimeZone::utc());
    const int offset = m_zone.offsetFromUtc(at);
    Span s{utcSecs, utcSecs + 1, offset};
    if (m_zone.hasTransitions()) {
        const auto prev = m_zone.previousTransition(at.addSecs(1));
        const auto next = m_zone.nextTransition(at);
        s.from = prev.atUtc.isValid() ? prev.atUtc.toSecsSinceEpoch() : kMin;
        s.to = next.atUtc.isValid() ? next.atUtc.toSecsSinceEpoch() : kMax;
        if (s.from > utcSecs || s.to <= utcSecs) {  // inconsistent zone data: remember this second only
            s.from = utcSecs;
            s.to = utcSecs + 1;
        }
    } else {
        s.from = kMin;
        s.to = kMax;
    }
    // Keep the list free of overlaps: clip against the neighbours.
    auto pos = std::upper_bound(m_spans.begin(), m_spans.end(), s.from,
                                [](qint64 v, const Span &x) { return v < x.from; });
    if (pos != m_spans.begin())
        s.from = std::max(s.from, std::prev(pos)->to);
    if (pos != m_spans.end())
        s.to = std::min(s.to, pos->from);
    if (s.from <= utcSecs && utcSecs < s.to) {
        pos = m_spans.insert(pos, s);
        m_last = std::size_t(pos - m_spans.begin());
    }
    return offset;
}

} // namespace vostrel::rfc822
