// The station screen's right panel: the classified list with its journal marks, and the quality occurrences.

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

// Common look of both lists on the panel: read-only, whole-row selection, one row at a time.
QTableView *grid(QWidget *parent, QAbstractItemModel *model, int pixelSize, const QString &family, bool bold)
{
    auto *g = new QTableView(parent);
    // With a null model the view stays empty until a model is set on it.
    if (model) g->setModel(model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    g->setFont(f);
    // Row height follows the font, both in pixels: 20 gives rows of 30 and 24 gives rows of 34.
    g->verticalHeader()->setDefaultSectionSize(pixelSize + 10);
    return g;
}

} // namespace

// Creates the classified list above the occurrence panel and stores the widgets in members. The
// other methods here use those pointers without a null check, so this must run before them. Each
// widget has a Qt parent, which deletes it.
QWidget *TF_ClassificacaoFinalPesagem::buildDireito()
{
    pnlDireito = new QWidget(ClientArea);
    pnlDireito->setObjectName(QStringLiteral("pnlDireito"));
    auto *v = new QVBoxLayout(pnlDireito);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnlUltimosRegistrosClassificados = new QFrame(pnlDireito);
    auto *cv = new QVBoxLayout(pnlUltimosRegistrosClassificados);
    cv->setContentsMargins(2, 2, 2, 2);
    auto *header = new QLabel(QStringLiteral("Carcaças Classificadas"), pnlUltimosRegistrosClassificados);
    header->setAlignment(Qt::AlignCenter);
    header->setFont(sansSerif(12, true));
    DBGrid1 = grid(pnlUltimosRegistrosClassificados, nullptr, 20, QStringLiteral("Arial"), true);
    cv->addWidget(header);
    cv->addWidget(DBGrid1, 1);
    // The stretch factor gives this list the height left over by the occurrence panel, whose
    // height is fixed.
    v->addWidget(pnlUltimosRegistrosClassificados, 1);

    pnlOcorrenciasQualidades = new QFrame(pnlDireito);
    pnlOcorrenciasQualidades->setFixedHeight(236);
    auto *ov = new QVBoxLayout(pnlOcorrenciasQualidades);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->setSpacing(0);
    pnlOcorrenciasQualidadesTopo = new QFrame(pnlOcorrenciasQualidades);
    auto *th = new QGridLayout(pnlOcorrenciasQualidadesTopo);
    th->setContentsMargins(4, 2, 4, 2);
    lbllOcorrenciaQualidade = new QLabel(QStringLiteral("Ocorrências Qualidade"), pnlOcorrenciasQualidadesTopo);
    lbllOcorrenciaQualidade->setFont(sansSerif(10, true));
    lblBanda = new QLabel(QStringLiteral("<F12>Banda"), pnlOcorrenciasQualidadesTopo);
    cmbBanda = new QComboBox(pnlOcorrenciasQualidadesTopo);
    // Adding items to an empty combo box selects the first, so the side starts as "A".
    cmbBanda->addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB")});
    lblOcorrencia = new QLabel(QStringLiteral("<ALT+F12>Ocorrência"), pnlOcorrenciasQualidadesTopo);
    cmbOcorrencia = new QComboBox(pnlOcorrenciasQualidadesTopo);
    cmbOcorrencia->setMinimumWidth(180);
    btnAdicionarOcorrencia = new QToolButton(pnlOcorrenciasQualidadesTopo);
    btnAdicionarOcorrencia->setText(QStringLiteral("+"));
    btnAdicionarOcorrencia->setFont(sansSerif(14, true));
    // Title across three columns, captions in row 1, and the matching controls with the add button
    // in row 2.
    th->addWidget(lbllOcorrenciaQualidade, 0, 0, 1, 3);
    th->addWidget(lblBanda, 1, 0);
    th->addWidget(lblOcorrencia, 1, 1);
    th->addWidget(cmbBanda, 2, 0);
    th->addWidget(cmbOcorrencia, 2, 1);
    th->addWidget(btnAdicionarOcorrencia, 2, 2);
    ov->addWidget(pnlOcorrenciasQualidadesTopo);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    pnlOcorrenciasQualidadesLateral = new QFrame(pnlOcorrenciasQualidades);
    auto *lv = new QVBoxLayout(pnlOcorrenciasQualidadesLateral);
    lv->setContentsMargins(2, 2, 2, 2);
    btnExcluirOcorrencia = new QToolButton(pnlOcorrenciasQualidadesLateral);
    btnExcluirOcorrencia->setText(QStringLiteral("-"));
    btnExcluirOcorrencia->setFont(sansSerif(14, true));
    lv->addWidget(btnExcluirOcorrencia);
    lv->addStretch(1);
    gridOcorrenciaQualidade = grid(pnlOcorrenciasQualidades, nullptr, 24, QStringLiteral("MS Sans Serif"), false);
    bottom->addWidget(pnlOcorrenciasQualidadesLateral);
    bottom->addWidget(gridOcorrenciaQualidade, 1);
    ov->addLayout(bottom, 1);
    v->addWidget(pnlOcorrenciasQualidades);
    // Comes last because it colours the panels, labels, buttons and grid created above.
    setRemovalModeLook(false);
    return pnlDireito;
}

// With the occurrence panel present the classified list gets half the height, so 800 pixels give
// 400; without it the list may fill the whole panel.
void TF_ClassificacaoFinalPesagem::layoutRightPanel()
{
    // isVisibleTo answers for the panel's own show or hide setting even while the window is not on
    // screen yet; isVisible would be false then.
    if (pnlOcorrenciasQualidades->isVisibleTo(pnlDireito)) {
        pnlUltimosRegistrosClassificados->setFixedHeight(pnlDireito->height() / 2);
    } else {
        // setFixedHeight sets both the minimum and the maximum, so both have to be released or the
        // list would keep its half height.
        pnlUltimosRegistrosClassificados->setMinimumHeight(0);
        pnlUltimosRegistrosClassificados->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// The fixed half height does not follow the window by itself, so it is worked out again on each
// resize.
void TF_ClassificacaoFinalPesagem::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutRightPanel();
}

void TF_ClassificacaoFinalPesagem::showClassified()
{
    CF_STAGE(List);
    // Sized to the rows in view: measuring every row of a long day made each save slower than the last.
    DBGrid1->horizontalHeader()->setResizeContentsPrecision(0);
    // Uses the precision set just above, so the order of the two calls matters.
    DBGrid1->resizeColumnsToContents();
}

// Refreshes the event panel first, then brings the marks of the classified list up to date from
// the same recent events.
void TF_ClassificacaoFinalPesagem::showJournal()
{
    CF_STAGE(Events);
    const int pendentes = m_logic->etiquetasPendentes();
    const std::vector<JournalEvent> recentes = m_logic->eventosRecentes(8);
    pnlEventos->showEvents(recentes, pendentes);
    // Marks of the classified list: side and labels of the carcasses this station saved that day. Read
    // whole once per showing and day, then kept up from the newest events (a long day costs the same).
    StationJournal *j = m_logic->journal();
    // Without a journal the event panel has still been refreshed, and the marks stay as they are.
    if (!j) return;
    QHash<qint64, ClassifiedListModel::Mark> &marks = m_classificadas->marks();
    // Folds one event into the mark of its carcass. Events must come oldest first, because a later
    // one overwrites an earlier one: a label failure followed by a later printing ends as Printed,
    // and the reverse order would leave it Pending.
    auto apply = [this, &marks](const JournalEvent &e) {
        // A reprint changes neither the side nor the labels of the carcass.
        if (e.sequence.isNull() || e.slaughterDate != m_logic->dataAbate() ||
            e.kind == QLatin1String(journal_kind::Reprinted))
            return;
        // Creates the mark at the first event of a sequence. An event without a side keeps the
        // side already known, and kinds not listed below leave the label state alone.
        ClassifiedListModel::Mark &m = marks[e.sequence.toLongLong()];
        if (!e.side.isEmpty()) m.side = e.side;
        if (e.kind == QLatin1String(journal_kind::Classified) ||
            e.kind == QLatin1String(journal_kind::LabelsPrintedLater))
            m.labels = ClassifiedListModel::Labels::Printed;
        else if (e.kind == QLatin1String(journal_kind::LabelFailed))
            m.labels = ClassifiedListModel::Labels::Pending;
    };
    try {
        // A change of slaughter date or of the aberturasDiario value makes the collected marks
        // stale, so they are dropped and rebuilt from the whole day.
        if (m_marksDay != m_logic->dataAbate() || m_marksShowing != m_logic->aberturasDiario()) {
            marks.clear();
            m_marksDay = m_logic->dataAbate();
            m_marksShowing = m_logic->aberturasDiario();
            // Back to zero so that the maximum taken in the loop belongs to this reading. The id
            // reached then tells which recent events are already included.
            m_marksLastEvent = 0;
            for (const JournalEvent &e : j->events(m_marksDay)) {
                apply(e);
                m_marksLastEvent = std::max(m_marksLastEvent, e.id);
            }
        }
        // The recent list comes newest first and is walked backwards to apply events in order.
        // With 40 as the last id applied, a list of 43, 42, 41, 40, 39 skips 39 and 40, then
        // applies 41, 42 and 43.
        for (auto it = recentes.rbegin(); it != recentes.rend(); ++it) {
            if (it->id <= m_marksLastEvent) continue;
            apply(*it);
            m_marksLastEvent = it->id;
        }
        // A carcass still owed is pending whatever its events said.
        for (const PendingCarcass &p : j->pending())
            if (!p.sequence.isNull() && p.slaughterDate == m_marksDay)
                marks[p.sequence.toLongLong()].labels = ClassifiedListModel::Labels::Pending;
    } catch (const Error &) {
        // The marks only decorate the list.
    }
    // Also runs after a journal error, so marks changed before it are still shown.
    m_classificadas->marksChanged();
}

// The height of the classified list depends on this visibility, so the layout is redone right
// after the change.
void TF_ClassificacaoFinalPesagem::setOccurrencePanelVisible(bool visible)
{
    pnlOcorrenciasQualidades->setVisible(visible);
    layoutRightPanel();
}

// Switches the occurrence panel between its normal colours and the red removal look. Both
// directions set every colour touched here, so calling it twice with the same value changes
// nothing more.
void TF_ClassificacaoFinalPesagem::setRemovalModeLook(bool on)
{
    const QColor face = on ? QColor(Qt::red) : palette().color(QPalette::Button);
    for (QWidget *w :
         {static_cast<QWidget *>(pnlOcorrenciasQualidades), static_cast<QWidget *>(pnlOcorrenciasQualidadesTopo),
          static_cast<QWidget *>(pnlOcorrenciasQualidadesLateral)})
        setPanelColour(w, face);
    setTextColour(btnAdicionarOcorrencia, on ? QColor(Qt::white) : kNavy, QPalette::ButtonText);
    setTextColour(btnExcluirOcorrencia, on ? QColor(Qt::white) : QColor(Qt::red), QPalette::ButtonText);
    for (QLabel *l : {lbllOcorrenciaQualidade, lblBanda, lblOcorrencia})
        setTextColour(l, on ? QColor(Qt::white) : QColor(Qt::black));
    // Works on a copy of the grid's palette so its other colours survive; the normal background is
    // taken from the form's palette, not from the grid, which may still be tinted.
    QPalette gp = gridOcorrenciaQualidade->palette();
    gp.setColor(QPalette::Base, on ? QColor(255, 128, 128) : palette().color(QPalette::Base));
    gridOcorrenciaQualidade->setPalette(gp);
    // No occurrence can be added with this button while removal mode is on.
    btnAdicionarOcorrencia->setEnabled(!on);
}

void TF_ClassificacaoFinalPesagem::showOccurrences()
{
    // The list follows the catalogue read at the last showing: rebuilt whenever an entry differs
    // (a code renamed or replaced keeps the count), kept with its choice otherwise.
    const auto &cat = m_logic->catalogo();
    // A different count settles it at once; otherwise text and id are compared entry by entry up
    // to the first difference. Three entries with one code renamed still count three, but the text
    // differs and the list is rebuilt.
    bool same = cmbOcorrencia->count() == int(cat.size());
    for (int i = 0; same && i < int(cat.size()); ++i)
        same = cmbOcorrencia->itemText(i) == cat[i].codigo && cmbOcorrencia->itemData(i).toDouble() == cat[i].id;
    if (!same) {
        // Clearing and filling change the current index several times; blocking keeps those steps
        // from reaching connected slots as if the operator had chosen. Signals return when the
        // block ends.
        const QSignalBlocker block(cmbOcorrencia);
        cmbOcorrencia->clear();
        for (const CatalogItem &c : cat) cmbOcorrencia->addItem(c.codigo, c.id);
        // The first item added becomes current by itself. Resetting to -1 makes
        // selectedOccurrence() report no choice until the operator picks one.
        cmbOcorrencia->setCurrentIndex(-1);
    }
}

// Moves the grid's selection to the current record of the occurrence set, using the record number
// as a zero-based row. A closed set, a negative number or one beyond the model's rows clears the
// selection instead.
void TF_ClassificacaoFinalPesagem::selecionaOcorrenciaAtual()
{
    const RecordSet &lista = m_logic->cdsOcorrencias();
    if (lista.isActive() && lista.recNo() >= 0 && lista.recNo() < m_ocorrencias->rowCount())
        gridOcorrenciaQualidade->selectRow(lista.recNo());
    else
        gridOcorrenciaQualidade->clearSelection();
}

QString TF_ClassificacaoFinalPesagem::bandaText() const { return cmbBanda->currentText(); }

// An empty result means nothing is chosen, which a plain number could not tell apart from an id of
// 0. The id is the item data stored by showOccurrences().
std::optional<double> TF_ClassificacaoFinalPesagem::selectedOccurrence() const
{
    if (cmbOcorrencia->currentIndex() < 0) return std::nullopt;
    return cmbOcorrencia->currentData().toDouble();
}

// Gives an empty string while nothing is chosen.
QString TF_ClassificacaoFinalPesagem::selectedOccurrenceText() const { return cmbOcorrencia->currentText(); }

} // namespace cf
