#include "station/station_form.h"

#include "devices/port_map.h"
#include "dialogs/operator_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace cf {

TF_ClassificacaoFinalPesagem *F_ClassificacaoFinalPesagem = nullptr;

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

QToolButton *toolButton(QWidget *parent, const QString &caption, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFont(sansSerif(8, true));
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, kNavy);
    b->setPalette(pal);
    b->setMinimumHeight(26);
    return b;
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

QTableView *grid(QWidget *parent, QStandardItemModel *model, int pixelSize, const QString &family, bool bold)
{
    auto *g = new QTableView(parent);
    g->setModel(model);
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

QString text(const QVariant &v) { return v.isNull() ? QString() : (v.typeId() == QMetaType::Double ? formatGeneral(v.toDouble()) : v.toString()); }

} // namespace

TF_ClassificacaoFinalPesagem::TF_ClassificacaoFinalPesagem(Database &db, OperatorDialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_db(db), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("F_ClassificacaoFinalPesagem"));
    setWindowTitle(QStringLiteral("Classificação Final"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(1014, 560);
    setFont(sansSerif(8));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("Panel_ToolBar"));
    band->setFixedHeight(37);
    setPanelColour(band, Qt::white);
    buildToolBar(band);
    root->addWidget(band);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildDados());
    body->addWidget(buildDireito(), 1);
    root->addLayout(body, 1);

    m_logic = std::make_unique<ClassificacaoFinal>(db, dialogs, *this, this);

    connect(B_Grava, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::B_GravaClick);
    connect(B_Sair, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::B_SairClick);
    connect(B_Porta, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::B_PortaClick);
    connect(b_UltimaEtiqueta, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::b_UltimaEtiquetaClick);
    connect(b_SegundaVia, &QToolButton::clicked, this, &TF_ClassificacaoFinalPesagem::b_SegundaViaClick);
    connect(CheckBoxManual, &QCheckBox::toggled, this, [this] { m_logic->guarded([&] { m_logic->CheckBoxManualClick(); }); });
    connect(CheckBoxEtiqueta, &QCheckBox::clicked, this, [this] { m_logic->guarded([&] { m_logic->CheckBoxManualClick(); }); });
    connect(cmbPorta1, &QComboBox::currentTextChanged, this, &TF_ClassificacaoFinalPesagem::cmbPortaChange);
    connect(cmbPorta2, &QComboBox::currentTextChanged, this, &TF_ClassificacaoFinalPesagem::cmbPortaChange);
    connect(cmbBanda, &QComboBox::currentTextChanged, this, [this](const QString &t) { m_logic->banda = t; });
    connect(btnAdicionarOcorrencia, &QToolButton::clicked, this,
            [this] { m_logic->guarded([&] { m_logic->btnAdicionarOcorrenciaClick(); }); });
    connect(btnExcluirOcorrencia, &QToolButton::clicked, this, [this] {
        const QModelIndex i = gridOcorrenciaQualidade->currentIndex();
        m_logic->guarded([&] { m_logic->btnExcluirOcorrenciaClick(i.isValid() ? i.row() : -1); });
    });
    connect(EditCracha, &QLineEdit::textEdited, this, [this](const QString &t) {
        const QString upper = t.toUpper();
        if (upper == t) return;
        const int pos = EditCracha->cursorPosition();
        EditCracha->setText(upper);
        EditCracha->setCursorPosition(pos);
    });

    // Key preview: the screen sees every key before the focused control.
    for (QWidget *w : findChildren<QWidget *>()) w->installEventFilter(this);
    F_ClassificacaoFinalPesagem = this;
}

TF_ClassificacaoFinalPesagem::~TF_ClassificacaoFinalPesagem()
{
    if (F_ClassificacaoFinalPesagem == this) F_ClassificacaoFinalPesagem = nullptr;
}

TF_ClassificacaoFinalPesagem *createStationScreen(Database &db, OperatorDialogs &dialogs, QWidget *parent)
{
    return new TF_ClassificacaoFinalPesagem(db, dialogs, parent);
}

void TF_ClassificacaoFinalPesagem::buildToolBar(QWidget *band)
{
    auto *l = new QHBoxLayout(band);
    l->setContentsMargins(4, 5, 4, 3);
    l->setSpacing(4);
    B_Sair = toolButton(band, QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"));
    B_Grava = toolButton(band, QStringLiteral("<F9> &Grava e Imprime"), QStringLiteral("Imprime a ultima etiqueta"));
    B_Porta = toolButton(band, QStringLiteral("Configurar"), QStringLiteral("Configurar Leitor Serial"));
    ComLed1 = new QLabel(band);
    ComLed1->setFixedSize(16, 16);
    b_UltimaEtiqueta = toolButton(band, QStringLiteral("Última &Etiqueta"), QStringLiteral("Imprime a ultima etiqueta"));
    b_SegundaVia = toolButton(band, QStringLiteral("Segunda &Via"), QStringLiteral("Emitir Segunda Via"));
    for (QWidget *w : {static_cast<QWidget *>(B_Sair), static_cast<QWidget *>(B_Grava), static_cast<QWidget *>(B_Porta),
                       static_cast<QWidget *>(ComLed1), static_cast<QWidget *>(b_UltimaEtiqueta),
                       static_cast<QWidget *>(b_SegundaVia)})
        l->addWidget(w);
    l->addStretch(1);
    setReaderLamp(false, QStringLiteral("Leitor Desativado"));
}

QWidget *TF_ClassificacaoFinalPesagem::buildDados()
{
    pnlDados = new QWidget(this);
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
    v->addStretch(1);
    return pnlDados;
}

QWidget *TF_ClassificacaoFinalPesagem::buildDireito()
{
    pnlDireito = new QWidget(this);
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
    m_classificadas = new QStandardItemModel(0, 4, this);
    m_classificadas->setHorizontalHeaderLabels({QStringLiteral("Sequência"), QStringLiteral("Lote"), QStringLiteral("Hora Classificação"),
                                                QStringLiteral("Usuário")});
    DBGrid1 = grid(pnlUltimosRegistrosClassificados, m_classificadas, 27, QStringLiteral("Arial"), true);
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
    m_ocorrencias = new QStandardItemModel(0, 2, this);
    m_ocorrencias->setHorizontalHeaderLabels({QStringLiteral("Banda"), QStringLiteral("Ocorrência")});
    gridOcorrenciaQualidade = grid(pnlOcorrenciasQualidades, m_ocorrencias, 24, QStringLiteral("MS Sans Serif"), false);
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
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    m_logic->guarded([&] { m_logic->Inicializa(); });
}

void TF_ClassificacaoFinalPesagem::closeEvent(QCloseEvent *event)
{
    m_logic->guarded([&] { m_logic->Finaliza(); });
    QDialog::closeEvent(event);
}

void TF_ClassificacaoFinalPesagem::B_SairClick() { close(); }

void TF_ClassificacaoFinalPesagem::keyPressEvent(QKeyEvent *event)
{
    // Esc and Enter do not end the screen as they would a dialog.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- keys

bool TF_ClassificacaoFinalPesagem::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isAncestorOf(qobject_cast<QWidget *>(watched))) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (FormKeyDown(ke)) return true;
        if (watched == EditCracha && EditCrachaKeyDown(ke)) return true;
        if (!ke->text().isEmpty()) {
            if (FormKeyPress(ke->text())) return true;
            if (watched == EditCracha) {
                EditCrachaKeyPress();
                if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TF_ClassificacaoFinalPesagem::FormKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F2 && CheckBoxManual->isVisible()) {
        CheckBoxManual->setChecked(!CheckBoxManual->isChecked());
        return true;
    }
    if (event->key() == Qt::Key_F9) {
        B_Grava->click();
        return true;
    }
    return false;
}

bool TF_ClassificacaoFinalPesagem::FormKeyPress(const QString &character)
{
    // Enter outside the badge field moves to the next control.
    if (character == QLatin1String("\r") && focusWidget() != EditCracha) {
        focusNextChild();
        return true;
    }
    return false;
}

void TF_ClassificacaoFinalPesagem::ExecutaComando(const QString &)
{
}

bool TF_ClassificacaoFinalPesagem::EditCrachaKeyDown(QKeyEvent *event)
{
    if (m_logic->parametroPeriferico.TipoLeitor == QLatin1String("L") && !CheckBoxManual->isChecked()
        && event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_V) {
        QClipboard *clip = QApplication::clipboard();
        if (!clip->text().isEmpty()) clip->clear();
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_logic->guarded([&] { m_logic->EditCrachaEnter(); });
        return false;
    }
    focusBadge();
    return false;
}

void TF_ClassificacaoFinalPesagem::EditCrachaKeyPress() { m_logic->EditCrachaKeyPress(); }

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

void TF_ClassificacaoFinalPesagem::b_UltimaEtiquetaClick()
{
}

void TF_ClassificacaoFinalPesagem::b_SegundaViaClick()
{
}

void TF_ClassificacaoFinalPesagem::B_PortaClick()
{
    if (!B_Porta->isEnabled()) return;
    QSerialPort &port = m_logic->ComPortLeitor();
    try {
        if (port.isOpen()) {
            port.close();
            setReaderLamp(false, QStringLiteral("Leitor Desativado"));
        }
        QDialog d(this);
        d.setWindowTitle(QStringLiteral("Configurar Leitor Serial"));
        auto *form = new QFormLayout(&d);
        auto *name = new QComboBox(&d);
        name->addItems(portMap().names());
        auto *baud = new QComboBox(&d);
        for (int b : {2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200}) baud->addItem(QString::number(b), b);
        baud->setCurrentText(QString::number(port.baudRate()));
        auto *bits = new QComboBox(&d);
        for (int b : {5, 6, 7, 8}) bits->addItem(QString::number(b), b);
        bits->setCurrentText(QString::number(int(port.dataBits())));
        auto *parity = new QComboBox(&d);
        parity->addItem(QStringLiteral("Nenhuma"), int(QSerialPort::NoParity));
        parity->addItem(QStringLiteral("Par"), int(QSerialPort::EvenParity));
        parity->addItem(QStringLiteral("Ímpar"), int(QSerialPort::OddParity));
        parity->addItem(QStringLiteral("Marca"), int(QSerialPort::MarkParity));
        parity->addItem(QStringLiteral("Espaço"), int(QSerialPort::SpaceParity));
        parity->setCurrentIndex(parity->findData(int(port.parity())));
        auto *stop = new QComboBox(&d);
        stop->addItem(QStringLiteral("1"), int(QSerialPort::OneStop));
        stop->addItem(QStringLiteral("1.5"), int(QSerialPort::OneAndHalfStop));
        stop->addItem(QStringLiteral("2"), int(QSerialPort::TwoStop));
        stop->setCurrentIndex(stop->findData(int(port.stopBits())));
        auto *flow = new QComboBox(&d);
        flow->addItem(QStringLiteral("Nenhum"), int(QSerialPort::NoFlowControl));
        flow->addItem(QStringLiteral("Hardware"), int(QSerialPort::HardwareControl));
        flow->addItem(QStringLiteral("Software"), int(QSerialPort::SoftwareControl));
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
            if (const auto target = portMap().resolve(name->currentText()); target && target->kind == PortTarget::Kind::Device)
                port.setPortName(target->path);
            port.setBaudRate(baud->currentData().toInt());
            port.setDataBits(QSerialPort::DataBits(bits->currentData().toInt()));
            port.setParity(QSerialPort::Parity(parity->currentData().toInt()));
            port.setStopBits(QSerialPort::StopBits(stop->currentData().toInt()));
            port.setFlowControl(QSerialPort::FlowControl(flow->currentData().toInt()));
        }
        if (!port.portName().isEmpty() && port.open(QIODevice::ReadWrite)) m_logic->B_PortaReopen();
    } catch (...) {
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
    if (look.setText) EditCracha->setText(look.text);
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
    ComLed1->setStyleSheet(QStringLiteral("border-radius: 8px; border: 1px solid #404040; background: %1;")
                               .arg(connected ? QStringLiteral("#00c000") : QStringLiteral("#104010")));
}

void TF_ClassificacaoFinalPesagem::setSlaughterDate(const QDate &date) { cxDateEditDataAbate->setDate(date); }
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
    DBText1->setText(text(m_logic->registro(QStringLiteral("SEQUENCIA"))));
    DBText2->setText(text(m_logic->registro(QStringLiteral("NUMERO_LOTE"))));
    DBText3->setText(text(m_logic->registro(QStringLiteral("SEQUENCIA_ABATE"))));
}

void TF_ClassificacaoFinalPesagem::showClassified()
{
    m_classificadas->setRowCount(0);
    for (const ClassifiedRow &r : m_logic->classificadas()) {
        QList<QStandardItem *> items{new QStandardItem(text(r.sequenciaAbate)), new QStandardItem(text(r.numeroLote)),
                                     new QStandardItem(text(r.horaClassificacao)), new QStandardItem(text(r.usuarioClassificacao))};
        m_classificadas->appendRow(items);
    }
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
    for (QWidget *w : {static_cast<QWidget *>(pnlOcorrenciasQualidades), static_cast<QWidget *>(pnlOcorrenciasQualidadesTopo),
                       static_cast<QWidget *>(pnlOcorrenciasQualidadesLateral)})
        setPanelColour(w, face);
    setTextColour(btnAdicionarOcorrencia, on ? QColor(Qt::white) : kNavy, QPalette::ButtonText);
    setTextColour(btnExcluirOcorrencia, on ? QColor(Qt::white) : QColor(Qt::red), QPalette::ButtonText);
    for (QLabel *l : {lbllOcorrenciaQualidade, lblBanda, lblOcorrencia}) setTextColour(l, on ? QColor(Qt::white) : QColor(Qt::black));
    QPalette gp = gridOcorrenciaQualidade->palette();
    gp.setColor(QPalette::Base, on ? QColor(255, 128, 128) : palette().color(QPalette::Base));
    gridOcorrenciaQualidade->setPalette(gp);
    btnAdicionarOcorrencia->setEnabled(!on);
}

void TF_ClassificacaoFinalPesagem::showOccurrences()
{
    const auto &cat = m_logic->catalogo();
    if (cmbOcorrencia->count() != int(cat.size())) {
        const QSignalBlocker block(cmbOcorrencia);
        cmbOcorrencia->clear();
        for (const CatalogItem &c : cat) cmbOcorrencia->addItem(c.codigo, c.id);
        cmbOcorrencia->setCurrentIndex(-1);
    }
    m_ocorrencias->setRowCount(0);
    for (const OccurrenceItem &o : m_logic->ocorrencias())
        m_ocorrencias->appendRow({new QStandardItem(o.banda), new QStandardItem(o.codigo)});
}

QString TF_ClassificacaoFinalPesagem::bandaText() const { return cmbBanda->currentText(); }

std::optional<double> TF_ClassificacaoFinalPesagem::selectedOccurrence() const
{
    if (cmbOcorrencia->currentIndex() < 0) return std::nullopt;
    return cmbOcorrencia->currentData().toDouble();
}

QString TF_ClassificacaoFinalPesagem::selectedOccurrenceText() const { return cmbOcorrencia->currentText(); }

} // namespace cf
