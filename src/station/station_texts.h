#pragma once
// Messages the station logic shows, shared by its files.

#include <QString>

namespace cf {

inline const QString kCrachaInexistente = QStringLiteral("Crachá inexistente ou Já foi Lido ! ");
inline const QString kSemPesagem = QStringLiteral("Não existe pesagem para relacionar o crachá! ");
inline const QString kEstacaoNaoCadastrada = QStringLiteral("Estação de trabalho não cadastrada.");
inline const QString kSelecionePorta = QStringLiteral("Selecione a porta da Impressora                 ");
inline const QString kSemPortaSerial = QStringLiteral("Terminal sem porta Serial. Permitido apenas Leitura Manual.");
inline const QString kCaptionErro = QStringLiteral("Erro");
inline const QString kCaptionAviso = QStringLiteral("Aviso");
inline const QString kLeitorAtivado = QStringLiteral("Leitor Ativado");
inline const QString kLeitorDesativado = QStringLiteral("Leitor Desativado");
inline const QString kLeitorDesconectado = QStringLiteral("Leitor desconectado. Reconectando...");
// A save whose COMMIT met a lost connection (%1: the badge).
inline const QString kGravacaoIncerta =
    QStringLiteral("A conexão com o servidor caiu ao gravar o crachá %1: ainda não se sabe se a carcaça foi "
                   "classificada.\rA estação confere a carcaça quando a conexão voltar (ou com F7).");
inline const QString kGravacaoNaoConfirmada =
    QStringLiteral("A gravação do crachá %1 não se confirmou (a conexão com o servidor caiu): a carcaça não foi "
                   "classificada.\rLeia o crachá novamente.");
inline const QString kGravacaoConfirmada =
    QStringLiteral("A gravação do crachá %1 se confirmou depois que a conexão com o servidor caiu: a carcaça está "
                   "classificada e suas etiquetas são devidas.");
inline const QString kEtiquetaRepetida = QStringLiteral("possível etiqueta repetida");
inline const QString kNenhumaEtiqueta =
    QStringLiteral("Nenhuma etiqueta foi impressa para o crachá %1! Verifique o layout e a impressora.");
inline const QString kSemCarcacaClassificada =
    QStringLiteral("Nenhuma carcaça classificada em %1 para imprimir a última etiqueta! ");
// The journal cannot be written, a lost host connection, the carcass waiting for F9.
inline const QString kDiarioIndisponivel =
    QStringLiteral("Diário indisponível: falhas de etiqueta não serão lembradas");
inline const QString kDescartadaSemGravar = QStringLiteral("descartada sem gravar");

} // namespace cf
