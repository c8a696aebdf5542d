#pragma once
// A small product table in a fresh store for the lookup form tests, and a helper that runs a
// body while a lookup's modal loop is running.

#include "dialogs/lookup_dataset.h"
#include "support/test_store.h"

#include <QDialog>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace cf::test {

class LookupStore {
public:
    LookupStore() : store(false)
    {
        if (store.backend() == Backend::PostgreSQL) {
            store.execAsOwner(QStringLiteral("CREATE TABLE TORVA.PESQ_PRODUTO (CODIGO NUMERIC(6) PRIMARY KEY, NOME VARCHAR(60), "
                                             "ATIVO NUMERIC(1))"));
            store.execAsOwner(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON TORVA.PESQ_PRODUTO TO TORVA_USER"));
        } else {
            store.exec(QStringLiteral("CREATE TABLE TORVA.PESQ_PRODUTO (CODIGO NUMBER(6) PRIMARY KEY, NOME VARCHAR2(60), "
                                      "ATIVO NUMBER(1))"));
        }
        const char *rows[] = {
            "1, 'Picanha', 1",         "2, 'Alcatra', 1", "3, 'Contrafilé', 1",
            "4, 'Fraldinha', 0",       "5, 'Maminha', 0", "6, 'D''Angelo', 1",
            "7, 'picanha fatiada', 1", "8, 'Cupim', 0",   "9, 'Peça''; DROP TABLE TORVA.PESQ_PRODUTO; --', 1",
        };
        for (const char *r : rows)
            store.exec(QStringLiteral("INSERT INTO TORVA.PESQ_PRODUTO VALUES (%1)").arg(QString::fromUtf8(r)));
    }
    Database &db() { return store.db(); }
    int productCount() { return store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA.PESQ_PRODUTO")).toInt(); }

    TestStore store;
};

// Runs body once the form's modal loop runs; cancels the form afterwards when body left it open.
// The timer dies with this call, so a lookup that ends before its loop starts never runs body.
template <typename Open> auto whileOpen(QDialog &form, const std::function<void()> &body, Open &&open)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &form, [&] {
        try {
            body();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "error while the lookup was open: " << e.what();
        }
        if (form.isVisible()) form.reject();
    });
    timer.start(0);
    return open();
}

// Integer values of one column of the data set, in its order.
inline QList<int> codes(const LookupDataSet &cds, const QString &column = QStringLiteral("CODIGO"))
{
    QList<int> out;
    const int c = cds.fieldIndex(column);
    for (int r = 0; r < cds.recordCount(); ++r) out << cds.value(r, c).toInt();
    return out;
}

inline QSet<int> codeSet(const LookupDataSet &cds)
{
    const QList<int> l = codes(cds);
    return QSet<int>(l.begin(), l.end());
}

} // namespace cf::test
