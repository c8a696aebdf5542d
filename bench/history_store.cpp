#include "history_store.h"

#include "db/errors.h"

#include <QSqlError>
#include <QSqlQuery>

namespace cf::bench {

namespace {

void run(Database &db, const QString &sql)
{
    QSqlQuery q(db.qt());
    if (!q.exec(sql)) throw Error(QStringLiteral("history store: %1").arg(q.lastError().text()));
}

// Numbers only are written into the statements (counts and a date of this program).
QString fill(QString sql, const HistoryOptions &o)
{
    return sql.replace(QStringLiteral("{DAYS}"), QString::number(o.days))
        .replace(QStringLiteral("{PER_DAY}"), QString::number(o.carcassesPerDay))
        .replace(QStringLiteral("{TODAY}"), o.today.toString(Qt::ISODate))
        .replace(QStringLiteral("{EXTRA}"), QString::number(std::max(0, o.dayCarcasses - 150)));
}

// Day d (1..DAYS) before today; carcass i (0..PER_DAY-1) of a day is in lot i / 50 of that day, and
// lot k belongs to purchase order k / 2 of company 1 + (k / 2) % 3.
const char *const kSqlite[] = {
    "INSERT OR IGNORE INTO TORVA.EMPRESA (CODIGO_EMPRESA, NOME) VALUES (3, 'Frigorifico Demonstracao - Filial 2')",
    "WITH RECURSIVE D(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM D WHERE d < {DAYS}),"
    " K(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM K WHERE k < 14)"
    " INSERT INTO TORVA_PEC.ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO, CODIGO_EMPRESA, DATA_ORDEM)"
    " SELECT 1000000 + d * 15 + k, 1 + k % 3, date('{TODAY}', '-' || d || ' days') || ' 00:00:00' FROM D, K",
    "WITH RECURSIVE D(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM D WHERE d < {DAYS}),"
    " K(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM K WHERE k < 29)"
    " INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, NUMERO_LOTE, SEQUENCIA, DATA_ABATE)"
    " SELECT 1000000 + d * 30 + k, 1000000 + d * 15 + k / 2, 'H' || d || '-' || k, k + 1,"
    " date('{TODAY}', '-' || d || ' days') || ' 00:00:00' FROM D, K",
    "WITH RECURSIVE D(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM D WHERE d < {DAYS}),"
    " I(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM I WHERE i < {PER_DAY} - 1)"
    " INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, ID_TIPIFICACAO_GADO,"
    " ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_CARCACA, PESO1, PESO2, DATA_PESAGEM)"
    " SELECT 10000000 + d * {PER_DAY} + i, 1000000 + d * 30 + i / 50, 'BALANCA01', 1 + i % 2, 1 + i % 4, 1 + i % 2, 1 + i % 3,"
    " 120.5 + i % 40, 118.25 + i % 35, date('{TODAY}', '-' || d || ' days') || ' 06:00:00' FROM D, I",
    "WITH RECURSIVE D(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM D WHERE d < {DAYS}),"
    " I(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM I WHERE i < {PER_DAY} - 1)"
    " INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, DATA_ABATE, SEQUENCIA_ABATE, CRACHA,"
    " ID_ESPECIE, ID_TIPIFICACAO, ID_QUALIDADE, CLASSIFICADO, ID_TIPIFICACAO_CARCACA, ID_CARCACA_PESAGEM, IMPRIMIU,"
    " ULTIMO_PONTO_ATUALIZADO, DATA_CLASSIFICACAO, USUARIO_CLASSIFICACAO, PROCEDENCIA_FINAL, PROCEDENCIA_FINAL_B,"
    " PROCEDENCIA_IMPRESSAO, PROCEDENCIA_IMPRESSAO_B, SEGUNDA_VIA, USUARIO_SEGUNDA_VIA, PROCEDENCIA_IMP_SEGUNDA_VIA,"
    " PROCEDENCIA_IMP_SEGUNDA_VIA_B, DATA_IMP_SEGUNDA_VIA)"
    " SELECT 10000000 + d * {PER_DAY} + i, 1000000 + d * 30 + i / 50, 1 + (i / 100) % 3, date('{TODAY}', '-' || d || ' days') || ' 00:00:00',"
    " i + 1, printf('%04d', i + 1) || strftime('%Y%m%d', date('{TODAY}', '-' || d || ' days')) || CASE WHEN i % 2 = 0 THEN 'A' ELSE 'B' END"
    " || '/' || (i + 1), 1 + i % 2, 1 + i % 4, 1 + i % 2, 1, 1 + i % 3, 10000000 + d * {PER_DAY} + i, 1, 'FIN',"
    " date('{TODAY}', '-' || d || ' days') || ' ' || printf('%02d:%02d:%02d', 6 + i / 150, (i / 3) % 60, (i * 7) % 60), 'TORVA',"
    " 'SIF', 'SIF', 'SIF', 'SIF', CASE WHEN i % 50 = 7 THEN 1 END, CASE WHEN i % 50 = 7 THEN 'TORVA' END,"
    " CASE WHEN i % 50 = 7 THEN 'SIF' END, CASE WHEN i % 50 = 7 THEN 'SIF' END,"
    " CASE WHEN i % 50 = 7 THEN date('{TODAY}', '-' || d || ' days') || ' 17:00:00' END FROM D, I",
    "INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA (ID_REGISTRO_ABATE, ID_OCORRENCIA_QUALIDADE, BANDA)"
    " SELECT ID_REGISTRO_ABATE, 1 + ID_REGISTRO_ABATE % 5, CASE WHEN ID_REGISTRO_ABATE % 2 = 0 THEN 'A' ELSE 'B' END"
    " FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE >= 10000000 AND ID_REGISTRO_ABATE % 15 = 0",
    // Today: company 1's day goes on after the demo's 150 carcasses, in lots of 50.
    "WITH RECURSIVE K(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM K WHERE k < ({EXTRA} + 49) / 50 - 1)"
    " INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, NUMERO_LOTE, SEQUENCIA, DATA_ABATE)"
    " SELECT 900000 + k, 10, 'L-' || (9000 + k), 3 + k, '{TODAY} 00:00:00' FROM K WHERE {EXTRA} > 0",
    "WITH RECURSIVE I(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM I WHERE i < {EXTRA} - 1)"
    " INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, ID_TIPIFICACAO_GADO,"
    " ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_CARCACA, PESO1, PESO2, DATA_PESAGEM)"
    " SELECT 9000000 + i, 900000 + i / 50, 'BALANCA01', 1 + i % 2, 1 + i % 4, 1 + i % 2, 1 + i % 3, 120.5 + i % 40, 118.25 + i % 35,"
    " '{TODAY} 06:00:00' FROM I WHERE {EXTRA} > 0",
    "WITH RECURSIVE I(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM I WHERE i < {EXTRA} - 1)"
    " INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, DATA_ABATE, SEQUENCIA_ABATE, CRACHA,"
    " CLASSIFICADO, IMPRIMIU, PROCEDENCIA_FINAL, PROCEDENCIA_FINAL_B)"
    " SELECT 9000000 + i, 900000 + i / 50, 1, '{TODAY} 00:00:00', 151 + i,"
    " printf('%04d', 151 + i) || strftime('%Y%m%d', '{TODAY}') || CASE WHEN i % 2 = 0 THEN 'A' ELSE 'B' END, 0, 0, 'SIF', 'SIF'"
    " FROM I WHERE {EXTRA} > 0",
    "ANALYZE",
};

const char *const kPostgres[] = {
    "INSERT INTO torva.empresa (codigo_empresa, nome) VALUES (3, 'Frigorifico Demonstracao - Filial 2') ON CONFLICT DO NOTHING",
    "INSERT INTO torva_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, data_ordem)"
    " SELECT 1000000 + d * 15 + k, 1 + k % 3, DATE '{TODAY}' - d FROM generate_series(1, {DAYS}) d, generate_series(0, 14) k",
    "INSERT INTO torva_pec.lote_abate (id_lote_abate, id_ordem_compra_gado, numero_lote, sequencia, data_abate)"
    " SELECT 1000000 + d * 30 + k, 1000000 + d * 15 + k / 2, 'H' || d || '-' || k, k + 1, DATE '{TODAY}' - d"
    " FROM generate_series(1, {DAYS}) d, generate_series(0, 29) k",
    "INSERT INTO torva_pec.carcaca_pesagem (id_carcaca_pesagem, id_lote_abate, nome_terminal, id_especie_gado, id_tipificacao_gado,"
    " id_qualidade_carcaca, id_tipificacao_carcaca, peso1, peso2, data_pesagem)"
    " SELECT 10000000 + d * {PER_DAY} + i, 1000000 + d * 30 + i / 50, 'BALANCA01', 1 + i % 2, 1 + i % 4, 1 + i % 2, 1 + i % 3,"
    " 120.5 + i % 40, 118.25 + i % 35, (DATE '{TODAY}' - d) + TIME '06:00'"
    " FROM generate_series(1, {DAYS}) d, generate_series(0, {PER_DAY} - 1) i",
    "INSERT INTO torva_pec.registro_abate (id_registro_abate, id_lote_abate, codigo_empresa, data_abate, sequencia_abate, cracha,"
    " id_especie, id_tipificacao, id_qualidade, classificado, id_tipificacao_carcaca, id_carcaca_pesagem, imprimiu,"
    " ultimo_ponto_atualizado, data_classificacao, usuario_classificacao, procedencia_final, procedencia_final_b,"
    " procedencia_impressao, procedencia_impressao_b, segunda_via, usuario_segunda_via, procedencia_imp_segunda_via,"
    " procedencia_imp_segunda_via_b, data_imp_segunda_via)"
    " SELECT 10000000 + d * {PER_DAY} + i, 1000000 + d * 30 + i / 50, 1 + (i / 100) % 3, DATE '{TODAY}' - d, i + 1,"
    " lpad((i + 1)::text, 4, '0') || to_char(DATE '{TODAY}' - d, 'YYYYMMDD') || CASE WHEN i % 2 = 0 THEN 'A' ELSE 'B' END || '/' || (i + 1),"
    " 1 + i % 2, 1 + i % 4, 1 + i % 2, 1, 1 + i % 3, 10000000 + d * {PER_DAY} + i, 1, 'FIN',"
    " (DATE '{TODAY}' - d) + make_interval(hours => 6 + i / 150, mins => (i / 3) % 60, secs => (i * 7) % 60), 'TORVA',"
    " 'SIF', 'SIF', 'SIF', 'SIF', CASE WHEN i % 50 = 7 THEN 1 END, CASE WHEN i % 50 = 7 THEN 'TORVA' END,"
    " CASE WHEN i % 50 = 7 THEN 'SIF' END, CASE WHEN i % 50 = 7 THEN 'SIF' END,"
    " CASE WHEN i % 50 = 7 THEN (DATE '{TODAY}' - d) + TIME '17:00' END"
    " FROM generate_series(1, {DAYS}) d, generate_series(0, {PER_DAY} - 1) i",
    "INSERT INTO torva_pec.registro_abate_ocorrencia (id_registro_abate, id_ocorrencia_qualidade, banda)"
    " SELECT id_registro_abate, 1 + id_registro_abate % 5, CASE WHEN id_registro_abate % 2 = 0 THEN 'A' ELSE 'B' END"
    " FROM torva_pec.registro_abate WHERE id_registro_abate >= 10000000 AND id_registro_abate % 15 = 0",
    "INSERT INTO torva_pec.lote_abate (id_lote_abate, id_ordem_compra_gado, numero_lote, sequencia, data_abate)"
    " SELECT 900000 + k, 10, 'L-' || (9000 + k), 3 + k, DATE '{TODAY}' FROM generate_series(0, ({EXTRA} + 49) / 50 - 1) k",
    "INSERT INTO torva_pec.carcaca_pesagem (id_carcaca_pesagem, id_lote_abate, nome_terminal, id_especie_gado, id_tipificacao_gado,"
    " id_qualidade_carcaca, id_tipificacao_carcaca, peso1, peso2, data_pesagem)"
    " SELECT 9000000 + i, 900000 + i / 50, 'BALANCA01', 1 + i % 2, 1 + i % 4, 1 + i % 2, 1 + i % 3, 120.5 + i % 40, 118.25 + i % 35,"
    " DATE '{TODAY}' + TIME '06:00' FROM generate_series(0, {EXTRA} - 1) i",
    "INSERT INTO torva_pec.registro_abate (id_registro_abate, id_lote_abate, codigo_empresa, data_abate, sequencia_abate, cracha,"
    " classificado, imprimiu, procedencia_final, procedencia_final_b)"
    " SELECT 9000000 + i, 900000 + i / 50, 1, DATE '{TODAY}', 151 + i,"
    " lpad((151 + i)::text, 4, '0') || to_char(DATE '{TODAY}', 'YYYYMMDD') || CASE WHEN i % 2 = 0 THEN 'A' ELSE 'B' END, 0, 0, 'SIF', 'SIF'"
    " FROM generate_series(0, {EXTRA} - 1) i",
    "ANALYZE torva.empresa, torva_pec.ordem_compra_gado, torva_pec.lote_abate, torva_pec.carcaca_pesagem, torva_pec.registro_abate,"
    " torva_pec.registro_abate_ocorrencia",
};

} // namespace

void addHistory(Database &db, const HistoryOptions &o)
{
    const bool pg = db.backend() == Backend::PostgreSQL;
    Transaction tx(db);
    const auto &statements = pg ? std::vector<const char *>(std::begin(kPostgres), std::end(kPostgres) - 1)
                                : std::vector<const char *>(std::begin(kSqlite), std::end(kSqlite) - 1);
    for (const char *s : statements) {
        const QString text = QString::fromLatin1(s);
        if (o.days <= 0 && (text.contains(QLatin1String("{DAYS}")) || text.contains(QLatin1String("id_registro_abate >= 10000000"), Qt::CaseInsensitive)))
            continue;
        run(db, fill(text, o));
    }
    tx.commit();
    if (o.analyze)
        run(db, QString::fromLatin1(pg ? kPostgres[std::size(kPostgres) - 1] : kSqlite[std::size(kSqlite) - 1]));
}

} // namespace cf::bench
