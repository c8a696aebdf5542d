// torva-store: creates a host store, empty unless --demo, or sets a workstation's station row in an
// existing one (--station-row). Passwords are never taken from the command line.

#include "hoststore.h"

#include "db/errors.h"

#include <QCoreApplication>
#include <QDate>
#include <QUrl>
#include <cstdio>

namespace {
// Turns the command line into one of two actions on a host store. The arguments first fill an
// options record and a station row; then the target is classified as a PostgreSQL address or a
// folder, and for a server the login and passwords are gathered from the address and the
// environment. After that the program either writes a single station row into an existing store,
// or creates a store and, when station options were given, writes this workstation's rows into it.
// The work on the store itself is done through the cf::hoststore functions, which report failure
// by throwing cf::Error.
const char *const kUsage =
    "Usage: torva-store FOLDER [--demo] [--replace] [--station NAME] [--date yyyy-MM-dd] [STATION OPTIONS]\n"
    "       torva-store postgresql://HOST:PORT/DATABASE[?PARAMETERS] [--user LOGIN] [--demo [--demo-logins]]\n"
    "                   [--replace] [STATION OPTIONS]\n"
    "       torva-store STORE --station-row NAME [--company N] [STATION OPTIONS]\n"
    "Creates the host store the classification station works on: an embedded store (one SQLite file per\n"
    "host schema in FOLDER, with the demo logins TORVA, OPERADOR and AJUDANTE) or, on a PostgreSQL server,\n"
    "the database when missing, the schemas TORVA, TORVA_PEC, TORVA_PCP, TORVA_VEN, TORVA_RH, ORACLE and\n"
    "ORACLE_PRIV, and the host role torva_user when missing. The store is empty (the host system fills its\n"
    "companies, layouts and station rows) unless --demo loads the demo for a trial.\n"
    "\n"
    "Options:\n"
    "  --demo             load the demo data: companies 1 and 2, layouts, lots, today's carcasses and this\n"
    "                     workstation's station rows (a trial, never the plant's store)\n"
    "  --empty            no demo data (the default; kept for older scripts)\n"
    "  --replace          drop the store the folder or database already holds, with all its data, and\n"
    "                     create it again\n"
    "  --station NAME     workstation name of the demo station rows (default: this computer's name)\n"
    "  --date yyyy-MM-dd  slaughter day of the demo carcasses (default: today)\n"
    "  --user LOGIN       PostgreSQL: the server login that creates everything (default: the address's\n"
    "                     user, else $PGUSER, else postgres); its password from PGPASSWORD or the password\n"
    "                     file (~/.pgpass or PGPASSFILE)\n"
    "  --demo-logins      PostgreSQL: also create the demo logins torva, operador, ajudante and visitante\n"
    "                     (passwords as the names); only logins that do not exist: a role of one of these\n"
    "                     names that torva-store did not create stops it before anything is changed\n"
    "  --station-row NAME add or update the station row of workstation NAME in the existing STORE\n"
    "  --company N        company of that station row (default 1)\n"
    "Station options (the row of --station-row, or the station rows of a new store):\n"
    "  --reader serial:COMn|keyboard|none   how badges arrive: a serial reader on port COMn (9600 baud,\n"
    "                     8N1 unless the row says otherwise), a reader that types like a keyboard, or\n"
    "                     none (badges typed by hand only); default for a new row: keyboard\n"
    "  --terminal-group N TERMINAL_DIF: the scales whose weighings the station pairs (default 1)\n"
    "  --printer PORT     the label printer's port, LPT1-LPT9, PRN or TSPRN (default LPT1)\n"
    "  --help             this text\n"
    "\n"
    "PostgreSQL PARAMETERS: host=SOCKET_FOLDER, sslmode, sslrootcert, sslcert, sslkey, sslcrl (libpq's).\n"
    "Environment: PGPASSWORD or PGPASSFILE (the server login's password), CF_ROLE_PASSWORD (PostgreSQL:\n"
    "the password of the host role torva_user; every station's role password must equal it).\n";

// Accepts zero as well as positive whole numbers: "0" gives 0, while "-1", "12x", an empty text or
// a value too large for int return false. On failure out keeps its former value, so a default set
// by the caller survives.
bool positiveNumber(const QString &text, int &out)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0) return false;
    out = n;
    return true;
}
} // namespace

// Exit codes: 0 for success or --help, 2 when the arguments or the environment are not usable,
// which is found before any store is touched, and 1 when a store operation throws cf::Error.
int main(int argc, char **argv)
{
    // The application object must exist before arguments() is called; mid(1) drops the program's
    // own name.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString target;
    cf::hoststore::Options options;
    cf::hoststore::StationRow row;
    // stationRow selects the mode that only edits an existing store. stationOptions records that a
    // reader, terminal group or printer was given, which after a creation decides whether rows are
    // written.
    bool stationRow = false, stationOptions = false, companyGiven = false, demo = false;
    // Returns the exit code as well as printing, so a caller can end main with "return
    // usage(...)".
    auto usage = [](const char *why = nullptr) {
        if (why) std::fprintf(stderr, "torva-store: %s\n", why);
        std::fputs(kUsage, stderr);
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that needs a value matches only when another argument follows. As the last
        // argument, "--reader" falls through to the final else and prints the usage.
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The last of --empty and --demo wins: "--demo --empty" gives an empty store.
        if (a == QLatin1String("--empty")) demo = false;
        else if (a == QLatin1String("--demo")) demo = true;
        else if (a == QLatin1String("--replace")) options.replace = true;
        else if (a == QLatin1String("--demo-logins")) options.demoLogins = true;
        else if (a == QLatin1String("--station") && more) options.workstation = args[++i];
        else if (a == QLatin1String("--date") && more) options.today = QDate::fromString(args[++i], QStringLiteral("yyyy-MM-dd"));
        else if (a == QLatin1String("--user") && more) options.adminUser = args[++i];
        else if (a == QLatin1String("--station-row") && more) {
            stationRow = true;
            row.name = args[++i];
        } else if (a == QLatin1String("--company") && more) {
            if (!positiveNumber(args[++i], row.company)) return usage("--company needs a company code");
            companyGiven = true;
        } else if (a == QLatin1String("--terminal-group") && more) {
            if (!positiveNumber(args[++i], row.terminalGroup)) return usage("--terminal-group needs a number");
            stationOptions = true;
        } else if (a == QLatin1String("--reader") && more) {
            // The ++i takes the value out of the loop's way, so it is not read again as an option
            // or as the target.
            if (!cf::hoststore::parseReader(args[++i], row)) return usage("--reader takes serial:COMn, keyboard or none");
            stationOptions = true;
        } else if (a == QLatin1String("--printer") && more) {
            row.printer = args[++i].toUpper();
            stationOptions = true;
        } else if (!a.startsWith(QLatin1String("--")) && target.isEmpty()) target = a;
        else return usage();
    }
    // These checks wait until the whole line is read, because options and target may come in any
    // order.
    if (target.isEmpty()) return usage();
    // A creation sets the company of its rows itself, so a company given there would have no
    // effect.
    if (companyGiven && !stationRow) return usage("--company goes with --station-row");
    // Options::demo starts as true, so it is always overwritten here; otherwise a run without
    // --demo would load the demo data.
    options.demo = demo;

    const bool postgres = target.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive) && target.contains(QLatin1String("://"));
    if (postgres) {
        QUrl url(target);
        if (!url.password().isEmpty()) {
            std::fprintf(stderr, "torva-store: give the server password in PGPASSWORD or the password file (~/.pgpass), not in the address\n");
            return 2;
        }
        // The first login that is not empty wins: --user, then the address, then PGUSER, then
        // "postgres".
        if (options.adminUser.isEmpty()) options.adminUser = url.userName();
        if (options.adminUser.isEmpty()) options.adminUser = qEnvironmentVariable("PGUSER");
        if (options.adminUser.isEmpty()) options.adminUser = QStringLiteral("postgres");
        options.adminPassword = qEnvironmentVariable("PGPASSWORD");
        options.rolePassword = qEnvironmentVariable("CF_ROLE_PASSWORD");
        // Only a creation needs the host role's password; editing a station row goes on without
        // it.
        if (options.rolePassword.isEmpty() && !stationRow) {
            std::fprintf(stderr, "torva-store: set CF_ROLE_PASSWORD to the password the host role torva_user shall have "
                                 "(every station's role password must equal it)\n");
            return 2;
        }
        // Drops the login from the address once it has been read above. It travels on in
        // options.adminUser, and the target printed later does not show it.
        url.setUserInfo(QString());
        target = url.toString();
    }
    try {
        if (stationRow) {
            // Station names are kept in upper case, so "pc01" addresses the row PC01.
            row.name = row.name.toUpper();
            cf::hoststore::setStationRow(target, row, options);
            std::printf("Station row %s of company %d: %s, terminal group %d\n", qPrintable(row.name), row.company,
                        qPrintable(cf::hoststore::describeReader(row)), row.terminalGroup);
            return 0;
        }
        // Must come before the station rows below, since setStationRow works on an existing store
        // only.
        cf::hoststore::create(target, options);
        if (options.demo)
            std::printf("Store created in %s, with the demo data (a trial)\n", qPrintable(target));
        else
            std::printf("Store created in %s, empty: the host system fills its companies, layouts and station rows "
                        "(--demo for a trial)\n",
                        qPrintable(target));
        if (stationOptions) {
            // The demo rows of this workstation (companies 1 and 2), or a row of company 1 in an empty store.
            row.name = (options.workstation.isEmpty() ? cf::hoststore::defaultWorkstationName() : options.workstation).toUpper();
            // With --demo --reader none, for example, two passes set the reader of companies 1 and
            // 2. An error in the second pass ends the run with code 1, and nothing here undoes the
            // store or the first row.
            for (const int company : options.demo ? QList<int>{1, 2} : QList<int>{1}) {
                row.company = company;
                cf::hoststore::setStationRow(target, row, options);
                std::printf("Station row %s of company %d: %s, terminal group %d\n", qPrintable(row.name), company,
                            qPrintable(cf::hoststore::describeReader(row)), row.terminalGroup);
            }
        }
    } catch (const cf::Error &e) {
        std::fprintf(stderr, "torva-store: %s\n", e.what());
        return 1;
    }
    return 0;
}
