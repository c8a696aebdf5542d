#pragma once
// Creates the host database objects (and optionally the demo data) that the module needs.

#include <QDate>
#include <QString>
#include <QStringList>

namespace cf::hoststore {

struct Options {
    bool demo = true;                 // load the demo data
    QString workstation;              // station row name; default: this computer's workstation name
    QDate today;                      // day of the demo carcasses; default: today
    bool replace = false;             // replace an existing store
    // PostgreSQL only: the server login that creates the objects (needs CREATEROLE and the right to
    // create the database) and the password of the host role TORVA_USER (required).
    QString adminUser;
    QString adminPassword;
    QString rolePassword;
};

// Embedded store: creates <folder> with one file per host schema. Throws cf::Error when the
// folder already holds a store (unless replace) or cannot be created.
void createSqlite(const QString &folder, const Options &options = {});

// PostgreSQL server ("postgresql://host:port/database[?host=socket-folder]"): creates the database
// when missing, the host role, the schemas with their functions, triggers and rights, and with demo
// data the demo logins. Roles are shared by every database of the server: existing demo logins get
// their demo passwords again. Throws cf::Error when the database already holds a store (unless
// replace), or on any server error.
void createPostgres(const QString &serverName, const Options &options);

// "postgresql://..." creates on that server, "sqlite:<folder>" or a plain folder an embedded store.
void create(const QString &target, const Options &options);

// Demo logins (user, password) that the demo data creates.
QStringList demoLogins();
// PostgreSQL demo login that is not granted the host role.
QStringList demoLoginsWithoutRole();

// Name of this workstation as the station looks it up (upper case, at most 15 characters).
QString defaultWorkstationName();

} // namespace cf::hoststore
