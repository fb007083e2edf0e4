/*
 * Converts between QDateTime and a day count from 1899-12-30, both in local time: the whole part
 * counts days and the fraction is the time of day. Also writes ISO text and reads either ISO or
 * the older day/month/year form.
 */
#include "shell/DateUtil.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace vostrel::dates {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double toDays(const QDateTime &dateTime)
{
    // An invalid date-time gives kNoDate, 0.0, which fromDays turns back into a valid value: the
    // epoch at midnight.
    if (!dateTime.isValid())
        return kNoDate;
    const QDateTime local = dateTime.toLocalTime();
    // Noon two days after the epoch gives 2.5; six in the morning the day before the epoch gives
    // -1 + 0.25 = -0.75.
    const double whole = double(kEpoch.daysTo(local.date()));
    return whole + double(local.time().msecsSinceStartOfDay()) / kMsPerDay;
}

QDateTime fromDays(double days)
{
    if (!std::isfinite(days))
        return {};
    // floor keeps the fraction positive for negative counts, so -0.75 gives day -1 at 06:00,
    // matching toDays.
    const double whole = std::floor(days);
    qint64 ms = qint64(std::llround((days - whole) * kMsPerDay));
    qint64 dayCount = qint64(whole);
    // Rounding can reach a full day: a fraction just below 1 gives 86400000 ms, which is carried
    // to midnight of the next day.
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        ++dayCount;
    }
    // The stored value is local wall-clock time; Qt resolves a time in a DST gap forward.
    return QDateTime(kEpoch.addDays(dayCount), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::LocalTime);
}

QString toIsoText(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString toIsoDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDateTime> parseText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // ISO 8601: Qt accepts "yyyy-MM-dd", "yyyy-MM-ddTHH:mm[:ss[.zzz]]" with an optional zone.
    if (t.size() >= 10 && t[4] == u'-') {
        QString iso = t;
        // A blank between the date and the time is accepted by turning it into "T".
        if (iso.size() > 10 && iso[10] == u' ')
            iso[10] = u'T';
        QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(iso, Qt::ISODate);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0), Qt::LocalTime);
        }
        if (dt.isValid())
            return dt.toLocalTime();
        return std::nullopt;
    }
    static const QRegularExpression old(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$)"));
    const auto m = old.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    // The groups are day, month, year in that order, so "5/3/yyyy" is the fifth of March. An
    // impossible day, or an hour beyond 23, refuses the text.
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return std::nullopt;
    QTime tm(0, 0);
    if (m.capturedLength(4)) {
        tm = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.capturedLength(6) ? m.captured(6).toInt() : 0);
        if (!tm.isValid())
            return std::nullopt;
    }
    return QDateTime(d, tm, Qt::LocalTime);
}

} // namespace vostrel::dates
