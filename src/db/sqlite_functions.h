#pragma once
// Oracle functions and host routines registered on an embedded-store connection.

#include <QDateTime>
#include <QString>
#include <functional>

struct sqlite3;

namespace cf::sqlitefn {

// Per-connection session state that the host routines read and write.
struct Session {
    QString user;                   // upper-case session user
    double empresa = 0;             // company set by torva_set_empresa
    std::function<QDateTime()> now; // server clock (local time when empty)
};

// NVL, DECODE, RPAD, LPAD, SUBSTR (Oracle semantics), TO_CHAR, TRUNC, case-sensitive LIKE, UPPER, LOWER,
// torva_sysdate(), torva_user(), torva_get_empresa(), torva_set_empresa(x).
void registerAll(sqlite3 *db, Session *session);

} // namespace cf::sqlitefn
