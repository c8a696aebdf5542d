#include "db/dialect.h"

#include "db/errors.h"

#include <QRegularExpression>

namespace cf {

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

// End of the string literal, quoted name or comment that starts at i; -1 when none starts there.
qsizetype skipOpaque(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        const qsizetype e = s.indexOf(u'\n', i);
        return e < 0 ? n : e;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
        return e < 0 ? n : e + 2;
    }
    return -1;
}

// DECODE(expr, search1, result1, ..., default) becomes a CASE: the searches and the results are two
// independent type families, which no function signature can express on this server.
QString rewriteDecode(const QString &s)
{
    if (!s.contains(QLatin1String("DECODE"), Qt::CaseInsensitive)) return s;
    QString out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype opaque = skipOpaque(s, i);
        if (opaque >= 0) {
            out += QStringView(s).mid(i, opaque - i);
            i = opaque;
            continue;
        }
        const bool wordStart = i == 0 || (!isWordChar(s[i - 1]) && s[i - 1] != u'.');
        if (wordStart && QStringView(s).mid(i, 6).compare(QLatin1String("DECODE"), Qt::CaseInsensitive) == 0 &&
            (i + 6 == n || !isWordChar(s[i + 6]))) {
            qsizetype j = i + 6;
            while (j < n && s[j].isSpace()) ++j;
            if (j < n && s[j] == u'(') {
                QStringList args;
                qsizetype start = j + 1, k = j + 1;
                int depth = 0;
                while (k < n) {
                    const qsizetype e = skipOpaque(s, k);
                    if (e >= 0) {
                        k = e;
                        continue;
                    }
                    const QChar c = s[k];
                    if (c == u'(')
                        ++depth;
                    else if (c == u')') {
                        if (depth == 0) break;
                        --depth;
                    } else if (c == u',' && depth == 0) {
                        args << s.mid(start, k - start);
                        start = k + 1;
                    }
                    ++k;
                }
                if (k < n) {
                    args << s.mid(start, k - start);
                    if (args.size() >= 3) {
                        for (QString &a : args) a = rewriteDecode(a).trimmed();
                        QString c = QStringLiteral("(CASE");
                        qsizetype a = 1;
                        for (; a + 1 < args.size(); a += 2)
                            c += QStringLiteral(" WHEN (%1) IS NOT DISTINCT FROM (%2) THEN %3")
                                     .arg(args[0], args[a], args[a + 1]);
                        if (a < args.size()) c += QStringLiteral(" ELSE ") + args[a];
                        c += QStringLiteral(" END)");
                        out += c;
                        i = k + 1;
                        continue;
                    }
                }
            }
        }
        out += s[i];
        ++i;
    }
    return out;
}

bool isWordAt(const QString &s, qsizetype i, QLatin1String word)
{
    const qsizetype n = s.size(), w = word.size();
    if (i + w > n || QStringView(s).mid(i, w).compare(word, Qt::CaseInsensitive) != 0) return false;
    return (i == 0 || (!isWordChar(s[i - 1]) && s[i - 1] != u'.')) && (i + w == n || !isWordChar(s[i + w]));
}

// Position of the next character that is not a blank or a comment.
qsizetype skipBlanks(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        if (s[i] == u'-' || s[i] == u'/') {
            const qsizetype e = skipOpaque(s, i);
            if (e >= 0) {
                i = e;
                continue;
            }
        }
        break;
    }
    return i;
}

// The word (identifier) at i, or empty.
QString wordAt(const QString &s, qsizetype i)
{
    qsizetype j = i;
    while (j < s.size() && isWordChar(s[j])) ++j;
    return s.mid(i, j - i);
}

// A subquery in FROM or JOIN may go without a name on the plant's server; here it needs one.
QString nameSubqueries(const QString &s)
{
    if (!s.contains(u'(')) return s;
    static const QStringList notAlias = {
        QStringLiteral("WHERE"),     QStringLiteral("GROUP"),     QStringLiteral("ORDER"),  QStringLiteral("HAVING"),
        QStringLiteral("UNION"),     QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"), QStringLiteral("MINUS"),
        QStringLiteral("CONNECT"),   QStringLiteral("START"),     QStringLiteral("FOR"),    QStringLiteral("LIMIT"),
        QStringLiteral("OFFSET"),    QStringLiteral("FETCH"),     QStringLiteral("JOIN"),   QStringLiteral("INNER"),
        QStringLiteral("LEFT"),      QStringLiteral("RIGHT"),     QStringLiteral("FULL"),   QStringLiteral("CROSS"),
        QStringLiteral("NATURAL"),   QStringLiteral("ON"),        QStringLiteral("USING"),  QStringLiteral("WINDOW"),
        QStringLiteral("RETURNING"),
    };
    QString out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    int counter = 0;
    while (i < n) {
        const qsizetype opaque = skipOpaque(s, i);
        if (opaque >= 0) {
            out += QStringView(s).mid(i, opaque - i);
            i = opaque;
            continue;
        }
        const bool from = isWordAt(s, i, QLatin1String("FROM"));
        if (from || isWordAt(s, i, QLatin1String("JOIN"))) {
            const qsizetype open = skipBlanks(s, i + 4);
            if (open < n && s[open] == u'(') {
                const qsizetype first = skipBlanks(s, open + 1);
                if (isWordAt(s, first, QLatin1String("SELECT")) || isWordAt(s, first, QLatin1String("WITH"))) {
                    qsizetype k = open + 1;
                    int depth = 0;
                    while (k < n) {
                        const qsizetype e = skipOpaque(s, k);
                        if (e >= 0) {
                            k = e;
                            continue;
                        }
                        if (s[k] == u'(')
                            ++depth;
                        else if (s[k] == u')') {
                            if (depth == 0) break;
                            --depth;
                        }
                        ++k;
                    }
                    if (k < n) {
                        out += s.mid(i, open + 1 - i);
                        out += nameSubqueries(s.mid(open + 1, k - open - 1));
                        out += u')';
                        const qsizetype next = skipBlanks(s, k + 1);
                        const QString word = next < n ? wordAt(s, next) : QString();
                        const bool named =
                            next < n && (s[next] == u'"' || (!word.isEmpty() && !s[next].isDigit() &&
                                                             !notAlias.contains(word, Qt::CaseInsensitive)));
                        if (!named) out += QStringLiteral(" cf_sub%1").arg(++counter);
                        i = k + 1;
                        continue;
                    }
                }
            }
        }
        out += s[i];
        ++i;
    }
    return out;
}

// Names the plant's server folds to upper case are folded to lower case here: a quoted name
// written in upper case ("NUMERO_LOTE") means the same column as the unquoted name.
QString foldQuotedName(const QString &quoted)
{
    static const QRegularExpression upperName(QStringLiteral("^\"[A-Z][A-Z0-9_$#]*\"$"));
    return upperName.match(quoted).hasMatch() ? quoted.toLower() : quoted;
}

QString translatePlain(QString text)
{
    static const QRegularExpression getEmpresa(
        QStringLiteral(R"(\bTORVA\s*\.\s*PKG_TORVA\s*\.\s*GET_EMPRESA\b(\s*\(\s*\))?)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sysdate(QStringLiteral(R"((?<![\w.$#:])SYSDATE\b(?!\s*\())"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression user(QStringLiteral(R"((?<![\w.$#:])USER\b(?!\s*\())"),
                                         QRegularExpression::CaseInsensitiveOption);
    text.replace(getEmpresa, QStringLiteral("torva.pkg_torva_get_empresa()"));
    text.replace(sysdate, QStringLiteral("oracle.sysdate()"));
    text.replace(user, QStringLiteral("oracle.\"user\"()"));
    return text;
}

class PostgresDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::PostgreSQL; }
    // The server has no role passwords: the session answers the server's one-time nonce with an
    // HMAC under the key derived from the password (role_set_up.cpp), and oracle.set_role checks it
    // and enables the role. Neither the password nor a reusable answer reaches the server's log.
    QString setRole(const QString &) const override
    {
        return QStringLiteral("SELECT oracle.set_role('torva_user', :%1)").arg(roleProofParam());
    }
    QString roleChallenge() const override
    {
        return QStringLiteral("SELECT NONCE, SALT, ROUNDS FROM oracle.role_challenge('torva_user')");
    }
    QString setNls() const override { return QStringLiteral("SELECT torva.set_nls_parameters()"); }
    QString setEmpresa() const override { return QStringLiteral("SELECT torva.pkg_torva_set_empresa(:empresa)"); }
    QString likeNoEscape() const override { return QStringLiteral(" ESCAPE ''"); }
    // The plant server's lock: the lot's row, held until commit or rollback; the statements after
    // it read what the stations that held it before committed (READ COMMITTED, as there).
    QString saveLock() const override { return sql::lockLot; }
    QString layoutStamp() const override
    {
        return QStringLiteral("SELECT torva_ven.pkg_layout_exp_setar_data_utilizacao(:id_layout_exp)");
    }
    QString insertOccurrence() const override
    {
        return QStringLiteral(
            "INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA (ID_REGISTRO_ABATE_OCORRENCIA, ID_REGISTRO_ABATE, "
            "ID_OCORRENCIA_QUALIDADE, BANDA) VALUES (nextval('torva_pec.sq_registro_abate_ocorrencia'), "
            ":ID_REGISTRO_ABATE, :ID_OCORRENCIA_QUALIDADE, :BANDA)");
    }
    QStringList secondCopy() const override
    {
        return {
            QStringLiteral(
                "UPDATE TORVA_PEC.REGISTRO_ABATE SET SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = TRIM(oracle.\"user\"()), "
                "PROCEDENCIA_IMP_SEGUNDA_VIA = PROCEDENCIA_FINAL, PROCEDENCIA_IMP_SEGUNDA_VIA_B = PROCEDENCIA_FINAL_B, "
                "DATA_IMP_SEGUNDA_VIA = oracle.sysdate() WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4) "
                "AND DATA_ABATE = :DATA_ABATE AND CODIGO_EMPRESA = :CODIGO_EMPRESA AND NVL(IMPRIMIU,0) = 1"),
            QStringLiteral(
                "UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1, PROCEDENCIA_IMPRESSAO = PROCEDENCIA_FINAL, "
                "PROCEDENCIA_IMPRESSAO_B = PROCEDENCIA_FINAL_B WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4) "
                "AND DATA_ABATE = :DATA_ABATE AND CODIGO_EMPRESA = :CODIGO_EMPRESA")};
    }

    // Oracle spellings: the company function without parentheses, SYSDATE, USER (the login user,
    // not the enabled role), DECODE, unnamed subqueries, and upper-case quoted names. DUAL, NVL, SUBSTR, INSTR, TO_CHAR
    // and TRUNC are objects of the oracle schema, first in every session's search path.
    QString translate(const QString &sql) const override
    {
        const QString s = nameSubqueries(rewriteDecode(sql));
        QString out;
        out.reserve(s.size() + 16);
        const qsizetype n = s.size();
        qsizetype i = 0, plainStart = 0;
        while (i < n) {
            const qsizetype e = skipOpaque(s, i);
            if (e < 0) {
                ++i;
                continue;
            }
            out += translatePlain(s.mid(plainStart, i - plainStart));
            const QString opaque = s.mid(i, e - i);
            out += opaque.startsWith(u'"') ? foldQuotedName(opaque) : opaque;
            i = plainStart = e;
        }
        out += translatePlain(s.mid(plainStart));
        return out;
    }
};

} // namespace

std::unique_ptr<Dialect> createPostgresDialect() { return std::make_unique<PostgresDialect>(); }

} // namespace cf
