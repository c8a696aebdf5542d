#pragma once
// Statements of the classification station, written once. Queries are named Q_<what> (the station
// printer-port row keeps its own name, qryParametroBalanca); statements() lists every text.

#include "db/dialect.h"

#include <QString>
#include <QStringList>

namespace cf::station_sql {

// Company classification parameters (one row; none when the company has no label layout).
inline const QString Q_Parametros =
    QStringList{
        QStringLiteral("SELECT /*PRG#7796*/ P.LAYOUT_ETIQUETA_CLASSIFICACAO,"),
        QStringLiteral("       NVL(P.QUANTIDADE_ETIQUETAS,1) QUANTIDADE_ETIQUETAS,"),
        QStringLiteral("       P.UTILIZA_END_CLASS_FINAL,"),
        QStringLiteral("       L.ATIVO LAYOUT_ATIVO,"),
        QStringLiteral("       P.SOLICITA_SENHA_CLASS_FINAL,"),
        QStringLiteral("       P.UTILIZA_ETIQUETAS_SIMULTANEAS,"),
        QStringLiteral("       P.IMPRIMIR_P1_TRASEIRO,"),
        QStringLiteral("       P.IMPRIMIR_P1_DIANTEIRO,"),
        QStringLiteral("       P.IMPRIMIR_P1_PONTA_AGULHA,"),
        QStringLiteral("       P.IMPRIMIR_P2_TRASEIRO,"),
        QStringLiteral("       P.IMPRIMIR_P2_DIANTEIRO,"),
        QStringLiteral("       P.IMPRIMIR_P2_PONTA_AGULHA,"),
        QStringLiteral("       P.INFORMA_GENERO_PRIMEIRO_PONTO,"),
        QStringLiteral("       P.UTILIZA_APONTAMENTO_OCORRENCIA"),
        QStringLiteral("  FROM TORVA_PEC.PARAMETROS P, TORVA_VEN.LAYOUT_EXP L"),
        QStringLiteral(" WHERE P.LAYOUT_ETIQUETA_CLASSIFICACAO = L.ID_LAYOUT_EXP"),
        QStringLiteral("   AND P.CODIGO_EMPRESA = :EMPRESA"),
    }
        .join(u'\n');

// The station's printer-port row.
inline const QString qryParametroBalanca =
    QStringList{
        QStringLiteral(
            "SELECT P.QTDE_IMPRESSORAS_ESTACAO, P.PORTA_IMPRESSORA_1, P.PORTA_IMPRESSORA_2, P.ID_PARAMETRO_BALANCA"),
        QStringLiteral("  FROM TORVA_PCP.PARAMETRO_BALANCA P"),
        QStringLiteral(" WHERE P.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
        QStringLiteral("   AND P.ESTACAO = :ESTACAO"),
    }
        .join(u'\n');
// The table its record set writes.
inline const QString qryParametroBalancaTabela = QStringLiteral("TORVA_PCP.PARAMETRO_BALANCA");

// Columns and conditions of the classified list (the slaughter date's classified carcasses of the company).
inline const QStringList Q_CarcacasClassificadasBase = {
    QStringLiteral("select r.sequencia_abate,"),
    QStringLiteral("       to_char(r.data_classificacao,'HH24:MI:SS') hora_classificacao,"),
    QStringLiteral("       (cp.peso1 + cp.peso2) peso,"),
    QStringLiteral("       r.usuario_classificacao,"),
    QStringLiteral("       l.numero_lote"),
    QStringLiteral("  from TORVA_PEC.REGISTRO_ABATE r, TORVA_PEC.LOTE_ABATE l, TORVA_PEC.ORDEM_COMPRA_GADO o,"),
    QStringLiteral("       TORVA_PEC.CARCACA_PESAGEM cp"),
    QStringLiteral(" where r.id_lote_abate = l.id_lote_abate"),
    QStringLiteral("   and l.id_ordem_compra_gado = o.id_ordem_compra_gado"),
    QStringLiteral("   and r.data_abate = :data_abate"),
    QStringLiteral("   and o.codigo_empresa = :codigo_empresa"),
    QStringLiteral("   and r.id_carcaca_pesagem = cp.id_carcaca_pesagem"),
    QStringLiteral("   and r.classificado = 1"),
};

// Classified carcasses of the slaughter date, newest first.
inline const QString Q_CarcacasClassificadas =
    (Q_CarcacasClassificadasBase + QStringList{QStringLiteral(" order by r.sequencia_abate desc")}).join(u'\n');

// The list's rows classified from a moment on (this station's save and other stations'), read by the
// day's classification index; the stamp and the key tell the station what it already shows.
inline const QString Q_CarcacasClassificadasDesde = [] {
    QStringList s = Q_CarcacasClassificadasBase;
    s.front() = QStringLiteral("select r.id_registro_abate, r.data_classificacao, r.sequencia_abate,");
    s << QStringLiteral("   and r.data_classificacao >= :desde");
    return s.join(u'\n');
}();

// The classified list's row of one carcass just saved (same columns as the list).
inline const QString Q_CarcacaClassificada =
    (Q_CarcacasClassificadasBase + QStringList{QStringLiteral("   and r.id_registro_abate = :id_registro_abate")})
        .join(u'\n');

// Badge of the highest classified sequence of the date; companyFilter: sequences per company ("E").
inline QString Q_UltimoCracha(bool companyFilter)
{
    QStringList s{
        QStringLiteral("SELECT REPLACE(R.CRACHA,'/'||R.SEQUENCIA_ABATE,'') ULTIMO_CRACHA"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE R"),
        QStringLiteral(" WHERE R.DATA_ABATE = :DATA_ABATE"),
    };
    if (companyFilter) s << QStringLiteral("   AND R.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    s << QStringLiteral("   AND R.SEQUENCIA_ABATE = (SELECT MAX(R1.SEQUENCIA_ABATE)")
      << QStringLiteral("                              FROM TORVA_PEC.REGISTRO_ABATE R1")
      << QStringLiteral("                             WHERE R1.DATA_ABATE = :DATA_ABATE");
    if (companyFilter) s << QStringLiteral("                               AND R1.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    s << QStringLiteral("                               AND R1.DATA_CLASSIFICACAO IS NOT NULL")
      << QStringLiteral("                               AND R1.USUARIO_CLASSIFICACAO IS NOT NULL)")
      // the sequence may be shared with a record not classified (another company's)
      << QStringLiteral("   AND R.DATA_CLASSIFICACAO IS NOT NULL");
    return s.join(u'\n');
}

// How many carcasses of the company classified on the date carry the badge (stored with or
// without its "/sequence" suffix).
inline const QString Q_CrachaClassificado =
    QStringList{
        QStringLiteral("SELECT COUNT(*) QTDE"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE R"),
        QStringLiteral(" WHERE R.DATA_ABATE = :DATA_ABATE"),
        QStringLiteral("   AND R.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
        QStringLiteral("   AND R.DATA_CLASSIFICACAO IS NOT NULL"),
        QStringLiteral("   AND REPLACE(R.CRACHA,'/'||R.SEQUENCIA_ABATE,'') = :CRACHA"),
    }
        .join(u'\n');

// The unclassified carcass record of a badge.
inline const QString Q_Registro =
    QStringList{
        QStringLiteral(
            "SELECT /*PRG#7796*/ R.ID_REGISTRO_ABATE, R.ID_LOTE_ABATE, L.NUMERO_LOTE, L.SEQUENCIA, R.SEQUENCIA_ABATE,"),
        QStringLiteral(
            "       R.DATA_ABATE, R.CRACHA, R.ID_ESPECIE, R.ID_TIPIFICACAO, R.ID_QUALIDADE, R.CLASSIFICADO,"),
        QStringLiteral("       R.ID_TIPIFICACAO_CARCACA, R.SEQUENCIA_CLASSIFICACAO, R.ID_ENDERECO_ALMOXARIFADO,"),
        QStringLiteral("       R.ID_CARCACA_PESAGEM, R.IMPRIMIU, R.ULTIMO_PONTO_ATUALIZADO"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE R, TORVA_PEC.LOTE_ABATE L"),
        QStringLiteral(" WHERE R.DATA_ABATE = :DATA_ABATE"),
        QStringLiteral("   AND R.ID_LOTE_ABATE = L.ID_LOTE_ABATE"),
        QStringLiteral("   AND R.CRACHA = :CRACHA"),
        QStringLiteral("   AND R.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
        QStringLiteral("   AND R.DATA_CLASSIFICACAO IS NULL"),
    }
        .join(u'\n');
// The table its record set writes.
inline const QString Q_RegistroTabela = QStringLiteral("TORVA_PEC.REGISTRO_ABATE");

// Complete, unpaired weighings of a lot taken in the station's terminal group, oldest first.
inline const QString Q_Pesagem =
    QStringList{
        QStringLiteral(
            "SELECT /*PRG#7796*/ C.ID_QUALIDADE_CARCACA, C.ID_TIPIFICACAO_GADO, C.ID_ENDERECO_ALMOXARIFADO,"),
        QStringLiteral("       C.ID_ESPECIE_GADO, C.ID_TIPIFICACAO_CARCACA, C.ID_CARCACA_PESAGEM"),
        QStringLiteral("  FROM TORVA_PEC.CARCACA_PESAGEM C, TORVA_PCP.PARAMETRO_BALANCA P, TORVA_PEC.ESPECIE_GADO E"),
        QStringLiteral(" WHERE C.ID_LOTE_ABATE = :ID_LOTE_ABATE"),
        QStringLiteral("   AND C.NOME_TERMINAL = P.ESTACAO"),
        QStringLiteral("   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
        QStringLiteral("   AND C.ID_ESPECIE_GADO = E.ID_ESPECIE_GADO"),
        QStringLiteral(
            "   AND ((E.PESAGEM = 'U' AND C.PESO1 > 0) OR (E.PESAGEM <> 'U' AND C.PESO1 > 0 AND C.PESO2 > 0))"),
        QStringLiteral("   AND EXISTS (SELECT 1 FROM TORVA_PCP.PARAMETRO_BALANCA P1"),
        QStringLiteral("                WHERE P1.ESTACAO = :NOME_COMPUTADOR"),
        QStringLiteral("                  AND P1.CODIGO_EMPRESA = :CODIGO_EMPRESA"),
        QStringLiteral("                  AND P1.TERMINAL_DIF = P.TERMINAL_DIF)"),
        QStringLiteral("   AND NOT EXISTS (SELECT 1 FROM TORVA_PEC.REGISTRO_ABATE R"),
        QStringLiteral("                    WHERE R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM)"),
        QStringLiteral(" ORDER BY C.ID_CARCACA_PESAGEM"),
    }
        .join(u'\n');

// Whether another carcass record holds a weighing (the claim was lost to another station).
inline const QString Q_PesagemOcupada =
    QStringLiteral("SELECT COUNT(*) QTDE FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_CARCACA_PESAGEM = :ID_CARCACA_PESAGEM "
                   "AND ID_REGISTRO_ABATE <> :ID_REGISTRO_ABATE");

// A carcass's classification as stored, to settle a save whose COMMIT had no answer.
inline const QString Q_DesfechoGravacao =
    QStringLiteral("SELECT CLASSIFICADO, ID_CARCACA_PESAGEM, DATA_CLASSIFICACAO FROM TORVA_PEC.REGISTRO_ABATE "
                   "WHERE ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE");

// The carcass record while it is still unclassified, locked until the save ends (rowLock: the
// backend's suffix); no row when another station classified it meanwhile.
inline QString Q_RegistroLivre(const QString &rowLock)
{
    return QStringLiteral(
               "SELECT ID_REGISTRO_ABATE FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = :ID_REGISTRO_ABATE "
               "AND DATA_CLASSIFICACAO IS NULL") +
           rowLock;
}

// Highest labelled sequence of the date; company 0 means every company.
inline const QString Q_UltimaSeq =
    QStringList{
        QStringLiteral("SELECT /*PRG#7796*/ MAX(R.SEQUENCIA_ABATE) SEQUENCIA_ABATE"),
        QStringLiteral("  FROM TORVA_PEC.REGISTRO_ABATE R"),
        QStringLiteral(" WHERE R.CODIGO_EMPRESA = DECODE(:CODIGO_EMPRESA,0,R.CODIGO_EMPRESA,:CODIGO_EMPRESA)"),
        QStringLiteral("   AND R.DATA_ABATE = :DATA_ABATE"),
        QStringLiteral("   AND NVL(R.IMPRIMIU,0) = 1"),
    }
        .join(u'\n');

// Whether an employee may type badges by hand.
inline const QString Q_Funcionario =
    QStringList{
        QStringLiteral("SELECT /*PRG #7415*/ PERMITE_DIGIT_MANUAL_CRACHA"),
        QStringLiteral("FROM TORVA_RH.FUNCIONARIO"),
        QStringLiteral("WHERE USERNAME = :USUARIO"),
    }
        .join(u'\n');

// Quality occurrence catalogue.
inline const QString Q_Ocorrencia =
    QStringList{
        QStringLiteral("SELECT id_ocorrencia_qualidade, codigo"),
        QStringLiteral("  FROM TORVA_PEC.ocorrencia_qualidade"),
    }
        .join(u'\n');

// Species names of the last carcass panel.
inline const QString Q_Especies = QStringLiteral("SELECT ID_ESPECIE_GADO, DESCRICAO FROM TORVA_PEC.ESPECIE_GADO");

// The embedded store runs the statements of a carcass's road and of the classified list with their join
// order and indexes fixed: a store whose statistics are stale (history loaded without ANALYZE) would
// otherwise read whole tables per carcass. The texts sent to the other servers stay as written.
inline const bool planosFixos = [] {
    auto plano = [](const QString &text, const QString &from, const QString &to) {
        Q_ASSERT(text.contains(from));
        setSqlitePlan(text, QString(text).replace(from, to));
    };
    plano(Q_Registro, QStringLiteral("FROM TORVA_PEC.REGISTRO_ABATE R, TORVA_PEC.LOTE_ABATE L"),
          QStringLiteral(
              "FROM TORVA_PEC.REGISTRO_ABATE R INDEXED BY IX_REGISTRO_ABATE_CRACHA CROSS JOIN TORVA_PEC.LOTE_ABATE L "
              "INDEXED BY sqlite_autoindex_LOTE_ABATE_1"));
    plano(Q_UltimaSeq, QStringLiteral("FROM TORVA_PEC.REGISTRO_ABATE R\n"),
          QStringLiteral("FROM TORVA_PEC.REGISTRO_ABATE R INDEXED BY IX_REGISTRO_ABATE_DATA_SEQ\n"));
    plano(Q_Pesagem,
          QStringLiteral("FROM TORVA_PEC.CARCACA_PESAGEM C, TORVA_PCP.PARAMETRO_BALANCA P, TORVA_PEC.ESPECIE_GADO E"),
          QStringLiteral("FROM TORVA_PEC.CARCACA_PESAGEM C INDEXED BY IX_CARCACA_PESAGEM_LOTE CROSS JOIN "
                         "TORVA_PCP.PARAMETRO_BALANCA P INDEXED BY IX_PARAMETRO_BALANCA_ESTACAO CROSS JOIN "
                         "TORVA_PEC.ESPECIE_GADO E INDEXED BY sqlite_autoindex_ESPECIE_GADO_1"));
    // The list: the carcass first, then its lot, purchase order and weighing by their keys.
    const QString lista = QStringLiteral("from TORVA_PEC.REGISTRO_ABATE r, TORVA_PEC.LOTE_ABATE l, "
                                         "TORVA_PEC.ORDEM_COMPRA_GADO o,\n       TORVA_PEC.CARCACA_PESAGEM cp");
    auto listaPor = [](const QString &index) {
        return QStringLiteral(
                   "from TORVA_PEC.REGISTRO_ABATE r%1 CROSS JOIN TORVA_PEC.LOTE_ABATE l INDEXED BY "
                   "sqlite_autoindex_LOTE_ABATE_1 CROSS JOIN TORVA_PEC.ORDEM_COMPRA_GADO o INDEXED BY "
                   "sqlite_autoindex_ORDEM_COMPRA_GADO_1\n       CROSS JOIN TORVA_PEC.CARCACA_PESAGEM cp INDEXED BY "
                   "sqlite_autoindex_CARCACA_PESAGEM_1")
            .arg(index.isEmpty() ? QString() : QStringLiteral(" INDEXED BY ") + index);
    };
    plano(Q_CarcacasClassificadas, lista, listaPor(QStringLiteral("IX_REGISTRO_ABATE_DATA_SEQ")));
    plano(Q_CarcacasClassificadasDesde, lista, listaPor(QStringLiteral("IX_REGISTRO_ABATE_DATA_CLASS")));
    plano(Q_CarcacaClassificada, lista, listaPor(QString()));
    return true;
}();

// Every statement text of the station as this dialect's station builds it (before translate()).
inline Statements statements(const Dialect &dialect)
{
    const auto named = [](const char *name, const QString &text) {
        return NamedStatement{QStringLiteral("station_sql::") + QLatin1String(name), text};
    };
    return {
        named("Q_Parametros", Q_Parametros),
        named("qryParametroBalanca", qryParametroBalanca),
        named("Q_CarcacasClassificadas", Q_CarcacasClassificadas),
        named("Q_CarcacasClassificadasDesde", Q_CarcacasClassificadasDesde),
        named("Q_CarcacaClassificada", Q_CarcacaClassificada),
        named("Q_UltimoCracha(false)", Q_UltimoCracha(false)),
        named("Q_UltimoCracha(true)", Q_UltimoCracha(true)),
        named("Q_CrachaClassificado", Q_CrachaClassificado),
        named("Q_Registro", Q_Registro),
        named("Q_Pesagem", Q_Pesagem),
        named("Q_PesagemOcupada", Q_PesagemOcupada),
        named("Q_DesfechoGravacao", Q_DesfechoGravacao),
        named("Q_RegistroLivre", Q_RegistroLivre(dialect.rowLock())),
        named("Q_UltimaSeq", Q_UltimaSeq),
        named("Q_Funcionario", Q_Funcionario),
        named("Q_Ocorrencia", Q_Ocorrencia),
        named("Q_Especies", Q_Especies),
    };
}

} // namespace cf::station_sql
