#pragma once
// What the station says to the operator, in one place. Each text is listed as it is defined, so that the
// checks of the screen (every text fits its dialog, every text is Portuguese) read them all; a %n is
// filled by the caller.

#include <QString>
#include <QStringList>

namespace cf {

namespace station_texts {
// Every operator text below, in the order defined.
inline QStringList &all()
{
    static QStringList texts;
    return texts;
}
inline QString listed(const QString &text)
{
    all() << text;
    return text;
}
} // namespace station_texts

using station_texts::listed;

// The messages in the message dialog's panel.
inline const QString kCrachaInexistente = listed(QStringLiteral("Crachá inexistente ou Já foi Lido ! "));
inline const QString kSemPesagem = listed(QStringLiteral("Não existe pesagem para relacionar o crachá! "));
inline const QString kEstacaoNaoCadastrada = listed(QStringLiteral("Estação de trabalho não cadastrada."));
inline const QString kSelecionePorta = QStringLiteral("Selecione a porta da Impressora                 ");
// Added under "Crachá inexistente": the badge's slaughter date (%1) is not the screen's (%2).
inline const QString kOutraDataAbate =
    listed(QStringLiteral("\rO crachá é do abate de %1 e a tela está em %2.\rPara mudar a data: Ctrl+Shift+D."));
// A badge typed on a station that reads badges from its serial reader.
inline const QString kDigitadoComLeitorSerial = listed(QStringLiteral("Esta estação lê os crachás pelo leitor serial.\r"
                                                                      "Para digitar um crachá, marque <F2> Manual."));
inline const QString kSemPortaSerial =
    listed(QStringLiteral("Terminal sem porta Serial. Permitido apenas Leitura Manual."));
inline const QString kSemPermissaoDigitacao = listed(QStringLiteral(
    "\rUsuário sem permissão para digitação manual de Crachá! \rVerifique as permissões no cadastro de funcionário!"));
inline const QString kSemPermissaoDescarte = listed(QStringLiteral(
    "\rUsuário sem permissão para descartar etiquetas pendentes! \rVerifique as permissões no cadastro de funcionário!"));
inline const QString kCaptionErro = QStringLiteral("Erro");
inline const QString kCaptionAviso = QStringLiteral("Aviso");
inline const QString kLeitorAtivado = QStringLiteral("Leitor Ativado");
inline const QString kLeitorDesativado = QStringLiteral("Leitor Desativado");
inline const QString kLeitorDesconectado = listed(QStringLiteral("Leitor desconectado. Reconectando..."));

// The outcome of a save whose COMMIT met a lost connection (%1: the badge).
inline const QString kGravacaoIncerta =
    listed(QStringLiteral("A conexão com o servidor caiu ao gravar o crachá %1.\r"
                          "A estação confere se a carcaça foi classificada quando a conexão voltar (ou com F7)."));
inline const QString kGravacaoNaoConfirmada =
    listed(QStringLiteral("Crachá %1: a gravação não se confirmou depois da queda da conexão; a carcaça não foi "
                          "classificada. Leia o crachá novamente."));
inline const QString kGravacaoConfirmada =
    listed(QStringLiteral("Crachá %1: a gravação se confirmou depois da queda da conexão; a carcaça está "
                          "classificada e suas etiquetas são devidas."));
// The same, found at a start: the station stopped (closed, killed, the machine off) before it knew.
inline const QString kGravacaoNaoConfirmadaInicio =
    listed(QStringLiteral("Crachá %1: a gravação não se completou antes de a estação parar; a carcaça não foi "
                          "classificada. Leia o crachá novamente."));
inline const QString kGravacaoConfirmadaInicio =
    listed(QStringLiteral("Crachá %1: a gravação se completou antes de a estação parar; a carcaça está "
                          "classificada e suas etiquetas são devidas."));
inline const QString kEtiquetasImpressasCracha = listed(QStringLiteral("Crachá %1: etiquetas impressas%2."));
inline const QString kEtiquetasPendentesCracha = listed(QStringLiteral("Crachá %1: etiquetas pendentes (%2)."));
// A summary longer than the dialog shows at a glance ends here (%1 more lines, in "Recentes").
inline const QString kMaisNoDiario = listed(QStringLiteral("… e mais %1 (veja a lista de eventos da estação)."));

// Labels.
inline const QString kEtiquetaRepetida = QStringLiteral("possível etiqueta repetida");
inline const QString kNenhumaEtiqueta =
    listed(QStringLiteral("Nenhuma etiqueta foi impressa para o crachá %1! Verifique o layout e a impressora."));
inline const QString kSemCarcacaClassificada =
    listed(QStringLiteral("Nenhuma carcaça classificada em %1 para imprimir a última etiqueta! "));
inline const QString kPendentesAviso =
    listed(QStringLiteral("\rA carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP)."));
// A label failure while the journal cannot hold it: nothing is pending, the operator reprints now.
inline const QString kReimprimaAgora = listed(
    QStringLiteral("\rDiário indisponível: as etiquetas NÃO foram guardadas. Reimprima agora (Última Etiqueta)."));
inline const QString kPendentesTotal = listed(QStringLiteral("\rEtiquetas pendentes: %1"));
inline const QString kSemServidorEtiquetas =
    listed(QStringLiteral("Sem conexão com o servidor para imprimir as etiquetas."));
// The server answered, but a statement of the labels failed (a layout's data statement, a missing table).
inline const QString kErroBancoEtiquetas = listed(QStringLiteral(
    "O banco de dados recusou a consulta das etiquetas. Verifique o layout; o detalhe está no log de erros."));
// An owed carcass of another company (%1) than the one the station is open for.
inline const QString kOutraEmpresa =
    listed(QStringLiteral("Carcaça da empresa %1: imprima as etiquetas com a estação aberta nessa empresa."));
inline const QString kDescartarPendentes =
    listed(QStringLiteral("A carcaça do crachá %1 não está mais classificada.\r"
                          "Descartar as suas etiquetas pendentes? (pede o login de quem pode)"));

// The connection went while a saved carcass was being handled (its outcome follows in its own words).
inline const QString kConexaoCaiu =
    listed(QStringLiteral("A conexão com o servidor caiu. A estação tenta de novo a cada segundo."));
// Any other statement the server refused: its words go to the error log.
inline const QString kErroBanco =
    listed(QStringLiteral("O banco de dados recusou a operação. O detalhe está no log de erros; chame o suporte."));

// A failure of the station's own (its words go to the error log).
inline const QString kFalhaInterna =
    listed(QStringLiteral("Falha interna da estação. O detalhe está no log de erros; chame o suporte."));

// Closing the screen.
inline const QString kSairComPendentes =
    listed(QStringLiteral("Etiquetas pendentes: %1 (F7 / XALTP)\rDeseja realmente sair?"));
inline const QString kSairAguardandoF9 =
    listed(QStringLiteral("A carcaça do crachá %1 aguarda F9 e não foi gravada.\rSair e descartá-la?"));

// The journal cannot be written, a lost host connection, the carcass waiting for F9.
inline const QString kDiarioIndisponivel =
    listed(QStringLiteral("Diário indisponível: falhas de etiqueta não serão lembradas"));
inline const QString kDescartadaSemGravar = QStringLiteral("descartada sem gravar");

} // namespace cf
