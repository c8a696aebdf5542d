/*
 * Gives callers direct libpq access on the connection that Qt opened. api() fills one static table
 * of function pointers, while connection() and result() dig the raw handles out of Qt's objects to
 * pass to those functions. Qt keeps ownership of both handles, and each of the three can return
 * null, so callers test before use.
 */
#include "db/pq_runtime.h"

#include <QSqlDriver>
#include <QSqlResult>
#include <QVariant>

#if defined(__unix__)
#include <dlfcn.h>
#elif defined(CF_HAVE_LIBPQ)
#include <libpq-fe.h>
#endif

namespace cf::pq {

namespace {

template <typename F>
void take(void *lib, const char *name, F &out)
{
#if defined(__unix__)
    out = reinterpret_cast<F>(dlsym(lib, name));
#else
    Q_UNUSED(lib);
    Q_UNUSED(name);
    out = nullptr;
#endif
}

// The variant stores the pointer itself, so constData() is the address of a pointer and needs one
// more dereference. The type name is checked first, under either spelling, because the cast would
// misread another driver's handle.
const void *pointerOf(const QVariant &h, const char *type, const char *alias)
{
    if (!h.isValid() || (qstrcmp(h.typeName(), type) != 0 && qstrcmp(h.typeName(), alias) != 0)) return nullptr;
    return *static_cast<const void *const *>(h.constData());
}

} // namespace

const Api *api()
{
    static Api a;
    // Set only after a complete lookup, so a call made before the driver has loaded libpq returns
    // null and a later one tries again.
    static bool ready = false;
    if (ready) return &a;
#if defined(__unix__)
    // Only a libpq already in the process: the one Qt's driver uses.
    void *lib = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
    // The handle is never closed; its reference keeps the library mapped and the stored pointers
    // valid.
    if (!lib) return nullptr;
    take(lib, "PQftable", a.ftable);
    take(lib, "PQftablecol", a.ftablecol);
    take(lib, "PQexecParams", a.execParams);
    take(lib, "PQresultStatus", a.resultStatus);
    take(lib, "PQresultErrorMessage", a.resultErrorMessage);
    take(lib, "PQresultErrorField", a.resultErrorField);
    take(lib, "PQerrorMessage", a.errorMessage);
    take(lib, "PQclear", a.clear);
    take(lib, "PQsslInUse", a.sslInUse);
    take(lib, "PQsslAttribute", a.sslAttribute);
    if (!a.ftable || !a.ftablecol || !a.execParams || !a.resultStatus || !a.resultErrorMessage || !a.resultErrorField ||
        !a.errorMessage || !a.clear)
        return nullptr;
    ready = true;
    return &a;
#elif defined(CF_HAVE_LIBPQ)
    // Windows: libpq is linked into the module with Qt's driver.
    a.ftable = reinterpret_cast<decltype(a.ftable)>(&PQftable);
    a.ftablecol = reinterpret_cast<decltype(a.ftablecol)>(&PQftablecol);
    a.execParams = reinterpret_cast<decltype(a.execParams)>(&PQexecParams);
    a.resultStatus = reinterpret_cast<decltype(a.resultStatus)>(&PQresultStatus);
    a.resultErrorMessage = reinterpret_cast<decltype(a.resultErrorMessage)>(&PQresultErrorMessage);
    a.resultErrorField = reinterpret_cast<decltype(a.resultErrorField)>(&PQresultErrorField);
    a.errorMessage = reinterpret_cast<decltype(a.errorMessage)>(&PQerrorMessage);
    a.clear = reinterpret_cast<decltype(a.clear)>(&PQclear);
    // Built without TLS, libpq still has both: no connection is encrypted.
    a.sslInUse = reinterpret_cast<decltype(a.sslInUse)>(&PQsslInUse);
    a.sslAttribute = reinterpret_cast<decltype(a.sslAttribute)>(&PQsslAttribute);
    ready = true;
    return &a;
#else
    return nullptr;
#endif
}

void *connection(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver()) return nullptr;
    return const_cast<void *>(pointerOf(db.driver()->handle(), "pg_conn*", "PGconn*"));
}

const void *result(const QSqlQuery &q)
{
    return q.result() ? pointerOf(q.result()->handle(), "pg_result*", "PGresult*") : nullptr;
}

// An INSERT without RETURNING gives 1, a SELECT 2 even with no rows; a fatal error, 7, yields
// false.
bool succeeded(int status) { return status == 1 || status == 2 || status == 9; }

} // namespace cf::pq
