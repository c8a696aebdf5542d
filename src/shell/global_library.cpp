/*
 * Prepares the database session after each connect and writes the activity log. The constructor
 * registers setUpSession with the main connection, which enables the role, then sets the
 * national-language options, then the company, unless the offline flag is set. SetEmpresa changes
 * the company of the current session and keeps it in m_empresa, which the next set-up reads.
 * SaveLog sends nothing to the database.
 */
#include "shell/global_library.h"

#include "db/dialect.h"
#include "db/query.h"
#include "db/role_set_up.h"
#include "shell/ansi_text.h"
#include "shell/module_settings.h"
#include "shell/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace cf {

TGlobal_Library *Global_Library = nullptr;

namespace {
const QString kCompanyParam = QStringLiteral("DEFAULT COMPANY");
}

// Works on a copy of the locale so that group separators are refused: where the comma is the
// decimal sign, "12,5" gives 12.5 but "1.234" gives 0, not 1234. The finite test turns "inf" and
// "nan" into 0 as well.
double companyFromText(const QString &text, const QLocale &locale)
{
    QLocale l = locale;
    l.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = l.toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

namespace {

bool wordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'$' || c == u'#'; }

// Whether the text at i (just before or after an occurrence) carries the occurrence's word on:
// a word character, or a dot joining it to one ("torva.pkg_torva", "x.torva").
bool joins(const QString &text, qsizetype i, int step)
{
    if (i < 0 || i >= text.size()) return false;
    if (wordChar(text[i])) return true;
    // Looks past the dot, away from the occurrence. A dot that ends a sentence has no word
    // character behind it, so a password before it is still masked.
    const qsizetype j = i + step;
    return text[i] == u'.' && j >= 0 && j < text.size() && wordChar(text[j]);
}

} // namespace

QString withoutSecret(QString text, const QString &secret)
{
    if (secret.isEmpty()) return text;
    const QString mask = QStringLiteral("***");
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(secret, from);
        if (at < 0) break;
        const qsizetype end = at + secret.size();
        // Part of a longer word ("torva-store" for the password "torva"): not the password.
        const bool inWord =
            (wordChar(secret.front()) && joins(text, at - 1, -1)) || (wordChar(secret.back()) && joins(text, end, 1));
        // A side counts only if the secret itself has a word character there. The search resumes
        // one character on, not at the end, so an overlapping occurrence is still found.
        if (inWord) {
            from = at + 1;
            continue;
        }
        text.replace(at, secret.size(), mask);
        // Continues after the mask, so a secret made of asterisks is not found again in its own
        // mask and the loop ends.
        from = at + mask.size();
    }
    return text;
}

// The steps run in this order and the first failure ends the set-up by throwing, so no company is
// set on a session whose role was refused.
void setUpSession(Database &db, const QString &rolePassword, const QLocale &numberFormat, std::optional<double> company)
{
    const Dialect &dialect = db.dialect();
    Query q(db);

    // Stops before anything is sent; only SQLite may go on without a role password.
    if (db.backend() != Backend::SQLite && rolePassword.isEmpty())
        throw DbError(
            QStringLiteral("The role password is not configured: set CF_ROLE_PASSWORD or role_password in the "
                           "module settings file \"%1\"")
                .arg(moduleSettingsPath()));
    // Errors of this step carry the server's message, never a statement text; the mask is a
    // second line of defence.
    try {
        enableRole(q, rolePassword);
    } catch (const Error &e) {
        // Masked before the hint is added: a password such as "store" would otherwise blank that
        // word in the hint.
        QString message = withoutSecret(e.message(), rolePassword);
        // ORA-01979 on Oracle; the same words on the PostgreSQL store.
        if (message.contains(QLatin1String("ORA-01979")) ||
            message.contains(QLatin1String("invalid password for role"), Qt::CaseInsensitive)) {
            const ModuleSettings &s = moduleSettings();
            // Names the place the password was read from, never the password, so the operator
            // knows which setting to correct.
            const QString source = s.rolePasswordFromEnvironment
                                       ? QStringLiteral("CF_ROLE_PASSWORD")
                                       : QStringLiteral("role_password in the module settings file \"%1\"")
                                             .arg(s.filePath.isEmpty() ? moduleSettingsPath() : s.filePath);
            message += QStringLiteral(" (the role password comes from %1; it must be the host role's password, "
                                      "the CF_ROLE_PASSWORD the store was created with)")
                           .arg(source);
        }
        throw DbError(message);
    }

    const QString nls = dialect.setNls();
    // A dialect with no such procedure returns an empty text, and the step is skipped.
    if (!nls.isEmpty()) {
        q.setSql(nls);
        q.exec();
    }

    q.setSql(dialect.setEmpresa());
    // Presence decides, not value: a given company of 0 is used and does not fall back to the
    // parameter.
    q.setFloat(QStringLiteral("empresa"), company ? *company : companyFromText(db.param(kCompanyParam), numberFormat));
    q.exec();
}

// The object's address in the connection name keeps two live objects from sharing one. The lambda
// reads the offline flag, role password and company at each connect, so later changes count from
// the next one.
TGlobal_Library::TGlobal_Library(QObject *owner)
    : QObject(owner), DBXConnection(QStringLiteral("OracleConnection-") + QString::number(quintptr(this), 16))
{
    setObjectName(QStringLiteral("Global_Library"));
    DBXConnection.addAfterConnect([this](Database &db) {
        if (!FePDVOFFLine) setUpSession(db, moduleSettings().rolePassword, QLocale::system(), m_empresa);
    });
    SQLconectionThreads.close();
}

TGlobal_Library::~TGlobal_Library()
{
    SQLconectionThreads.close();
    DBXConnection.close();
}

void TGlobal_Library::SetEmpresa(double codigo_empresa)
{
    Query q(DBXConnection, DBXConnection.dialect().setEmpresa());
    q.setFloat(QStringLiteral("empresa"), codigo_empresa);
    q.exec();
    // Kept only after the statement succeeded; if it throws, a reconnect sets the former company
    // again.
    m_empresa = codigo_empresa;
}

QString TGlobal_Library::logFolder() const
{
    QString base = m_logBase;
    if (base.isEmpty()) {
        // applicationDirPath needs an application object, which the host may not have created; the
        // platform's own lookup serves then.
        if (QCoreApplication::instance())
            base = QCoreApplication::applicationDirPath();
        else
            base = platform::programFolder();
    }
    return QDir(base).filePath(QStringLiteral("LogPDV"));
}

void TGlobal_Library::SaveLog(const QString &msg, const QString &Nome)
{
    // The name is one file name, never a path.
    if (Nome.contains(u'/') || Nome.contains(u'\\') || Nome.contains(QChar(0)))
        throw Error(QStringLiteral("Invalid log name \"%1\"").arg(Nome));
    // One reading gives both the file's date and the entry's time, so they cannot fall on
    // different days.
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const QString folder = logFolder();
    if (!QDir().mkpath(folder)) return;

    const QString day = now.toString(QStringLiteral("yyMMdd"));
    // Nome is used as a prefix: "Vendas_" on 5 March 2024 gives Vendas_240305.txt.
    const QString name = (Nome.isEmpty() ? QStringLiteral("Notificacoes_") : Nome) + day + QStringLiteral(".txt");
    const QString path = QDir(folder).filePath(name);

    // The markers match anywhere in the message, in capitals only. Both kinds go without a time;
    // FIM also leaves an empty line after the block. A message with both words counts as INICIO.
    QString text;
    if (msg.contains(QLatin1String("INICIO")))
        text = msg + QStringLiteral("\r\n");
    else if (msg.contains(QLatin1String("FIM")))
        text = msg + QStringLiteral("\r\n\r\n");
    else
        text =
            now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" - ") + msg + QStringLiteral("\r\n");

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Error(QStringLiteral("Cannot open the log file \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = encodeAnsi(text, moduleSettings().ansiCodePage);
    // A short write or a failed flush is an error, so a normal return after opening the file means
    // the entry was handed over whole.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error(QStringLiteral("Cannot write the log file \"%1\": %2").arg(path, file.errorString()));
    file.close();
}

} // namespace cf
