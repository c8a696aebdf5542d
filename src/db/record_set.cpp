/*
 * Holds the rows of a statement, or of fields defined in memory, in an editable cache and later
 * writes the changes back as INSERT, UPDATE and DELETE. open() fills rows with an original and a
 * current copy of their values. edit() or append() starts a buffer, setValue() writes into it, and
 * post() moves it into the row and marks the row as changed. Deleted rows wait in a separate list.
 * applyUpdates() turns the marked rows into statements by comparing both copies, and the rows that
 * succeed count as freshly read. Moving the cursor posts a pending edit first.
 */
#include "db/record_set.h"

#include "db/sqlparams.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>

namespace cf {

namespace {

// One savepoint name serves every change in applyUpdates(). Setting it again before the next
// change makes that name stand for the newer point.
const QString kSavepoint = QStringLiteral("SAVEPOINT CF_APPLY");
const QString kRollbackToSavepoint = QStringLiteral("ROLLBACK TO SAVEPOINT CF_APPLY");
const QString kReleaseSavepoint = QStringLiteral("RELEASE SAVEPOINT CF_APPLY"); // not on the plant's server

// Column names go into the statement text itself, since a parameter can carry a value but not a
// name. build() therefore accepts plain ASCII identifiers alone.
const QRegularExpression &identifierPattern()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re;
}

// As above, with at most one qualifier in front: "stock.items" passes, "a.b.c" does not.
const QRegularExpression &tablePattern()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    return re;
}

DbError fieldNotFound(const QString &name) { return DbError(QStringLiteral("Field '%1' not found").arg(name)); }

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

} // namespace

// Blob and Unknown have no case of their own and are bound as DataType::Unknown.
DataType bindTypeOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32: return DataType::Integer;
    case FieldKind::Int64: return DataType::LargeInt;
    case FieldKind::Float: return DataType::Float;
    case FieldKind::Bcd: return DataType::Bcd;
    case FieldKind::DateTime: return DataType::DateTime;
    case FieldKind::Text: return DataType::String;
    case FieldKind::Blob:
    case FieldKind::Unknown: break;
    }
    return DataType::Unknown;
}

// The Oracle condition must stay in step with the release flag in applyUpdates(), so that this
// list names the statements that are really sent.
Statements RecordSet::statements(Backend backend)
{
    Statements out{{QStringLiteral("RecordSet: savepoint"), kSavepoint},
                   {QStringLiteral("RecordSet: rollback to savepoint"), kRollbackToSavepoint}};
    if (backend != Backend::Oracle) out.push_back({QStringLiteral("RecordSet: release savepoint"), kReleaseSavepoint});
    return out;
}

// executeOne() reports this when an UPDATE or DELETE matched no row.
QString RecordSet::recordChangedMessage() { return QStringLiteral("Record not found or changed by another user"); }

RecordSet::RecordSet(QObject *parent) : QObject(parent) {}

RecordSet::RecordSet(Database &db, QObject *parent) : QObject(parent), m_db(&db) {}

RecordSet::~RecordSet() = default;

// Parameters are read anew from the text, but one whose name was already there, case ignored,
// keeps its type and value: after ":ID" was bound, a new text with ":id" still has it. Names
// missing from the new text are dropped. Rows already open stay as they are until the next open().
void RecordSet::setCommandText(const QString &sql)
{
    std::vector<Param> params;
    for (const QString &name : sqlparams::names(sql)) {
        Param p{name, DataType::Unknown, QVariant()};
        for (const auto &old : m_params)
            if (old.name.compare(name, Qt::CaseInsensitive) == 0) {
                p.type = old.type;
                p.value = old.value;
            }
        params.push_back(p);
    }
    m_sql = sql;
    m_params = std::move(params);
}

// The name must occur in the current command text, so setCommandText() comes first. The value is
// kept here and reaches the statement at open().
RecordSet &RecordSet::bind(const QString &name, const QVariant &value, DataType type)
{
    for (auto &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.value = value;
            p.type = type;
            return *this;
        }
    throw DbError(QStringLiteral("Parameter '%1' not found").arg(name));
}

// Fields are fixed while the set is open because rows hold their values by field position; a field
// added later would have no value in them.
void RecordSet::addField(const FieldDef &def)
{
    if (isActive()) throw DbError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (hasField(def.name)) throw DbError(QStringLiteral("Duplicate field name '%1'").arg(def.name));
    m_fields.push_back(def);
}

void RecordSet::addField(const QString &name, FieldKind kind, int size, bool fixedChar)
{
    FieldDef def;
    def.name = name;
    def.kind = kind;
    def.size = size;
    def.fixedChar = fixedChar;
    addField(def);
}

void RecordSet::clearFields()
{
    if (isActive()) throw DbError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fields.clear();
}

// Opens an empty set on the fields defined with addField(). Without a connection close() keeps
// those definitions, so an in-memory set can be opened again, without its rows.
void RecordSet::createDataSet()
{
    if (isActive()) close();
    if (m_fields.empty()) throw DbError(QStringLiteral("Missing data provider or data packet"));
    m_rows.clear();
    m_deleted.clear();
    m_state = RecordState::Browse;
    m_cur = 0;
    m_eof = m_bof = true;
    emit reset();
}

// An open set is closed first, which drops pending edits and unapplied changes without posting
// them. As the old rows are gone before the statement runs, a failing statement leaves the set
// closed.
void RecordSet::open()
{
    if (!m_db) {
        createDataSet();
        if (afterOpen) afterOpen(*this);
        return;
    }
    if (isActive()) close();
    Query q(*m_db, m_sql);
    for (const auto &p : m_params) q.bind(p.name, p.value, p.type);
    q.open();
    if (!q.isOpen()) throw DbError(QStringLiteral("The statement returned no result set"));

    std::vector<FieldDef> fields;
    for (int i = 0; i < q.fieldCount(); ++i) {
        FieldDef f;
        f.name = q.fieldName(i);
        f.kind = q.fieldKind(i);
        f.required = q.fieldRequired(i);
        fields.push_back(f);
    }
    // The fields must be in place before the rows are read, since coerce() needs their kinds.
    m_fields = std::move(fields);
    m_rows.clear();
    m_deleted.clear();
    for (q.first(); !q.eof(); q.next()) {
        Row row;
        row.original.reserve(m_fields.size());
        for (int i = 0; i < int(m_fields.size()); ++i) row.original.push_back(coerce(m_fields[i], q.field(i).value()));
        row.current = row.original;
        m_rows.push_back(std::move(row));
    }
    q.close();
    m_state = RecordState::Browse;
    m_cur = 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emit reset();
    if (afterOpen) afterOpen(*this);
}

// Adds the source's current row as one that already exists in the database: original and current
// are equal, so there is nothing to write back. Columns are matched by name, and a field the
// source lacks becomes null. It refuses to run during an edit, because the buffer belongs to the
// row at m_cur and that index may shift here.
void RecordSet::insertFetched(int position, const Query &source)
{
    requireActive();
    if (isEditing()) throw DbError(QStringLiteral("Dataset not in browse mode"));
    // With 3 rows, position 99 becomes 3 (at the end) and -1 becomes 0.
    position = std::clamp(position, 0, int(m_rows.size()));
    Row row;
    row.original.reserve(m_fields.size());
    for (const FieldDef &f : m_fields) {
        const int i = source.fieldIndex(f.name);
        row.original.push_back(i < 0 ? QVariant() : coerce(f, source.field(i).value()));
    }
    row.current = row.original;
    const bool wasEmpty = m_rows.empty();
    m_rows.insert(m_rows.begin() + position, std::move(row));
    emit rowInserted(position);
    if (wasEmpty) {
        m_cur = 0;
        m_bof = true;
        m_eof = false;
        emit currentRowChanged(0);
    } else if (position <= m_cur) {
        // Keeps the cursor on the same record: with row 2 current, an insert at 1 pushes that
        // record to 3.
        setCurrent(m_cur + 1);
    }
}

// Discards the edit buffer and unapplied changes without asking; callers that want to keep them
// post and apply first.
void RecordSet::close()
{
    if (!isActive()) return;
    m_state = RecordState::Inactive;
    m_buffer.clear();
    m_rows.clear();
    m_deleted.clear();
    m_cur = 0;
    m_eof = m_bof = true;
    if (m_db) m_fields.clear(); // fields of a statement come with each open
    emit reset();
}

void RecordSet::requireActive() const
{
    if (!isActive()) throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Called before the cursor moves, so that leaving a record saves it. If post() throws, for
// instance on an empty required field, the set stays in edit mode and the move does not happen.
void RecordSet::checkBrowseMode()
{
    requireActive();
    if (isEditing()) post();
}

// The signal is sent only on a real change of index. The navigation methods set m_bof and m_eof
// after this call, so a slot still sees the old flags.
void RecordSet::setCurrent(int row)
{
    if (row != m_cur) {
        m_cur = row;
        emit currentRowChanged(row);
    }
}

// On an empty set both m_bof and m_eof end up true.
void RecordSet::first()
{
    checkBrowseMode();
    setCurrent(0);
    m_bof = true;
    m_eof = m_rows.empty();
}

// m_eof is true at once although the last row is current, so a loop that runs until eof does
// nothing after last().
void RecordSet::last()
{
    checkBrowseMode();
    setCurrent(m_rows.empty() ? 0 : int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.empty();
}

// At the end the cursor stays on the last row and m_eof alone changes. With 3 rows, the third
// next() after first() leaves m_cur at 2 and ends the loop, and field() still reads row 2.
void RecordSet::next()
{
    checkBrowseMode();
    if (m_cur + 1 < int(m_rows.size())) {
        setCurrent(m_cur + 1);
        m_bof = m_eof = false;
    } else {
        m_eof = true;
    }
}

void RecordSet::prior()
{
    checkBrowseMode();
    if (m_cur > 0 && !m_rows.empty()) {
        setCurrent(m_cur - 1);
        m_bof = m_eof = false;
    } else {
        m_bof = true;
    }
}

// The range is checked after a pending edit is posted, as posting a new record adds a row. An
// index out of range leaves the cursor where it is.
void RecordSet::moveTo(int row)
{
    checkBrowseMode();
    if (row < 0 || row >= int(m_rows.size())) return;
    setCurrent(row);
    m_bof = m_eof = false;
}

// Scans from the first row and stops at the first one where every listed field matches. When none
// does, it returns false and the cursor stays, though a pending edit has been posted by then. An
// empty field list matches the first row.
bool RecordSet::locate(const QStringList &fields, const QVariantList &values, Qt::CaseSensitivity cs)
{
    checkBrowseMode();
    if (fields.size() != values.size())
        throw DbError(QStringLiteral("Locate: %1 fields and %2 values").arg(fields.size()).arg(values.size()));
    std::vector<int> idx;
    std::vector<QVariant> wanted;
    for (int i = 0; i < fields.size(); ++i) {
        const int k = fieldIndex(fields[i]);
        if (k < 0) throw fieldNotFound(fields[i]);
        idx.push_back(k);
        // The wanted values pass through the same conversion as stored ones, so the text "12"
        // finds the integer 12 and an empty text finds null.
        wanted.push_back(coerce(m_fields[k], values[i]));
    }
    for (int r = 0; r < int(m_rows.size()); ++r) {
        bool match = true;
        for (std::size_t i = 0; i < idx.size() && match; ++i) {
            const FieldDef &f = m_fields[idx[i]];
            const QVariant &v = m_rows[r].current[idx[i]];
            // Ignoring case matters for two non-null texts; everything else goes to sameValue(),
            // where null matches null.
            if (f.kind == FieldKind::Text && cs == Qt::CaseInsensitive && !isNull(v) && !isNull(wanted[i]))
                match = v.toString().compare(wanted[i].toString(), Qt::CaseInsensitive) == 0;
            else
                match = sameValue(f, v, wanted[i]);
        }
        if (match) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

QStringList RecordSet::fieldNames() const
{
    QStringList names;
    for (const auto &f : m_fields) names << f.name;
    return names;
}

int RecordSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const FieldDef &RecordSet::fieldDef(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        throw DbError(QStringLiteral("Field index %1 out of range").arg(index));
    return m_fields[index];
}

FieldDef &RecordSet::fieldDef(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0) throw fieldNotFound(name);
    return m_fields[i];
}

ProviderFlags RecordSet::providerFlags(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw fieldNotFound(name);
    return m_fields[i].flags;
}

void RecordSet::setProviderFlags(const QString &name, ProviderFlags flags) { fieldDef(name).flags = flags; }

bool RecordSet::required(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw fieldNotFound(name);
    return m_fields[i].required;
}

void RecordSet::setRequired(const QString &name, bool required) { fieldDef(name).required = required; }

// Listed fields get all three flags; the others lose just pfInWhere and stay writable if they
// were. Names are compared with their case here, unlike in fieldIndex(), and a name that matches
// no field is passed over silently.
void RecordSet::setFlagKey(const QStringList &keys)
{
    for (auto &f : m_fields) {
        if (keys.contains(f.name, Qt::CaseSensitive))
            f.flags = ProviderFlags(pfInUpdate | pfInWhere | pfInKey);
        else
            f.flags &= ~ProviderFlags(pfInWhere);
    }
}

// Replaces the flags as a whole and lifts the required check, so post() accepts null in these
// fields. An unknown name throws, with the fields before it in the list already changed.
void RecordSet::setFlagField(const QStringList &fields, ProviderFlags flags)
{
    for (const QString &name : fields) {
        FieldDef &f = fieldDef(name);
        f.flags = flags;
        f.required = false;
    }
}

// During an edit or insert the buffer is what callers see. A closed or empty set gives a null
// field of the right name and kind, but an unknown field throws.
Field RecordSet::field(int index) const
{
    const FieldDef &f = fieldDef(index);
    if (isEditing()) return Field(f.name, f.kind, m_buffer[index]);
    if (!isActive() || m_rows.empty()) return Field(f.name, f.kind, QVariant());
    return Field(f.name, f.kind, m_rows[m_cur].current[index]);
}

Field RecordSet::field(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw fieldNotFound(name);
    return field(i);
}

// The value as read or last applied, which is also what build() puts into the WHERE clause. A
// record being inserted has none.
QVariant RecordSet::oldValue(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw fieldNotFound(name);
    if (m_state == RecordState::Insert || !isActive() || m_rows.empty()) return {};
    return m_rows[m_cur].original[i];
}

// Bad indexes give null instead of an exception. The row under edit shows its unposted buffer; a
// record being inserted has no row index until it is posted.
QVariant RecordSet::valueAt(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= int(m_fields.size())) return {};
    if (m_state == RecordState::Edit && row == m_cur) return m_buffer[column];
    return m_rows[row].current[column];
}

Field RecordSet::fieldAt(int row, int column) const
{
    const FieldDef &f = fieldDef(column);
    return Field(f.name, f.kind, valueAt(row, column));
}

// Brings a value to the type its field stores, so that later comparisons and binds see one form
// per kind. Values from queries, setValue() and locate() all pass here. Text that cannot be
// converted throws.
QVariant RecordSet::coerce(const FieldDef &f, const QVariant &v) const
{
    if (isNull(v)) return {};
    switch (f.kind) {
    case FieldKind::Text: {
        QString s = v.typeId() == QMetaType::Double ? formatGeneral(v.toDouble()) : v.toString();
        // A size of 0 means no limit; longer text is cut without an error.
        if (f.size > 0 && s.size() > f.size) s.truncate(f.size);
        // Empty text is stored as null. Clearing a field that was null is therefore no change, and
        // a required field rejects "".
        if (s.isEmpty()) return {};
        return s;
    }
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64: {
        // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return qint64(std::llround(v.toDouble()));
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed();
            if (t.isEmpty()) return {};
            bool ok = false;
            // The integer reading is tried first because a double cannot hold every 64-bit integer
            // exactly. Text such as "12.6" falls through to the double and becomes 13.
            const qint64 n = t.toLongLong(&ok);
            if (ok) return n;
            const double d = t.toDouble(&ok);
            if (!ok) throw DbError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(t, f.name));
            return qint64(std::llround(d));
        }
        return v.toLongLong();
    }
    case FieldKind::Float:
    case FieldKind::Bcd: {
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed();
            if (t.isEmpty()) return {};
            bool ok = false;
            const double d = t.toDouble(&ok);
            if (!ok)
                throw DbError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(t, f.name));
            return d;
        }
        return v.toDouble();
    }
    case FieldKind::DateTime: {
        if (v.typeId() == QMetaType::QDateTime) return v;
        if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
        const QString t = v.toString().trimmed();
        if (t.isEmpty()) return {};
        QDateTime dt = fromStorageText(t);
        // The second form tried is day first: "05/03/2024" is 5 March 2024 at midnight.
        if (!dt.isValid()) dt = QDateTime(QDate::fromString(t, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        if (!dt.isValid())
            throw DbError(QStringLiteral("'%1' is not a valid date and time for field '%2'").arg(t, f.name));
        return dt;
    }
    case FieldKind::Blob:
    case FieldKind::Unknown: break;
    }
    return v;
}

// Decides whether a field counts as changed. Null equals null and nothing else, floating point
// values are compared exactly, and text is compared with its case.
bool RecordSet::sameValue(const FieldDef &f, const QVariant &a, const QVariant &b) const
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb) return na == nb;
    switch (f.kind) {
    case FieldKind::Float:
    case FieldKind::Bcd: return a.toDouble() == b.toDouble();
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64: return a.toLongLong() == b.toLongLong();
    case FieldKind::Text: return a.toString() == b.toString();
    default: return a == b;
    }
}

// Writes into the buffer; the row itself changes at post(). If the conversion throws, the buffer
// keeps its former value.
void RecordSet::setValue(const QString &name, const QVariant &value)
{
    const int i = fieldIndex(name);
    if (i < 0) throw fieldNotFound(name);
    if (!isEditing()) throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
    m_buffer[i] = coerce(m_fields[i], value);
}

// Editing an empty set starts a new record instead. The buffer is a copy, so cancel() has nothing
// to restore in the row.
void RecordSet::edit()
{
    requireActive();
    if (isEditing()) return;
    if (m_rows.empty()) {
        append();
        return;
    }
    m_buffer = m_rows[m_cur].current;
    m_state = RecordState::Edit;
}

// The new record lives in the buffer alone, and m_cur stays where it was, so a cancel leaves the
// former row current.
void RecordSet::append()
{
    checkBrowseMode();
    m_buffer.assign(m_fields.size(), QVariant());
    m_state = RecordState::Insert;
}

void RecordSet::post()
{
    requireActive();
    if (!isEditing()) return;
    // Runs while the set is still in edit mode and before the required check, so the handler can
    // fill in missing values with setValue(). An exception from it or from the check keeps the
    // edit open.
    if (beforePost) beforePost(*this);
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].required && isNull(m_buffer[i]))
            throw DbError(QStringLiteral("Field '%1' must have a value").arg(m_fields[i].name));
    if (m_state == RecordState::Insert) {
        Row row;
        row.original.assign(m_fields.size(), QVariant());
        row.current = std::move(m_buffer);
        row.status = Row::Inserted;
        m_rows.push_back(std::move(row));
        // The state leaves Insert before the signals go out, as the buffer has been moved away and
        // field() must read from the row.
        m_state = RecordState::Browse;
        m_buffer.clear();
        const int r = int(m_rows.size()) - 1;
        emit rowInserted(r);
        setCurrent(r);
        m_bof = m_eof = false;
    } else {
        Row &row = m_rows[m_cur];
        row.current = std::move(m_buffer);
        // An inserted row stays Inserted, so it is still sent as an INSERT. A Modified row stays
        // Modified even when a later edit restores its values (10 to 12, then back to 10); build()
        // then finds nothing to write.
        if (row.status == Row::Unmodified) {
            for (std::size_t i = 0; i < m_fields.size(); ++i)
                if (!sameValue(m_fields[i], row.original[i], row.current[i])) {
                    row.status = Row::Modified;
                    break;
                }
        }
        m_state = RecordState::Browse;
        m_buffer.clear();
        emit rowChanged(m_cur);
    }
    if (afterPost) afterPost(*this);
}

// Views showed the buffer of an edited row through valueAt() and must read it again. A cancelled
// insert never had a row, so it needs no signal.
void RecordSet::cancel()
{
    if (!isEditing()) return;
    const bool wasEdit = m_state == RecordState::Edit;
    m_state = RecordState::Browse;
    m_buffer.clear();
    if (wasEdit) emit rowChanged(m_cur);
}

// During an insert this merely abandons the new record. Otherwise pending edits are dropped and
// the row is removed; the database learns of it at applyUpdates().
void RecordSet::deleteRecord()
{
    requireActive();
    if (m_state == RecordState::Insert) {
        cancel();
        return;
    }
    cancel();
    if (m_rows.empty()) throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    Row row = std::move(m_rows[m_cur]);
    m_rows.erase(m_rows.begin() + m_cur);
    // A row still marked Inserted is unknown to the database, so it needs no DELETE. Others are
    // kept with their original values for the WHERE clause.
    if (row.status != Row::Inserted) m_deleted.push_back(std::move(row));
    emit rowRemoved(m_cur);
    if (m_rows.empty()) {
        m_cur = 0;
        m_eof = m_bof = true;
    } else if (m_cur >= int(m_rows.size())) {
        // With 3 rows, deleting row 1 leaves m_cur at 1 on the following record. Deleting row 2
        // steps back to 1 and sets m_eof, so a loop that deletes until eof ends.
        m_cur = int(m_rows.size()) - 1;
        m_eof = true; // no row follows the deleted one
    } else {
        m_eof = false;
    }
    emit currentRowChanged(m_cur);
}

// Counts posted changes; an edit still in the buffer is not included.
int RecordSet::changeCount() const
{
    int n = int(m_deleted.size());
    for (const auto &r : m_rows)
        if (r.status != Row::Unmodified) ++n;
    return n;
}

// Goes back to the values as read or last applied. Inserted rows vanish, and deleted ones return
// at the end of the list, not at their former places.
void RecordSet::cancelUpdates()
{
    requireActive();
    cancel();
    std::vector<Row> rows;
    for (auto &r : m_rows) {
        if (r.status == Row::Inserted) continue;
        r.current = r.original;
        r.status = Row::Unmodified;
        rows.push_back(std::move(r));
    }
    for (auto &r : m_deleted) {
        r.current = r.original;
        r.status = Row::Unmodified;
        rows.push_back(std::move(r));
    }
    m_rows = std::move(rows);
    m_deleted.clear();
    m_cur = 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emit reset();
}

// Accepts the changes as they stand without writing them; cancelUpdates() can no longer undo them.
void RecordSet::mergeChangeLog()
{
    for (auto &r : m_rows) {
        r.original = r.current;
        r.status = Row::Unmodified;
    }
    m_deleted.clear();
}

// Builds the statement for one row. The result is empty only for a Modify with no writable field
// changed. The NEW_ and OLD_ prefixes let one column appear in both SET and WHERE with different
// values.
std::optional<RecordSet::Built> RecordSet::build(const QString &table, const Row &row, UpdateKind kind) const
{
    auto column = [&](const FieldDef &f) {
        if (!identifierPattern().match(f.name).hasMatch())
            throw DbError(QStringLiteral("Field '%1' cannot be written: its name is not a column name").arg(f.name));
        return f.name;
    };
    Built b;
    if (kind == UpdateKind::Insert) {
        QStringList cols, marks;
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const FieldDef &f = m_fields[i];
            // Null fields are left out of an INSERT, so the database applies the column's default,
            // if it has one.
            if (!(f.flags & pfInUpdate) || isNull(row.current[i])) continue;
            cols << column(f);
            marks << QStringLiteral(":NEW_") + f.name;
            b.params.push_back({QStringLiteral("NEW_") + f.name, bindTypeOf(f.kind), row.current[i]});
        }
        if (cols.isEmpty()) throw DbError(QStringLiteral("No fields to insert into %1").arg(table));
        b.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        return b;
    }

    QStringList sets;
    // Stays all false for a delete, so WhereChanged then identifies the row by its key fields
    // alone.
    std::vector<bool> changed(m_fields.size(), false);
    if (kind == UpdateKind::Modify) {
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            const FieldDef &f = m_fields[i];
            changed[i] = !sameValue(f, row.original[i], row.current[i]);
            if (!changed[i] || !(f.flags & pfInUpdate)) continue;
            sets << column(f) + QStringLiteral(" = :NEW_") + f.name;
            b.params.push_back({QStringLiteral("NEW_") + f.name, bindTypeOf(f.kind), row.current[i]});
        }
        if (sets.isEmpty()) return std::nullopt; // nothing to write
    }

    QStringList where;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const FieldDef &f = m_fields[i];
        if (f.kind == FieldKind::Blob) continue;
        bool use = false;
        // Take id as key, with id, qty and note flagged pfInWhere, and qty changed from 5 to 6.
        // WhereAll tests all three old values, KeyOnly just id, WhereChanged id and qty. Testing
        // old values makes the UPDATE match no row when another user has changed them meanwhile.
        switch (m_mode) {
        case UpdateMode::WhereAll: use = f.flags.testFlag(pfInWhere); break;
        case UpdateMode::KeyOnly: use = f.flags.testFlag(pfInKey); break;
        case UpdateMode::WhereChanged:
            use = f.flags.testFlag(pfInKey) || (f.flags.testFlag(pfInWhere) && changed[i]);
            break;
        }
        if (!use) continue;
        // In SQL "= NULL" is never true, so a null original needs IS NULL and binds no parameter.
        if (isNull(row.original[i])) {
            where << column(f) + QStringLiteral(" IS NULL");
        } else {
            where << column(f) + QStringLiteral(" = :OLD_") + f.name;
            b.params.push_back({QStringLiteral("OLD_") + f.name, bindTypeOf(f.kind), row.original[i]});
        }
    }
    // Without a condition the statement would hit the whole table.
    if (where.isEmpty()) throw DbError(QStringLiteral("Unable to find record. No key specified."));
    if (kind == UpdateKind::Modify)
        b.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    else
        b.sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where.join(QStringLiteral(" AND ")));
    return b;
}

// Failures come back as false with a text in *error, so the caller can go on with the next change.
// It does not undo anything itself: after an UPDATE that hit several rows, the caller has to roll
// back.
bool RecordSet::executeOne(const Built &b, UpdateKind kind, QString *error)
{
    try {
        Query q(*m_db, b.sql);
        for (const auto &p : b.params) q.bind(p.name, p.value, p.type);
        q.exec();
        if (kind != UpdateKind::Insert) {
            if (q.rowsAffected() == 0) {
                *error = recordChangedMessage();
                return false;
            }
            if (q.rowsAffected() > 1) {
                *error = QStringLiteral("Update affected %1 rows; the row is not identified by its flagged fields")
                             .arg(q.rowsAffected());
                return false;
            }
        }
        return true;
    } catch (const Error &e) {
        *error = e.message();
        return false;
    }
}

// Sends the posted changes and returns how many failed. Failed rows stay marked and go out again
// on the next call.
int RecordSet::applyUpdates(const QString &table)
{
    if (!m_db) throw DbError(QStringLiteral("The record set has no connection to apply its updates to"));
    checkBrowseMode();
    if (!tablePattern().match(table).hasMatch()) throw DbError(QStringLiteral("'%1' is not a table name").arg(table));

    struct Change {
        UpdateKind kind;
        int index; // into m_deleted for deletes, m_rows otherwise
        Built built;
        bool ok = false;
        QString error;
    };
    // Every statement is built before the first is sent, so an exception from build() leaves the
    // database untouched. Deletes come first, which frees their key values for inserts in the same
    // run.
    std::vector<Change> changes;
    for (int i = 0; i < int(m_deleted.size()); ++i)
        if (auto b = build(table, m_deleted[i], UpdateKind::Delete))
            changes.push_back({UpdateKind::Delete, i, *b, false, {}});
    std::vector<int> unchangedModified;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = m_rows[i];
        if (r.status == Row::Unmodified) continue;
        const UpdateKind kind = r.status == Row::Inserted ? UpdateKind::Insert : UpdateKind::Modify;
        if (auto b = build(table, r, kind))
            changes.push_back({kind, i, *b, false, {}});
        else
            unchangedModified.push_back(i);
    }

    if (!changes.empty()) {
        // Inside a caller's transaction the commit is left to the caller, though the rows below
        // are marked as stored already. A single change in a transaction of its own needs no
        // savepoint, because its failure rolls the whole transaction back.
        const bool ownTransaction = !m_db->inTransaction();
        // Savepoints keep one failed row from undoing (or, on some servers, blocking) the others.
        const bool savepoints = !ownTransaction || changes.size() > 1;
        const bool release = m_db->backend() != Backend::Oracle;
        std::optional<Transaction> tx;
        if (ownTransaction) tx.emplace(*m_db);
        for (auto &c : changes) {
            if (savepoints) Query(*m_db, kSavepoint).exec();
            c.ok = executeOne(c.built, c.kind, &c.error);
            if (savepoints) {
                if (!c.ok) Query(*m_db, kRollbackToSavepoint).exec();
                // Rolling back to a savepoint does not remove it, so the release follows failed
                // changes too.
                if (release) Query(*m_db, kReleaseSavepoint).exec();
            }
        }
        // If the commit throws, the bookkeeping below is skipped and the changes stay pending.
        if (tx) {
            const bool anyOk = std::any_of(changes.begin(), changes.end(), [](const Change &c) { return c.ok; });
            if (anyOk) tx->commit(); // otherwise the transaction rolls back
        }
    }

    // Rows sent become rows as read; failed ones keep their change.
    std::vector<ReconcileError> errors;
    std::vector<int> deletedDone;
    for (const auto &c : changes) {
        if (!c.ok) {
            ReconcileError e;
            e.kind = c.kind;
            e.message = c.error;
            e.statement = c.built.sql;
            // A failed delete reports the values as read, the others the values that were to be
            // written.
            e.values = c.kind == UpdateKind::Delete ? m_deleted[c.index].original : m_rows[c.index].current;
            errors.push_back(std::move(e));
            continue;
        }
        if (c.kind == UpdateKind::Delete) {
            deletedDone.push_back(c.index);
        } else {
            Row &r = m_rows[c.index];
            r.original = r.current;
            r.status = Row::Unmodified;
        }
    }
    // These rows were marked Modified but had nothing to write, so they are settled without a
    // statement.
    for (int i : unchangedModified) {
        m_rows[i].original = m_rows[i].current;
        m_rows[i].status = Row::Unmodified;
    }
    // Highest index first, so that an erase does not shift those still to come: for 1 and 3, erase
    // 3, then 1.
    std::sort(deletedDone.rbegin(), deletedDone.rend());
    for (int i : deletedDone) m_deleted.erase(m_deleted.begin() + i);

    // Runs even when some changes failed, and before the errors are reported.
    if (afterApplyUpdates) afterApplyUpdates(*this);
    for (const auto &e : errors) {
        // Without a handler the first error is thrown, after the rows that succeeded have been
        // marked as stored.
        if (onReconcileError)
            onReconcileError(*this, e);
        else
            throw DbError(e.message);
    }
    return int(errors.size());
}

} // namespace cf
