#pragma once
// The station's own journal: what happened to each badge at this workstation, and the saved carcasses
// whose labels have not all reached their printer yet. One small SQLite file per workstation in the
// module's data folder, separate from the host database (it must keep working when the host store or
// the server is the thing that failed, and the host schema is not ours to extend).

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

class QSqlQuery;

namespace cf {

// $CF_MODULE_DATA when set, else $XDG_DATA_HOME/classificacao-final (else ~/.local/share/...).
// Created (mode 0700) when missing; throws cf::Error when it cannot be.
QString moduleDataFolder();

// Event kinds written by the station.
namespace journal_kind {
inline constexpr char Classified[] = "classified";
inline constexpr char LabelFailed[] = "label_failed";
inline constexpr char LabelsPrintedLater[] = "labels_printed_later";
inline constexpr char Refused[] = "refused";
inline constexpr char AnsweredNo[] = "answered_no";
inline constexpr char SequenceAccepted[] = "sequence_accepted";
inline constexpr char ManualEntry[] = "manual_entry";
inline constexpr char SaveNotConfirmed[] = "save_not_confirmed"; // the save's outcome was unknown: not classified
inline constexpr char PendingDiscarded[] = "pending_discarded";  // owed labels of a carcass no longer classified
// The input queue: a carcass dropped with F8 while it waited for F9, a waiting badge removed by the
// operator, badges read before a restart taken back into the queue.
inline constexpr char Discarded[] = "discarded";
inline constexpr char QueueRemoved[] = "queue_removed";
inline constexpr char QueueRestored[] = "queue_restored";
// "Última Etiqueta" or "Segunda Via" printed (detail: how, labels and printer).
inline constexpr char Reprinted[] = "reprinted";
// The reader sent more than a packet can hold without its end: those bytes were dropped (detail: how many
// and how they began); the badges around them are read as usual.
inline constexpr char ReaderOverflow[] = "reader_overflow";
} // namespace journal_kind

struct JournalEvent {
    qint64 id = 0;
    QDateTime at;
    QString workstation;
    int company = 0;
    QDate slaughterDate;
    QString kind;
    QString badge;
    QVariant sequence; // null when unknown
    QString lot;
    QString side; // "A", "B" or empty
    QString user;
    QString detail;
};

// A badge taken from the reader or the scanner and not yet handled to an outcome.
struct QueuedInput {
    qint64 id = 0;
    QDateTime at;
    QString origin; // "leitor" (serial reader) or "teclado" (keyboard-wedge scanner, typed)
    QString text;
};

// A carcass this station is saving or has saved without all its labels sent. Written as an intent,
// synced, before the host COMMIT; owed once the COMMIT returned (or, after an unknown outcome, once the
// carcass's row shows this save's classification); it leaves the journal when its last label is sent.
struct PendingCarcass {
    enum class State { Intent, Owed };
    qint64 id = 0;
    State state = State::Owed;
    QDateTime savedAt;
    QString workstation;
    int company = 0;
    QDate slaughterDate;
    QString badge;
    QString side;
    QVariant sequence;
    QString lot;
    QVariant idRegistro;
    QVariant idPesagem; // the weighing this save paired: tells its classification from another's
    QString reason;
    int labelsSent = 0;   // labels of the set already sent, in printing order
    bool sending = false; // labels were being sent: after a crash the one in flight may repeat
    bool possibleRepeat = false;
    QVariant layout; // the label layout it was saved under (null: unknown, an older journal)
    int copies = 0;  // copies of each label owed (0: unknown)
    QString bootId;  // the machine's boot the intent was written in (empty: unknown)
};

// This boot of the machine (changes at every start of the system; empty where it cannot be told).
QString currentBootId();

class StationJournal {
public:
    // Opens (creating when missing) the journal file. A read-only journal neither creates the file nor
    // its schema and refuses every write. Throws cf::Error with the file and the driver's message.
    explicit StationJournal(const QString &filePath, bool readOnly = false);
    ~StationJournal();
    StationJournal(const StationJournal &) = delete;
    StationJournal &operator=(const StationJournal &) = delete;

    // <data folder>/journal-<WORKSTATION>.sqlite, the name reduced to [A-Z0-9_.-].
    static QString pathFor(const QString &workstation);
    // Takes this process's lock on a workstation's journal (a lock file beside it, held until the
    // process ends; the system releases it when the process dies). Throws cf::Error, naming the
    // process that holds it, when another process has it.
    static void lockWorkstation(const QString &journalPath);
    QString filePath() const;
    QString workstation() const { return m_workstation; }
    void setWorkstation(const QString &workstation) { m_workstation = workstation; }

    // at and workstation are filled in when empty. Committed on return.
    void record(const JournalEvent &e);
    std::vector<JournalEvent> events(const QDate &slaughterDate) const; // oldest first
    std::vector<JournalEvent> recent(int n) const;                      // newest first

    // Owed labels, written directly (state Owed).
    qint64 addPending(const PendingCarcass &p);
    // The save's intent (state Intent), committed with a sync of its own before the host COMMIT.
    // inputId: the badge's row of the input queue, removed in the same commit.
    qint64 addIntent(const PendingCarcass &p, qint64 inputId = 0);
    // The host COMMIT returned, or the row showed this save's classification: the labels are owed,
    // and are being sent now. Committed without a sync of its own, as everything below.
    // sending: the labels go out now (a crash from here on may repeat the one in flight).
    void markOwed(qint64 id, bool sending);
    // Labels are about to be sent (F7, resume): a crash from here on may repeat the one in flight.
    // Synced: after a power cut an entry not marked sending proves that none of its labels went.
    void beginSending(qint64 id, bool possibleRepeat);
    // The first n labels of the set were sent.
    void recordLabelsSent(qint64 id, int n);
    // Sending stopped: the reason, and no label in flight.
    void updatePendingReason(qint64 id, const QString &reason);
    void removePending(qint64 id);
    std::vector<PendingCarcass> pending() const; // owed, order of saving
    std::vector<PendingCarcass> intents() const; // intents not resolved yet, order of saving
    int pendingCount() const;                    // owed
    int intentCount() const;

    static QString formatTime(const QDateTime &at);

    // ---- Input queue and health (station_journal_queue.cpp) ----
    // Badges read and not yet handled, in arrival order: each is written when it joins the station's
    // input queue and removed when it ends in an outcome, so a crashed process finds them at its
    // next start. Committed without a sync of their own (they survive the process, not the machine).
    qint64 enqueueInput(const QString &origin, const QString &text);
    void removeInput(qint64 id);
    std::vector<QueuedInput> queuedInputs() const;
    // Empty when the journal can still be written where it was opened, else why not: the file or its
    // folder removed or replaced, a file or folder that cannot be written (read-only, immutable) or,
    // with probe, a write that fails (a full disk).
    QString checkWritable(bool probe);

private:
    void exec(const QString &sql) const;
    void requireWritable() const;
    bool hasColumn(const QString &column) const;
    void addMissingColumns();
    qint64 insertPending(const PendingCarcass &p, const char *state);
    void updatePending(qint64 id, const QString &assignments, const QVariantList &values, const char *what);
    std::vector<PendingCarcass> entries(const char *state) const;
    int countOf(const char *state) const;
    // Input queue and health: tables created with the schema, identity of the file opened.
    void createQueueSchema();
    void rememberFile();
    void execUnsynced(QSqlQuery &q, const QString &what);
    quint64 m_device = 0, m_inode = 0;

    QString m_path;
    QString m_connection;
    QString m_workstation;
    bool m_readOnly = false;
    bool m_pendingColumns = false; // the columns of intents and progress exist (an old read-only file lacks them)
    bool m_debtColumns = false;    // layout, copies and boot of each entry exist
};

} // namespace cf
