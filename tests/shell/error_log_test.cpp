// The module's error log: one line per entry, day files kept for the configured days, never a
// password; device losses and reopenings of the reader written by the reopening itself.

#include "devices/com_port.h"
#include "devices/port_map.h"
#include "devices/port_reconnect.h"
#include "shell/ansi_text.h"
#include "shell/error_log.h"
#include "shell/global_library.h"
#include "shell/module_settings.h"
#include "shell/server_routines.h"
#include "support/pty_reader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace cf;

namespace {

// A fixed day, so that file names and the limits of the kept days can be written out in the tests:
// its file is Erros_261215.txt.
const QDate kDay(2026, 12, 15);

// Redirects the log to a temporary folder with a fixed station name and clock. These are settings
// of the whole process, so their old values are copied when the fixture is built, before SetUp
// changes them, and put back in TearDown.
class ErrorLogTest : public ::testing::Test {
protected:
    QTemporaryDir data;
    QByteArray savedData = qgetenv("CF_MODULE_DATA");
    WorkstationSource savedSource = workstationSource();
    ModuleSettings savedSettings = moduleSettings();
    QDateTime now{kDay, QTime(8, 15, 2)};

    void SetUp() override
    {
        qputenv("CF_MODULE_DATA", QFile::encodeName(data.path()));
        // The name is given in lower case and the expected lines have ESTACAO01, so the log is
        // also checked for writing it in capitals.
        workstationSource().env = [](const char *name) -> std::optional<QString> {
            if (qstrcmp(name, "ClientName") == 0) return QStringLiteral("estacao01");
            return std::nullopt;
        };
        // The clock reads the member on each call, so a test moves time by assigning to now. It
        // holds a pointer to this fixture and must be removed before the fixture goes.
        setErrorLogClock([this] { return now; });
    }
    void TearDown() override
    {
        setErrorLogClock({});
        moduleSettings() = savedSettings;
        workstationSource() = savedSource;
        // A null array means the variable was not set; it is then removed again instead of being
        // left behind with an empty value.
        savedData.isNull() ? qunsetenv("CF_MODULE_DATA") : qputenv("CF_MODULE_DATA", savedData);
    }
    // Returns the raw bytes, or an empty array if the file cannot be opened, so a missing day file
    // and an empty one look the same to the tests.
    QByteArray file(const QDate &day) const
    {
        QFile f(errorLogFile(errorLogFolder(), day));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString text(const QDate &day) const { return decodeAnsi(file(day), QStringLiteral("windows-1252")); }
};

} // namespace

TEST_F(ErrorLogTest, OneLinePerEntryInTheDataFolder)
{
    EXPECT_EQ(errorLogFolder(), QDir(data.path()).filePath(QStringLiteral("LogPDV")));
    const struct {
        const char *what, *reason, *badge, *line;
    } cases[] = {
        {"Message", "Crachá inexistente ou Já foi Lido ! ", "000120261215A",
         "15/12/2026 08:15:02 - ESTACAO01 - 000120261215A - Message: Crachá inexistente ou Já foi Lido !"},
        // The dialogs' line breaks and a badge with its reader's CR LF stay on one line.
        {"Message", "\rUsuário sem permissão para digitação manual de Crachá! \rVerifique", " 0002\r\n",
         "15/12/2026 08:15:02 - ESTACAO01 - 0002 - Message: Usuário sem permissão para digitação manual de Crachá! Verifique"},
        {"Reader lost", "COM1 (/dev/ttyUSB0): Resource temporarily unavailable", "",
         "15/12/2026 08:15:02 - ESTACAO01 - - - Reader lost: COM1 (/dev/ttyUSB0): Resource temporarily unavailable"},
        // Marker words of the activity log mean nothing here: the entry keeps its time.
        {"Warning", "FIM DO TURNO", "", "15/12/2026 08:15:02 - ESTACAO01 - - - Warning: FIM DO TURNO"},
    };
    // The lines are collected and compared with the whole file once, which also catches extra
    // lines and a wrong order.
    QString expected;
    for (const auto &c : cases) {
        logError(QString::fromUtf8(c.what), QString::fromUtf8(c.reason), QString::fromUtf8(c.badge));
        expected += QString::fromUtf8(c.line) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(text(kDay), expected);
    // The code page of the activity log.
    EXPECT_TRUE(file(kDay).contains("Crach\xE1"));
    EXPECT_EQ(QFileInfo(errorLogFile(errorLogFolder(), kDay)).fileName(), QStringLiteral("Erros_261215.txt"));
}

TEST_F(ErrorLogTest, NoPasswordReachesTheLog)
{
    TGlobal_Library lib;
    TGlobal_Library *saved = Global_Library;
    // The login password is taken from the global library, so a local one stands in for it. The
    // old pointer must be back before lib goes out of scope.
    Global_Library = &lib;
    lib.DBXConnection.setPassword(QStringLiteral("conn-Secret9"));
    moduleSettings().rolePassword = QStringLiteral("r0le-Secret");
    // Holds both passwords in the reason and the login one again as the badge, so every part of
    // the entry has to be masked.
    logError(QStringLiteral("Error"), QStringLiteral("SET ROLE TORVA_USER IDENTIFIED BY r0le-Secret failed; login conn-Secret9"),
             QStringLiteral("conn-Secret9"));
    Global_Library = saved;
    const QString t = text(kDay);
    EXPECT_FALSE(t.contains(QLatin1String("Secret"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QLatin1String("IDENTIFIED BY *** failed; login ***"))) << t.toStdString();
}

TEST_F(ErrorLogTest, DayFilesOlderThanTheKeptDaysGo)
{
    const QString folder = errorLogFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names = {QStringLiteral("Erros_261215.txt"), QStringLiteral("Erros_261214.txt"), QStringLiteral("Erros_261116.txt"),
                               QStringLiteral("Erros_261115.txt"), QStringLiteral("Erros_251231.txt"),
                               // Not the error log's: left alone.
                               QStringLiteral("Notificacoes_201231.txt"), QStringLiteral("Erros_old.txt"), QStringLiteral("Erros_991399.txt")};
    // Creates all the files again before pruning, so no case depends on what an earlier one
    // deleted. The result is sorted by name, and the expected lists must be in that order too.
    const auto remaining = [&](int days) {
        for (const QString &n : names) {
            QFile f(QDir(folder).filePath(n));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        pruneErrorLog(folder, kDay, days);
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    };
    // The number of days includes today. With 30, the oldest day kept is 29 days before 15/12, so
    // 261116 stays and 261115 goes; with 1 only today's file stays; 0 deletes nothing.
    // Erros_991399 has no valid month or day and is left alone.
    const struct {
        int days;
        QStringList kept;
    } cases[] = {
        {30, {"Erros_261116.txt", "Erros_261214.txt", "Erros_261215.txt", "Erros_991399.txt", "Erros_old.txt", "Notificacoes_201231.txt"}},
        {1, {"Erros_261215.txt", "Erros_991399.txt", "Erros_old.txt", "Notificacoes_201231.txt"}},
        {0, {"Erros_251231.txt", "Erros_261115.txt", "Erros_261116.txt", "Erros_261214.txt", "Erros_261215.txt", "Erros_991399.txt",
             "Erros_old.txt", "Notificacoes_201231.txt"}},
    };
    for (const auto &c : cases) EXPECT_EQ(remaining(c.days), c.kept) << c.days;
}

TEST_F(ErrorLogTest, TheFirstEntryOfADayPrunes)
{
    moduleSettings().errorLogDays = 2;
    // Writes on 15, 16 and 17 December with two days kept. The entry of the 17th must delete the
    // file of the 15th, without any direct call to pruneErrorLog.
    for (int d = 0; d < 3; ++d) {
        now = QDateTime(kDay.addDays(d), QTime(6, 0));
        logError(QStringLiteral("Message"), QStringLiteral("day %1").arg(d));
    }
    EXPECT_TRUE(file(kDay).isEmpty());
    EXPECT_FALSE(file(kDay.addDays(1)).isEmpty());
    EXPECT_FALSE(file(kDay.addDays(2)).isEmpty());
}

TEST_F(ErrorLogTest, ALogThatCannotBeWrittenIsDroppedQuietly)
{
    // The data folder is a file: nothing can be created under it.
    QFile blocker(data.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("CF_MODULE_DATA", QFile::encodeName(blocker.fileName()));
    EXPECT_NO_THROW(logError(QStringLiteral("Message"), QStringLiteral("lost")));
}

TEST_F(ErrorLogTest, AReaderLostAndReopenedIsLogged)
{
    const PortMap savedMap = portMap();
    // The port is mapped to a symbolic link, because a new pseudo-terminal may get another path.
    // Pointing the link at it plays the same reader plugged in again.
    const QString link = data.filePath(QStringLiteral("reader"));
    portMap().set(QStringLiteral("COM4"), {PortTarget::Kind::Device, link, {}});
    auto reader = std::make_unique<cf::test::PtyReader>();
    ASSERT_TRUE(reader->ok());
    ASSERT_TRUE(QFile::link(reader->slave(), link));
    ComPort port;
    port.setPort(QStringLiteral("COM4"));
    PortReconnect reconnect(&port);
    reconnect.setInterval(50);
    QSignalSpy lost(&reconnect, &PortReconnect::lost), restored(&reconnect, &PortReconnect::restored);
    port.open();

    // The link goes first, so that attempts to reopen find nothing until the new reader is linked.
    QFile::remove(link);
    reader->unplug();
    // Runs the event loop until the signal arrives. The loss must be noticed before the new reader
    // is linked, or the two steps could not be told apart.
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
    reader = std::make_unique<cf::test::PtyReader>();
    ASSERT_TRUE(QFile::link(reader->slave(), link));
    QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 10000);
    port.close();
    portMap() = savedMap;

    const QStringList lines = text(kDay).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Exactly two lines: the attempts that failed while the link was missing must leave no entry.
    ASSERT_EQ(lines.size(), 2) << text(kDay).toStdString();
    // Only the start is compared, because the reason after it comes from the system. The reopening
    // has no reason, so its line is compared whole.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("15/12/2026 08:15:02 - ESTACAO01 - - - Reader lost: COM4 (%1)").arg(link)))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("15/12/2026 08:15:02 - ESTACAO01 - - - Reader reopened: COM4 (%1)").arg(link));
}
