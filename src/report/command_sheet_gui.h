#pragma once
// The command sheet as a PDF: A4, one Code 128 barcode per command with its caption in large type.

#include "report/command_sheet.h"

#include <QString>
#include <vector>

namespace cf {

class Database;

// Writes the sheet to pdfPath (throws cf::Error when it cannot). title heads every page.
void writeCommandSheet(const std::vector<SheetCommand> &sheet, const QString &title, const QString &pdfPath);

// The sheet of the session's company: its occurrence catalogue read from db.
void writeCommandSheet(Database &db, const QString &pdfPath);

} // namespace cf
