#include "shell/clock_check.h"

#include <QRegularExpression>

namespace cf {

namespace {
std::function<QDateTime()> &clockFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}
QString &dateFormat()
{
    static QString format = QStringLiteral("dd/MM/yyyy");
    return format;
}
} // namespace

bool clocksAgree(const QDateTime &server, const QDateTime &local)
{
    // Wall-clock readings, compared as such (a day count with a fraction, no time zones).
    auto wall = [](const QDateTime &t) { return QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch(); };
    const qint64 diff = wall(server) - wall(local);
    return diff <= kClockToleranceMs && diff >= -kClockToleranceMs;
}

QDateTime localNow() { return clockFn() ? clockFn()() : QDateTime::currentDateTime(); }

void setLocalClock(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }

QString shortDateFormat() { return dateFormat(); }

void setShortDateFormat(const QString &qtFormat) { dateFormat() = qtFormat; }

QString formatShortDate(const QDate &date) { return date.toString(dateFormat()); }

int yearOfTwoDigits(int yy, int currentYear)
{
    // The hundred years that start 50 years before the current one.
    const int base = currentYear - 50;
    int year = base / 100 * 100 + yy;
    if (year < base) year += 100;
    return year;
}

QDate parseShortDate(const QString &text)
{
    const QString t = text.trimmed();
    if (dateFormat() != QLatin1String("dd/MM/yyyy")) return QDate::fromString(t, dateFormat());
    // Day and month of one or two digits; the year of one to four digits, or none (this year);
    // blanks around each part.
    static const QRegularExpression form(QStringLiteral(R"(^(\d{1,2})\s*/\s*(\d{1,2})(?:\s*/\s*(\d{1,4}))?$)"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch()) return {};
    const int currentYear = localNow().date().year();
    int year = currentYear;
    if (m.hasCaptured(3)) {
        const QString y = m.captured(3);
        year = y.toInt();
        if (y.size() <= 2) year = yearOfTwoDigits(year, currentYear);
    }
    if (year < 1) return {};
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

} // namespace cf
