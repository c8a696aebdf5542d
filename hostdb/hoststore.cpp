/*
 * Creates a store, either as a folder of SQLite files or as schemas in a PostgreSQL database, and
 * writes a workstation's reader and printer settings into an existing one. The target's prefix
 * picks the backend; both creators then run SQL scripts found by name, add logins and, on request,
 * load demo data. An existing store stops them unless replacement is asked for. The SQLite side
 * works file by file, while the PostgreSQL side makes its checks on a first connection and builds
 * the schemas in one transaction on a second.
 */
#include "hoststore.h"

#include "db/database.h"
#include "db/errors.h"
#include "db/login_hash.h"
#include "db/query.h"
#include "db/role_set_up.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QRandomGenerator>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <functional>
#include <map>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

namespace cf::hoststore {

// Keyed by relative path, such as sqlite/demo.sql or postgresql/grants.sql; script() looks the
// texts up here.
const std::map<std::string, std::string> &scripts();

namespace {

// Each name stands for both a script, sqlite/NAME.sql, and a file, NAME.db. MAIN.db has no script,
// so it is handled apart from this list.
const char *const kSchemas[] = {"TORVA", "TORVA_PEC", "TORVA_PCP", "TORVA_VEN", "TORVA_RH"};

// Marks the server roles this tool created as demo logins (roles are shared by every database).
const char *const kDemoLoginComment = "demo login created by torva-store";

// Throws on an unknown name rather than returning an empty text, which would run without error and
// leave a schema empty.
QString script(const QString &name)
{
    const auto &all = scripts();
    const auto it = all.find(name.toStdString());
    if (it == all.end()) throw Error(QStringLiteral("Missing script %1").arg(name));
    return QString::fromStdString(it->second);
}

void execScript(sqlite3 *db, const QString &sql, const QString &what)
{
    char *err = nullptr;
    // Runs the statements in turn and stops at the first that fails. Those before it stay in
    // effect unless the text or the caller opened a transaction.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it; err can still be null after a
        // failure.
        const QString msg = QString::fromUtf8(err ? err : "unknown error");
        sqlite3_free(err);
        throw Error(QStringLiteral("%1: %2").arg(what, msg));
    }
}

// Doubles single quotes but adds none around the text, unlike pgLiteral: O'Neil becomes O''Neil.
QString sqlLiteral(const QString &s)
{
    QString t = s;
    t.replace(u'\'', QStringLiteral("''"));
    return t;
}

// Demo data with this workstation's name and the day of the carcasses filled in.
QString demoScript(const Options &options)
{
    const QString station = options.workstation.isEmpty() ? defaultWorkstationName() : options.workstation;
    // Lower case passes here, while setStationRow accepts upper-case names only.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_.\\- ]{1,30}$"));
    if (!safe.match(station).hasMatch()) throw Error(QStringLiteral("Workstation name \"%1\" is not usable").arg(station));
    // An unset or invalid date means the current local day. 5 March 2024 is written as 2024-03-05
    // 00:00:00.
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    QString demo = script(QStringLiteral("sqlite/demo.sql"));
    demo.replace(QStringLiteral("{{ESTACAO}}"), sqlLiteral(station));
    demo.replace(QStringLiteral("{{HOJE}}"), today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    return demo;
}

// Runs a whole script (several statements) on a PostgreSQL connection.
void execPostgres(Database &db, const QString &sql, const QString &what)
{
    // The text goes to exec without prepare, because PostgreSQL accepts several statements in one
    // string only when they are not prepared.
    QSqlQuery q(db.qt());
    if (!q.exec(sql)) throw Error(QStringLiteral("%1: %2").arg(what, q.lastError().databaseText().trimmed()));
}

// A text literal that is safe whatever the server's standard_conforming_strings says.
QString pgLiteral(const QString &s)
{
    if (s.contains(QChar(0))) throw Error(QStringLiteral("A text with a NUL character cannot be sent"));
    QString t = s;
    // Inside E'...' a backslash starts an escape, so it is doubled as well as the quote: a\b'c
    // becomes E'a\\b''c'.
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("E'") + t + u'\'';
}

// Server address with another database name.
QString withDatabase(const QString &serverName, const QString &database)
{
    // Only the path and the user information change; host, port and any query stay. The login is
    // dropped from the address because callers hand it to the connection separately.
    QUrl url(serverName);
    url.setPath(u'/' + database);
    url.setUserInfo(QString());
    return url.toString();
}

} // namespace

// Entries have the form NAME:password. TORVA must stay first, since createSqlite takes the
// password of its demo connection from the front entry.
QStringList demoLogins()
{
    return {QStringLiteral("TORVA:torva"), QStringLiteral("OPERADOR:operador"), QStringLiteral("AJUDANTE:ajudante")};
}

// createPostgres makes these logins too but does not grant them torva_user. createSqlite does not
// add them.
QStringList demoLoginsWithoutRole()
{
    return {QStringLiteral("VISITANTE:visitante")};
}

QString defaultWorkstationName()
{
    QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) name = QHostInfo::localHostName();
    // Cut to 15 characters, so producao-linha-norte ends up as PRODUCAO-LINHA-.
    name = name.left(15);
    QString out;
    // Upper-cases ASCII a to z only (97 - 32 = 65 turns a into A); accented letters keep their
    // case.
    for (QChar c : name) out += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
    return out;
}

void createSqlite(const QString &folder, const Options &options)
{
    QDir dir(folder);
    // MAIN.db alone decides whether the folder counts as a store; the schema files are not looked
    // at.
    if (dir.exists() && QFile::exists(dir.filePath(QStringLiteral("MAIN.db")))) {
        if (!options.replace)
            throw Error(QStringLiteral("\"%1\" already holds a store, which torva-store leaves as it is. --station-row "
                                       "NAME sets a workstation's row in it; --replace deletes it with all its data and "
                                       "creates it again")
                            .arg(folder));
        for (const char *s : kSchemas) QFile::remove(dir.filePath(QLatin1String(s) + QStringLiteral(".db")));
        // Removed after the schema files, so a deletion cut short still leaves the folder marked
        // as a store.
        QFile::remove(dir.filePath(QStringLiteral("MAIN.db")));
    }
    if (!dir.exists() && !QDir().mkpath(folder)) throw Error(QStringLiteral("Cannot create folder \"%1\"").arg(folder));

    // Opens the file, creating it when absent, runs the script and closes the handle on each way
    // out. It is called twice for TORVA.db: once for its tables, once for the logins.
    auto create = [&](const QString &file, const QString &sql) {
        sqlite3 *db = nullptr;
        const QByteArray path = dir.filePath(file).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails. The message is read from
            // it before it is closed.
            const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            throw Error(QStringLiteral("Cannot create %1: %2").arg(file, msg));
        }
        // TORVA.db holds the logins' digests: every store file is its owner's alone (its -wal and
        // -shm files take the same mode).
        if (::chmod(path.constData(), 0600) != 0) {
            sqlite3_close(db);
            throw Error(QStringLiteral("Cannot make %1 private to its owner").arg(file));
        }
        // The script and the switch to WAL come after the mode is set, so the rows and the side
        // files are written under the private mode.
        try {
            if (!sql.isEmpty()) execScript(db, sql, file);
            // WAL mode is stored in the database file, so later connections use it without asking.
            execScript(db, QStringLiteral("PRAGMA journal_mode=WAL;"), file);
            // With demo data the statistics wait until the rows are loaded; gathered here they
            // would describe tables without them.
            if (!options.demo) execScript(db, QStringLiteral("ANALYZE;"), file);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    };
    // Schema files come first and MAIN.db last, so a first creation that fails in a schema script
    // does not leave a folder that looks like a finished store.
    for (const char *s : kSchemas) create(QLatin1String(s) + QStringLiteral(".db"), script(QStringLiteral("sqlite/%1.sql").arg(QLatin1String(s))));
    create(QStringLiteral("MAIN.db"), QString());

    // The logins, with or without demo data: a store without logins refuses every login.
    {
        // One transaction around the inserts: if one fails, closing the handle discards them all.
        QString logins = QStringLiteral("BEGIN;\n");
        for (const QString &entry : demoLogins()) {
            // Takes everything after the first colon, so a password may itself hold colons. Only
            // the salt, digest and iteration count are stored.
            const login::Hash h = login::make(entry.section(u':', 1));
            // The three-argument arg call fills %1 to %3 in one pass and leaves %4 for the
            // iteration count.
            logins += QStringLiteral("INSERT INTO DB_LOGIN (USERNAME, SALT, DIGEST, ITERATIONS) VALUES ('%1', '%2', '%3', %4);\n")
                          .arg(entry.section(u':', 0, 0), h.salt, h.digest)
                          .arg(h.iterations);
        }
        // Opens the existing TORVA.db again; DB_LOGIN must already be there from the schema
        // script.
        create(QStringLiteral("TORVA.db"), logins + QStringLiteral("COMMIT;\n"));
    }

    if (!options.demo) return;

    Database db;
    db.setDatabase(QStringLiteral("sqlite:") + dir.absolutePath());
    db.setUserName(QStringLiteral("TORVA"));
    // The connection logs in as TORVA, so this part can only run after the logins are written.
    db.setPassword(demoLogins().front().section(u':', 1));
    db.open();
    // The handle belongs to db and is only borrowed here, so it must not be closed by hand.
    execScript(static_cast<sqlite3 *>(db.sqliteHandle()), demoScript(options), QStringLiteral("demo data"));
    // The planner's statistics from the start (closing the module's connection keeps them current).
    execScript(static_cast<sqlite3 *>(db.sqliteHandle()), QStringLiteral("ANALYZE;"), QStringLiteral("statistics"));
}

// Address, role password and database name are checked before connecting; rights and role names
// before anything is created or dropped. Demo logins to create are picked on the first connection
// and made at the end on the second.
void createPostgres(const QString &serverName, const Options &options)
{
    const ServerTarget target = parseServerName(serverName);
    if (target.backend != Backend::PostgreSQL) throw Error(QStringLiteral("\"%1\" is not a postgresql:// address").arg(serverName));
    if (options.rolePassword.isEmpty()) throw Error(QStringLiteral("The password of the host role TORVA_USER is not given"));
    // The path starts with a slash, which mid(1) removes.
    const QString dbName = QUrl(serverName).path().mid(1);
    // One leading character plus up to 62 more gives 63, PostgreSQL's usual limit for a name. The
    // pattern also lets the name go between double quotes in CREATE DATABASE, where it cannot be
    // bound as a parameter.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!plainName.match(dbName).hasMatch())
        throw Error(QStringLiteral("Database name \"%1\" is not usable (letters, digits and _ only)").arg(dbName));

    // Connects with the administrator's login from the options, not with one written in the
    // address. The caller owns the connection.
    auto connectTo = [&](const QString &address) {
        auto db = std::make_unique<Database>();
        db->setDatabase(address);
        db->setUserName(options.adminUser);
        db->setPassword(options.adminPassword);
        db->open();
        return db;
    };
    // Demo logins this run creates; existing ones that this tool created earlier are left as they are.
    QStringList newLogins;
    {
        // The database itself when it exists (a DBA may have made it, and pg_hba.conf may let this login
        // reach no other); else the server's postgres database, to create it.
        std::unique_ptr<Database> admin;
        try {
            admin = connectTo(withDatabase(serverName, dbName));
        } catch (const Error &first) {
            try {
                admin = connectTo(withDatabase(serverName, QStringLiteral("postgres")));
            } catch (const Error &) {
                // When both attempts fail, the error for the requested database is reported, not
                // the one for the fallback.
                throw first;
            }
        }
        {
            // The role functions run as the store's owner and read each session's start from
            // pg_stat_activity, which shows it for other logins' sessions only to these.
            Query q(*admin, QStringLiteral("SELECT CASE WHEN rolsuper OR pg_has_role(current_user, 'pg_read_all_stats', "
                                           "'USAGE') THEN 1 ELSE 0 END FROM pg_roles WHERE rolname = current_user"));
            q.open();
            // An empty result counts as a missing right. USAGE is true only when the login holds
            // the membership's rights without a SET ROLE.
            if (q.isEmpty() || q.field(0).asInteger() != 1)
                throw Error(QStringLiteral("The login %1 owns the store's role functions, which read the stations' "
                                           "sessions in pg_stat_activity: it needs pg_read_all_stats (a superuser: "
                                           "GRANT pg_read_all_stats TO %1) or to be a superuser")
                                .arg(options.adminUser));
        }
        // Each login falls into one of three cases: no such role, so it is queued for creation; a
        // role carrying this tool's comment, which is left alone; or a foreign role, which stops
        // the run. Names are collected first so that the error lists them all.
        if (options.demoLogins) {
            QStringList taken;
            for (const QString &entry : demoLogins() + demoLoginsWithoutRole()) {
                // PostgreSQL folds unquoted names to lower case, so TORVA has to be looked up as
                // torva.
                const QString user = entry.section(u':', 0, 0).toLower();
                // COALESCE turns a role without a comment into an empty text, which differs from
                // the mark and so counts as foreign. An empty result therefore only means that the
                // role does not exist.
                Query role(*admin, QStringLiteral("SELECT COALESCE(shobj_description(oid, 'pg_authid'), '') FROM pg_roles "
                                                  "WHERE rolname = :N"));
                role.setString(QStringLiteral("N"), user);
                role.open();
                if (role.isEmpty())
                    newLogins << entry;
                else if (role.field(0).asString() != QLatin1String(kDemoLoginComment))
                    taken << user;
            }
            if (!taken.isEmpty())
                throw Error(QStringLiteral("The server already has the role(s) %1, which torva-store did not create. "
                                           "--demo-logins only creates logins that do not exist and never changes an "
                                           "existing role: leave out --demo-logins and create the operators' logins "
                                           "yourself (README, PostgreSQL set-up)")
                                .arg(taken.join(QStringLiteral(", "))));
        }
        Query exists(*admin, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :N"));
        exists.setString(QStringLiteral("N"), dbName);
        exists.open();
        // CREATE DATABASE is refused inside a transaction block, so it runs here, before the
        // Transaction below. When the first connection reached the database itself, the count is 1
        // and this is skipped.
        if (exists.field(0).asInteger() == 0) execPostgres(*admin, QStringLiteral("CREATE DATABASE \"%1\"").arg(dbName), QStringLiteral("create database"));
    }

    // A PostgreSQL connection cannot change its database, so a second one is opened for the
    // schemas.
    auto db = connectTo(withDatabase(serverName, dbName));
    // Hides notices, such as those a cascading drop prints for each dependent object.
    execPostgres(*db, QStringLiteral("SET client_min_messages TO warning"), QStringLiteral("session"));
    {
        Query q(*db, QStringLiteral("SELECT COUNT(*) FROM pg_namespace WHERE nspname IN ('torva', 'torva_pec', 'torva_pcp', 'torva_ven', 'torva_rh', 'oracle', 'oracle_priv')"));
        q.open();
        // One of these schemas is enough to count as a store, so a partial one is also kept unless
        // replace is set.
        if (q.field(0).asInteger() > 0) {
            if (!options.replace)
                throw Error(QStringLiteral("Database \"%1\" already holds a store, which torva-store leaves as it is. "
                                           "--station-row NAME sets a workstation's row in it; --replace drops the store "
                                           "with all its data (pg_dump it first) and creates it again")
                                .arg(dbName));
            // IF EXISTS lets the drop pass when only some of the schemas are there.
            execPostgres(*db, QStringLiteral("DROP SCHEMA IF EXISTS torva, torva_pec, torva_pcp, torva_ven, torva_rh, oracle, oracle_priv CASCADE"),
                         QStringLiteral("drop the old store"));
        }
    }
    // PostgreSQL can roll back schema and role changes too, so the scripts, the role key, the
    // logins and the demo data take effect together at commit or not at all.
    Transaction t(*db);
    // This list keeps its own order, not that of kSchemas; grants comes last, after the scripts
    // for the schemas.
    for (const char *file : {"oracle", "TORVA", "TORVA_PCP", "TORVA_PEC", "TORVA_RH", "TORVA_VEN", "grants"}) {
        const QString name = QStringLiteral("postgresql/%1.sql").arg(QLatin1String(file));
        execPostgres(*db, script(name), name);
    }
    // Naming pg_catalog after oracle lets functions in oracle win over built-in ones with the same
    // name; left out, pg_catalog would be searched first. It holds for the rest of the session,
    // demo script included.
    execPostgres(*db, QStringLiteral("SET search_path TO oracle, pg_catalog, public"), QStringLiteral("search path"));
    {
        // The server keeps only the key derived from the role password. The key opens the role, so
        // this statement's values stay out of the server's log where the creator may say so.
        execPostgres(*db, QStringLiteral("SET LOCAL log_parameter_max_length_on_error = 0"), QStringLiteral("role key"));
        // Changing this setting needs a privilege the creator may lack. The exception block undoes
        // only its own part, so a refusal does not abort the outer transaction. The final true
        // limits the setting to this transaction.
        execPostgres(*db, QStringLiteral("DO $$ BEGIN PERFORM set_config('log_parameter_max_length', '0', true); "
                                         "EXCEPTION WHEN insufficient_privilege THEN NULL; END $$"),
                     QStringLiteral("role key"));
        QByteArray salt(32, '\0');
        // fillRange counts 32-bit words, so 32 bytes are 8 words; the salt's size must stay a
        // multiple of 4. system() draws from the operating system's generator.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
        // The same salt and round count go to the server and into roleKey. If they differed, the
        // password could not lead back to the stored key.
        constexpr int rounds = 10000;
        Query q(*db, QStringLiteral("SELECT oracle_priv.set_role_key('torva_user', decode(:SALT, 'hex'), CAST(:ROUNDS AS INTEGER), "
                                    "decode(:KEY, 'hex'))"));
        // Salt and key are raw bytes, so they travel as hex text and decode turns them back.
        q.setString(QStringLiteral("SALT"), QString::fromLatin1(salt.toHex()));
        q.setInteger(QStringLiteral("ROUNDS"), rounds);
        q.setSecretString(QStringLiteral("KEY"), QString::fromLatin1(roleKey(options.rolePassword, salt, rounds).toHex()));
        q.exec();
    }
    // Demo logins, only new ones: TORVA has the role's rights directly (as the schema owner on the
    // plant's server); the others only after the session enables the role; VISITANTE is not granted it.
    for (const QString &entry : newLogins) {
        const QString user = entry.section(u':', 0, 0).toLower(), password = entry.section(u':', 1);
        // Compares the whole NAME:password entry, which works because newLogins is filled from the
        // same lists.
        const bool granted = !demoLoginsWithoutRole().contains(entry);
        // CREATE ROLE takes no bound parameters, so the password goes in as a literal. The single
        // arg call fills all three places at once, so a percent sign in a password is not taken
        // for a place marker.
        execPostgres(*db, QStringLiteral("CREATE ROLE %1 LOGIN %2 PASSWORD %3")
                              .arg(user, user == QLatin1String("torva") ? QStringLiteral("INHERIT") : QStringLiteral("NOINHERIT"),
                                   pgLiteral(password)),
                     QStringLiteral("demo login"));
        // This comment is the mark a later run looks for. Without it, that run would take the role
        // for a foreign one and stop.
        execPostgres(*db, QStringLiteral("COMMENT ON ROLE %1 IS '%2'").arg(user, QLatin1String(kDemoLoginComment)),
                     QStringLiteral("demo login"));
        if (granted) execPostgres(*db, QStringLiteral("GRANT torva_user TO %1").arg(user), QStringLiteral("demo login"));
    }
    // Runs inside the same transaction, so demo data that fails to load also undoes the schemas
    // and logins created above.
    if (options.demo) execPostgres(*db, demoScript(options), QStringLiteral("demo data"));
    t.commit();
}

// Accepts serial:COMn, keyboard or none and returns false for other text, leaving row untouched.
// Only the serial form ignores case: serial:com3 gives port COM3, while Keyboard is refused. COM1
// to COM99 fit; COM0 does not.
bool parseReader(const QString &text, StationRow &row)
{
    static const QRegularExpression serial(QStringLiteral("^serial:(COM[1-9][0-9]?)$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = serial.match(text); m.hasMatch()) {
        row.reader = StationRow::Reader::Serial;
        row.readerPort = m.captured(1).toUpper();
        return true;
    }
    if (text == QLatin1String("keyboard")) row.reader = StationRow::Reader::Keyboard;
    else if (text == QLatin1String("none")) row.reader = StationRow::Reader::None;
    else return false;
    // Drops a port left in row by an earlier serial choice.
    row.readerPort.clear();
    return true;
}

QString describeReader(const StationRow &row)
{
    switch (row.reader) {
    case StationRow::Reader::Serial: return QStringLiteral("serial reader on %1").arg(row.readerPort);
    case StationRow::Reader::Keyboard: return QStringLiteral("keyboard reader");
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case StationRow::Reader::None: break;
    }
    return QStringLiteral("no reader (badges typed by hand)");
}

// Checks the values before opening anything, then builds one SET list and one WHERE clause that
// both backends share. The row is inserted when missing and then updated, so new and existing rows
// take the same path.
void setStationRow(const QString &target, const StationRow &row, const Options &options)
{
    static const QRegularExpression name(QStringLiteral("^[A-Z0-9_.\\- ]{1,30}$"));
    static const QRegularExpression port(QStringLiteral("^(LPT[1-9]|PRN|TSPRN|COM[1-9][0-9]?)$"));
    if (!name.match(row.name).hasMatch())
        throw Error(QStringLiteral("Station name \"%1\" is not usable (upper-case letters, digits, _ . - and blanks)").arg(row.name));
    // An empty printer is allowed and means that the stored port is kept.
    if (!row.printer.isEmpty() && !port.match(row.printer).hasMatch())
        throw Error(QStringLiteral("Printer port \"%1\" is not usable (LPT1-LPT9, PRN, TSPRN or COMn)").arg(row.printer));
    if (row.reader == StationRow::Reader::Serial && !port.match(row.readerPort).hasMatch())
        throw Error(QStringLiteral("Reader port \"%1\" is not usable (COMn)").arg(row.readerPort));

    // Values checked above, so the statements carry them as literals.
    const bool serial = row.reader == StationRow::Reader::Serial;
    const QString where = QStringLiteral(" WHERE ESTACAO = '%1' AND CODIGO_EMPRESA = %2").arg(row.name).arg(row.company);
    // COALESCE keeps settings already in the row and fills in defaults only where they are null,
    // as in a new row. A serial reader on COM3 writes 'S', 'COM3' and 0; a keyboard reader 'U',
    // NULL and 0; no reader 'U', NULL and 1. The last flag is thus all that tells keyboard from
    // none. An empty printer keeps the stored port, or LPT1 if there is none.
    const QString reader =
        QStringLiteral("TERMINAL_DIF = %1, TIPO_LEITOR = '%2', PORTA_LEITOR = %3, TERMINAL_SEM_PORTA_SERIAL = %4, "
                       "BITS_SEGUNDOS_LEITOR = COALESCE(BITS_SEGUNDOS_LEITOR, 9600), BITS_DADOS_LEITOR = COALESCE(BITS_DADOS_LEITOR, 8), "
                       "BITS_PARADA_LEITOR = COALESCE(BITS_PARADA_LEITOR, 1), PARIDADE_LEITOR = COALESCE(PARIDADE_LEITOR, 'NENHUM'), "
                       "CONTROLE_FLUXO_LEITOR = COALESCE(CONTROLE_FLUXO_LEITOR, 'NENHUM'), "
                       "QTDE_IMPRESSORAS_ESTACAO = COALESCE(QTDE_IMPRESSORAS_ESTACAO, 1), "
                       "RESOLUCAO_IMPRESSORA_ZEBRA = COALESCE(RESOLUCAO_IMPRESSORA_ZEBRA, '1'), PORTA_IMPRESSORA_1 = %5")
            .arg(row.terminalGroup)
            .arg(serial ? QStringLiteral("S") : QStringLiteral("U"),
                 serial ? u'\'' + row.readerPort + u'\'' : QStringLiteral("NULL"))
            .arg(row.reader == StationRow::Reader::None ? 1 : 0)
            .arg(row.printer.isEmpty() ? QStringLiteral("COALESCE(PORTA_IMPRESSORA_1, 'LPT1')") : u'\'' + row.printer + u'\'');

    // Works through two callbacks, one reading a single number and one running a statement, so the
    // same logic serves both database interfaces. The caller opens and commits the transaction.
    auto apply = [&](const std::function<qint64(const QString &)> &scalar, const std::function<void(const QString &)> &exec,
                     const QString &table) {
        // The new id is the highest in the whole table plus one: 7 leads to 8. MAX without GROUP
        // BY yields a row even for an empty table, so the first id is 1.
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table) + where) == 0)
            exec(QStringLiteral("INSERT INTO %1 (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO) "
                                "SELECT COALESCE(MAX(ID_PARAMETRO_BALANCA), 0) + 1, %2, '%3' FROM %1")
                     .arg(table)
                     .arg(row.company)
                     .arg(row.name));
        exec(QStringLiteral("UPDATE %1 SET ").arg(table) + reader + where);
    };

    const QString t = target.trimmed();
    if (t.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive)) {
        const QString dbName = QUrl(t).path().mid(1);
        auto db = std::make_unique<Database>();
        db->setDatabase(t);
        db->setUserName(options.adminUser);
        db->setPassword(options.adminPassword);
        db->open();
        Transaction tr(*db);
        apply(
            [&](const QString &sql) {
                Query q(*db, sql);
                q.open();
                // COUNT(*) gives exactly one row, so the field is read without testing for an
                // empty result.
                return q.field(0).asInteger();
            },
            [&](const QString &sql) { execPostgres(*db, sql, QStringLiteral("station row")); }, QStringLiteral("torva_pcp.parametro_balanca"));
        tr.commit();
        return;
    }
    // Removes the 7 characters of "sqlite:"; a target without that prefix is taken as a folder
    // path.
    const QString folder = t.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? t.mid(7) : t;
    // This file is opened directly rather than through the store's connection, so the table name
    // passed below has no schema in front.
    const QString file = QDir(folder).filePath(QStringLiteral("TORVA_PCP.db"));
    if (!QFile::exists(QDir(folder).filePath(QStringLiteral("MAIN.db"))) || !QFile::exists(file))
        throw Error(QStringLiteral("\"%1\" holds no store (create it with torva-store)").arg(folder));
    sqlite3 *db = nullptr;
    // Without the create flag SQLite fails on a missing file instead of making an empty one.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw Error(QStringLiteral("Cannot open %1: %2").arg(file, msg));
    }
    try {
        // Waits up to 5 seconds for another connection's lock before giving up.
        sqlite3_busy_timeout(db, 5000);
        // IMMEDIATE takes the write lock at once, so no other writer can add a row or use the same
        // id between the count and the insert.
        execScript(db, QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("station row"));
        apply(
            [&](const QString &sql) {
                sqlite3_stmt *st = nullptr;
                // A count cannot be negative, so -1 marks a statement that failed to prepare or
                // returned no row, as distinct from a real 0.
                qint64 n = -1;
                if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                    n = sqlite3_column_int64(st, 0);
                sqlite3_finalize(st);
                if (n < 0) throw Error(QStringLiteral("station row: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
                return n;
            },
            [&](const QString &sql) { execScript(db, sql, QStringLiteral("station row")); }, QStringLiteral("PARAMETRO_BALANCA"));
        execScript(db, QStringLiteral("COMMIT"), QStringLiteral("station row"));
    } catch (...) {
        // Closing the handle with the transaction still open rolls it back, so a failed update
        // leaves the row as it was.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// Chooses the backend by prefix, ignoring case and outer blanks. Anything without a PostgreSQL
// prefix is taken as a folder, with or without "sqlite:" in front.
void create(const QString &target, const Options &options)
{
    const QString t = target.trimmed();
    if (t.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive)) {
        createPostgres(t, options);
        return;
    }
    createSqlite(t.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? t.mid(7) : t, options);
}

} // namespace cf::hoststore
