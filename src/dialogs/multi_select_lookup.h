#pragma once
// Lookup that returns one or several values: a selection check box on every row (select all,
// none, invert), an active/inactive filter with inactive rows drawn in red, and a text list as
// result. Configured through its parameter record before each Open.

#include "dialogs/lookup_form_base.h"

#include <QColor>
#include <QStringList>
#include <QVariant>
#include <optional>

class QCheckBox;
class QSortFilterProxyModel;

namespace cf {

struct TParametrosPesquisa {
    QString Sql;
    QVariant ResultField = 1;
    QVariant DefaultField = 2;
    QVariant DefaultOperator = 3;
    QString nomeCampoAtivo;
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false;

    bool operator==(const TParametrosPesquisa &) const = default;
};

class ReportGridModel;

// The multi-select lookup form.
class TF_PesquisaGlobal7Report : public LookupFormBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal7Report(Database &db, QWidget *parent = nullptr);
    ~TF_PesquisaGlobal7Report() override;

    // Number of grid columns: the check box, nine data columns, the active flag.
    static constexpr int GridColumns = 11;
    static constexpr int ColSelecionado = 0;
    static constexpr int ColAtivo = 10;

    TParametrosPesquisa parametrosPesquisa;
    // Result column counted from 0: over all columns in single mode, over the columns after the
    // selection column in multi-select mode.
    int ResultField = 0;

    // Returns the list of values (owned by the caller), or nothing on cancel. Every error ends the
    // lookup silently; the parameters are back at their defaults when it returns.
    std::optional<QStringList> Open();
    void LimpaParametros();

    // Components beyond the shared ones.
    QFrame *Panel3 = nullptr;
    QFrame *Panel4 = nullptr;
    QFrame *Panel5 = nullptr;
    QFrame *pnlAtivo = nullptr;
    QCheckBox *chkAtivos = nullptr;
    QCheckBox *chkInativos = nullptr;
    QTableView *cxGrid1 = nullptr;
    QFrame *pnlMultiplasSelecao = nullptr;
    QToolButton *b_SelecionarTodos = nullptr;
    QToolButton *b_DesmarcarTodos = nullptr;
    QToolButton *b_InverterSelecao = nullptr;

    void FormShow();
    void B_LocalizaClick() override;
    void chkAtivosClick();
    void chkInativosClick();
    void cxGrid1DBTableView1DblClick();
    void b_SelecionarTodosClick();
    void b_DesmarcarTodosClick();
    void b_InverterSelecaoClick();

    struct CellColors {
        QColor text;
        QColor background;
    };
    // Colours of the cells of grid row `viewRow` (in the grid's order).
    CellColors cxGrid1DBTableView1CustomDrawCell(int viewRow) const;

    // Data set row that is current (-1 when none); data set rows in the grid's order.
    int currentRow() const;
    QList<int> rowsInViewOrder() const;
    // Data column shown by grid column `gridColumn` (-1 when none).
    int boundColumn(int gridColumn) const;
    bool isActiveFilterShown() const;
    bool isMultiSelectShown() const;

protected:
    QTableView *grid() const override { return cxGrid1; }
    void formClosing(int modalResult) override;

private:
    void MontaConsulta();
    void runSearch();
    void setSelection(int mode); // 1 all, 0 none, -1 invert
    void setCurrentRow(int dataRow);

    ReportGridModel *m_grid = nullptr;
    QSortFilterProxyModel *m_view = nullptr;
    bool vAtualizandoCheck = false;
};

} // namespace cf
