#pragma once
// Statements of the device parameters, written once; statements() lists every text.

#include "db/dialect.h"

#include <QString>

namespace cf::devices_sql {

// A workstation's row of device parameters.
inline const QString Q_ParametroBalanca = QStringLiteral(
    "select /*RotinasBalanca*/ p.*            from torva_pcp.parametro_balanca p    where estacao        = "
    ":nomeEstacao      and codigo_empresa = :codigoEmpresa ");

// Every statement text of the device parameters.
inline Statements statements() { return {{QStringLiteral("devices_sql::Q_ParametroBalanca"), Q_ParametroBalanca}}; }

} // namespace cf::devices_sql
