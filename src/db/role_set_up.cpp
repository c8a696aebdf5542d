/*
 * Derives a role key from a password, answers a server challenge with it, and runs the statements
 * that enable the role. The dialect decides between no step, a single statement, and a challenge
 * followed by a proof.
 */
#include "db/role_set_up.h"

#include "db/dialect.h"

#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

namespace cf {

QByteArray roleKey(const QString &password, const QByteArray &salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, 32);
}

QString roleProof(const QString &password, const QByteArray &salt, int rounds, const QByteArray &nonce)
{
    // The key goes in as raw bytes; only the finished HMAC is turned into hexadecimal.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(nonce, roleKey(password, salt, rounds), QCryptographicHash::Sha256).toHex());
}

void enableRole(Query &q, const QString &password)
{
    const Dialect &dialect = q.database().dialect();
    const QString role = dialect.setRole(password);
    if (role.isEmpty()) return;
    const QString challenge = dialect.roleChallenge();
    if (challenge.isEmpty()) {
        q.setSql(role);
        q.exec();
        return;
    }
    q.setSql(challenge);
    q.open();
    // The challenge row is read out completely before q is given its next statement.
    const QByteArray nonce = QByteArray::fromHex(q.field(QStringLiteral("NONCE")).asString().toLatin1());
    const QByteArray salt = QByteArray::fromHex(q.field(QStringLiteral("SALT")).asString().toLatin1());
    const qint64 rounds = q.field(QStringLiteral("ROUNDS")).asInteger();
    // Bounding rounds keeps the derivation time finite and makes the later narrowing to int
    // lossless. The nonce needs 16 decoded bytes, that is 32 hexadecimal digits.
    if (nonce.size() < 16 || salt.isEmpty() || rounds < 1 || rounds > 10'000'000)
        throw DbError(QStringLiteral("The server's role challenge is not usable"));
    q.setSql(role);
    q.setString(Dialect::roleProofParam(), roleProof(password, salt, int(rounds), nonce));
    q.exec();
}

} // namespace cf
