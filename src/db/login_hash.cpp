/*
 * Derives salted password digests and checks passwords against them. make() draws a salt and calls
 * digest(); verify() calls digest() again with the stored salt and iteration count, so a change to
 * digest() makes stored hashes fail.
 */
#include "db/login_hash.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace cf::login {

QString digest(const QString &password, const QString &saltHex, int iterations)
{
    // PBKDF2-HMAC-SHA256, one block.
    const QByteArray key = password.toUtf8();
    QByteArray block = QByteArray::fromHex(saltHex.toLatin1());
    // The block number 1 as four big-endian bytes, which PBKDF2 appends to the salt in the first
    // round only.
    block.append(char(0)).append(char(0)).append(char(0)).append(char(1));
    QByteArray u = QMessageAuthenticationCode::hash(block, key, QCryptographicHash::Sha256);
    QByteArray result = u;
    // Starts at 1 because the first round is done above.
    for (int i = 1; i < iterations; ++i) {
        u = QMessageAuthenticationCode::hash(u, key, QCryptographicHash::Sha256);
        for (int k = 0; k < result.size(); ++k) result[k] = char(result[k] ^ u[k]);
    }
    return QString::fromLatin1(result.toHex());
}

Hash make(const QString &password, int iterations)
{
    QByteArray salt(16, 0);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    Hash h;
    h.salt = QString::fromLatin1(salt.toHex());
    h.iterations = iterations;
    h.digest = digest(password, h.salt, iterations);
    return h;
}

bool verify(const QString &password, const Hash &stored)
{
    // A default-constructed Hash has 0 iterations and matches no password.
    if (stored.iterations <= 0) return false;
    const QByteArray a = digest(password, stored.salt, stored.iterations).toLatin1();
    const QByteArray b = stored.digest.toLatin1();
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Collects differences without an early exit, so the time does not show where the first one
    // is.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace cf::login
