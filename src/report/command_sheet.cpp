/*
 * Builds the list of scannable commands from the table of commandCodes() and the occurrence
 * catalogue in the database. kSheetOrder decides the order of the groups, both for sheetGroups and
 * for commandSheet. A table row without a caption is a placeholder, left out of stationCommands
 * and expanded by commandSheet into one command per catalogue entry.
 */
#include "report/command_sheet.h"

#include "db/query.h"
#include "report/report_sql.h"
#include "station/command_codes.h"

namespace cf {

namespace {

constexpr SheetGroup kSheetOrder[] = {SheetGroup::Lados, SheetGroup::Ocorrencias, SheetGroup::Impressao,
                                      SheetGroup::Tela};

} // namespace

std::vector<QString> sheetGroups()
{
    std::vector<QString> out;
    for (const SheetGroup group : kSheetOrder) out.push_back(sheetGroupCaption(group));
    return out;
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid.
const std::vector<SheetCommand> &stationCommands()
{
    static const std::vector<SheetCommand> list = [] {
        std::vector<SheetCommand> out;
        for (const CommandCode &row : commandCodes())
            if (!row.caption.isEmpty()) out.push_back({sheetGroupCaption(row.group), row.code, row.caption});
        return out;
    }();
    return list;
}

std::vector<OccurrenceCode> occurrenceCatalogue(Database &db)
{
    Query q(db, report_sql::Q_CatalogoOcorrencias);
    q.open();
    std::vector<OccurrenceCode> out;
    for (; !q.eof(); q.next())
        out.push_back({q.field(QStringLiteral("CODIGO")).asString().trimmed(),
                       q.field(QStringLiteral("DESCRICAO")).asString().trimmed()});
    return out;
}

std::vector<SheetCommand> commandSheet(const std::vector<OccurrenceCode> &catalogue)
{
    std::vector<SheetCommand> out;
    for (const SheetGroup group : kSheetOrder) {
        for (const CommandCode &row : commandCodes()) {
            if (row.group != group) continue;
            const QString heading = sheetGroupCaption(group);
            if (!row.caption.isEmpty()) {
                out.push_back({heading, row.code, row.caption});
                continue;
            }
            // The row's code serves as a prefix: the entry's code is appended to it. Entries
            // without a code are skipped, and one without a description shows its code as caption.
            for (const OccurrenceCode &o : catalogue) {
                if (o.codigo.isEmpty()) continue;
                out.push_back({heading, row.code + o.codigo, o.descricao.isEmpty() ? o.codigo : o.descricao});
            }
        }
    }
    return out;
}

} // namespace cf
