// The station screen's documents: the command sheet and the day's report, written and opened.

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

namespace {

// mkpath creates missing parent folders too and succeeds when the folder is already there. A
// failure throws, so callers run this inside guarded.
QString documentFolder()
{
    const QString folder = QDir(moduleDataFolder()).filePath(QStringLiteral("documentos"));
    if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Não foi possível criar a pasta \"%1\"").arg(folder));
    return folder;
}

} // namespace

void TF_ClassificacaoFinalPesagem::ImprimeFolhaComandos()
{
    m_logic->guarded([&] {
        // The name is fixed, so a new sheet goes to the same path as the last one.
        const QString path = QDir(documentFolder()).filePath(QStringLiteral("folha-comandos.pdf"));
        writeCommandSheet(m_db, path);
        MostraDocumento(path);
    });
}

void TF_ClassificacaoFinalPesagem::RelatorioDoDia()
{
    // writeShiftReport returns the path of the report it wrote, which goes straight to the viewer.
    // The day is the logic's slaughter date, not the computer's date.
    m_logic->guarded([&] { MostraDocumento(writeShiftReport(m_db, m_logic->dataAbate(), {}, documentFolder())); });
}

void TF_ClassificacaoFinalPesagem::MostraDocumento(const QString &path)
{
    // Once a viewer has taken the document, the badge field does not ask for the focus; it does so
    // after the notice below.
    if (AbreDocumento(path)) return;
    // Nothing shows it: the operator is told where it is.
    m_dialogs.notice(QStringLiteral("Documento gravado"),
                     QStringLiteral("Nenhum visualizador de PDF abriu o documento.\rArquivo gravado em:\r%1")
                         .arg(QDir::toNativeSeparators(path)));
    focusBadge();
}

bool TF_ClassificacaoFinalPesagem::AbreDocumento(const QString &path)
{
#ifdef Q_OS_UNIX
    // The desktop's opener starts whatever the file is; without an application for PDF it opens nothing.
    QProcess consulta;
    // Asks the desktop which application is the default for PDF; an installed one is named on
    // standard output.
    consulta.start(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
    // A tool that is missing, takes over 3 seconds, ends with an error or prints a blank line
    // counts as no viewer, and MostraDocumento then shows the path.
    if (!consulta.waitForFinished(3000) || consulta.exitCode() != 0 ||
        consulta.readAllStandardOutput().trimmed().isEmpty())
        return false;
#endif
    // True means the desktop accepted the request, not that the document is already on screen.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace cf
