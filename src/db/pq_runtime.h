#pragma once
// libpq calls that Qt's PostgreSQL driver does not offer, taken at run time from the libpq that
// the driver has loaded (the module itself does not link libpq).

#include <QSqlDatabase>
#include <QSqlQuery>

namespace cf::pq {

struct Api {
    unsigned int (*ftable)(const void *res, int column) = nullptr;
    int (*ftablecol)(const void *res, int column) = nullptr;
    void *(*execParams)(void *conn, const char *command, int nParams, const unsigned int *paramTypes,
                        const char *const *paramValues, const int *paramLengths, const int *paramFormats,
                        int resultFormat) = nullptr;
    int (*resultStatus)(const void *res) = nullptr;
    char *(*resultErrorMessage)(const void *res) = nullptr;
    char *(*resultErrorField)(const void *res, int fieldCode) = nullptr; // nullptr when the field is absent
    char *(*errorMessage)(const void *conn) = nullptr;
    void (*clear)(void *res) = nullptr;
    // Optional (nullptr when the library lacks them): whether the connection uses TLS, and its protocol.
    int (*sslInUse)(const void *conn) = nullptr;
    const char *(*sslAttribute)(const void *conn, const char *name) = nullptr;
};

// resultErrorField's code of the SQLSTATE (PG_DIAG_SQLSTATE).
inline constexpr int kSqlState = 'C';

// The functions, or nullptr when no libpq is loaded (no PostgreSQL connection was opened).
const Api *api();

// The driver's PGconn of an open QPSQL connection, or nullptr.
void *connection(const QSqlDatabase &db);
// The driver's PGresult of a query's current result, or nullptr.
const void *result(const QSqlQuery &q);

// libpq's result states that mean success (PGRES_COMMAND_OK, PGRES_TUPLES_OK, PGRES_SINGLE_TUPLE).
bool succeeded(int status);

} // namespace cf::pq
