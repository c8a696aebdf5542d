#pragma once
// Client record set: rows held in memory with their values as read and as changed, per-field
// update flags and required marks, edit/post/cancel, and an apply step that sends the changes
// back as UPDATE/INSERT/DELETE statements located by the flagged fields. Without a connection
// it is a plain in-memory record set with fields defined by the caller.

#include "db/dialect.h"
#include "db/query.h"
#include "db/types.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

// Update flags of a field.
enum ProviderFlag : unsigned {
    pfInUpdate = 0x1, // written by updates
    pfInWhere = 0x2,  // value as read locates the row (where-all mode)
    pfInKey = 0x4,    // part of the row key (key-only mode)
    pfHidden = 0x8,
};
Q_DECLARE_FLAGS(ProviderFlags, ProviderFlag)

// How a changed or deleted row is found: by every pfInWhere field, by the pfInKey fields plus
// the changed pfInWhere fields, or by the pfInKey fields only.
enum class UpdateMode { WhereAll, WhereChanged, KeyOnly };

enum class RecordState { Inactive, Browse, Edit, Insert };

enum class UpdateKind { Modify, Insert, Delete };

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0;           // text fields: at most this many characters (0: no limit)
    bool fixedChar = false; // fixed-width text
    ProviderFlags flags = ProviderFlags(pfInUpdate | pfInWhere);
    bool required = false;
};

// A change the database refused (or an update that found no row).
struct ReconcileError {
    UpdateKind kind = UpdateKind::Modify;
    QString message;              // the database's message
    QString statement;            // the statement that failed
    std::vector<QVariant> values; // the row's current values (original values for a delete)
};

class RecordSet : public QObject {
    Q_OBJECT
public:
    // In-memory record set: define fields with addField, then createDataSet.
    explicit RecordSet(QObject *parent = nullptr);
    // Record set fed by statements on db.
    explicit RecordSet(Database &db, QObject *parent = nullptr);
    ~RecordSet() override;

    Database *database() const { return m_db; }

    // Statement and its parameters (the parameters keep their values across setCommandText of the same name).
    void setCommandText(const QString &sql);
    const QString &commandText() const { return m_sql; }
    RecordSet &bind(const QString &name, const QVariant &value, DataType type);
    RecordSet &setParamString(const QString &name, const QString &v) { return bind(name, v, DataType::String); }
    RecordSet &setParamFloat(const QString &name, double v) { return bind(name, v, DataType::Float); }
    RecordSet &setParamInteger(const QString &name, qint64 v) { return bind(name, v, DataType::Integer); }
    RecordSet &setParamDate(const QString &name, const QDate &v) { return bind(name, v, DataType::Date); }
    RecordSet &setParamDateTime(const QString &name, const QDateTime &v) { return bind(name, v, DataType::DateTime); }

    void setUpdateMode(UpdateMode mode) { m_mode = mode; }
    UpdateMode updateMode() const { return m_mode; }

    // In-memory definition (record set inactive).
    void addField(const FieldDef &def);
    void addField(const QString &name, FieldKind kind, int size = 0, bool fixedChar = false);
    void clearFields();
    // Opens an in-memory record set, empty.
    void createDataSet();

    // Runs the statement and keeps its rows (connection given), or opens the in-memory set.
    void open();
    // Drops the rows and every pending change.
    void close();
    bool isActive() const { return m_state != RecordState::Inactive; }
    RecordState state() const { return m_state; }
    bool isEditing() const { return m_state == RecordState::Edit || m_state == RecordState::Insert; }

    // Navigation over the rows (deleted rows are gone from view).
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    int recNo() const { return m_rows.empty() ? -1 : m_cur; } // 0-based, -1 when empty
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    // Moves to the first row whose fields equal the values (text compared exactly unless told).
    bool locate(const QStringList &fields, const QVariantList &values, Qt::CaseSensitivity cs = Qt::CaseSensitive);

    // Fields.
    int fieldCount() const { return int(m_fields.size()); }
    QStringList fieldNames() const;
    int fieldIndex(const QString &name) const; // case ignored; -1 when absent
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    const FieldDef &fieldDef(int index) const;
    FieldDef &fieldDef(const QString &name); // DbError "Field 'X' not found"
    const std::vector<FieldDef> &fieldDefs() const { return m_fields; }
    ProviderFlags providerFlags(const QString &name) const;
    void setProviderFlags(const QString &name, ProviderFlags flags);
    bool required(const QString &name) const;
    void setRequired(const QString &name, bool required);

    // The update-flag operations of the base forms: exact-case keys; case-ignoring names with
    // "Field 'X' not found" for an unknown one (earlier names already changed).
    void setFlagKey(const QStringList &keys);
    void setFlagField(const QStringList &fields, ProviderFlags flags);

    // Values of the current row (the edit buffer while editing).
    Field field(const QString &name) const;
    Field field(int index) const;
    QVariant value(const QString &name) const { return field(name).value(); }
    // Value as read from the database (null for an appended row).
    QVariant oldValue(const QString &name) const;
    // Value of any row (for grids).
    QVariant valueAt(int row, int column) const;
    Field fieldAt(int row, int column) const;

    // Changing values: only in edit or insert state. Values are converted to the field's kind.
    void setValue(const QString &name, const QVariant &value);
    void setString(const QString &name, const QString &v) { setValue(name, v); }
    void setFloat(const QString &name, double v) { setValue(name, v); }
    void setInteger(const QString &name, qint64 v) { setValue(name, v); }
    void setDateTime(const QString &name, const QDateTime &v) { setValue(name, v); }
    void setNull(const QString &name) { setValue(name, QVariant()); }

    void edit();
    void append();
    // Runs beforePost (which may throw, SilentAbort included: the record stays in edit), checks
    // the required fields and stores the buffer.
    void post();
    void cancel();
    void deleteRecord();

    // Pending changes of rows (modified, appended, deleted).
    int changeCount() const;
    bool hasPendingUpdates() const { return changeCount() > 0; }
    // Forgets the pending changes, restoring the rows as read.
    void cancelUpdates();
    // Accepts the pending changes as the values read (nothing is sent).
    void mergeChangeLog();

    // Adds a row read from the database at position (0..recordCount), as if the statement had
    // returned it: unchanged, nothing to send. Fields are matched by name (absent ones null); the
    // current row stays on its record. Only in browse mode.
    void insertFetched(int position, const Query &source);

    // Sends every pending change to table, one statement per row, all on the record set's
    // connection. Rows sent successfully become unchanged; a failed row keeps its change.
    // An update or delete that touches no row is an error ("the row was changed by someone
    // else"). Then afterApplyUpdates runs, then onReconcileError for each error in turn (it may
    // throw to end the caller's operation). Without a handler, the first error is thrown as a
    // DbError. Returns the number of errors.
    int applyUpdates(const QString &table);

    // Events.
    std::function<void(RecordSet &)> afterOpen;
    std::function<void(RecordSet &)> beforePost;
    std::function<void(RecordSet &)> afterPost;
    std::function<void(RecordSet &)> afterApplyUpdates;
    std::function<void(RecordSet &, const ReconcileError &)> onReconcileError;

    static QString recordChangedMessage();
    // The fixed texts an apply sends on this backend (the savepoints around each row's change; the
    // changes themselves are built from the fields' flags).
    static Statements statements(Backend backend);

signals:
    void reset(); // opened, closed, or rows replaced
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentRowChanged(int row);

private:
    struct Row {
        enum Status { Unmodified, Modified, Inserted };
        std::vector<QVariant> original;
        std::vector<QVariant> current;
        Status status = Unmodified;
    };
    struct Built {
        QString sql;
        std::vector<Param> params;
    };

    void requireActive() const;
    void checkBrowseMode();
    void setCurrent(int row);
    QVariant coerce(const FieldDef &f, const QVariant &v) const;
    bool sameValue(const FieldDef &f, const QVariant &a, const QVariant &b) const;
    std::optional<Built> build(const QString &table, const Row &row, UpdateKind kind) const;
    bool executeOne(const Built &b, UpdateKind kind, QString *error);

    Database *m_db = nullptr;
    QString m_sql;
    std::vector<Param> m_params;
    UpdateMode m_mode = UpdateMode::WhereAll;
    std::vector<FieldDef> m_fields;
    std::vector<Row> m_rows;
    std::vector<Row> m_deleted;
    int m_cur = 0;
    bool m_eof = true;
    bool m_bof = true;
    RecordState m_state = RecordState::Inactive;
    std::vector<QVariant> m_buffer;
};

// Data type used to bind values of a field kind.
DataType bindTypeOf(FieldKind kind);

} // namespace cf

Q_DECLARE_OPERATORS_FOR_FLAGS(cf::ProviderFlags)
