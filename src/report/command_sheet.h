#pragma once
// The command sheet: every code the station takes from a scanner, with the caption the operator
// reads beside its barcode, grouped as the operator uses them.

#include <QString>
#include <vector>

namespace cf {

class Database;

struct SheetCommand {
    QString group;   // "Lados", "Ocorrências", "Impressão", "Tela"
    QString code;    // what the barcode holds (the scanner adds the Enter)
    QString caption; // Portuguese, printed in large type
};

// The station's own commands (the rows of commandCodes() with a caption), in sheet order.
const std::vector<SheetCommand> &stationCommands();

struct OccurrenceCode {
    QString codigo;
    QString descricao;
};

// The occurrence catalogue, ordered by code.
std::vector<OccurrenceCode> occurrenceCatalogue(Database &db);

// The whole sheet: the station's commands with one XALT+F12-<code> per catalogue entry in place of
// the table's occurrence row.
std::vector<SheetCommand> commandSheet(const std::vector<OccurrenceCode> &catalogue);

// Groups in sheet order.
std::vector<QString> sheetGroups();

} // namespace cf
