#pragma once
// The station screen with its real dialogs, a badge reader at the far end of a pseudo-terminal and
// a label printer that is a FIFO, for tests of what happens while dialogs are open. Modal dialogs
// run their own event loops, so a test is a list of steps: each waits for its condition and then
// acts from the event loop (inside whatever dialog is open), as an operator or a device would.

#include "devices/port_map.h"
#include "dialogs/question_dialog.h"
#include "dialogs/message_dialog.h"
#include "db/dialect.h"
#include "db/query.h"
#include "labels/printer_output.h"
#include "shell/server_routines.h"
#include "station/station_form.h"
#include "support/pty_reader.h"
#include "support/test_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace cf::test {

inline QString lineBadge(int n) { return QStringLiteral("%1%2%3").arg(n, 4, 10, QChar(u'0')).arg(QStringLiteral("20240916")).arg(QChar(n % 2 ? u'A' : u'B')); }

// One thing the test waits for and then does.
struct Step {
    QString what;
    std::function<bool()> ready;
    std::function<void()> act;
};

class LineFixture : public ::testing::Test {
protected:
    TestStore store;
    QTemporaryDir dir;
    PtyReader reader;
    std::unique_ptr<TF_ClassificacaoFinalPesagem> form;
    QByteArray out; // every byte the label printer received
    int printerFd = -1;
    QTimer pump;
    int typing = 0; // codes being typed
    QTemporaryDir moduleData; // the station journal of this test (its input queue is per process run)

    void SetUp() override
    {
        // The station journal of this test alone (pending labels of other runs would be printed by F7).
        m_savedModuleData = qgetenv("CF_MODULE_DATA");
        qputenv("CF_MODULE_DATA", moduleData.path().toUtf8());
        m_savedPorts = portMap();
        m_savedSource = workstationSource();
        m_savedOutput = labelOutputSettings();
        labelOutputSettings().writeTimeoutMs = 2000;
        ASSERT_TRUE(reader.ok());
        const QString fifo = dir.filePath(QStringLiteral("lpt1.fifo"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, reader.slave(), {}});
        portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, fifo, {}});
        workstationSource().env = [](const char *name) -> std::optional<QString> {
            if (qstrcmp(name, "ClientName") == 0) return kStation;
            return std::nullopt;
        };
        store.db().setServerClock([] { return QDateTime(demoDay(), QTime(8, 30)); });
        Query q(store.db(), store.db().dialect().setEmpresa());
        q.setFloat(QStringLiteral("empresa"), 1);
        q.exec();
        readerType(QStringLiteral("S"));
        printerOn();
        pump.setInterval(5);
        QObject::connect(&pump, &QTimer::timeout, [this] { drain(); });
        pump.start();
    }
    void TearDown() override
    {
        pump.stop();
        if (form) form->close();
        form.reset();
        printerOff();
        portMap() = m_savedPorts;
        workstationSource() = m_savedSource;
        labelOutputSettings() = m_savedOutput;
        if (m_savedModuleData.isNull())
            qunsetenv("CF_MODULE_DATA");
        else
            qputenv("CF_MODULE_DATA", m_savedModuleData);
    }

    void readerType(const QString &tipo)
    {
        Query q(store.db(), QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = :T, PORTA_LEITOR = 'COM1', "
                                           "STRING_INICIO_LEITOR = NULL, STRING_FIM_LEITOR = '#', TERMINAL_SEM_PORTA_SERIAL = 0 "
                                           "WHERE ID_PARAMETRO_BALANCA = 1"));
        q.setString(QStringLiteral("T"), tipo);
        q.exec();
    }

    TF_ClassificacaoFinalPesagem &open()
    {
        form.reset(createClassificacaoFinal(store.db()));
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 3000);
        return *form;
    }

    // The printer: a FIFO that someone reads (on) or nobody does (off: opening the port fails).
    void printerOn()
    {
        if (printerFd < 0)
            printerFd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("lpt1.fifo"))).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    void printerOff()
    {
        drain();
        if (printerFd >= 0) ::close(printerFd);
        printerFd = -1;
    }
    void drain()
    {
        if (printerFd < 0) return;
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(printerFd, buf, sizeof buf);
            if (n > 0) out.append(buf, n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
    }
    // Labels printed per slaughter sequence (the layout prints one label per side and part).
    std::map<int, int> labelsBySequence()
    {
        drain();
        std::map<int, int> n;
        static const QRegularExpression re(QStringLiteral("CARCACA (\\d+) - BANDA"));
        for (auto it = re.globalMatch(QString::fromUtf8(out)); it.hasNext();) ++n[it.next().captured(1).toInt()];
        return n;
    }

    int scalar(const QString &sql) { return store.scalar(sql).toInt(); }
    bool classified(int id)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1 AND CLASSIFICADO = 1 "
                                     "AND DATA_CLASSIFICACAO IS NOT NULL").arg(id))
               == 1;
    }
    int weighingOf(int id)
    {
        return scalar(QStringLiteral("SELECT NVL(ID_CARCACA_PESAGEM, 0) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1").arg(id));
    }

    // The dialog open over the screen, if any.
    QWidget *modal() const
    {
        QWidget *m = QApplication::activeModalWidget();
        return m && m != form.get() && m->isVisible() ? m : nullptr;
    }
    template <typename T> T *modalOf() const { return qobject_cast<T *>(modal()); }
    static QString textOf(QWidget *w)
    {
        if (auto *a = qobject_cast<TF_Aviso *>(w)) return a->lblAviso->text();
        if (auto *m = qobject_cast<TF_Mensagem7 *>(w)) return m->lblMensagem->isVisible() ? m->lblMensagem->text() : m->Panel1->text();
        if (auto *b = qobject_cast<QMessageBox *>(w)) return b->text();
        return w ? w->objectName() : QString();
    }
    // A question or message whose text contains part is open.
    std::function<bool()> showing(const QString &part)
    {
        return [this, part] { return modal() && textOf(modal()).contains(part); };
    }
    std::function<bool()> noDialog()
    {
        return [this] { return !modal(); };
    }
    static std::function<bool()> now()
    {
        return [] { return true; };
    }

    // A serial badge as the reader sends it.
    void sendSerial(const QString &text) { ASSERT_TRUE(reader.send(text.toLatin1() + "\r\n")); }
    // Keys as a keyboard-wedge scanner types them, about 10 ms apart, into whatever has the focus;
    // ends with Enter unless told otherwise.
    void scan(const QString &text, bool enter = true, int gapMs = 10)
    {
        auto target = [this] {
            if (QWidget *m = modal()) return m->focusWidget() ? m->focusWidget() : m; // keys go to the open dialog
            QWidget *w = QApplication::focusWidget();
            if (!w) w = modal() ? modal() : form.get();
            return w;
        };
        // The steps wait while a code is typed: a scanner does not pause halfway for the next one.
        ++typing;
        for (const QChar ch : text) {
            QTest::keyClick(target(), ch.toLatin1());
            QTest::qWait(gapMs);
        }
        --typing;
        if (enter) QTest::keyClick(target(), Qt::Key_Return);
    }
    // A person's key on the open dialog (its focused button).
    void press(Qt::Key key)
    {
        QWidget *m = modal();
        if (!m) return;
        QWidget *w = m->focusWidget(); // the dialog's focused button
        if (qEnvironmentVariableIsSet("CF_TEST_STEPS"))
            std::fprintf(stderr, "key %d to %s in %s\n", int(key), w ? qPrintable(w->objectName()) : "-", qPrintable(m->objectName()));
        QTest::keyClick(w ? w : m, key);
    }
    void clickYes() { if (auto *a = modalOf<TF_Aviso>()) a->btnSim->click(); }
    void clickNo() { if (auto *a = modalOf<TF_Aviso>()) a->btnNao->click(); }

    // Runs the steps in order, each acting from the event loop once its condition holds. False
    // (with the step that never came) when the whole run takes longer than timeoutMs.
    bool run(std::vector<Step> steps, int timeoutMs = 30000)
    {
        size_t next = 0;
        bool acting = false;
        QTimer tick;
        tick.setInterval(5);
        QElapsedTimer clock;
        clock.start();
        bool late = false;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Dialogs run their own loops: the time limit is watched from here.
            if (!late && clock.elapsed() > timeoutMs) {
                late = true;
                ADD_FAILURE() << "waiting for: " << (next < steps.size() ? steps[next].what.toStdString() : std::string("the last act"))
                              << (modal() ? " | dialog open: " + textOf(modal()).toStdString() : std::string());
                next = steps.size();
            }
            if (late) {
                if (auto *d = qobject_cast<QDialog *>(modal())) d->reject();
                return;
            }
            if (acting || typing > 0 || next >= steps.size() || !steps[next].ready()) return;
            std::function<void()> act = steps[next].act;
            if (qEnvironmentVariableIsSet("CF_TEST_STEPS")) std::fprintf(stderr, "step: %s\n", qPrintable(steps[next].what));
            ++next;
            if (!act) return;
            acting = true;
            // Acts run from a fresh turn of the loop: one that opens a dialog does not stop the ticks.
            QTimer::singleShot(0, [&acting, act] {
                acting = false;
                act();
            });
        });
        tick.start();
        const bool ok = QTest::qWaitFor([&] { return next >= steps.size() && !acting; }, timeoutMs + 10000);
        tick.stop();
        return ok && !late;
    }

private:
    QByteArray m_savedModuleData;
    PortMap m_savedPorts;
    WorkstationSource m_savedSource;
    LabelOutputSettings m_savedOutput;
};

} // namespace cf::test
