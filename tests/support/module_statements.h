#pragma once
// Every statement text the module can send, as each unit lists it, for a dialect (before its
// translate()). A unit that sends statements adds its list here once.

#include "db/dialect.h"
#include "db/record_set.h"
#include "devices/devices_sql.h"
#include "dialogs/lookup_form_base.h"
#include "labels/labels_sql.h"
#include "report/report_sql.h"
#include "station/station_sql.h"

namespace cf::test {

inline Statements moduleStatements(const Dialect &dialect)
{
    Statements all = dialect.statements();
    for (Statements unit :
         {sql::statements(), RecordSet::statements(dialect.backend()), station_sql::statements(dialect), labels_sql::statements(), report_sql::statements(),
          devices_sql::statements(),
          // around a host table every store has
          lookup::statements(QStringLiteral("SELECT ID_LAYOUT_EXP, DESCRICAO, ATIVO FROM TORVA_VEN.LAYOUT_EXP"),
                             QStringLiteral("DESCRICAO"), QStringLiteral("ATIVO"), dialect)})
        all.insert(all.end(), unit.begin(), unit.end());
    return all;
}

} // namespace cf::test
