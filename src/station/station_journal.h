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
// "Última Etiqueta" or "Segunda Via" printed (detail: how, labels and printer).
inline constexpr char Reprinted[] = "reprinted";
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

struct PendingCarcass {
    qint64 id = 0;
    QDateTime savedAt;
    QString workstation;
    int company = 0;
    QDate slaughterDate;
    QString badge;
    QString side;
    QVariant sequence;
    QString lot;
    QVariant idRegistro;
    QString reason;
};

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
    QString filePath() const;
    QString workstation() const { return m_workstation; }
    void setWorkstation(const QString &workstation) { m_workstation = workstation; }

    // at and workstation are filled in when empty. Committed on return.
    void record(const JournalEvent &e);
    std::vector<JournalEvent> events(const QDate &slaughterDate) const; // oldest first
    std::vector<JournalEvent> recent(int n) const;                      // newest first

    // Written and committed before the labels are sent; removed only after they were.
    qint64 addPending(const PendingCarcass &p);
    void updatePendingReason(qint64 id, const QString &reason);
    void removePending(qint64 id);
    std::vector<PendingCarcass> pending() const; // order of saving
    int pendingCount() const;

    static QString formatTime(const QDateTime &at);

private:
    void exec(const QString &sql) const;
    void requireWritable() const;

    QString m_path;
    QString m_connection;
    QString m_workstation;
    bool m_readOnly = false;
};

} // namespace cf
