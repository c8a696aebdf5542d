/*
 * Prints the labels of one carcass on the assigned printers and then records the printing.
 * imprimirEtiquetas reads the layout, picks the printers and sends each one through either the ZPL
 * path or imprimirRegistro, which lets the database format the fields and writes the resulting
 * rows line by line. One sequence object travels through all printers and carries the labels to
 * skip, the position in the set and the callback for sent labels. q_SQL and FTempSQL are shared
 * between the methods, so the data statement must be open before FormataCampo runs, and the
 * collected text must be empty when a printer starts.
 */
#include "labels/record_layout_printer.h"

#include "db/dialect.h"
#include "db/errors.h"
#include "devices/port_map.h"
#include "labels/labels_sql.h"
#include "labels/printer_output.h"
#include "labels/zpl_template.h"
#include "shell/error_log.h"
#include "shell/server_routines.h"
#include "shell/stage_trace.h"
#include "station/badge.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

namespace cf {

namespace {

// Text as an SQL string literal.
QString literal(const QString &text)
{
    QString t = text;
    // Doubled quotes keep a quote in the text from ending the literal: D'OR becomes 'D''OR'.
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

// Column group of a result column: its name up to the first "_".
QString grupo(const QString &name)
{
    // X2_1 and X2_2 both give X2; a name without an underscore is a group of its own.
    const qsizetype i = name.indexOf(u'_');
    return i < 0 ? name : name.left(i);
}

} // namespace

std::optional<qint64> TipoLayoutAtivo(Database &db, int idLayout)
{
    Query q(db);
    q.setSql(labels_sql::Q_Layout);
    q.setInteger(QStringLiteral("id_layout_exp"), idLayout);
    q.open();
    if (q.isEmpty()) return std::nullopt;
    return q.field(QStringLiteral("novo_layout")).asInteger();
}

TImprimeEtqClass::TImprimeEtqClass(Database &db)
    : Pausa([](int ms) { QThread::msleep(ulong(ms)); }), m_db(db), q_SQL(db), q_campos(db)
{
    q_campos.setSql(labels_sql::Q_Campos);
    // Both entries start without port and parts, and such entries are passed over, so a caller
    // fills only the printers it uses.
    Config.resize(2);
}

TImprimeEtqClass::~TImprimeEtqClass() = default;

void TImprimeEtqClass::bindParametros(const QString &cracha, double empresa, const QString &banda)
{
    q_SQL.setString(QStringLiteral("CRACHA"), cracha);
    q_SQL.setDate(QStringLiteral("DATA_ABATE"), DataAbate);
    q_SQL.setFloat(QStringLiteral("EMPRESA"), empresa);
    // The statement is built around the SQL stored with the layout, which need not mention BANDA;
    // the parameter is bound only where it exists.
    if (q_SQL.hasParam(QStringLiteral("BANDA"))) q_SQL.setString(QStringLiteral("BANDA"), banda);
}

void TImprimeEtqClass::imprimirEtiquetas(ProgressSink *pGauge, ProgressSink *pLbltiquetas, const QString &pCodigoBarras,
                                         bool pUltima, int pSegundaVia, const QString &pPorta, const QString &pBanda)
{
    CF_STAGE(Labels);
    const int copias = pUltima ? 1 : QtdeEtiqueta;
    EtiquetasImpressas = 0;
    EtiquetasConcluidas = false;
    ConjuntoCompleto = false;
    CopiasImpressas = 0;
    SequenciaEtiquetas sequencia;
    // The requests for this one job move into the sequence and are cleared before the first query,
    // so a job that fails leaves nothing behind for the next. A negative skip count is taken as 0.
    sequencia.pular = std::max(0, EtiquetasPular);
    sequencia.enviada = std::move(EtiquetaEnviada);
    EtiquetasPular = 0;
    EtiquetaEnviada = nullptr;

    QString sql;
    qint64 novoLayout = 0;
    {
        Query q(m_db);
        q.setSql(labels_sql::Q_Layout);
        q.setInteger(QStringLiteral("id_layout_exp"), IDLayout);
        q.open();
        if (!q.isEmpty()) {
            sql = q.field(QStringLiteral("sql")).asString();
            novoLayout = q.field(QStringLiteral("novo_layout")).asInteger();
        }
    }

    const QString banda = pBanda.trimmed().isEmpty() ? QStringLiteral("AB") : pBanda;
    const QString cracha = pCodigoBarras.trimmed();

    std::vector<const TLayoutEtq *> impressoras;
    for (const TLayoutEtq &cfg : Config) {
        // With LPT1 and PRN assigned, an empty pPorta selects both and "PRN" only the second; a
        // name that matches no entry selects none. The part list must be filled in either case.
        const bool imprime = pPorta.isEmpty() ? !cfg.Porta.isEmpty() : pPorta == cfg.Porta;
        if (imprime && !cfg.Pecas.isEmpty()) impressoras.push_back(&cfg);
    }
    for (const TLayoutEtq *impressora : impressoras) {
        const TLayoutEtq &cfg = *impressora;
        const bool ultima = impressora == impressoras.back();
        // Reset for each printer, because the error handler below asks whether this printer's own
        // labels all went out.
        sequencia.linhasConcluidas = false;

        // Empties the field list when the pass ends, also by an exception. Otherwise the second
        // printer's fields would be appended to those of the first.
        struct Limpa {
            QString &s;
            ~Limpa() { s.clear(); }
        } limpa{FTempSQL};

        const QString wrapped = labels_sql::Q_DadosPecas(sql, cfg.Pecas);
        q_SQL.setSql(wrapped);
        const double empresa = GetEmpresa(m_db).toDouble();
        bindParametros(cracha, empresa, banda);

        try {
            if (novoLayout == 1) {
                int enviadas = 0;
                // The destructor adds the count left in enviadas to the total even when the ZPL
                // call raises, so labels sent before an error are not lost from
                // EtiquetasImpressas.
                struct Soma {
                    int &total, &parte;
                    ~Soma() { total += parte; }
                } soma{EtiquetasImpressas, enviadas};
                ImprimeEtiquetaZPLQuery(m_db, pGauge, q_SQL, cfg.Porta, IDLayout, &enviadas, &sequencia);
            } else
                imprimirRegistro(cfg, wrapped, copias, pGauge, pLbltiquetas, cracha, empresa, banda, sequencia);
        } catch (const Error &e) {
            // Both conditions are needed: an error after the first printer's labels still leaves
            // the second printer's labels unsent.
            if (ultima && sequencia.linhasConcluidas) EtiquetasConcluidas = true;
            const auto *port = dynamic_cast<const LabelPortError *>(&e);
            // The save's badge carries its sequence after a slash. With every label sent, what failed
            // after them (a usage stamp, the server going) is no label failure.
            logError(EtiquetasConcluidas ? QStringLiteral("After the labels") : QStringLiteral("Label failure"),
                     QStringLiteral("layout %1 on %2: %3")
                         .arg(QString::number(IDLayout), describePort(cfg.Porta),
                              port ? e.message() + QStringLiteral(" (") + port->detail() + u')' : e.message()),
                     LabelKey::parse(cracha).badge().code());
            throw;
        }
    }

    EtiquetasConcluidas = true;
    // With QtdeEtiqueta = 3, a "last label" job has copias = 1 and is not the complete set; a
    // normal job has 3 and is. For templates the largest int stands for all copies, so a
    // comparison with any wanted number holds.
    ConjuntoCompleto = novoLayout == 1 || copias >= QtdeEtiqueta;
    CopiasImpressas = novoLayout == 1 ? std::numeric_limits<int>::max() : copias;
    // A printing error has left the function before this point, so a failed job does not mark the
    // carcass as printed.
    if (ExecRegistraImpressao) RegistraImpressao(pCodigoBarras, pSegundaVia, DataAbate, GetEmpresa(m_db));
}

void TImprimeEtqClass::imprimirRegistro(const TLayoutEtq &cfg, const QString &wrapped, int copias, ProgressSink *pGauge,
                                        ProgressSink *pLbltiquetas, const QString &cracha, double empresa,
                                        const QString &banda, SequenciaEtiquetas &sequencia)
{
    std::unique_ptr<PrinterPort> port = attachPrinterPort(cfg.Porta, labelOutputSettings().ansiCodePage);
    port->open();
    // A print server's job or the spooler's document prints whole or not at all: its labels count once
    // close() returns. A device takes each label as it is written.
    const bool porDocumento = port->sendsOnClose();
    std::vector<int> noDocumento; // places in the set of the labels written to the document
    // Takes the position as an argument because, for a document, the sequence has already moved
    // past the label by the time it counts.
    const auto contaEnviada = [&](int posicao) {
        if (pGauge) pGauge->advance(1);
        ++EtiquetasImpressas;
        if (sequencia.enviada) sequencia.enviada(posicao);
    };

    // An error is held here until the port has been closed or dropped, and is raised again at the
    // end. A later error from close() does not replace it.
    std::exception_ptr failure;
    bool fechada = false;
    try {
        // This first opening serves FormataCampo, which looks up the kind of each column to choose
        // its format. The rows to print come from the second statement below.
        q_SQL.open(); // column types of the data statement

        q_campos.setInteger(QStringLiteral("ID_LAYOUT_EXP"), IDLayout);
        q_campos.open();
        for (q_campos.first(); !q_campos.eof(); q_campos.next()) {
            try {
                FormataCampo();
            } catch (const Error &e) {
                throw Error(QStringLiteral("Atenção erro ao formatar etiqueta ") + e.message());
            }
        }
        q_campos.close();

        // The text of q_SQL is replaced by a statement made of the collected field list and the
        // same data statement, so its parameters are bound anew before it is opened.
        q_SQL.setSql(labels_sql::Q_Saida(FTempSQL, wrapped));
        bindParametros(cracha, empresa, banda);
        q_SQL.open();

        if (pLbltiquetas) pLbltiquetas->setVisible(true);
        if (pGauge) {
            pGauge->setVisible(true);
            pGauge->setPosition(0);
            pGauge->setMaximum(copias);
        }
        for (int copia = 0; copia < copias; ++copia) {
            QString linha;
            QString anterior = q_SQL.fieldName(0);
            for (q_SQL.first(); !q_SQL.eof(); q_SQL.next()) {
                // Asked once per row, so a label is sent or left out with all its lines. A skipped
                // row still passes through the loop to keep the position in the set right.
                const bool envia = sequencia.envia();
                for (int c = 0; c < q_SQL.fieldCount(); ++c) {
                    const Field f = q_SQL.field(c);
                    const QString g = grupo(f.name());
                    // A change of column group ends a line. In the first row, columns X1, X2_1 and
                    // X2_2 give two lines: X1 alone, then both X2 columns joined.
                    if (g != anterior) {
                        if (envia) port->write(trimControl(linha) + QStringLiteral("\r\n"));
                        linha = f.asString();
                    } else {
                        linha += f.asString();
                    }
                    anterior = g;
                }
                // No change of group follows the last column, so the row's last line is written
                // here.
                if (envia) port->write(trimControl(linha) + QStringLiteral("\r\n"));
                linha.clear();
                sequencia.passou(false); // a label sent is told below, once it counts
                // A label in a document waits for close(); one written to a device is reported
                // now, so the count is right even if a later row fails.
                if (envia && porDocumento)
                    noDocumento.push_back(sequencia.posicao);
                else if (envia)
                    contaEnviada(sequencia.posicao);
            }
            if (Pausa) Pausa(200);
        }
        if (porDocumento) {
            // Keeps the close() further down from running a second time on a document that was
            // closed here.
            fechada = true;
            port->close(); // raises when the document was not accepted: none of its labels count
            for (const int posicao : noDocumento) contaEnviada(posicao);
        }
        // An error from here on, in the usage date or in a device's close(), comes after the
        // labels; on the last printer imprimirEtiquetas then reports the set as sent.
        sequencia.linhasConcluidas = true;
        if (pLbltiquetas) pLbltiquetas->setVisible(false);
        if (pGauge) pGauge->setVisible(false);
        if (ExecLayoutImpressaoDataUtilizacao) SetarDataUtilizacao(m_db, IDLayout);
    } catch (...) {
        failure = std::current_exception();
        if (pLbltiquetas) pLbltiquetas->setVisible(false);
        if (pGauge) pGauge->setVisible(false);
    }
    if (failure && porDocumento) {
        // A document cut short is dropped with the port, not printed in part with no label counted.
        port.reset();
    } else if (!fechada) {
        try {
            port->close();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Adds one layout field to FTempSQL as an SQL expression: type V takes a column of the open data
// statement, any other type the constant text in CONTEUDO. RPAD brings each value to exactly
// TAMANHO characters, padding short ones and cutting long ones, and the alias made from
// ORDEM_REGISTRO later decides which fields share a line.
void TImprimeEtqClass::FormataCampo()
{
    const QString tipo = q_campos.field(QStringLiteral("TIPO")).asString();
    const QString conteudo = q_campos.field(QStringLiteral("CONTEUDO")).asString();
    const QString largura = q_campos.field(QStringLiteral("TAMANHO")).asString();
    const QString alias = QStringLiteral(" AS X") + q_campos.field(QStringLiteral("ORDEM_REGISTRO")).asString();

    QString expr;
    if (tipo == QLatin1String("V")) {
        const FieldKind kind = q_SQL.field(conteudo).kind(); // a missing column fails here
        // A quoted name is matched with its case, so CONTEUDO has to be spelled exactly as the
        // data statement names the column.
        const QString coluna = u'"' + conteudo + u'"';
        const QString formato = literal(q_campos.field(QStringLiteral("FORMATO")).asString());
        // The NLS argument fixes the comma as decimal sign and the period as group sign, whatever
        // the session uses. A numeric PESO with format 990D00, width 8 and order 3 becomes
        // RPAD(TRIM(TO_CHAR("PESO", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')), 8) AS X3.
        if (kind == FieldKind::Int32 || kind == FieldKind::Float)
            expr = QStringLiteral("RPAD(TRIM(TO_CHAR(") + coluna + QStringLiteral(", ") + formato +
                   QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.''')), ") + largura + u')' + alias;
        else if (kind == FieldKind::DateTime)
            expr = QStringLiteral("RPAD(TO_CHAR(") + coluna + QStringLiteral(" , ") + formato + QStringLiteral("), ") +
                   largura + u')' + alias;
        else if (kind == FieldKind::Text)
            expr = QStringLiteral("RPAD(") + coluna + QStringLiteral(", ") + largura + u')' + alias;
        else
            return;
        // The separator is added only once the kind is accepted; a column of another kind has
        // returned by now and leaves no stray comma.
        FTempSQL += FTempSQL.isEmpty() ? QStringLiteral("SELECT ") : QStringLiteral(", ");
    } else {
        expr = QStringLiteral("RPAD(") + literal(conteudo) + QStringLiteral(", ") + largura + u')' + alias;
        FTempSQL += FTempSQL.isEmpty() ? QStringLiteral("SELECT ") : QStringLiteral("\r, ");
    }
    FTempSQL += expr;
}

void TImprimeEtqClass::RegistraImpressao(const QString &pCodigoBarras, int pSegundaVia, const QDate &dataAbate,
                                         const QVariant &empresa)
{
    // The statements take the same three parameters; the number of rows changed tells the second
    // copy below whether its next step is needed.
    const auto run = [&](const QString &text) {
        Query q(m_db, text);
        q.setString(QStringLiteral("CRACHA"), pCodigoBarras);
        q.setDate(QStringLiteral("DATA_ABATE"), dataAbate);
        q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresa.toDouble());
        q.exec();
        return q.rowsAffected();
    };
    if (pSegundaVia == 0) {
        run(labels_sql::Q_PrimeiraImpressao.join(u'\n'));
        return;
    }
    const QStringList passos = m_db.dialect().secondCopy();
    // A dialect without steps for second copies records nothing here.
    if (passos.isEmpty()) return;
    // One block on the plant's server; elsewhere the first printing follows when no row was printed yet.
    if (run(passos.first()) == 0 && passos.size() > 1) run(passos.at(1));
}

} // namespace cf
