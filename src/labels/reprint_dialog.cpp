/*
 * Asks for a badge and starts the reprint of that carcass's labels, on a chosen port when the
 * station offers several. Typed keys pass through an event filter to EditCrachaKeyPress, which
 * decides what may enter the edit. B_ImprimeClick looks the badge up for the given slaughter date
 * and company, then hands badge, port and side to the SegundaVia callback and closes.
 * showSegundaVia sets up date, callback and ports before exec(), since the lookup and the window's
 * height depend on them.
 */
#include "labels/reprint_dialog.h"

#include "db/query.h"
#include "dialogs/operator_dialogs.h"
#include "labels/labels_sql.h"
#include "shell/server_routines.h"
#include "station/badge.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>

namespace cf {

namespace {

// The client height is 37 + 151 = 188 without the port panel and 188 + 134 = 322 with it.
constexpr int kWidth = 489;
constexpr int kToolBarHeight = 37;
constexpr int kCrachaHeight = 151;
constexpr int kPortasHeight = 134;

// The badge edit's own key-press step, after the form has seen the key.
class CrachaKeyFilter final : public QObject {
public:
    // The form is also the filter's parent and deletes it, so m_form stays valid for the filter's
    // whole life.
    explicit CrachaKeyFilter(TF_ClassificacaoFinalSegundaVia *form) : QObject(form), m_form(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        QChar key = keyCharacter(static_cast<QKeyEvent *>(event));
        // Keys that carry no character go on to the edit without being judged.
        if (key.isNull()) return false;
        // Starts as true, so a handler that raises before the assignment below leaves the key
        // discarded.
        bool discard = true;
        m_form->guarded([&] {
            m_form->EditCrachaKeyPress(watched, key);
            discard = key.isNull();
        });
        return discard;
    }

private:
    TF_ClassificacaoFinalSegundaVia *m_form;
};

} // namespace

QStringList TF_ClassificacaoFinalSegundaVia::Q_ValidaCrachaSql() { return labels_sql::Q_ValidaCracha; }

TF_ClassificacaoFinalSegundaVia::TF_ClassificacaoFinalSegundaVia(Database &db, QWidget *parent)
    : TCF_Single_Form7(parent), m_db(db)
{
    setObjectName(QStringLiteral("F_ClassificacaoFinalSegundaVia"));
    setWindowTitle(QStringLiteral("Classificação Final Segunda Via"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

    B_Sair->setMinimumWidth(74);
    B_Imprime = addSpeedButton(QStringLiteral("B_Imprime"), QStringLiteral("<F9> &Imprime"), QSize(90, 26));
    connect(B_Imprime, &QToolButton::clicked, this, [this] { guarded([this] { B_ImprimeClick(); }); });

    // No filter commands here, not even their keys.
    Localizar->setVisible(false);
    Localizar->setShortcut(QKeySequence());
    LimparFiltro->setVisible(false);
    LimparFiltro->setShortcut(QKeySequence());

    pnlCracha = new QWidget(ClientArea);
    pnlCracha->setObjectName(QStringLiteral("pnlCracha"));
    pnlCracha->setGeometry(0, 0, kWidth, kCrachaHeight);

    Label1 = new QLabel(QStringLiteral("Crachá Identificador"), pnlCracha);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont labelFont = font();
    labelFont.setPixelSize(21);
    Label1->setFont(labelFont);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(16, 18, 457, 28);

    EditCracha = new QLineEdit(pnlCracha);
    EditCracha->setObjectName(QStringLiteral("EditCracha"));
    QFont editFont = font();
    editFont.setPixelSize(47);
    EditCracha->setFont(editFont);
    EditCracha->setGeometry(16, 60, 457, 62);
    // Upper-case entry, pasted text included.
    connect(EditCracha, &QLineEdit::textEdited, EditCracha, [this](const QString &text) {
        // setText does not emit textEdited, so this handler does not call itself. It does move the
        // cursor to the end, which is why the position is saved first and then put back, limited
        // to the new length.
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int pos = EditCracha->cursorPosition();
        EditCracha->setText(upper);
        EditCracha->setCursorPosition(std::min<int>(pos, upper.size()));
    });
    EditCracha->installEventFilter(new CrachaKeyFilter(this));

    pnlPortas = new QWidget(ClientArea);
    pnlPortas->setObjectName(QStringLiteral("pnlPortas"));
    pnlPortas->setGeometry(0, kCrachaHeight, kWidth, kPortasHeight);
    // The handlers run through the form's own methods, which pass the work back to m_portas.
    m_portas.build(
        this, pnlPortas, QRect(16, 6, 457, 116), [this] { rdbTodasClick(); }, [this] { rdbPortaClick(); });
    grpbPortas = m_portas.grpbPortas;
    rdbTodas = m_portas.rdbTodas;
    rdbPorta = m_portas.rdbPorta;
    cmbPortas = m_portas.cmbPortas;
    pnlPortas->hide();

    setClientSize(kWidth, kToolBarHeight + kCrachaHeight);
    EditCracha->setFocus();
}

// The size is set before the base class shows the window, so it appears at its final height.
// isHidden() tells whether the panel itself was hidden; isVisible() would still be false for every
// child of a window not yet shown.
void TF_ClassificacaoFinalSegundaVia::setVisible(bool visible)
{
    // Sized to its contents: the port panel adds its height when shown.
    if (visible) setClientSize(kWidth, kToolBarHeight + kCrachaHeight + (pnlPortas->isHidden() ? 0 : kPortasHeight));
    TCF_Single_Form7::setVisible(visible);
}

void TF_ClassificacaoFinalSegundaVia::rdbTodasClick() { m_portas.todas(); }

void TF_ClassificacaoFinalSegundaVia::rdbPortaClick() { m_portas.porta(); }

void TF_ClassificacaoFinalSegundaVia::FormKeyDown(QObject *, int &Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F9) B_Imprime->click();
}

void TF_ClassificacaoFinalSegundaVia::EditCrachaKeyPress(QObject *, QChar &Key)
{
    const char16_t c = Key.unicode();
    const bool allowed = (c >= u'0' && c <= u'9') || c == 8 || c == u'A' || c == u'B' || c == 3 /* Ctrl+C */
                         || c == 24 /* Ctrl+X */ || c == 22 /* Ctrl+V */;
    // A null Key is the sign by which the event filter swallows the key press. Digits, A, B,
    // backspace (8) and the three clipboard keys keep their value.
    if (!allowed) Key = QChar();
}

void TF_ClassificacaoFinalSegundaVia::B_ImprimeClick()
{
    if (EditCracha->text().isEmpty()) return;
    const QString codigo = EditCracha->text().trimmed();

    Query Q_ValidaCracha(m_db);
    Q_ValidaCracha.setSql(Q_ValidaCrachaSql());
    // Only the first four characters are looked up: 1234A searches for 1234, while the side is
    // taken from the whole code further down.
    Q_ValidaCracha.setString(QStringLiteral("cracha"), codigo.left(4));
    Q_ValidaCracha.setDate(QStringLiteral("data_abate"), DataAbate);
    Q_ValidaCracha.setInteger(QStringLiteral("codigo_empresa"), GetEmpresa(m_db).toLongLong());
    Q_ValidaCracha.open();

    if (Q_ValidaCracha.isEmpty()) {
        const QString text = QStringLiteral("Cracha não encontrado!");
        // The message goes through the operator dialogs when they are set, and through a plain
        // message box otherwise.
        if (dialogs())
            dialogs()->error(QStringLiteral("Erro"), text);
        else
            QMessageBox::critical(this, QStringLiteral("Erro"), text, QMessageBox::Ok);
        // An unknown badge ends the dialog as well; the callback is not run.
        close();
        return;
    }

    // The badge passed on is the one stored in the database row, not the text that was typed.
    const QString cracha = Q_ValidaCracha.field(QStringLiteral("CRACHA")).asString();
    // A hidden panel means no ports were offered, and the empty text then stands for no particular
    // port.
    const QString porta = pnlPortas->isHidden() ? QString() : m_portas.portaEscolhida();
    const QString banda = Badge(codigo).side();
    // Runs while the dialog is still open; if it raises, close() is skipped and the typed badge
    // stays in place.
    if (SegundaVia) SegundaVia(cracha, porta, banda);
    close();
}

int showSegundaVia(Database &db, OperatorDialogs &dialogs, const QDate &dataAbate, const QStringList &portas,
                   std::function<void(const QString &codigo, const QString &porta, const QString &banda)> segundaVia,
                   QWidget *parent)
{
    // QPointer turns null if the parent deletes the dialog during exec(); the delete below then
    // does nothing instead of freeing it twice.
    QPointer<TF_ClassificacaoFinalSegundaVia> dlg = new TF_ClassificacaoFinalSegundaVia(db, parent);
    dlg->setDialogs(&dialogs);
    dlg->Form = QStringLiteral("F_ClassificacaoFinalPesagem");
    dlg->DataAbate = dataAbate;
    dlg->SegundaVia = std::move(segundaVia);
    if (!portas.isEmpty()) {
        // The list is filled first because adding items to an empty list selects the first one.
        // Checking rdbTodas then runs todas(), which clears that selection and disables the list.
        dlg->cmbPortas->addItems(portas);
        dlg->rdbTodas->setChecked(true);
        // Done before exec(), so that setVisible already counts the panel's height when the window
        // opens.
        dlg->pnlPortas->setVisible(true);
    }
    const int result = dlg->exec();
    delete dlg.data();
    return result;
}

} // namespace cf
