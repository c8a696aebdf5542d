#include "db/query.h"

#include "db/dialect.h"
#include "db/pq_runtime.h"
#include "db/sqlparams.h"
#include "shell/stage_trace.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace cf {

QString formatGeneral(double value, QChar decimalPoint)
{
    if (std::isnan(value) || std::isinf(value)) return QString::number(value);
    QString s = QString::number(value, 'g', 15);
    if (s.contains(u'e')) {
        // Plain digits for large or tiny values, as the general format of the plant's system writes them.
        s = QString::number(value, 'f', 15);
        if (s.contains(u'.')) {
            while (s.endsWith(u'0')) s.chop(1);
            if (s.endsWith(u'.')) s.chop(1);
        }
    }
    if (decimalPoint != u'.') s.replace(u'.', decimalPoint);
    return s;
}

QString Field::asString() const
{
    if (isNull()) return {};
    switch (m_value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return formatGeneral(m_value.toDouble(), QLocale::system().decimalPoint().at(0));
    case QMetaType::QDateTime: {
        const QDateTime dt = m_value.toDateTime();
        if (dt.time() == QTime(0, 0)) return dt.toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    default: return m_value.toString();
    }
}

double Field::asFloat() const
{
    if (isNull()) return 0;
    if (m_value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = m_value.toString().trimmed().toDouble(&ok);
        if (!ok) throw DbError(QStringLiteral("'%1' is not a valid floating point value").arg(m_value.toString()));
        return d;
    }
    return m_value.toDouble();
}

qint64 Field::asInteger() const
{
    if (isNull()) return 0;
    switch (m_value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return qint64(std::llround(m_value.toDouble()));
    case QMetaType::QString: {
        bool ok = false;
        const QString t = m_value.toString().trimmed();
        const qint64 v = t.toLongLong(&ok);
        if (ok) return v;
        const double d = t.toDouble(&ok);
        if (!ok) throw DbError(QStringLiteral("'%1' is not a valid integer value").arg(t));
        return qint64(std::llround(d));
    }
    default: return m_value.toLongLong();
    }
}

QDateTime Field::asDateTime() const
{
    if (isNull()) return {};
    if (m_value.typeId() == QMetaType::QDateTime) return m_value.toDateTime();
    if (m_value.typeId() == QMetaType::QDate) return QDateTime(m_value.toDate(), QTime(0, 0));
    const QDateTime dt = fromStorageText(m_value.toString());
    if (!dt.isValid()) throw DbError(QStringLiteral("'%1' is not a valid date and time").arg(m_value.toString()));
    return dt;
}

Query::Query(Database &db) : m_db(db) {}

Query::Query(Database &db, const QString &sql) : m_db(db) { setSql(sql); }

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    close();
    m_sql = sql;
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
    m_params = std::move(params);
}

bool Query::hasParam(const QString &name) const
{
    for (const auto &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

Param &Query::param(const QString &name)
{
    for (auto &p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return p;
    throw DbError(QStringLiteral("Parameter '%1' not found").arg(name));
}

Query &Query::bind(const QString &name, const QVariant &value, DataType type)
{
    Param &p = param(name);
    p.type = type;
    p.value = value;
    p.secret = false;
    return *this;
}

Query &Query::setSecretString(const QString &name, const QString &value)
{
    bind(name, value, DataType::String);
    param(name).secret = true;
    return *this;
}

void Query::close()
{
    m_open = false;
    m_names.clear();
    m_driverNames.clear();
    m_kinds.clear();
    m_required.clear();
    m_rows.clear();
    m_row = 0;
    m_rowsAffected = 0;
}

namespace {

// Value handed to the driver for one parameter.
QVariant driverValue(const Param &p, Backend backend)
{
    const QVariant &v = p.value;
    if (v.isNull() || !v.isValid()) return QVariant();
    switch (p.type) {
    case DataType::String: {
        const QString s = v.toString();
        return s.isEmpty() ? QVariant() : QVariant(s); // the plant's server treats '' as null
    }
    case DataType::Float:
    case DataType::Currency:
    case DataType::Bcd: return v.toDouble();
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::Word:
    case DataType::LargeInt: return v.toLongLong();
    case DataType::Boolean: return v.toBool() ? 1 : 0;
    case DataType::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (backend == Backend::SQLite || backend == Backend::PostgreSQL) return toStorageText(d);
        return QDateTime(d, QTime(0, 0));
    }
    case DataType::DateTime:
    case DataType::Time: {
        const QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        // QPSQL would send a date-time converted to UTC, shifted by the session's time zone on
        // the server: date-times travel as plain local text instead, as on the plant's server.
        if (backend == Backend::SQLite || backend == Backend::PostgreSQL) return toStorageText(dt);
        return dt;
    }
    case DataType::Unknown: break;
    }
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) return QVariant();
    if (backend == Backend::SQLite || backend == Backend::PostgreSQL) {
        if (v.typeId() == QMetaType::QDateTime) return toStorageText(v.toDateTime());
        if (v.typeId() == QMetaType::QDate) return toStorageText(v.toDate());
    }
    return v;
}

// PostgreSQL placeholder for a parameter: numbers and dates carry their type, as bound values
// do on the plant's server (an untyped one would take whatever type the first use suggests).
// Text parameters stay untyped, so that they take the type of what they are compared with, as
// bound texts do on the plant's server; where nothing gives them one (":X IS NULL") they are text.
QString postgresPlaceholder(int position, DataType type, bool typeless)
{
    const QString p = QStringLiteral("$%1").arg(position);
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::Word:
    case DataType::LargeInt:
    case DataType::Boolean:
    case DataType::Float:
    case DataType::Currency:
    case DataType::Bcd: return p + QStringLiteral("::numeric");
    case DataType::Date:
    case DataType::Time:
    case DataType::DateTime: return p + QStringLiteral("::timestamp");
    case DataType::String:
    case DataType::Unknown: break;
    }
    return typeless ? p + QStringLiteral("::text") : p;
}

// True when the marker ending at `end` is the operand of IS [NOT] NULL, which gives it no type.
bool isNullTest(const QString &sql, qsizetype end)
{
    static const QRegularExpression isNull(QStringLiteral(R"(\s*IS\s+(NOT\s+)?NULL\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return isNull.match(sql, end, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

// Qt's prepare (QSQLITE, QPSQL, QODBC) turns every "?" outside quotes into a placeholder and takes
// an apostrophe in a comment for the start of a literal, so a later '?' literal would change;
// comments lose those characters, which mean nothing there.
QString neutraliseComments(const QString &sql)
{
    QString out = sql;
    const qsizetype n = out.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = out[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (out[j] == c) {
                    if (j + 1 < n && out[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        qsizetype end = -1;
        if (c == u'-' && i + 1 < n && out[i + 1] == u'-') {
            end = out.indexOf(u'\n', i);
            if (end < 0) end = n;
        } else if (c == u'/' && i + 1 < n && out[i + 1] == u'*') {
            end = out.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
        }
        if (end < 0) {
            ++i;
            continue;
        }
        for (qsizetype k = i; k < end; ++k) {
            const QChar x = out[k];
            if (x == u'\'' || x == u'"' || x == u'`' || x == u'?') out[k] = u' ';
        }
        i = end;
    }
    return out;
}

// Server message without the statement excerpt that PostgreSQL adds ("LINE 1: ..." and its
// caret, the failing query of a routine): statement texts may carry a role password.
QString postgresMessage(const QString &text)
{
    QStringList kept;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (t.startsWith(QLatin1String("LINE ")) || t.startsWith(QLatin1String("QUERY:")) ||
            t.startsWith(QLatin1String("CONTEXT:"))) {
            if (i + 1 < lines.size() && lines[i + 1].trimmed() == QLatin1String("^")) ++i;
            continue;
        }
        if (t == QLatin1String("^")) continue;
        kept << lines[i];
    }
    return kept.join(u'\n').trimmed();
}

// The source table (oid) and column (attribute number) of each column of a PostgreSQL result
// (Qt reports no NOT NULL marks for forward-only results, and no other statement may run on the
// connection while such a result is read).
std::vector<std::pair<quint32, int>> postgresSources(const QSqlQuery &q, int count)
{
    std::vector<std::pair<quint32, int>> out(count, {0u, 0});
    const pq::Api *api = pq::api();
    const void *res = pq::result(q);
    if (!api || !res) return out;
    for (int i = 0; i < count; ++i) out[i] = {api->ftable(res, i), api->ftablecol(res, i)};
    return out;
}

// Runs a statement with its values bound on the protocol level. Qt's driver writes bound values
// into an EXECUTE statement, which the server logs when it fails; a secret must not be there.
// The statement's rows, if any, are not read.
void execPostgresBound(Database &db, const QString &text, const std::vector<QVariant> &values)
{
    const pq::Api *api = pq::api();
    void *conn = pq::connection(db.qt());
    if (!api || !conn) throw DbError(QStringLiteral("The PostgreSQL client library cannot send this statement"));
    std::vector<QByteArray> bytes;
    bytes.reserve(values.size());
    std::vector<const char *> pointers;
    for (const QVariant &v : values) {
        if (v.isNull() || !v.isValid()) {
            pointers.push_back(nullptr);
            continue;
        }
        bytes.push_back(v.toString().toUtf8());
        pointers.push_back(bytes.back().constData());
    }
    void *res = api->execParams(conn, text.toUtf8().constData(), int(pointers.size()), nullptr, pointers.data(),
                                nullptr, nullptr, 0);
    const bool ok = res && pq::succeeded(api->resultStatus(res));
    QString msg, code;
    if (!ok) {
        msg = QString::fromUtf8(res ? api->resultErrorMessage(res) : api->errorMessage(conn)).trimmed();
        if (res) code = QString::fromLatin1(api->resultErrorField(res, pq::kSqlState));
    }
    if (res) api->clear(res);
    if (!ok) {
        db.failStatement(postgresMessage(msg), code);
    }
}

// Field kinds of PostgreSQL results by type: numeric(p,s) follows the mapping rules; a numeric
// without precision, and integers (literals and aggregates only: host tables use numeric), are
// the plant server's NUMBER without precision.
FieldKind kindFromPostgres(const QSqlField &f)
{
    switch (f.typeID()) {
    case 1700: // numeric
        return f.length() > 0 && f.precision() >= 0 ? mapDecimal(int(f.length()), f.precision()) : FieldKind::Bcd;
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return FieldKind::Bcd;
    case 700: // float4
    case 701: // float8
        return FieldKind::Float;
    default: return FieldKind::Unknown;
    }
}

FieldKind kindFromQtField(const QSqlField &f)
{
    switch (f.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort: return FieldKind::Int16;
    case QMetaType::Int:
    case QMetaType::UInt: return FieldKind::Int32;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldKind::Int64;
    case QMetaType::Double:
    case QMetaType::Float:
        // Decimals report their precision and scale (QPSQL: length = precision, precision = scale).
        if (f.length() > 0 && f.precision() >= 0 && f.length() <= 38) return mapDecimal(int(f.length()), f.precision());
        return f.length() > 0 ? FieldKind::Bcd : FieldKind::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: return FieldKind::DateTime;
    case QMetaType::QString: return FieldKind::Text;
    case QMetaType::QByteArray: return FieldKind::Blob;
    default: return FieldKind::Unknown;
    }
}

QVariant normalise(const QVariant &v, FieldKind kind)
{
    if (v.isNull() || !v.isValid()) return QVariant();
    switch (kind) {
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            if (d == std::trunc(d)) return qint64(d);
            return d;
        }
        return v.toLongLong();
    case FieldKind::Float:
    case FieldKind::Bcd: {
        if (v.typeId() == QMetaType::QString) {
            bool ok = false;
            const double d = v.toString().toDouble(&ok);
            return ok ? QVariant(d) : v;
        }
        return v.toDouble();
    }
    case FieldKind::DateTime: {
        if (v.typeId() == QMetaType::QDateTime) return v;
        if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
        const QDateTime dt = fromStorageText(v.toString());
        return dt.isValid() ? QVariant(dt) : v;
    }
    case FieldKind::Text: return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
    default: return v;
    }
}

} // namespace

void Query::exec()
{
    CF_STATEMENT();
    close();
    m_db.ensureOpen();
    const Backend backend = m_db.backend();
    const QString translated = m_db.dialect().translate(m_sql);
    m_db.beforeStatement(m_sql);

    // Markers become the driver's placeholders; values are bound in marker order.
    const auto markers = sqlparams::scan(translated);
    QString text;
    std::vector<QVariant> values;
    bool named = false;
    if (backend == Backend::Oracle && m_db.qt().driverName() == QLatin1String("QOCI")) {
        text = translated;
        named = true;
    } else {
        QStringList distinct;
        text = sqlparams::rewrite(translated, [&](std::size_t, const sqlparams::Marker &m) -> QString {
            const Param &p = param(m.name);
            if (backend == Backend::PostgreSQL) {
                qsizetype idx = -1;
                for (qsizetype k = 0; k < distinct.size(); ++k)
                    if (distinct[k].compare(m.name, Qt::CaseInsensitive) == 0) idx = k;
                if (idx < 0) {
                    distinct << m.name;
                    values.push_back(driverValue(p, backend));
                    idx = distinct.size() - 1;
                }
                return postgresPlaceholder(int(idx + 1), p.type, isNullTest(translated, m.start + m.length));
            }
            values.push_back(driverValue(p, backend));
            return QStringLiteral("?");
        });
    }

    if (!named && !markers.empty()) text = neutraliseComments(text);

    const bool secret = std::any_of(m_params.begin(), m_params.end(), [](const Param &p) { return p.secret; });
    if (secret && backend == Backend::PostgreSQL) {
        execPostgresBound(m_db, text, values);
        return;
    }

    if (const auto &trace = m_db.traceHook(); trace && !named && !secret) trace(text, values);

    // Statements with markers are prepared once per connection and run again with new values;
    // the column description of their results is read once too.
    std::unique_ptr<QSqlQuery> own;
    Database::Prepared *cached = nullptr;
    QSqlQuery *qp = nullptr;
    bool ok = true;
    if (!markers.empty() && !named) {
        cached = m_db.prepared(text);
        if (!cached) {
            auto fresh = std::make_unique<QSqlQuery>(m_db.qt());
            fresh->setForwardOnly(true);
            ok = fresh->prepare(text);
            if (ok)
                cached = &m_db.prepare(text, std::move(fresh));
            else
                own = std::move(fresh);
        }
    }
    if (cached) {
        qp = cached->query.get();
    } else {
        if (!own) {
            own = std::make_unique<QSqlQuery>(m_db.qt());
            own->setForwardOnly(true);
        }
        qp = own.get();
    }
    QSqlQuery &q = *qp;
    if (ok) {
        if (markers.empty()) {
            ok = q.exec(text);
        } else if (cached) {
            for (int i = 0; i < int(values.size()); ++i) q.bindValue(i, values[std::size_t(i)]);
            ok = q.exec();
        } else {
            // Oracle's named markers: prepared on every run.
            ok = q.prepare(text);
            if (ok) {
                for (const auto &p : m_params) q.bindValue(u':' + p.name, driverValue(p, backend));
                ok = q.exec();
            }
        }
    }
    auto drop = [&] {
        // The driver's result goes before the connection may be reopened.
        if (cached)
            m_db.forgetPrepared(text);
        else
            own.reset();
        cached = nullptr;
    };
    if (!ok) {
        const QSqlError e = q.lastError();
        QString msg = e.databaseText().trimmed();
        if (msg.isEmpty()) msg = e.text().trimmed();
        if (backend == Backend::PostgreSQL) msg = postgresMessage(msg);
        drop();
        m_db.failStatement(msg, e.nativeErrorCode());
    }
    m_rowsAffected = q.numRowsAffected();
    if (q.isSelect()) {
        const bool described = cached && cached->described;
        int n = 0;
        std::vector<std::pair<quint32, int>> pgSources;
        if (described) {
            m_names = cached->names;
            m_driverNames = cached->driverNames;
            for (int k : cached->kinds) m_kinds.push_back(FieldKind(k));
            m_required = cached->required;
            n = int(m_names.size());
        } else {
            const QSqlRecord rec = q.record();
            n = rec.count();
            sqlite3_stmt *stmt = nullptr;
            if (backend == Backend::SQLite) {
                const QVariant h = q.result()->handle();
                if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
                    stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
            }
            if (backend == Backend::PostgreSQL) pgSources = postgresSources(q, rec.count());
            QStringList seen;
            for (int i = 0; i < rec.count(); ++i) {
                // Upper-case names; a repeated name gets "_1", "_2", ... as the plant's data layer names it.
                const QString base = rec.fieldName(i).toUpper();
                QString name = base;
                for (int k = 1; seen.contains(name); ++k) name = base + u'_' + QString::number(k);
                seen << name;
                m_names << name;
                // Qt's SQLite driver drops double quotes from names; the statement has the real one.
                const char *real = stmt ? sqlite3_column_name(stmt, i) : nullptr;
                m_driverNames << (real ? QString::fromUtf8(real) : rec.fieldName(i));
                FieldKind kind = FieldKind::Unknown;
                if (stmt) {
                    const char *decl = sqlite3_column_decltype(stmt, i);
                    kind = decl ? kindFromDeclaredType(QString::fromUtf8(decl)) : FieldKind::Unknown;
                    if (decl && kind == FieldKind::Unknown) kind = FieldKind::Text;
                } else {
                    if (backend == Backend::PostgreSQL) kind = kindFromPostgres(rec.field(i));
                    if (kind == FieldKind::Unknown) kind = kindFromQtField(rec.field(i));
                }
                m_kinds.push_back(kind);
                bool required = false;
                if (stmt) {
                    const char *dbName = sqlite3_column_database_name(stmt, i);
                    const char *table = sqlite3_column_table_name(stmt, i);
                    const char *column = sqlite3_column_origin_name(stmt, i);
                    int notNull = 0;
                    if (dbName && table && column &&
                        sqlite3_table_column_metadata(sqlite3_db_handle(stmt), dbName, table, column, nullptr, nullptr,
                                                      &notNull, nullptr, nullptr) == SQLITE_OK)
                        required = notNull != 0;
                } else {
                    required = rec.field(i).requiredStatus() == QSqlField::Required;
                }
                m_required.push_back(required);
            }
        }
        // Kinds as described; expression columns of the embedded store are judged below by their values.
        std::vector<FieldKind> declared = m_kinds;
        while (q.next()) {
            std::vector<QVariant> row(n);
            for (int i = 0; i < n; ++i) row[i] = q.value(i);
            m_rows.push_back(std::move(row));
        }
        if (q.lastError().isValid()) {
            const QSqlError e = q.lastError();
            drop();
            m_db.failStatement(backend == Backend::PostgreSQL ? postgresMessage(e.text()) : e.text(),
                               e.nativeErrorCode());
        }
        // Expression columns of the embedded store carry no declared type: judge by their values.
        for (int i = 0; i < n; ++i) {
            if (m_kinds[i] != FieldKind::Unknown) continue;
            FieldKind k = FieldKind::Text;
            for (const auto &row : m_rows) {
                const QVariant &v = row[i];
                if (v.isNull()) continue;
                const int t = v.typeId();
                if (t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double)
                    k = FieldKind::Bcd;
                else if (t == QMetaType::QByteArray)
                    k = FieldKind::Blob;
                else
                    k = FieldKind::Text;
                break;
            }
            m_kinds[i] = k;
        }
        for (auto &row : m_rows)
            for (int i = 0; i < n; ++i) row[i] = normalise(row[i], m_kinds[i]);
        m_open = true;
        if (!pgSources.empty()) {
            q.finish(); // the result is read: the connection may answer the catalog now
            const std::vector<bool> notNull = m_db.postgresNotNull(pgSources);
            for (int i = 0; i < n; ++i) m_required[i] = m_required[i] || notNull[i];
        }
        if (cached && !described) {
            cached->names = m_names;
            cached->driverNames = m_driverNames;
            for (FieldKind k : declared) cached->kinds.push_back(int(k));
            cached->required = m_required;
            cached->described = true;
        }
    }
    q.finish();
}

int Query::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Field Query::field(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return field(i);
}

Field Query::field(int index) const
{
    if (index < 0 || index >= m_names.size()) throw DbError(QStringLiteral("Field index %1 out of range").arg(index));
    if (eof()) return Field(m_names[index], m_kinds[index], QVariant());
    return Field(m_names[index], m_kinds[index], m_rows[m_row][index]);
}

} // namespace cf
