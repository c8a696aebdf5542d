#pragma once
// The module's error log: what the operator was shown, device losses and reopenings, label
// failures and refused badges, one line each with the time, the workstation, the badge and the
// reason. Day files named as the activity log's (Erros_<yymmdd>.txt) in the LogPDV folder of
// the module's data folder, kept for the configured number of days. Passwords never reach it.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

namespace cf {

// The module's data folder (created when missing): CF_MODULE_DATA, else $XDG_DATA_HOME (or ~/.local/share)/classificacao-final.
// Defined with the station journal, which keeps its files there too.
QString moduleDataFolder();
// <data folder>/LogPDV
QString errorLogFolder();
// The day file of the error log in folder.
QString errorLogFile(const QString &folder, const QDate &day);

// Appends one entry: "dd/mm/yyyy hh:mm:ss - WORKSTATION - BADGE - what: reason" (badge "-" when
// none), on one line in the module's ANSI code page. The connection and role passwords are
// replaced by "***". Never throws: an entry the file cannot take goes to the system log (syslog,
// journald) instead, and standard error says so once. The first entry of each day removes day
// files older than the kept days.
void logError(const QString &what, const QString &reason, const QString &badge = QString());

// Removes the error log's day files of folder older than days (counting today); 0 keeps all.
void pruneErrorLog(const QString &folder, const QDate &today, int days);

// The log's local clock (tests give their own; empty: the system clock).
void setErrorLogClock(std::function<QDateTime()> clock);

} // namespace cf
