/*
 * Turns each reported error into one masked line and appends it to the day's file, or hands it to
 * the system log when a step throws. logError flattens the parts with oneLine, joins them, masks
 * them with withoutPasswords, and then deals with folder, pruning, encoding and writing. Between
 * calls it remembers the date of the last pruning and whether standard error was told.
 * errorLogFile and pruneErrorLog must agree on the form of the file name.
 */
#include "shell/error_log.h"

#include "db/errors.h"
#include "shell/ansi_text.h"
#include "shell/global_library.h"
#include "shell/module_settings.h"
#include "shell/platform.h"
#include "shell/server_routines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace cf {

namespace {

// The pattern in pruneErrorLog spells this prefix out again; change both together.
const QString kPrefix = QStringLiteral("Erros_");

std::function<QDateTime()> &clock()
{
    static std::function<QDateTime()> c;
    return c;
}

// One line: every run of control characters (the dialogs' line breaks included) becomes a blank.
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // A run adds one blank at most, and none at the start or after a space: "A\r\n\tB"
            // becomes "A B".
            if (!blank && !out.isEmpty() && !out.endsWith(u' ')) out += u' ';
            blank = true;
            continue;
        }
        blank = false;
        out += c;
    }
    return out.trimmed();
}

// Masks plain substrings, inside longer words too, unlike withoutSecret. Without a data module
// only the role password is known. Empty passwords are skipped because replacing an empty string
// would put the mask around every character.
QString withoutPasswords(QString text)
{
    QStringList secrets{moduleSettings().rolePassword};
    // A login password equal to its user name is left alone, so the user name stays readable.
    if (Global_Library && Global_Library->DBXConnection.password().compare(Global_Library->DBXConnection.userName(),
                                                                           Qt::CaseInsensitive) != 0)
        secrets << Global_Library->DBXConnection.password();
    for (const QString &s : secrets)
        if (!s.isEmpty()) text.replace(s, QStringLiteral("***"));
    return text;
}

} // namespace

QString errorLogFolder() { return QDir(moduleDataFolder()).filePath(QStringLiteral("LogPDV")); }

QString errorLogFile(const QString &folder, const QDate &day)
{
    return QDir(folder).filePath(kPrefix + day.toString(QStringLiteral("yyMMdd")) + QStringLiteral(".txt"));
}

void pruneErrorLog(const QString &folder, const QDate &today, int days)
{
    if (days <= 0) return;
    static const QRegularExpression name(QStringLiteral("^Erros_(\\d{6})\\.txt$"));
    // Today counts as one of the days: with 7 days on 10 March the oldest kept file is that of 4
    // March.
    const QDate oldest = today.addDays(-(days - 1));
    QDir dir(folder);
    for (const QString &f : dir.entryList({kPrefix + QStringLiteral("*.txt")}, QDir::Files)) {
        const auto m = name.match(f);
        // The wildcard also lets through names such as Erros_notes.txt; files without exactly six
        // digits there are left alone.
        if (!m.hasMatch()) continue;
        QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyMMdd"));
        if (!day.isValid()) continue;
        // Two-digit years read as 19xx; the log is younger than that.
        while (day.year() < 2000) day = day.addYears(100);
        if (day < oldest) dir.remove(f);
    }
}

void setErrorLogClock(std::function<QDateTime()> c) { clock() = std::move(c); }

void logError(const QString &what, const QString &reason, const QString &badge)
{
    static QDate pruned;
    static bool complained = false;
    // Declared outside the try so the handler can still send it. It is masked before any file
    // step, so both destinations get the masked text.
    QString line;
    try {
        // Read once, so the time stamp and the file's date agree even at midnight.
        const QDateTime now = clock() ? clock()() : QDateTime::currentDateTime();
        const QString b = oneLine(badge);
        line = withoutPasswords(oneLine(GetNomeEstacao()) + QStringLiteral(" - ") +
                                (b.isEmpty() ? QStringLiteral("-") : b) + QStringLiteral(" - ") + oneLine(what) +
                                QStringLiteral(": ") + oneLine(reason));
        const QString folder = errorLogFolder();
        if (!QDir().mkpath(folder)) throw Error(QStringLiteral("cannot create the folder \"%1\"").arg(folder));
        if (pruned != now.date()) {
            // Set before pruning, so it is tried once per date. The null starting value makes the
            // first entry of the process prune as well.
            pruned = now.date();
            pruneErrorLog(folder, now.date(), moduleSettings().errorLogDays);
        }
        // The time is added only here; the system log gets the line without it. An unknown code
        // page throws and leads there too.
        const QByteArray bytes = encodeAnsi(now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) +
                                                QStringLiteral(" - ") + line + QStringLiteral("\r\n"),
                                            moduleSettings().ansiCodePage);
        const QString path = errorLogFile(folder, now.date());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            throw Error(QStringLiteral("cannot open \"%1\": %2").arg(path, file.errorString()));
        // write may only fill QFile's buffer, so a full disk can show up as late as flush.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw Error(QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString()));
    } catch (const std::exception &e) {
        if (!complained) {
            complained = true;
            std::fprintf(stderr,
                         "ClassificacaoFinal: the error log file is not written, entries go to the system log: %s\n",
                         e.what());
        }
        // Every entry the file cannot take goes to the system log (syslog, journald; Windows' event log) instead.
        if (!line.isEmpty()) platform::writeSystemLog(line);
    }
}

} // namespace cf
