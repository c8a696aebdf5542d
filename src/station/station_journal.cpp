/*
 * Keeps a workstation's journal in a SQLite file: a log of events, and a table of carcasses whose
 * labels are still to be printed. A pending row begins either as an intent, synced to disk ahead
 * of the host commit, or directly as owed; markOwed turns the first into the second, beginSending
 * and recordLabelsSent follow the printing, and removePending ends it. Each object owns a uniquely
 * named Qt connection, which its methods look up by name. A writable object brings the schema up
 * to date when it opens, while a read-only one notes which columns exist and adapts its queries. A
 * separate lock file keeps two processes from running the same workstation.
 */
#include "station/station_journal.h"

#include "db/errors.h"
#include "shell/stage_trace.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cf {

// The kernel draws a new id at each boot, so a stored id that differs from this one means the
// machine has restarted since. The result is empty when the file cannot be opened.
QString currentBootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

namespace {

// The fields have fixed widths from year down to millisecond, so the stored text sorts in time
// order. No zone offset is written.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Numbers the connection names. Qt replaces a connection that is added again under the same name,
// so two journals open at once need different ones; the counter is atomic because they may be
// built in different threads.
QAtomicInteger<quint64> g_connections;

// An empty string is stored as NULL, and toString on a NULL gives an empty string back, so readers
// see what was written.
QVariant text(const QString &s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }
QVariant date(const QDate &d)
{
    return d.isValid() ? QVariant(d.toString(kDateFormat)) : QVariant(QMetaType(QMetaType::QString));
}
// Whatever does not convert to a whole number is stored as NULL: the text "12" becomes 12, while
// "12a" becomes NULL instead of 0.
QVariant integer(const QVariant &v)
{
    if (v.isNull() || !v.isValid()) return QVariant(QMetaType(QMetaType::LongLong));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(QMetaType(QMetaType::LongLong));
}
// Keeps NULL apart from 0: a NULL comes back as an invalid QVariant, which integer() writes as
// NULL again.
QVariant nullableInt(const QVariant &v) { return v.isNull() ? QVariant() : QVariant(v.toLongLong()); }

// The false stops Qt from opening the connection as a side effect of the lookup; only the
// constructor opens it.
QSqlDatabase connectionOf(const QString &name) { return QSqlDatabase::database(name, false); }

[[noreturn]] void fail(const QString &path, const QString &what, const QSqlError &e);

// While it lives, a commit reaches the disk before it returns (synchronous FULL); after it, commits are
// durable across a crash of the process only (NORMAL, the journal's default).
class SyncedCommit {
public:
    // SQLite refuses to change this setting inside a transaction, so the object must be created
    // before the transaction begins and outlive its commit or rollback.
    SyncedCommit(const QString &connection, const QString &path) : m_connection(connection)
    {
        QSqlQuery q(connectionOf(m_connection));
        if (!q.exec(QStringLiteral("PRAGMA synchronous = FULL")))
            fail(path, QStringLiteral("PRAGMA synchronous"), q.lastError());
    }
    ~SyncedCommit()
    {
        // The result is not checked because throwing from a destructor during unwinding would end
        // the process. If the reset fails, later commits are slower but no less durable.
        QSqlQuery q(connectionOf(m_connection));
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    SyncedCommit(const SyncedCommit &) = delete;
    SyncedCommit &operator=(const SyncedCommit &) = delete;

private:
    QString m_connection;
};

// Callers count on this not returning: they use the query's result right after the check.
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

// Reads by position, so the indexes must follow the order of kEventColumns. A NULL sequence stays
// null, while a NULL company reads as 0.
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

// eventFrom depends on this order, from id at 0 to detail at 11. A new column belongs at the end,
// or the indexes there must move with it.
const QString kEventColumns =
    QStringLiteral("id, at, workstation, company, slaughter_date, kind, badge, sequence, lot, side, user_name, detail");

} // namespace

// CF_MODULE_DATA is used exactly as given. Otherwise the folder is classificacao-final under
// XDG_DATA_HOME, or under ~/.local/share when that is not set. It is created on first use, so
// callers can open files in it straight away.
QString moduleDataFolder()
{
    QString folder = qEnvironmentVariable("CF_MODULE_DATA");
    if (folder.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        // The XDG rules say a relative path is to be ignored; following it would make the
        // journal's place depend on the current directory.
        if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
        folder = base + QStringLiteral("/classificacao-final");
    }
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("Não foi possível criar a pasta de dados do módulo %1").arg(folder));
        // Only a folder created here is narrowed to its owner; one that already existed keeps its
        // permissions.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

// Upper-casing makes "bal1" and "BAL1" share one journal, and so one lock. Characters outside A-Z,
// 0-9, "_", "." and "-" become "_", which also keeps path separators out: "Sala 2/b" gives
// journal-SALA_2_B.sqlite.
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

// Takes an exclusive flock on a file beside the journal and keeps it until the process ends. The
// kernel drops the lock even after a crash, so a leftover .lock file does not block the next
// start. The constructor does not call this; it has to be called separately.
void StationJournal::lockWorkstation(const QString &journalPath)
{
    static QMutex mutex;
    static QHash<QString, int> held; // lock files of this process, open until it ends
    const QMutexLocker locker(&mutex);
    const QString lockPath = journalPath + QStringLiteral(".lock");
    // A second flock through a new descriptor would conflict with the first even within this
    // process, so reopening the screen has to stop here.
    if (held.contains(lockPath)) return;
    const QByteArray p = QFile::encodeName(lockPath);
    // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
    // after this process had gone. The file is not truncated on opening because it may carry the
    // number of the process that holds the lock.
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        throw Error(QStringLiteral("Diário da estação %1: não foi possível criar a trava (%2)")
                        .arg(lockPath, QString::fromLocal8Bit(std::strerror(err))));
    }
    // LOCK_NB makes a held lock fail at once instead of freezing the screen until the other
    // program closes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        const QString pid = n > 0 ? QString::fromLatin1(buf, int(n)).trimmed() : QString();
        // Skips the 8 characters of "journal-": journal-BAL1.sqlite has the complete base name
        // journal-BAL1, which leaves BAL1.
        const QString estacao = QFileInfo(journalPath).completeBaseName().mid(8);
        throw Error(QStringLiteral("A estação %1 já está aberta em outro programa deste computador%2.\r"
                                   "Feche-o antes de abrir esta tela: duas telas da mesma estação imprimiriam as "
                                   "mesmas etiquetas.")
                        .arg(estacao, pid.isEmpty() ? QString() : QStringLiteral(" (processo %1)").arg(pid)));
    }
    // Truncating first matters when the new number is shorter: writing 99 and a newline over 12345
    // would otherwise leave a stray 45 behind.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
        // The process number only names the holder in the message of a refused second station.
    }
    // The descriptor is left open on purpose, since closing it would release the lock. Failed
    // attempts never get here, so a later call tries again.
    held.insert(lockPath, fd);
}

// Opens the file and, when writable, creates or upgrades the schema. The destructor does not run
// for an object whose constructor throws, so each failure path after addDatabase removes the
// connection itself.
StationJournal::StationJournal(const QString &filePath, bool readOnly)
    : m_path(filePath), m_connection(QStringLiteral("cf-journal-%1").arg(++g_connections)), m_readOnly(readOnly)
{
    // The name in the file becomes the default workstation for rows that bring none.
    // completeBaseName cuts only the last suffix, so a workstation name with a dot in it stays
    // whole.
    const QString base = QFileInfo(filePath).completeBaseName();
    if (base.startsWith(QLatin1String("journal-"))) m_workstation = base.mid(8);

    // A read-only open cannot create the file, so its absence is reported plainly here instead of
    // as a driver error.
    if (readOnly && !QFileInfo::exists(filePath))
        throw Error(QStringLiteral("Diário da estação %1: arquivo inexistente").arg(filePath));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(filePath);
        if (readOnly) db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            // The order matters: the error is copied first, then the handle is let go, because Qt
            // warns when a connection is removed while a QSqlDatabase still refers to it. fail
            // comes last since it throws.
            const QSqlError err = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            fail(filePath, QStringLiteral("não foi possível abrir"), err);
        }
    }
    try {
        // Waits up to five seconds for another connection's lock before a statement fails as busy.
        exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        if (!readOnly) {
            // With a write-ahead log, readers can go on while a writer commits. Under NORMAL, a
            // power cut may lose the latest commits but does not corrupt the file.
            exec(QStringLiteral("PRAGMA journal_mode = WAL"));
            // Commits are durable across a crash of the process without a sync of their own; the
            // intent of a save syncs (addIntent).
            exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS events ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, workstation TEXT NOT NULL, "
                                "company INTEGER, slaughter_date TEXT, kind TEXT NOT NULL, badge TEXT, "
                                "sequence INTEGER, lot TEXT, side TEXT, user_name TEXT, detail TEXT)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS events_day ON events(slaughter_date, at)"));
            // AUTOINCREMENT never hands out a deleted row's id again. Rows here are deleted once
            // settled, so an id still held by a caller cannot come to mean another carcass.
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pending_labels ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, saved_at TEXT NOT NULL, "
                                "workstation TEXT NOT NULL, company INTEGER, slaughter_date TEXT, "
                                "badge TEXT NOT NULL, side TEXT, sequence INTEGER, lot TEXT, "
                                "id_registro INTEGER, reason TEXT)"));
            // Also needed for a new file: the CREATE TABLE above lists only the first set of
            // columns, and the rest are added here, so new and old journals end up alike.
            addMissingColumns();
            createQueueSchema();
            exec(QStringLiteral("PRAGMA user_version = 2"));
        }
        rememberFile();
        // A file that is not a journal (or a damaged one) fails here rather than at the first write.
        exec(QStringLiteral("SELECT count(*) FROM events, pending_labels WHERE 0"));
        if (readOnly) {
            // A read-only file cannot be upgraded, so one column is probed for each later set:
            // state for those up to possible_repeat, boot_id for layout, copies and itself.
            // entries() and countOf() choose their SQL by these flags.
            m_pendingColumns = hasColumn(QStringLiteral("state"));
            m_debtColumns = hasColumn(QStringLiteral("boot_id"));
        }
    } catch (...) {
        {
            // The inner block ends the handle's life before removeDatabase runs; the destructor
            // does the same.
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

// Looks only at pending_labels. table_info returns one row per column, with the column's name at
// index 1.
bool StationJournal::hasColumn(const QString &column) const
{
    QSqlQuery q(connectionOf(m_connection));
    if (!q.exec(QStringLiteral("PRAGMA table_info(pending_labels)")))
        fail(m_path, QStringLiteral("falha ao ler o esquema"), q.lastError());
    while (q.next())
        if (q.value(1).toString() == column) return true;
    return false;
}

// Journals written before intents were kept: every entry there is owed.
void StationJournal::addMissingColumns()
{
    // SQLite accepts an added NOT NULL column only with a default that is not NULL, and that
    // default is what existing rows then show. This is how older rows come to be 'owed'.
    const struct {
        const char *name, *declaration;
    } columns[] = {
        {"state", "state TEXT NOT NULL DEFAULT 'owed'"},
        {"id_pesagem", "id_pesagem INTEGER"},
        {"labels_sent", "labels_sent INTEGER NOT NULL DEFAULT 0"},
        {"sending", "sending INTEGER NOT NULL DEFAULT 0"},
        {"possible_repeat", "possible_repeat INTEGER NOT NULL DEFAULT 0"},
        {"layout", "layout INTEGER"},
        {"copies", "copies INTEGER NOT NULL DEFAULT 0"},
        {"boot_id", "boot_id TEXT"},
    };
    // ADD COLUMN fails on a column that already exists, so each one is checked. An upgrade that
    // was interrupted continues with the columns still to be added.
    for (const auto &c : columns)
        if (!hasColumn(QLatin1String(c.name)))
            exec(QStringLiteral("ALTER TABLE pending_labels ADD COLUMN ") + QLatin1String(c.declaration));
    m_pendingColumns = true;
    m_debtColumns = true;
}

// Refuses a write with a clear message before any SQL is tried.
void StationJournal::requireWritable() const
{
    if (m_readOnly) throw Error(QStringLiteral("Diário da estação %1: aberto só para leitura").arg(m_path));
}

// Appends one event. An invalid time becomes the current time, and an empty workstation becomes
// the one from the file name. The values are bound by position, so their order must match the
// column list.
void StationJournal::record(const JournalEvent &e)
{
    CF_STAGE(JournalWrite);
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

// Returns the day's events, oldest first. Events without a date are stored as NULL, which an
// equality test does not match, so they do not appear for any day.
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

// Returns the newest events first, the reverse of events().
std::vector<JournalEvent> StationJournal::recent(int n) const
{
    CF_STAGE(JournalRead);
    std::vector<JournalEvent> out;
    // SQLite reads a negative LIMIT as no limit, so without this check -1 would load the whole
    // table.
    if (n <= 0) return out;
    QSqlQuery q(connectionOf(m_connection));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM events ORDER BY id DESC LIMIT ?").arg(kEventColumns));
    q.addBindValue(n);
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao ler os eventos"), q.lastError());
    while (q.next()) out.push_back(eventFrom(q));
    return out;
}

// The stored state comes from the argument; p.state is not consulted. sending and possible_repeat
// are not in the list and start at their default of 0. No transaction is opened here, so the
// insert joins the one in addIntent and commits by itself when called from addPending.
qint64 StationJournal::insertPending(const PendingCarcass &p, const char *state)
{
    CF_STAGE(JournalWrite);
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("INSERT INTO pending_labels (saved_at, workstation, company, slaughter_date, badge, side, "
                             "sequence, lot, id_registro, reason, state, id_pesagem, labels_sent, layout, "
                             "copies, boot_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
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
    q.addBindValue(QString::fromLatin1(state));
    q.addBindValue(integer(p.idPesagem));
    q.addBindValue(p.labelsSent);
    q.addBindValue(integer(p.layout));
    q.addBindValue(p.copies);
    q.addBindValue(text(p.bootId));
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar a etiqueta pendente"), q.lastError());
    return q.lastInsertId().toLongLong();
}

qint64 StationJournal::addPending(const PendingCarcass &p) { return insertPending(p, "owed"); }

// Replaces the carcass's earlier intent, adds the new one and takes the badge out of the input
// queue, all in one transaction. After a crash the badge is therefore either still queued or
// covered by the intent, not lost between the two. Returns the id that the later steps use.
qint64 StationJournal::addIntent(const PendingCarcass &p, qint64 inputId)
{
    requireWritable();
    // This one commit reaches the disk before it returns: the host COMMIT follows it.
    const SyncedCommit synced(m_connection, m_path);
    // An older intent of the same carcass did not commit: this save found the carcass unclassified.
    QSqlDatabase db = connectionOf(m_connection);
    // The transaction starts after SyncedCommit has switched the setting, and ends before its
    // destructor switches it back.
    if (!db.transaction()) fail(m_path, QStringLiteral("falha ao gravar a intenção"), db.lastError());
    try {
        // Without a record id there is nothing to match earlier intents by, so they are left
        // alone.
        if (!p.idRegistro.isNull()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("DELETE FROM pending_labels WHERE state = 'intent' AND id_registro = ?"));
            q.addBindValue(integer(p.idRegistro));
            if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar a intenção"), q.lastError());
        }
        const qint64 id = insertPending(p, "intent");
        // Zero means there is no queue row to remove.
        if (inputId) {
            // The badge's outcome is in the intent's hands from here: it leaves the input queue with it.
            QSqlQuery q(db);
            q.prepare(QStringLiteral("DELETE FROM input_queue WHERE id = ?"));
            q.addBindValue(inputId);
            if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar a intenção"), q.lastError());
        }
        if (!db.commit()) fail(m_path, QStringLiteral("falha ao gravar a intenção"), db.lastError());
        return id;
    } catch (...) {
        // Also covers a failed commit. The rollback brings back the earlier intent and the queue
        // row, and the caller gets the original error.
        db.rollback();
        throw;
    }
}

// The assignments go into the SQL text as they are, so they must be fixed text from the code, with
// data passed only through values. These are bound in the order of the question marks, with id
// last. An id that no longer exists changes nothing and raises no error.
void StationJournal::updatePending(qint64 id, const QString &assignments, const QVariantList &values, const char *what)
{
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("UPDATE pending_labels SET %1 WHERE id = ?").arg(assignments));
    for (const QVariant &v : values) q.addBindValue(v);
    q.addBindValue(id);
    if (!q.exec()) fail(m_path, QString::fromUtf8(what), q.lastError());
}

// Turns an intent into a debt. With sending true, the same update also marks the row as being
// sent, so no moment exists where it is owed but not yet flagged. labels_sent and possible_repeat
// keep their values.
void StationJournal::markOwed(qint64 id, bool sending)
{
    updatePending(id, QStringLiteral("state = 'owed', sending = ?, reason = ?"),
                  {sending ? 1 : 0, sending ? QStringLiteral("enviando") : QStringLiteral("gravação confirmada")},
                  "falha ao gravar a etiqueta devida");
}

// Synced, so the mark is on disk when this returns. If it is called before the printer gets any
// data, a row found with sending = 1 after a power cut shows that labels may already have gone
// out.
void StationJournal::beginSending(qint64 id, bool possibleRepeat)
{
    const SyncedCommit synced(m_connection, m_path);
    updatePending(id, QStringLiteral("sending = 1, possible_repeat = ?"), {possibleRepeat ? 1 : 0},
                  "falha ao gravar o envio");
}

// n is the total so far, not an increment: 1 after the first label, then 2, so repeating a call
// does no harm. This commit is not synced, and a power cut may leave an older count.
void StationJournal::recordLabelsSent(qint64 id, int n)
{
    updatePending(id, QStringLiteral("labels_sent = ?"), {n}, "falha ao gravar a etiqueta enviada");
}

// Besides storing the reason, this clears sending, so the row no longer looks like a print under
// way. An empty reason is stored as NULL.
void StationJournal::updatePendingReason(qint64 id, const QString &reason)
{
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("UPDATE pending_labels SET reason = ?, sending = 0 WHERE id = ?"));
    q.addBindValue(text(reason));
    q.addBindValue(id);
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao gravar o motivo"), q.lastError());
}

// Deletes the row whatever its state, intent or owed; an id that is already gone is not an error.
void StationJournal::removePending(qint64 id)
{
    CF_STAGE(JournalWrite);
    requireWritable();
    QSqlQuery q(connectionOf(m_connection));
    q.prepare(QStringLiteral("DELETE FROM pending_labels WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao retirar a etiqueta pendente"), q.lastError());
}

// Reads the rows of one state, oldest first, from a journal of any of the three column layouts.
std::vector<PendingCarcass> StationJournal::entries(const char *state) const
{
    CF_STAGE(JournalRead);
    QSqlQuery q(connectionOf(m_connection));
    q.setForwardOnly(true);
    // A file with state but no boot_id gets the constants NULL, 0, NULL, which keep positions 16
    // to 18 filled. In a file without state, the test compares the constant 'owed' with the bound
    // value: asking for "owed" returns every row and "intent" none, with the same single parameter
    // to bind.
    const QString extra =
        m_pendingColumns
            ? QStringLiteral(", state, id_pesagem, labels_sent, sending, possible_repeat, ") +
                  (m_debtColumns ? QStringLiteral("layout, copies, boot_id") : QStringLiteral("NULL, 0, NULL")) +
                  QStringLiteral(" FROM pending_labels WHERE state = ? ORDER BY id")
            : QStringLiteral(" FROM pending_labels WHERE 'owed' = ? ORDER BY id");
    q.prepare(QStringLiteral("SELECT id, saved_at, workstation, company, slaughter_date, badge, side, sequence, lot, "
                             "id_registro, reason") +
              extra);
    q.addBindValue(QString::fromLatin1(state));
    if (!q.exec()) fail(m_path, QStringLiteral("falha ao ler as etiquetas pendentes"), q.lastError());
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
        // The oldest layout selects only positions 0 to 10, so for it these fields keep the
        // defaults of PendingCarcass.
        if (m_pendingColumns) {
            // Any stored text other than "intent" reads as Owed, so an unfamiliar state still
            // shows up as owed to a caller that reads it.
            p.state = q.value(11).toString() == QLatin1String("intent") ? PendingCarcass::State::Intent
                                                                        : PendingCarcass::State::Owed;
            p.idPesagem = nullableInt(q.value(12));
            p.labelsSent = q.value(13).toInt();
            p.sending = q.value(14).toInt() != 0;
            p.possibleRepeat = q.value(15).toInt() != 0;
            p.layout = nullableInt(q.value(16));
            p.copies = q.value(17).toInt();
            p.bootId = q.value(18).toString();
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<PendingCarcass> StationJournal::pending() const { return entries("owed"); }

std::vector<PendingCarcass> StationJournal::intents() const
{
    // A file without the state column holds no intents, so no query is needed.
    return m_pendingColumns ? entries("intent") : std::vector<PendingCarcass>{};
}

int StationJournal::countOf(const char *state) const
{
    CF_STAGE(JournalRead);
    QSqlQuery q(connectionOf(m_connection));
    // Uses the same constant comparison as entries(): in a file without state, "owed" counts every
    // row and "intent" gives 0, so the counts agree with the lists.
    q.prepare(m_pendingColumns ? QStringLiteral("SELECT count(*) FROM pending_labels WHERE state = ?")
                               : QStringLiteral("SELECT count(*) FROM pending_labels WHERE 'owed' = ?"));
    q.addBindValue(QString::fromLatin1(state));
    if (!q.exec() || !q.next()) fail(m_path, QStringLiteral("falha ao contar as etiquetas pendentes"), q.lastError());
    return q.value(0).toInt();
}

int StationJournal::pendingCount() const { return countOf("owed"); }

int StationJournal::intentCount() const { return countOf("intent"); }

} // namespace cf
