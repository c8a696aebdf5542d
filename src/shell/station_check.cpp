/*
 * Tries what the station needs from this workstation and reports each result as one line through
 * the caller's callback, while a shared counter adds up the failures. The company comes first,
 * because the station row and the label layout are looked up by it. The station row then supplies
 * the printer ports and opens the way to the device parameters, which in turn decide whether there
 * is a serial reader to open. The label layout depends on the company alone, so it is tried even
 * when the station row is absent. Database errors are caught step by step, so one failed step does
 * not hide the results of the later ones.
 */
#include "shell/station_check.h"

#include "db/errors.h"
#include "db/query.h"
#include "devices/com_port.h"
#include "devices/device_settings.h"
#include "devices/port_map.h"
#include "devices/reader_port.h"
#include "labels/printer_output.h"
#include "labels/record_layout_printer.h"
#include "labels/zpl_template.h"
#include "shell/module_settings.h"
#include "shell/server_routines.h"
#include "station/station_sql.h"

#include <QFileInfo>

namespace cf {

namespace {

// Turns results into report lines and counts the failures; checkStation passes one instance to the
// helpers so that they share the count.
class Checks {
public:
    explicit Checks(const CheckLine &line) : m_line(line) {}
    void ok(const QString &name, const QString &detail = QString())
    {
        m_line(true,
               name + QStringLiteral(": ok") + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')'));
    }
    void fail(const QString &name, const QString &reason)
    {
        ++m_failures;
        m_line(false, name + QStringLiteral(": FAILED: ") + reason);
    }
    int failures() const { return m_failures; }

private:
    // Held by reference, so the callback must outlive this object; checkStation's parameter does.
    const CheckLine &m_line;
    int m_failures = 0;
};

QString settingsFile()
{
    // With no settings file loaded, filePath is empty and the messages name the path from
    // moduleSettingsPath() instead, so the operator still sees which file is meant.
    return moduleSettings().filePath.isEmpty() ? moduleSettingsPath() : moduleSettings().filePath;
}

// Where the port map took a port's target from: the file's [ports] section, or the built-in default.
QString mapSource(const QString &port)
{
    // The order matters: an explicit mapping wins, then the case of no file at all, and what is
    // left is a file that lacks this port.
    if (moduleSettings().mappedPorts.contains(port)) return QStringLiteral("port map of %1").arg(settingsFile());
    if (moduleSettings().filePath.isEmpty())
        return QStringLiteral("built-in default; there is no module settings file %1").arg(settingsFile());
    return QStringLiteral("built-in default; [ports] of %1 does not map %2").arg(settingsFile(), port);
}

QString nameSource(const QString &name)
{
    const auto client = workstationSource().env("ClientName");
    // ClientName is normalised with upperAZ before the comparison. A ClientName that is set but
    // does not give the name in use is therefore not reported as its source.
    if (client && upperAZ(*client) == name) return QStringLiteral("name from ClientName");
    return QStringLiteral("name from the computer's name; ClientName sets another");
}

// A reader whose device is not there: what to do rather than the system's words alone.
QString missingReader(const QString &port)
{
    const auto t = portMap().resolve(port);
    // An empty result means only that no device path is missing. Unmapped ports and targets of
    // another kind also return empty here and are left to problemaPorta, which checkReader asks
    // next.
    if (!t || t->kind != PortTarget::Kind::Device || QFileInfo::exists(t->path)) return {};
    return QStringLiteral("%1 does not exist: connect the reader, or map %2 to its device in [ports] of %3 "
                          "(ls /dev/serial/by-id lists the serial devices)")
        .arg(t->path, port, settingsFile());
}

QString leitor(const TParametrizacaoPeriferico &p)
{
    // The terminal flag is tested before the reader type, so a terminal without a serial port is
    // described as such even if its row also configures a serial reader.
    if (p.TerminalSemPortaSerial == 1) return QStringLiteral("terminal without a serial port: badges typed by hand");
    if (!p.leitorSerial()) return QStringLiteral("keyboard reader (type \"%1\")").arg(p.TipoLeitor);
    return QStringLiteral("serial reader on %1, %2 baud, %3 data bits, %4 stop bits")
        .arg(p.PortaComunicacaoLeitor)
        .arg(p.BitsSegundosLeitor)
        .arg(p.BitsDadosLeitor)
        .arg(p.BitsParadaLeitor);
}

void checkReader(Checks &c, const TParametrizacaoPeriferico &p)
{
    // With nothing to open, the check passes and its detail says why, so the report still has a
    // reader line.
    if (p.TerminalSemPortaSerial == 1 || !p.leitorSerial()) {
        c.ok(QStringLiteral("reader"), QStringLiteral("no serial port to open: ") + leitor(p));
        return;
    }
    const QString porta = p.PortaComunicacaoLeitor;
    const QString name = QStringLiteral("reader ") + describePort(porta);
    // Asked before problemaPorta because this text tells the operator what to connect or map. The
    // early return keeps the reader to a single result line.
    if (const QString missing = missingReader(porta); !missing.isEmpty()) {
        c.fail(name, missing);
        return;
    }
    if (const QString problema = problemaPorta(porta); !problema.isEmpty()) {
        c.fail(name, problema + QStringLiteral(" (") + mapSource(porta) + u')');
        return;
    }
    ComPort port;
    port.setPort(porta);
    // Baud rate and data bits are set only when the stored value converts; otherwise ComPort keeps
    // its own setting. Stop bits, parity and flow control are set in every case.
    if (const auto rate = baudRateLeitor(p.BitsSegundosLeitor)) port.setBaudRate(*rate);
    if (const auto bits = dataBitsLeitor(p.BitsDadosLeitor)) port.setDataBits(*bits);
    port.setStopBits(stopBitsLeitor(p.BitsParadaLeitor));
    port.setParity(parityLeitor(p.ParidadeLeitor));
    port.setFlowControl(flowControlLeitor(p.ControleFluxoLeitor));
    // The ok line comes after both calls, so an Error from opening or from closing is reported as
    // a failure with the source of the port's mapping.
    try {
        port.open();
        port.close();
        c.ok(name, QStringLiteral("opened and closed"));
    } catch (const Error &e) {
        c.fail(name, e.message() + QStringLiteral(" (") + mapSource(porta) + u')');
    }
}

void checkPrinter(Checks &c, const QString &which, const QString &porta)
{
    // The spooler is shown by its plain name; other ports go through describePort.
    const QString name =
        QStringLiteral("printer %1 %2").arg(which, porta == kSpoolerPort ? porta : describePort(porta));
    if (const QString problema = printerPortProblem(porta); !problema.isEmpty()) {
        // The mapping source is added for mapped ports only, since [ports] has no part in reaching
        // the spooler.
        c.fail(name, problema + (porta == kSpoolerPort ? QString() : QStringLiteral(" (") + mapSource(porta) + u')'));
        return;
    }
    // From here the port has passed printerPortProblem; the target only selects the wording. The
    // spooler is tested first, so its line does not depend on what the port map resolves.
    const auto target = portMap().resolve(porta);
    if (porta == kSpoolerPort)
        c.ok(name, QStringLiteral("system spooler; nothing sent"));
    else if (target && target->kind == PortTarget::Kind::Cups)
        c.ok(name, QStringLiteral("the queue is started and accepts jobs; nothing sent"));
    else
        c.ok(name, QStringLiteral("can be opened for writing; nothing sent"));
}

// Passes through three gates: the company names a layout, that layout is active, and, for type 1,
// its template loads for a known resolution. The first gate that fails ends the check. Errors from
// the two lookups before the try block reach checkStation, which reports them under the plain name
// without a layout number.
void checkLayout(Checks &c, Database &db, const QVariant &empresa)
{
    const QString name = QStringLiteral("label layout");
    Query q(db, station_sql::Q_Parametros);
    q.setString(QStringLiteral("EMPRESA"), empresa.toString());
    q.open();
    // The empty result is tested first, so the field is read only when there is a row.
    if (q.isEmpty() || q.field(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).isNull()) {
        c.fail(name,
               QStringLiteral("company %1 has no label layout in TORVA_PEC.PARAMETROS (LAYOUT_ETIQUETA_CLASSIFICACAO)")
                   .arg(empresa.toString()));
        return;
    }
    const int id = int(q.field(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).asInteger());
    // Later lines carry the number, so layout 7 is reported as "label layout 7".
    const QString layout = QStringLiteral("%1 %2").arg(name).arg(id);
    const std::optional<qint64> tipo = TipoLayoutAtivo(db, id);
    if (!tipo) {
        c.fail(layout, QStringLiteral("not found or not active in TORVA_VEN.LAYOUT_EXP"));
        return;
    }
    // Only type 1 goes on to load a ZPL template; another active type passes here as a record
    // layout, without a resolution check.
    if (*tipo != 1) {
        c.ok(layout, QStringLiteral("record layout"));
        return;
    }
    try {
        const ModeloEtiqueta m = CarregaModeloEtiqueta(db, id);
        // The keys are the stored resolution codes as text: "2" gives "300 dpi". An empty code or
        // one such as "4" is not in the map and fails below, even though the template call
        // returned.
        static const QMap<QString, QString> dpi{{QStringLiteral("1"), QStringLiteral("203 dpi")},
                                                {QStringLiteral("2"), QStringLiteral("300 dpi")},
                                                {QStringLiteral("3"), QStringLiteral("600 dpi")}};
        if (!dpi.contains(m.resolucao)) {
            c.fail(layout,
                   QStringLiteral(
                       "the printer resolution \"%1\" of station %2 (RESOLUCAO_IMPRESSORA_ZEBRA) has no template; "
                       "1, 2 or 3 (203, 300, 600 dpi)")
                       .arg(m.resolucao, GetNomeEstacaoEtiqueta()));
            return;
        }
        c.ok(layout,
             QStringLiteral("ZPL template for %1, %2 characters").arg(dpi.value(m.resolucao)).arg(m.modelo.size()));
    } catch (const Error &e) {
        c.fail(layout, e.message());
    }
}

} // namespace

// Returns early only when the company cannot be read, with a count of 1. Only Error is caught here
// and in the helpers; an exception of another type leaves the function.
int checkStation(Database &db, const CheckLine &line)
{
    Checks c(line);
    QVariant empresa;
    try {
        empresa = GetEmpresa(db);
    } catch (const Error &e) {
        c.fail(QStringLiteral("company"), e.message());
        return c.failures();
    }

    const QString estacao = GetNomeEstacao();
    const QString rowName = QStringLiteral("station row %1 of company %2").arg(estacao, empresa.toString());
    // Stays false when the row is absent or the query fails, which skips the port, reader and
    // printer checks below.
    bool row = false;
    QString porta1, porta2;
    try {
        Query q(db, station_sql::qryParametroBalanca);
        q.setString(QStringLiteral("ESTACAO"), estacao);
        q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresa.toDouble());
        q.open();
        if (q.isEmpty()) {
            c.fail(rowName, QStringLiteral("no row in TORVA_PCP.PARAMETRO_BALANCA (%1)").arg(nameSource(estacao)));
        } else {
            row = true;
            porta1 = q.field(QStringLiteral("PORTA_IMPRESSORA_1")).asString().trimmed();
            porta2 = q.field(QStringLiteral("PORTA_IMPRESSORA_2")).asString().trimmed();
            c.ok(rowName, nameSource(estacao));
        }
    } catch (const Error &e) {
        c.fail(rowName, e.message());
    }

    if (row) {
        TParametrizacaoPeriferico p;
        // Separates loaded parameters from a default p, so the reader is neither listed nor opened
        // on values that did not come from the database.
        bool params = false;
        try {
            CarregarParametrizacaoPeriferico(db, empresa.toInt(), estacao, p);
            params = true;
            c.ok(QStringLiteral("device parameters"), leitor(p));
        } catch (const Error &e) {
            c.fail(QStringLiteral("device parameters"), e.message());
        }

        // The row's ports with their targets.
        struct Porta {
            QString what, port;
        };
        // Printer 1 is listed even when its port is empty, so that the gap is reported; an empty
        // printer 2 counts as not used. A row with only printer 1 and a keyboard reader thus gives
        // one port line.
        std::vector<Porta> portas{{QStringLiteral("printer 1"), porta1}};
        if (!porta2.isEmpty()) portas.push_back({QStringLiteral("printer 2"), porta2});
        if (params && p.TerminalSemPortaSerial != 1 && p.leitorSerial())
            portas.push_back({QStringLiteral("reader"), p.PortaComunicacaoLeitor});
        for (const Porta &pt : portas) {
            const QString name =
                QStringLiteral("port %1 (%2)").arg(pt.port.isEmpty() ? QStringLiteral("-") : pt.port, pt.what);
            // Emptiness and the spooler are settled before the port map is asked, so only real
            // port names can be reported as absent from [ports].
            if (pt.port.isEmpty())
                c.fail(name, QStringLiteral("the station row names no port; the screen will ask for one"));
            else if (pt.port == kSpoolerPort)
                c.ok(name, QStringLiteral("the system print spooler"));
            else if (const auto t = portMap().resolve(pt.port))
                c.ok(name, (t->kind == PortTarget::Kind::Cups ? QStringLiteral("cups:") + t->queue : t->path) +
                               QStringLiteral(", ") + mapSource(pt.port));
            else
                c.fail(name,
                       QStringLiteral("not in the port map: add %1 to [ports] of %2").arg(pt.port, settingsFile()));
        }

        // The loop above only shows where each port leads; these calls try the devices themselves.
        // A port can therefore have a line in both parts, and a failure in each is counted.
        if (params) checkReader(c, p);
        if (!porta1.isEmpty()) checkPrinter(c, QStringLiteral("1"), porta1);
        if (!porta2.isEmpty()) checkPrinter(c, QStringLiteral("2"), porta2);
    }

    // Outside the row condition, since the layout belongs to the company.
    try {
        checkLayout(c, db, empresa);
    } catch (const Error &e) {
        c.fail(QStringLiteral("label layout"), e.message());
    }
    return c.failures();
}

} // namespace cf
