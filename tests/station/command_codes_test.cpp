// Scanned command codes: the buffer that collects them, their decoding, and the README's table of them.

#include "station/command_codes.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

using namespace cf;
using B = Comando::Botao;
using A = Comando::Acao;

TEST(ComandoBuffer, CollectsFromTheXToTheEnter)
{
    struct Case {
        const char *typed; // '\r' is Enter
        const char *swallowed; // one 0/1 per character
        QStringList commands;
        const char *left;
    } cases[] = {
        {"12a\r", "0000", {}, ""},
        {"xf2\r", "1111", {QStringLiteral("XF2")}, ""},
        {"Xf12-b\r7", "11111110", {QStringLiteral("XF12-B")}, ""},
        // An X inside a code is part of it; a new x only after the code ended.
        {"XF12-EX\rX", "111111111", {QStringLiteral("XF12-EX")}, "X"},
        // A scan that lost its Enter swallows everything up to the next Enter.
        {"XF3000120240916A\r", "11111111111111111", {QStringLiteral("XF3000120240916A")}, ""},
    };
    for (const auto &c : cases) {
        ComandoBuffer b;
        QStringList got;
        QString swallowed;
        for (const QChar ch : QString::fromLatin1(c.typed)) {
            QString cmd;
            swallowed += b.feed(ch, &cmd) ? u'1' : u'0';
            if (!cmd.isEmpty()) got << cmd;
        }
        EXPECT_EQ(swallowed, QString::fromLatin1(c.swallowed)) << c.typed;
        EXPECT_EQ(got, c.commands) << c.typed;
        EXPECT_EQ(b.texto, QString::fromLatin1(c.left)) << c.typed;
    }
    ComandoBuffer lower;
    lower.feed(u'x');
    EXPECT_TRUE(lower.comecaComXMinusculo());
}

TEST(Comandos, DecodesBothGroups)
{
    struct Case {
        QString code;
        Comando expected;
    } cases[] = {
        {QStringLiteral("XALTS"), {B::Sair, A::Nenhuma, {}}},
        {QStringLiteral("XALTC"), {B::Porta, A::Nenhuma, {}}},
        {QStringLiteral("XALTU"), {B::UltimaEtiqueta, A::Nenhuma, {}}},
        {QStringLiteral("XALTV"), {B::SegundaVia, A::Nenhuma, {}}},
        {QStringLiteral("XALTP"), {B::Pendentes, A::Nenhuma, {}}},
        {QStringLiteral("XF2"), {B::Manual, A::Nenhuma, {}}},
        {QStringLiteral("XF4"), {B::Etiqueta, A::Nenhuma, {}}},
        {QStringLiteral("XF9"), {B::Grava, A::Nenhuma, {}}},
        {QStringLiteral("XF8"), {B::Descarta, A::Nenhuma, {}}},
        {QStringLiteral("XF3"), {B::Nenhum, A::FocoCracha, {}}},
        {QStringLiteral("XF12-EX"), {B::Nenhum, A::ExclusaoLiga, {}}},
        {QStringLiteral("XF12-EX  "), {B::Nenhum, A::ExclusaoLiga, {}}},
        {QStringLiteral("XF12-C-EX"), {B::Nenhum, A::ExclusaoDesliga, {}}},
        {QStringLiteral("XF12-A"), {B::Nenhum, A::Banda, QStringLiteral("A")}},
        {QStringLiteral("XF12-AB"), {B::Nenhum, A::Banda, QStringLiteral("AB")}},
        {QStringLiteral("XF12- B "), {B::Nenhum, A::Banda, QStringLiteral("B")}},
        {QStringLiteral("XF12"), {B::Nenhum, A::Banda, QString()}},
        {QStringLiteral("XALT+F12-HEMATOMA"), {B::Nenhum, A::Ocorrencia, QStringLiteral("HEMATOMA")}},
        {QStringLiteral("XALT+F12-  FRATURA \r\n"), {B::Nenhum, A::Ocorrencia, QStringLiteral("FRATURA")}},
        {QStringLiteral("XALT+F12-"), {B::Nenhum, A::Ocorrencia, QString()}},
        // Both groups: the F2 switch and nothing else; codes matching no row.
        {QStringLiteral("XF2F3"), {B::Manual, A::Nenhuma, {}}},
        {QStringLiteral("XZZZ"), {}},
        {QStringLiteral("X"), {}},
        {QString(), {}},
    };
    for (const auto &c : cases) EXPECT_EQ(decodificaComando(c.code), c.expected) << c.code.toStdString();
}

// The README's command table says what the station's table holds: every code, in sheet order, with its
// group and caption (the catalogue's row reads `XALT+F12-<code>` and has no caption of its own).
TEST(Comandos, ReadmeTableIsTheStationTable)
{
    QFile readme(QStringLiteral(CF_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList documented;
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        if (!line.startsWith(QStringLiteral("| `X"))) continue;
        const QStringList cells = line.split(QStringLiteral(" | "));
        ASSERT_GE(cells.size(), 3) << qPrintable(line);
        QString code = cells[0].mid(2);
        code.remove(u'`');
        const QString &caption = cells[2];
        const bool quoted = caption.startsWith(u'"') && caption.endsWith(u'"');
        documented << code + u'|' + cells[1] + u'|' + (quoted ? caption.mid(1, caption.size() - 2) : QString());
    }
    QStringList table;
    for (const CommandCode &row : commandCodes())
        table << row.code + (row.caption.isEmpty() ? QStringLiteral("<code>") : QString()) + u'|' +
                     sheetGroupCaption(row.group) + u'|' + row.caption;
    EXPECT_EQ(documented, table);
}
