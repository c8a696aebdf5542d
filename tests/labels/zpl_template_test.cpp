// Template labels printed through the real engine to port files and FIFOs.

#include "labels/zpl_template.h"
#include "labels/label_fixture.h"

using namespace cf;
using namespace cf::test;

namespace {

// A data statement of one row with the given columns, taking the caller's CRACHA.
QString oneRow(const QString &columns) { return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM DUAL WHERE :CRACHA IS NOT NULL"); }

// The name is lower case while the statements say :CRACHA; this works because parameters are
// looked up without regard to case.
TParametrosEtiquetaList crachaList(const QString &cracha = QStringLiteral("0001"))
{
    TParametrosEtiquetaList l;
    l.Add(TParametrosEtiqueta{QStringLiteral("cracha"), cracha, DataType::String});
    return l;
}

// Turns an Error into its message so that it can be compared with a table entry; nullopt means
// that f finished. Other exception types pass through and fail the test.
std::optional<QString> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return std::nullopt;
}

class ZplTest : public LabelTest {};

} // namespace

// Four hex digits make one UTF-16 unit with the low byte first: E700 is 0x00E7, the letter ç. The
// last case joins two units, 3DD8 and 00DE, into the surrogate pair D83D DE00, which is one
// character beyond the 16-bit range.
TEST(HexParaTexto, DecodesLittleEndianUtf16)
{
    struct Case { const char *hex; QString expected; };
    const Case cases[] = {
        {"", {}},
        {"4", {}},
        {"4D", {}},
        {"4D00", QStringLiteral("M")},
        {"4D006100E700E300", QStringLiteral("Maçã")},
        {"4d006100e700e300", QStringLiteral("Maçã")},
        {"4D0061", QStringLiteral("M")},    // a lone trailing byte is no character
        {"4D00ZZ006100", QStringLiteral("M")}, // decoding stops at the first pair that is not hexadecimal
        {"3DD800DE", QString::fromUtf16(u"\U0001F600")},
    };
    for (const auto &c : cases) EXPECT_EQ(HexParaTexto(QLatin1String(c.hex)), c.expected) << c.hex;
}

TEST(GetNomeEstacaoEtiqueta, ClientNameRules)
{
    // The source is global to the process, so it is saved here and put back at the end. The loop
    // uses EXPECT and not ASSERT, so a failed case cannot skip the restore.
    const WorkstationSource saved = workstationSource();
    struct Case { std::optional<QString> client; QString computer; QString expected; };
    const QString pc = QStringLiteral("pc-da-linha");
    // A client name that is unset, blank, one of the two fixed words, too short or over 15
    // characters gives way to the computer name. The two long names are treated differently: a
    // client name of 16 characters is dropped whole, while a computer name is cut to its first 15,
    // so a-very-long-computer-name becomes A-VERY-LONG-COM.
    const Case cases[] = {
        {std::nullopt, pc, QStringLiteral("PC-DA-LINHA")},
        {QStringLiteral("   "), pc, QStringLiteral("PC-DA-LINHA")},
        {QStringLiteral("Console"), pc, QStringLiteral("PC-DA-LINHA")},
        {QStringLiteral("MS Sans Serif"), pc, QStringLiteral("PC-DA-LINHA")},
        {QStringLiteral("ab1"), pc, QStringLiteral("PC-DA-LINHA")},
        {QStringLiteral("term01"), pc, QStringLiteral("TERM01")},
        {QStringLiteral("term?01"), pc, QStringLiteral("TERM?01")},       // no rule about "?" here
        {QStringLiteral("estação"), pc, QStringLiteral("ESTAçãO")},       // only a-z are upper-cased
        {QStringLiteral("fifteen-chars-x"), pc, QStringLiteral("FIFTEEN-CHARS-X")},
        {QStringLiteral("sixteen-chars-xy"), pc, QStringLiteral("PC-DA-LINHA")}, // does not fit: computer name
        {std::nullopt, QStringLiteral("a-very-long-computer-name"), QStringLiteral("A-VERY-LONG-COM")},
    };
    for (const auto &c : cases) {
        // Answers only for ClientName and reports other variables as unset. Both lambdas refer to
        // the current c, so they are valid only within this turn of the loop.
        workstationSource().env = [&](const char *name) { return QLatin1String(name) == QLatin1String("ClientName") ? c.client : std::nullopt; };
        workstationSource().computerName = [&] { return c.computer; };
        EXPECT_EQ(GetNomeEstacaoEtiqueta(), c.expected) << c.client.value_or(QStringLiteral("<unset>")).toStdString();
    }
    workstationSource() = saved;
}

// Add returns the index of the new record and accepts a name that is already there in another
// case. Lookup then returns the earlier record, so a later duplicate is reachable only by index.
TEST(TParametrosEtiquetaList, OwnsRecordsAndFindsByName)
{
    TParametrosEtiquetaList l;
    EXPECT_EQ(l.Add(TParametrosEtiqueta{QStringLiteral("cracha"), QStringLiteral("1"), DataType::String}), 0);
    EXPECT_EQ(l.Add(TParametrosEtiqueta{QStringLiteral("Data_Abate"), QVariant(), DataType::Date}), 1);
    EXPECT_EQ(l.Add(TParametrosEtiqueta{QStringLiteral("CRACHA"), QStringLiteral("2"), DataType::String}), 2);
    ASSERT_NE(l.GetParam(QStringLiteral("CRACHA")), nullptr);
    EXPECT_EQ(l.Params(QStringLiteral("CRACHA"))->valor.toString(), QStringLiteral("1")); // the first match
    // Pointers are compared, so lookup by name and by index must give the same record in the list
    // and not a copy.
    EXPECT_EQ(l.GetParam(QStringLiteral("data_abate")), l.Items(1));
    EXPECT_EQ(l.GetParam(QStringLiteral("EMPRESA")), nullptr);
    // Three records make 0 to 2 the valid indexes. A bad index throws, while an unknown name just
    // gives nullptr.
    EXPECT_THROW(l.Get(3), Error);
}

// Markers filled column by column: exact search, case-insensitive replacement, hexadecimal text.
TEST_F(ZplTest, MarkersAreFilledAsWritten)
{
    struct Case { const char *name; QString sql; QString templ; QByteArray expected; };
    // Columns are applied from left to right to the text as it stands. If A holds <<B>> and B
    // follows, A's value is filled in turn and gives x; with B first, its pass finds nothing and
    // <<B>> stays. A column takes part only if its marker occurs in the exact case, but the
    // replacement then also covers other cases, which is why <<Lote>> is filled only beside
    // <<LOTE>>.
    const Case cases[] = {
        {"same marker twice", oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("^FD<<LOTE>>^FS^FD<<LOTE>>^FS"), "^FDA17^FS^FDA17^FS\r\n"},
        {"other case only", oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("^FD<<Lote>>^FS"), "^FD<<Lote>>^FS\r\n"},
        {"other case beside exact", oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("<<Lote>>|<<LOTE>>"), "A17|A17\r\n"},
        {"unicode", oneRow(QStringLiteral("'4D006100E700E300' NOME")), QStringLiteral("^FD<<UNICODE NOME>>^FS"),
         "^FDMa\xc3\xa7\xc3\xa3^FS\r\n"},
        {"plain and unicode", oneRow(QStringLiteral("'4D00' NOME")), QStringLiteral("<<NOME>>=<<UNICODE NOME>>"), "4D00=M\r\n"},
        {"null value", oneRow(QStringLiteral("NULL X, 'y' Y")), QStringLiteral("[<<X>>]<<Y>>"), "[]y\r\n"},
        {"unknown column kept", oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("<<LOTE>> <<PESO>>"), "A17 <<PESO>>\r\n"},
        {"value filled by a later column", oneRow(QStringLiteral("'<<B>>' A, 'x' B")), QStringLiteral("<<A>>"), "x\r\n"},
        {"earlier column not refilled", oneRow(QStringLiteral("'x' B, '<<B>>' A")), QStringLiteral("<<A>>"), "<<B>>\r\n"},
        {"number and date columns",
         QStringLiteral("SELECT R.SEQUENCIA_ABATE S, R.DATA_ABATE D FROM TORVA_PEC.REGISTRO_ABATE R WHERE R.ID_REGISTRO_ABATE = 12 "
                        "AND :CRACHA IS NOT NULL"),
         QStringLiteral("<<S>> <<D>>"), "12 16/09/2024\r\n"},
    };
    // Each case gets a layout id of its own, from 101 up, so no case can pick up the statement or
    // template of another.
    int id = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        addLayout(++id, 1, c.sql, c.templ);
        const QString out = mapFile(QStringLiteral("PRN"));
        auto params = crachaList();
        EXPECT_TRUE(ImprimeEtiquetaZPL(db(), params, QStringLiteral("PRN"), nullptr, id));
        // The expected bytes are UTF-8, and CR LF is added after the filled template, even when
        // the template has no line end.
        EXPECT_EQ(contents(out), c.expected);
    }
}

// Each row is one label: one open-write-close, so a FIFO printer receives them all in order.
TEST_F(ZplTest, EveryRowIsOneLabelAndBlankLabelsAreNotSent)
{
    // Three rows with a NULL in the middle: the second label comes out blank and must vanish from
    // the output without ending the run.
    addLayout(15, 1,
              QStringLiteral("SELECT * FROM (SELECT 1 N, 'A17' LOTE FROM DUAL UNION ALL SELECT 2, NULL FROM DUAL "
                             "UNION ALL SELECT 3, 'B20' FROM DUAL) WHERE :CRACHA IS NOT NULL ORDER BY N"),
              QStringLiteral("<<LOTE>>"));
    auto fifo = mapFifo(QStringLiteral("LPT1"));
    // The reader has to be there before printing starts, because opening a FIFO without a reader
    // is reported as a port failure.
    fifo->listen();
    RecordingSink gauge;
    auto params = crachaList();
    EXPECT_TRUE(ImprimeEtiquetaZPL(db(), params, QStringLiteral("LPT1"), &gauge, 15));
    EXPECT_EQ(fifo->readAll(), QByteArray("A17\r\nB20\r\n"));
    // The gauge advances three times although two labels are sent: it counts rows, including the
    // blank one. It is hidden again at the end.
    EXPECT_EQ(gauge.events, (QStringList{QStringLiteral("visible 1"), QStringLiteral("max 1"), QStringLiteral("pos 0"),
                                         QStringLiteral("advance 1"), QStringLiteral("advance 1"), QStringLiteral("advance 1"),
                                         QStringLiteral("visible 0")}));

    // On a plain file each label replaces the one before; a blank label never opens the port.
    const QString file = mapFile(QStringLiteral("LPT2"));
    auto again = crachaList();
    ImprimeEtiquetaZPL(db(), again, QStringLiteral("LPT2"), nullptr, 15);
    EXPECT_EQ(contents(file), QByteArray("B20\r\n"));
    // Passes without an error although LPT3 has no mapping, because a text of only white space is
    // dropped before the port is looked at.
    EnviaImpressora(QStringLiteral(" \r\n\t "), QStringLiteral("LPT3"));
    EXPECT_THROW(EnviaImpressora(QStringLiteral("x"), QStringLiteral("LPT3")), Error); // LPT3 is not mapped: the blank never tried
}

// The template follows the workstation printer's resolution; checks come in order and before the stamp.
TEST_F(ZplTest, ResolutionChoosesTheTemplate)
{
    // The resolution has three kinds of value: a null QVariant for a workstation without a row,
    // the text <null> for a row whose code is NULL, and otherwise the code itself. An error of
    // nullopt means that the call must return true.
    struct Case {
        const char *name;
        QVariant resolucao; // QVariant(): no station row for this workstation
        QString t203, t300, t600;
        std::optional<QString> error;
        QByteArray printed;
        bool stamp;
    };
    const QString a = QStringLiteral("203:<<LOTE>>"), b = QStringLiteral("300:<<LOTE>>"), c = QStringLiteral("600:<<LOTE>>");
    // Codes 1, 2 and 3 pick the 203, 300 and 600 dpi templates, and a workstation without a row
    // gets 203. An unknown or NULL code prints nothing, yet the call succeeds and the layout is
    // stamped. Only the chosen template is checked for being empty: the case without a station row
    // leaves the other two blank and still prints.
    const Case cases[] = {
        {"203", QStringLiteral("1"), a, b, c, {}, "203:A17\r\n", true},
        {"300", QStringLiteral("2"), a, b, c, {}, "300:A17\r\n", true},
        {"600", QStringLiteral("3"), a, b, c, {}, "600:A17\r\n", true},
        {"no station row", QVariant(), a, {}, {}, {}, "203:A17\r\n", true},
        {"unknown code", QStringLiteral("9"), a, b, c, {}, "<missing>", true},
        {"null code", QStringLiteral("<null>"), a, b, c, {}, "<missing>", true},
        {"empty 300 dpi", QStringLiteral("2"), a, QStringLiteral(" \r\n "), c,
         QStringLiteral("O campo Código ZPL 300 dpi do Layout Etiqueta (15) está vazio. Por favor verifique."), "<missing>", false},
        {"empty 203 dpi", QStringLiteral("1"), {}, b, c,
         QStringLiteral("O campo Código ZPL 203 dpi do Layout Etiqueta (15) está vazio. Por favor verifique."), "<missing>", false},
        {"empty 600 dpi", QStringLiteral("3"), a, b, {},
         QStringLiteral("O campo Código ZPL 600 dpi do Layout Etiqueta (15) está vazio. Por favor verifique."), "<missing>", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Gives each case a new, unstamped layout 15. Without it the stamp of an earlier case
        // would remain, and the cases that expect no stamp would fail.
        exec(QStringLiteral("DELETE FROM TORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 15"));
        addLayout(15, 1, oneRow(QStringLiteral("'A17' LOTE")), k.t203, k.t300, k.t600);
        if (k.resolucao.isNull()) {
            // No station row carries this name, which produces the missing row without deleting
            // anything from the table.
            workstationSource().computerName = [] { return QStringLiteral("OUTRA"); };
        } else {
            workstationSource().computerName = [] { return kStation; };
            // The placeholder becomes a real NULL in the column; bound as text it would only be
            // one more unknown code.
            if (k.resolucao.toString() == QLatin1String("<null>"))
                exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET RESOLUCAO_IMPRESSORA_ZEBRA = NULL WHERE ESTACAO = 'ESTACAO01'"));
            else
                exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET RESOLUCAO_IMPRESSORA_ZEBRA = :R WHERE ESTACAO = 'ESTACAO01'"),
                     {{QStringLiteral("R"), k.resolucao.toString()}});
        }
        const QString out = mapFile(QStringLiteral("PRN"));
        auto params = crachaList();
        // The inner check is reached only if the call returns; when it throws, the message alone
        // decides.
        EXPECT_EQ(errorOf([&] { EXPECT_TRUE(ImprimeEtiquetaZPL(db(), params, QStringLiteral("PRN"), nullptr, 15)); }), k.error);
        EXPECT_EQ(contents(out), k.printed);
        // An empty template is reported before the layout is marked as used, so the failed cases
        // leave no stamp.
        EXPECT_EQ(stamped(15), k.stamp);
    }
}

TEST_F(ZplTest, LayoutChecksAndParameterCheck)
{
    // Each layout breaks one rule, except 15, which is sound and serves the lookup with a
    // fractional id. The second argument is 0 only for 16, which makes that layout count as not
    // found.
    addLayout(15, 1, oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("<<LOTE>>"));
    addLayout(16, 0, oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("<<LOTE>>"));
    addLayout(17, 1, QStringLiteral(" \r\n\t"), QStringLiteral("<<LOTE>>"));
    addLayout(18, 1, QStringLiteral("SELECT 'A17' LOTE FROM DUAL WHERE :CRACHA IS NOT NULL AND :Peso_Minimo > 0"), QStringLiteral("<<LOTE>>"));
    addLayout(19, 1, oneRow(QStringLiteral("'A17' LOTE")) + QStringLiteral(" AND 1 = 0"), QStringLiteral("<<LOTE>>"));
    addLayout(20, 1, QStringLiteral("SELECT NO_SUCH_COLUMN FROM DUAL WHERE :CRACHA IS NOT NULL"), QStringLiteral("<<LOTE>>"));
    // The id is a double so that 15.5 can be passed as it is; it must not be cut down to the
    // existing layout 15.
    struct Case { double id; std::optional<QString> error; bool stamp; };
    // The stamp column shows the order of the steps. A missing layout or an empty statement stops
    // the run before the stamp, while an unknown parameter, an empty result or a failing statement
    // comes after it. The parameter is reported in the spelling of the SQL, Peso_Minimo.
    const Case cases[] = {
        {99, QStringLiteral("Layout Etiqueta (99) não localizado. Por favor verifique."), false},
        {16, QStringLiteral("Layout Etiqueta (16) não localizado. Por favor verifique."), false},
        {15.5, QStringLiteral("Layout Etiqueta (15.5) não localizado. Por favor verifique."), false},
        {17, QStringLiteral("O campo Comando SQL do Layout Etiqueta (17) está vazio. Por favor verifique."), false},
        {18, QStringLiteral("Parâmetro (Peso_Minimo) informado no SQL do Layout de Etiqueta (18) não previsto na Rotina de Impressão"), true},
        {19, {}, true}, // no rows: nothing printed, still used
        {20, std::nullopt, true},
    };
    // One file serves the whole table, because none of these cases may write a label.
    const QString out = mapFile(QStringLiteral("PRN"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        RecordingSink gauge;
        auto params = crachaList();
        const auto err = errorOf([&] { ImprimeEtiquetaZPL(db(), params, QStringLiteral("PRN"), &gauge, c.id); });
        // The text of this error belongs to the database, so only its presence is checked; the
        // nullopt in the table is not compared.
        if (c.id == 20) EXPECT_TRUE(err.has_value()); // the database's own error
        else EXPECT_EQ(err, c.error);
        // For 15.5 the cast looks at layout 15, which shows that the fractional id did not touch
        // it.
        EXPECT_EQ(stamped(int(c.id)), c.stamp);
        // Must hold on every way out, also when an Error leaves the print routine halfway, or the
        // gauge would stay on the operator's screen.
        EXPECT_FALSE(gauge.visible);
        EXPECT_EQ(contents(out), QByteArray("<missing>"));
    }
}

// Port failures: the operator's messages, nothing left open, the layout still stamped.
TEST_F(ZplTest, PortFailures)
{
    addLayout(15, 1, oneRow(QStringLiteral("'A17' LOTE")), QStringLiteral("<<LOTE>>"));
    // The targets fail for different reasons: a missing parent folder, a folder in place of a
    // device, an absent device and a FIFO without a reader. The operator sees the same message for
    // each, with only the port name changing.
    portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, dir.filePath(QStringLiteral("no/such/dir/lp0")), {}});
    portMap().set(QStringLiteral("LPT2"), {PortTarget::Kind::Device, dir.path(), {}}); // a folder
    portMap().set(QStringLiteral("LPT3"), {PortTarget::Kind::Device, QStringLiteral("/dev/cf-test-unplugged-lp"), {}});
    auto fifo = mapFifo(QStringLiteral("COM1"));                                      // nobody reading
    struct Case { QString port; QString error; };
    // TSPRN has its own wording because it goes through a spooler connection instead of a mapped
    // port, and no spooler is installed in this test.
    const Case cases[] = {
        {QStringLiteral("LPT9"), QStringLiteral("Problemas ao abrir a porta LPT9 da impressora !")},
        {QStringLiteral("../etc/passwd"), QStringLiteral("Problemas ao abrir a porta ../etc/passwd da impressora !")},
        {QStringLiteral("lpt1"), QStringLiteral("Problemas ao abrir a porta lpt1 da impressora !")},
        {QStringLiteral("LPT1"), QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !")},
        {QStringLiteral("LPT2"), QStringLiteral("Problemas ao abrir a porta LPT2 da impressora !")},
        {QStringLiteral("LPT3"), QStringLiteral("Problemas ao abrir a porta LPT3 da impressora !")},
        {QStringLiteral("COM1"), QStringLiteral("Problemas ao abrir a porta COM1 da impressora !")},
        {QStringLiteral("TSPRN"), QStringLiteral("Problemas ao abrir conexão com a porta TSPRN da impressora !")},
    };
    // Counted after the ports are mapped, so any increase in the loop is a descriptor that a
    // failed print left open.
    const int fds = openDescriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        // Clears the stamp of the previous case, so that a stamp found below was set by this run,
        // before its port failed.
        exec(QStringLiteral("UPDATE TORVA_VEN.LAYOUT_EXP SET DATA_UTILIZACAO = NULL"));
        auto params = crachaList();
        EXPECT_EQ(errorOf([&] { ImprimeEtiquetaZPL(db(), params, c.port, nullptr, 15); }), c.error);
        EXPECT_TRUE(stamped(15));
        EXPECT_EQ(openDescriptors(), fds);
    }
    // A port name containing path parts must be refused as unknown and never turned into a file
    // name.
    EXPECT_FALSE(QFile::exists(QStringLiteral("../etc/passwd.out")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/cf-test-unplugged-lp"))); // a missing device is not created
    // Cleans up in case the check above failed and the file was created; otherwise it does
    // nothing.
    QFile::remove(QStringLiteral("/dev/cf-test-unplugged-lp"));
}

// A printer that stops taking data fails the label after the configured wait instead of hanging.
TEST_F(ZplTest, BlockedPrinterFailsTheWrite)
{
    auto fifo = mapFifo(QStringLiteral("COM2"));
    fifo->listen(); // a reader that never reads
    // Short, so that the test does not have to sit through a long wait.
    labelOutputSettings().writeTimeoutMs = 50;
    // 300 KiB is more than a pipe holds by default on Linux, 64 KiB, so the write fills the buffer
    // and then has to wait for the reader.
    const QString big(300 * 1024, u'Z');
    // Taken once the reader is in place, so whatever it keeps open is part of the base. The count
    // must return to this value although the write was broken off midway.
    const int fds = openDescriptors();
    EXPECT_EQ(errorOf([&] { EnviaImpressora(big, QStringLiteral("COM2")); }), QStringLiteral("Problemas ao enviar dados para a impressora !"));
    EXPECT_EQ(openDescriptors(), fds);
}

TEST_F(ZplTest, SpoolerReceivesOneDocumentPerLabel)
{
    RecordingSpooler spooler;
    spooler.install();
    // Two rows give two labels, and each has to arrive as its own document rather than as one
    // joined text.
    addLayout(15, 1, QStringLiteral("SELECT * FROM (SELECT 1 N FROM DUAL UNION ALL SELECT 2 FROM DUAL) WHERE :CRACHA IS NOT NULL ORDER BY N"),
              QStringLiteral("^XA\n^FDNº <<N>>^FS\n^XZ"));
    auto params = crachaList();
    EXPECT_TRUE(ImprimeEtiquetaZPL(db(), params, QStringLiteral("TSPRN"), nullptr, 15));
    ASSERT_EQ(spooler.docs->size(), 2u);
    // The line feeds inside the template are passed on unchanged, and only the end of the label is
    // CR LF. The º arrives as a character, since the spooler is given text.
    EXPECT_EQ(spooler.docs->at(0).text, QStringLiteral("^XA\n^FDNº 1^FS\n^XZ\r\n"));
    EXPECT_EQ(spooler.docs->at(1).text, QStringLiteral("^XA\n^FDNº 2^FS\n^XZ\r\n"));
    // Both documents have to be closed, the first one included, not just the last.
    EXPECT_TRUE(spooler.docs->at(0).closed && spooler.docs->at(1).closed);
}

// The demo ZPL layout, with the parameters taken from a prepared query as the label class passes them.
TEST_F(ZplTest, DemoLayoutPrintsFromQueryParameters)
{
    auto fifo = mapFifo(QStringLiteral("LPT1"));
    fifo->listen();
    // This query is never run here. It only carries the four parameters, which are taken from it
    // by name, so all of them are set before the call.
    Query q(db(), QStringLiteral("SELECT 1 FROM DUAL WHERE :CRACHA IS NOT NULL AND :DATA_ABATE IS NOT NULL AND :EMPRESA > 0 AND :BANDA IS NOT NULL"));
    q.setString(QStringLiteral("CRACHA"), QStringLiteral("0003"));
    q.setDate(QStringLiteral("DATA_ABATE"), demoDay());
    q.setFloat(QStringLiteral("EMPRESA"), 1);
    q.setString(QStringLiteral("BANDA"), QStringLiteral("B"));
    // Layout 1 comes with the demo data and is not added here, so a change to that data can break
    // this test.
    EXPECT_TRUE(ImprimeEtiquetaZPLQuery(db(), nullptr, q, QStringLiteral("LPT1"), 1));
    const QByteArray all = fifo->readAll();
    // Only the first label is pinned byte by byte. It mixes a parameter, the side B, with columns
    // of carcass 3 such as its badge in the bar code, and ends in CR LF like the other labels.
    const QByteArray first =
        "^XA^CI28^PW812^LL406\n"
        "^FO30,30^A0N,40,40^FDCARCACA 3 - BANDA B^FS\n"
        "^FO30,90^A0N,30,30^FDLote L-0100  Abate 16/09/2024^FS\n"
        "^FO30,140^A0N,30,30^FDTRASEIRO / ^FS\n"
        "^FO30,200^BY2^BCN,100,Y,N,N^FD000320240916A^FS\n"
        "^XZ\r\n";
    // Shows just the first 400 bytes on failure, to keep the message readable.
    EXPECT_TRUE(all.startsWith(first)) << all.left(400).toStdString();
    EXPECT_EQ(all.count("^XA"), 3); // band B, three parts
    // The other labels are checked only for this word being present, so their order is left open.
    EXPECT_TRUE(all.contains("DIANTEIRO"));
    EXPECT_TRUE(stamped(1));
}
