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

namespace {

const QColor kNavy(0, 0, 128);
const QStringList kPortas = {QStringLiteral("PRN"),  QStringLiteral("TSPRN"), QStringLiteral("LPT1"),
                             QStringLiteral("LPT2"), QStringLiteral("LPT3"),  QStringLiteral("COM1"),
                             QStringLiteral("COM2"), QStringLiteral("COM3"),  QString()};

QFont sansSerif(int pointSize, bool bold = false)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

void setPanelColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void setTextColour(QWidget *w, const QColor &colour, QPalette::ColorRole role = QPalette::WindowText)
{
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
}

QLabel *bigFigure(QWidget *parent)
{
    auto *l = new QLabel(parent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(40);
    f.setBold(true);
    l->setFont(f);
    setTextColour(l, kNavy);
    l->setMinimumHeight(48);
    return l;
}

QTableView *grid(QWidget *parent, QAbstractItemModel *model, int pixelSize, const QString &family, bool bold)
{
    auto *g = new QTableView(parent);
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
    g->verticalHeader()->setDefaultSectionSize(pixelSize + 10);
    return g;
}

// A line feed ends a badge or a command as a carriage return does (scanners are often set to send it).
bool isLineFeed(const QKeyEvent *ke)
{
    return ke->text() == QLatin1String("\n") ||
           (ke->key() == Qt::Key_J && ke->modifiers().testFlag(Qt::ControlModifier));
}

bool isEnter(const QKeyEvent *ke)
{
    return ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || isLineFeed(ke);
}

// Calls fn with every key press of the watched control, after the screen's key preview.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject *parent, std::function<bool(QKeyEvent *)> fn) : QObject(parent), m_fn(std::move(fn)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) return m_fn(static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent *)> m_fn;
};

// A scanner set to end its codes with CR LF: the LF right after the CR ends nothing more (it
// would run the badge field's Enter again on the emptied field, or answer the dialog the code
// opened). Watches the screen and the dialogs over it.
class CrLfFilter : public QObject {
public:
    CrLfFilter(QWidget *screen, int janelaMs) : QObject(screen), m_screen(screen), m_janelaMs(janelaMs)
    {
        qApp->installEventFilter(this);
    }
    ~CrLfFilter() override
    {
        if (qApp) qApp->removeEventFilter(this);
    }
    CrLfFilter(const CrLfFilter &) = delete;
    CrLfFilter &operator=(const CrLfFilter &) = delete;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_screen->isVisible()) return false;
        const QWidget *janela = static_cast<QWidget *>(watched)->window();
        if (janela != m_screen && janela != QApplication::activeModalWidget()) return false;
        const auto *ke = static_cast<QKeyEvent *>(event);
        // A modifier pressed on its own (the Ctrl of a Ctrl+J line feed) is no key between the two.
        switch (ke->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr: return false;
        default: break;
        }
        if (isLineFeed(ke)) {
            const bool depoisDoCr = m_cr.isValid() && m_cr.elapsed() <= m_janelaMs;
            m_cr.invalidate();
            return depoisDoCr;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            m_cr.start();
        else
            m_cr.invalidate();
        return false;
    }

private:
    QWidget *m_screen;
    int m_janelaMs;
    QElapsedTimer m_cr; // the last key was a CR, this long ago
};

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : (v.typeId() == QMetaType::Double ? formatGeneral(v.toDouble()) : v.toString());
}

} // namespace

TF_ClassificacaoFinalPesagem::TF_ClassificacaoFinalPesagem(Database &db, OperatorDialogs &dialogs, QWidget *parent)
    : TCF_Single_Form7(parent), m_db(db), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("F_ClassificacaoFinalPesagem"));
    setWindowTitle(QStringLiteral("Classificação Final"));
    setClientSize(1014, 560);
    setDialogs(&dialogs);
    // F9 belongs to saving.
    Localizar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    LimparFiltro->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));

    buildToolBar();
    auto *body = new QHBoxLayout(ClientArea);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildDados());
    body->addWidget(buildDireito(), 1);
    m_gaugeSink = std::make_unique<ProgressBarSink>(Gauge1);
    m_captionSink = std::make_unique<LabelSink>(lblEtiquetas);

    m_logic = std::make_unique<ClassificacaoFinal>(db, dialogs, *this, this);

    m_classificadas = new ClassifiedListModel(&m_logic->CDS_CarcacasClassificadas(), this);
    DBGrid1->setModel(m_classificadas);
    // The side goes next to the lot; every column fits the panel (no sideways scrolling).
    DBGrid1->horizontalHeader()->moveSection(ClassifiedListModel::ColumnSide, ClassifiedListModel::ColumnLot + 1);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The user's name takes what is left.
    DBGrid1->horizontalHeader()->setSectionResizeMode(ClassifiedListModel::ColumnUser, QHeaderView::Stretch);
    DBGrid1->horizontalHeader()->setStretchLastSection(false);
    QFont headerFont(QStringLiteral("Arial"));
    headerFont.setPixelSize(13);
    headerFont.setBold(true);
    DBGrid1->horizontalHeader()->setFont(headerFont);
    m_ocorrencias = new RecordSetModel(
        &m_logic->cdsOcorrencias(),
        {{QStringLiteral("BANDA"), QStringLiteral("Banda")}, {QStringLiteral("CODIGO"), QStringLiteral("Ocorrência")}},
        this);
    gridOcorrenciaQualidade->setModel(m_ocorrencias);

    connect(B_Grava, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::B_GravaClick);
    connect(B_Porta, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::B_PortaClick);
    connect(b_UltimaEtiqueta, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::b_UltimaEtiquetaClick);
    connect(b_SegundaVia, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::b_SegundaViaClick);
    connect(CheckBoxManual, &QCheckBox::toggled, this,
            [this] { m_logic->guarded([&] { m_logic->CheckBoxManualClick(); }); });
    connect(CheckBoxEtiqueta, &QCheckBox::clicked, this,
            [this] { m_logic->guarded([&] { m_logic->CheckBoxManualClick(); }); });
    connect(CheckBoxEtiqueta, &QCheckBox::toggled, this, [this] { showLineState(m_logic->estadoLinha()); });
    pnlEstadoLinha->setRemoveHandler([this](int i) {
        m_logic->guarded([&] { m_logic->RetiraDaFila(i); });
        focusBadge();
    });
    connect(cmbPorta1, &QComboBox::currentTextChanged, this, &TF_ClassificacaoFinalPesagem::cmbPortaChange);
    connect(cmbPorta2, &QComboBox::currentTextChanged, this, &TF_ClassificacaoFinalPesagem::cmbPortaChange);
    connect(cmbBanda, &QComboBox::currentTextChanged, this, [this](const QString &t) { m_logic->banda = t; });
    connect(btnAdicionarOcorrencia, &QToolButton::clicked, this, [this] {
        m_logic->guarded([&] { m_logic->btnAdicionarOcorrenciaClick(); });
        selecionaOcorrenciaAtual();
    });
    connect(btnExcluirOcorrencia, &QToolButton::clicked, this, [this] {
        // The row chosen in the grid, else the list's current row (the one just added).
        const QModelIndexList chosen = gridOcorrenciaQualidade->selectionModel()
                                           ? gridOcorrenciaQualidade->selectionModel()->selectedRows()
                                           : QModelIndexList();
        const int row = chosen.isEmpty() ? -1 : chosen.first().row();
        m_logic->guarded([&] { m_logic->btnExcluirOcorrenciaClick(row); });
        selecionaOcorrenciaAtual();
    });
    connect(EditCracha, &QLineEdit::textEdited, this, [this](const QString &t) {
        const QString upper = t.toUpper();
        if (upper == t) return;
        const int pos = EditCracha->cursorPosition();
        EditCracha->setText(upper);
        EditCracha->setCursorPosition(pos);
    });

    // The badge field's own key handling runs after the screen's key preview.
    m_crachaKeys = new KeyFilter(this, [this](QKeyEvent *ke) {
        if (EditCrachaKeyDown(ke)) return true;
        // Enter ends a code (the key-down handled it); it does not begin the next one.
        if (isEnter(ke)) return true;
        if (!ke->text().isEmpty()) EditCrachaKeyPress();
        return false;
    });
    EditCracha->installEventFilter(m_crachaKeys);

    // A scan is not an answer: typed at scanner pace while a question or a message is open, it is
    // kept and taken after the dialog, in order with the serial badges.
    m_capturaLeitura = new CapturaLeitura(
        [this](QWidget *modal) {
            if (!isVisible()) return false;
            if (qobject_cast<TF_Aviso *>(modal) || qobject_cast<QMessageBox *>(modal)) return true;
            auto *m = qobject_cast<TF_Mensagem7 *>(modal);
            return m && m->ComboBox1->isHidden(); // the port choice takes keys in its list
        },
        [this](const QString &codigo) { m_logic->EnfileiraTeclado(codigo); }, ClassificacaoFinal::kTimerLeitorUsbMs,
        this);
    // Installed after the capture, so it sees the keys first.
    new CrLfFilter(this, ClassificacaoFinal::kTimerLeitorUsbMs);
    m_relogio.start();
}

TF_ClassificacaoFinalPesagem::~TF_ClassificacaoFinalPesagem()
{
    // The logic goes first: its port and record sets still talk to the view while closing.
    m_logic.reset();
}

void TF_ClassificacaoFinalPesagem::adoptDialogs(std::unique_ptr<OperatorDialogs> dialogs)
{
    m_ownDialogs = std::move(dialogs);
}

TF_ClassificacaoFinalPesagem *createClassificacaoFinal(Database &db, QWidget *parent)
{
    // What the operator is shown also goes to the error log, with the badge being handled.
    auto widgets = std::make_unique<WidgetDialogs>();
    WidgetDialogs *shown = widgets.get();
    auto dialogs = std::make_unique<LoggingDialogs>(std::move(widgets));
    auto *screen = new TF_ClassificacaoFinalPesagem(db, *dialogs, parent);
    shown->setOwner(screen);
    shown->setShownThrough(dialogs.get());
    dialogs->setBadgeSource([screen = QPointer<TF_ClassificacaoFinalPesagem>(screen)] {
        return screen ? screen->logic().crachaAtual() : QString();
    });
    screen->adoptDialogs(std::move(dialogs));
    return screen;
}

void TF_ClassificacaoFinalPesagem::buildToolBar()
{
    B_Grava = addSpeedButton(QStringLiteral("B_Grava"), QStringLiteral("<F9> &Grava e Imprime"), QSize(130, 26));
    B_Grava->setToolTip(QStringLiteral("Imprime a ultima etiqueta"));
    B_Porta = addSpeedButton(QStringLiteral("B_Porta"), QStringLiteral("Configurar"), QSize(75, 26));
    B_Porta->setToolTip(QStringLiteral("Configurar Leitor Serial"));
    ComLed1 = new QLabel(ToolBar1);
    ComLed1->setObjectName(QStringLiteral("ComLed1"));
    ComLed1->setFixedSize(16, 16);
    ToolBar1->addWidget(ComLed1);
    b_UltimaEtiqueta =
        addSpeedButton(QStringLiteral("b_UltimaEtiqueta"), QStringLiteral("Última &Etiqueta"), QSize(100, 26));
    b_UltimaEtiqueta->setToolTip(QStringLiteral("Imprime a ultima etiqueta"));
    b_SegundaVia = addSpeedButton(QStringLiteral("b_SegundaVia"), QStringLiteral("Segunda &Via"), QSize(90, 26));
    b_SegundaVia->setToolTip(QStringLiteral("Emitir Segunda Via"));
    setReaderLamp(false, QStringLiteral("Leitor Desativado"));
}

QWidget *TF_ClassificacaoFinalPesagem::buildDados()
{
    pnlDados = new QWidget(ClientArea);
    pnlDados->setObjectName(QStringLiteral("pnlDados"));
    pnlDados->setFixedWidth(589);
    auto *v = new QVBoxLayout(pnlDados);
    v->setContentsMargins(8, 6, 8, 6);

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
    cmbPorta1->setCurrentIndex(-1);
    cmbPorta2->setCurrentIndex(-1);
    CheckBoxEtiqueta = new QCheckBox(QStringLiteral("Impressão Automática/Etiqueta"), pnlDados);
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
    badgeHead->addWidget(Label1);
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
    EditCracha->setReadOnly(true);
    setTextColour(EditCracha, palette().color(QPalette::Button), QPalette::Base);
    v->addWidget(EditCracha);
    // Notices of the empty field (the reader away), over it.
    m_avisoCracha = new QLabel(EditCracha);
    m_avisoCracha->setObjectName(QStringLiteral("lblAvisoCracha"));
    m_avisoCracha->setAlignment(Qt::AlignCenter);
    m_avisoCracha->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avisoCracha->setStyleSheet(QStringLiteral("color: #c80000; background: transparent;"));
    m_avisoCracha->hide();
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
    QFont f3 = DBText3->font();
    f3.setPixelSize(64);
    DBText3->setFont(f3);
    gs->addWidget(DBText3);
    groups->addWidget(grpLote, 3);
    groups->addWidget(grpSequencialAbate, 2);
    v->addLayout(groups);

    lblEtiquetas = new QLabel(QStringLiteral("Gerando Etiquetas"), pnlDados);
    lblEtiquetas->setFont(sansSerif(10, true));
    Gauge1 = new QProgressBar(pnlDados);
    lblEtiquetas->hide();
    Gauge1->hide();
    v->addWidget(lblEtiquetas);
    v->addWidget(Gauge1);
    pnlUltimaCarcaca = new LastCarcassPanel(pnlDados);
    v->addWidget(pnlUltimaCarcaca);
    pnlEventos = new StationEvents(pnlDados);
    v->addWidget(pnlEventos, 1);
    return pnlDados;
}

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
    cmbBanda->addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB")});
    lblOcorrencia = new QLabel(QStringLiteral("<ALT+F12>Ocorrência"), pnlOcorrenciasQualidadesTopo);
    cmbOcorrencia = new QComboBox(pnlOcorrenciasQualidadesTopo);
    cmbOcorrencia->setMinimumWidth(180);
    btnAdicionarOcorrencia = new QToolButton(pnlOcorrenciasQualidadesTopo);
    btnAdicionarOcorrencia->setText(QStringLiteral("+"));
    btnAdicionarOcorrencia->setFont(sansSerif(14, true));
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
    setRemovalModeLook(false);
    return pnlDireito;
}

void TF_ClassificacaoFinalPesagem::layoutRightPanel()
{
    if (pnlOcorrenciasQualidades->isVisibleTo(pnlDireito)) {
        pnlUltimosRegistrosClassificados->setFixedHeight(pnlDireito->height() / 2);
    } else {
        pnlUltimosRegistrosClassificados->setMinimumHeight(0);
        pnlUltimosRegistrosClassificados->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void TF_ClassificacaoFinalPesagem::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutRightPanel();
}

// ---------------------------------------------------------------- showing and closing

void TF_ClassificacaoFinalPesagem::showEvent(QShowEvent *event)
{
    TCF_Single_Form7::showEvent(event);
    // Each showing repeats the start-up; the window system restoring the window does not.
    if (event->spontaneous()) return;
    m_logic->guarded([&] { m_logic->Inicializa(); });
    // Another process has this workstation open: this screen does not stay.
    if (m_logic->recusada()) QTimer::singleShot(0, this, [this] { close(); });
}

bool TF_ClassificacaoFinalPesagem::confirmaSaida()
{
    const int pendentes = m_logic->etiquetasPendentes();
    if (pendentes <= 0) return true;
    const int resposta = m_dialogs.question(
        QStringLiteral("Etiquetas pendentes: %1 (F7 / XALTP)\rDeseja realmente sair?").arg(pendentes));
    focusBadge();
    return resposta != RespostaNao;
}

void TF_ClassificacaoFinalPesagem::closeEvent(QCloseEvent *event)
{
    // The window's close box asks as "Sair" does; a close by the program does not.
    if (event->spontaneous() && isVisible() && !confirmaSaida()) {
        event->ignore();
        return;
    }
    m_logic->guarded([&] { m_logic->Finaliza(); });
    TCF_Single_Form7::closeEvent(event);
}

void TF_ClassificacaoFinalPesagem::B_SairClick()
{
    if (!confirmaSaida()) return;
    TCF_Single_Form7::B_SairClick();
    close();
}

// ---------------------------------------------------------------- keys

void TF_ClassificacaoFinalPesagem::FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)
{
    TCF_Single_Form7::FormKeyDown(Sender, Key, Shift);
    if ((Key == Qt::Key_P || Key == Qt::Key_R) && Shift == Qt::ControlModifier) {
        const bool folha = Key == Qt::Key_P;
        Key = 0;
        if (folha)
            ImprimeFolhaComandos();
        else
            RelatorioDoDia();
        return;
    }
    if (Key == Qt::Key_F2 && CheckBoxManual->isVisible()) {
        Key = 0;
        CheckBoxManual->setChecked(!CheckBoxManual->isChecked());
    } else if (Key == Qt::Key_F9) {
        Key = 0;
        B_Grava->click();
    } else if (Key == Qt::Key_F7) {
        Key = 0;
        ImprimePendentesClick(QStringLiteral("F7"));
    } else if (Key == Qt::Key_F8) {
        Key = 0;
        DescartaClick(QStringLiteral("F8"));
    } else if (Key == Qt::Key_D && Shift.testFlag(Qt::ControlModifier) && Shift.testFlag(Qt::ShiftModifier)) {
        Key = 0;
        m_logic->AlteraDataAbate();
    }
}

void TF_ClassificacaoFinalPesagem::FormKeyPress(QObject *Sender, QChar &Key)
{
    ComandoBuffer &buffer = m_logic->vCodigoBarraUSB;
    QString comando;
    if (!Key.isNull() && buffer.feed(Key, &comando, m_relogio.elapsed())) {
        Key = QChar();
        if (!comando.isEmpty()) ExecutaComando(comando);
    }
    if (!buffer.comecaComXMinusculo() && focusWidget() != EditCracha) TCF_Single_Form7::FormKeyPress(Sender, Key);
}

void TF_ClassificacaoFinalPesagem::ExecutaComando(const QString &t)
{
    const Comando c = decodificaComando(t);
    switch (c.botao) {
    case Comando::Botao::Sair: B_Sair->click(); break;
    case Comando::Botao::Porta: B_Porta->click(); break;
    case Comando::Botao::UltimaEtiqueta: b_UltimaEtiqueta->click(); break;
    case Comando::Botao::SegundaVia: b_SegundaVia->click(); break;
    case Comando::Botao::Manual:
        if (CheckBoxManual->isEnabled()) CheckBoxManual->setChecked(!CheckBoxManual->isChecked());
        break;
    case Comando::Botao::Etiqueta:
        if (CheckBoxEtiqueta->isEnabled()) CheckBoxEtiqueta->click();
        break;
    case Comando::Botao::Grava:
        if (B_Grava->isEnabled()) B_Grava->click();
        break;
    case Comando::Botao::Pendentes: ImprimePendentesClick(codeOf(Comando::Botao::Pendentes)); break;
    case Comando::Botao::Relatorio: RelatorioDoDia(); break;
    case Comando::Botao::Descarta: DescartaClick(codeOf(Comando::Botao::Descarta)); break;
    case Comando::Botao::Nenhum: break;
    }

    auto podeFocar = [](QWidget *w) { return w->isVisible() && w->isEnabled(); };
    ClassificacaoFinal &l = *m_logic;
    switch (c.acao) {
    case Comando::Acao::ExclusaoLiga:
        if (pnlOcorrenciasQualidades->isVisible() && !l.ModoExclusaoOcorrenciaAtivo) l.AlternaModoExclusao(true);
        break;
    case Comando::Acao::ExclusaoDesliga:
        if (pnlOcorrenciasQualidades->isVisible() && l.ModoExclusaoOcorrenciaAtivo) l.AlternaModoExclusao(false);
        break;
    case Comando::Acao::Banda: {
        if (podeFocar(cmbBanda)) cmbBanda->setFocus();
        const int i = cmbBanda->findText(c.argumento, Qt::MatchExactly);
        cmbBanda->setCurrentIndex(i >= 0 ? i : 0);
        l.banda = cmbBanda->currentText();
        break;
    }
    case Comando::Acao::Ocorrencia: {
        if (podeFocar(cmbOcorrencia)) cmbOcorrencia->setFocus();
        const auto &cat = l.catalogo();
        const auto it =
            std::find_if(cat.begin(), cat.end(), [&](const CatalogItem &o) { return o.codigo == c.argumento; });
        if (it == cat.end()) {
            m_dialogs.warning(QStringLiteral("Aviso"),
                              QStringLiteral("Atenção! Código Ocorrência não localizado. Por vafor verifique."));
            break;
        }
        cmbOcorrencia->setCurrentIndex(cmbOcorrencia->findData(it->id));
        l.guarded([&] { l.btnAdicionarOcorrenciaClick(); });
        selecionaOcorrenciaAtual();
        break;
    }
    case Comando::Acao::FocoCracha: focusBadge(); break;
    case Comando::Acao::Nenhuma: break;
    }
}

bool TF_ClassificacaoFinalPesagem::EditCrachaKeyDown(QKeyEvent *event)
{
    if (m_logic->parametroPeriferico.TipoLeitor == QLatin1String("L") && !CheckBoxManual->isChecked() &&
        event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_V) {
        QClipboard *clip = QApplication::clipboard();
        if (!clip->text().isEmpty()) clip->clear();
        return true;
    }
    if (isEnter(event)) {
        m_logic->guarded([&] { m_logic->EditCrachaEnter(); });
        return false;
    }
    focusBadge();
    return false;
}

void TF_ClassificacaoFinalPesagem::EditCrachaKeyPress() { m_logic->EditCrachaKeyPress(); }

// ---------------------------------------------------------------- documents

namespace {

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
        const QString path = QDir(documentFolder()).filePath(QStringLiteral("folha-comandos.pdf"));
        writeCommandSheet(m_db, path);
        MostraDocumento(path);
    });
}

void TF_ClassificacaoFinalPesagem::RelatorioDoDia()
{
    m_logic->guarded([&] { MostraDocumento(writeShiftReport(m_db, m_logic->dataAbate(), {}, documentFolder())); });
}

void TF_ClassificacaoFinalPesagem::MostraDocumento(const QString &path)
{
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
    consulta.start(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
    if (!consulta.waitForFinished(3000) || consulta.exitCode() != 0 ||
        consulta.readAllStandardOutput().trimmed().isEmpty())
        return false;
#endif
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---------------------------------------------------------------- buttons

void TF_ClassificacaoFinalPesagem::B_GravaClick()
{
    m_logic->guarded([&] { m_logic->B_GravaClick(); });
}

void TF_ClassificacaoFinalPesagem::cmbPortaChange()
{
    m_logic->setPortaImpressora(1, cmbPorta1->currentText());
    m_logic->setPortaImpressora(2, cmbPorta2->currentText());
    m_logic->guarded([&] { m_logic->ConfiguraImpressao(); });
}

void TF_ClassificacaoFinalPesagem::ImprimePendentesClick(const QString &como)
{
    m_logic->guarded([&] { m_logic->ImprimePendentes(como); });
    focusBadge();
}

void TF_ClassificacaoFinalPesagem::DescartaClick(const QString &como)
{
    m_logic->guarded([&] { m_logic->DescartaCarcaca(como); });
    focusBadge();
}

void TF_ClassificacaoFinalPesagem::showLineState(const LineState &state) { pnlEstadoLinha->showState(state); }

void TF_ClassificacaoFinalPesagem::b_UltimaEtiquetaClick()
{
    m_logic->guarded([&] { m_logic->b_UltimaEtiquetaClick(); });
}

void TF_ClassificacaoFinalPesagem::SegundaVia(const QString &pCodigo_Barra, const QString &pPorta,
                                              const QString &pBanda)
{
    m_logic->SegundaVia(pCodigo_Barra, pPorta, pBanda);
}

void TF_ClassificacaoFinalPesagem::b_SegundaViaClick()
{
    m_logic->guarded([&] { AbreDialogoSegundaVia(m_logic->portasSimultaneas()); });
}

void TF_ClassificacaoFinalPesagem::AbreDialogoSegundaVia(const QStringList &portas)
{
    showSegundaVia(
        m_db, m_dialogs, m_logic->dataAbate(), portas,
        [this](const QString &codigo, const QString &porta, const QString &banda) { SegundaVia(codigo, porta, banda); },
        this);
}

void TF_ClassificacaoFinalPesagem::B_PortaClick()
{
    if (!B_Porta->isEnabled()) return;
    ComPort &port = m_logic->ComPortLeitor();
    // The operator sets the port up now: no reopening behind the dialog.
    m_logic->ParaReconexaoLeitor();
    try {
        FecharPorta(&port);
        QDialog d(this);
        d.setWindowTitle(QStringLiteral("Configurar Leitor Serial"));
        // Wide enough for its whole title.
        d.setMinimumWidth(QFontMetrics(d.font()).horizontalAdvance(d.windowTitle()) + 160);
        auto *form = new QFormLayout(&d);
        auto *name = new QComboBox(&d);
        name->addItems(portMap().names());
        name->setCurrentText(port.port());
        auto *baud = new QComboBox(&d);
        for (int b : {2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200}) baud->addItem(QString::number(b), b);
        baud->setCurrentText(QString::number(int(port.baudRate())));
        auto *bits = new QComboBox(&d);
        for (int b : {5, 6, 7, 8}) bits->addItem(QString::number(b), b);
        bits->setCurrentText(QString::number(int(port.dataBits())));
        auto *parity = new QComboBox(&d);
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
        m_logic->ReconexaoLeitor().start(QString());
    }
}

// ---------------------------------------------------------------- StationView

QString TF_ClassificacaoFinalPesagem::badgeText() const { return EditCracha->text(); }
void TF_ClassificacaoFinalPesagem::setBadgeText(const QString &text) { EditCracha->setText(text); }

void TF_ClassificacaoFinalPesagem::focusBadge()
{
    if (EditCracha->isEnabled() && EditCracha->isVisible()) EditCracha->setFocus();
}

bool TF_ClassificacaoFinalPesagem::badgeIsActiveControl() const { return focusWidget() == EditCracha; }

bool TF_ClassificacaoFinalPesagem::dialogOpen() const
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != this;
}

bool TF_ClassificacaoFinalPesagem::offerBadgeToDialog(const QString &badge)
{
    auto *segundaVia = qobject_cast<TF_ClassificacaoFinalSegundaVia *>(QApplication::activeModalWidget());
    if (!segundaVia) return false;
    segundaVia->LeituraCracha(badge);
    return true;
}

void TF_ClassificacaoFinalPesagem::applyBadgeLook(const BadgeFieldLook &look)
{
    QPalette pal = EditCracha->palette();
    pal.setColor(QPalette::Base, look.buttonFace ? palette().color(QPalette::Button) : QColor(Qt::white));
    pal.setColor(QPalette::Text, look.redFont ? QColor(Qt::red) : QColor(Qt::black));
    EditCracha->setPalette(pal);
    QFont f = EditCracha->font();
    f.setPointSize(look.fontSize);
    EditCracha->setFont(f);
    if (look.height > 0) EditCracha->setFixedHeight(look.height);
    EditCracha->setReadOnly(look.readOnly);
    if (look.setText) {
        // A notice in the field fits it whole (smaller type when needed) and shows from its start.
        if (!look.text.isEmpty()) {
            const int room = EditCracha->width() - 16;
            while (f.pointSize() > 8 && QFontMetrics(f).horizontalAdvance(look.text) > room)
                f.setPointSize(f.pointSize() - 1);
            EditCracha->setFont(f);
        }
        EditCracha->setText(look.text);
        EditCracha->setCursorPosition(0);
    }
    if (look.focus) focusBadge();
}

bool TF_ClassificacaoFinalPesagem::manualChecked() const { return CheckBoxManual->isChecked(); }
bool TF_ClassificacaoFinalPesagem::manualEnabled() const { return CheckBoxManual->isEnabled(); }
void TF_ClassificacaoFinalPesagem::setManualEnabled(bool enabled) { CheckBoxManual->setEnabled(enabled); }
void TF_ClassificacaoFinalPesagem::setManualChecked(bool checked) { CheckBoxManual->setChecked(checked); }
bool TF_ClassificacaoFinalPesagem::autoPrintChecked() const { return CheckBoxEtiqueta->isChecked(); }
void TF_ClassificacaoFinalPesagem::setPortButtonEnabled(bool enabled) { B_Porta->setEnabled(enabled); }

void TF_ClassificacaoFinalPesagem::setReaderLamp(bool connected, const QString &hint)
{
    ComLed1->setToolTip(hint);
    // Green when on, grey when off (red while a lost reader is being reopened, see setReaderLost).
    ComLed1->setStyleSheet(QStringLiteral("border-radius: 8px; border: 1px solid #404040; background: %1;")
                               .arg(connected ? QStringLiteral("#00d000") : QStringLiteral("#9a9a9a")));
}

void TF_ClassificacaoFinalPesagem::setReaderLost(const QString &hint)
{
    // The empty badge field carries the notice where the operator looks, in type that fits it
    // whole (the field's own type would cut it); the lamp turns red.
    EditCracha->setPlaceholderText(hint);
    QPalette pal = EditCracha->palette();
    pal.setColor(QPalette::PlaceholderText, Qt::transparent);
    EditCracha->setPalette(pal);
    QFont f = EditCracha->font();
    f.setBold(true);
    while (!hint.isEmpty() && f.pointSize() > 8 && QFontMetrics(f).horizontalAdvance(hint) > EditCracha->width() - 16)
        f.setPointSize(f.pointSize() - 1);
    m_avisoCracha->setFont(f);
    m_avisoCracha->setText(hint);
    m_avisoCracha->setGeometry(EditCracha->rect());
    m_avisoCracha->setVisible(!hint.isEmpty() && EditCracha->text().isEmpty());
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

void TF_ClassificacaoFinalPesagem::showLastCarcass(const LastCarcass &last) { pnlUltimaCarcaca->showCarcass(last); }

void TF_ClassificacaoFinalPesagem::showJournal()
{
    CF_STAGE(Events);
    const int pendentes = m_logic->etiquetasPendentes();
    const std::vector<JournalEvent> recentes = m_logic->eventosRecentes(8);
    pnlEventos->showEvents(recentes, pendentes);
    // Marks of the classified list: side and labels of the carcasses this station saved that day. Read
    // whole once per showing and day, then kept up from the newest events (a long day costs the same).
    StationJournal *j = m_logic->journal();
    if (!j) return;
    QHash<qint64, ClassifiedListModel::Mark> &marks = m_classificadas->marks();
    auto apply = [this, &marks](const JournalEvent &e) {
        // A reprint changes neither the side nor the labels of the carcass.
        if (e.sequence.isNull() || e.slaughterDate != m_logic->dataAbate() ||
            e.kind == QLatin1String(journal_kind::Reprinted))
            return;
        ClassifiedListModel::Mark &m = marks[e.sequence.toLongLong()];
        if (!e.side.isEmpty()) m.side = e.side;
        if (e.kind == QLatin1String(journal_kind::Classified) ||
            e.kind == QLatin1String(journal_kind::LabelsPrintedLater))
            m.labels = ClassifiedListModel::Labels::Printed;
        else if (e.kind == QLatin1String(journal_kind::LabelFailed))
            m.labels = ClassifiedListModel::Labels::Pending;
    };
    try {
        if (m_marksDay != m_logic->dataAbate() || m_marksShowing != m_logic->aberturasDiario()) {
            marks.clear();
            m_marksDay = m_logic->dataAbate();
            m_marksShowing = m_logic->aberturasDiario();
            m_marksLastEvent = 0;
            for (const JournalEvent &e : j->events(m_marksDay)) {
                apply(e);
                m_marksLastEvent = std::max(m_marksLastEvent, e.id);
            }
        }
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
    m_classificadas->marksChanged();
}
void TF_ClassificacaoFinalPesagem::setPrinterCaption(const QString &caption) { lblPortasImpressora->setText(caption); }

void TF_ClassificacaoFinalPesagem::showStationRow()
{
    const StationRow &row = m_logic->estacao();
    const QSignalBlocker b1(cmbPorta1), b2(cmbPorta2);
    auto select = [](QComboBox *c, const QVariant &v) {
        const int i = v.isNull() ? -1 : c->findText(v.toString());
        c->setCurrentIndex(i);
    };
    select(cmbPorta1, row.porta1);
    select(cmbPorta2, row.porta2);
    cmbPorta2->setVisible(!row.porta2.isNull());
}

void TF_ClassificacaoFinalPesagem::showRecord()
{
    CF_STAGE(Panel);
    DBText1->setText(text(m_logic->registro(QStringLiteral("SEQUENCIA"))));
    DBText2->setText(text(m_logic->registro(QStringLiteral("NUMERO_LOTE"))));
    DBText3->setText(text(m_logic->registro(QStringLiteral("SEQUENCIA_ABATE"))));
}

void TF_ClassificacaoFinalPesagem::showClassified()
{
    CF_STAGE(List);
    // Sized to the rows in view: measuring every row of a long day made each save slower than the last.
    DBGrid1->horizontalHeader()->setResizeContentsPrecision(0);
    DBGrid1->resizeColumnsToContents();
}

void TF_ClassificacaoFinalPesagem::setOccurrencePanelVisible(bool visible)
{
    pnlOcorrenciasQualidades->setVisible(visible);
    layoutRightPanel();
}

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
    QPalette gp = gridOcorrenciaQualidade->palette();
    gp.setColor(QPalette::Base, on ? QColor(255, 128, 128) : palette().color(QPalette::Base));
    gridOcorrenciaQualidade->setPalette(gp);
    btnAdicionarOcorrencia->setEnabled(!on);
}

void TF_ClassificacaoFinalPesagem::showOccurrences()
{
    // The list follows the catalogue read at the last showing: rebuilt whenever an entry differs
    // (a code renamed or replaced keeps the count), kept with its choice otherwise.
    const auto &cat = m_logic->catalogo();
    bool same = cmbOcorrencia->count() == int(cat.size());
    for (int i = 0; same && i < int(cat.size()); ++i)
        same = cmbOcorrencia->itemText(i) == cat[i].codigo && cmbOcorrencia->itemData(i).toDouble() == cat[i].id;
    if (!same) {
        const QSignalBlocker block(cmbOcorrencia);
        cmbOcorrencia->clear();
        for (const CatalogItem &c : cat) cmbOcorrencia->addItem(c.codigo, c.id);
        cmbOcorrencia->setCurrentIndex(-1);
    }
}

void TF_ClassificacaoFinalPesagem::selecionaOcorrenciaAtual()
{
    const RecordSet &lista = m_logic->cdsOcorrencias();
    if (lista.isActive() && lista.recNo() >= 0 && lista.recNo() < m_ocorrencias->rowCount())
        gridOcorrenciaQualidade->selectRow(lista.recNo());
    else
        gridOcorrenciaQualidade->clearSelection();
}

QString TF_ClassificacaoFinalPesagem::bandaText() const { return cmbBanda->currentText(); }

std::optional<double> TF_ClassificacaoFinalPesagem::selectedOccurrence() const
{
    if (cmbOcorrencia->currentIndex() < 0) return std::nullopt;
    return cmbOcorrencia->currentData().toDouble();
}

QString TF_ClassificacaoFinalPesagem::selectedOccurrenceText() const { return cmbOcorrencia->currentText(); }

QString TF_ClassificacaoFinalPesagem::printerPort(int which) const
{
    return (which == 1 ? cmbPorta1 : cmbPorta2)->currentText();
}

} // namespace cf
