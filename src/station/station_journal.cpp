#include "station/station_journal.h"

#include "db/errors.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace cf {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QAtomicInteger<quint64> g_connections;

QVariant text(const QString &s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }
QVariant date(const QDate &d)
{
    return d.isValid() ? QVariant(d.toString(kDateFormat)) : QVariant(QMetaType(QMetaType::QString));
}
QVariant integer(const QVariant &v)
{
    if (v.isNull() || !v.isValid()) return QVariant(QMetaType(QMetaType::LongLong));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(QMetaType(QMetaType::LongLong));
}
QVariant nullableInt(const QVariant &v) { return v.isNull() ? QVariant() : QVariant(v.toLongLong()); }

QSqlDatabase connectionOf(const QString &name) { return QSqlDatabase::database(name, false); }

[[noreturn]] void fail(const QString &path, const QString &what, const QSqlError &e)
{
    throw Error(QStringLiteral("Diário da estação %1: %2 (%3)").arg(path, what, e.text()));
}

// The stored times are ISO 8601 with milliseconds: Qt's ISO reader is many times faster than a
// format string's parser, which made reading a long day's events slow.
QDateTime timeFrom(const QString &text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at : QDateTime::fromString(text, kTimeFormat);
}

JournalEvent eventFrom(const QSqlQuery &q)
{
    JournalEvent e;
    e.id = q.value(0).toLongLong();
    e.at = timeFrom(q.value(1).toString());
    e.workstation = q.value(2).toString();
    e.company = q.value(3).toInt();
    e.slaughterDate = QDate::fromString(q.value(4).toString(), Qt::ISODate);
    e.kind = q.value(5).toString();
    e.badge = q.value(6).toString();
    e.sequence = nullableInt(q.value(7));
    e.lot = q.value(8).toString();
    e.side = q.value(9).toString();
    e.user = q.value(10).toString();
    e.detail = q.value(11).toString();
    return e;
}

const QString kEventColumns =
    QStringLiteral("id, at, workstation, company, slaughter_date, kind, badge, sequence, lot, side, user_name, detail");

} // namespace

QString moduleDataFolder()
{
    QString folder = qEnvironmentVariable("CF_MODULE_DATA");
    if (folder.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
        folder = base + QStringLiteral("/classificacao-final");
    }
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("Não foi possível criar a pasta de dados do módulo %1").arg(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

QString StationJournal::pathFor(const QString &workstation)
{
    QString name = workstation.toUpper();
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-';
        if (!ok) c = u'_';
    }
    return QDir(moduleDataFolder()).filePath(QStringLiteral("journal-%1.sqlite").arg(name));
}

StationJournal::StationJournal(const QString &filePath, bool readOnly)
    : m_path(filePath), m_connection(QStringLiteral("cf-journal-%1").arg(++g_connections)), m_readOnly(readOnly)
{
    const QString base = QFileInfo(filePath).completeBaseName();
    if (base.startsWith(QLatin1String("journal-"))) m_workstation = base.mid(8);

    if (readOnly && !QFileInfo::exists(filePath))
        throw Error(QStringLiteral("Diário da estação %1: arquivo inexistente").arg(filePath));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(filePath);
        if (readOnly) db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            const QSqlError err = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            fail(filePath, QStringLiteral("não foi possível abrir"), err);
        }
    }
    try {
        exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        if (!readOnly) {
            exec(QStringLiteral("PRAGMA journal_mode = WAL"));
            exec(QStringLiteral("PRAGMA synchronous = FULL"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS events ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, workstation TEXT NOT NULL, "
                                "company INTEGER, slaughter_date TEXT, kind TEXT NOT NULL, badge TEXT, "
                                "sequence INTEGER, lot TEXT, side TEXT, user_name TEXT, detail TEXT)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS events_day ON events(slaughter_date, at)"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pending_labels ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, saved_at TEXT NOT NULL, "
                                "workstation TEXT NOT NULL, company INTEGER, slaughter_date TEXT, "
                                "badge TEXT NOT NULL, side TEXT, sequence INTEGER, lot TEXT, "
                                "id_registro INTEGER, reason TEXT)"));
            exec(QStringLiteral("PRAGMA user_version = 1"));
            createQueueSchema();
        }
        rememberFile();
        // A file that is not a journal (or a damaged one) fails here rather than at the first write.
        exec(QStringLiteral("SELECT count(*) FROM events, pending_labels WHERE 0"));
    } catch (...) {
        {
            QSqlDatabase db = connectionOf(m_connection);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
}

StationJournal::~StationJournal()
{
    {
        QSqlDatabase db = connectionOf(m_connection);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString StationJournal::filePath() const { return m_path; }

QString StationJournal::formatTime(const QDateTime &at) { return at.toString(kTimeFormat); }

void StationJournal::exec(const QString &sql) const
{
    QSqlQuery q(connectionOf(m_connection));
    if (!q.exec(sql)) fail(m_path, sql.section(u' ', 0, 1), q.lastError());
}

void StationJournal::requireWritable() const
{
    if (m_readOnly) throw Error(QStringLiteral("Diário da estação %1: aberto só para leitura").arg(m_path));
}

void StationJournal::record(const JournalEvent &e)
{
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("INSERT INTO events (at, workstation, company, slaughter_date, kind, badge, sequence, "
                             "lot, side, user_name, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime at = e.at.isValid() ? e.at : QDateTime::currentDateTime();
    q.addBindValue(formatTime(at));
    q.addBindValue(e.workstation.isEmpty() ? m_workstation : e.workstation);
    q.addBindValue(e.company);
    q.addBindValue(date(e.slaughterDate));
    q.addBindValue(e.kind);
    q.addBindValue(text(e.badge));
    q.addBindValue(integer(e.sequence));
    q.addBindValue(text(e.lot));
    q.addBindValue(text(e.side));
    q.addBindValue(text(e.user));
    q.addBindValue(text(e.detail));
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar o evento"), q.lastError());
}

std::vector<JournalEvent> StationJournal::events(const QDate &slaughterDate) const
{
    QSqlQuery q(connectionOf(m_connection));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM events WHERE slaughter_date = ? ORDER BY id").arg(kEventColumns));
    q.addBindValue(slaughterDate.toString(kDateFormat));
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao ler os eventos"), q.lastError());
    std::vector<JournalEvent> out;
    while (q.next()) out.push_back(eventFrom(q));
    return out;
}

std::vector<JournalEvent> StationJournal::recent(int n) const
{
    std::vector<JournalEvent> out;
    if (n <= 0) return out;
    QSqlQuery q(connectionOf(m_connection));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM events ORDER BY id DESC LIMIT ?").arg(kEventColumns));
    q.addBindValue(n);
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao ler os eventos"), q.lastError());
    while (q.next()) out.push_back(eventFrom(q));
    return out;
}

qint64 StationJournal::addPending(const PendingCarcass &p)
{
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("INSERT INTO pending_labels (saved_at, workstation, company, slaughter_date, badge, side, "
                             "sequence, lot, id_registro, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(formatTime(p.savedAt.isValid() ? p.savedAt : QDateTime::currentDateTime()));
    q.addBindValue(p.workstation.isEmpty() ? m_workstation : p.workstation);
    q.addBindValue(p.company);
    q.addBindValue(date(p.slaughterDate));
    q.addBindValue(p.badge);
    q.addBindValue(text(p.side));
    q.addBindValue(integer(p.sequence));
    q.addBindValue(text(p.lot));
    q.addBindValue(integer(p.idRegistro));
    q.addBindValue(text(p.reason));
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar a etiqueta pendente"), q.lastError());
    return q.lastInsertId().toLongLong();
}

void StationJournal::updatePendingReason(qint64 id, const QString &reason)
{
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("UPDATE pending_labels SET reason = ? WHERE id = ?"));
    q.addBindValue(text(reason));
    q.addBindValue(id);
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar o motivo"), q.lastError());
}

void StationJournal::removePending(qint64 id)
{
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("DELETE FROM pending_labels WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao retirar a etiqueta pendente"), q.lastError());
}

std::vector<PendingCarcass> StationJournal::pending() const
{
    QSqlQuery q(connectionOf(m_connection));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, saved_at, workstation, company, slaughter_date, badge, side, sequence, lot, "
                               "id_registro, reason FROM pending_labels ORDER BY id")))
        fail(m_path, QStringLiteral("falha ao ler as etiquetas pendentes"), q.lastError());
    std::vector<PendingCarcass> out;
    while (q.next()) {
        PendingCarcass p;
        p.id = q.value(0).toLongLong();
        p.savedAt = timeFrom(q.value(1).toString());
        p.workstation = q.value(2).toString();
        p.company = q.value(3).toInt();
        p.slaughterDate = QDate::fromString(q.value(4).toString(), Qt::ISODate);
        p.badge = q.value(5).toString();
        p.side = q.value(6).toString();
        p.sequence = nullableInt(q.value(7));
        p.lot = q.value(8).toString();
        p.idRegistro = nullableInt(q.value(9));
        p.reason = q.value(10).toString();
        out.push_back(std::move(p));
    }
    return out;
}

int StationJournal::pendingCount() const
{
    QSqlQuery q(connectionOf(m_connection));
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pending_labels")) || !q.next())
        fail(m_path, QStringLiteral("falha ao contar as etiquetas pendentes"), q.lastError());
    return q.value(0).toInt();
}

} // namespace cf
