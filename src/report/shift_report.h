#pragma once
// The supervisor's report of one slaughter date: read from the host database and from every
// station journal in the module's data folder; nothing is written to either. The tables are the
// report's content; the PDF (shift_report_gui) and the CSV files are two ways of writing them.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace cf {

class Database;

struct ReportTable {
    QString name;  // CSV file suffix: <report>-<name>.csv
    QString title; // heading in the PDF
    QStringList columns;
    std::vector<QStringList> rows;
};

struct ReportStop {
    QString station;
    QDateTime from, to; // last carcass before the gap, first after it
};

struct ShiftReport {
    QDate date;
    QDateTime generatedAt;
    QStringList journals; // journal files read
    // Series of the hourly chart: the workstation from the journal, or "Usuário X" for carcasses
    // no journal knows. counts[series][hour 0..23].
    std::map<QString, std::vector<int>> perHour;
    std::vector<ReportStop> stops;
    // Occurrence counts: code -> side ("A", "B", "AB") -> carcasses.
    std::map<QString, std::map<QString, int>> occurrences;

    // Milliseconds spent on each part of the reading (for the benchmark).
    std::vector<std::pair<QString, double>> timings;

    // Tables by name, in the report's order.
    std::vector<ReportTable> tables;
    const ReportTable *table(const QString &name) const;
};

// Minutes without a carcass at one station that count as a stop.
inline constexpr int kStopMinutes = 5;

// Reads the day. journalFolder: where the journal-*.sqlite files are (the module's data folder
// when empty).
ShiftReport buildShiftReport(Database &db, const QDate &date, const QString &journalFolder = {});

// One CSV per table beside pdfPath (<base>-<table>.csv; UTF-8, ';'-separated for the plant's
// spreadsheets). Returns the files written; throws cf::Error when one cannot be.
QStringList writeReportCsv(const ShiftReport &report, const QString &pdfPath);

// A cell as a spreadsheet must receive it: quoted when it holds the separator, a quote or a line
// break; a text starting like a formula (= + - @) is kept as text.
QString csvCell(const QString &value);

} // namespace cf
