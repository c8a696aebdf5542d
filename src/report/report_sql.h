#pragma once
// Statements of the documents (the day's report and the command sheet), written once; statements()
// lists every text. The report only reads.

#include "db/dialect.h"

#include <QString>
#include <QStringList>

namespace cf::report_sql {

// Classified carcasses of the date, every company.
inline const QString Q_Classificadas =
    QStringList{
        QStringLiteral("SELECT R.CODIGO_EMPRESA, R.CRACHA, R.SEQUENCIA_ABATE, L.NUMERO_LOTE, R.USUARIO_CLASSIFICACAO,"),
        QStringLiteral("       R.DATA_CLASSIFICACAO"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE R, TORVA_PEC.LOTE_ABATE L"),
        QStringLiteral(" WHERE R.DATA_ABATE = :DATA_ABATE"),
        QStringLiteral("   AND R.ID_LOTE_ABATE = L.ID_LOTE_ABATE"),
        QStringLiteral("   AND NVL(R.CLASSIFICADO,0) = 1"),
        QStringLiteral(" ORDER BY R.DATA_CLASSIFICACAO"),
    }
        .join(u'\n');

// Carcasses of the date per company and lot, classified or not.
inline const QString Q_Lotes =
    QStringList{
        QStringLiteral("SELECT R.CODIGO_EMPRESA, L.NUMERO_LOTE, R.ID_LOTE_ABATE, COUNT(*) TOTAL,"),
        QStringLiteral("       SUM(CASE WHEN NVL(R.CLASSIFICADO,0) = 1 THEN 1 ELSE 0 END) CLASSIFICADAS"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE R, TORVA_PEC.LOTE_ABATE L"),
        QStringLiteral(" WHERE R.DATA_ABATE = :DATA_ABATE"),
        QStringLiteral("   AND R.ID_LOTE_ABATE = L.ID_LOTE_ABATE"),
        QStringLiteral(" GROUP BY R.CODIGO_EMPRESA, L.NUMERO_LOTE, R.ID_LOTE_ABATE"),
        QStringLiteral(" ORDER BY R.CODIGO_EMPRESA, L.NUMERO_LOTE"),
    }
        .join(u'\n');

// Weighings of one lot that no carcass record holds. Asked per lot of the day, and the holder
// looked up per weighing on the pairing's unique index: as a semi-join or an anti-join the server
// may read the whole history of weighings or carcass records.
inline const QString Q_PesagensSemPar =
    QStringList{
        QStringLiteral("SELECT COUNT(*) QTDE"),
        QStringLiteral("  FROM (SELECT (SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE R2"),
        QStringLiteral("                 WHERE R2.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM) PARES"),
        QStringLiteral("          FROM TORVA_PEC.CARCACA_PESAGEM C"),
        QStringLiteral("         WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE) X"),
        QStringLiteral(" WHERE X.PARES = 0"),
    }
        .join(u'\n');

// Quality occurrences of the date's carcasses per lot, code and side.
inline const QString Q_Ocorrencias =
    QStringList{
        QStringLiteral("SELECT R.CODIGO_EMPRESA, L.NUMERO_LOTE, O.CODIGO, O.DESCRICAO, RO.BANDA, COUNT(*) QTDE"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA RO, TORVA_PEC.REGISTRO_ABATE R,"),
        QStringLiteral("       TORVA_PEC.OCORRENCIA_QUALIDADE O, TORVA_PEC.LOTE_ABATE L"),
        QStringLiteral(" WHERE R.DATA_ABATE = :DATA_ABATE"),
        QStringLiteral("   AND RO.ID_REGISTRO_ABATE = R.ID_REGISTRO_ABATE"),
        QStringLiteral("   AND O.ID_OCORRENCIA_QUALIDADE = RO.ID_OCORRENCIA_QUALIDADE"),
        QStringLiteral("   AND L.ID_LOTE_ABATE = R.ID_LOTE_ABATE"),
        QStringLiteral(" GROUP BY R.CODIGO_EMPRESA, L.NUMERO_LOTE, O.CODIGO, O.DESCRICAO, RO.BANDA"),
        QStringLiteral(" ORDER BY R.CODIGO_EMPRESA, L.NUMERO_LOTE, O.CODIGO, RO.BANDA"),
    }
        .join(u'\n');

// The occurrence catalogue of the command sheet.
inline const QString Q_CatalogoOcorrencias =
    QStringLiteral("SELECT CODIGO, DESCRICAO FROM TORVA_PEC.OCORRENCIA_QUALIDADE ORDER BY CODIGO");

// Every statement text of the documents.
inline Statements statements()
{
    const auto named = [](const char *name, const QString &text) {
        return NamedStatement{QStringLiteral("report_sql::") + QLatin1String(name), text};
    };
    return {
        named("Q_Classificadas", Q_Classificadas),
        named("Q_Lotes", Q_Lotes),
        named("Q_PesagensSemPar", Q_PesagensSemPar),
        named("Q_Ocorrencias", Q_Ocorrencias),
        named("Q_CatalogoOcorrencias", Q_CatalogoOcorrencias),
    };
}

} // namespace cf::report_sql
