/*
 * Joins the station's window to the logic in ClassificacaoFinal: it builds the screen, turns keys,
 * buttons and scanned commands into calls on the logic, and serves as the view the logic writes
 * back to. Keys pass an application-wide filter for line feeds, then the form's key preview, where
 * command codes are picked out, and then the badge field's own filter. Most calls into the logic
 * run inside its guarded wrapper. The widgets must exist before the logic and the logic before the
 * connections; on destruction the logic goes first.
 */
#include "station/station_form.h"

#include "station/station_texts.h"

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

namespace {

// A line feed ends a badge or a command as a carriage return does (scanners are often set to send it).
bool isLineFeed(const QKeyEvent *ke)
{
    // The line feed arrives either as the character itself or as Ctrl+J, so both forms are tested.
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
        // What fn returns decides the key's fate: true stops it here, so the watched control does
        // not see it.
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
    // Installed on the application because dialogs are windows of their own, which a filter on the
    // screen would not reach. The screen is the parent, so the filter is deleted along with it.
    CrLfFilter(QWidget *screen, int janelaMs) : QObject(screen), m_screen(screen), m_janelaMs(janelaMs)
    {
        qApp->installEventFilter(this);
    }
    ~CrLfFilter() override
    {
        // The test covers a screen destroyed after the application object has gone.
        if (qApp) qApp->removeEventFilter(this);
    }
    CrLfFilter(const CrLfFilter &) = delete;
    CrLfFilter &operator=(const CrLfFilter &) = delete;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application filter also sees events sent to objects that are not widgets, and the
        // cast below needs a widget. Nothing is filtered while the screen is hidden.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_screen->isVisible()) return false;
        const QWidget *janela = static_cast<QWidget *>(watched)->window();
        // Keys of other windows are let through and leave the CR mark untouched.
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
            // The limit is inclusive: a line feed exactly m_janelaMs after the CR still belongs to
            // it and is swallowed.
            const bool depoisDoCr = m_cr.isValid() && m_cr.elapsed() <= m_janelaMs;
            // One CR accounts for one line feed. Of CR LF LF the first LF is swallowed and the
            // second passes as an Enter of its own.
            m_cr.invalidate();
            return depoisDoCr;
        }
        // The CR itself goes on to its control; this just notes the time. Any other key drops the
        // mark, so in CR, A, LF the LF ends the new code as it should.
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

} // namespace

// The order matters: the panels first, then the sinks around their widgets, then the logic, which
// gets this screen as its view, then the models over the logic's record sets, and last the
// connections, whose handlers use m_logic without testing it.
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

    // The logic has this screen both as its view and as its QObject parent. The destructor resets
    // the pointer before Qt deletes the children, so the logic is not deleted twice.
    m_logic = std::make_unique<ClassificacaoFinal>(db, dialogs, *this, this);

    m_classificadas = new ClassifiedListModel(&m_logic->CDS_CarcacasClassificadas(), this);
    // The model has to be set before the header is arranged, since moving and sizing sections
    // needs the sections to exist.
    DBGrid1->setModel(m_classificadas);
    // The side goes next to the lot; every column fits the panel (no sideways scrolling).
    DBGrid1->horizontalHeader()->moveSection(ClassifiedListModel::ColumnSide, ClassifiedListModel::ColumnLot + 1);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The user's name takes what is left.
    DBGrid1->horizontalHeader()->setSectionResizeMode(ClassifiedListModel::ColumnUser, QHeaderView::Stretch);
    // The user's column already takes the spare width; a stretching last section would share it.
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
    // Connected to toggled rather than clicked, so F2, a scanned command and the logic's own
    // setManualChecked take the same path as the mouse.
    connect(CheckBoxManual, &QCheckBox::toggled, this,
            [this] { m_logic->guarded([&] { m_logic->CheckBoxManualClick(); }); });
    connect(CheckBoxEtiqueta, &QCheckBox::clicked, this,
            [this] { m_logic->guarded([&] { m_logic->CheckBoxManualClick(); }); });
    connect(CheckBoxEtiqueta, &QCheckBox::toggled, this, [this] { showLineState(m_logic->estadoLinha()); });
    pnlEstadoLinha->setRemoveHandler([this](int i) {
        m_logic->guarded([&] { m_logic->RetiraDaFila(i); });
        focusBadge();
    });
    // This signal also fires when the program changes the selection, which is why showStationRow
    // blocks it while it fills the lists.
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
        // With several rows selected the first one counts; -1 tells the logic that none was
        // chosen.
        const int row = chosen.isEmpty() ? -1 : chosen.first().row();
        m_logic->guarded([&] { m_logic->btnExcluirOcorrenciaClick(row); });
        selecionaOcorrenciaAtual();
    });
    connect(EditCracha, &QLineEdit::textEdited, this, [this](const QString &t) {
        const QString upper = t.toUpper();
        // Text already in capitals is left alone, which spares the cursor a reset. Otherwise
        // setText sends the cursor to the end and it is put back: an "a" typed between 1 and 2
        // gives 1A2 with the cursor at 2, not 3. setText does not raise textEdited, so the handler
        // does not call itself.
        if (upper == t) return;
        const int pos = EditCracha->cursorPosition();
        EditCracha->setText(upper);
        EditCracha->setCursorPosition(pos);
    });

    // The badge field's own key handling runs after the screen's key preview.
    m_crachaKeys = new KeyFilter(this, [this](QKeyEvent *ke) {
        // True here means the key was used up, as a blocked paste is.
        if (EditCrachaKeyDown(ke)) return true;
        // Enter ends a code (the key-down handled it); it does not begin the next one.
        if (isEnter(ke)) return true;
        // Keys without text, such as arrows or Shift, are no part of a code and do not start its
        // clearing window.
        if (!ke->text().isEmpty()) EditCrachaKeyPress();
        return false;
    });
    EditCracha->installEventFilter(m_crachaKeys);

    // A scan is not an answer: typed at scanner pace while a question or a message is open, it is
    // kept and taken after the dialog, in order with the serial badges.
    m_capturaLeitura = new CapturaLeitura(
        [this](QWidget *modal) {
            // Decides which dialogs have scans taken out of them: notices, message boxes and
            // questions whose list is hidden. In any other modal window the keys go where they
            // were typed.
            if (!isVisible()) return false;
            if (qobject_cast<TF_Aviso *>(modal) || qobject_cast<QMessageBox *>(modal)) return true;
            auto *m = qobject_cast<TF_Mensagem7 *>(modal);
            return m && m->ComboBox1->isHidden(); // the port choice takes keys in its list
        },
        [this](const QString &codigo) { m_logic->EnfileiraTeclado(codigo); }, ClassificacaoFinal::kTimerLeitorUsbMs,
        this);
    // Installed after the capture, so it sees the keys first.
    new CrLfFilter(this, ClassificacaoFinal::kTimerLeitorUsbMs);
    // Gives FormKeyPress the time it passes to the command buffer with each character.
    m_relogio.start();
}

TF_ClassificacaoFinalPesagem::~TF_ClassificacaoFinalPesagem()
{
    // The logic goes first: its port and record sets still talk to the view while closing.
    m_logic.reset();
}

// Takes over the dialogs the screen has been using by reference since its construction, so they
// live as long as the screen needs them. A caller that keeps its own dialogs need not call this.
void TF_ClassificacaoFinalPesagem::adoptDialogs(std::unique_ptr<OperatorDialogs> dialogs)
{
    m_ownDialogs = std::move(dialogs);
}

// Puts the logging dialogs around the widget dialogs and gives the screen the outer layer. The
// screen is returned as a plain pointer, owned by the parent if there is one and otherwise by the
// caller.
TF_ClassificacaoFinalPesagem *createClassificacaoFinal(Database &db, QWidget *parent)
{
    // What the operator is shown also goes to the error log, with the badge being handled.
    auto widgets = std::make_unique<WidgetDialogs>();
    // Kept before the move, because the inner dialogs still need their owner, and the owner does
    // not exist yet.
    WidgetDialogs *shown = widgets.get();
    auto dialogs = std::make_unique<LoggingDialogs>(std::move(widgets));
    auto *screen = new TF_ClassificacaoFinalPesagem(db, *dialogs, parent);
    shown->setOwner(screen);
    shown->setShownThrough(dialogs.get());
    // The pointer turns null when the screen is destroyed, and the log then gets an empty badge
    // instead of reaching into a dead object.
    dialogs->setBadgeSource([screen = QPointer<TF_ClassificacaoFinalPesagem>(screen)] {
        return screen ? screen->logic().crachaParaLog() : QString();
    });
    // The move transfers ownership but leaves the object where it is, so the reference the screen
    // holds stays valid.
    screen->adoptDialogs(std::move(dialogs));
    return screen;
}

// ---------------------------------------------------------------- showing and closing

void TF_ClassificacaoFinalPesagem::showEvent(QShowEvent *event)
{
    TCF_Single_Form7::showEvent(event);
    // Each showing repeats the start-up; the window system restoring the window does not.
    if (event->spontaneous()) return;
    // Whether the station was refused is known after Inicializa has run. The close is put off to
    // the next turn of the event loop because the window is still in the middle of being shown
    // here.
    m_logic->guarded([&] { m_logic->Inicializa(); });
    // Another process has this workstation open: this screen does not stay.
    if (m_logic->recusada()) QTimer::singleShot(0, this, [this] { close(); });
}

// Returns true when the screen may close. Up to two questions are asked, the unsaved carcass
// first, and staying at the first one skips the second.
bool TF_ClassificacaoFinalPesagem::confirmaSaida()
{
    // A carcass waiting for F9 would be dropped unsaved; labels owed stay owed for the next opening.
    if (m_logic->aguardaGravacao()) {
        const int resposta = m_dialogs.question(kSairAguardandoF9.arg(m_logic->crachaParaLog()));
        focusBadge();
        // Leaving needs a clear Yes here, since the carcass would be lost; a question closed
        // without an answer keeps the screen open.
        if (resposta != RespostaSim) return false;
    }
    const int pendentes = m_logic->etiquetasPendentes();
    if (pendentes <= 0) return true;
    const int resposta = m_dialogs.question(kSairComPendentes.arg(pendentes));
    focusBadge();
    // Here just a No keeps the screen open, since the labels remain owed. With 3 pending, a
    // question closed without an answer still leaves.
    return resposta != RespostaNao;
}

void TF_ClassificacaoFinalPesagem::closeEvent(QCloseEvent *event)
{
    // The window's close box asks as "Sair" does; a close by the program does not.
    if (event->spontaneous() && isVisible() && !confirmaSaida()) {
        // An ignored event keeps the window open, and Finaliza has not run yet, so work goes on as
        // before.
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
    // A close called by the program is not spontaneous, so closeEvent does not repeat the
    // questions just answered.
    close();
}

// ---------------------------------------------------------------- keys

void TF_ClassificacaoFinalPesagem::FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)
{
    // The base class goes first and shares Key by reference; a key it sets to 0 matches none of
    // the tests below. The branches here set Key to 0 in the same way to mark it as taken.
    TCF_Single_Form7::FormKeyDown(Sender, Key, Shift);
    // The modifiers must be Ctrl alone, so Ctrl+Shift+P prints nothing.
    if ((Key == Qt::Key_P || Key == Qt::Key_R) && Shift == Qt::ControlModifier) {
        // Noted before Key is cleared, as the choice below depends on it.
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
        // click does nothing on a disabled button, so F9 saves just when the button itself would.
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
    // feed returns true for a character that belongs to a command, and comando is filled once the
    // command is complete. The character is then cleared so that it does not also end up as typed
    // text.
    if (!Key.isNull() && buffer.feed(Key, &comando, m_relogio.elapsed())) {
        Key = QChar();
        m_logic->teclasDeComando();
        if (!comando.isEmpty()) ExecutaComando(comando);
    }
    // The base class's key handling is left out while a command with a small x is being gathered
    // and while the badge field has the focus.
    if (!buffer.comecaComXMinusculo() && focusWidget() != EditCracha) TCF_Single_Form7::FormKeyPress(Sender, Key);
}

// A decoded command carries a button part and an action part. The two switches run one after the
// other, and the Nenhum or Nenhuma value makes a switch do nothing.
void TF_ClassificacaoFinalPesagem::ExecutaComando(const QString &t)
{
    const Comando c = decodificaComando(t);
    switch (c.botao) {
    // Pressing the real button runs the same handler as the mouse, and a disabled button ignores
    // it.
    case Comando::Botao::Sair: B_Sair->click(); break;
    case Comando::Botao::Porta: B_Porta->click(); break;
    case Comando::Botao::UltimaEtiqueta: b_UltimaEtiqueta->click(); break;
    case Comando::Botao::SegundaVia: b_SegundaVia->click(); break;
    case Comando::Botao::Manual:
        if (CheckBoxManual->isEnabled()) CheckBoxManual->setChecked(!CheckBoxManual->isChecked());
        break;
    case Comando::Botao::Etiqueta:
        // click raises clicked as well as toggled, so both handlers of this box run, which
        // setChecked would not do.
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
        // Acts just when the mode really changes, so scanning the same command twice does not
        // switch it back.
        if (pnlOcorrenciasQualidades->isVisible() && !l.ModoExclusaoOcorrenciaAtivo) l.AlternaModoExclusao(true);
        break;
    case Comando::Acao::ExclusaoDesliga:
        if (pnlOcorrenciasQualidades->isVisible() && l.ModoExclusaoOcorrenciaAtivo) l.AlternaModoExclusao(false);
        break;
    case Comando::Acao::Banda: {
        if (podeFocar(cmbBanda)) cmbBanda->setFocus();
        const int i = cmbBanda->findText(c.argumento, Qt::MatchExactly);
        // A side not in the list falls back to the first entry.
        cmbBanda->setCurrentIndex(i >= 0 ? i : 0);
        // Set directly as well, because choosing the entry already selected raises no change
        // signal.
        l.banda = cmbBanda->currentText();
        break;
    }
    case Comando::Acao::Ocorrencia: {
        if (podeFocar(cmbOcorrencia)) cmbOcorrencia->setFocus();
        const auto &cat = l.catalogo();
        // The command carries the catalogue's code while the list is keyed by id, so the code is
        // looked up first and its id then selects the entry.
        const auto it =
            std::find_if(cat.begin(), cat.end(), [&](const CatalogItem &o) { return o.codigo == c.argumento; });
        // An unknown code adds nothing and leaves the list's selection as it was.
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
    // With this reader type and manual mode off, Ctrl+V empties the clipboard and is used up, so a
    // badge cannot be pasted in place of being read.
    if (m_logic->parametroPeriferico.TipoLeitor == QLatin1String("L") && !CheckBoxManual->isChecked() &&
        event->modifiers().testFlag(Qt::ControlModifier) && event->key() == Qt::Key_V) {
        QClipboard *clip = QApplication::clipboard();
        if (!clip->text().isEmpty()) clip->clear();
        return true;
    }
    if (isEnter(event)) {
        m_logic->guarded([&] { m_logic->EditCrachaEnter(); });
        // False although Enter was handled: the field's key filter tests for Enter itself and
        // stops the key there.
        return false;
    }
    focusBadge();
    return false;
}

void TF_ClassificacaoFinalPesagem::EditCrachaKeyPress() { m_logic->EditCrachaKeyPress(); }

// ---------------------------------------------------------------- buttons

void TF_ClassificacaoFinalPesagem::B_GravaClick()
{
    // Errors thrown by the logic are left to guarded, as in the other button handlers, so that
    // none escapes into Qt's event loop.
    m_logic->guarded([&] { m_logic->B_GravaClick(); });
}

// como tells the logic how the order was given: F7 from the keyboard, or the command's code when
// it was scanned.
void TF_ClassificacaoFinalPesagem::ImprimePendentesClick(const QString &como)
{
    m_logic->guarded([&] { m_logic->ImprimePendentes(como); });
    focusBadge();
}

void TF_ClassificacaoFinalPesagem::DescartaClick(const QString &como)
{
    // The focus goes back to the badge field whether or not a carcass was discarded, so the next
    // badge lands there.
    m_logic->guarded([&] { m_logic->DescartaCarcaca(como); });
    focusBadge();
}

void TF_ClassificacaoFinalPesagem::b_UltimaEtiquetaClick()
{
    m_logic->guarded([&] { m_logic->b_UltimaEtiquetaClick(); });
}

void TF_ClassificacaoFinalPesagem::SegundaVia(const QString &pCodigo_Barra, const QString &pPorta,
                                              const QString &pBanda)
{
    // Has no guarded of its own: the reprint dialog calls it through its callback, and that dialog
    // is opened inside guarded.
    m_logic->SegundaVia(pCodigo_Barra, pPorta, pBanda);
}

void TF_ClassificacaoFinalPesagem::b_SegundaViaClick()
{
    m_logic->guarded([&] { AbreDialogoSegundaVia(m_logic->portasSimultaneas()); });
}

void TF_ClassificacaoFinalPesagem::AbreDialogoSegundaVia(const QStringList &portas)
{
    // The dialog gets the slaughter date and the ports, and reaches the logic through the callback
    // alone.
    showSegundaVia(
        m_db, m_dialogs, m_logic->dataAbate(), portas,
        [this](const QString &codigo, const QString &porta, const QString &banda) { SegundaVia(codigo, porta, banda); },
        this);
}

// ProcessaFila asks this before taking a badge and tries again after a short wait while it is
// true. The screen itself does not count: shown as a modal window, it would otherwise hold up its
// own queue for as long as it is open.
bool TF_ClassificacaoFinalPesagem::dialogOpen() const
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != this;
}

} // namespace cf
