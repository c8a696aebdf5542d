#pragma once
// The few statements that differ per database. Every other statement of the module is
// one text for all backends; translate() adapts host-routine calls inside such texts.

#include "db/database.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace cf {

// A statement text by name. Each unit that sends statements lists every text it can send (its
// statements() beside the texts), so that the checks of statement texts read them all.
struct NamedStatement {
    QString name;
    QString text;
};
using Statements = std::vector<NamedStatement>;

class Dialect {
public:
    virtual ~Dialect() = default;
    virtual Backend backend() const = 0;

    // Session set-up (enableRole in role_set_up.h runs the role step). An empty text means the
    // step has nothing to send on this backend. Oracle takes no parameter in SET ROLE: the text
    // carries the password quoted, and setRole rejects a password that cannot be quoted safely.
    // Where roleChallenge() is not empty (PostgreSQL), it gives NONCE, SALT and ROUNDS, and the
    // setRole text takes the answer in roleProofParam(); the password itself is never sent.
    virtual QString setRole(const QString &rolePassword) const = 0;
    virtual QString roleChallenge() const { return {}; }
    static QString roleProofParam() { return QStringLiteral("role_proof"); }
    virtual QString setNls() const = 0;
    virtual QString setEmpresa() const = 0; // parameter :empresa

    // Layout usage stamp, parameter :id_layout_exp.
    virtual QString layoutStamp() const = 0;
    // Occurrence insert with the key from the sequence; parameters :ID_REGISTRO_ABATE,
    // :ID_OCORRENCIA_QUALIDADE, :BANDA.
    virtual QString insertOccurrence() const = 0;
    // Second-copy marking. Oracle sends one block; other backends send the first statement and,
    // when it changed no row, the second. Parameters :CRACHA, :DATA_ABATE, :CODIGO_EMPRESA.
    virtual QStringList secondCopy() const = 0;

    // Saves by several stations. saveLock: run first in a save's transaction, parameter
    // :ID_LOTE_ABATE; it makes saves of one lot wait for each other so that the weighing choice
    // sees the other stations' committed pairings (empty: the transaction itself holds the write
    // lock). No unique index on the weighing column is needed. rowLock: appended to a SELECT
    // to lock the rows it reads until the transaction ends (empty where the write lock does).
    virtual QString saveLock() const { return {}; }
    // Appended after a LIKE pattern so that no character of it escapes another (a backslash is an
    // escape in PostgreSQL's LIKE, an ordinary character on the plant's server).
    virtual QString likeNoEscape() const { return {}; }
    virtual QString rowLock() const { return QStringLiteral(" FOR UPDATE"); }

    // Adapts a statement written for the plant's server to this backend (host package calls,
    // SYSDATE). Identity on Oracle.
    virtual QString translate(const QString &sql) const { return sql; }

    static std::unique_ptr<Dialect> create(Backend backend);

    // Every text above that this backend sends (setRole with a stand-in password).
    Statements statements() const;
};

// The embedded store's text of a statement whose plan must not depend on the planner's statistics
// (a store whose history arrived without ANALYZE keeps statistics of a few rows): the same statement
// with its join order and indexes fixed. translate() sends it instead of the text; the other backends
// send the text as written.
void setSqlitePlan(const QString &text, const QString &sqliteText);

// Texts shared by every backend (statements of the server routines, the connection check), and the
// save lock of the plant's server and of PostgreSQL.
namespace sql {
inline const QString getEmpresa = QStringLiteral("select TORVA.PKG_TORVA.Get_Empresa EMPRESA from dual");
inline const QString serverTime = QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL");
inline const QString currentUser = QStringLiteral("select user \"USER\" from dual");
// One column of the host configuration row.
inline QString configuracao(const QString &column)
{
    return QStringLiteral("SELECT ") + column + QStringLiteral(" FROM TORVA.CONFIG_TORVA");
}
// Whether the host knows a company (the workstation check).
inline const QString empresaExiste =
    QStringLiteral("SELECT COUNT(*) QTDE FROM TORVA.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA");
// Whether the server answers.
inline const QString alive = QStringLiteral("SELECT 1 FROM DUAL");
// The save lock of the plant's server and of PostgreSQL: the lot's row, locked until the save ends.
inline const QString lockLot =
    QStringLiteral("SELECT ID_LOTE_ABATE FROM TORVA_PEC.LOTE_ABATE WHERE ID_LOTE_ABATE = :ID_LOTE_ABATE FOR UPDATE");

// Every shared text (lockLot is listed as the dialects' saveLock), with the configuration column the
// station reads.
inline Statements statements()
{
    return {{QStringLiteral("sql::getEmpresa"), getEmpresa},
            {QStringLiteral("sql::serverTime"), serverTime},
            {QStringLiteral("sql::currentUser"), currentUser},
            {QStringLiteral("sql::configuracao"), configuracao(QStringLiteral("TIPO_SEQUENCIA_ABATE"))},
            {QStringLiteral("sql::empresaExiste"), empresaExiste},
            {QStringLiteral("sql::alive"), alive}};
}
} // namespace sql

} // namespace cf
