#pragma once
// A station screen on a fresh demo store: workstation ESTACAO01, company 1, server day 2024-09-16.

#include "db/dialect.h"
#include "db/query.h"
#include "devices/port_map.h"
#include "shell/server_routines.h"
#include "station/station_form.h"
#include "support/scripted_dialogs.h"
#include "support/test_store.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace cf::test {

inline QString badge(int n, QChar side) { return QStringLiteral("%1%2").arg(n, 4, 10, QChar(u'0')).arg(QStringLiteral("20240916")) + side; }

class StationFixture : public ::testing::Test {
protected:
    TestStore store;
    ScriptedDialogs dialogs;
    std::unique_ptr<TF_ClassificacaoFinalPesagem> form;
    WorkstationSource savedSource = workstationSource();
    PortMap savedPorts = portMap();
    QTemporaryDir printers; // label printer ports are files here
    QTemporaryDir moduleData; // the station journal of this test
    QByteArray savedModuleData = qgetenv("CF_MODULE_DATA");

    void SetUp() override
    {
        qputenv("CF_MODULE_DATA", moduleData.path().toUtf8());
        // Printer ports print into files (made here: the station never creates a printer target); the
        // serial ports keep their devices.
        for (const QString &port : {QStringLiteral("PRN"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3")}) {
            (void)QFile(printerFile(port)).open(QIODevice::WriteOnly);
            portMap().set(port, {PortTarget::Kind::Device, printerFile(port), {}});
        }
        workstationSource().env = [](const char *name) -> std::optional<QString> {
            if (qstrcmp(name, "ClientName") == 0) return kStation;
            return std::nullopt;
        };
        store.db().setServerClock([] { return QDateTime(demoDay(), QTime(8, 30)); });
        setEmpresa(store.db(), 1);
        // A keyboard-wedge reader on a terminal with a serial port, unless a test says otherwise.
        store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TERMINAL_SEM_PORTA_SERIAL = 0 WHERE ESTACAO = 'ESTACAO01'"));
    }
    void TearDown() override
    {
        if (form) form->close();
        form.reset();
        workstationSource() = savedSource;
        portMap() = savedPorts;
        qputenv("CF_MODULE_DATA", savedModuleData);
    }

    QString printerFile(const QString &port) const { return printers.filePath(port.toLower() + QStringLiteral(".out")); }
    // What a printer port received since the last call (its file is emptied).
    QByteArray printed(const QString &port)
    {
        QFile f(printerFile(port));
        if (!f.open(QIODevice::ReadWrite)) return {};
        const QByteArray out = f.readAll();
        f.resize(0);
        return out;
    }

    static void setEmpresa(Database &db, double empresa)
    {
        Query q(db, db.dialect().setEmpresa());
        q.setFloat(QStringLiteral("empresa"), empresa);
        q.exec();
    }

    TF_ClassificacaoFinalPesagem &open()
    {
        form = std::make_unique<TF_ClassificacaoFinalPesagem>(store.db(), dialogs);
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 2000);
        return *form;
    }
    ClassificacaoFinal &logic() { return form->logic(); }

    // Types a badge into the field and presses Enter, as a keyboard-wedge reader does.
    void typeBadge(const QString &text, int delayMs = 2)
    {
        form->EditCracha->setFocus();
        QTest::keyClicks(form->EditCracha, text, Qt::NoModifier, delayMs);
        QTest::keyClick(form->EditCracha, Qt::Key_Return);
    }

    QVariant registro(int id, const QString &column)
    {
        return store.scalar(QStringLiteral("SELECT %1 FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %2").arg(column).arg(id));
    }
    void markPrintedUpTo(int seq)
    {
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1 WHERE CODIGO_EMPRESA = 1 AND SEQUENCIA_ABATE <= %1")
                       .arg(seq));
    }
};

} // namespace cf::test
