#include "shell/clock_check.h"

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

QDateTime localNow()
{
    return clockFn() ? clockFn()() : QDateTime::currentDateTime();
}

void setLocalClock(std::function<QDateTime()> clock)
{
    clockFn() = std::move(clock);
}

QString shortDateFormat()
{
    return dateFormat();
}

void setShortDateFormat(const QString &qtFormat)
{
    dateFormat() = qtFormat;
}

QString formatShortDate(const QDate &date)
{
    return date.toString(dateFormat());
}

QDate parseShortDate(const QString &text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, dateFormat());
    if (!d.isValid() && dateFormat() == QLatin1String("dd/MM/yyyy")) d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
    return d;
}

} // namespace cf
