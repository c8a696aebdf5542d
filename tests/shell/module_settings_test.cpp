// The module's own settings file: role password safety, port map, code page, location.

#include "db/errors.h"
#include "shell/module_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cf;

namespace {

const QString kSecret = QStringLiteral("s3cr3t-R0le");

// Each test gets its own folder and settings path. CF_ROLE_PASSWORD is cleared before and after
// each test, because it overrides the file's password and would hide what the file gives.
class ModuleSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;

    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("module.ini"));
        qunsetenv("CF_ROLE_PASSWORD");
    }
    void TearDown() override { qunsetenv("CF_ROLE_PASSWORD"); }
    void write(const QString &text, QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        // The mode is set explicitly after writing, so the umask of the test run does not decide
        // it.
        ASSERT_TRUE(f.setPermissions(perms));
    }
};

} // namespace

TEST_F(ModuleSettingsTest, MissingFileGivesTheDefaults)
{
    const ModuleSettings s = loadModuleSettings(dir.filePath(QStringLiteral("none.ini")));
    // An empty path is how a caller learns that no file was read; a missing file is not an error.
    EXPECT_TRUE(s.filePath.isEmpty());
    EXPECT_TRUE(s.rolePassword.isEmpty());
    EXPECT_EQ(s.ansiCodePage, QStringLiteral("windows-1252"));
    EXPECT_EQ(s.ports.resolve(QStringLiteral("COM1"))->path, QStringLiteral("/dev/ttyS0"));
}

TEST_F(ModuleSettingsTest, RolePasswordOnlyFromAPrivateFile)
{
    // With a password in the file, one right for group or others is enough to refuse it, even if
    // it is not a read right: 0602 lets others write only. The mode is shown in octal, so read and
    // write for the owner plus read for group and others is 0644.
    const struct {
        QFile::Permissions perms;
        const char *shownMode; // nullptr: accepted
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, nullptr},
        {QFile::ReadOwner, nullptr},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther, "0644"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, "0640"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther, "0602"},
    };
    for (const auto &c : cases) {
        write(QStringLiteral("[module]\nrole_password=%1\n").arg(kSecret), c.perms);
        if (!c.shownMode) {
            EXPECT_EQ(loadModuleSettings(path).rolePassword, kSecret);
            continue;
        }
        try {
            loadModuleSettings(path);
            // Records the failure without leaving the loop, so the remaining modes are still
            // tried.
            ADD_FAILURE() << "accepted mode " << c.shownMode;
        } catch (const Error &e) {
            // The message must let the operator act on it alone: which file, its present mode and
            // the command that mends it, but not the password.
            EXPECT_TRUE(e.message().contains(path)) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.shownMode))) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String("chmod 600"))) << e.what();
            EXPECT_FALSE(e.message().contains(kSecret)) << e.what();
        }
    }
    // Without the password the same open file is fine.
    write(QStringLiteral("[module]\nsound_file=/tmp/erro.wav\n"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_EQ(loadModuleSettings(path).soundFile, QStringLiteral("/tmp/erro.wav"));
}

TEST_F(ModuleSettingsTest, EnvironmentPasswordWins)
{
    write(QStringLiteral("[module]\nrole_password=from-file\n"));
    qputenv("CF_ROLE_PASSWORD", kSecret.toUtf8());
    const ModuleSettings s = loadModuleSettings(path);
    EXPECT_EQ(s.rolePassword, kSecret);
    // Tells callers where the password came from, since the value alone does not show it.
    EXPECT_TRUE(s.rolePasswordFromEnvironment);
}

TEST_F(ModuleSettingsTest, PortsOverTheDefaultsAndBadEntriesAreReported)
{
    // Port names are matched without regard to case, so prn is found as PRN, and a target starting
    // with "cups:" yields a queue instead of a path.
    write(QStringLiteral("; station ports\n[ports]\nprn = /tmp/printer\nLPT2=cups:zebra_01\nCOM1=relative/path\n"
                         "bad name=/tmp/x\n[module]\nansi_code_page=CP1252\nerror_log_days=7\n"));
    const ModuleSettings s = loadModuleSettings(path);
    EXPECT_EQ(s.ports.resolve(QStringLiteral("PRN"))->path, QStringLiteral("/tmp/printer"));
    EXPECT_EQ(s.ports.resolve(QStringLiteral("LPT2"))->queue, QStringLiteral("zebra_01"));
    // The relative path is refused, so COM1 keeps its built-in target. That entry and the name
    // with a blank in it make the two warnings; the rest of the file still counts.
    EXPECT_EQ(s.ports.resolve(QStringLiteral("COM1"))->path, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(s.warnings.size(), 2);
    EXPECT_EQ(s.ansiCodePage, QStringLiteral("CP1252"));
    EXPECT_EQ(s.errorLogDays, 7);

    // The port map is shared by the whole process, so a copy is kept to leave other tests
    // unaffected.
    const PortMap saved = portMap();
    applyModuleSettings(s);
    EXPECT_EQ(portMap().resolve(QStringLiteral("PRN"))->path, QStringLiteral("/tmp/printer"));
    applyModuleSettings(ModuleSettings{});
    // Restored last, because applyModuleSettings writes to the same map.
    portMap() = saved;
}

TEST_F(ModuleSettingsTest, ErrorLogDaysNeedAWholeNumber)
{
    // Zero is a valid number of days here. A negative, a fraction or text falls back to 30 with
    // one warning; "7.5" is not cut down to 7.
    const struct {
        const char *value;
        int days;
        bool warned;
    } cases[] = {{"0", 0, false}, {"90", 90, false}, {"-1", 30, true}, {"a week", 30, true}, {"7.5", 30, true}};
    for (const auto &c : cases) {
        write(QStringLiteral("[module]\nerror_log_days=%1\n").arg(QLatin1String(c.value)));
        const ModuleSettings s = loadModuleSettings(path);
        EXPECT_EQ(s.errorLogDays, c.days) << c.value;
        EXPECT_EQ(s.warnings.size(), c.warned ? 1 : 0) << c.value;
    }
}

// A bound of 0 would be no bound at all: refused like a value that is not a number.
TEST_F(ModuleSettingsTest, LockWaitNeedsMillisecondsAboveZero)
{
    // An empty value counts as not given and takes the default silently, while "0" takes the same
    // default with a warning. "3 s" is not read as 3, nor "2.5" as 2.
    const struct {
        const char *value;
        int ms;
        bool warned;
    } cases[] = {{"1500", 1500, false}, {"", kDefaultLockWaitMs, false}, {"0", kDefaultLockWaitMs, true},
                 {"-5", kDefaultLockWaitMs, true}, {"3 s", kDefaultLockWaitMs, true}, {"2.5", kDefaultLockWaitMs, true}};
    for (const auto &c : cases) {
        write(QStringLiteral("[module]\nlock_wait_ms=%1\n").arg(QLatin1String(c.value)));
        const ModuleSettings s = loadModuleSettings(path);
        EXPECT_EQ(s.lockWaitMs, c.ms) << c.value;
        EXPECT_EQ(s.warnings.size(), c.warned ? 1 : 0) << c.value;
    }
}

TEST_F(ModuleSettingsTest, UnknownCodePageIsRefused)
{
    write(QStringLiteral("[module]\nansi_code_page=klingon\n"));
    // Unlike a bad port, day count or lock wait, which only warn and fall back, an unknown code
    // page stops the loading.
    EXPECT_THROW(loadModuleSettings(path), Error);
}

TEST(ModuleSettingsPath, EnvironmentThenXdg)
{
    // Kept so that the variables can be put back at the end; a null value means the variable was
    // not set.
    const QByteArray savedPath = qgetenv("CF_MODULE_SETTINGS"), savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("CF_MODULE_SETTINGS", "/etc/cf/module.ini");
    EXPECT_EQ(moduleSettingsPath(), QStringLiteral("/etc/cf/module.ini"));
    // Has to go first, as it takes precedence over the XDG folder.
    qunsetenv("CF_MODULE_SETTINGS");
    qputenv("XDG_CONFIG_HOME", "/home/op/.cfg");
    EXPECT_EQ(moduleSettingsPath(), QStringLiteral("/home/op/.cfg/classificacao-final/module.ini"));
    // A variable that was unset is removed again rather than set to empty, which is a different
    // state.
    savedPath.isNull() ? qunsetenv("CF_MODULE_SETTINGS") : qputenv("CF_MODULE_SETTINGS", savedPath);
    savedXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedXdg);
}
