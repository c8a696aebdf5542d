#pragma once
// Enabling the host role after connecting. The plant's server takes SET ROLE with the password;
// the shared server proves the password by challenge and response, so that nothing a reader of
// the server's statement log finds opens the role again.

#include "db/query.h"

#include <QByteArray>
#include <QString>

namespace cf {

// Answer to a role challenge: HMAC-SHA256 of the nonce under the key derived from the password
// (PBKDF2-HMAC-SHA256 with the role's salt and rounds), in lower-case hexadecimal.
QString roleProof(const QString &password, const QByteArray &salt, int rounds, const QByteArray &nonce);
// The key stored for a role password (PBKDF2-HMAC-SHA256, 32 bytes).
QByteArray roleKey(const QString &password, const QByteArray &salt, int rounds);

// Enables the host role on q's connection with the password, running the dialect's statements on
// q. Does nothing where the dialect has no role step. Errors carry the server's message only.
void enableRole(Query &q, const QString &password);

} // namespace cf
