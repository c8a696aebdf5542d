// The station screen's tool bar: save, the reader's set-up and lamp, the label reprints.

#include "station/station_form.h"

#include "db/record_set_model.h"
#include "devices/port_map.h"
#include "devices/reader_port.h"
#include "dialogs/logging_dialogs.h"
#include "dialogs/message_dialog.h"
#include "dialogs/operator_dialogs.h"
#include "dialogs/question_dialog.h"
#include "dialogs/scan_capture.h"
#include "dialogs/widget_dialogs.h"
#include "labels/reprint_dialog.h"
#include "report/command_sheet_gui.h"
#include "report/shift_report_gui.h"
#include "shell/stage_trace.h"
#include "station/classified_list_gui.h"
#include "station/last_carcass_panel_gui.h"
#include "station/line_state_gui.h"
#include "station/station_journal.h"
#include "station/station_look_gui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace cf {

using namespace station_look;

// Creates the widgets the other methods use, so it has to run before setReaderLamp or
// setPortButtonEnabled, which reach ComLed1 and B_Porta without a null check.
void TF_ClassificacaoFinalPesagem::buildToolBar()
{
    // An & in a Qt caption marks the mnemonic letter, so the letters must stay distinct on the
    // bar: G here, E and V on the two label buttons. The <F9> is caption text; this method binds
    // no key to it.
    B_Grava = addSpeedButton(QStringLiteral("B_Grava"), QStringLiteral("<F9> &Grava e Imprime"), QSize(130, 26));
    B_Grava->setToolTip(QStringLiteral("Imprime a ultima etiqueta"));
    B_Porta = addSpeedButton(QStringLiteral("B_Porta"), QStringLiteral("Configurar"), QSize(75, 26));
    B_Porta->setToolTip(QStringLiteral("Configurar Leitor Serial"));
    ComLed1 = new QLabel(ToolBar1);
    ComLed1->setObjectName(QStringLiteral("ComLed1"));
    // The fixed square goes with the 8 pixel border radius in setReaderLamp: half of 16, so the
    // label is drawn as a circle. Change both together.
    ComLed1->setFixedSize(16, 16);
    ToolBar1->addWidget(ComLed1);
    b_UltimaEtiqueta =
        addSpeedButton(QStringLiteral("b_UltimaEtiqueta"), QStringLiteral("Última &Etiqueta"), QSize(100, 26));
    b_UltimaEtiqueta->setToolTip(QStringLiteral("Imprime a ultima etiqueta"));
    b_SegundaVia = addSpeedButton(QStringLiteral("b_SegundaVia"), QStringLiteral("Segunda &Via"), QSize(90, 26));
    b_SegundaVia->setToolTip(QStringLiteral("Emitir Segunda Via"));
    // Has to come after ComLed1 is created, because setReaderLamp writes to it.
    setReaderLamp(false, QStringLiteral("Leitor Desativado"));
}

// Closes the reader's port, lets the operator change its settings and opens it again. However the
// dialog ends, the port is reopened; if that fails, the reconnection reached through m_logic takes
// over.
void TF_ClassificacaoFinalPesagem::B_PortaClick()
{
    // A direct call while setPortButtonEnabled has the button off must leave the port and the
    // reconnection as they are.
    if (!B_Porta->isEnabled()) return;
    // A reference, so the setters below change the logic's own port and not a copy.
    ComPort &port = m_logic->ComPortLeitor();
    // The operator sets the port up now: no reopening behind the dialog.
    m_logic->ParaReconexaoLeitor();
    try {
        // Inside the try, so an error while closing also ends in the reconnection.
        FecharPorta(&port);
        // Lives on the stack with the fields as its children, which are deleted with it; the
        // choices have to be read before the try block ends.
        QDialog d(this);
        d.setWindowTitle(QStringLiteral("Configurar Leitor Serial"));
        // Wide enough for its whole title.
        d.setMinimumWidth(QFontMetrics(d.font()).horizontalAdvance(d.windowTitle()) + 160);
        auto *form = new QFormLayout(&d);
        auto *name = new QComboBox(&d);
        name->addItems(portMap().names());
        name->setCurrentText(port.port());
        auto *baud = new QComboBox(&d);
        // Each entry carries its number as item data, and BaudRate converts to the same numbers:
        // 9600 is shown as "9600", selected again by that text, and read back below as
        // BaudRate(9600).
        for (int b : {2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200}) baud->addItem(QString::number(b), b);
        baud->setCurrentText(QString::number(int(port.baudRate())));
        auto *bits = new QComboBox(&d);
        for (int b : {5, 6, 7, 8}) bits->addItem(QString::number(b), b);
        bits->setCurrentText(QString::number(int(port.dataBits())));
        auto *parity = new QComboBox(&d);
        // The captions differ from the enumerator values, so the current setting is looked up by
        // the item data and not by text; stop bits and flow control work the same way.
        parity->addItem(QStringLiteral("Nenhuma"), int(Parity::prNone));
        parity->addItem(QStringLiteral("Ímpar"), int(Parity::prOdd));
        parity->addItem(QStringLiteral("Par"), int(Parity::prEven));
        parity->addItem(QStringLiteral("Marca"), int(Parity::prMark));
        parity->addItem(QStringLiteral("Espaço"), int(Parity::prSpace));
        parity->setCurrentIndex(parity->findData(int(port.parity())));
        auto *stop = new QComboBox(&d);
        stop->addItem(QStringLiteral("1"), int(StopBits::sbOneStopBit));
        stop->addItem(QStringLiteral("1.5"), int(StopBits::sbOne5StopBits));
        stop->addItem(QStringLiteral("2"), int(StopBits::sbTwoStopBits));
        stop->setCurrentIndex(stop->findData(int(port.stopBits())));
        auto *flow = new QComboBox(&d);
        flow->addItem(QStringLiteral("Nenhum"), int(FlowControl::fcNone));
        flow->addItem(QStringLiteral("Hardware"), int(FlowControl::fcHardware));
        flow->addItem(QStringLiteral("Software"), int(FlowControl::fcSoftware));
        flow->setCurrentIndex(flow->findData(int(port.flowControl())));
        form->addRow(QStringLiteral("Porta"), name);
        form->addRow(QStringLiteral("Velocidade"), baud);
        form->addRow(QStringLiteral("Bits de dados"), bits);
        form->addRow(QStringLiteral("Paridade"), parity);
        form->addRow(QStringLiteral("Bits de parada"), stop);
        form->addRow(QStringLiteral("Controle de fluxo"), flow);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        form->addRow(buttons);
        // Cancel skips the setters, so the port is opened below with the settings it had.
        if (d.exec() == QDialog::Accepted) {
            port.setPort(name->currentText());
            port.setBaudRate(BaudRate(baud->currentData().toInt()));
            port.setDataBits(DataBits(bits->currentData().toInt()));
            port.setParity(Parity(parity->currentData().toInt()));
            port.setStopBits(StopBits(stop->currentData().toInt()));
            port.setFlowControl(FlowControl(flow->currentData().toInt()));
        }
        port.open();
    } catch (const Error &e) {
        // Not there now: opened as soon as it is (the lamp red meanwhile).
        m_logic->ReconexaoLeitor().start(e.message());
    } catch (...) {
        // A failure of another type has no message to pass on, yet it must start the reconnection
        // too, or the port would stay closed.
        m_logic->ReconexaoLeitor().start(QString());
    }
}

void TF_ClassificacaoFinalPesagem::setReaderLamp(bool connected, const QString &hint)
{
    ComLed1->setToolTip(hint);
    // Green when on, grey when off (red while a lost reader is being reopened, see setReaderLost).
    ComLed1->setStyleSheet(QStringLiteral("border-radius: 8px; border: 1px solid #404040; background: %1;")
                               .arg(connected ? QStringLiteral("#00d000") : QStringLiteral("#9a9a9a")));
}

void TF_ClassificacaoFinalPesagem::setPortButtonEnabled(bool enabled) { B_Porta->setEnabled(enabled); }

} // namespace cf
