#pragma once
// Date texts of RFC 822 / RFC 1123 (Date headers, overview dates), read and written.
// A parsed date keeps its own zone offset: the instant is computed from the text's zone, then
// shown in local time with the offset in force at that instant (not today's), so dates on the
// other side of a daylight-saving change are right. Hot path of overview ingestion: no QString,
// no QDateTime per call; the local offsets are cached per daylight-saving period.
// Owner: whoever parses (one ZoneOffsets per session or reader). Thread: any, one per object.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QTimeZone>
#include <limits>
#include <optional>
#include <vector>

namespace vostrel::rfc822 {

// The last day read in the usual form: overview dates come in runs of the same day.
struct DayMemo {
    uint64_t k1 = 0, k2 = 0;  // the bytes of "DD Mon YYYY", as two overlapping words
    qint64 days = 0;
};

// Offsets of one time zone, looked up by UTC instant, remembered per period between transitions.
// Also keeps the last day parseToDays read.
class ZoneOffsets {
public:
    ZoneOffsets();  // the system zone
    explicit ZoneOffsets(const QTimeZone &zone);
    // Seconds east of UTC in force at that instant.
    int offsetAt(qint64 utcSecs)
    {
        const uint64_t bucket = (uint64_t(utcSecs) - uint64_t(kBucketsFrom)) >> kBucketShift;
        if (bucket < kBuckets && !m_buckets.empty() && m_buckets[bucket] != kNoOffset)
            return m_buckets[bucket];
        return offsetAtSlow(utcSecs);
    }
    const QTimeZone &zone() const { return m_zone; }

private:
    friend double parseToDays(QByteArrayView text, ZoneOffsets &zones);
    DayMemo m_day;
    int offsetAtSlow(qint64 utcSecs);
    int spanOffsetAt(qint64 utcSecs);
    // Stretches of 2^20 s (about 12 days) from 1900 to 2100 that lie whole in one period, with
    // that period's offset: most dates take one look-up, whatever their order.
    static constexpr qint64 kBucketsFrom = -2208988800;  // 1900-01-01 UTC
    static constexpr int kBucketShift = 20;
    static constexpr uint64_t kBuckets = (uint64_t(200) * 366 * 86400 >> kBucketShift) + 1;
    static constexpr int kNoOffset = std::numeric_limits<int>::min();
    std::vector<int> m_buckets;  // empty until the first is known
    struct Span {
        qint64 from;  // first second of the period (UTC)
        qint64 to;    // first second after it
        int offset;
    };
    QTimeZone m_zone;
    std::vector<Span> m_spans;  // sorted by `from`, never overlapping
    std::size_t m_last = 0;
};

// The instant of a date text, in seconds since 1970-01-01 UTC; nullopt when the day, month or
// year do not make a valid date.
std::optional<qint64> parseUtc(QByteArrayView text);

// The date as days since 1899-12-30 in the zone's local time; 0 when the text is not a date.
double parseToDays(QByteArrayView text, ZoneOffsets &zones);

// "Sun, 06 Nov 1994 08:49:37 +0100": the date's own offset ("GMT" for 0).
QByteArray format(const QDateTime &dateTime);
// A stored date (days since 1899-12-30, local time of `zones`).
QByteArray formatDays(double days, ZoneOffsets &zones);

// Days since 1970-01-01 of a proleptic Gregorian date (no validity check).
qint64 daysFromCivil(int year, int month, int day);

inline constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30

} // namespace vostrel::rfc822
