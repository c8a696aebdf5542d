#pragma once
// Generic lookup: shows the rows of the caller's SELECT, narrows them with a one-column filter,
// sorts them by a title click and returns one column of the accepted row.

#include "dialogs/lookup_form_base.h"

#include <QVariant>

namespace cf {

// The single-value lookup form.
class TF_PesquisaGlobal7 : public LookupFormBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal7(Database &db, QWidget *parent = nullptr);

    // ResultField, DefaultField and DefaultOperator count from 1. Returns the value of column
    // ResultField of the accepted row (null when the list is empty); null on cancel. A statement
    // the server rejects raises DbError before the form is shown.
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString &OrderField);

    QTableView *DBGrid1 = nullptr;

    void FormShow();
    void B_LocalizaClick() override;
    void DBGrid1DblClick();
    // Title click on grid column `column`: ascending order by that column.
    void DBGrid1TitleClick(int column);
    void cdsMainAfterOpen();

    // Row of the grid that is current (-1 when none).
    int currentRow() const;

protected:
    QTableView *grid() const override { return DBGrid1; }
};

} // namespace cf
