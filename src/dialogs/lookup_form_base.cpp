/*
 * Turns the user's search into lines of an SQL statement and drives the dialog shared by the
 * lookup forms. The lookup functions keep the statement as a list in which two marker lines show
 * where the filter and the order go, so either can be replaced without parsing the SQL.
 * buildFilter() joins the chosen column, operator, letter case and text into a filter line and a
 * bound value; the derived form then reopens the data set. Buttons, menu actions and keys end in
 * the same click methods, and setModalResult(), runModal() and done() settle how the dialog ends.
 */
#include "dialogs/lookup_form_base.h"

#include "db/database.h"
#include "db/dialect.h"
#include "db/errors.h"
#include "dialogs/operator_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace cf {

// The order matters: DefaultOperator counts from 1 in this list, so 3 is "Contendo" and 4 is "=".
// Predicado() compares these exact texts, so a new or renamed entry must be changed there too.
QStringList lookupOperators()
{
    return {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
            QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
}

// Splits an operator into the SQL comparison and the value to bind. "Iniciado" with ANA gives LIKE
// and ANA%, "Contendo" gives LIKE and %ANA%, while "<=" passes through with the value unchanged.
Predicate Predicado(const QString &operador, const QString &valor)
{
    const QString like = QStringLiteral("LIKE");
    if (operador == QLatin1String("Iniciado")) return {like, valor + u'%'};
    if (operador == QLatin1String("Finalizado")) return {like, u'%' + valor};
    if (operador == QLatin1String("Contendo")) return {like, u'%' + valor + u'%'};
    static const QStringList comparisons = {QStringLiteral("="), QStringLiteral("<"),  QStringLiteral("<="),
                                            QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")};
    if (comparisons.contains(operador)) return {operador, valor};
    // Also reached when no operator is selected in the combo box, since its text is then empty.
    throw DbError(QStringLiteral("Operador de pesquisa inválido: '%1'").arg(operador));
}

namespace {

// Blanks and control characters at both ends go.
QString trimBlanks(const QString &s)
{
    // b stops at the first character to keep and e just past the last. For two blanks, "ab c" and
    // one blank, b is 2 and e is 6, so the inner blank stays. A text of blanks alone gives an
    // empty string.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

} // namespace

// Must be used with the same case as filterValueSide(), or an upper-cased column would be compared
// with text in another case. For NOME and Maiuscula the result is UPPER("NOME").
QString filterColumnSide(SearchCase c, const QString &column)
{
    const QString quoted = quoteIdentifier(column);
    switch (c) {
    case SearchCase::Maiuscula: return QStringLiteral("UPPER(%1)").arg(quoted);
    case SearchCase::Minuscula: return QStringLiteral("LOWER(%1)").arg(quoted);
    case SearchCase::Identico: break;
    }
    return quoted;
}

QString filterValueSide(SearchCase c, const QString &text)
{
    // Every letter changes case, accented ones included, as the server's UPPER/LOWER change the column.
    const QString v = trimBlanks(text);
    // The text is trimmed in all three modes; Identico leaves only the letters as typed.
    switch (c) {
    case SearchCase::Maiuscula: return v.toUpper();
    case SearchCase::Minuscula: return v.toLower();
    case SearchCase::Identico: break;
    }
    return v;
}

namespace lookup {

// The caller's SELECT becomes a subquery, so a filter or order can name its result columns
// whatever clauses it has inside. Each part is a line of its own, so a line comment at the end of
// the caller's SQL cannot swallow the closing parenthesis.
QStringList wrapStatement(const QString &sql)
{
    return {QStringLiteral("SELECT T.* FROM ("), sql, QStringLiteral(") T"), whereMarker, orderMarker};
}

namespace {
// Searches from the end because the caller's SQL comes before the markers and might contain the
// same text.
qsizetype lastLineWith(const QStringList &lines, const QString &marker)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].contains(marker)) return i;
    return -1;
}
} // namespace

void replaceFilterLine(QStringList &lines, const QString &filterLine)
{
    qsizetype where = lastLineWith(lines, whereMarker);
    qsizetype order = lastLineWith(lines, orderMarker);
    if (where < 0) { // no marker: the filter goes before the order marker, or at the end
        where = order >= 0 ? order : lines.size();
        // Equal positions make the removal below take nothing away.
        order = where;
    }
    // Without an order marker after the filter marker, the filter part runs to the end of the
    // list.
    if (order < where) order = lines.size();
    lines.remove(where, order - where);
    lines.insert(where, whereMarker);
    lines.insert(where + 1, filterLine);
}

// Cuts from the order marker to the end, so a line appended after that marker is lost here, though
// replaceFilterLine() keeps it when both markers stand in order.
void replaceOrderLine(QStringList &lines, const QString &orderLine)
{
    const qsizetype order = lastLineWith(lines, orderMarker);
    if (order >= 0) lines.remove(order, lines.size() - order);
    lines << orderMarker << orderLine;
}

// The searched text never enters the SQL; the line names the parameter that LookupDataSet::open()
// binds. For NOME, Maiuscula and LIKE it starts as WHERE UPPER("NOME") LIKE :PESQUISA. WHERE is
// right even if the caller's SELECT has its own, as that one is inside the subquery.
QString filterLine(SearchCase c, const QString &column, const QString &comparison, const Dialect &dialect)
{
    QString line =
        QStringLiteral("WHERE %1 %2 :%3").arg(filterColumnSide(c, column), comparison, LookupDataSet::paramName());
    if (comparison == QLatin1String("LIKE")) line += dialect.likeNoEscape();
    return line;
}

QString orderLine(const QString &column) { return QStringLiteral("ORDER BY %1 ASC").arg(quoteIdentifier(column)); }

// Starts with AND, so a filter line must come before it. The column is inserted as given, without
// quotes, unlike in filterLine() and orderLine().
QString activeLine(const QString &column, bool active)
{
    return QStringLiteral("AND %1 = %2").arg(column, active ? QStringLiteral("1") : QStringLiteral("0"));
}

// Builds each form of statement with the same functions the lookup uses, so the list follows any
// change in them. The result has 24 entries: the wrapped statement, the ordered one, 3 letter
// cases times 7 comparisons, and the one with the active line.
Statements statements(const QString &sql, const QString &column, const QString &activeColumn, const Dialect &dialect)
{
    Statements out;
    const auto add = [&](const QString &name, const QStringList &lines) {
        out.push_back({QStringLiteral("lookup::") + name, lines.join(u'\n')});
    };
    QStringList lines = wrapStatement(sql);
    add(QStringLiteral("wrapStatement"), lines);
    replaceOrderLine(lines, orderLine(column));
    add(QStringLiteral("orderLine"), lines);
    const std::pair<SearchCase, const char *> cases[] = {
        {SearchCase::Identico, "Identico"}, {SearchCase::Maiuscula, "Maiuscula"}, {SearchCase::Minuscula, "Minuscula"}};
    QStringList comparisons;
    for (const QString &op : lookupOperators()) {
        const QString comparison = Predicado(op, QString()).comparison;
        // Three of the nine operators map to LIKE, so seven distinct comparisons remain.
        if (!comparisons.contains(comparison)) comparisons << comparison;
    }
    for (const auto &[c, caseName] : cases)
        for (const QString &comparison : comparisons) {
            // A fresh copy per entry, which already holds the order line, so the filter is placed
            // in front of an existing order.
            QStringList filtered = lines;
            replaceFilterLine(filtered, filterLine(c, column, comparison, dialect));
            add(QStringLiteral("filterLine %1 %2").arg(QLatin1String(caseName), comparison), filtered);
        }
    // The multi-select lookup: no order line.
    QStringList active = wrapStatement(sql);
    replaceFilterLine(active, filterLine(SearchCase::Identico, column, QStringLiteral("LIKE"), dialect));
    // Lands after the order marker, yet continues the WHERE because no order line follows that
    // marker.
    active << activeLine(activeColumn, true);
    add(QStringLiteral("activeLine"), active);
    return out;
}

} // namespace lookup

// Qt stacks override cursors, so every construction needs its matching restore. The destructor
// does that also when an exception leaves the scope, and nested objects work.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

// The derived constructor arranges these widgets and creates the grid, so nothing here may call
// grid().
LookupFormBase::LookupFormBase(Database &db, QWidget *parent) : QDialog(parent)
{
    m_cds = new LookupDataSet(db, this);
    setWindowTitle(QStringLiteral("Pesquisa "));
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    buildToolBar();
    buildSearchWidgets();
}

LookupFormBase::~LookupFormBase() = default;

void LookupFormBase::buildToolBar()
{
    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setFixedHeight(37);
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette white = Panel_ToolBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(white);
    auto *band = new QVBoxLayout(Panel_ToolBar);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);

    Panel_TopToolBar = new QFrame(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    Panel_TopToolBar->setFixedHeight(5);
    band->addWidget(Panel_TopToolBar);

    ToolBar2 = new QWidget(Panel_ToolBar);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    auto *bar = new QHBoxLayout(ToolBar2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    band->addWidget(ToolBar2, 1);

    QFont bold = font();
    bold.setBold(true);
    QPalette navy = palette();
    navy.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    auto makeButton = [&](const QString &name, const QString &caption, QStyle::StandardPixmap glyph) {
        auto *b = new QToolButton(ToolBar2);
        b->setObjectName(name);
        b->setText(caption);
        b->setIcon(style()->standardIcon(glyph));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFont(bold);
        b->setPalette(navy);
        b->setMinimumSize(70, 26);
        // Without focus on click, the search box or the grid keeps the keyboard when a button is
        // pressed.
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
        return b;
    };
    B_OK = makeButton(QStringLiteral("B_OK"), QStringLiteral("&OK"), QStyle::SP_DialogOkButton);
    B_Cancela = makeButton(QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"), QStyle::SP_DialogCancelButton);
    ToolButton2 = new QFrame(ToolBar2);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setFrameShape(QFrame::VLine);
    bar->addWidget(ToolButton2);
    Panel2 = new QFrame(ToolBar2);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(1);
    bar->addWidget(Panel2);
    B_Localiza =
        makeButton(QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"), QStyle::SP_FileDialogContentsView);
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    // Word_SearchChange() enables it as soon as the search box holds text.
    B_Localiza->setEnabled(false);
    B_Tabela = makeButton(QStringLiteral("B_Tabela"), QStringLiteral("&Tabela"), QStyle::SP_FileDialogListView);
    B_Tabela->setVisible(false);
    bar->addStretch(1);

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    band->addWidget(Bevel_Panel);

    connect(B_OK, &QToolButton::clicked, this, [this] { B_OKClick(); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { B_CancelaClick(); });
    // The call is virtual and made at click time, so it reaches the derived form's search.
    connect(B_Localiza, &QToolButton::clicked, this, [this] { guarded([this] { B_LocalizaClick(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = PopupMenu1->addAction(QStringLiteral("&Localizar"));
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    OK1->setObjectName(QStringLiteral("OK1"));
    // Enter accepts the row from anywhere in the form except the search box, where eventFilter()
    // claims the key first.
    OK1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Cancela1 = PopupMenu1->addAction(QStringLiteral("Cancela"));
    Cancela1->setObjectName(QStringLiteral("Cancela1"));
    Cancela1->setShortcut(QKeySequence(Qt::Key_Escape));
    // The menu's keys work anywhere in the form.
    addActions({Pesquisar1, OK1, Cancela1});
    connect(Pesquisar1, &QAction::triggered, this, [this] { guarded([this] { Pesquisar1Click(); }); });
    connect(OK1, &QAction::triggered, this, [this] { OK1Click(); });
    connect(Cancela1, &QAction::triggered, this, [this] { Cancela1Click(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(mapToGlobal(p)); });
}

void LookupFormBase::buildSearchWidgets()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setFixedWidth(145);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setFixedWidth(81);
    ComboBox2->addItems(lookupOperators());
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->setFixedWidth(196);
    // Lets eventFilter() see Enter before the line edit and the form's shortcuts do.
    Word_Search->installEventFilter(this);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    // The three radio buttons exclude each other because they share Panel1 as parent; another
    // parent for one of them would break that.
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = PopupMenu2->addAction(QStringLiteral("Localizar"));
    Localizar1->setObjectName(QStringLiteral("Localizar1"));
    Localizar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Localizar1->setShortcutContext(Qt::WidgetShortcut); // taken by the search box's key handling
    connect(Localizar1, &QAction::triggered, this, [this] { guarded([this] { Localizar1Click(); }); });
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu2->popup(Word_Search->mapToGlobal(p)); });
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
}

SearchCase LookupFormBase::searchCase() const
{
    if (RadioMaiuscula->isChecked()) return SearchCase::Maiuscula;
    if (RadioMinuscula->isChecked()) return SearchCase::Minuscula;
    return SearchCase::Identico;
}

void LookupFormBase::B_OKClick() { setModalResult(mrOk); }

void LookupFormBase::B_CancelaClick() { setModalResult(mrCancel); }

void LookupFormBase::Pesquisar1Click() { B_LocalizaClick(); }

void LookupFormBase::OK1Click() { B_OKClick(); }

void LookupFormBase::Cancela1Click() { B_CancelaClick(); }

void LookupFormBase::Localizar1Click()
{
    // If the search throws, the focus lines are skipped and the user stays in the search box.
    B_LocalizaClick();
    if (grid()->isVisible())
        grid()->setFocus();
    else
        focusOnShow(grid());
}

// Governs the button alone. Enter and F3 can still search with an empty box, and "Contendo" then
// binds %%.
void LookupFormBase::Word_SearchChange() { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); }

// True tells eventFilter() to consume the key, so it does not travel on to the dialog.
bool LookupFormBase::Word_SearchKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    guarded([this] { Localizar1Click(); });
    return true;
}

bool LookupFormBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Word_Search && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *ke = static_cast<QKeyEvent *>(event);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        // Qt offers a key as ShortcutOverride before it looks for shortcuts. Accepting it makes Qt
        // deliver an ordinary key press, which the next test turns into a search. Without this
        // step, Enter would trigger OK1 and accept the current row.
        if (enter && event->type() == QEvent::ShortcutOverride) {
            event->accept(); // Enter here belongs to the search box, not to the form's OK
            return true;
        }
        if (enter) return Word_SearchKeyDown(ke->key());
    }
    return QDialog::eventFilter(watched, event);
}

void LookupFormBase::setModalResult(int result)
{
    m_modalResult = result;
    // Before the modal loop runs, the result is only stored and runModal() picks it up. Inside the
    // loop any result but mrNone closes the dialog.
    if (m_inModal && result != mrNone) done(result == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

// A result set before this call means the dialog is never shown. done() does not run in that case,
// so formClosing() is called here instead.
int LookupFormBase::runModal()
{
    if (m_modalResult == mrNone) {
        m_inModal = true;
        exec();
        m_inModal = false;
    } else {
        formClosing(m_modalResult);
    }
    return m_modalResult;
}

// Every way out of the modal loop passes here, Escape and the window's close button included. A
// rejection always becomes mrCancel, whatever was stored before; an acceptance with no stored
// result becomes mrOk. formClosing() therefore sees the final value while the dialog is still
// open.
void LookupFormBase::done(int r)
{
    if (r != QDialog::Accepted)
        m_modalResult = mrCancel;
    else if (m_modalResult == mrNone)
        m_modalResult = mrOk;
    formClosing(m_modalResult);
    QDialog::done(r);
}

// A widget that is not yet visible cannot take the focus usefully, so the target is remembered for
// showEvent().
void LookupFormBase::focusOnShow(QWidget *w)
{
    m_focusTarget = w;
    if (isVisible() && w->isVisible()) w->setFocus();
}

void LookupFormBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // isVisibleTo() is false for a widget in a hidden panel, so the search box gets no focus when
    // Panel1 is hidden.
    if (m_focusTarget && m_focusTarget->isVisibleTo(this)) {
        m_focusTarget->setFocus();
        if (m_focusTarget == Word_Search) Word_Search->selectAll();
    }
}

void LookupFormBase::showError(const std::exception &e)
{
    // The program's own errors carry a QString message; other exceptions are read as UTF-8 from
    // what().
    const auto *err = dynamic_cast<const Error *>(&e);
    const QString text = err ? err->message() : QString::fromUtf8(e.what());
    if (m_dialogs)
        m_dialogs->showException(text);
    else
        QMessageBox::critical(this, QApplication::applicationName(), text);
}

void LookupFormBase::fillColumnList()
{
    ComboBox1->clear();
    const QStringList &names = m_cds->fieldNames();
    const QStringList &driver = m_cds->driverFieldNames();
    // The list shows the field name and keeps the server's spelling as item data, which
    // buildFilter() needs for a quoted name.
    for (int i = 0; i < names.size(); ++i) ComboBox1->addItem(names[i], driver.value(i, names[i]));
}

void LookupFormBase::buildFilter()
{
    // This check and Predicado() both throw before the lines are touched, so a failed attempt
    // leaves the previous filter and its value intact.
    if (ComboBox1->currentIndex() < 0) throw DbError(QStringLiteral("Nenhuma coluna escolhida para a pesquisa."));
    const QString column = ComboBox1->currentData().toString();
    const SearchCase c = searchCase();
    // One case value serves both sides. With Maiuscula, "Iniciado" and the text ana, the bound
    // value is ANA% and the column side is wrapped in UPPER.
    const Predicate p = Predicado(ComboBox2->currentText(), filterValueSide(c, Word_Search->text()));
    lookup::replaceFilterLine(m_cds->lines(), lookup::filterLine(c, column, p.comparison, m_cds->database().dialect()));
    // Line and value change together; a new line with the old value would search for the wrong
    // text.
    m_cds->setParamValue(p.value);
}

// A model reset clears the view's current cell, so this is needed after each opening. An empty
// result is left without one.
void LookupFormBase::goFirst()
{
    QTableView *g = grid();
    if (!g->model() || g->model()->rowCount() == 0) return;
    int col = 0;
    while (col < g->model()->columnCount() && g->isColumnHidden(col)) ++col;
    // Takes the first visible column, so with ROWID hidden in column 0 the cell is in column 1. If
    // all columns are hidden it falls back to 0.
    g->setCurrentIndex(g->model()->index(0, col < g->model()->columnCount() ? col : 0));
}

} // namespace cf
