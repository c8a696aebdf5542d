// The station's documents: Ctrl+P writes the command sheet, Ctrl+R and the scanned XALTR the report
// of the slaughter date on screen; each is written to the module's data folder and opened.

#include "station/station_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace cf;
using namespace cf::test;

namespace {

// Stands in for the station screen at its one link to the desktop: the override keeps each path
// and starts no viewer, so a test can read the written files in the order they were handed over.
class DocumentScreen : public TF_ClassificacaoFinalPesagem {
public:
    using TF_ClassificacaoFinalPesagem::TF_ClassificacaoFinalPesagem;
    QStringList opened;
    bool viewer = true; // a PDF viewer takes the document

protected:
    // The return value steers the screen. On true it shows nothing more; on false it tells the
    // operator where the file is.
    bool AbreDocumento(const QString &path) override
    {
        opened << path;
        return viewer;
    }
};

// A key as a person presses it: to the control that has the focus.
void press(QWidget &screen, Qt::Key key, Qt::KeyboardModifiers mods)
{
    // QTest::keyClick delivers to the widget it is given, so the focused control is looked up at
    // each press. The screen itself takes the key when nothing has the focus.
    QTest::keyClick(screen.focusWidget() ? screen.focusWidget() : &screen, key, mods);
}

// The "-" argument sends pdftotext's text to standard output. If the tool cannot start, the result
// is an empty string, so the caller's search for a phrase fails instead of hanging.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Points CF_MODULE_DATA at a temporary folder for each test, so documents land there and the
// variable is put back afterwards.
class StationDocuments : public StationFixture {
protected:
    QTemporaryDir data;
    // Read while the fixture is constructed, which is before SetUp replaces the variable.
    QByteArray savedData = qgetenv("CF_MODULE_DATA");
    void SetUp() override
    {
        StationFixture::SetUp();
        qputenv("CF_MODULE_DATA", data.path().toUtf8());
    }
    void TearDown() override
    {
        StationFixture::TearDown();
        // qgetenv gives a null array for an unset variable and a merely empty one for a variable
        // set to nothing, so isNull restores either state exactly.
        if (savedData.isNull()) qunsetenv("CF_MODULE_DATA");
        else qputenv("CF_MODULE_DATA", savedData);
    }
    // The fixture's form owns the screen. The reference keeps the derived type, for opened and
    // viewer, and is valid until form is reset.
    DocumentScreen &openDocuments()
    {
        auto *screen = new DocumentScreen(store.db(), dialogs);
        form.reset(screen);
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 2000);
        return *screen;
    }
};

} // namespace

TEST_F(StationDocuments, KeysAndTheScannedCommandWriteAndOpenTheDocuments)
{
    DocumentScreen &s = openDocuments();
    const QString folder = QDir(data.path()).filePath(QStringLiteral("documentos"));

    press(s, Qt::Key_P, Qt::ControlModifier);
    // The key is handled before press returns, so no wait is needed. The assertion stops the test
    // before opened[0] is read from an empty list.
    ASSERT_EQ(s.opened.size(), 1);
    EXPECT_EQ(s.opened[0], QDir(folder).filePath(QStringLiteral("folha-comandos.pdf")));
    EXPECT_TRUE(pdfText(s.opened[0]).contains(QStringLiteral("Lado A")));

    press(s, Qt::Key_R, Qt::ControlModifier);
    ASSERT_EQ(s.opened.size(), 2);
    EXPECT_EQ(s.opened[1], QDir(folder).filePath(QStringLiteral("relatorio-2024-09-16.pdf")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("relatorio-2024-09-16-resumo.csv"))));

    // The report follows the slaughter date on screen; XALTR comes from the scanner into the badge field.
    s.logic().setDataAbate(QDateTime(QDate(2024, 9, 15), QTime()));
    s.EditCracha->setFocus();
    QTest::keyClicks(s.EditCracha, QStringLiteral("XALTR"));
    QTest::keyClick(s.EditCracha, Qt::Key_Return);
    // The count is cumulative: Ctrl+P, Ctrl+R and now XALTR make 3. Unlike the shortcuts, the
    // scanned command is given time to be handled after Return.
    QTRY_COMPARE_WITH_TIMEOUT(s.opened.size(), 3, 10000);
    // The date set above appears in two forms: 2024-09-15 in the file name and 15/09/2024 inside
    // the report.
    EXPECT_EQ(s.opened[2], QDir(folder).filePath(QStringLiteral("relatorio-2024-09-15.pdf")));
    EXPECT_TRUE(pdfText(s.opened[2]).contains(QStringLiteral("Resumo do dia 15/09/2024")));
    EXPECT_TRUE(s.EditCracha->text().isEmpty()) << "the command never reaches the badge field";
    EXPECT_TRUE(dialogs.shown.empty()) << qPrintable(dialogs.texts().join(u'\n'));
}

TEST_F(StationDocuments, AFolderThatCannotBeWrittenIsShown)
{
    DocumentScreen &s = openDocuments();
    // A file where the documents' folder should be.
    QFile blocker(QDir(data.path()).filePath(QStringLiteral("documentos")));
    // A plain file with the folder's name keeps the folder from being created, so the report has
    // nowhere to go.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    press(s, Qt::Key_R, Qt::ControlModifier);
    // A failed write must stop before AbreDocumento; otherwise the operator would be sent to a
    // document that does not exist.
    EXPECT_TRUE(s.opened.isEmpty());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_TRUE(dialogs.texts().join(u'\n').contains(QStringLiteral("documentos"))) << qPrintable(dialogs.texts().join(u'\n'));
}

// Without a PDF viewer nothing opens the document: the operator is told where each one is.
TEST_F(StationDocuments, WithoutAViewerTheFileIsNamed)
{
    DocumentScreen &s = openDocuments();
    s.viewer = false;
    const QString folder = QDir(data.path()).filePath(QStringLiteral("documentos"));
    const struct {
        const char *how;
        std::function<void()> ask;
        QString file;
    } cases[] = {
        {"Ctrl+P", [&] { press(s, Qt::Key_P, Qt::ControlModifier); }, QStringLiteral("folha-comandos.pdf")},
        {"Ctrl+R", [&] { press(s, Qt::Key_R, Qt::ControlModifier); }, QStringLiteral("relatorio-2024-09-16.pdf")},
        {"XALTR",
         [&] {
             s.EditCracha->setFocus();
             QTest::keyClicks(s.EditCracha, QStringLiteral("XALTR"));
             QTest::keyClick(s.EditCracha, Qt::Key_Return);
         },
         QStringLiteral("relatorio-2024-09-16.pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Cleared for each case, so the wait for exactly one dialog counts this case's notice and
        // not an earlier one.
        dialogs.clear();
        c.ask();
        QTRY_COMPARE_WITH_TIMEOUT(int(dialogs.shown.size()), 1, 10000);
        EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("notice"));
        EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("Documento gravado"));
        // Only the end of the text is compared, which leaves the wording before the path free. The
        // path is expected with the platform's own separators.
        EXPECT_TRUE(dialogs.shown[0].text.endsWith(QDir::toNativeSeparators(QDir(folder).filePath(c.file))))
            << qPrintable(dialogs.shown[0].text);
    }
}
