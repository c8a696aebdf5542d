// The station journal: its file per workstation, what survives a reopen, pending labels in order.

#include "db/errors.h"
#include "station/station_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cf;

namespace {

// Points the module's data folder at a temporary folder for one test.
struct DataFolder {
    // The folder "data" inside it is only named here, not created. Tests that write a file there
    // by hand call mkpath first. As a member it is deleted after the destructor body has restored
    // the variable.
    QTemporaryDir dir;
    // Member initializers run before the constructor body, so this holds the value from before the
    // test changed it.
    QByteArray saved = qgetenv("CF_MODULE_DATA");
    // qgetenv gives an empty array both for an unset and for an empty variable. This flag tells
    // them apart, so that an unset variable is unset again rather than left empty.
    bool wasSet = qEnvironmentVariableIsSet("CF_MODULE_DATA");
    DataFolder() { qputenv("CF_MODULE_DATA", dir.filePath(QStringLiteral("data")).toUtf8()); }
    ~DataFolder() { wasSet ? qputenv("CF_MODULE_DATA", saved) : qunsetenv("CF_MODULE_DATA"); }
    QString path() const { return dir.filePath(QStringLiteral("data")); }
};

// Restores one variable when the scope ends, also when an ASSERT leaves the test early. It sets
// nothing itself.
struct EnvGuard {
    // Must stay the first member: the two initializers below read it, and members are initialized
    // in order of declaration.
    const char *name;
    QByteArray saved = qgetenv(name);
    bool wasSet = qEnvironmentVariableIsSet(name);
    ~EnvGuard() { wasSet ? qputenv(name, saved) : qunsetenv(name); }
};

// Builds an event with the time and the workstation left empty, so the tests can see the journal
// fill them in. Without a seq argument the sequence is a null QVariant, which is not the same as
// 0.
JournalEvent event(const char *kind, const char *badge, const QDate &day, QVariant seq = {})
{
    JournalEvent e;
    e.kind = QString::fromLatin1(kind);
    e.badge = QString::fromLatin1(badge);
    e.slaughterDate = day;
    e.sequence = seq;
    e.company = 1;
    return e;
}

} // namespace

TEST(StationJournal, FileNamePerWorkstation)
{
    // Declared before any call to pathFor, because the path is built from the variable that this
    // object sets.
    DataFolder data;
    // The name is upper-cased, while dots and hyphens stay. A space, a slash and a letter outside
    // ASCII each become one underscore: "Linha 2/B" gives LINHA_2_B and "balança-3.a" gives
    // BALAN_A-3.A.
    struct Case {
        QString workstation;
        const char *file;
    } cases[] = {
        {QStringLiteral("est01"), "journal-EST01.sqlite"},
        {QStringLiteral("Linha 2/B"), "journal-LINHA_2_B.sqlite"},
        {QStringLiteral("../../etc/x"), "journal-.._.._ETC_X.sqlite"},
        {QStringLiteral("balança-3.a"), "journal-BALAN_A-3.A.sqlite"},
    };
    for (const auto &c : cases) {
        const QString path = StationJournal::pathFor(c.workstation);
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromLatin1(c.file)) << c.workstation.toStdString();
        // With its slashes replaced, "../../etc/x" is a single file name, so the journal stays
        // directly in the data folder.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(data.path()).absoluteFilePath());
    }
}

TEST(StationJournal, DataFolderFromTheEnvironmentCreatedPrivate)
{
    QTemporaryDir dir;
    EnvGuard module{"CF_MODULE_DATA"}, xdg{"XDG_DATA_HOME"};
    // CF_MODULE_DATA has to be unset here, otherwise it would win and XDG_DATA_HOME would not be
    // used.
    qunsetenv("CF_MODULE_DATA");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString expected = dir.filePath(QStringLiteral("classificacao-final"));
    EXPECT_EQ(moduleDataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // Masks out the owner's bits and expects nothing to remain: neither group nor others may read,
    // write or enter the folder.
    EXPECT_EQ(QFile::permissions(expected) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                              QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());

    // XDG_DATA_HOME is still set at this point, so this also shows which of the two variables
    // takes precedence.
    qputenv("CF_MODULE_DATA", dir.filePath(QStringLiteral("own")).toUtf8());
    EXPECT_EQ(moduleDataFolder(), dir.filePath(QStringLiteral("own")));

    // A data folder that cannot be created is an error, not a journal somewhere else.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    // A plain file stands where a parent folder would be needed, so "file/sub" cannot be created
    // whatever rights the user running the test has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("CF_MODULE_DATA", dir.filePath(QStringLiteral("file/sub")).toUtf8());
    EXPECT_THROW(moduleDataFolder(), Error);
}

TEST(StationJournal, EventsSurviveReopenWithEveryField)
{
    DataFolder data;
    const QString path = StationJournal::pathFor(QStringLiteral("est01"));
    const QDate day(2026, 12, 15), other(2026, 12, 14);
    {
        // The inner scope closes this journal before the next one opens, so what is read below
        // comes from the file and not from memory.
        StationJournal j(path);
        JournalEvent full = event("manual_entry", "000123", day, 4711);
        // The 120 milliseconds are there on purpose: a time stored only to the second would fail
        // the comparison after the reopen.
        full.at = QDateTime(day, QTime(7, 43, 53, 120));
        full.lot = QStringLiteral("L9");
        full.side = QStringLiteral("B");
        full.user = QStringLiteral("MARIA");
        full.detail = QStringLiteral("3 etiquetas · LPT1");
        j.record(full);
        j.record(event("refused", "000124", day));  // no sequence: stays NULL
        j.record(event("classified", "000125", other, 0));
    }
    StationJournal j(path);
    // Events are selected by slaughter date, so the third one, recorded for the day before, is not
    // among them.
    const auto today = j.events(day);
    ASSERT_EQ(today.size(), 2u);
    const JournalEvent &e = today[0];
    EXPECT_EQ(e.at, QDateTime(day, QTime(7, 43, 53, 120)));
    // The test never set this field. The journal supplies it, in the upper-case form although the
    // path was asked for with "est01".
    EXPECT_EQ(e.workstation, QStringLiteral("EST01"));
    EXPECT_EQ(e.company, 1);
    EXPECT_EQ(e.slaughterDate, day);
    EXPECT_EQ(e.kind, QStringLiteral("manual_entry"));
    EXPECT_EQ(e.badge, QStringLiteral("000123"));
    EXPECT_EQ(e.sequence.toLongLong(), 4711);
    EXPECT_EQ(e.lot, QStringLiteral("L9"));
    EXPECT_EQ(e.side, QStringLiteral("B"));
    EXPECT_EQ(e.user, QStringLiteral("MARIA"));
    EXPECT_EQ(e.detail, QStringLiteral("3 etiquetas · LPT1"));
    EXPECT_TRUE(today[1].sequence.isNull());
    EXPECT_TRUE(today[1].at.isValid()); // filled in when empty
    // A sequence of 0 is a value, not "unknown".
    const auto yesterday = j.events(other);
    ASSERT_EQ(yesterday.size(), 1u);
    EXPECT_FALSE(yesterday[0].sequence.isNull());

    // Newest first in order of recording, not of slaughter date: 000125 comes first although its
    // slaughter day is the earlier one.
    const auto last = j.recent(2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].badge, QStringLiteral("000125"));
    EXPECT_EQ(last[1].badge, QStringLiteral("000124"));
    // A limit of 0 means no events, not "no limit".
    EXPECT_TRUE(j.recent(0).empty());
}

TEST(StationJournal, PendingInOrderOfSavingUntilRemoved)
{
    DataFolder data;
    const QString path = StationJournal::pathFor(QStringLiteral("EST01"));
    // Kept outside the scope because the id is used again after the reopen: ids belong to the
    // file, not to one open journal.
    qint64 second = 0;
    {
        StationJournal j(path);
        for (int i = 1; i <= 3; ++i) {
            PendingCarcass p;
            // The loop gives badges 000101 to 000103, sequences 11 to 13 and idRegistro 501 to
            // 503. The checks below rely on these numbers.
            p.badge = QStringLiteral("00010%1").arg(i);
            p.side = QStringLiteral("A");
            p.sequence = 10 + i;
            p.idRegistro = 500 + i;
            p.slaughterDate = QDate(2026, 12, 15);
            p.reason = QStringLiteral("porta LPT1");
            const qint64 id = j.addPending(p);
            if (i == 2) second = id;
        }
        // Changes the middle entry, so the checks after the reopen also show that an update does
        // not move it in the order.
        j.updatePendingReason(second, QStringLiteral("layout inativo"));
    }
    StationJournal j(path);
    ASSERT_EQ(j.pendingCount(), 3);
    auto all = j.pending();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].badge, QStringLiteral("000101"));
    EXPECT_EQ(all[1].reason, QStringLiteral("layout inativo"));
    EXPECT_EQ(all[2].idRegistro.toLongLong(), 503);
    EXPECT_EQ(all[2].sequence.toLongLong(), 13);
    EXPECT_EQ(all[0].workstation, QStringLiteral("EST01"));
    EXPECT_TRUE(all[0].savedAt.isValid());

    j.removePending(second);
    all = j.pending();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].badge, QStringLiteral("000101"));
    EXPECT_EQ(all[1].badge, QStringLiteral("000103"));
    // A new carcass goes after the ones still waiting, even after removals.
    PendingCarcass late;
    // Only the badge is set. The idRegistro left empty must come back as null, not as 0.
    late.badge = QStringLiteral("000104");
    j.addPending(late);
    EXPECT_EQ(j.pending().back().badge, QStringLiteral("000104"));
    EXPECT_TRUE(j.pending().back().idRegistro.isNull());
}

TEST(StationJournal, FailuresAreErrorsWithThePath)
{
    DataFolder data;
    QDir().mkpath(data.path());
    const QString notJournal = QDir(data.path()).filePath(QStringLiteral("journal-X.sqlite"));
    QFile f(notJournal);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite does not look at a file's content until it first reads it, so the constructor must
    // touch the database for this error to appear on opening and not at the first record.
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
        StationJournal j(notJournal);
        FAIL() << "opened a file that is not a database";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(notJournal)) << e.message().toStdString();
    }
    // The constructor does not create a missing folder.
    EXPECT_THROW(StationJournal(QDir(data.path()).filePath(QStringLiteral("missing/journal-Y.sqlite"))), Error);

    // Read-only: reads what a station wrote, refuses writes, never creates a file.
    const QString path = StationJournal::pathFor(QStringLiteral("EST02"));
    {
        StationJournal w(path);
        w.record(event("classified", "000200", QDate(2026, 12, 15)));
        // The writer is still open here: a reader can open the same file beside it and see the
        // event just recorded.
        StationJournal r(path, true);
        EXPECT_EQ(r.events(QDate(2026, 12, 15)).size(), 1u);
        EXPECT_THROW(r.record(event("refused", "1", QDate())), Error);
        EXPECT_THROW(r.addPending(PendingCarcass{}), Error);
    }
    EXPECT_THROW(StationJournal(StationJournal::pathFor(QStringLiteral("EST03")), true), Error);
    // A refused read-only open must not leave an empty file behind, which would later look like a
    // station's journal.
    EXPECT_FALSE(QFileInfo::exists(StationJournal::pathFor(QStringLiteral("EST03"))));
}

// A save's entry: an intent, then owed, each label sent counted, gone after the last. A new intent
// of the same carcass replaces an older one (that save did not commit). A journal written before
// intents existed keeps its entries, as owed.
TEST(StationJournal, IntentOwedLabelsSentAndAnOlderJournal)
{
    DataFolder data;
    QDir().mkpath(data.path());
    const QString old = StationJournal::pathFor(QStringLiteral("EST04"));
    {
        // A connection name of its own keeps this apart from other connections. The handle and the
        // query live in the inner scope because removeDatabase must run when no copy of the
        // connection remains.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-journal"));
        db.setDatabaseName(old);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // This table has no columns for a state, for labels sent or for the sending mark, which
        // the journal opened below must cope with.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE pending_labels (id INTEGER PRIMARY KEY AUTOINCREMENT, saved_at TEXT NOT NULL, "
                                          "workstation TEXT NOT NULL, company INTEGER, slaughter_date TEXT, badge TEXT NOT NULL, "
                                          "side TEXT, sequence INTEGER, lot TEXT, id_registro INTEGER, reason TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO pending_labels (saved_at, workstation, badge, sequence, id_registro, reason) "
                                          "VALUES ('2026-12-15T07:00:00.000', 'EST04', '000300', 30, 300, 'porta LPT1')")));
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, workstation TEXT "
                                          "NOT NULL, company INTEGER, slaughter_date TEXT, kind TEXT NOT NULL, badge TEXT, sequence "
                                          "INTEGER, lot TEXT, side TEXT, user_name TEXT, detail TEXT)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old-journal"));
    // Read-only, an old file is read as it is.
    EXPECT_EQ(StationJournal(old, true).pending().size(), 1u);
    // With no state stored, the old entry counts as owed, and asking for intents gives an empty
    // list instead of an error.
    EXPECT_TRUE(StationJournal(old, true).intents().empty());

    // Opened for writing this time. The old entry is kept and reads as no labels sent and not
    // being sent.
    StationJournal j(old);
    ASSERT_EQ(j.pending().size(), 1u);
    EXPECT_EQ(j.pending()[0].labelsSent, 0);
    EXPECT_FALSE(j.pending()[0].sending);

    PendingCarcass p;
    p.badge = QStringLiteral("000301");
    p.side = QStringLiteral("A");
    p.sequence = 31;
    p.idRegistro = 301;
    p.idPesagem = 9001;
    const qint64 first = j.addIntent(p);
    // Only idPesagem differs between the two intents, so it does not stop the second from being
    // taken as the same carcass.
    p.idPesagem = 9002;
    const qint64 second = j.addIntent(p);
    ASSERT_EQ(j.intents().size(), 1u);
    EXPECT_EQ(j.intents()[0].id, second);
    // The replacement gets a new id, so the id returned for the older intent must not be used any
    // more.
    EXPECT_NE(first, second);
    EXPECT_EQ(j.intents()[0].idPesagem.toLongLong(), 9002);
    EXPECT_EQ(j.intentCount(), 1);
    EXPECT_EQ(j.pendingCount(), 1); // intents are not owed labels

    // Moves the entry from the intents to the pending labels under the same id, which the later
    // calls go on using.
    j.markOwed(second, true);
    j.recordLabelsSent(second, 2);
    {
        // A second journal on the same file sees the changes while the first is still open, so
        // they are already in the file.
        StationJournal r(old, true);
        ASSERT_EQ(r.pending().size(), 2u);
        const PendingCarcass &e = r.pending()[1];
        EXPECT_EQ(e.state, PendingCarcass::State::Owed);
        EXPECT_TRUE(e.sending);
        EXPECT_EQ(e.labelsSent, 2);
        EXPECT_EQ(e.side, QStringLiteral("A"));
        EXPECT_TRUE(r.intents().empty());
    }
    // Storing a reason also ends the sending state.
    j.updatePendingReason(second, QStringLiteral("porta LPT1"));
    EXPECT_FALSE(j.pending()[1].sending);
    j.beginSending(second, true);
    EXPECT_TRUE(j.pending()[1].possibleRepeat);
    // Removes only this entry: the count goes from 2 back to 1, the one left being the entry from
    // the old file.
    j.removePending(second);
    EXPECT_EQ(j.pendingCount(), 1);
}

// One process per workstation's journal: the lock is taken once per process (again is no error).
// Another process is refused (tests/station/station_crash_test.cpp starts two).
TEST(StationJournal, WorkstationLockTakenOncePerProcess)
{
    DataFolder data;
    QDir().mkpath(data.path());
    const QString path = StationJournal::pathFor(QStringLiteral("EST05"));
    EXPECT_NO_THROW(StationJournal::lockWorkstation(path));
    EXPECT_NO_THROW(StationJournal::lockWorkstation(path));
    // The lock file sits beside the journal and holds the process id as text. Text that is not a
    // number would convert to 0 and fail the comparison.
    QFile lock(path + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll().trimmed().toLongLong(), QCoreApplication::applicationPid());
}
