#pragma once
// Root of the module's screens: fixed-size window centred on the screen, white tool bar band,
// key preview (the form sees every key before the focused control), Enter moving to the next
// control, and the update-flag operations on record sets.

#include "db/record_set.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>

class QFrame;
class QToolBar;
class QToolButton;
class QKeyEvent;

namespace cf {

class OperatorDialogs;

// The base of every screen of the module.
class TCF_Global_Form7 : public QDialog {
    Q_OBJECT
public:
    explicit TCF_Global_Form7(QWidget *parent = nullptr);
    ~TCF_Global_Form7() override;

    // Tool bar band, top to bottom.
    QWidget *Panel_ToolBar = nullptr;
    QWidget *Panel_TopToolBar = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QWidget *Template_Separator1 = nullptr;
    QFrame *Panel_Separator_1 = nullptr;
    QFrame *Bevel_Panel = nullptr;
    // Area below the band, for the descendant's controls.
    QWidget *ClientArea = nullptr;

    // Character keys (Enter is '\r', Esc 27, Backspace 8), before the focused control; set Key to
    // 0 to swallow it, or change it to deliver another character. Base: Enter moves to the next
    // control (and steps the column of a grid, which still receives the Enter).
    virtual void FormKeyPress(QObject *Sender, QChar &Key);
    // Every key (a Qt::Key value) before the focused control and before FormKeyPress; set Key
    // to 0 to swallow it. Base: nothing.
    virtual void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
    // Runs when the form is shown, each time.
    virtual void FormShow() {}

    // Named fields (exact letter case) become the row key; the others leave the row-finding condition.
    void SetFlagKey(RecordSet &DataSet, const QStringList &Keys);
    // Each named field (letter case ignored) gets exactly Flags and stops being required;
    // an unknown name fails with "Field 'X' not found" after the earlier names were changed.
    void SetFlagField(RecordSet &DataSet, const QStringList &Field, ProviderFlags Flags);

    // Size of the fixed window's client area.
    void setClientSize(int width, int height);
    enum class Position { ScreenCenter, OwnerFormCenter };
    void setPosition(Position position) { m_position = position; }

    // Where errors that reach an event handler are shown (standard error box when none).
    void setDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }
    OperatorDialogs *dialogs() const { return m_dialogs; }
    // Runs an event handler: a silent abort stops quietly, any other error is shown.
    void guarded(const std::function<void()> &handler);

    // A flat tool bar button in bold navy that never takes the focus, appended to ToolBar1.
    QToolButton *addSpeedButton(const QString &objectName, const QString &caption, QSize size = QSize(70, 26));

    // Moves the focus to the next control in tab order, as Tab would.
    void selectNextControl() { focusNextPrevChild(true); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool handleKey(QWidget *receiver, QKeyEvent *event);

    OperatorDialogs *m_dialogs = nullptr;
    Position m_position = Position::ScreenCenter;
    bool m_delivering = false;
    bool m_positioned = false;
};

// The character a key event stands for in FormKeyPress (QChar() when none).
QChar keyCharacter(const QKeyEvent *event);

} // namespace cf
