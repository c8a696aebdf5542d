// The station journal's input queue (badges read and not yet handled) and its health check.
#include "station/station_journal.h"

#include "db/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cf {

namespace {

// The false keeps Qt from reopening a closed connection behind the caller's back.
QSqlDatabase connectionNamed(const QString &name) { return QSqlDatabase::database(name, false); }

// The caller passes the error in, so it can do other work on the connection before throwing.
[[noreturn]] void failQueue(const QString &path, const QString &what, const QSqlError &e)
{
    throw Error(QStringLiteral("Diário da estação %1: %2 (%3)").arg(path, what, e.text()));
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why path cannot be written (empty when it can); a missing file is fine when optional.
QString notWritable(const QString &path, bool optional)
{
    // A missing file passes only when optional and only for ENOENT; another stat failure, such as
    // a folder that cannot be searched, is still reported.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return optional && errno == ENOENT ? QString() : systemError(errno);
    if (::access(name.constData(), W_OK) != 0) return systemError(errno);
    return {};
}

} // namespace

void StationJournal::createQueueSchema()
{
    // AUTOINCREMENT never gives out an id twice: after badges 1 to 3 are removed the next is 4,
    // even with the table empty. Ordering by id is therefore arrival order, and a late removal
    // cannot hit a newer badge.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS input_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "at TEXT NOT NULL, origin TEXT NOT NULL, text TEXT NOT NULL)"));
    // Holds at most one row, id 1, rewritten by each probe of checkWritable.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS health (id INTEGER PRIMARY KEY, at TEXT NOT NULL)"));
}

// Device and inode identify the file itself, whatever its path later points to; checkWritable
// compares against them. When stat fails the earlier values stay.
void StationJournal::rememberFile()
{
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
    }
}

// Runs a prepared statement with its values already bound. It must be called outside a
// transaction, where SQLite does not let the synchronous level change.
void StationJournal::execUnsynced(QSqlQuery &q, const QString &what)
{
    // WAL with synchronous NORMAL: the commit reaches the operating system, not the disk.
    exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // The result is kept, not thrown at once, so that FULL is restored even after a failed
    // statement; the journal's synced writes depend on it.
    const bool ok = q.exec();
    const QSqlError err = q.lastError();
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    if (!ok) failQueue(m_path, what, err);
}

qint64 StationJournal::enqueueInput(const QString &origin, const QString &text)
{
    requireWritable();
    QSqlQuery q(connectionNamed(m_connection));
    q.prepare(QStringLiteral("INSERT INTO input_queue (at, origin, text) VALUES (?, ?, ?)"));
    q.addBindValue(formatTime(QDateTime::currentDateTime()));
    q.addBindValue(origin);
    q.addBindValue(text);
    execUnsynced(q, QStringLiteral("falha ao gravar o crachá lido"));
    // This id is what removeInput needs later to take the badge out.
    return q.lastInsertId().toLongLong();
}

// An id that is no longer in the queue deletes nothing and is not an error.
void StationJournal::removeInput(qint64 id)
{
    requireWritable();
    QSqlQuery q(connectionNamed(m_connection));
    q.prepare(QStringLiteral("DELETE FROM input_queue WHERE id = ?"));
    q.addBindValue(id);
    execUnsynced(q, QStringLiteral("falha ao retirar o crachá lido"));
}

std::vector<QueuedInput> StationJournal::queuedInputs() const
{
    std::vector<QueuedInput> out;
    QSqlQuery q(connectionNamed(m_connection));
    q.setForwardOnly(true);
    // A journal written before the queue existed has no such table: nothing waits in it.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'input_queue'")))
        failQueue(m_path, QStringLiteral("falha ao ler os crachás lidos"), q.lastError());
    if (!q.next()) return out;
    if (!q.exec(QStringLiteral("SELECT id, at, origin, text FROM input_queue ORDER BY id")))
        failQueue(m_path, QStringLiteral("falha ao ler os crachás lidos"), q.lastError());
    while (q.next()) {
        QueuedInput i;
        i.id = q.value(0).toLongLong();
        // Text that does not parse gives an invalid time, but the badge is still returned.
        i.at = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        i.origin = q.value(2).toString();
        i.text = q.value(3).toString();
        out.push_back(std::move(i));
    }
    return out;
}

// Goes from cheap checks to the costly one and returns the first reason found.
QString StationJournal::checkWritable(bool probe)
{
    if (m_readOnly) return QStringLiteral("aberto só para leitura");
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return QStringLiteral("o arquivo %1 não existe mais (%2)").arg(m_path, systemError(errno));
    // A file deleted and recreated under the same name has another inode, while the open
    // connection would go on writing to the old one.
    if (quint64(st.st_dev) != m_device || quint64(st.st_ino) != m_inode)
        return QStringLiteral("o arquivo %1 foi substituído").arg(m_path);
    const QString folder = QFileInfo(m_path).absolutePath();
    // The -wal file may be absent, but SQLite must be able to create it, hence the folder check.
    for (const auto &[path, optional] :
         {std::pair{m_path, false}, std::pair{m_path + QStringLiteral("-wal"), true}, std::pair{folder, false}}) {
        const QString why = notWritable(path, optional);
        if (!why.isEmpty()) return QStringLiteral("não é possível gravar %1 (%2)").arg(path, why);
    }
    if (!probe) return {};
    try {
        QSqlQuery q(connectionNamed(m_connection));
        // A real committed write finds what permissions cannot show, such as a full disk. The
        // fixed id keeps repeated probes from growing the table.
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO health (id, at) VALUES (1, ?)"));
        q.addBindValue(formatTime(QDateTime::currentDateTime()));
        execUnsynced(q, QStringLiteral("falha ao gravar"));
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

} // namespace cf
