/*
 * Runs one lookup from the caller's SELECT to the returned value. Open() wraps the statement,
 * opens the data set, sets up the search panel or hides it, and runs the form modally. While the
 * form is up, a search or a title click edits the statement lines and reopens the same data set.
 * Each opening emits afterOpen, which hides the ROWID columns and selects the first row. The
 * accepted row is read before the data set closes.
 */
#include "dialogs/lookup_form.h"

#include "db/errors.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace cf {

namespace {
// Closes the data set when the lookup ends, however it ends.
struct CloseOnExit {
    LookupDataSet &cds;
    ~CloseOnExit() { cds.close(); }
};
} // namespace

// The base constructor has already created the data set, the tool bar and the search widgets; here
// they are laid out around the grid.
TF_PesquisaGlobal7::TF_PesquisaGlobal7(Database &db, QWidget *parent) : LookupFormBase(db, parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal7"));
    resize(506, 360);

    Panel1->setFixedHeight(54);
    auto *search = new QGridLayout(Panel1);
    search->setContentsMargins(4, 2, 4, 2);
    search->addWidget(ComboBox1, 0, 0);
    search->addWidget(ComboBox2, 0, 1);
    search->addWidget(Word_Search, 0, 2);
    auto *cases = new QHBoxLayout;
    cases->addWidget(RadioMaiuscula);
    cases->addWidget(RadioMinuscula);
    cases->addWidget(RadioIdentico);
    cases->addStretch(1);
    search->addLayout(cases, 1, 0, 1, 3);
    // Column 3 holds no widget and takes the spare width, which keeps the three search boxes
    // together on the left.
    search->setColumnStretch(3, 1);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_cds);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setShowGrid(true);
    QFont bold = DBGrid1->horizontalHeader()->font();
    bold.setBold(true);
    DBGrid1->horizontalHeader()->setFont(bold);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setHighlightSections(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { guarded([this, section] { DBGrid1TitleClick(section); }); });
    // Connected before any opening, so the first result also gets its columns hidden and a current
    // row.
    connect(m_cds, &LookupDataSet::afterOpen, this, [this] { cdsMainAfterOpen(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel_ToolBar);
    layout->addWidget(Panel1);
    layout->addWidget(DBGrid1, 1);
}

QVariant TF_PesquisaGlobal7::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style, const QString &OrderField)
{
    // Declared first so that the data set is closed on a normal return and also when open() or the
    // range check below throws.
    CloseOnExit closer{*m_cds};
    m_cds->close();
    // Drops the search value of an earlier call; the fresh lines carry no filter.
    m_cds->setParamValue(std::nullopt);
    QStringList lines = lookup::wrapStatement(SQL);
    const QString order = OrderField.trimmed();
    if (!order.isEmpty()) lines << lookup::orderLine(order);
    m_cds->lines() = lines;
    m_cds->open();

    if (Style == pgWordSearch) {
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Pesquisar1->setEnabled(true);
        fillColumnList();
        // DefaultField counts all columns of the result, ROWID included, so it is applied before
        // ROWID leaves the list.
        ComboBox1->setCurrentIndex(DefaultField - 1);
        for (int i = ComboBox1->count() - 1; i >= 0; --i) {
            if (ComboBox1->itemText(i).toUpper() != QLatin1String("ROWID")) continue;
            const int selected = ComboBox1->currentIndex();
            ComboBox1->removeItem(i);
            // Keeps the same column chosen after the removal. With DefaultField 3 and ROWID first,
            // selected is 2 and becomes 1. If ROWID itself was chosen, nothing is selected and a
            // search raises an error until the user picks a column.
            ComboBox1->setCurrentIndex(selected == i ? -1 : selected > i ? selected - 1 : selected);
            break;
        }
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
        // The tag records the mode for FormShow(): 1 with the search panel, 0 without it.
        setTag(1);
    } else {
        B_Localiza->setVisible(false);
        Panel1->setVisible(false);
        Pesquisar1->setEnabled(false);
        setTag(0);
    }

    resetModalResult();
    FormShow();
    QVariant result;
    if (runModal() == mrOk) {
        // Checked only after acceptance, so a cancelled lookup returns null whatever ResultField
        // is. With no rows, currentRow() is -1 and value() gives null.
        if (ResultField < 1 || ResultField > m_cds->fieldCount())
            throw DbError(QStringLiteral("Field index %1 out of range").arg(ResultField - 1));
        result = m_cds->value(currentRow(), ResultField - 1);
    }
    return result;
}

// Runs before the form is visible, so focusOnShow() stores the target and showEvent() applies it.
void TF_PesquisaGlobal7::FormShow()
{
    focusOnShow(tag() == 1 ? static_cast<QWidget *>(Word_Search) : DBGrid1);
    if (tag() == 1) Word_Search->selectAll();
}

// A single match is accepted at once and ends the lookup. No match leaves the form open with an
// empty grid for another try. The inner block restores the cursor before the form can close.
void TF_PesquisaGlobal7::B_LocalizaClick()
{
    {
        WaitCursor wait;
        buildFilter();
        m_cds->open();
    }
    const int rows = m_cds->recordCount();
    if (rows == 1)
        B_OKClick();
    else if (rows > 1)
        goFirst();
}

void TF_PesquisaGlobal7::DBGrid1DblClick() { B_OKClick(); }

void TF_PesquisaGlobal7::DBGrid1TitleClick(int column)
{
    // Only a column of the result can be named in the order.
    if (column < 0 || column >= m_cds->fieldCount()) return;
    // The server's own spelling is needed because orderLine() puts the name in quotes. The filter
    // line and its bound value stay, so sorting keeps the current search.
    const QString name = m_cds->driverFieldNames().value(column);
    WaitCursor wait;
    lookup::replaceOrderLine(m_cds->lines(), lookup::orderLine(name));
    m_cds->open();
}

void TF_PesquisaGlobal7::cdsMainAfterOpen()
{
    // Set for every column, not just ROWID, so that a column hidden by an earlier result shows
    // again. Hiding comes before goFirst(), which looks for a visible column. The hidden column
    // stays in the data set and can still be the ResultField.
    for (int i = 0; i < m_cds->fieldCount(); ++i)
        DBGrid1->setColumnHidden(i, m_cds->fieldNames()[i].toUpper() == QLatin1String("ROWID"));
    goFirst();
}

int TF_PesquisaGlobal7::currentRow() const
{
    if (m_cds->recordCount() == 0) return -1;
    const QModelIndex i = DBGrid1->currentIndex();
    // Rows without a current cell count as row 0, so accepting still returns a value.
    return i.isValid() ? i.row() : 0;
}

} // namespace cf
