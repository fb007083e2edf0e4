#pragma once
// Dates in memory and in record files are days since 1899-12-30 (with fraction) in local time.
// Dates written as text are ISO 8601; readers also accept the older "dd/mm/yyyy hh:nn:ss" form.
#include <QDateTime>
#include <QString>
#include <optional>

namespace vostrel::dates {

inline constexpr double kNoDate = 0.0;

double toDays(const QDateTime &dateTime);
QDateTime fromDays(double days);

// "yyyy-MM-ddTHH:mm:ss" (local time, no zone) and "yyyy-MM-dd".
QString toIsoText(const QDateTime &dateTime);
QString toIsoDateText(const QDate &date);

// Reads ISO 8601 (date, or date and time, optional zone) or "dd/mm/yyyy[ hh:nn[:ss]]".
std::optional<QDateTime> parseText(const QString &text);

} // namespace vostrel::dates
