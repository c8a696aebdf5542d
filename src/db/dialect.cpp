/*
 * Supplies the statement texts that differ between Oracle and SQLite and adapts Oracle-style texts
 * for SQLite. Dialect::create picks the class for a backend; callers take session, stamp and save
 * texts from its getters and pass other statements through translate(). On Oracle translate() is
 * the inherited identity. On SQLite it first looks for a fixed plan text stored by setSqlitePlan,
 * then lets replaceToken swap host calls for TORVA_ functions. The plan table is shared by the
 * whole process and has no lock, so registration has to end before several threads translate.
 */
#include "db/dialect.h"

#include "db/errors.h"

#include <QHash>
#include <QRegularExpression>

namespace cf {

namespace {

// Registered while the program starts (statement texts are constants), read afterwards.
QHash<QString, QString> &sqlitePlans()
{
    // Built on the first call, so a static initializer in another source file can register a plan
    // whatever the initialization order.
    static QHash<QString, QString> plans;
    return plans;
}

// One PL/SQL block, so both updates travel in a single call. The first touches rows already marked
// IMPRIMIU = 1; when it finds none, the second sets that mark. A first print therefore sets
// IMPRIMIU and the next one SEGUNDA_VIA. Reversing the updates would count a first print as a
// second copy. Only the first four characters of CRACHA are compared, so 1234A and 1234B reach the
// same rows.
const QStringList kSecondCopyOracle = {
    QStringLiteral("BEGIN"),
    QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE"),
    QStringLiteral("SET SEGUNDA_VIA = 1,"),
    QStringLiteral("USUARIO_SEGUNDA_VIA = TRIM(USER) ,"),
    QStringLiteral("PROCEDENCIA_IMP_SEGUNDA_VIA = PROCEDENCIA_FINAL ,"),
    QStringLiteral("PROCEDENCIA_IMP_SEGUNDA_VIA_B = PROCEDENCIA_FINAL_B ,"),
    QStringLiteral("DATA_IMP_SEGUNDA_VIA          = SYSDATE"),
    QStringLiteral("WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4)"),
    QStringLiteral("AND DATA_ABATE     = :DATA_ABATE"),
    QStringLiteral("AND CODIGO_EMPRESA = :CODIGO_EMPRESA"),
    QStringLiteral("AND NVL(IMPRIMIU,0) = 1;"),
    QStringLiteral("IF SQL%NOTFOUND THEN"),
    QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE"),
    QStringLiteral("SET IMPRIMIU = 1 ,"),
    QStringLiteral("PROCEDENCIA_IMPRESSAO  = PROCEDENCIA_FINAL ,"),
    QStringLiteral("PROCEDENCIA_IMPRESSAO_B  = PROCEDENCIA_FINAL_B"),
    QStringLiteral("WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4)"),
    QStringLiteral("AND DATA_ABATE     = :DATA_ABATE"),
    QStringLiteral("AND CODIGO_EMPRESA = :CODIGO_EMPRESA;"),
    QStringLiteral("END IF;"),
    QStringLiteral("END;"),
};

QString quotedPassword(const QString &password)
{
    // A double quote would end the quoted password early and leave the rest to be read as SQL. The
    // exception leaves setRole before any text is built.
    if (password.contains(u'"') || password.contains(QChar(0)))
        throw DbError(QStringLiteral("The role password contains a character that cannot be sent safely (\")"));
    return u'"' + password + u'"';
}

class OracleDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::Oracle; }
    QString setRole(const QString &pw) const override
    {
        return QStringLiteral("SET ROLE TORVA_USER IDENTIFIED BY ") + quotedPassword(pw);
    }
    QString setNls() const override { return QStringLiteral("BEGIN TORVA.SET_NLS_PARAMETERS; END;"); }
    QString setEmpresa() const override { return QStringLiteral("BEGIN TORVA.PKG_TORVA.SET_EMPRESA(:empresa); END;"); }
    QString layoutStamp() const override
    {
        return QStringLiteral(" begin \n   torva_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ");
    }
    QString insertOccurrence() const override
    {
        return QStringList{QStringLiteral("BEGIN "),
                           QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA"),
                           QStringLiteral("    (ID_REGISTRO_ABATE_OCORRENCIA, "),
                           QStringLiteral("     ID_REGISTRO_ABATE, "),
                           QStringLiteral("     ID_OCORRENCIA_QUALIDADE, "),
                           QStringLiteral("     BANDA)"),
                           QStringLiteral("  VALUES "),
                           QStringLiteral("    (TORVA_PEC.SQ_REGISTRO_ABATE_OCORRENCIA.NEXTVAL, "),
                           QStringLiteral("     :ID_REGISTRO_ABATE, "),
                           QStringLiteral("     :ID_OCORRENCIA_QUALIDADE, "),
                           QStringLiteral("     :BANDA);"),
                           QStringLiteral("END;")}
            .join(u'\n');
    }
    // Joined into one list entry, so a caller that sends the entries one by one sends the whole
    // block once.
    QStringList secondCopy() const override { return {kSecondCopyOracle.join(u'\n')}; }
    // The lot's row, locked until commit or rollback: saves of one lot wait for each other, and the
    // weighing choice after it sees what the stations before committed. Needs only SELECT on the lot.
    QString saveLock() const override { return sql::lockLot; }
};

// Replaces a word-bounded token outside literals, quoted names and comments.
QString replaceToken(const QString &sql, const QRegularExpression &token, const QString &with)
{
    QString out;
    // plainStart is where the text not yet copied to out begins; everything before it is already
    // there.
    qsizetype i = 0, n = sql.size(), plainStart = 0;
    // Each plain run is searched on its own, so a token cannot match across a quoted part or a
    // comment.
    auto flushPlain = [&](qsizetype end) {
        QString part = sql.mid(plainStart, end - plainStart);
        part.replace(token, with);
        out += part;
    };
    while (i < n) {
        const QChar c = sql[i];
        qsizetype skipEnd = -1;
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    // A doubled quote is an escaped one and does not end the literal: 'a''SYSDATE'
                    // is skipped as a whole.
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at n, and qMin keeps the end inside the text; the rest is
            // then copied unchanged.
            skipEnd = qMin(n, j + 1);
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // Stops before the newline, which goes to the next plain run.
            qsizetype j = i;
            while (j < n && sql[j] != u'\n') ++j;
            skipEnd = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            skipEnd = e < 0 ? n : e + 2;
        }
        // skipEnd lies beyond i in every skipped case, so the loop moves on.
        if (skipEnd >= 0) {
            flushPlain(i);
            out += sql.mid(i, skipEnd - i);
            i = plainStart = skipEnd;
        } else {
            ++i;
        }
    }
    // Copies the last plain run; a text without quotes or comments is handled by this call alone.
    flushPlain(n);
    return out;
}

// Its texts call TORVA_ functions and NVL, which the connection has to provide before they can be
// prepared. saveLock stays at the inherited empty text, as the transaction holds the write lock.
class SqliteDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::SQLite; }
    QString setRole(const QString &) const override { return {}; }
    QString setNls() const override { return {}; }
    QString setEmpresa() const override { return QStringLiteral("SELECT TORVA_SET_EMPRESA(:empresa)"); }
    // Transactions begin IMMEDIATE: one writer at a time on the whole store.
    QString rowLock() const override { return {}; }
    QString layoutStamp() const override
    {
        return QStringLiteral(
            "UPDATE TORVA_VEN.LAYOUT_EXP SET DATA_UTILIZACAO = TORVA_SYSDATE() WHERE ID_LAYOUT_EXP = :id_layout_exp");
    }
    QString insertOccurrence() const override
    {
        // With no sequence to draw from, the key is sent as NULL; SQLite then assigns one if the
        // column is an INTEGER PRIMARY KEY.
        return QStringLiteral(
            "INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA (ID_REGISTRO_ABATE_OCORRENCIA, ID_REGISTRO_ABATE, "
            "ID_OCORRENCIA_QUALIDADE, BANDA) VALUES (NULL, :ID_REGISTRO_ABATE, :ID_OCORRENCIA_QUALIDADE, :BANDA)");
    }
    QStringList secondCopy() const override
    {
        // The same conditions and assignments as the Oracle block; a change to one belongs in the
        // other too. The IF of the block becomes the caller's test on the changed row count.
        return {
            QStringLiteral(
                "UPDATE TORVA_PEC.REGISTRO_ABATE SET SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = TRIM(TORVA_USER()), "
                "PROCEDENCIA_IMP_SEGUNDA_VIA = PROCEDENCIA_FINAL, PROCEDENCIA_IMP_SEGUNDA_VIA_B = PROCEDENCIA_FINAL_B, "
                "DATA_IMP_SEGUNDA_VIA = TORVA_SYSDATE() WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4) "
                "AND DATA_ABATE = :DATA_ABATE AND CODIGO_EMPRESA = :CODIGO_EMPRESA AND NVL(IMPRIMIU,0) = 1"),
            QStringLiteral(
                "UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1, PROCEDENCIA_IMPRESSAO = PROCEDENCIA_FINAL, "
                "PROCEDENCIA_IMPRESSAO_B = PROCEDENCIA_FINAL_B WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4) "
                "AND DATA_ABATE = :DATA_ABATE AND CODIGO_EMPRESA = :CODIGO_EMPRESA")};
    }
    QString translate(const QString &sql) const override
    {
        // An existing () is part of the match; otherwise Get_Empresa() would turn into
        // TORVA_GET_EMPRESA()().
        static const QRegularExpression getEmpresa(
            QStringLiteral(R"(\bTORVA\s*\.\s*PKG_TORVA\s*\.\s*GET_EMPRESA\b(\s*\(\s*\))?)"),
            QRegularExpression::CaseInsensitiveOption);
        // The lookbehind refuses a name part or a qualified name: TORVA_SYSDATE() and T.SYSDATE
        // stay as they are, so translating a text twice changes nothing more.
        static const QRegularExpression sysdate(QStringLiteral(R"((?<![\w.])SYSDATE\b)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QHash<QString, QString> &plans = sqlitePlans();
        // The lookup needs the exact text, blanks included. It comes before the quick test below
        // because a text without host calls may have a plan too. The plan text is translated in
        // turn, so it may itself use SYSDATE.
        if (const auto it = plans.constFind(sql); it != plans.constEnd()) return translate(*it);
        // Spares most texts the scan. A hit inside a literal does no harm, since replaceToken
        // skips it.
        if (!sql.contains(QLatin1String("SYSDATE"), Qt::CaseInsensitive) &&
            !sql.contains(QLatin1String("PKG_TORVA"), Qt::CaseInsensitive))
            return sql;
        QString out = replaceToken(sql, getEmpresa, QStringLiteral("TORVA_GET_EMPRESA()"));
        return replaceToken(out, sysdate, QStringLiteral("TORVA_SYSDATE()"));
    }
};

} // namespace

void setSqlitePlan(const QString &text, const QString &sqliteText)
{
    // An entry equal to its own key would make translate() call itself without end; for the same
    // reason plans must not lead back to each other. A later registration of the same text
    // replaces the earlier one.
    if (text != sqliteText) sqlitePlans().insert(text, sqliteText);
}

Statements Dialect::statements() const
{
    // rowLock and likeNoEscape are left out because they are suffixes, not statements.
    Statements out;
    const auto add = [&](const char *name, const QString &text) {
        if (!text.isEmpty()) out.push_back({QStringLiteral("Dialect::") + QLatin1String(name), text});
    };
    add("setRole", setRole(QStringLiteral("senha")));
    add("roleChallenge", roleChallenge());
    add("setNls", setNls());
    add("setEmpresa", setEmpresa());
    add("layoutStamp", layoutStamp());
    add("insertOccurrence", insertOccurrence());
    // Gives one entry on Oracle and two of the same name on SQLite, so names are not unique keys.
    for (const QString &text : secondCopy()) add("secondCopy", text);
    add("saveLock", saveLock());
    return out;
}

std::unique_ptr<Dialect> createPostgresDialect(); // postgres_dialect.cpp

std::unique_ptr<Dialect> Dialect::create(Backend backend)
{
    switch (backend) {
    case Backend::SQLite: return std::make_unique<SqliteDialect>();
    case Backend::PostgreSQL: return createPostgresDialect();
    case Backend::Oracle: break;
    }
    // Reached for Oracle and for a value outside the enumeration. Having no default label lets a
    // compiler warn when a new backend is not handled.
    return std::make_unique<OracleDialect>();
}

} // namespace cf
