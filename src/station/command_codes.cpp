/*
 * Turns what a scanner types into a command of the station. Keys go one by one through feed, which
 * collects them from the X to the Enter and hands over the code in upper case; decodificaComando
 * then looks that code up in the table of commandCodes. The table's match column picks the
 * comparison, its button or action column the result, and its order decides between rows that both
 * fit. Between keys the buffer keeps its text and the last key's time; decoding keeps nothing.
 */
#include "station/command_codes.h"

namespace cf {

QString trimComando(const QString &text)
{
    // The ends move inwards past characters up to U+0020, so CR, LF and tabs go with the blanks; a
    // text of blanks alone ends with from == to and gives an empty string.
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20) ++from;
    while (to > from && text[to - 1].unicode() <= 0x20) --to;
    return text.mid(from, to - from);
}

bool ComandoBuffer::expira(qint64 agoraMs)
{
    // A negative time means the caller gives no clock, and then nothing expires. The limit itself
    // is still in time: with the last key at 1000, the code survives at 1620 and is dropped at
    // 1621.
    if (texto.isEmpty() || agoraMs < 0 || agoraMs - ultimaTecla <= kValidadeMs) return false;
    texto.clear();
    return true;
}

bool ComandoBuffer::feed(QChar ch, QString *comando, qint64 agoraMs)
{
    expira(agoraMs);
    if (agoraMs >= 0) ultimaTecla = agoraMs;
    const bool enter = ch == QChar(13) || ch == QChar(10);
    // An X opens a code only while none is being read. Inside one it is an ordinary character, as
    // in XF12-EX, which would otherwise start again at its last letter.
    if ((ch == u'x' || ch == u'X') && !(texto.startsWith(u'x') || texto.startsWith(u'X'))) {
        texto = ch;
        return true;
    }
    // Outside a code the key, Enter included, is left to the screen.
    if (texto.isEmpty()) return false;
    if (!enter) {
        texto += ch;
        return true;
    }
    if (comando) *comando = texto.toUpper();
    texto.clear();
    return true;
}

QString sheetGroupCaption(SheetGroup group)
{
    switch (group) {
    case SheetGroup::Lados: return QStringLiteral("Lados");
    case SheetGroup::Ocorrencias: return QStringLiteral("Ocorrências");
    case SheetGroup::Impressao: return QStringLiteral("Impressão");
    case SheetGroup::Tela: return QStringLiteral("Tela");
    }
    return {};
}

const std::vector<CommandCode> &commandCodes()
{
    using B = Comando::Botao;
    using A = Comando::Acao;
    using M = CodeMatch;
    using G = SheetGroup;
    // Built once, at the first call, so the returned reference stays valid. The decoder ignores
    // the action of a row that has a button.
    static const std::vector<CommandCode> table{
        {QStringLiteral("XF12-A"), M::Argument, B::Nenhum, A::Banda, G::Lados, QStringLiteral("Lado A")},
        {QStringLiteral("XF12-B"), M::Argument, B::Nenhum, A::Banda, G::Lados, QStringLiteral("Lado B")},
        {QStringLiteral("XF12-AB"), M::Argument, B::Nenhum, A::Banda, G::Lados, QStringLiteral("Lados A e B")},
        {QStringLiteral("XF12-EX"), M::Exact, B::Nenhum, A::ExclusaoLiga, G::Ocorrencias,
         QStringLiteral("Excluir ocorrências: liga")},
        {QStringLiteral("XF12-C-EX"), M::Exact, B::Nenhum, A::ExclusaoDesliga, G::Ocorrencias,
         QStringLiteral("Excluir ocorrências: desliga")},
        {QStringLiteral("XALT+F12-"), M::Argument, B::Nenhum, A::Ocorrencia, G::Ocorrencias, QString()},
        {QStringLiteral("XF9"), M::Prefix, B::Grava, A::Nenhuma, G::Impressao, QStringLiteral("Grava e imprime")},
        {QStringLiteral("XF4"), M::Prefix, B::Etiqueta, A::Nenhuma, G::Impressao,
         QStringLiteral("Impressão automática liga/desliga")},
        {QStringLiteral("XF8"), M::Prefix, B::Descarta, A::Nenhuma, G::Impressao,
         QStringLiteral("Descartar carcaça sem gravar")},
        {QStringLiteral("XALTU"), M::Prefix, B::UltimaEtiqueta, A::Nenhuma, G::Impressao,
         QStringLiteral("Última etiqueta")},
        {QStringLiteral("XALTV"), M::Prefix, B::SegundaVia, A::Nenhuma, G::Impressao, QStringLiteral("Segunda via")},
        {QStringLiteral("XALTP"), M::Prefix, B::Pendentes, A::Nenhuma, G::Impressao,
         QStringLiteral("Imprimir etiquetas pendentes")},
        {QStringLiteral("XF3"), M::Prefix, B::Nenhum, A::FocoCracha, G::Tela, QStringLiteral("Voltar ao crachá")},
        {QStringLiteral("XF2"), M::Prefix, B::Manual, A::Nenhuma, G::Tela,
         QStringLiteral("Digitação manual liga/desliga")},
        {QStringLiteral("XALTC"), M::Prefix, B::Porta, A::Nenhuma, G::Tela, QStringLiteral("Configurar leitor")},
        {QStringLiteral("XALTR"), M::Prefix, B::Relatorio, A::Nenhuma, G::Tela, QStringLiteral("Relatório do dia")},
        {QStringLiteral("XALTS"), M::Prefix, B::Sair, A::Nenhuma, G::Tela, QStringLiteral("Fechar a tela")},
    };
    return table;
}

QString codeOf(Comando::Botao botao)
{
    for (const CommandCode &row : commandCodes())
        if (row.botao == botao) return row.code;
    return {};
}

namespace {

// The part of an Argument row's code that the scanned code begins with ("XF12" of "XF12-A").
QString argumentPrefix(const QString &code) { return code.left(code.lastIndexOf(u'-')); }

// The leading X is not compared: it starts every code the buffer hands over.
bool beginsWith(const QString &scanned, const QString &code)
{
    return !scanned.isEmpty() && scanned.mid(1).startsWith(code.mid(1));
}

bool matches(const CommandCode &row, const QString &scanned, const QString &trimmed)
{
    switch (row.match) {
    case CodeMatch::Exact: return trimmed == row.code;
    case CodeMatch::Prefix: return beginsWith(scanned, row.code);
    case CodeMatch::Argument: return beginsWith(scanned, argumentPrefix(row.code));
    }
    return false;
}

// What follows the '-': a side takes at most two characters; an occurrence code takes the rest,
// line breaks inside it removed.
QString argumentOf(const CommandCode &row, const QString &scanned, const QString &trimmed)
{
    // Counted from the X: the prefix XF12 has 4 characters, so the argument starts at 5 and a
    // scanned XF12-AB yields AB, even though the row that matched first is the one for side A.
    const qsizetype from = argumentPrefix(row.code).size() + 1;
    if (row.acao == Comando::Acao::Banda) return trimComando(trimmed.mid(from, 2));
    QString joined = scanned;
    joined.remove(QStringLiteral("\r\n"));
    // Trimmed before the cut as well, since a blank ahead of the X would shift the position.
    return trimComando(trimComando(joined).mid(from));
}

} // namespace

Comando decodificaComando(const QString &t)
{
    Comando c;
    const QString trimmed = trimComando(t);
    // A code may hit one button and one action; exact rows are tried before the rest.
    for (const bool exactPass : {true, false}) {
        for (const CommandCode &row : commandCodes()) {
            if ((row.match == CodeMatch::Exact) != exactPass) continue;
            const bool botao = row.botao != Comando::Botao::Nenhum;
            // A slot already filled is not overwritten. XF12-EX sets ExclusaoLiga in the exact
            // pass, so the Banda rows, which it also fits through XF12, are passed over and EX is
            // not taken for a side.
            if (botao ? c.botao != Comando::Botao::Nenhum : c.acao != Comando::Acao::Nenhuma) continue;
            if (!matches(row, t, trimmed)) continue;
            if (botao) {
                c.botao = row.botao;
            } else {
                c.acao = row.acao;
                if (row.match == CodeMatch::Argument) c.argumento = argumentOf(row, t, trimmed);
            }
        }
    }
    return c;
}

} // namespace cf
