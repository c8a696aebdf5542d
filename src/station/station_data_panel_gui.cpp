// The station screen's data panel (left): slaughter date and printers, the badge field, the carcass's
// lot and sequence, label progress, the last carcass and the events.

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

// Both port lists share these entries. The blank last entry lets the operator choose no port, and
// a port name missing from the list cannot be shown as selected.
const QStringList kPortas = {QStringLiteral("PRN"),  QStringLiteral("TSPRN"), QStringLiteral("LPT1"),
                             QStringLiteral("LPT2"), QStringLiteral("LPT3"),  QStringLiteral("COM1"),
                             QStringLiteral("COM2"), QStringLiteral("COM3"),  QString()};

// The size is in pixels, not points, so the figures keep their height inside the fixed-width panel
// whatever the screen's font scaling. The parent given here owns the label.
QLabel *bigFigure(QWidget *parent)
{
    auto *l = new QLabel(parent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(38);
    f.setBold(true);
    l->setFont(f);
    setTextColour(l, kNavy);
    return l;
}

// A null field gives an empty string, so the figure goes blank instead of keeping the last
// carcass's value. Doubles go through formatGeneral rather than QVariant's own conversion.
QString text(const QVariant &v)
{
    return v.isNull() ? QString() : (v.typeId() == QMetaType::Double ? formatGeneral(v.toDouble()) : v.toString());
}

} // namespace

// Builds the panel from top to bottom and hands it to the constructor, which places it on the
// left. It has to run before the logic exists and before any signal is connected: the progress
// sinks, the logic's view calls and the handlers use the widgets made here. The widgets hang under
// pnlDados, so they are deleted with it.
QWidget *TF_ClassificacaoFinalPesagem::buildDados()
{
    pnlDados = new QWidget(ClientArea);
    pnlDados->setObjectName(QStringLiteral("pnlDados"));
    // The 573 of the badge field below comes from this width: 589 less the 8 pixel margin on
    // either side.
    pnlDados->setFixedWidth(589);
    auto *v = new QVBoxLayout(pnlDados);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(4);

    auto *top = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("Data do Abate"), pnlDados);
    cxDateEditDataAbate = new QDateEdit(pnlDados);
    cxDateEditDataAbate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    cxDateEditDataAbate->setEnabled(false);
    lblPortasImpressora = new QLabel(pnlDados);
    cmbPorta1 = new QComboBox(pnlDados);
    cmbPorta2 = new QComboBox(pnlDados);
    cmbPorta1->addItems(kPortas);
    cmbPorta2->addItems(kPortas);
    // Filling an empty combo box selects its first entry. The -1 takes that back, so no port looks
    // chosen until showStationRow has read the station's row.
    cmbPorta1->setCurrentIndex(-1);
    cmbPorta2->setCurrentIndex(-1);
    CheckBoxEtiqueta = new QCheckBox(QStringLiteral("Impressão Automática/Etiqueta"), pnlDados);
    // Ticked while nothing is connected to the box yet, so no handler runs before the logic
    // exists.
    CheckBoxEtiqueta->setChecked(true);
    top->addWidget(Label2);
    top->addWidget(cxDateEditDataAbate);
    top->addSpacing(8);
    top->addWidget(lblPortasImpressora);
    top->addWidget(cmbPorta1);
    top->addWidget(cmbPorta2);
    top->addSpacing(8);
    top->addWidget(CheckBoxEtiqueta);
    top->addStretch(1);
    v->addLayout(top);
    pnlEstadoLinha = new LineStateBanner(pnlDados);
    v->addWidget(pnlEstadoLinha);

    auto *badgeHead = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Crachá Identificador"), pnlDados);
    Label1->setFont(sansSerif(12, true));
    CheckBoxManual = new QCheckBox(QStringLiteral("<F2> Manual"), pnlDados);
    CheckBoxManual->setFont(sansSerif(10, true));
    // Made this early because its pending label sits in the badge header, while the panel itself
    // is added last, at the bottom.
    pnlEventos = new StationEvents(pnlDados);
    badgeHead->addWidget(Label1);
    badgeHead->addStretch(1);
    badgeHead->addWidget(pnlEventos->lblPendentes);
    badgeHead->addStretch(1);
    badgeHead->addWidget(CheckBoxManual);
    v->addLayout(badgeHead);

    EditCracha = new QLineEdit(pnlDados);
    EditCracha->setObjectName(QStringLiteral("EditCracha"));
    EditCracha->setFixedSize(573, 73);
    QFont big(QStringLiteral("Microsoft Sans Serif"));
    big.setStyleHint(QFont::SansSerif);
    big.setPointSize(35);
    EditCracha->setFont(big);
    // Locked and in the button colour until ConfiguraLeitor picks the reader mode and sends a look
    // through applyBadgeLook.
    EditCracha->setReadOnly(true);
    setTextColour(EditCracha, palette().color(QPalette::Button), QPalette::Base);
    v->addWidget(EditCracha);
    // Notices of the empty field (the reader away), over it.
    m_avisoCracha = new QLabel(EditCracha);
    // The label is a child of the field, so it moves with it and its geometry is in the field's
    // own coordinates.
    m_avisoCracha->setObjectName(QStringLiteral("lblAvisoCracha"));
    m_avisoCracha->setAlignment(Qt::AlignCenter);
    // Clicks pass through to the field, so clicking on the notice still gives the field the focus.
    m_avisoCracha->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avisoCracha->setStyleSheet(QStringLiteral("color: #c80000; background: transparent;"));
    m_avisoCracha->hide();
    // The notice shows while the field is empty and there is a notice to show: the first character
    // hides it and clearing the field brings it back. setReaderLost applies the same rule when the
    // notice itself changes.
    connect(EditCracha, &QLineEdit::textChanged, m_avisoCracha,
            [this](const QString &t) { m_avisoCracha->setVisible(t.isEmpty() && !m_avisoCracha->text().isEmpty()); });

    auto *groups = new QHBoxLayout;
    grpLote = new QGroupBox(QStringLiteral("Lote"), pnlDados);
    auto *gl = new QGridLayout(grpLote);
    DBText1 = bigFigure(grpLote);
    DBText2 = bigFigure(grpLote);
    gl->addWidget(new QLabel(QStringLiteral("Sequência"), grpLote), 0, 0);
    gl->addWidget(new QLabel(QStringLiteral("Número"), grpLote), 0, 1);
    gl->addWidget(DBText1, 1, 0);
    gl->addWidget(DBText2, 1, 1);
    grpSequencialAbate = new QGroupBox(QStringLiteral("Sequencial Abate"), pnlDados);
    auto *gs = new QVBoxLayout(grpSequencialAbate);
    DBText3 = bigFigure(grpSequencialAbate);
    DBText3->setAlignment(Qt::AlignCenter);
    // Starts from the font bigFigure set and changes the size alone, from 38 to 54 pixels, so the
    // bold Arial stays.
    QFont f3 = DBText3->font();
    f3.setPixelSize(54);
    DBText3->setFont(f3);
    gs->addWidget(DBText3);
    groups->addWidget(grpLote, 3);
    groups->addWidget(grpSequencialAbate, 2);
    v->addLayout(groups);

    lblEtiquetas = new QLabel(QStringLiteral("Gerando Etiquetas"), pnlDados);
    lblEtiquetas->setFont(sansSerif(10, true));
    Gauge1 = new QProgressBar(pnlDados);
    // Hidden at first. The constructor wraps this label and the bar in the caption and gauge
    // sinks.
    lblEtiquetas->hide();
    Gauge1->hide();
    v->addWidget(lblEtiquetas);
    v->addWidget(Gauge1);
    pnlUltimaCarcaca = new LastCarcassPanel(pnlDados);
    v->addWidget(pnlUltimaCarcaca);
    // The stretch of 1 gives the events the height the other rows leave over.
    v->addWidget(pnlEventos, 1);
    return pnlDados;
}

QString TF_ClassificacaoFinalPesagem::badgeText() const { return EditCracha->text(); }

void TF_ClassificacaoFinalPesagem::setBadgeText(const QString &text) { EditCracha->setText(text); }

// Does nothing while the field is hidden or disabled, so callers may ask for the focus at any
// time, even before the screen is shown.
void TF_ClassificacaoFinalPesagem::focusBadge()
{
    if (EditCracha->isEnabled() && EditCracha->isVisible()) EditCracha->setFocus();
}

// Asks the window for its own focus widget, so the answer can be true while another window is the
// active one.
bool TF_ClassificacaoFinalPesagem::badgeIsActiveControl() const { return focusWidget() == EditCracha; }

// Applies one reader mode as a whole. The font comes before the text because fitting the text
// starts from that size, and the focus comes last, when the field is in its final state.
void TF_ClassificacaoFinalPesagem::applyBadgeLook(const BadgeFieldLook &look)
{
    QPalette pal = EditCracha->palette();
    pal.setColor(QPalette::Base, look.buttonFace ? palette().color(QPalette::Button) : QColor(Qt::white));
    pal.setColor(QPalette::Text, look.redFont ? QColor(Qt::red) : QColor(Qt::black));
    EditCracha->setPalette(pal);
    QFont f = EditCracha->font();
    f.setPointSize(look.fontSize);
    EditCracha->setFont(f);
    // A height of 0 means no change. ConfiguraLeitor sends 62 for a terminal without a serial port
    // and 0 in the other modes.
    if (look.height > 0) EditCracha->setFixedHeight(look.height);
    EditCracha->setReadOnly(look.readOnly);
    if (look.setText) {
        // A notice in the field fits it whole (smaller type when needed) and shows from its start.
        if (!look.text.isEmpty()) {
            // The 16 pixels are room for the frame and margins, which leaves 557 of a 573 pixel
            // field. The type shrinks one point at a time, 20, 19, 18, until the text fits or 8
            // points is reached; a text too wide even at 8 stays at 8.
            const int room = EditCracha->width() - 16;
            while (f.pointSize() > 8 && QFontMetrics(f).horizontalAdvance(look.text) > room)
                f.setPointSize(f.pointSize() - 1);
            EditCracha->setFont(f);
        }
        // setText raises textChanged but not textEdited, so the reader notice follows the new
        // content while the upper-case handler stays out of it.
        EditCracha->setText(look.text);
        EditCracha->setCursorPosition(0);
    }
    if (look.focus) focusBadge();
}

bool TF_ClassificacaoFinalPesagem::manualChecked() const { return CheckBoxManual->isChecked(); }

bool TF_ClassificacaoFinalPesagem::manualEnabled() const { return CheckBoxManual->isEnabled(); }

void TF_ClassificacaoFinalPesagem::setManualEnabled(bool enabled) { CheckBoxManual->setEnabled(enabled); }

// A real change raises toggled, which leads back into the logic's CheckBoxManualClick. When a
// login is cancelled or refused, that second pass finds the box clear and sets the reader up
// again.
void TF_ClassificacaoFinalPesagem::setManualChecked(bool checked) { CheckBoxManual->setChecked(checked); }

bool TF_ClassificacaoFinalPesagem::autoPrintChecked() const { return CheckBoxEtiqueta->isChecked(); }

void TF_ClassificacaoFinalPesagem::setReaderLost(const QString &hint)
{
    // The empty badge field carries the notice where the operator looks, in type that fits it
    // whole (the field's own type would cut it); the lamp turns red.
    EditCracha->setPlaceholderText(hint);
    // The hint is also stored as placeholder text, but painted transparent: m_avisoCracha draws
    // it, and two copies in different sizes would lie over each other.
    QPalette pal = EditCracha->palette();
    pal.setColor(QPalette::PlaceholderText, Qt::transparent);
    EditCracha->setPalette(pal);
    QFont f = EditCracha->font();
    f.setBold(true);
    // Measured in bold, since the label is bold. An empty hint skips the loop, and 8 points is the
    // floor.
    while (!hint.isEmpty() && f.pointSize() > 8 && QFontMetrics(f).horizontalAdvance(hint) > EditCracha->width() - 16)
        f.setPointSize(f.pointSize() - 1);
    m_avisoCracha->setFont(f);
    m_avisoCracha->setText(hint);
    // Taken afresh on each call, because applyBadgeLook can change the field's height.
    m_avisoCracha->setGeometry(EditCracha->rect());
    m_avisoCracha->setVisible(!hint.isEmpty() && EditCracha->text().isEmpty());
    // An empty hint removes the notice but leaves the lamp's colour alone.
    if (!hint.isEmpty())
        ComLed1->setStyleSheet(QStringLiteral("border-radius: 8px; border: 1px solid #404040; background: #d00000;"));
}

void TF_ClassificacaoFinalPesagem::setSlaughterDate(const QDate &date) { cxDateEditDataAbate->setDate(date); }

void TF_ClassificacaoFinalPesagem::setSlaughterDateDiffers(bool differs)
{
    // Readable although disabled; a date other than the server's day stands out.
    cxDateEditDataAbate->setStyleSheet(
        differs ? QStringLiteral("QDateEdit { color: white; background: #d00000; font-weight: bold; }")
                : QStringLiteral("QDateEdit { color: black; background: white; }"));
    cxDateEditDataAbate->setToolTip(differs ? QStringLiteral("Data do abate diferente da data do servidor")
                                            : QString());
}

void TF_ClassificacaoFinalPesagem::setPrinterCaption(const QString &caption) { lblPortasImpressora->setText(caption); }

void TF_ClassificacaoFinalPesagem::showStationRow()
{
    const StationRow &row = m_logic->estacao();
    // Selecting an entry would raise currentTextChanged and run cmbPortaChange, which would hand
    // the logic a new first port beside an old second one and set up printing halfway through.
    const QSignalBlocker b1(cmbPorta1), b2(cmbPorta2);
    auto select = [](QComboBox *c, const QVariant &v) {
        // A null port, or one not in the list, gives -1: nothing is selected and printerPort then
        // returns an empty string.
        const int i = v.isNull() ? -1 : c->findText(v.toString());
        c->setCurrentIndex(i);
    };
    select(cmbPorta1, row.porta1);
    select(cmbPorta2, row.porta2);
    // A station without a second port does not see the second list.
    cmbPorta2->setVisible(!row.porta2.isNull());
}

// Serves both lists. Both ports are passed on whichever one changed, before ConfiguraImpressao
// sets printing up from them.
void TF_ClassificacaoFinalPesagem::cmbPortaChange()
{
    m_logic->setPortaImpressora(1, cmbPorta1->currentText());
    m_logic->setPortaImpressora(2, cmbPorta2->currentText());
    m_logic->guarded([&] { m_logic->ConfiguraImpressao(); });
}

QString TF_ClassificacaoFinalPesagem::printerPort(int which) const
{
    // 1 means the first list; any other number means the second.
    return (which == 1 ? cmbPorta1 : cmbPorta2)->currentText();
}

void TF_ClassificacaoFinalPesagem::showRecord()
{
    CF_STAGE(Panel);
    // Reads the logic's current record. A field that is null there leaves its figure blank.
    DBText1->setText(text(m_logic->registro(QStringLiteral("SEQUENCIA"))));
    DBText2->setText(text(m_logic->registro(QStringLiteral("NUMERO_LOTE"))));
    DBText3->setText(text(m_logic->registro(QStringLiteral("SEQUENCIA_ABATE"))));
}

void TF_ClassificacaoFinalPesagem::showLastCarcass(const LastCarcass &last) { pnlUltimaCarcaca->showCarcass(last); }

void TF_ClassificacaoFinalPesagem::showLineState(const LineState &state) { pnlEstadoLinha->showState(state); }

} // namespace cf
