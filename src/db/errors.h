#pragma once
// Errors carried through the module. Every failure is an exception with a message
// meant for the operator (Portuguese texts come from the callers).

#include <QString>
#include <exception>

namespace cf {

class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A database failure: driver error, missing field, missing parameter.
class DbError : public Error {
public:
    using Error::Error;
};

// A failure to reach or log in to the database (the connection stays closed).
class ConnectionError : public DbError {
public:
    using DbError::DbError;
};

// Another writer holds the lock the statement needs (the wait reached its bound, a deadlock, a
// serialization failure): the operator's message, and the driver's text for the error log. The
// transaction's work is not done; the connection is still usable once it is rolled back.
class LockBusyError : public DbError {
public:
    explicit LockBusyError(QString detail)
        : DbError(QStringLiteral("O registro está bloqueado por outra gravação. Tente gravar novamente.")),
          m_detail(std::move(detail))
    {}
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// The operator has already been told what is wrong: stop quietly.
class SilentAbort : public Error {
public:
    SilentAbort() : Error(QStringLiteral("Operation aborted")) {}
};

} // namespace cf
