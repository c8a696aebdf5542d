// The command sheet: every barcode of the PDF, rendered and decoded back, is exactly its command.

#include "report/command_sheet_gui.h"
#include "station/command_codes.h"
#include "support/test_store.h"
#include "report/report_support.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <set>

using namespace cf;
using cf::test::TestStore;

namespace {

// Every Code 128 symbol on the pages of pdf. The sheet stacks its barcodes one under the other, so
// horizontal strips lower than the gap between two symbols hold at most one each.
std::set<QString> decodeSheet(const QString &pdf, const QString &folder, int *pages = nullptr)
{
    const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
    const auto r = cf::test::runProcess(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"), pdf, prefix});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    std::set<QString> found;
    const QStringList files = QDir(folder).entryList({QStringLiteral("page*.pgm")}, QDir::Files, QDir::Name);
    if (pages) *pages = int(files.size());
    for (const QString &file : files) {
        const QImage page = QImage(QDir(folder).filePath(file)).convertToFormat(QImage::Format_Grayscale8);
        EXPECT_FALSE(page.isNull()) << qPrintable(file);
        const int strip = 100, step = 40;
        for (int y = 0; y + strip <= page.height(); y += step) {
            const QImage part = page.copy(0, y, page.width(), strip);
            ZXing::DecodeHints hints;
            hints.setFormats(ZXing::BarcodeFormat::Code128);
            const auto result = ZXing::ReadBarcode(ZXing::ImageView(part.constBits(), part.width(), part.height(), ZXing::ImageFormat::Lum,
                                                                    int(part.bytesPerLine())), hints);
            if (result.isValid()) found.insert(QString::fromStdString(result.text()));
        }
    }
    return found;
}

std::set<QString> codesOf(const std::vector<SheetCommand> &sheet)
{
    std::set<QString> out;
    for (const SheetCommand &c : sheet) out.insert(c.code);
    return out;
}

} // namespace

// The host program writes the sheet of the store's catalogue; each barcode decodes to its command.
TEST(CommandSheet, HostWritesASheetWhoseBarcodesAreTheCommands)
{
    TestStore store;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("folha.pdf"));
    const auto r = cf::test::runHostOn(store, dir.path(), {QStringLiteral("--command-sheet"), QStringLiteral("--company"), QStringLiteral("1"),
                                                           QStringLiteral("--out"), pdf});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);

    const std::set<QString> expected = codesOf(commandSheet(occurrenceCatalogue(store.db())));
    EXPECT_TRUE(expected.count(QStringLiteral("XALT+F12-HEMATOMA")));
    EXPECT_TRUE(expected.count(QStringLiteral("XALTP")));
    QTemporaryDir pictures;
    EXPECT_EQ(decodeSheet(pdf, pictures.path()), expected);

    const QStringList pages = cf::test::pdfPages(pdf);
    ASSERT_FALSE(pages.isEmpty());
    for (const char *caption : {"Lado A", "Grava e imprime", "Hematoma", "Imprimir etiquetas pendentes", "Fechar a tela"})
        EXPECT_TRUE(pages.join(u'\n').contains(QString::fromUtf8(caption))) << caption;
}

// Catalogue codes a plant may have: long ones still fit the page and scan; a blank inside is
// kept; one the scanner cannot type gets its caption without a barcode instead of a wrong one.
TEST(CommandSheet, CatalogueEdgeCases)
{
    const std::vector<OccurrenceCode> catalogue{
        {QStringLiteral("CONTAMINACAO-GASTRICA-XYZ"), QStringLiteral("Contaminação gástrica")},
        {QStringLiteral("MANCHA ROXA"), QStringLiteral("Mancha roxa")},
        {QStringLiteral("CONTUSÃO"), QStringLiteral("Contusão")},
        {QStringLiteral("SEMDESC"), QString()},
    };
    const std::vector<SheetCommand> sheet = commandSheet(catalogue);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("folha.pdf"));
    writeCommandSheet(sheet, QStringLiteral("Folha de teste"), pdf);

    std::set<QString> expected = codesOf(sheet);
    expected.erase(QStringLiteral("XALT+F12-CONTUSÃO"));
    int pages = 0;
    EXPECT_EQ(decodeSheet(pdf, dir.path(), &pages), expected);
    EXPECT_GE(pages, 2);

    const QString text = cf::test::pdfPages(pdf).join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("Contusão")));
    EXPECT_TRUE(text.contains(QStringLiteral("Sem código de barras")));
    EXPECT_TRUE(text.contains(QStringLiteral("SEMDESC"))) << "an occurrence without description is captioned by its code";
}

// Every code of the sheet is a command the station acts on.
TEST(CommandSheet, EveryStationCodeIsDecodedByTheStation)
{
    for (const SheetCommand &c : stationCommands())
        EXPECT_NE(decodificaComando(c.code), Comando{}) << qPrintable(c.code);
}
