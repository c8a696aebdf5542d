// Test entry point: a QApplication on the offscreen platform for every test executable.

#include "shell/module_settings.h"
#include "support/test_store.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The module enables the host role on the server with the test stores' role password.
    if (cf::test::testBackend() == cf::Backend::PostgreSQL && qEnvironmentVariableIsEmpty("CF_ROLE_PASSWORD"))
        qputenv("CF_ROLE_PASSWORD", cf::test::kRolePassword.toUtf8());
    if (cf::test::testBackend() == cf::Backend::PostgreSQL) cf::moduleSettings().rolePassword = qEnvironmentVariable("CF_ROLE_PASSWORD");
    // The station's journal of each test run stays in a folder of its own.
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("CF_MODULE_DATA")) qputenv("CF_MODULE_DATA", data.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
