#include "station/command_codes.h"

namespace cf {

namespace {

// Characters from..from+len-1, counted from 1 (shorter when the code ends first).
QString chars(const QString &t, int from, int len) { return t.mid(from - 1, len); }

} // namespace

QString trimComando(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20) ++from;
    while (to > from && text[to - 1].unicode() <= 0x20) --to;
    return text.mid(from, to - from);
}

bool ComandoBuffer::expira(qint64 agoraMs)
{
    if (texto.isEmpty() || agoraMs < 0 || agoraMs - ultimaTecla <= kValidadeMs) return false;
    texto.clear();
    return true;
}

bool ComandoBuffer::feed(QChar ch, QString *comando, qint64 agoraMs)
{
    expira(agoraMs);
    if (agoraMs >= 0) ultimaTecla = agoraMs;
    const bool enter = ch == QChar(13) || ch == QChar(10);
    if ((ch == u'x' || ch == u'X') && !(texto.startsWith(u'x') || texto.startsWith(u'X'))) {
        texto = ch;
        return true;
    }
    if (texto.isEmpty()) return false;
    if (!enter) {
        texto += ch;
        return true;
    }
    if (comando) *comando = texto.toUpper();
    texto.clear();
    return true;
}

Comando decodificaComando(const QString &t)
{
    Comando c;
    const QString alt = chars(t, 2, 4);
    const QString f = chars(t, 2, 2);
    if (alt == QLatin1String("ALTS"))
        c.botao = Comando::Botao::Sair;
    else if (alt == QLatin1String("ALTC"))
        c.botao = Comando::Botao::Porta;
    else if (alt == QLatin1String("ALTU"))
        c.botao = Comando::Botao::UltimaEtiqueta;
    else if (alt == QLatin1String("ALTV"))
        c.botao = Comando::Botao::SegundaVia;
    else if (alt == QLatin1String("ALTP"))
        c.botao = Comando::Botao::Pendentes;
    else if (f == QLatin1String("F2"))
        c.botao = Comando::Botao::Manual;
    else if (f == QLatin1String("F4"))
        c.botao = Comando::Botao::Etiqueta;
    else if (f == QLatin1String("F9"))
        c.botao = Comando::Botao::Grava;
    else if (f == QLatin1String("F8"))
        c.botao = Comando::Botao::Descarta;
    else if (alt == QLatin1String("ALTR"))
        c.botao = Comando::Botao::Relatorio;

    const QString trimmed = trimComando(t);
    if (trimmed == QLatin1String("XF12-EX")) {
        c.acao = Comando::Acao::ExclusaoLiga;
    } else if (trimmed == QLatin1String("XF12-C-EX")) {
        c.acao = Comando::Acao::ExclusaoDesliga;
    } else if (chars(t, 2, 3) == QLatin1String("F12")) {
        c.acao = Comando::Acao::Banda;
        c.argumento = trimComando(chars(trimmed, 6, 2));
    } else if (chars(t, 2, 7) == QLatin1String("ALT+F12")) {
        c.acao = Comando::Acao::Ocorrencia;
        QString semQuebra = t;
        semQuebra.remove(QStringLiteral("\r\n"));
        c.argumento = trimComando(chars(trimComando(semQuebra), 10, int(semQuebra.size()) - 9));
    } else if (f == QLatin1String("F3")) {
        c.acao = Comando::Acao::FocoCracha;
    }
    return c;
}

} // namespace cf
