/*
 * Runs a lookup over a caller's statement and returns the values of one column from the chosen row
 * or from the ticked rows. The caller fills parametrosPesquisa and calls Open, which runs the
 * statement once to learn its columns, binds them to the grid, searches through FormShow and shows
 * the form modally unless that search already settled the result. Rows pass from the data set
 * through ReportGridModel and a sorting proxy to the table, so a view row must be mapped back
 * before it is used on the data set. The parameters are cleared when a lookup ends and have to be
 * set again before the next Open.
 */
#include "dialogs/multi_select_lookup.h"

#include "db/errors.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace cf {

// The grid's eleven columns over the data set: column 0 a check box, 1 to 9 data, 10 the active flag.
class ReportGridModel : public QAbstractTableModel {
public:
    // m_bind maps a grid column to a data set column, with -1 for unbound. The data set's resets
    // are passed on as this model's own, so the proxy and the table drop their old rows whenever
    // it reloads.
    ReportGridModel(LookupDataSet &cds, QObject *parent) : QAbstractTableModel(parent), m_cds(cds), m_bind(11, -1)
    {
        connect(&cds, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(&cds, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        // The loop does not stop at the first match because one data set column can stand behind
        // two grid columns: the active flag may be bound both as a data column and as ColAtivo.
        connect(&cds, &LookupDataSet::valueChanged, this, [this](int row, int column) {
            for (int g = 0; g < columnCount(); ++g)
                if (bound(g) == column) emit dataChanged(index(row, g), index(row, g));
        });
    }

    void clearBindings()
    {
        std::fill(m_bind.begin(), m_bind.end(), -1);
        m_ativoName.clear();
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    // Columns outside the range are ignored, so a statement with more fields than the grid has
    // data columns still opens; the surplus fields are simply not bound.
    void bind(int gridColumn, int dataColumn)
    {
        if (gridColumn >= 0 && gridColumn < TF_PesquisaGlobal7Report::ColAtivo)
            m_bind[std::size_t(gridColumn)] = dataColumn;
    }
    void bindAtivo(const QString &name) { m_ativoName = name; }
    // A null caption makes headerData fall back on the name of the bound field.
    void setCheckCaption(const QString &caption)
    {
        m_checkCaption = caption;
        emit headerDataChanged(Qt::Horizontal, 0, 0);
    }
    // The flag column is looked up by name on each call, while the others use their stored
    // position. A position past the current field count gives -1, so a binding left from a wider
    // statement reads as unbound instead of reaching outside the data set.
    int bound(int gridColumn) const
    {
        if (gridColumn == TF_PesquisaGlobal7Report::ColAtivo)
            return m_ativoName.isEmpty() ? -1 : m_cds.fieldIndex(m_ativoName);
        if (gridColumn < 0 || gridColumn >= int(m_bind.size())) return -1;
        const int c = m_bind[std::size_t(gridColumn)];
        return c < m_cds.fieldCount() ? c : -1;
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_cds.recordCount(); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : TF_PesquisaGlobal7Report::GridColumns;
    }

    // The check column answers with a tick for the text "1" and no tick for anything else, null
    // included. For the other columns EditRole gives the value itself, and the proxy sorts on that
    // role, so numeric values sort as 9, 10 and not as the texts "10", "9".
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid()) return {};
        const int c = bound(index.column());
        if (c < 0) return {};
        if (index.column() == TF_PesquisaGlobal7Report::ColSelecionado) {
            if (role == Qt::CheckStateRole)
                return m_cds.text(index.row(), c) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::TextAlignmentRole) return Qt::AlignCenter;
            return {};
        }
        if (role == Qt::DisplayRole) return m_cds.text(index.row(), c);
        if (role == Qt::EditRole) return m_cds.value(index.row(), c);
        return {};
    }

    // Only the check box can be written, as 1 or 0 in the data set. No dataChanged is emitted
    // here; that signal is sent from the valueChanged handler set up in the constructor.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || index.column() != TF_PesquisaGlobal7Report::ColSelecionado ||
            role != Qt::CheckStateRole)
            return false;
        const int c = bound(index.column());
        if (c < 0) return false;
        m_cds.setValue(index.row(), c, qint64(value.toInt() == Qt::Checked ? 1 : 0));
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.column() == TF_PesquisaGlobal7Report::ColSelecionado) f |= Qt::ItemIsUserCheckable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return role == Qt::DisplayRole ? QVariant() : QAbstractTableModel::headerData(section, orientation, role);
        if (role == Qt::TextAlignmentRole) return Qt::AlignCenter;
        if (role != Qt::DisplayRole) return {};
        if (section == TF_PesquisaGlobal7Report::ColSelecionado && !m_checkCaption.isNull()) return m_checkCaption;
        const int c = bound(section);
        return c >= 0 ? m_cds.fieldNames().value(c) : QString();
    }

private:
    LookupDataSet &m_cds;
    std::vector<int> m_bind;
    QString m_ativoName;
    QString m_checkCaption;
};

namespace {

// Paints every cell with the row colours the form decides.
class RowColorDelegate : public QStyledItemDelegate {
public:
    RowColorDelegate(TF_PesquisaGlobal7Report *form) : QStyledItemDelegate(form), m_form(form) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto colors = m_form->cxGrid1DBTableView1CustomDrawCell(index.row());
        // The selected state is removed so that the style does not paint its own highlight over
        // the colours the form chose.
        option->state &= ~QStyle::State_Selected;
        option->backgroundBrush = colors.background;
        option->palette.setColor(QPalette::Text, colors.text);
        option->palette.setColor(QPalette::WindowText, colors.text);
    }

private:
    TF_PesquisaGlobal7Report *m_form;
};

// Closes the data set on each way out of Open's try block, exceptions included. Unwinding runs it
// before the catch body, so the result must already hold copies of the texts by then.
struct CloseOnExit {
    LookupDataSet &cds;
    ~CloseOnExit() { cds.close(); }
};

} // namespace

TF_PesquisaGlobal7Report::TF_PesquisaGlobal7Report(Database &db, QWidget *parent) : LookupFormBase(db, parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal7Report"));
    resize(526, 380);

    // Search area: column, operator and text at the left with the active filter under them, case options at the right.
    Panel1->setFixedHeight(57);
    auto *area = new QHBoxLayout(Panel1);
    area->setContentsMargins(2, 0, 2, 0);
    area->setSpacing(2);
    Panel4 = new QFrame(Panel1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *left = new QVBoxLayout(Panel4);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    Panel5 = new QFrame(Panel4);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *fields = new QHBoxLayout(Panel5);
    fields->setContentsMargins(2, 2, 2, 2);
    ComboBox1->setParent(Panel5);
    ComboBox2->setParent(Panel5);
    Word_Search->setParent(Panel5);
    fields->addWidget(ComboBox1);
    fields->addWidget(ComboBox2);
    fields->addWidget(Word_Search);
    fields->addStretch(1);
    left->addWidget(Panel5);
    pnlAtivo = new QFrame(Panel4);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto *ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(2, 0, 2, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    ativo->addStretch(1);
    left->addWidget(pnlAtivo);
    area->addWidget(Panel4, 1);
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *cases = new QVBoxLayout(Panel3);
    cases->setContentsMargins(2, 0, 2, 0);
    cases->setSpacing(0);
    RadioMaiuscula->setParent(Panel3);
    RadioMinuscula->setParent(Panel3);
    RadioIdentico->setParent(Panel3);
    cases->addWidget(RadioMaiuscula);
    cases->addWidget(RadioMinuscula);
    cases->addWidget(RadioIdentico);
    area->addWidget(Panel3);

    // The rows pass from m_cds to m_grid, then m_view, then cxGrid1. Sorting happens in m_view
    // alone, so the data set keeps its own row order and the two row numbers differ once the
    // operator sorts.
    m_grid = new ReportGridModel(*m_cds, this);
    m_view = new QSortFilterProxyModel(this);
    m_view->setSourceModel(m_grid);
    m_view->setSortRole(Qt::EditRole);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(m_view);
    cxGrid1->setItemDelegate(new RowColorDelegate(this));
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // This stops cell editors from opening, but check boxes still toggle, because the delegate
    // handles the click before the triggers are considered.
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->verticalHeader()->setVisible(false);
    // Turning sorting on sorts at once by the indicated column. With the indicator at -1 first,
    // the rows keep the order in which the data set delivers them.
    cxGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    cxGrid1->setSortingEnabled(true);
    cxGrid1->horizontalHeader()->setMinimumSectionSize(20);
    cxGrid1->setColumnHidden(ColAtivo, true);
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(cxGrid1->viewport()->mapToGlobal(p)); });
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { cxGrid1DBTableView1DblClick(); }); });
    // The current row has its own colours across all its cells, so a move repaints the whole
    // viewport. The selection model is created by setModel, so this connection has to come after
    // it.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, cxGrid1->viewport(),
            [this] { cxGrid1->viewport()->update(); });

    pnlMultiplasSelecao = new QFrame(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    pnlMultiplasSelecao->setFixedHeight(25);
    auto *multi = new QHBoxLayout(pnlMultiplasSelecao);
    multi->setContentsMargins(2, 0, 2, 0);
    auto glyphButton = [&](const QString &name, const QString &hint, QStyle::StandardPixmap glyph) {
        auto *b = new QToolButton(pnlMultiplasSelecao);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(glyph));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        multi->addWidget(b);
        return b;
    };
    b_SelecionarTodos = glyphButton(QStringLiteral("b_SelecionarTodos"), QStringLiteral("Selecionar Todos"),
                                    QStyle::SP_DialogApplyButton);
    b_DesmarcarTodos = glyphButton(QStringLiteral("b_DesmarcarTodos"), QStringLiteral("Desmarcar Todos"),
                                   QStyle::SP_DialogResetButton);
    b_InverterSelecao =
        glyphButton(QStringLiteral("b_InverterSelecao"), QStringLiteral("Inverter Seleção"), QStyle::SP_BrowserReload);
    multi->addStretch(1);
    // The handlers can throw DbError, and an exception must not escape into Qt's event loop;
    // guarded turns it into the form's error message.
    connect(b_SelecionarTodos, &QToolButton::clicked, this, [this] { guarded([this] { b_SelecionarTodosClick(); }); });
    connect(b_DesmarcarTodos, &QToolButton::clicked, this, [this] { guarded([this] { b_DesmarcarTodosClick(); }); });
    connect(b_InverterSelecao, &QToolButton::clicked, this, [this] { guarded([this] { b_InverterSelecaoClick(); }); });
    // toggled also fires when code changes a box. The initial setChecked above comes before this
    // connection and so starts no search, and FormShow blocks the signals for its own changes.
    connect(chkAtivos, &QCheckBox::toggled, this, [this] { guarded([this] { chkAtivosClick(); }); });
    connect(chkInativos, &QCheckBox::toggled, this, [this] { guarded([this] { chkInativosClick(); }); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel_ToolBar);
    layout->addWidget(Panel1);
    layout->addWidget(cxGrid1, 1);
    layout->addWidget(pnlMultiplasSelecao);

    LimpaParametros(); // FormCreate
}

TF_PesquisaGlobal7Report::~TF_PesquisaGlobal7Report() = default;

// DefaultField and DefaultOperator count from 1, and Open subtracts one: 2 and 3 select the second
// column and the third operator. The statement is emptied too, so nothing carries over from one
// lookup to the next.
void TF_PesquisaGlobal7Report::LimpaParametros()
{
    parametrosPesquisa.utilizaMultiplasSelecao = false;
    parametrosPesquisa.nomeCampoAtivo.clear();
    parametrosPesquisa.ResultField = 1;
    parametrosPesquisa.DefaultField = 2;
    parametrosPesquisa.DefaultOperator = 3;
    parametrosPesquisa.Style = pgWordSearch;
    parametrosPesquisa.Sql.clear();
}

// After OK the parameters stay as they are, and Open clears them itself once it has read the
// result.
void TF_PesquisaGlobal7Report::formClosing(int modalResult)
{
    if (modalResult != mrOk) LimpaParametros(); // FormCloseQuery
}

// Tests isHidden, not isVisible, because FormShow searches before the form is on screen, when
// isVisible would be false for every child.
bool TF_PesquisaGlobal7Report::isActiveFilterShown() const { return !pnlAtivo->isHidden(); }

bool TF_PesquisaGlobal7Report::isMultiSelectShown() const { return !pnlMultiplasSelecao->isHidden(); }

int TF_PesquisaGlobal7Report::boundColumn(int gridColumn) const { return m_grid->bound(gridColumn); }

// Rebuilding the text from the caller's statement drops the lines left by the previous search.
// B_LocalizaClick appends its flag line instead of replacing one, so without this step those lines
// would pile up.
void TF_PesquisaGlobal7Report::MontaConsulta()
{
    m_cds->close();
    m_cds->setParamValue(std::nullopt);
    m_cds->lines() = lookup::wrapStatement(parametrosPesquisa.Sql);
    m_cds->open();
}

// Returns nullopt when the operator cancels or when an error comes before the result is being
// read; errors are caught here and not passed on. After OK it returns a list, which is empty when
// the value is null or no row is ticked. An error while the list is being filled keeps the values
// gathered so far.
std::optional<QStringList> TF_PesquisaGlobal7Report::Open()
{
    std::optional<QStringList> result;
    bool filling = false;
    try {
        CloseOnExit closer{*m_cds};
        TParametrosPesquisa &p = parametrosPesquisa;
        const bool multi = p.utilizaMultiplasSelecao;
        pnlMultiplasSelecao->setVisible(multi);
        cxGrid1->setColumnHidden(ColSelecionado, !multi);

        // With no flag column named, the name is assumed when it occurs anywhere in the
        // statement's text, in either letter case. This only inspects the text, as the statement
        // has not been opened yet.
        if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(QLatin1String("ATIVO")))
            p.nomeCampoAtivo = QStringLiteral("ATIVO");
        pnlAtivo->setVisible(!p.nomeCampoAtivo.isEmpty());
        m_grid->clearBindings();
        m_grid->setCheckCaption(QString());
        if (!p.nomeCampoAtivo.isEmpty()) m_grid->bindAtivo(p.nomeCampoAtivo);

        MontaConsulta();
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Pesquisar1->setEnabled(true);

        // The list is filled from the open data set, so it must follow MontaConsulta. The loop
        // takes list position i as data set column i, which holds only until the first item is
        // removed.
        fillColumnList();
        int ativoPos = -1, selPos = -1;
        for (int i = 0; i < ComboBox1->count(); ++i) {
            const QString name = ComboBox1->itemText(i).toUpper();
            // The list's name is put in upper case but the parameter is not, so the flag's name
            // has to be held in upper case to be recognised.
            if (name == p.nomeCampoAtivo) ativoPos = i;
            if (multi) {
                if (name == QLatin1String("SEL")) selPos = i;
                // With multiple selection, data set column 0 lands on the check box, so the
                // statement has to deliver SEL as its first column. Otherwise the data moves one
                // place right and the check column stays hidden.
                m_grid->bind(i, i);
            } else {
                m_grid->bind(i + 1, i);
            }
        }
        if (ativoPos >= 0) ComboBox1->removeItem(ativoPos);

        const int left = ComboBox1->count();
        // For a code, a name and a flag in last place, left is 2, so grid columns from 3 on are
        // hidden. With SEL in front, left is 3 because SEL is still in the list, and the limit is
        // again 3.
        for (int g = 1; g < ColAtivo; ++g) cxGrid1->setColumnHidden(g, g >= (multi ? left : left + 1));
        if (multi)
            m_grid->setCheckCaption(QStringLiteral(""));
        else
            m_grid->setCheckCaption(QString());

        QHeaderView *header = cxGrid1->horizontalHeader();
        // Up to three listed columns share the width of the grid; more are sized to their
        // contents, with at least 50 pixels for the first data column. SEL still counts here, so
        // with multiple selection three data columns already take this branch.
        if (left > 3) {
            header->setStretchLastSection(false);
            header->setSectionResizeMode(QHeaderView::Interactive);
            cxGrid1->resizeColumnsToContents();
            if (header->sectionSize(1) < 50) header->resizeSection(1, 50);
        } else {
            header->setSectionResizeMode(QHeaderView::Stretch);
            if (multi) header->setSectionResizeMode(ColSelecionado, QHeaderView::ResizeToContents);
        }

        // Removing the flag moved later items up by one: with the flag at 2 and SEL at 3, SEL is
        // now at 2. This waits until here because left had to include SEL.
        if (selPos >= 0) ComboBox1->removeItem(ativoPos >= 0 && ativoPos < selPos ? selPos - 1 : selPos);
        // Set after both removals, since the default position refers to the list as the operator
        // sees it.
        ComboBox1->setCurrentIndex(p.DefaultField.toInt() - 1);
        ComboBox2->setCurrentIndex(p.DefaultOperator.toInt() - 1);
        setTag(1);

        // Must come before FormShow: its search accepts a single row at once by setting the modal
        // result, and runModal then returns without showing the form. A reset after it would lose
        // that result.
        resetModalResult();
        FormShow();
        if (runModal() == mrOk) {
            filling = true;
            result = QStringList();
            // SEL takes data set column 0 in multiple selection, so a ResultField of 0 means
            // column 1 there and column 0 otherwise.
            const int fieldCol = multi ? ResultField + 1 : ResultField;
            if (fieldCol < 0 || fieldCol >= m_cds->fieldCount())
                throw DbError(QStringLiteral("Field index %1 out of range").arg(fieldCol));
            // A lone row is returned even when it is not ticked, which suits a search that was
            // accepted before the form was shown.
            if (!multi || m_cds->recordCount() == 1) {
                const int row = multi ? 0 : currentRow();
                if (!m_cds->isNull(row, fieldCol)) result->append(m_cds->text(row, fieldCol));
            } else {
                const int sel = m_cds->fieldIndex(QStringLiteral("SEL"));
                if (sel < 0) throw DbError(QStringLiteral("Field 'SEL' not found"));
                // Ticked rows are read in data set order, whatever sort the grid shows.
                for (int row = 0; row < m_cds->recordCount(); ++row) {
                    if (m_cds->text(row, sel) != QLatin1String("1")) continue;
                    if (m_cds->isNull(row, fieldCol)) break; // a null value ends the list
                    result->append(m_cds->text(row, fieldCol));
                }
            }
            filling = false;
            LimpaParametros();
        }
    } catch (...) {
        LimpaParametros();
        if (!filling) result.reset();
    }
    return result;
}

void TF_PesquisaGlobal7Report::FormShow()
{
    vAtualizandoCheck = false;
    // Changing either box runs its handler, as the operator's click would.
    const QSignalBlocker blockA(chkAtivos), blockI(chkInativos);
    if (!chkAtivos->isChecked()) {
        chkAtivos->setChecked(true);
        chkAtivosClick();
    }
    if (chkInativos->isChecked()) {
        chkInativos->setChecked(false);
        chkInativosClick();
    }
    focusOnShow(tag() == 1 ? static_cast<QWidget *>(Word_Search) : cxGrid1);
    if (tag() == 1) Word_Search->selectAll();
    B_LocalizaClick();
}

// Stops before touching the data set when both situation boxes are clear, so the rows on screen
// stay. Otherwise it rebuilds the statement, lets buildFilter add the search condition and then
// adds the flag condition, which continues that one and so must follow it.
void TF_PesquisaGlobal7Report::B_LocalizaClick()
{
    if (isActiveFilterShown() && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        QMessageBox::information(this, QStringLiteral("Informação"),
                                 QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"),
                                 QMessageBox::Ok);
        return;
    }
    MontaConsulta();
    {
        WaitCursor wait;
        buildFilter();
        if (isActiveFilterShown()) {
            const QString &column = parametrosPesquisa.nomeCampoAtivo;
            QString line;
            if (chkAtivos->isChecked() && !chkInativos->isChecked())
                line = lookup::activeLine(column, true);
            else if (chkInativos->isChecked() && !chkAtivos->isChecked())
                line = lookup::activeLine(column, false);
            // With both boxes ticked the line is empty and rows of either state come through.
            m_cds->lines() << line;
        }
        m_cds->open();
    }
    goFirst();
    // A search started by a check box never accepts its result; otherwise ticking a box that
    // leaves one row would close the form under the operator.
    if (vAtualizandoCheck) return;
    if (m_cds->recordCount() == 1) B_OKClick();
}

// The guard clears the flag even when the search throws. If it stayed set, later searches would no
// longer accept a single row.
void TF_PesquisaGlobal7Report::runSearch()
{
    vAtualizandoCheck = true;
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{vAtualizandoCheck};
    B_LocalizaClick();
}

void TF_PesquisaGlobal7Report::chkAtivosClick() { runSearch(); }

void TF_PesquisaGlobal7Report::chkInativosClick() { runSearch(); }

// With multiple selection the double-clicked row is ticked before accepting, and rows ticked
// earlier stay ticked, so Open returns them together. An empty grid accepts nothing.
void TF_PesquisaGlobal7Report::cxGrid1DBTableView1DblClick()
{
    if (m_cds->recordCount() == 0) return;
    if (parametrosPesquisa.utilizaMultiplasSelecao) {
        const int sel = m_cds->fieldIndex(QStringLiteral("SEL"));
        if (sel < 0) throw DbError(QStringLiteral("Field 'SEL' not found"));
        m_cds->setValue(currentRow(), sel, qint64(1));
    }
    B_OKClick();
}

// A mode of 1 or 0 is written to each row as it is; a negative mode inverts, so a nonzero SEL
// becomes 0 and a zero or null one becomes 1. The row list is complete before the first write, so
// rows that move in the view cannot be skipped or handled twice.
void TF_PesquisaGlobal7Report::setSelection(int mode)
{
    if (m_cds->recordCount() == 0) return;
    const int sel = m_cds->fieldIndex(QStringLiteral("SEL"));
    if (sel < 0) throw DbError(QStringLiteral("Field 'SEL' not found"));
    const int current = currentRow();
    for (int row : rowsInViewOrder()) {
        qint64 v = mode;
        if (mode < 0) v = m_cds->value(row, sel).toDouble() != 0 ? 0 : 1;
        m_cds->setValue(row, sel, v);
    }
    setCurrentRow(current);
}

void TF_PesquisaGlobal7Report::b_SelecionarTodosClick() { setSelection(1); }

void TF_PesquisaGlobal7Report::b_DesmarcarTodosClick() { setSelection(0); }

void TF_PesquisaGlobal7Report::b_InverterSelecaoClick() { setSelection(-1); }

// The current row is tested first, so it is white on dark blue even when inactive. For other rows
// the view row is mapped to its data set row, and the text turns red when the flag is anything but
// "1", null included.
TF_PesquisaGlobal7Report::CellColors TF_PesquisaGlobal7Report::cxGrid1DBTableView1CustomDrawCell(int viewRow) const
{
    const QModelIndex current = cxGrid1->currentIndex();
    if (current.isValid() && current.row() == viewRow) return {Qt::white, QColor(10, 36, 106)};
    QColor text = Qt::black;
    if (isActiveFilterShown()) {
        const int dataRow = m_view->mapToSource(m_view->index(viewRow, 0)).row();
        const int ativo = m_grid->bound(ColAtivo);
        if (m_cds->text(dataRow, ativo) != QLatin1String("1")) text = QColor(255, 0, 0);
    }
    return {text, Qt::white};
}

// Gives a data set row: -1 when there are no rows, and 0 when no cell is current yet.
int TF_PesquisaGlobal7Report::currentRow() const
{
    if (m_cds->recordCount() == 0) return -1;
    const QModelIndex i = cxGrid1->currentIndex();
    if (!i.isValid()) return 0;
    return m_view->mapToSource(i).row();
}

// Ignores the -1 that currentRow gives for an empty grid. The current column is kept; without one,
// column 1 is used, because column 0 is hidden in single selection.
void TF_PesquisaGlobal7Report::setCurrentRow(int dataRow)
{
    if (dataRow < 0) return;
    const QModelIndex current = cxGrid1->currentIndex();
    const QModelIndex i = m_view->mapFromSource(m_grid->index(dataRow, current.isValid() ? current.column() : 1));
    if (i.isValid()) cxGrid1->setCurrentIndex(i);
}

// For values 5, 9, 7 sorted upwards, the result is rows 0, 2, 1.
QList<int> TF_PesquisaGlobal7Report::rowsInViewOrder() const
{
    QList<int> rows;
    for (int r = 0; r < m_view->rowCount(); ++r) rows << m_view->mapToSource(m_view->index(r, 0)).row();
    return rows;
}

} // namespace cf
