// Server routines on the embedded store and the workstation name rules.

#include "shell/global_library.h"
#include "shell/server_routines.h"
#include "support/test_store.h"

#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

namespace {

// Replaces the environment and the computer name for one test.
class FakeWorkstation {
public:
    // The current source is copied in the initializer, before the body overwrites it. The name is
    // captured by value, so the hooks do not depend on the caller's variables. Variables other
    // than ClientName read as unset.
    FakeWorkstation(std::optional<QString> clientName, QString computer) : m_saved(workstationSource())
    {
        workstationSource().env = [clientName](const char *name) -> std::optional<QString> {
            return qstrcmp(name, "ClientName") == 0 ? clientName : std::nullopt;
        };
        workstationSource().computerName = [computer] { return computer; };
    }
    // Objects that overlap must end in reverse order of creation, which block scope ensures;
    // otherwise an older copy would be overwritten by a fake one.
    ~FakeWorkstation() { workstationSource() = m_saved; }

private:
    WorkstationSource m_saved;
};

} // namespace

// A client name is judged by its trimmed form but returned untrimmed. " ab " has two characters
// left and falls back to the computer name, while " caixa " has five and keeps its blanks. The
// shortest accepted length is four. Console is refused only in that exact case, and a question
// mark or ÿ anywhere also causes the fallback.
TEST(GetNomeEstacao, ClientNameRules)
{
    const QString computer = QStringLiteral("balanca-pc");
    const QString fromComputer = QStringLiteral("BALANCA-PC");
    const struct {
        std::optional<QString> client;
        QString expected;
    } cases[] = {
        {std::nullopt, fromComputer},
        {QString(), fromComputer},
        {QStringLiteral("   "), fromComputer},
        {QStringLiteral("Console"), fromComputer},
        {QStringLiteral(" Console "), fromComputer},
        {QStringLiteral("MS Sans Serif"), fromComputer},
        {QStringLiteral("abc"), fromComputer},
        {QStringLiteral(" ab "), fromComputer},
        {QStringLiteral("cai?xa01"), fromComputer},
        {QStringLiteral("caixa01?"), fromComputer},
        {QStringLiteral("caixaÿ01"), fromComputer},
        {QStringLiteral("caixa01"), QStringLiteral("CAIXA01")},
        {QStringLiteral("console"), QStringLiteral("CONSOLE")},
        {QStringLiteral("abcd"), QStringLiteral("ABCD")},
        // Returned as read: not trimmed, only a-z upper-cased, no length limit.
        {QStringLiteral(" caixa "), QStringLiteral(" CAIXA ")},
        {QStringLiteral("estação-ç"), QStringLiteral("ESTAçãO-ç")},
        {QStringLiteral("terminal-remoto-numero-01"), QStringLiteral("TERMINAL-REMOTO-NUMERO-01")},
    };
    for (const auto &c : cases) {
        // Built and destroyed in each pass, so every row starts from the real source.
        FakeWorkstation ws(c.client, computer);
        EXPECT_EQ(GetNomeEstacao(), c.expected) << qPrintable(c.client.value_or(QStringLiteral("<unset>")));
    }
}

// The variable as the process environment holds it: bytes that are not valid text are garbled.
TEST(GetNomeEstacao, ClientNameThatIsNotTextFromTheEnvironment)
{
    const QByteArray saved = qgetenv("ClientName");
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // needed to restore the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("ClientName");
    WorkstationSource savedSource = workstationSource();
    // Only the computer name is replaced. The environment hook stays as it was, because the
    // reading of the real variable is what this test exercises.
    workstationSource().computerName = [] { return QStringLiteral("balanca-pc"); };
    const struct {
        // In the first row the literal is split after \xFF because a hex escape takes in all hex
        // digits that follow; unsplit, the 01 would become part of it.
        QByteArray raw;
        QString expected;
    } cases[] = {
        {QByteArray("caixa\xFF" "01"), QStringLiteral("BALANCA-PC")},
        {QByteArray("\xFF\xFF\xFF\xFF"), QStringLiteral("BALANCA-PC")},
        {QByteArray("caixa\xC3"), QStringLiteral("BALANCA-PC")},
        {QByteArray("caixa\xC3\xBF" "01"), QStringLiteral("BALANCA-PC")}, // "ÿ" as text
        {QByteArray("caixa01"), QStringLiteral("CAIXA01")},
        {QByteArray("esta\xC3\xA7\xC3\xA3o"), QStringLiteral("ESTAçãO")},
    };
    for (const auto &c : cases) {
        qputenv("ClientName", c.raw);
        EXPECT_EQ(GetNomeEstacao(), c.expected) << c.raw.toHex().toStdString();
    }
    workstationSource() = savedSource;
    if (wasSet) qputenv("ClientName", saved);
    else qunsetenv("ClientName");
}

TEST(GetNomeEstacao, ComputerNameIsCutAtFifteenCharacters)
{
    // The name has 21 characters and the first 15 are ESTACAO-CLASSIF. The cut applies to the
    // computer name only; a client name of 25 characters is returned whole in the rules above.
    FakeWorkstation ws(std::nullopt, QStringLiteral("estacao-classif-final"));
    EXPECT_EQ(GetNomeEstacao(), QStringLiteral("ESTACAO-CLASSIF"));
}

TEST(ServerRoutines, ReadTheSession)
{
    TestStore store;
    EXPECT_EQ(GetUsuario(store.db()), QStringLiteral("TORVA"));
    EXPECT_EQ(GetConfiguracao(store.db(), QStringLiteral("TIPO_SEQUENCIA_ABATE")).toString(), QStringLiteral("E"));
    // An unknown column is an error, unlike a missing row, which gives a null value in the next
    // test.
    EXPECT_THROW(GetConfiguracao(store.db(), QStringLiteral("NO_SUCH_COLUMN")), DbError);
    const QDateTime server = GetDataServidor(store.db());
    EXPECT_TRUE(server.isValid());
    // Two minutes of slack in either direction allow for a slow run and a small difference between
    // the clocks.
    EXPECT_LT(qAbs(server.secsTo(QDateTime::currentDateTime())), 120);
}

TEST(ServerRoutines, ConfigurationOfAnEmptyTableIsNull)
{
    TestStore store(false);
    // With no row left, the column is valid but has no value, so the caller must be ready for null
    // and not for an exception.
    store.exec(QStringLiteral("DELETE FROM TORVA.CONFIG_TORVA"));
    const QVariant v = GetConfiguracao(store.db(), QStringLiteral("TIPO_SEQUENCIA_ABATE"));
    EXPECT_TRUE(v.isNull());
}

TEST(ServerRoutines, CompanySetIsReadBackInTheSameSession)
{
    TestStore store;
    TGlobal_Library lib;
    // Opens a second session on the same store, so the company set through lib can be compared
    // with the one seen by the store's own connection.
    lib.DBXConnection.copySettingsFrom(store.db());
    lib.DBXConnection.open();
    lib.SetEmpresa(12);
    const QVariant empresa = GetEmpresa(lib.DBXConnection);
    // toInt would also convert text or a wider number, so the stored type is checked separately.
    EXPECT_EQ(empresa.typeId(), QMetaType::Int);
    EXPECT_EQ(empresa.toInt(), 12);
    // Another session keeps its own company.
    EXPECT_EQ(GetEmpresa(store.db()).toInt(), 0);
}

TEST(ServerRoutines, ErrorsOnAClosedConnectionPropagate)
{
    // Never opened, so each routine must throw and not return an empty name, a zero company or an
    // invalid time.
    Database closed;
    EXPECT_THROW(GetUsuario(closed), DbError);
    EXPECT_THROW(GetEmpresa(closed), DbError);
    EXPECT_THROW(GetDataServidor(closed), DbError);
}
