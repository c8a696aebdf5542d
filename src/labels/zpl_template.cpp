/*
 * Turns a stored label layout into printer text and sends it, one label for each data row.
 * ImprimeEtiquetaZPL has CarregaModeloEtiqueta pick the template by printer resolution, then binds
 * the caller's parameter list to the layout's statement and runs it. The columns of a row become
 * name and value pairs, PreencheEtiqueta puts them into the template, and EnviaImpressora opens,
 * writes and closes the port for that one label. A SequenciaEtiquetas can be shared across calls,
 * so that a later run skips labels already sent. Once the layout has loaded, its usage is stamped
 * even when the printing fails.
 */
#include "labels/zpl_template.h"

#include "db/dialect.h"
#include "db/errors.h"
#include "labels/labels_sql.h"
#include "labels/printer_output.h"
#include "shell/server_routines.h"
#include "shell/stage_trace.h"

#include <QLocale>
#include <QStringList>

#include <exception>

namespace cf {

namespace {

// Value 0 to 15 of one hexadecimal digit in either letter case; -1 marks any other character,
// which HexParaTexto takes as the end of the input.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

QString resolucaoImpressora(Database &db)
{
    Query q(db);
    q.setSql(labels_sql::Q_Resolucao);
    q.setString(QStringLiteral("estacao"), GetNomeEstacaoEtiqueta());
    q.open();
    if (q.isEmpty()) return QStringLiteral("1");
    return q.field(0).asString();
}

} // namespace

int TParametrosEtiquetaList::Add(std::unique_ptr<TParametrosEtiqueta> Value)
{
    m_items.push_back(std::move(Value));
    return int(m_items.size()) - 1;
}

// The list keeps ownership. Records are allocated one by one, so a returned pointer stays valid
// while the list grows and ends with the list.
PParametrosEtiqueta TParametrosEtiquetaList::Get(int Index) const
{
    if (Index < 0 || Index >= int(m_items.size()))
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return m_items[size_t(Index)].get();
}

PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString &ParamName) const
{
    const QLocale locale = QLocale::system();
    const QString wanted = locale.toUpper(ParamName);
    // The unique_ptr overload of Add accepts a null record, so p is tested before its name is
    // read.
    for (const auto &p : m_items)
        if (p && locale.toUpper(p->nome) == wanted) return p.get();
    return nullptr;
}

QString trimControl(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20) ++b;
    while (e > b && text[e - 1].unicode() <= 0x20) --e;
    return text.mid(b, e - b);
}

QString HexParaTexto(const QString &hex)
{
    // Whole pairs only: an odd last digit is ignored.
    const qsizetype bytes = hex.size() / 2;
    QByteArray raw;
    raw.reserve(bytes);
    for (qsizetype i = 0; i < bytes; ++i) {
        const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        raw += char(hi * 16 + lo);
    }
    QString out;
    out.reserve(raw.size() / 2);
    // The low byte comes first: 4D 00 gives 0x004D, "M". A last byte without a partner is dropped,
    // so "4D0061" also gives just "M".
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) out += QChar(char16_t(uchar(raw[i]) | (uchar(raw[i + 1]) << 8)));
    return out;
}

QString PreencheEtiqueta(const QString &modelo, const std::vector<CampoEtiqueta> &campos)
{
    CF_STAGE(LabelLayout);
    QString texto = modelo;
    // Columns are applied one after the other to the same text, so a marker contained in an
    // earlier column's value is filled in by a later column of that name.
    for (const CampoEtiqueta &c : campos) {
        const QString marker = QStringLiteral("<<") + c.nome + QStringLiteral(">>");
        // The exact spelling must occur once for the replacement to run at all. For column PESO, a
        // template holding "<<PESO>>" and "<<peso>>" has both filled, while one holding just
        // "<<peso>>" keeps it.
        if (texto.contains(marker, Qt::CaseSensitive)) texto.replace(marker, c.valor, Qt::CaseInsensitive);
        const QString unicodeMarker = QStringLiteral("<<UNICODE ") + c.nome + QStringLiteral(">>");
        if (texto.contains(unicodeMarker, Qt::CaseSensitive))
            texto.replace(unicodeMarker, HexParaTexto(toAnsi(c.valor)), Qt::CaseInsensitive);
    }
    return texto;
}

QString GetNomeEstacaoEtiqueta()
{
    // The client name only fits in 15 characters; a longer one is not read.
    QString value = workstationSource().env("ClientName").value_or(QString());
    if (value.size() > 15) value.clear();
    // The trimmed copy serves the tests alone; an accepted name is returned from the untrimmed
    // value. A name cleared above for its length fails the isEmpty test and so falls back to the
    // computer name.
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("Console") || trimmed == QLatin1String("MS Sans Serif") ||
        trimmed.size() < 4)
        return upperAZ(workstationSource().computerName().left(15));
    return upperAZ(value);
}

void SetarDataUtilizacao(Database &db, double idLayout)
{
    CF_STAGE(LayoutStamp);
    Query q(db, db.dialect().layoutStamp());
    q.setFloat(QStringLiteral("ID_LAYOUT_EXP"), idLayout);
    q.exec();
}

void EnviaImpressora(const QString &texto, const QString &porta)
{
    CF_STAGE(PortWrite);
    // Returns before the port is touched, so a blank label neither opens the printer nor raises a
    // port error.
    if (trimControl(texto).isEmpty()) return;

    std::unique_ptr<PrinterPort> port;
    try {
        port = attachPrinterPort(porta, kUtf8);
    } catch (const PortError &e) {
        if (e.stage() == PortError::Stage::Open) throw LabelPortError(portOpenMessage(porta), e.message());
        throw LabelPortError(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                                 QStringLiteral(" da impressora !"),
                             e.message());
    }
    try {
        port->open();
    } catch (const Error &e) {
        throw LabelPortError(portOpenMessage(porta), e.message());
    }
    // A failed write is held back rather than thrown, so that the port is still closed below.
    std::exception_ptr failure;
    try {
        port->write(texto + QStringLiteral("\r\n"));
    } catch (const Error &e) {
        failure = std::make_exception_ptr(
            LabelPortError(QStringLiteral("Problemas ao enviar dados para a impressora !"), e.message()));
    }
    try {
        port->close();
    } catch (const Error &e) {
        // The first failure wins: a close error is reported only when the write went through,
        // since otherwise it would hide the cause.
        if (!failure)
            failure = std::make_exception_ptr(
                LabelPortError(QStringLiteral("Problemas ao fechar a conexão com a impressora !"), e.message()));
    }
    if (failure) std::rethrow_exception(failure);
}

ModeloEtiqueta CarregaModeloEtiqueta(Database &db, double idLayout)
{
    CF_STAGE(LabelTemplate);
    const QString id = formatGeneral(idLayout, QLocale::system().decimalPoint().at(0));
    ModeloEtiqueta m;
    m.resolucao = resolucaoImpressora(db);
    Query q(db);
    q.setSql(labels_sql::Q_LayoutZPL);
    q.setFloat(QStringLiteral("ID_LAYOUT_EXP"), idLayout);
    q.open();
    // Blank means nothing but spaces and control characters, so a template of empty lines fails
    // the check too. The text itself is later stored untrimmed.
    const auto vazio = [&](const char *column) {
        return trimControl(q.field(QLatin1String(column)).asString()).isEmpty();
    };
    const auto falha = [&](const QString &campo) {
        throw Error(QStringLiteral("O campo ") + campo + QStringLiteral(" do Layout Etiqueta (") + id +
                    QStringLiteral(") está vazio. Por favor verifique."));
    };
    // This check must come before the column checks, which read fields of the current row.
    if (q.isEmpty())
        throw Error(QStringLiteral("Layout Etiqueta (") + id +
                    QStringLiteral(") não localizado. Por favor verifique."));
    if (vazio("SQL")) falha(QStringLiteral("Comando SQL"));
    if (m.resolucao == QLatin1String("1") && vazio("LAYOUT_ETIQUETA")) falha(QStringLiteral("Código ZPL 203 dpi"));
    if (m.resolucao == QLatin1String("2") && vazio("LAYOUT_ETIQUETA_300DPI"))
        falha(QStringLiteral("Código ZPL 300 dpi"));
    if (m.resolucao == QLatin1String("3") && vazio("LAYOUT_ETIQUETA_600DPI"))
        falha(QStringLiteral("Código ZPL 600 dpi"));

    m.dataSql = q.field(QStringLiteral("SQL")).asString();
    // With a resolution other than these three no template check has applied and modelo stays
    // empty; EnviaImpressora then gets a blank text and sends nothing.
    if (m.resolucao == QLatin1String("1"))
        m.modelo = q.field(QStringLiteral("LAYOUT_ETIQUETA")).asString();
    else if (m.resolucao == QLatin1String("2"))
        m.modelo = q.field(QStringLiteral("LAYOUT_ETIQUETA_300DPI")).asString();
    else if (m.resolucao == QLatin1String("3"))
        m.modelo = q.field(QStringLiteral("LAYOUT_ETIQUETA_600DPI")).asString();
    return m;
}

bool ImprimeEtiquetaZPL(Database &db, TParametrosEtiquetaList &lista, const QString &porta, ProgressSink *gauge,
                        double idLayout, int *enviadas, SequenciaEtiquetas *sequencia)
{
    CF_STAGE(LabelData);
    // Reset before the layout is loaded, so the caller reads 0 when the checks raise.
    if (enviadas) *enviadas = 0;
    const QString id = formatGeneral(idLayout, QLocale::system().decimalPoint().at(0));
    // Stands outside the try below on purpose of order: a layout that is missing or incomplete
    // raises here and is not stamped as used.
    const ModeloEtiqueta modelo = CarregaModeloEtiqueta(db, idLayout);
    const QString &dataSql = modelo.dataSql;
    const QString &templateText = modelo.modelo;

    // From here on the layout counts as used, whatever happens.
    std::exception_ptr failure;
    try {
        Query dados(db, dataSql);
        // All names are checked before the first bind, which is why the second loop can use the
        // result of GetParam without a null test.
        for (const Param &p : dados.params()) {
            if (!lista.GetParam(p.name))
                throw Error(QStringLiteral("Parâmetro (") + p.name +
                            QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id +
                            QStringLiteral(") não previsto na Rotina de Impressão"));
        }
        for (const Param &p : dados.params()) {
            const PParametrosEtiqueta v = lista.GetParam(p.name);
            dados.bind(p.name, v->valor, v->tipoDados);
        }
        dados.open();
        if (gauge) {
            gauge->setVisible(true);
            gauge->setMaximum(1);
            gauge->setPosition(0);
        }
        for (dados.first(); !dados.eof(); dados.next()) {
            std::vector<CampoEtiqueta> campos;
            campos.reserve(size_t(dados.fieldCount()));
            for (int c = 0; c < dados.fieldCount(); ++c) {
                const Field f = dados.field(c);
                campos.push_back({f.name(), f.asString()});
            }
            // With pular = 2 the rows at positions 0 and 1 are passed over, and the third row is
            // the first one sent, reported to enviada as 3.
            const bool envia = !sequencia || sequencia->envia();
            if (envia) {
                EnviaImpressora(PreencheEtiqueta(templateText, campos), porta);
                if (enviadas) ++*enviadas;
                if (gauge) gauge->advance(1);
            }
            // Must follow the sending: when EnviaImpressora throws, posicao still points at the
            // label that did not go out, and a retry can start from it. Skipped rows advance it as
            // well.
            if (sequencia) sequencia->passou(envia);
        }
        // Set before the stamp below, so a caller can tell a failed stamp from labels left unsent.
        if (sequencia) sequencia->linhasConcluidas = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after a failure too, because the catch above keeps the exception until the gauge is
    // hidden and the layout stamped.
    if (gauge) gauge->setVisible(false);
    SetarDataUtilizacao(db, idLayout); // its own failure is the one the caller sees
    if (failure) std::rethrow_exception(failure);
    return true;
}

bool ImprimeEtiquetaZPLQuery(Database &db, ProgressSink *gauge, const Query &query, const QString &porta,
                             double idLayout, int *enviadas, SequenciaEtiquetas *sequencia)
{
    TParametrosEtiquetaList lista;
    // Copies the parameters into records that live for this call, leaving the query untouched.
    for (const Param &p : query.params()) lista.Add(TParametrosEtiqueta{p.name, p.value, p.type});
    return ImprimeEtiquetaZPL(db, lista, porta, gauge, idLayout, enviadas, sequencia);
}

} // namespace cf
