#pragma once
// Salted, iterated password hashes for the embedded store's logins.

#include <QString>

namespace cf::login {

struct Hash {
    QString salt;   // hex
    QString digest; // hex
    int iterations = 0;
};

Hash make(const QString &password, int iterations = 20000);
QString digest(const QString &password, const QString &saltHex, int iterations);
bool verify(const QString &password, const Hash &stored);

} // namespace cf::login
