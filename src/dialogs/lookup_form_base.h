#pragma once
// What the two lookup forms share: the tool bar, the search panel (column list, operator list,
// search text, case options), the pop-up menus with their keys, the statement lines with their
// WHERE and ORDER BY markers, the filter built from the operator's choice with its value always
// bound as a parameter, and the modal result.

#include "db/dialect.h"
#include "dialogs/lookup_dataset.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class QWidget;

namespace cf {

class OperatorDialogs;

// Style of use of the lookup.
enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

// Case option of the search.
enum class SearchCase { Maiuscula, Minuscula, Identico };

// Modal results as the forms report them.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Comparison of the filter line and the value bound to it.
struct Predicate {
    QString comparison; // "LIKE", "=", "<", "<=", ">", ">=", "<>"
    QString value;
};

// The operators of the operator list, in list order.
QStringList lookupOperators();
// Filter comparison for an operator of the list; DbError for any other operator text.
Predicate Predicado(const QString &operador, const QString &valor);
// Column side and value side of the filter for a case option (value trimmed of blanks).
QString filterColumnSide(SearchCase c, const QString &column);
QString filterValueSide(SearchCase c, const QString &text);

namespace lookup {
inline const QString whereMarker = QStringLiteral("/* Clausula WHERE */");
inline const QString orderMarker = QStringLiteral("/* Clausula ORDER BY */");
// The caller's statement as the subquery T from which every column is selected, then both markers.
QStringList wrapStatement(const QString &sql);
// Replaces the marker and filter line between the last WHERE marker and the last ORDER BY marker.
void replaceFilterLine(QStringList &lines, const QString &filterLine);
// Drops the last ORDER BY marker and everything after it, then adds the marker and orderLine.
void replaceOrderLine(QStringList &lines, const QString &orderLine);
// The search's filter line: the column, in the letter case asked, compared with the search parameter.
QString filterLine(SearchCase c, const QString &column, const QString &comparison, const Dialect &dialect);
// The order by a result column.
QString orderLine(const QString &column);
// The filter of active (or inactive) rows by their flag column, after the search's filter.
QString activeLine(const QString &column, bool active);
// Every form of statement the lookups build around a caller's statement (sql) searched and ordered
// by one of its columns: each letter case and comparison of the search, the order, the filter of
// active rows by its flag column.
Statements statements(const QString &sql, const QString &column, const QString &activeColumn, const Dialect &dialect);
} // namespace lookup

class LookupFormBase : public QDialog {
    Q_OBJECT
public:
    LookupFormBase(Database &db, QWidget *parent = nullptr);
    ~LookupFormBase() override;

    // Where the standard error message of a failed search goes; QMessageBox when none.
    void setDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }

    LookupDataSet &cdsMain() { return *m_cds; }
    const LookupDataSet &cdsMain() const { return *m_cds; }
    // The statement text as it stands (lines joined).
    QString sqlText() const { return m_cds->statement(); }
    int modalResult() const { return m_modalResult; }
    // 1 while the search panel is in use for the current lookup, 0 otherwise.
    int tag() const { return m_tag; }
    SearchCase searchCase() const;

    // Components, named as the form names them.
    QFrame *Panel_ToolBar = nullptr;
    QFrame *Panel_TopToolBar = nullptr;
    QWidget *ToolBar2 = nullptr;
    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QFrame *ToolButton2 = nullptr;
    QFrame *Panel2 = nullptr;
    QToolButton *B_Localiza = nullptr;
    QToolButton *B_Tabela = nullptr;
    QFrame *Bevel_Panel = nullptr;
    QFrame *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Word_Search = nullptr;
    QRadioButton *RadioMaiuscula = nullptr;
    QRadioButton *RadioMinuscula = nullptr;
    QRadioButton *RadioIdentico = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Pesquisar1 = nullptr;
    QAction *N1 = nullptr;
    QAction *OK1 = nullptr;
    QAction *Cancela1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Localizar1 = nullptr;

    // Handlers. Those that run statements raise the database error; when the operator starts
    // them, the form shows it in the standard error message and stays open.
    void B_OKClick();
    void B_CancelaClick();
    virtual void B_LocalizaClick() = 0;
    void Pesquisar1Click();
    void OK1Click();
    void Cancela1Click();
    void Localizar1Click();
    void Word_SearchChange();
    // Key-down of the search box; true when the key was taken (Enter runs the search once).
    bool Word_SearchKeyDown(int key);

protected:
    // Grid of the form.
    virtual QTableView *grid() const = 0;
    // Runs when the form closes with a modal result (also when the result was set before showing).
    virtual void formClosing(int modalResult) { Q_UNUSED(modalResult); }

    void setModalResult(int result);
    // Shows the form modally unless a result is already set; returns the modal result.
    int runModal();
    void resetModalResult() { m_modalResult = mrNone; }
    void setTag(int tag) { m_tag = tag; }
    // Focus to give when the form is (or becomes) visible.
    void focusOnShow(QWidget *w);
    // Runs a handler started by the operator; an error goes to the standard error message.
    template <typename F>
    void guarded(F &&f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            showError(e);
        }
    }
    void showError(const std::exception &e);

    // Fills the column list from the data set (item data: the name as the server wrote it).
    void fillColumnList();
    // Replaces the filter line from the column, operator, case option and search text; binds its value.
    void buildFilter();
    // First row of the grid becomes current.
    virtual void goFirst();

    void done(int r) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Lays out tool bar, body and grid; the body (search area) is placed by the form.
    void buildToolBar();
    void buildSearchWidgets();

    LookupDataSet *m_cds = nullptr;
    OperatorDialogs *m_dialogs = nullptr;

private:
    int m_modalResult = mrNone;
    bool m_inModal = false;
    int m_tag = 0;
    QWidget *m_focusTarget = nullptr;
};

// Hourglass cursor for a scope.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace cf
