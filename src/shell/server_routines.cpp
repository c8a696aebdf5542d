/*
 * Reads session and host facts through short-lived queries, and works out the workstation's name
 * from two replaceable sources. Nothing is cached, so each call asks again, and nothing is caught,
 * so a failing query's exception reaches the caller.
 */
#include "shell/server_routines.h"

#include "db/dialect.h"
#include "db/query.h"
#include "shell/platform.h"

#include <optional>

namespace cf {

QString GetUsuario(Database &db)
{
    Query q(db, sql::currentUser);
    q.open();
    return q.field(QStringLiteral("USER")).asString();
}

QVariant GetConfiguracao(Database &db, const QString &column)
{
    Query q(db, sql::configuracao(column));
    q.open();
    if (q.isEmpty()) return QVariant();
    return q.field(column).value();
}

QVariant GetEmpresa(Database &db)
{
    Query q(db, sql::getEmpresa);
    q.open();
    return QVariant(int(q.field(QStringLiteral("EMPRESA")).asInteger()));
}

QDateTime GetDataServidor(Database &db)
{
    Query q(db, sql::serverTime);
    q.open();
    const QDateTime dt = q.field(QStringLiteral("Data")).asDateTime();
    q.close();
    return dt;
}

WorkstationSource &workstationSource()
{
    // One object for the whole process, handed out by reference: a source replaced through it
    // stays replaced for later callers.
    static WorkstationSource source{
        [](const char *name) -> std::optional<QString> {
            if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
            return qEnvironmentVariable(name);
        },
        [] { return platform::computerName(); },
    };
    return source;
}

// Changes ASCII letters only, whatever the locale: "São" becomes "SãO".
QString upperAZ(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return out;
}

QString GetNomeEstacao()
{
    const QString value = workstationSource().env("ClientName").value_or(QString());
    const QString trimmed = value.trimmed();
    // The trimmed copy serves the tests only. "PC1" has three characters and gives way to the
    // computer name, while "PC01" is kept.
    const bool useComputer = trimmed.isEmpty() || trimmed == QLatin1String("Console") ||
                             trimmed == QLatin1String("MS Sans Serif") || trimmed.size() < 4 || value.contains(u'?') ||
                             value.contains(QChar(0x00FF)) ||
                             value.contains(QChar(QChar::ReplacementCharacter)); // bytes that are not text (a raw 0xFF)
    if (useComputer) return upperAZ(workstationSource().computerName().left(15));
    // Neither trimmed nor cut to 15 characters, unlike the computer name: " pc01 " keeps its
    // blanks.
    return upperAZ(value);
}

} // namespace cf
