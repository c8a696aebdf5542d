#pragma once
// The day's report as a PDF (A4, a few pages, charts drawn with Qt Charts; without them in a build without
// Qt Charts, the Windows one), its CSV files beside it.

#include "report/shift_report.h"

#include <QDate>
#include <QString>

namespace cf {

class Database;

void writeShiftReportPdf(const ShiftReport &report, const QString &pdfPath);

// Reads the day, writes the PDF and its CSV files; returns the PDF's path. pdfPath empty:
// relatorio-<date>.pdf in folder.
QString writeShiftReport(Database &db, const QDate &date, const QString &pdfPath, const QString &folder = {},
                         const QString &journalFolder = {});

} // namespace cf
