// The label class: printer selection, record layouts formatted on the database, template
// layouts, the printed marks. Output goes to port files and FIFOs of a real store.

#include "labels/record_layout_printer.h"
#include "labels/label_fixture.h"
#include "labels/printing_gui.h"
#include "shell/module_settings.h"

#ifdef CF_HAVE_CUPS
#include "labels/cups_scheduler.h"
#endif

#include <QFileInfo>
#include <QPrinter>

#include <QTemporaryDir>

using namespace cf;
using namespace cf::test;

namespace {

// Data statement of the record layouts: one row per part of carcass 1's badge.
const QString kPartes = QStringLiteral(
    "SELECT R.CRACHA, R.SEQUENCIA_ABATE, L.NUMERO_LOTE, W.PESO1, P.ORIGEM, P.PECA\n"
    "  FROM TORVA_PEC.REGISTRO_ABATE R\n"
    "  JOIN TORVA_PEC.LOTE_ABATE L ON L.ID_LOTE_ABATE = R.ID_LOTE_ABATE\n"
    "  JOIN TORVA_PEC.CARCACA_PESAGEM W ON W.ID_CARCACA_PESAGEM = 10000 + R.SEQUENCIA_ABATE\n"
    " CROSS JOIN (SELECT 1 ORIGEM, 'TRASEIRO' PECA FROM DUAL UNION ALL SELECT 2, 'PONTA' FROM DUAL\n"
    "             UNION ALL SELECT 3, 'DIANTEIRO' FROM DUAL) P\n"
    " WHERE SUBSTR(R.CRACHA, 1, 4) = SUBSTR(:CRACHA, 1, 4)\n"
    "   AND R.DATA_ABATE = :DATA_ABATE\n"
    "   AND R.CODIGO_EMPRESA = :EMPRESA\n"
    " ORDER BY P.ORIGEM");

// Carcass 1 of company 1. kPartes compares only the first four characters, 0001, so the rest of
// the badge does not affect which rows it returns.
const QString kCracha = QStringLiteral("000120240916A");

// Gives the message of a thrown Error, or nullopt when f ran through. Exceptions of other types
// are not caught here and fail the test by themselves.
std::optional<QString> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return std::nullopt;
}

// The literals in this source are UTF-8 while a port receives code page bytes: "Peça" is five
// bytes here and four in the expected output.
QByteArray cp1252(const char *utf8) { return encodeText(QString::fromUtf8(utf8), QStringLiteral("windows-1252")); }

// Each test starts with a label object set to layout 40, one copy and the demo day. Loops inside a
// test keep using the same object, so a case has to set again whatever an earlier one changed.
class EtqTest : public LabelTest {
protected:
    EtqTest()
    {
        etq.IDLayout = 40;
        etq.DataAbate = demoDay();
        etq.QtdeEtiqueta = 1;
        etq.ExecLayoutImpressaoDataUtilizacao = true;
        // Records the requested wait instead of sleeping, which keeps the tests fast and lets them
        // check how often and how long the printing pauses.
        etq.Pausa = [this](int ms) { pauses << ms; };
        // Two lines: lot and weight; piece (cut to 3), a fixed text, the sequence.
        addRecordLayout(40, kPartes,
                        {{{QStringLiteral("T"), {}, 5, QStringLiteral("LOTE ")},
                          {QStringLiteral("V"), {}, 10, QStringLiteral("NUMERO_LOTE")},
                          {QStringLiteral("V"), QStringLiteral("9G990D00"), 8, QStringLiteral("PESO1")}},
                         {{QStringLiteral("T"), {}, 5, QStringLiteral("Peça ")},
                          {QStringLiteral("V"), {}, 3, QStringLiteral("PECA")},
                          {QStringLiteral("T"), {}, 2, QStringLiteral(" #")},
                          {QStringLiteral("V"), QStringLiteral("0000"), 4, QStringLiteral("SEQUENCIA_ABATE")}}});
    }

    // An empty porta restricts nothing, so the entries of Config decide where labels go. The sinks
    // are the fixture's own and are shared by all calls in a test; tests that check events over
    // several runs pass sinks of their own.
    void print(const QString &porta = {}, bool ultima = false, int segundaVia = 0, const QString &banda = {})
    {
        etq.imprimirEtiquetas(&gauge, &caption, kCracha, ultima, segundaVia, porta, banda);
    }
    // The printed flag of one slaughter record. The default id 1 is the record that kCracha
    // belongs to.
    QVariant imprimiu(int id = 1)
    {
        return scalar(QStringLiteral("SELECT IMPRIMIU FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1").arg(id));
    }

    TImprimeEtqClass etq{db()};
    RecordingSink gauge, caption;
    QList<int> pauses;
};

} // namespace

// Part 1 then part 3, an empty line between rows, each copy alike; text in the ANSI code page.
TEST_F(EtqTest, RecordLayoutWritesLinesPerRowAndCopy)
{
    const QString lpt1 = mapFile(QStringLiteral("LPT1"));
    // The last member lists the parts this printer takes. They are matched with the ORIGEM column,
    // so "1,3" leaves out row 2, PONTA.
    etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1,3")};
    etq.QtdeEtiqueta = 2;
    print();
    // L-0100 fills its width of 10 with four blanks, and 121,50 follows at once. That field is 8
    // wide but nothing pads the end of the line. TRASEIRO and DIANTEIRO are cut to TRA and DIA,
    // and sequence 1 becomes 0001 through its model.
    const QByteArray copy = cp1252("LOTE L-0100    121,50\r\n"
                                   "Peça TRA #0001\r\n"
                                   "\r\n"
                                   "LOTE L-0100    121,50\r\n"
                                   "Peça DIA #0001\r\n");
    EXPECT_EQ(contents(lpt1), copy + copy);
    // One pause of 200 ms after each copy, the last one included, and none between the two parts
    // of a copy.
    EXPECT_EQ(pauses, (QList<int>{200, 200}));
    EXPECT_EQ(caption.events, (QStringList{QStringLiteral("visible 1"), QStringLiteral("visible 0")}));
    // The gauge advances once per label, not per copy: two parts in two copies give four steps. It
    // is hidden again at the end.
    EXPECT_EQ(gauge.events, (QStringList{QStringLiteral("visible 1"), QStringLiteral("pos 0"), QStringLiteral("max 2"),
                                         QStringLiteral("advance 1"), QStringLiteral("advance 1"), QStringLiteral("advance 1"),
                                         QStringLiteral("advance 1"), QStringLiteral("visible 0")}));
    EXPECT_TRUE(stamped(40));
    EXPECT_EQ(imprimiu(), QVariant(0)); // the station marks the record itself
}

// The code page of the module settings is the one record layouts are written in: an accented
// text gives that code page's bytes.
TEST_F(EtqTest, RecordLayoutInTheCodePageOfTheModuleSettings)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("module.ini"));
    // Settings and port map are shared by the whole process, so both are saved here and put back
    // after the loop. Otherwise later tests would print in the last code page tried, UTF-8.
    const ModuleSettings saved = moduleSettings();
    const PortMap savedPorts = portMap();
    const struct {
        const char *codePage;
        // The literals are split because a hex escape takes in every hex digit that follows it,
        // and the letter a is one: "\x87a" would be read as a single, too large character.
        QByteArray peca; // "Peça" in that code page
    } cases[] = {{"IBM850", QByteArray("Pe\x87" "a")}, {"windows-1252", QByteArray("Pe\xE7" "a")}, {"UTF-8", QByteArray("Pe\xC3\xA7" "a")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codePage);
        QFile f(ini);
        // The same file is rewritten for each code page, hence Truncate, and it is closed before
        // loading so that the text has reached the disk.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[module]\nansi_code_page=") + c.codePage + '\n');
        f.close();
        applyModuleSettings(loadModuleSettings(ini));
        // The saved map is put back after the settings are applied, so LPT1 is mapped from the
        // same starting point in every case.
        portMap() = savedPorts;
        const QString lpt1 = mapFile(QStringLiteral("LPT1"));
        etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1")};
        print();
        // Only the ç differs between the three code pages. The rest is ASCII and has the same
        // bytes in each, so it can be compared as plain text.
        EXPECT_EQ(contents(lpt1), QByteArray("LOTE L-0100    121,50\r\n") + c.peca + QByteArray(" TRA #0001\r\n"));
    }
    applyModuleSettings(saved);
    portMap() = savedPorts;
    // Confirms the restoration, and with it the code page that the cp1252 expectations of the
    // other tests rest on.
    EXPECT_EQ(labelOutputSettings().ansiCodePage, QStringLiteral("windows-1252"));
}

// Copies, printer selection by port and parts; the mark follows the loop.
TEST_F(EtqTest, PrinterSelectionAndCopies)
{
    struct Case {
        const char *name;
        TLayoutEtq first, second;
        QString porta;
        bool ultima;
        int qtde;
        QByteArray lpt1, lpt2; // "<missing>": never opened
    };
    const QByteArray one = cp1252("LOTE L-0100    121,50\r\nPeça TRA #0001\r\n");
    const QByteArray two = cp1252("LOTE L-0100    121,50\r\nPeça PON #0001\r\n");
    // Each entry has its own port and its own part, so the text found in a file shows which entry
    // produced it: TRA from the first, PON from the second.
    const TLayoutEtq p1{0, QStringLiteral("LPT1"), QStringLiteral("1")}, p2{0, QStringLiteral("LPT2"), QStringLiteral("2")};
    const Case cases[] = {
        {"both printers", p1, p2, {}, false, 1, one, two},
        {"only the chosen port", p1, p2, QStringLiteral("LPT2"), false, 1, "<missing>", two},
        {"port no entry has", p1, p2, QStringLiteral("COM3"), false, 1, "<missing>", "<missing>"},
        {"second printer without parts", p1, {0, QStringLiteral("LPT2"), {}}, {}, false, 1, one, "<missing>"},
        {"second entry without port", p1, {0, {}, QStringLiteral("2")}, {}, false, 1, one, "<missing>"},
        {"last label: one copy", p1, {}, {}, true, 3, one, "<missing>"},
        {"three copies", p1, {}, {}, false, 3, one + one + one, "<missing>"},
        {"no copies: opened and closed", p1, {}, {}, false, 0, "", "<missing>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString lpt1 = mapFile(QStringLiteral("LPT1")), lpt2 = mapFile(QStringLiteral("LPT2"));
        {
            // The old text tells two outcomes apart. A port that was never opened still holds
            // "previous label", while one opened for zero copies is left empty.
            QFile old(lpt1);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("previous label");
        }
        // Stamp and mark are cleared for every case; otherwise the first case would satisfy the
        // checks of those that print nothing.
        exec(QStringLiteral("UPDATE TORVA_VEN.LAYOUT_EXP SET DATA_UTILIZACAO = NULL"));
        exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 0"));
        etq.Config = {c.first, c.second};
        // The last-label flag overrides this number: with 3 copies asked for and ultima set,
        // exactly one comes out.
        etq.QtdeEtiqueta = c.qtde;
        etq.ExecRegistraImpressao = true;
        print(c.porta, c.ultima);
        const bool lpt1Used = c.lpt1 != "<missing>";
        EXPECT_EQ(contents(lpt1), lpt1Used ? c.lpt1 : QByteArray("previous label"));
        EXPECT_EQ(contents(lpt2), c.lpt2);
        // The layout is stamped as used once a port was opened, even if no copy was written. With
        // zero copies it is stamped; with COM3, which no entry has, it is not.
        EXPECT_EQ(stamped(40), lpt1Used || c.lpt2 != "<missing>");
        EXPECT_EQ(imprimiu(), QVariant(1)); // marked even when nothing was printed
    }
}

// One field per case on a table of typed columns: what FormataCampo makes of each kind.
TEST_F(EtqTest, FieldFormatting)
{
    // On PostgreSQL the table is created by the owner, and the application's user is then granted
    // what the test needs. DIA is a TIMESTAMP(0) there because a PostgreSQL DATE has no time of
    // day, and one case prints 07:30.
    if (store.backend() == Backend::PostgreSQL) {
        store.execAsOwner(QStringLiteral("CREATE TABLE TORVA_VEN.ETQ_TIPOS (ORIGEM NUMERIC(1), TEXTO VARCHAR(20), VAZIO VARCHAR(20), "
                                         "VALOR NUMERIC(10,2), INTEIRO NUMERIC(8), GRANDE NUMERIC(12), DIA TIMESTAMP(0))"));
        store.execAsOwner(QStringLiteral("GRANT SELECT, INSERT ON TORVA_VEN.ETQ_TIPOS TO TORVA_USER"));
    } else {
        exec(QStringLiteral("CREATE TABLE TORVA_VEN.ETQ_TIPOS (ORIGEM NUMBER(1), TEXTO VARCHAR2(20), VAZIO VARCHAR2(20), VALOR NUMBER(10,2), "
                            "INTEIRO NUMBER(8), GRANDE NUMBER(12), DIA DATE)"));
    }
    // The single row has ORIGEM 1, which is the part the printer entry below asks for.
    exec(QStringLiteral("INSERT INTO TORVA_VEN.ETQ_TIPOS VALUES (1, 'ABCDE', NULL, 1234.5, 42, 123456789012, '2024-09-16 07:30:00')"));
    // Printing fills in the parameters by name, and a statement without CRACHA is an error, so
    // they are named in conditions that hold for this call and leave the row in the result.
    const QString sql = QStringLiteral("SELECT * FROM TORVA_VEN.ETQ_TIPOS WHERE :CRACHA IS NOT NULL AND :DATA_ABATE IS NOT NULL AND :EMPRESA > 0");
    struct Case { Campo campo; QByteArray expected; };
    // For the number models, 1234.5 under 9G990D00 gives 1.234,50 with the group and decimal signs
    // of the session. 990D0 has room for three digits before the decimal sign and the value has
    // four, so the field is filled with # signs.
    const Case cases[] = {
        {{QStringLiteral("V"), {}, 3, QStringLiteral("TEXTO")}, "ABC\r\n"},
        {{QStringLiteral("V"), {}, 8, QStringLiteral("TEXTO")}, "ABCDE\r\n"},
        {{QStringLiteral("V"), {}, 8, QStringLiteral("VAZIO")}, "\r\n"},
        {{QStringLiteral("V"), QStringLiteral("9G990D00"), 10, QStringLiteral("VALOR")}, "1.234,50\r\n"},
        {{QStringLiteral("V"), QStringLiteral("990D0"), 10, QStringLiteral("VALOR")}, "######\r\n"},
        {{QStringLiteral("V"), QStringLiteral("FM0000"), 6, QStringLiteral("INTEIRO")}, "0042\r\n"},
        {{QStringLiteral("V"), {}, 6, QStringLiteral("INTEIRO")}, "\r\n"}, // no model: null on the server
        {{QStringLiteral("V"), QStringLiteral("DD/MM/YYYY HH24:MI"), 16, QStringLiteral("DIA")}, "16/09/2024 07:30\r\n"},
        {{QStringLiteral("V"), QStringLiteral("DD/MM"), 3, QStringLiteral("DIA")}, "16/\r\n"},
        {{QStringLiteral("V"), QStringLiteral("9999"), 20, QStringLiteral("GRANDE")}, "\r\n"}, // a kind with no expression
        {{QStringLiteral("v"), {}, 20, QStringLiteral("TEXTO")}, "TEXTO\r\n"},                // only "V" reads a column
        {{QStringLiteral("T"), {}, 12, QStringLiteral("it's 'here'")}, "it's 'here'\r\n"},
    };
    // Each case adds a layout under a new id, starting at 51, clear of the fixture's layout 40.
    int id = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.campo.conteudo.toStdString() + " " + c.campo.formato.toStdString());
        addRecordLayout(++id, sql, {{c.campo}});
        const QString out = mapFile(QStringLiteral("PRN"));
        etq.IDLayout = id;
        // The second entry is reset to empty, which has no port and so prints nothing.
        etq.Config = {{0, QStringLiteral("PRN"), QStringLiteral("1")}, {}};
        print();
        EXPECT_EQ(contents(out), c.expected);
    }
}

// A bad model on the server is a clear error, not a wrong label.
TEST_F(EtqTest, UnsupportedNumberModelFails)
{
    // X cannot be combined with 9 in a number model. The error is expected under its Oracle number
    // whichever backend the store runs on, and only that number is looked for in the message.
    addRecordLayout(41, kPartes, {{{QStringLiteral("V"), QStringLiteral("9X9"), 5, QStringLiteral("SEQUENCIA_ABATE")}}});
    mapFile(QStringLiteral("LPT1"));
    etq.IDLayout = 41;
    etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1")};
    const auto err = errorOf([&] { print(); });
    ASSERT_TRUE(err.has_value());
    EXPECT_TRUE(err->contains(QLatin1String("ORA-01481"))) << err->toStdString();
}

// Bad input: a clear error, the port closed, no mark.
TEST_F(EtqTest, BadInputFailsCleanly)
{
    // Layouts 42 to 44 each break one thing. Here the badge is written into the statement as a
    // constant, so there is no CRACHA parameter left to set.
    addRecordLayout(42, QString(kPartes).replace(QLatin1String(":CRACHA"), QLatin1String("'0001'")),
                    {{{QStringLiteral("V"), {}, 5, QStringLiteral("PECA")}}});
    // PECA is valid, but the second field asks for PESO while the statement returns PESO1.
    addRecordLayout(43, kPartes, {{{QStringLiteral("V"), {}, 5, QStringLiteral("PECA")}, {QStringLiteral("V"), {}, 5, QStringLiteral("PESO")}}});
    // Without ORIGEM in the result the part filter has no column to work on. The ORDER BY is taken
    // out as well, so that the missing output column is the only difference that counts.
    addRecordLayout(44, QString(kPartes).replace(QLatin1String("P.ORIGEM, "), QString()).replace(QLatin1String("ORDER BY P.ORIGEM"), QString()),
                    {{{QStringLiteral("V"), {}, 5, QStringLiteral("PECA")}}});
    // A template layout with a valid statement, so the port is the only thing that can fail in the
    // cases that use it.
    addLayout(45, 1, QStringLiteral("SELECT 1 X FROM DUAL WHERE :CRACHA IS NOT NULL AND :DATA_ABATE IS NOT NULL AND :EMPRESA > 0"),
              QStringLiteral("<<X>>"));
    // COM1 is in the map but its directory does not exist, so opening it fails in the system. LPT9
    // fails earlier, because the map has no such name.
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, dir.filePath(QStringLiteral("missing/ttyS0")), {}});
    mapFile(QStringLiteral("LPT1"));
    // With prefixOnly the message only has to contain the given text, because the rest comes from
    // the system or the database driver.
    struct Case { const char *name; int layout; QString port; QString error; bool prefixOnly; };
    const Case cases[] = {
        {"port outside the map", 40, QStringLiteral("LPT9"), QStringLiteral("Problemas ao abrir a porta LPT9 da impressora !"), false},
        {"path as port name", 40, QStringLiteral("../etc/passwd"), QStringLiteral("Problemas ao abrir a porta ../etc/passwd da impressora !"), false},
        {"template on a path as port name", 45, QStringLiteral("../etc/passwd"),
         QStringLiteral("Problemas ao abrir a porta ../etc/passwd da impressora !"), false},
        {"device that cannot be opened", 40, QStringLiteral("COM1"), QStringLiteral("Erro de E/S ao abrir a porta COM1 ("), true},
        {"template on a device that cannot be opened", 45, QStringLiteral("COM1"),
         QStringLiteral("Problemas ao abrir a porta COM1 da impressora !"), false},
        {"data statement without CRACHA", 42, QStringLiteral("LPT1"), QStringLiteral("Parameter 'CRACHA' not found"), false},
        {"missing layout", 99, QStringLiteral("LPT1"), QStringLiteral("Parameter 'CRACHA' not found"), false},
        {"inactive layout", 3, QStringLiteral("LPT1"), QStringLiteral("Parameter 'CRACHA' not found"), false},
        {"field without its column", 43, QStringLiteral("LPT1"), QStringLiteral("Atenção erro ao formatar etiqueta Field 'PESO' not found"), false},
        {"record data without ORIGEM", 44, QStringLiteral("LPT1"),
         store.backend() == Backend::PostgreSQL ? QStringLiteral("column \"origem\" does not exist") : QStringLiteral("no such column: ORIGEM"), true},
    };
    // Counted once before the loop. Every case has to come back to this number, so a port opened
    // before the failure must have been closed on the way out.
    const int fds = openDescriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Layouts 99 and 3 supply no usable statement, so they end in the same missing-parameter
        // error as layout 42 and not in a message about the layout.
        etq.IDLayout = c.layout;
        etq.Config = {{0, c.port, QStringLiteral("1,3")}, {}};
        etq.ExecRegistraImpressao = true;
        // New sinks for each case. Both must end up hidden, whether the failure came before or
        // after they were shown.
        RecordingSink g, l;
        const auto err = errorOf([&] { etq.imprimirEtiquetas(&g, &l, kCracha, false, 0, {}, {}); });
        ASSERT_TRUE(err.has_value());
        if (c.prefixOnly) EXPECT_TRUE(err->contains(c.error)) << err->toStdString();
        else EXPECT_EQ(*err, c.error);
        EXPECT_EQ(openDescriptors(), fds);
        EXPECT_FALSE(g.visible || l.visible);
        // Marking is switched on for these calls, so a zero here shows that the error left the
        // call before the mark was written. A run that merely finds no port to print on does mark
        // the record.
        EXPECT_EQ(imprimiu(), QVariant(0));
    }
    // A port name containing path parts must be refused as a name and must not lead to an output
    // file at that place.
    EXPECT_FALSE(QFile::exists(QStringLiteral("../etc/passwd.out")));
}

// A template layout prints every row of its own data statement: the part filter is not applied.
TEST_F(EtqTest, TemplateLayoutIgnoresThePartFilter)
{
    auto fifo = mapFifo(QStringLiteral("LPT1"));
    // A FIFO needs a reader before it can be opened for writing in the ordinary way, so listening
    // starts before the label is printed.
    fifo->listen();
    etq.IDLayout = 1;
    etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1,3")};
    print({}, false, 0, QStringLiteral("A"));
    const QByteArray all = fifo->readAll();
    EXPECT_EQ(all.count("^XA"), 3); // side A: parts 1, 2 and 3
    EXPECT_TRUE(all.contains("PONTA DE AGULHA"));
    EXPECT_FALSE(all.contains("BANDA B"));
    EXPECT_TRUE(stamped(1));

    print(); // no band given: both sides
    // The first readAll took the three labels of side A out of the FIFO, so these six are the
    // second run alone: three parts on each of two sides.
    EXPECT_EQ(fifo->readAll().count("^XA"), 6);
}

// First printing, second copy, and a second copy of carcasses never printed.
TEST_F(EtqTest, PrintedMarks)
{
    // Turns the six mark columns of a record into one line, with "-" for null. The date is reduced
    // to the word "date", since its value depends on when the test runs.
    const auto row = [&](int id) {
        Query q(db(), QStringLiteral("SELECT IMPRIMIU, PROCEDENCIA_IMPRESSAO, SEGUNDA_VIA, USUARIO_SEGUNDA_VIA, PROCEDENCIA_IMP_SEGUNDA_VIA, "
                                     "DATA_IMP_SEGUNDA_VIA FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = :ID"));
        q.setInteger(QStringLiteral("ID"), id);
        q.open();
        QStringList out;
        for (int i = 0; i < q.fieldCount(); ++i) out << (q.field(i).isNull() ? QStringLiteral("-") : QStringLiteral("%1").arg(q.field(i).asString()));
        out.last() = q.field(5).isNull() ? QStringLiteral("-") : QStringLiteral("date");
        return out.join(u' ');
    };
    // Record 2 becomes the B side of carcass 0001. It differs from kCracha only after the fourth
    // character, so marking one side has to mark both.
    exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CRACHA = '000120240916B' WHERE ID_REGISTRO_ABATE = 2"));
    // Second copy first: nothing printed yet, so it counts as the first printing.
    etq.RegistraImpressao(kCracha, 1, demoDay(), 1);
    EXPECT_EQ(row(1), QStringLiteral("1 SIF - - - -"));
    EXPECT_EQ(row(2), QStringLiteral("1 SIF - - - -"));   // same four badge characters
    EXPECT_EQ(row(3), QStringLiteral("0 - - - - -"));
    // Now a real second copy.
    exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET PROCEDENCIA_FINAL = 'EXP' WHERE ID_REGISTRO_ABATE = 1"));
    etq.RegistraImpressao(kCracha, 1, demoDay(), 1);
    // The first printing keeps its origin SIF, although PROCEDENCIA_FINAL has changed since. The
    // second copy gets columns of its own: the flag, the user TORVA, the origin EXP valid at that
    // moment, and the date.
    EXPECT_EQ(row(1), QStringLiteral("1 SIF 1 TORVA EXP date"));
    // A first printing of another badge, through the print call (nothing assigned to print).
    etq.ExecRegistraImpressao = true;
    etq.Config = {{}, {}};
    // Both sinks may be null. The blanks after 0003 do no harm, because only the first four
    // characters of the badge are compared.
    etq.imprimirEtiquetas(nullptr, nullptr, QStringLiteral("0003  "), false, 0, {}, {});
    EXPECT_EQ(row(3), QStringLiteral("1 SIF - - - -"));
    // Another company or day is not touched.
    etq.RegistraImpressao(QStringLiteral("5001"), 0, demoDay(), 1);
    // Badge 5001 belongs to company 2 and the call above names company 1, so no record of company
    // 2 may be marked.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE CODIGO_EMPRESA = 2 AND IMPRIMIU = 1")).toInt(), 0);
}

// The spooler gets one document per printer: one written line per printed line, empty when no copies.
TEST_F(EtqTest, SpoolerDocument)
{
    RecordingSpooler spooler;
    spooler.install();
    // Port TSPRN goes to the installed spooler and not through the port map, so nothing is mapped
    // in this test.
    etq.Config[0] = {0, QStringLiteral("TSPRN"), QStringLiteral("3")};
    print();
    etq.QtdeEtiqueta = 0;
    print();
    // Stops the test here if a document is missing, since the lines below index both. The run with
    // zero copies still has to open and close one.
    ASSERT_EQ(spooler.docs->size(), 2u);
    // The spooler receives characters and not code page bytes, so the accented text is compared as
    // a QString without cp1252.
    EXPECT_EQ(spooler.docs->at(0).text, QStringLiteral("LOTE L-0100    121,50\r\nPeça DIA #0001\r\n"));
    EXPECT_EQ(spooler.docs->at(1).text, QString());
    EXPECT_TRUE(spooler.docs->at(0).closed && spooler.docs->at(1).closed);
}

// The demo record layout of company 2.
TEST_F(EtqTest, DemoRecordLayout)
{
    // Layout 2 and badge 5001 belong to this company, and the data statement selects by company.
    setCompany(2);
    const QString lpt1 = mapFile(QStringLiteral("LPT1"));
    etq.IDLayout = 2;
    etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1,2,3")};
    etq.imprimirEtiquetas(nullptr, nullptr, QStringLiteral("500120240916A"), false, 0, {}, {});
    // The empty line stands between rows and not after the last one. The piece names are printed
    // in full here, where layout 40 cuts them to three characters.
    EXPECT_EQ(contents(lpt1), cp1252("LOTE: L-0200    16/09/2024\r\n"
                                     "SEQ: 0001 TRASEIRO\r\n"
                                     "\r\n"
                                     "LOTE: L-0200    16/09/2024\r\n"
                                     "SEQ: 0001 PONTA DE AGULHA\r\n"
                                     "\r\n"
                                     "LOTE: L-0200    16/09/2024\r\n"
                                     "SEQ: 0001 DIANTEIRO\r\n"));
}

// Taken up again after a stop: the first labels of the set, sent before, are left out; each label
// sent is told with the count of the set behind it; what comes out is the rest of the full output.
TEST_F(EtqTest, ResumeLeavesOutTheLabelsSentBefore)
{
    const QString lpt1 = mapFile(QStringLiteral("LPT1"));
    etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1,3")};
    etq.QtdeEtiqueta = 2;
    QList<int> told;
    // The set has four labels: TRA and DIA of the first copy, then TRA and DIA of the second.
    // Leaving out three sends only the last DIA.
    etq.EtiquetasPular = 3;
    etq.EtiquetaEnviada = [&](int n) { told << n; };
    print();
    // The output starts with an empty line because the separator goes with the row that follows
    // it. Appended to what was sent before, it completes the full output without a gap.
    EXPECT_EQ(contents(lpt1), cp1252("\r\nLOTE L-0100    121,50\r\nPeça DIA #0001\r\n"));
    EXPECT_EQ(told, (QList<int>{4}));
    // Counts the labels sent by this call, whereas the callback was given 4, the position in the
    // whole set. A resume has to use the position.
    EXPECT_EQ(etq.EtiquetasImpressas, 1);
    EXPECT_TRUE(etq.EtiquetasConcluidas);
    EXPECT_EQ(etq.EtiquetasPular, 0); // for one call only
    print();
    EXPECT_EQ(etq.EtiquetasImpressas, 4);
    // Four more labels were sent and told has not grown: the callback, like the number to skip,
    // holds for one call and has to be assigned again before the next.
    EXPECT_EQ(told, (QList<int>{4}));

    auto fifo = mapFifo(QStringLiteral("LPT2"));
    fifo->listen();
    etq.IDLayout = 1;
    etq.Config[0] = {0, QStringLiteral("LPT2"), QStringLiteral("1,2,3")};
    // QtdeEtiqueta is still 2, yet the template set counts three labels, one per part of side A.
    // With two left out, number 3 alone is sent.
    etq.EtiquetasPular = 2;
    etq.EtiquetaEnviada = [&](int n) { told << n; };
    print({}, false, 0, QStringLiteral("A"));
    const QByteArray rest = fifo->readAll();
    EXPECT_EQ(rest.count("^XA"), 1);
    EXPECT_EQ(told, (QList<int>{4, 3}));
    EXPECT_TRUE(etq.EtiquetasConcluidas);
}

// The system spooler's document takes the labels only when it is handed over: a spooler that refuses
// it counts none of them, and the set is not done.
TEST_F(EtqTest, SpoolerThatRefusesTheDocumentCountsNoLabel)
{
    const QString pdf = dir.filePath(QStringLiteral("etiqueta.pdf"));
    const QString nowhere = dir.filePath(QStringLiteral("missing/etiqueta.pdf"));
    etq.Config[0] = {0, QStringLiteral("TSPRN"), QStringLiteral("1,3")};
    // The refused target comes first, so the second round also shows that a failed run leaves
    // nothing behind: counting starts again at 1.
    for (const QString &target : {nowhere, pdf}) {
        SCOPED_TRACE(target.toStdString());
        // The callback sets up the printer to write a PDF, so no real print queue is needed. It is
        // kept and run later, during printing, hence the copy of target.
        installSystemSpooler([target](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(target);
        });
        RecordingSink g;
        QList<int> told;
        etq.EtiquetaEnviada = [&](int n) { told << n; };
        const auto err = errorOf([&] { etq.imprimirEtiquetas(&g, nullptr, kCracha, false, 0, {}, {}); });
        if (target == nowhere) {
            // The PDF lies in a directory that does not exist, so the document cannot be written
            // and the refusal surfaces as this error.
            EXPECT_EQ(err, QStringLiteral("A impressora do sistema recusou o documento"));
            EXPECT_EQ(etq.EtiquetasImpressas, 0);
            EXPECT_TRUE(told.isEmpty());
            EXPECT_FALSE(g.events.contains(QStringLiteral("advance 1")));
            EXPECT_FALSE(etq.EtiquetasConcluidas);
        } else {
            EXPECT_EQ(err, std::nullopt);
            EXPECT_EQ(etq.EtiquetasImpressas, 2);
            EXPECT_EQ(told, (QList<int>{1, 2}));
            EXPECT_EQ(g.events.count(QStringLiteral("advance 1")), 2);
            EXPECT_TRUE(etq.EtiquetasConcluidas);
            EXPECT_TRUE(QFileInfo(pdf).size() > 0);
        }
    }
}

#ifdef CF_HAVE_CUPS
// Record layouts on a queue of a scheduler of the test's own.
class EtqCupsTest : public EtqTest {
protected:
    // start() returns an empty text on success and otherwise the reason. Without a working
    // scheduler the tests are skipped with that reason and do not fail.
    void SetUp() override
    {
        const QString why = cups.start();
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(cups.addQueue(QStringLiteral("etiquetas")), QString());
        // The label entry keeps naming LPT1, and only the port map knows that it leads to a queue.
        // Error messages therefore carry both names.
        portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Cups, {}, QStringLiteral("etiquetas")});
        etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1")};
        // Two copies, so that there is a moment after the first one is written and before the job
        // is complete.
        etq.QtdeEtiqueta = 2;
    }
    CupsScheduler cups;
};

// The labels of a CUPS job count, and are told to the journal and the progress sink, only once the
// server accepted the whole job: not when the queue is stopped, not when the job fails at its end.
TEST_F(EtqCupsTest, LabelsCountOnceTheJobIsAccepted)
{
    const QStringList queue{QStringLiteral("etiquetas")};
    const QByteArray copy = cp1252("LOTE L-0100    121,50\r\nPeça TRA #0001\r\n");
    struct Case {
        const char *name;
        std::function<void()> before;  // on the queue before printing
        std::function<void()> between; // after the first copy was written
        QString error;                 // empty: printed
        bool prefixOnly = false;
    };
    const Case cases[] = {
        {"queue taking jobs", {}, {}, QString()},
        {"queue stopped", [&] { ASSERT_EQ(cups.admin("cupsdisable", queue), QString()); }, {},
         QStringLiteral("Fila de impressão LPT1 (cups:etiquetas) parada: os trabalhos não saem")},
        {"queue refusing jobs", [&] { ASSERT_EQ(cups.admin("cupsreject", queue), QString()); }, {},
         QStringLiteral("Fila de impressão LPT1 (cups:etiquetas) recusa trabalhos")},
        {"queue removed while the job is written", {},
         [&] { ASSERT_EQ(cups.admin("lpadmin", {QStringLiteral("-x"), QStringLiteral("etiquetas")}), QString()); },
         QStringLiteral("Erro de E/S na porta LPT1 (fila etiquetas): "), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to run before the case's own step: the cases before may have left the queue stopped,
        // refusing or removed.
        ASSERT_EQ(cups.addQueue(QStringLiteral("etiquetas")), QString()); // taking jobs again
        if (c.before) c.before();
        // The scheduler lives through all the cases and may still list jobs of earlier ones, so
        // the checks compare with this number and not with zero.
        const size_t jobs = cups.jobs(QStringLiteral("etiquetas")).size();
        int copias = 0;
        // The pause after each copy serves as a hook into the running job. At its first call one
        // copy is written and the second is not, which is when the queue is removed.
        etq.Pausa = [&](int) {
            if (++copias == 1 && c.between) c.between();
        };
        RecordingSink g;
        QList<int> told;
        etq.EtiquetaEnviada = [&](int n) { told << n; };
        const auto err = errorOf([&] { etq.imprimirEtiquetas(&g, nullptr, kCracha, false, 0, {}, {}); });
        if (c.error.isEmpty()) {
            EXPECT_EQ(err, std::nullopt);
            EXPECT_EQ(etq.EtiquetasImpressas, 2);
            EXPECT_EQ(told, (QList<int>{1, 2}));
            EXPECT_EQ(g.events, (QStringList{QStringLiteral("visible 1"), QStringLiteral("pos 0"), QStringLiteral("max 2"),
                                             QStringLiteral("advance 1"), QStringLiteral("advance 1"),
                                             QStringLiteral("visible 0")}));
            EXPECT_TRUE(etq.EtiquetasConcluidas);
            const std::vector<int> after = cups.jobs(QStringLiteral("etiquetas"));
            // Exactly one new job for both copies. This also has to hold before back() is taken as
            // the job of this case.
            ASSERT_EQ(after.size(), jobs + 1);
            EXPECT_EQ(cups.document(after.back()), copy + copy);
            continue;
        }
        ASSERT_TRUE(err.has_value());
        if (c.prefixOnly) {
            EXPECT_TRUE(err->startsWith(c.error)) << err->toStdString();
        } else {
            EXPECT_EQ(*err, c.error);
        }
        // In the case of the removed queue the first copy had already been written, and it still
        // does not count, because the server never accepted the job.
        EXPECT_EQ(etq.EtiquetasImpressas, 0);
        EXPECT_TRUE(told.isEmpty());
        EXPECT_FALSE(g.events.contains(QStringLiteral("advance 1")));
        EXPECT_FALSE(g.visible);
        EXPECT_FALSE(etq.EtiquetasConcluidas);
        // The case that acts between the copies has removed the queue, so there is no job list
        // left to compare. In the other failures the number must not have changed.
        if (!c.between) {
            EXPECT_EQ(cups.jobs(QStringLiteral("etiquetas")).size(), jobs); // nothing waits to come out later
        }
    }
}
#endif
