// Device parameters of a workstation, read from its PARAMETRO_BALANCA row on a real store.

#include "devices/device_settings.h"
#include "support/test_store.h"

#include <functional>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::kStation;
using cf::test::TestStore;

namespace {

// The rows the tests insert carry this name and company, unlike kStation, whose rows for companies
// 1 and 2 come with the default store.
const QString kEstacao = QStringLiteral("TESTE01");
constexpr int kEmpresa = 7;

// A row for kEstacao/kEmpresa holding only its keys; tests fill the columns they need.
void inserirLinha(TestStore &store, int id = 900, const QString &estacao = kEstacao, int empresa = kEmpresa)
{
    // Columns not named here stay NULL, which the test of null columns relies on. The name goes
    // into the text between quotes without escaping, so it must not contain a quote.
    store.exec(QStringLiteral("INSERT INTO TORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO) "
                              "VALUES (%1, %2, '%3')")
                   .arg(id)
                   .arg(empresa)
                   .arg(estacao));
}

// The argument is the bare text of a SET clause, so one call can change several columns. The row
// is found by station name alone, whatever its company.
void atualizar(TestStore &store, const QString &set)
{
    // The two-argument arg() fills both places in one pass, so a %2 inside the SET text would be
    // left as it is.
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET %1 WHERE ESTACAO = '%2'").arg(set, kEstacao));
}

// Loads into a new record, so nothing from an earlier load can hide a column that was not read.
// Tests of the reset itself call the loader directly with a filled record.
TParametrizacaoPeriferico carregar(TestStore &store, const QString &estacao = kEstacao, int empresa = kEmpresa)
{
    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(store.db(), empresa, estacao, p);
    return p;
}

// Every field away from its reset value, so a reset that misses a field shows.
TParametrizacaoPeriferico sujo()
{
    // A field added to the record must be given a value here too, or a reset that forgets it would
    // go unnoticed.
    TParametrizacaoPeriferico p;
    p.Parametrizado = p.ArmazenaBuffer = p.UsaSpoolImpressaoEtiqueta = true;
    p.Balanca = p.PortaComunicacao = p.CaracterEstab = p.CaracterOsc = p.MascaraStringPeso = QStringLiteral("x");
    p.PortaComunicacaoLeitor = p.TipoLeitor = p.StringInicioLeitor = p.StringFimLeitor = QStringLiteral("x");
    p.PortaComunicacaoLeitor2 = p.TipoLeitor2 = p.StringInicioLeitor2 = p.StringFimLeitor2 = QStringLiteral("x");
    p.PortaComunicacaoLeitorPH = p.TipoLeitorPH = p.StringInicioLeitorPH = p.StringFimLeitorPH = QStringLiteral("x");
    // 9 differs from both 0 and 1, the two values the integer fields have after a reset.
    p.TempoEspera = p.UtilizaEstabilizacaoBalanca = p.UtilizaEstabilizacaoBalancao = p.TamanhoString = 9;
    p.NumeroDecimais = p.CaracterInicio = p.CaracterFim = p.PosicoesInicioPeso = p.PosicoesInicioEstab = 9;
    p.QuantidadeVerificacaoPeso = p.BitsSegundos = p.BitsDados = p.BitsSegundosLeitor = p.BitsDadosLeitor = 9;
    p.EnviarFeedBackLeitorSerial = p.AtivaLeitor2 = p.BitsSegundosLeitor2 = p.BitsDadosLeitor2 = 9;
    p.EnviarFeedBackLeitorSerial2 = p.BitsSegundosLeitorPH = p.BitsDadosLeitorPH = p.TerminalPossuiLeitorPH = 9;
    p.TamanhoMedicaoPH = p.PosicaoInicioMedicaoPH = p.NumeroDecimaisMedicaoPH = p.TerminalSemPortaSerial = 9;
    p.terminalDIF = 9;
    p.VariacaoVerificacaoPeso = p.BitsParada = p.BitsParadaLeitor = p.BitsParadaLeitor2 = p.BitsParadaLeitorPH = 9.5;
    // Neither choice has ordinal 0, so a parity or flow control left unreset differs from the
    // expected record.
    p.Paridade = p.ParidadeLeitor = p.ParidadeLeitor2 = p.ParidadeLeitorPH = ppMarca;
    p.ControleFluxo = p.ControleFluxoLeitor = p.ControleFluxoLeitor2 = p.ControleFluxoLeitorPH = cfSoftware;
    return p;
}

} // namespace

TEST(ParametrizacaoPeriferico, EnumerationsAreOneByteWithTheirOrdinals)
{
    // Checked while compiling, so a change of the underlying type stops the build instead of
    // failing a run.
    static_assert(sizeof(TParidadePeriferico) == 1 && sizeof(TControleFluxo) == 1);
    // Listing the names in order against 0, 1, 2 and so on makes a reordered or inserted
    // enumerator show up.
    EXPECT_EQ((std::vector<int>{ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco}), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ((std::vector<int>{cfNenhum, cfHardware, cfSoftware}), (std::vector<int>{0, 1, 2}));
}

TEST(ParametrizacaoPeriferico, NoRowGivesTheResetRecord)
{
    TestStore store;
    TParametrizacaoPeriferico esperado; // all false/empty/0 ...
    esperado.UtilizaEstabilizacaoBalanca = 1; // ... but these two
    esperado.UtilizaEstabilizacaoBalancao = 1;

    struct Case { QString estacao; int empresa; };
    // The last three cases each change one thing about a row that does exist: the company, the
    // letter case, or a trailing space. A loader that normalised the name or ignored the company
    // would find that row and set Parametrizado.
    const Case cases[] = {
        {QStringLiteral("SEM_LINHA"), 1},
        {kStation, 99},                          // the workstation, another company
        {kStation.toLower(), 1},                 // the name is sent unchanged, not upper-cased
        {kStation + QStringLiteral(" "), 1},     // nor trimmed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.estacao.toStdString());
        // The record goes in filled, which shows that the loader clears it even when the query
        // returns no row.
        TParametrizacaoPeriferico p = sujo();
        CarregarParametrizacaoPeriferico(store.db(), c.empresa, c.estacao, p);
        EXPECT_EQ(p, esperado);
        EXPECT_FALSE(p.Parametrizado);
    }
}

TEST(ParametrizacaoPeriferico, RunsTheStatementWithTheNameAndCompanyBound)
{
    TestStore store;
    QStringList statements;
    // The hook sees the text before the values are filled in, so the markers can be compared along
    // with the rest.
    store.db().setStatementHook([&](const QString &sql) { statements << sql; });
    carregar(store, kStation, 1);
    // The load must take a single statement, with no separate query to see whether the row exists.
    ASSERT_EQ(statements.size(), 1);
    // The comparison is exact, down to the comment and the runs of spaces, so reformatting the
    // statement breaks this test. The two markers show that name and company are bound and not
    // pasted into the text.
    EXPECT_EQ(statements.first(),
              QStringLiteral("select /*RotinasBalanca*/ p.*            from torva_pcp.parametro_balanca p    "
                             "where estacao        = :nomeEstacao      and codigo_empresa = :codigoEmpresa "));
}

TEST(ParametrizacaoPeriferico, SelectsTheRowOfTheCompany)
{
    TestStore store;
    const auto empresa1 = carregar(store, kStation, 1);
    EXPECT_TRUE(empresa1.Parametrizado);
    EXPECT_EQ(empresa1.TipoLeitor, QStringLiteral("U"));
    EXPECT_EQ(empresa1.PortaComunicacaoLeitor, QStringLiteral("COM1"));
    EXPECT_EQ(empresa1.TerminalSemPortaSerial, 1);
    EXPECT_EQ(empresa1.terminalDIF, 1);

    // The row with ID 2 belongs to the same station under company 2. Giving it 5 where the row of
    // company 1 has 1 shows which of the two was read.
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TERMINAL_DIF = 5 WHERE ID_PARAMETRO_BALANCA = 2"));
    const auto empresa2 = carregar(store, kStation, 2);
    EXPECT_TRUE(empresa2.Parametrizado);
    EXPECT_EQ(empresa2.terminalDIF, 5);
    // COM1 in the row of company 1 must not turn up here, where the column holds nothing.
    EXPECT_TRUE(empresa2.PortaComunicacaoLeitor.isEmpty());
}

TEST(ParametrizacaoPeriferico, CopiesEveryColumnIntoItsField)
{
    TestStore store(false);
    inserirLinha(store);
    // The values are picked so that a mix-up shows: the four speeds are 4800, 19200, 2400 and
    // 14400, and the four ports com2 to com5. Lower-case text goes into columns that are
    // upper-cased and also into TIPO_LEITOR_2, which is not.
    atualizar(store, QStringLiteral(
        "ARMAZENA_BUFFER = 1, BALANCA = 'toledo', PORTA = 'com2', SLEEP = 150, CARACTER_ESTAB = 'E', "
        "CARACTER_ZERADA = 'Z', MASCARA_STRING_PESO = '99999.9', UTILIZA_ESTABILIZACAO_BALANCA = 3, "
        "UTILIZA_ESTABILIZACAO_BALANCAO = 4, TAMANHO_STRING = 17, NUMERO_DECIMAIS = 2, INICIO_STRING = 2, "
        "FIM_STRING = 13, POSICOES_PESO = 5, POSICOES_ESTAB = 6, QUANTIDADE_VERIFICACAO_PESO = 7, "
        "VARIACAO_VERIFICACAO_PESO = 8, BITS_SEGUNDOS = 4800, BITS_DADOS = 7, BITS_PARADA = 2, PARIDADE = 'par', "
        "CONTROLE_FLUXO = 'hardware', PORTA_LEITOR = 'com3', TIPO_LEITOR = 'S', STRING_INICIO_LEITOR = '#', "
        "STRING_FIM_LEITOR = '$', BITS_SEGUNDOS_LEITOR = 19200, BITS_DADOS_LEITOR = 8, BITS_PARADA_LEITOR = 1.5, "
        "PARIDADE_LEITOR = 'marca', CONTROLE_FLUXO_LEITOR = 'software', ENVIAR_FEEDBACK_LEITOR_SERIAL = 1, "
        "ATIVA_LEITOR_2 = 1, PORTA_LEITOR_2 = 'com4', TIPO_LEITOR_2 = 'u', STRING_INICIO_LEITOR_2 = '[', "
        "STRING_FIM_LEITOR_2 = ']', BITS_SEGUNDOS_LEITOR_2 = 2400, BITS_DADOS_LEITOR_2 = 6, "
        "BITS_PARADA_LEITOR_2 = 1, PARIDADE_LEITOR_2 = 'nenhum', CONTROLE_FLUXO_LEITOR_2 = 'HARDWARE', "
        "ENV_FEEDBACK_LEITOR_SERIAL_2 = 2, PORTA_LEITOR_PH = 'com5', TIPO_LEITOR_PH = 'P', "
        "BITS_SEGUNDOS_LEITOR_PH = 14400, BITS_DADOS_LEITOR_PH = 5, BITS_PARADA_LEITOR_PH = 2, "
        "PARIDADE_LEITOR_PH = 'ímpar', CONTROLE_FLUXO_LEITOR_PH = 'nenhum', UTILIZA_LEITOR_PH = 1, "
        "STRING_INICIO_LEITOR_PH = 'pH', STRING_FIM_LEITOR_PH = 'X', TAMANHO_MEDICAO_PH = 4, "
        "POSICAO_INICIO_MEDICAO_PH = 3, NUMERO_DECIMAIS_MEDICAO_PH = 2, USA_SPOOL_IMPRESSAO_ETIQUETA = 1, "
        "TERMINAL_SEM_PORTA_SERIAL = 0, TERMINAL_DIF = 3"));

    // Written out by hand from the SET text above, with the conversions applied. A new column
    // needs a value in both places.
    TParametrizacaoPeriferico e;
    e.Parametrizado = true;
    e.ArmazenaBuffer = true;
    // The scale name is upper-cased on loading, as the port names are.
    e.Balanca = QStringLiteral("TOLEDO");
    e.PortaComunicacao = QStringLiteral("COM2");
    // Filled from the column SLEEP, whose name does not resemble the field's.
    e.TempoEspera = 150;
    e.CaracterEstab = QStringLiteral("E");
    // This one comes from CARACTER_ZERADA.
    e.CaracterOsc = QStringLiteral("Z");
    e.MascaraStringPeso = QStringLiteral("99999.9");
    e.UtilizaEstabilizacaoBalanca = 3;
    e.UtilizaEstabilizacaoBalancao = 4;
    e.TamanhoString = 17;
    e.NumeroDecimais = 2;
    // INICIO_STRING and FIM_STRING are read as numbers here, while the STRING_INICIO and
    // STRING_FIM columns of the readers are text.
    e.CaracterInicio = 2;
    e.CaracterFim = 13;
    e.PosicoesInicioPeso = 5;
    e.PosicoesInicioEstab = 6;
    e.QuantidadeVerificacaoPeso = 7;
    e.VariacaoVerificacaoPeso = 8.0;
    e.BitsSegundos = 4800;
    e.BitsDados = 7;
    e.BitsParada = 2.0;
    e.Paridade = ppPar;
    e.ControleFluxo = cfHardware;
    e.PortaComunicacaoLeitor = QStringLiteral("COM3");
    e.TipoLeitor = QStringLiteral("S");
    e.StringInicioLeitor = QStringLiteral("#");
    e.StringFimLeitor = QStringLiteral("$");
    e.BitsSegundosLeitor = 19200;
    e.BitsDadosLeitor = 8;
    e.BitsParadaLeitor = 1.5;
    e.ParidadeLeitor = ppMarca;
    e.ControleFluxoLeitor = cfSoftware;
    e.EnviarFeedBackLeitorSerial = 1;
    e.AtivaLeitor2 = 1;
    e.PortaComunicacaoLeitor2 = QStringLiteral("COM4");
    // The reader type keeps the case it was stored in, so code that compares it has to allow for
    // both u and U.
    e.TipoLeitor2 = QStringLiteral("u");
    e.StringInicioLeitor2 = QStringLiteral("[");
    e.StringFimLeitor2 = QStringLiteral("]");
    e.BitsSegundosLeitor2 = 2400;
    e.BitsDadosLeitor2 = 6;
    e.BitsParadaLeitor2 = 1.0;
    e.ParidadeLeitor2 = ppNenhum;
    e.ControleFluxoLeitor2 = cfHardware;
    e.EnviarFeedBackLeitorSerial2 = 2;
    e.PortaComunicacaoLeitorPH = QStringLiteral("COM5");
    e.TipoLeitorPH = QStringLiteral("P");
    e.BitsSegundosLeitorPH = 14400;
    e.BitsDadosLeitorPH = 5;
    e.BitsParadaLeitorPH = 2.0;
    // The stored name has its accent; without it the value would not be recognised.
    e.ParidadeLeitorPH = ppImpar;
    e.ControleFluxoLeitorPH = cfNenhum;
    // Filled from UTILIZA_LEITOR_PH.
    e.TerminalPossuiLeitorPH = 1;
    e.StringInicioLeitorPH = QStringLiteral("pH");
    e.StringFimLeitorPH = QStringLiteral("X");
    e.TamanhoMedicaoPH = 4;
    e.PosicaoInicioMedicaoPH = 3;
    e.NumeroDecimaisMedicaoPH = 2;
    e.UsaSpoolImpressaoEtiqueta = true;
    // Zero is also the reset value, so this line alone would not notice an unread column; the test
    // of the company's row, where it is 1, does.
    e.TerminalSemPortaSerial = 0;
    e.terminalDIF = 3;

    // Compares the whole record, so a field left out of the list above is still checked against
    // its default.
    EXPECT_EQ(carregar(store), e);
}

TEST(ParametrizacaoPeriferico, NullColumnsGiveZeroEmptyAndFalse)
{
    TestStore store(false);
    // The row has its keys and nothing else, so the loader finds it but reads NULL in the other
    // columns.
    inserirLinha(store);
    TParametrizacaoPeriferico e; // reset values ...
    // The flag says that a row was found, not that its columns hold anything.
    e.Parametrizado = true;
    e.UtilizaEstabilizacaoBalanca = 0; // ... except: 1 belongs to the no-row case only
    e.UtilizaEstabilizacaoBalancao = 0;
    // A null flow control needs no line here: it gives cfNenhum, which is already the reset value.
    // Parity differs because its fallback is ppEspaco and not ordinal 0.
    e.Paridade = e.ParidadeLeitor = e.ParidadeLeitor2 = e.ParidadeLeitorPH = ppEspaco; // a null parity is no name
    EXPECT_EQ(carregar(store), e);
}

TEST(ParametrizacaoPeriferico, ColumnConversions)
{
    TestStore store(false);
    inserirLinha(store);
    using P = TParametrizacaoPeriferico;
    // The SET text doubles as the name shown when a check fails.
    struct Case {
        const char *set;
        std::function<void(const P &)> check;
    };
    // Parity names match in either letter case, accented letters included, but otherwise exactly:
    // IMPAR without its accent and PAR with a leading space are not recognised. Whatever is not
    // recognised becomes ppEspaco, so a misspelt parity looks the same as espaço. Flow control
    // falls back to cfNenhum instead, as xon/xoff shows.
    const Case cases[] = {
        {"PARIDADE_LEITOR = 'par'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppPar); }},
        {"PARIDADE_LEITOR = 'Par'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppPar); }},
        {"PARIDADE_LEITOR = 'PAR'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppPar); }},
        {"PARIDADE_LEITOR = 'ímpar'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppImpar); }},
        {"PARIDADE_LEITOR = 'ÍMPAR'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppImpar); }},
        {"PARIDADE_LEITOR = 'IMPAR'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppEspaco); }},
        {"PARIDADE_LEITOR = 'impar'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppEspaco); }},
        {"PARIDADE_LEITOR = 'Nenhum'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppNenhum); }},
        {"PARIDADE_LEITOR = 'marca'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppMarca); }},
        {"PARIDADE_LEITOR = 'espaço'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppEspaco); }},
        {"PARIDADE_LEITOR = ' PAR'", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppEspaco); }},
        {"PARIDADE_LEITOR = ''", [](const P &p) { EXPECT_EQ(p.ParidadeLeitor, ppEspaco); }},
        {"PARIDADE_LEITOR_2 = 'par', PARIDADE_LEITOR_PH = 'marca', PARIDADE = 'ímpar'",
         [](const P &p) {
             EXPECT_EQ(p.ParidadeLeitor2, ppPar);
             EXPECT_EQ(p.ParidadeLeitorPH, ppMarca);
             EXPECT_EQ(p.Paridade, ppImpar);
             // PARIDADE_LEITOR is NULL in this case and gives the fallback, which shows that none
             // of the other three columns was read in its place.
             EXPECT_EQ(p.ParidadeLeitor, ppEspaco);
         }},
        {"CONTROLE_FLUXO_LEITOR = 'hardware'", [](const P &p) { EXPECT_EQ(p.ControleFluxoLeitor, cfHardware); }},
        {"CONTROLE_FLUXO_LEITOR = 'Software'", [](const P &p) { EXPECT_EQ(p.ControleFluxoLeitor, cfSoftware); }},
        {"CONTROLE_FLUXO_LEITOR = 'xon/xoff'", [](const P &p) { EXPECT_EQ(p.ControleFluxoLeitor, cfNenhum); }},
        {"CONTROLE_FLUXO_LEITOR = 'nenhum'", [](const P &p) { EXPECT_EQ(p.ControleFluxoLeitor, cfNenhum); }},
        {"CONTROLE_FLUXO = 'software', CONTROLE_FLUXO_LEITOR_2 = 'hardware', CONTROLE_FLUXO_LEITOR_PH = 'SOFTWARE'",
         [](const P &p) {
             EXPECT_EQ(p.ControleFluxo, cfSoftware);
             EXPECT_EQ(p.ControleFluxoLeitor2, cfHardware);
             EXPECT_EQ(p.ControleFluxoLeitorPH, cfSoftware);
             // Left NULL by this case, so one of the other columns read by mistake would show as
             // something other than cfNenhum.
             EXPECT_EQ(p.ControleFluxoLeitor, cfNenhum);
         }},
        {"PORTA_LEITOR = 'com3', PORTA_LEITOR_2 = 'com4', PORTA_LEITOR_PH = 'lpt1', PORTA = 'com1'",
         [](const P &p) {
             EXPECT_EQ(p.PortaComunicacaoLeitor, QStringLiteral("COM3"));
             EXPECT_EQ(p.PortaComunicacaoLeitor2, QStringLiteral("COM4"));
             // Upper-casing applies to whatever the port column holds, not just to COM names.
             EXPECT_EQ(p.PortaComunicacaoLeitorPH, QStringLiteral("LPT1"));
             EXPECT_EQ(p.PortaComunicacao, QStringLiteral("COM1"));
         }},
        {"BALANCA = 'balança ímpar'", [](const P &p) { EXPECT_EQ(p.Balanca, QStringLiteral("BALANÇA ÍMPAR")); }},
        {"TIPO_LEITOR = 's'", [](const P &p) { EXPECT_EQ(p.TipoLeitor, QStringLiteral("s")); }},
        {"STRING_INICIO_LEITOR = ' a ', STRING_FIM_LEITOR = 'Fim'",
         [](const P &p) {
             // Framing strings are taken as stored: trimming or changing their case would make
             // them differ from what the reader sends.
             EXPECT_EQ(p.StringInicioLeitor, QStringLiteral(" a "));
             EXPECT_EQ(p.StringFimLeitor, QStringLiteral("Fim"));
         }},
        {"CARACTER_ESTAB = 'AB', CARACTER_ZERADA = 'zy'",
         [](const P &p) {
             // Only the first character is kept, in its own case: AB gives A and zy gives z.
             EXPECT_EQ(p.CaracterEstab, QStringLiteral("A"));
             EXPECT_EQ(p.CaracterOsc, QStringLiteral("z"));
         }},
        {"CARACTER_ESTAB = '', CARACTER_ZERADA = NULL",
         [](const P &p) {
             // An empty text and NULL end up the same, so the one-character cut has to cope with
             // having no character to take.
             EXPECT_TRUE(p.CaracterEstab.isEmpty());
             EXPECT_TRUE(p.CaracterOsc.isEmpty());
         }},
        {"USA_SPOOL_IMPRESSAO_ETIQUETA = 2, ARMAZENA_BUFFER = 2",
         [](const P &p) {
             // A flag is true for 1 alone. Testing for non-zero would turn the 2 into true.
             EXPECT_FALSE(p.UsaSpoolImpressaoEtiqueta);
             EXPECT_FALSE(p.ArmazenaBuffer);
         }},
        {"USA_SPOOL_IMPRESSAO_ETIQUETA = 1, ARMAZENA_BUFFER = 0",
         [](const P &p) {
             EXPECT_TRUE(p.UsaSpoolImpressaoEtiqueta);
             EXPECT_FALSE(p.ArmazenaBuffer);
         }},
        {"BITS_PARADA_LEITOR = 1.5, BITS_PARADA_LEITOR_2 = 2",
         [](const P &p) {
             // Stop bits keep their fraction, unlike VARIACAO_VERIFICACAO_PESO, where 2.4 becomes
             // 2 and 2.6 becomes 3 although the field can hold fractions.
             EXPECT_EQ(p.BitsParadaLeitor, 1.5);
             EXPECT_EQ(p.BitsParadaLeitor2, 2.0);
         }},
        // A fraction goes through the whole-number read.
        {"VARIACAO_VERIFICACAO_PESO = 2.4", [](const P &p) { EXPECT_EQ(p.VariacaoVerificacaoPeso, 2.0); }},
        {"VARIACAO_VERIFICACAO_PESO = 2.6", [](const P &p) { EXPECT_EQ(p.VariacaoVerificacaoPeso, 3.0); }},
    };
    // The cases share one row, so parity and flow control go back to NULL before each; the checks
    // on an untouched column depend on it. Other columns keep what an earlier case wrote, so a
    // case that checks one of them has to set it itself.
    const QString limpa = QStringLiteral(
        "PARIDADE = NULL, PARIDADE_LEITOR = NULL, PARIDADE_LEITOR_2 = NULL, PARIDADE_LEITOR_PH = NULL, "
        "CONTROLE_FLUXO = NULL, CONTROLE_FLUXO_LEITOR = NULL, CONTROLE_FLUXO_LEITOR_2 = NULL, "
        "CONTROLE_FLUXO_LEITOR_PH = NULL");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        atualizar(store, limpa);
        // Some of the texts have accented letters, which must be decoded as UTF-8 or ímpar would
        // reach the store garbled.
        atualizar(store, QString::fromUtf8(c.set));
        const P p = carregar(store);
        EXPECT_TRUE(p.Parametrizado);
        c.check(p);
    }
}

TEST(ParametrizacaoPeriferico, MissingColumnReachesTheCallerAndKeepsWhatWasFilled)
{
    TestStore store(false);
    inserirLinha(store);
    atualizar(store, QStringLiteral("TIPO_LEITOR = 'S', PORTA_LEITOR = 'com1'"));
    // The statement selects p.*, so it still runs without this column; the error comes when the
    // loader asks for the column by name.
    store.exec(QStringLiteral("ALTER TABLE TORVA_PCP.PARAMETRO_BALANCA DROP COLUMN TERMINAL_SEM_PORTA_SERIAL"));

    TParametrizacaoPeriferico p;
    EXPECT_THROW(CarregarParametrizacaoPeriferico(store.db(), kEmpresa, kEstacao, p), DbError);
    // The flag is set before the columns are read and is not taken back on failure. A caller that
    // catches the error must therefore not take it as a sign of a complete record.
    EXPECT_TRUE(p.Parametrizado);
    // Columns read before the missing one stay in the record. Moving their reads after it would
    // break these two checks.
    EXPECT_EQ(p.TipoLeitor, QStringLiteral("S"));
    EXPECT_EQ(p.PortaComunicacaoLeitor, QStringLiteral("COM1"));
}

TEST(ParametrizacaoPeriferico, DatabaseFailureReachesTheCaller)
{
    TestStore store;
    // The hook throws when the statement is about to run, so the load fails before there is a row
    // to read.
    store.db().setStatementHook([](const QString &) { throw DbError(QStringLiteral("ORA-03113")); });
    TParametrizacaoPeriferico p;
    EXPECT_THROW(CarregarParametrizacaoPeriferico(store.db(), 1, kStation, p), DbError);
    // In contrast to the missing column, the failure comes before a row was found, so the flag
    // stays false.
    EXPECT_FALSE(p.Parametrizado);
}
