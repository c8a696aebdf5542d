#pragma once
// The workstation's clock as the module reads it, and the check that guards the modal
// opening of the station screen against a server clock too far from it.

#include <QDateTime>
#include <QString>
#include <functional>

namespace cf {

inline const QString kClockMismatchMessage =
    QStringLiteral("Data/hora do servidor é muito diferente do computador local.");

// Largest accepted difference between the server's and the workstation's clocks: 3 hours.
inline constexpr qint64 kClockToleranceMs = 3LL * 60 * 60 * 1000;

// True when the clocks differ by at most 3 hours, in either direction (exactly 3 hours passes).
bool clocksAgree(const QDateTime &server, const QDateTime &local);

// The local clock (the system's unless a test sets its own; an empty function restores it).
QDateTime localNow();
void setLocalClock(std::function<QDateTime()> clock);

// The module's short date format ("dd/mm/yyyy"): every date shown or typed goes through it.
QString shortDateFormat(); // in Qt's notation, "dd/MM/yyyy"
void setShortDateFormat(const QString &qtFormat);
QString formatShortDate(const QDate &date);
// Invalid date when the text is not a date in the short format. Accepted: single-digit day and
// month, blanks around the parts, no year (this year of the local clock), a year of one or two
// digits (in the hundred years from 50 years before this year: "15/09/24" is 15/09/2024).
QDate parseShortDate(const QString &text);
// A two-digit year as the short-date conversion reads it in the given current year.
int yearOfTwoDigits(int yy, int currentYear);

} // namespace cf
