#pragma once
// Statements of the label printing and the reprint dialog, written once; statements() lists every text.

#include "db/dialect.h"

#include <QString>
#include <QStringList>

namespace cf::labels_sql {

// Resolution of the station's label printer (1, 2, 3: 203, 300, 600 dpi).
inline const QStringList Q_Resolucao = {
    QStringLiteral("select B.RESOLUCAO_IMPRESSORA_ZEBRA"),
    QStringLiteral("from torva_pcp.parametro_balanca b"),
    QStringLiteral("where b.codigo_empresa = TORVA.PKG_TORVA.Get_Empresa"),
    QStringLiteral("and b.estacao = :estacao"),
};

// A template layout: its data statement and its ZPL per resolution.
inline const QStringList Q_LayoutZPL = {
    QStringLiteral("SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi"),
    QStringLiteral("FROM TORVA_VEN.LAYOUT_EXP L"),
    QStringLiteral("WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP"),
    QStringLiteral("AND L.NOVO_LAYOUT = 1"),
};

// An active layout: its data statement and whether it is a template layout.
inline const QStringList Q_Layout = {
    QStringLiteral("select sql"),
    QStringLiteral(",novo_layout"),
    QStringLiteral("from torva_ven.layout_exp l"),
    QStringLiteral("where l.id_layout_exp = :id_layout_exp"),
    QStringLiteral("and l.ativo = 1"),
};

// The fields of a record layout, line by line (q_campos).
inline const QStringList Q_Campos = {
    QStringLiteral("SELECT R.ORDEM ORDEM_REGISTRO,"),
    QStringLiteral("       L.ID_LAYOUT_EXP_CAMPO,"),
    QStringLiteral("       L.ID_LAYOUT_EXP_REGISTRO,"),
    QStringLiteral("       L.ORDEM,"),
    QStringLiteral("       L.TIPO,"),
    QStringLiteral("       L.FORMATO,"),
    QStringLiteral("       L.TAMANHO,"),
    QStringLiteral("       L.CONTEUDO,"),
    QStringLiteral("       L.NOME"),
    QStringLiteral("  FROM TORVA_VEN.LAYOUT_EXP_CAMPO L"),
    QStringLiteral("  JOIN TORVA_VEN.LAYOUT_EXP_REGISTRO R ON R.ID_LAYOUT_EXP_REGISTRO = L.ID_LAYOUT_EXP_REGISTRO"),
    QStringLiteral(" WHERE R.ID_LAYOUT_EXP = :ID_LAYOUT_EXP"),
    QStringLiteral(" ORDER BY R.ORDEM, L.ORDEM"),
};

// The first printing mark of a carcass's record (the second copy is the dialect's).
inline const QStringList Q_PrimeiraImpressao = {
    QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE"),
    QStringLiteral("SET IMPRIMIU = 1 ,"),
    QStringLiteral("PROCEDENCIA_IMPRESSAO   = PROCEDENCIA_FINAL ,"),
    QStringLiteral("PROCEDENCIA_IMPRESSAO_B = PROCEDENCIA_FINAL_B"),
    QStringLiteral("WHERE SUBSTR(CRACHA,1,4) = SUBSTR(:CRACHA,1,4)"),
    QStringLiteral("AND DATA_ABATE     = :DATA_ABATE"),
    QStringLiteral("AND CODIGO_EMPRESA = :CODIGO_EMPRESA"),
};

// The badge check of the second-copy dialog.
inline const QStringList Q_ValidaCracha = {
    QStringLiteral("SELECT r.cracha"),
    QStringLiteral("FROM torva_pec.registro_abate r"),
    QStringLiteral("WHERE r.classificado = 1"),
    QStringLiteral("AND r.data_classificacao IS NOT NULL"),
    QStringLiteral("AND r.data_abate = :data_abate"),
    QStringLiteral("AND r.codigo_empresa = :codigo_empresa"),
    QStringLiteral("AND substr(r.cracha, 1, length(:cracha)) = :cracha"),
};

// The layout's data statement (host configuration) limited to the parts one printer prints.
inline QString Q_DadosPecas(const QString &dados, const QString &pecas)
{
    return QStringLiteral("SELECT T.*                                          FROM (") + dados +
           QStringLiteral(" ) T           ") + QStringLiteral(" WHERE ORIGEM IN (") + pecas + QStringLiteral(")      ");
}

// A record layout's output statement: its formatted fields over the data, or one empty line per row.
inline QString Q_Saida(const QString &campos, const QString &dados)
{
    return campos.isEmpty() ? QStringLiteral("SELECT NULL LINHA FROM (") + dados + u')'
                            : campos + QStringLiteral("   FROM (") + dados + u')';
}

// Every statement text of the labels; the ones built around a layout's data statement with a stand-in.
inline Statements statements()
{
    const auto named = [](const char *name, const QString &text) {
        return NamedStatement{QStringLiteral("labels_sql::") + QLatin1String(name), text};
    };
    const QString dados = QStringLiteral("SELECT 1 ORIGEM FROM DUAL");
    return {
        named("Q_Resolucao", Q_Resolucao.join(u'\n')),
        named("Q_LayoutZPL", Q_LayoutZPL.join(u'\n')),
        named("Q_Layout", Q_Layout.join(u'\n')),
        named("Q_Campos", Q_Campos.join(u'\n')),
        named("Q_PrimeiraImpressao", Q_PrimeiraImpressao.join(u'\n')),
        named("Q_ValidaCracha", Q_ValidaCracha.join(u'\n')),
        named("Q_DadosPecas", Q_DadosPecas(dados, QStringLiteral("1,2,3"))),
        named("Q_Saida", Q_Saida(QString(), Q_DadosPecas(dados, QStringLiteral("1,2,3")))),
    };
}

} // namespace cf::labels_sql
