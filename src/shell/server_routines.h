#pragma once
// Facts only the server or the workstation can give. Each database routine runs one
// statement in a query object of its own on the given connection.

#include "db/database.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace cf {

QString GetUsuario(Database &db);
// Value of a column of the host's configuration row; null QVariant when the table has no row.
// The column is an identifier written in code, never operator text.
QVariant GetConfiguracao(Database &db, const QString &column);
// Current company of the session (32-bit integer).
QVariant GetEmpresa(Database &db);
QDateTime GetDataServidor(Database &db);
// Workstation name: "ClientName" or the computer name (at most 15 characters), upper-cased a-z.
QString GetNomeEstacao();

// Environment and computer name sources, replaceable in tests.
struct WorkstationSource {
    std::function<std::optional<QString>(const char *)> env; // nullopt when unset
    std::function<QString()> computerName;
};
WorkstationSource &workstationSource();
QString upperAZ(const QString &s);

} // namespace cf
