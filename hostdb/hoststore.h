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
    // PostgreSQL only: create the demo logins (torva, operador, ajudante, visitante). Only logins that
    // do not exist yet are created; an existing role of one of these names that this tool did not
    // create stops the tool before it changes anything. The embedded store always has them.
    bool demoLogins = false;
};

// A workstation's row in TORVA_PCP.PARAMETRO_BALANCA: how its badges arrive and where it prints.
struct StationRow {
    enum class Reader { Serial, Keyboard, None };
    QString name;              // ESTACAO, the workstation name (upper case)
    int company = 1;           // CODIGO_EMPRESA
    int terminalGroup = 1;     // TERMINAL_DIF: the scales whose weighings the station pairs
    Reader reader = Reader::Keyboard;
    QString readerPort;        // serial reader: COMn
    QString printer;           // PORTA_IMPRESSORA_1; empty keeps the row's (LPT1 for a new row)
};

// "serial:COM1", "keyboard" or "none" into row; false when the text is none of them.
bool parseReader(const QString &text, StationRow &row);
// "serial reader on COM1", "keyboard reader", "no reader (badges typed by hand)".
QString describeReader(const StationRow &row);

// Adds the row, or updates the reader, terminal group and printer of the row of that name and
// company, in an existing store ("sqlite:<folder>", a folder, or "postgresql://..." reached with
// options.adminUser and adminPassword). Throws cf::Error when the store or a value is not usable.
void setStationRow(const QString &target, const StationRow &row, const Options &options);

// Embedded store: creates <folder> with one file per host schema. Throws cf::Error when the
// folder already holds a store (unless replace) or cannot be created.
void createSqlite(const QString &folder, const Options &options = {});

// PostgreSQL server ("postgresql://host:port/database[?host=socket-folder]"): creates the database
// when missing, the host role, the schemas with their functions, triggers and rights, and with demo
// data and options.demoLogins the demo logins. Roles are shared by every database of the server: a
// role this tool did not create is never changed. Throws cf::Error when the database already holds
// a store (unless replace), when a demo login's name is taken, or on any server error.
void createPostgres(const QString &serverName, const Options &options);

// "postgresql://..." creates on that server, "sqlite:<folder>" or a plain folder an embedded store.
void create(const QString &target, const Options &options);

// Demo logins (user, password) that the demo data creates.
QStringList demoLogins();
// PostgreSQL demo login that is not granted the host role (shows the refusal of a login without it).
QStringList demoLoginsWithoutRole();

// Name of this workstation as the station looks it up (upper case, at most 15 characters).
QString defaultWorkstationName();

} // namespace cf::hoststore
