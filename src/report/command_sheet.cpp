#include "report/command_sheet.h"

#include "db/query.h"
#include "report/report_sql.h"

namespace cf {

namespace {

const QString kLados = QStringLiteral("Lados");
const QString kOcorrencias = QStringLiteral("Ocorrências");
const QString kImpressao = QStringLiteral("Impressão");
const QString kTela = QStringLiteral("Tela");

} // namespace

std::vector<QString> sheetGroups() { return {kLados, kOcorrencias, kImpressao, kTela}; }

const std::vector<SheetCommand> &stationCommands()
{
    static const std::vector<SheetCommand> list{
        {kLados, QStringLiteral("XF12-A"), QStringLiteral("Lado A")},
        {kLados, QStringLiteral("XF12-B"), QStringLiteral("Lado B")},
        {kLados, QStringLiteral("XF12-AB"), QStringLiteral("Lados A e B")},
        {kOcorrencias, QStringLiteral("XF12-EX"), QStringLiteral("Excluir ocorrências: liga")},
        {kOcorrencias, QStringLiteral("XF12-C-EX"), QStringLiteral("Excluir ocorrências: desliga")},
        {kImpressao, QStringLiteral("XF9"), QStringLiteral("Grava e imprime")},
        {kImpressao, QStringLiteral("XF4"), QStringLiteral("Impressão automática liga/desliga")},
        {kImpressao, QStringLiteral("XF8"), QStringLiteral("Descartar carcaça sem gravar")},
        {kImpressao, QStringLiteral("XALTU"), QStringLiteral("Última etiqueta")},
        {kImpressao, QStringLiteral("XALTV"), QStringLiteral("Segunda via")},
        {kImpressao, QStringLiteral("XALTP"), QStringLiteral("Imprimir etiquetas pendentes")},
        {kTela, QStringLiteral("XF3"), QStringLiteral("Voltar ao crachá")},
        {kTela, QStringLiteral("XF2"), QStringLiteral("Digitação manual liga/desliga")},
        {kTela, QStringLiteral("XALTC"), QStringLiteral("Configurar leitor")},
        {kTela, QStringLiteral("XALTR"), QStringLiteral("Relatório do dia")},
        {kTela, QStringLiteral("XALTS"), QStringLiteral("Fechar a tela")},
    };
    return list;
}

std::vector<OccurrenceCode> occurrenceCatalogue(Database &db)
{
    Query q(db, report_sql::Q_CatalogoOcorrencias);
    q.open();
    std::vector<OccurrenceCode> out;
    for (; !q.eof(); q.next())
        out.push_back({q.field(QStringLiteral("CODIGO")).asString().trimmed(),
                       q.field(QStringLiteral("DESCRICAO")).asString().trimmed()});
    return out;
}

std::vector<SheetCommand> commandSheet(const std::vector<OccurrenceCode> &catalogue)
{
    std::vector<SheetCommand> out;
    for (const QString &group : sheetGroups()) {
        for (const SheetCommand &c : stationCommands())
            if (c.group == group) out.push_back(c);
        if (group != kOcorrencias) continue;
        for (const OccurrenceCode &o : catalogue) {
            if (o.codigo.isEmpty()) continue;
            out.push_back(
                {kOcorrencias, QStringLiteral("XALT+F12-") + o.codigo, o.descricao.isEmpty() ? o.codigo : o.descricao});
        }
    }
    return out;
}

} // namespace cf
