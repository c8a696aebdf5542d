/*
 * Base window with a white tool bar, a client area and form-level key handling. An application
 * event filter catches each key press bound for the form's focused control and passes it to
 * handleKey, which runs FormKeyDown and then FormKeyPress before the control sees it. Either
 * handler can swallow the key, and FormKeyPress can also replace its character. Handlers run
 * through guarded, which turns exceptions into an error dialog so that none of the handled kinds
 * escapes into Qt's event loop.
 */
#include "forms/base/global_form.h"

#include "db/errors.h"
#include "dialogs/operator_dialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace cf {

namespace {

void paintWhite(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    // A child widget does not paint its palette's window colour unless it fills its own
    // background.
    w->setAutoFillBackground(true);
}

// Key code that types ch, for a replacement key event.
int keyForCharacter(QChar ch)
{
    switch (ch.unicode()) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    default: break;
    }
    // Qt's codes for A to Z equal the capital letters' character codes, so 'a' and 'A' both give
    // 65. A letter such as 'é' ends as Key_unknown, but the replacement event still carries it as
    // text.
    const QChar up = ch.toUpper();
    if (up.unicode() >= 'A' && up.unicode() <= 'Z') return up.unicode();
    if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f) return ch.unicode();
    return Qt::Key_unknown;
}

} // namespace

// Gives the character that FormKeyPress works with, or a null QChar for keys that type nothing,
// such as arrows and function keys. Enter on the keypad and the main Enter both become 13, so
// handlers test a single value.
QChar keyCharacter(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QChar(13);
    case Qt::Key_Escape: return QChar(27);
    case Qt::Key_Backspace: return QChar(8);
    case Qt::Key_Tab:
    // Null makes handleKey skip FormKeyPress and let the key through, so Tab goes on to the
    // control.
    case Qt::Key_Backtab: return {};
    default: break;
    }
    // Control letters arrive as their control characters (Ctrl+C is 3).
    if (event->modifiers().testFlag(Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return QChar(event->key() - Qt::Key_A + 1);
    const QString text = event->text();
    if (text.isEmpty()) return {};
    return text.at(0);
}

TCF_Global_Form7::TCF_Global_Form7(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CF_Global_Form7"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel_ToolBar = new QWidget(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    // The height is the sum of the rows stacked in it: 5 for the top strip, 29 for the tool bar
    // and 3 for the bevel. Change one and this must follow.
    Panel_ToolBar->setFixedHeight(37);
    paintWhite(Panel_ToolBar);
    auto *band = new QVBoxLayout(Panel_ToolBar);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);

    Panel_TopToolBar = new QWidget(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    Panel_TopToolBar->setFixedHeight(5);
    paintWhite(Panel_TopToolBar);
    band->addWidget(Panel_TopToolBar);

    ToolBar1 = new QToolBar(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(29);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; spacing: 0px; }"));
    ToolBar1->setFocusPolicy(Qt::NoFocus);
    ToolBar1->setIconSize(QSize(14, 14));
    band->addWidget(ToolBar1);

    Template_Separator1 = new QWidget(ToolBar1);
    Template_Separator1->setObjectName(QStringLiteral("Template_Separator1"));
    Template_Separator1->setFixedWidth(4);
    ToolBar1->addWidget(Template_Separator1);
    Panel_Separator_1 = new QFrame(ToolBar1);
    Panel_Separator_1->setObjectName(QStringLiteral("Panel_Separator_1"));
    Panel_Separator_1->setFixedWidth(1);
    Panel_Separator_1->setFrameShape(QFrame::NoFrame);
    ToolBar1->addWidget(Panel_Separator_1);

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    Bevel_Panel->setFixedHeight(3);
    band->addWidget(Bevel_Panel);

    layout->addWidget(Panel_ToolBar);
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    layout->addWidget(ClientArea, 1);

    setClientSize(615, 335);
    // Key preview: every key of this window passes through the form first.
    qApp->installEventFilter(this);
}

TCF_Global_Form7::~TCF_Global_Form7()
{
    if (qApp) qApp->removeEventFilter(this);
}

// Fixes the size, so the operator cannot resize the window; a later call replaces the earlier
// size.
void TCF_Global_Form7::setClientSize(int width, int height) { setFixedSize(width, height); }

QToolButton *TCF_Global_Form7::addSpeedButton(const QString &objectName, const QString &caption, QSize size)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setAutoRaise(true);
    // Without focus on click, the control being edited keeps the focus while the button's action
    // runs.
    b->setFocusPolicy(Qt::NoFocus);
    // At least the given width: local fonts may need more room for the caption.
    b->setMinimumWidth(size.width());
    b->setFixedHeight(size.height());
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); // 26 pixels leave no room for the glyph above the caption
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    f.setBold(true);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    b->setPalette(pal);
    ToolBar1->addWidget(b);
    return b;
}

// Makes Enter move on. In a grid it selects the next column of the same row and wraps to the first
// after the last: with 3 columns, 0, 1, 2, then 0 again. Without a current cell it starts at row
// 0, column 0. Elsewhere it moves to the next control.
void TCF_Global_Form7::FormKeyPress(QObject *Sender, QChar &Key)
{
    Q_UNUSED(Sender);
    if (Key != QChar(13)) return;
    if (auto *grid = qobject_cast<QTableView *>(focusWidget())) {
        QAbstractItemModel *model = grid->model();
        if (!model) return;
        const QModelIndex cur = grid->currentIndex();
        const int row = cur.isValid() ? cur.row() : 0;
        const int col = cur.isValid() ? cur.column() : -1;
        const int next = col < model->columnCount() - 1 ? col + 1 : 0;
        grid->setCurrentIndex(model->index(row, next));
        return; // the grid receives the Enter as well
    }
    // A null Key tells handleKey to swallow the Enter, so the control being left does not act on
    // it as well.
    Key = QChar();
    selectNextControl();
}

// Leaves Key as it is, so handleKey goes on to FormKeyPress. Setting Key to 0 would swallow the
// key; any other change has no effect, since handleKey only tests for 0.
void TCF_Global_Form7::FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Key);
    Q_UNUSED(Shift);
}

void TCF_Global_Form7::SetFlagKey(RecordSet &DataSet, const QStringList &Keys) { DataSet.setFlagKey(Keys); }

void TCF_Global_Form7::SetFlagField(RecordSet &DataSet, const QStringList &Field, ProviderFlags Flags)
{
    DataSet.setFlagField(Field, Flags);
}

// Runs a handler and shows what it throws, through m_dialogs when set and otherwise in a plain
// message box. SilentAbort ends the handler without a message. The caller is not told of a
// failure, which is why handleKey keeps its own completed flag.
void TCF_Global_Form7::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const SilentAbort &) {
    } catch (const Error &e) {
        if (m_dialogs)
            m_dialogs->showException(e.message());
        else
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), e.message());
    } catch (const std::exception &e) {
        const QString text = QString::fromLocal8Bit(e.what());
        if (m_dialogs)
            m_dialogs->showException(text);
        else
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), text);
    }
}

bool TCF_Global_Form7::eventFilter(QObject *watched, QEvent *event)
{
    // m_delivering lets the replacement event sent by handleKey pass; otherwise it would run
    // through the handlers a second time. The type check skips the window object, which receives
    // the key before the widget does.
    if (event->type() == QEvent::KeyPress && !m_delivering && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // Only the first delivery: to the focused control, or to the form when nothing has the focus.
        QWidget *target = focusWidget() ? focusWidget() : this;
        // Qt offers an ignored key to the parent widgets in turn, and each offer passes this
        // filter. Accepting only the target keeps the handlers to one run per key; the window test
        // leaves other windows' keys alone.
        if (w == target && w->window() == this) return handleKey(w, static_cast<QKeyEvent *>(event));
    }
    return QDialog::eventFilter(watched, event);
}

// Returns true when the key is used up and false when the control should receive it unchanged.
bool TCF_Global_Form7::handleKey(QWidget *receiver, QKeyEvent *event)
{
    QPointer<QWidget> alive(receiver);
    QPointer<TCF_Global_Form7> self(this);
    int key = event->key();
    bool completed = false;
    guarded([&] {
        FormKeyDown(receiver, key, event->modifiers());
        completed = true;
    });
    // A handler may close or delete the form or the control, so both are checked before they are
    // used again. A handler that threw also uses up the key.
    if (!self || !alive || !completed || key == 0) return true;

    const QChar original = keyCharacter(event);
    if (original.isNull()) return false;
    QChar ch = original;
    completed = false;
    guarded([&] {
        FormKeyPress(receiver, ch);
        completed = true;
    });
    if (!self || !alive || !completed || ch.isNull()) return true;
    if (ch != original) {
        // The handler changed the character: deliver the new one instead.
        QKeyEvent replacement(QEvent::KeyPress, keyForCharacter(ch), event->modifiers() & ~Qt::ControlModifier,
                              QString(ch));
        m_delivering = true;
        QApplication::sendEvent(receiver, &replacement);
        // Delivering the key may have destroyed the form, and then the member must not be written.
        if (self) m_delivering = false;
        return true;
    }
    return false;
}

void TCF_Global_Form7::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close these forms and Enter presses no default button.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Skips QDialog on purpose: it would close on Esc and press the default button on Enter.
        QWidget::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call)
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void TCF_Global_Form7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show places the window, so a form shown again stays where the operator moved
    // it. FormShow runs on each show, after the placing.
    if (!m_positioned) {
        m_positioned = true;
        QRect area;
        if (m_position == Position::OwnerFormCenter && parentWidget())
            area = parentWidget()->window()->frameGeometry();
        else if (QScreen *s = screen())
            area = s->availableGeometry();
        // Half the form's size is taken from the centre of the area: a form of 615 by 335 is moved
        // 307 left and 167 up from it.
        if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
    }
    guarded([this] { FormShow(); });
}

} // namespace cf
