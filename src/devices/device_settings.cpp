/*
 * Loads one workstation's device parameters from a database row into a plain record. The row is
 * selected by station name and company code, and small helpers fetch each column by name and
 * convert it to the field's type. Parity and flow control are stored as Portuguese words, which
 * are upper-cased and mapped to enums. The two mappings treat unknown text differently: parity
 * always yields a value, while flow control leaves the field as it was.
 */
#include "devices/device_settings.h"

#include "db/query.h"
#include "devices/devices_sql.h"

#include <QLocale>

namespace cf {

namespace {

std::int32_t inteiro(const Query &q, const char *coluna)
{
    return static_cast<std::int32_t>(q.field(QString::fromLatin1(coluna)).asInteger());
}

double real(const Query &q, const char *coluna) { return q.field(QString::fromLatin1(coluna)).asFloat(); }

QString texto(const Query &q, const char *coluna) { return q.field(QString::fromLatin1(coluna)).asString(); }

// Only the value 1 means true.
bool logico(const Query &q, const char *coluna)
{
    // Compared as a floating-point number, so 1.5 is false, as are 0, 2 and NULL.
    const Field f = q.field(QString::fromLatin1(coluna));
    return !f.isNull() && f.asFloat() == 1.0;
}

// Text that names no known mode leaves campo untouched; after the reset in
// CarregarParametrizacaoPeriferico that means cfNenhum.
void fluxo(const Query &q, const char *coluna, TControleFluxo &campo)
{
    if (const auto c = controleFluxoDoTexto(texto(q, coluna))) campo = *c;
}

} // namespace

QString maiusculas(const QString &text) { return QLocale::system().toUpper(text); }

TParidadePeriferico paridadeDoTexto(const QString &text)
{
    // Blanks are not trimmed: "par" becomes "PAR" and matches, but "PAR " falls through to
    // ppEspaco.
    const QString t = maiusculas(text);
    if (t == QStringLiteral("NENHUM")) return ppNenhum;
    if (t == QStringLiteral("PAR")) return ppPar;
    if (t == QStringLiteral("ÍMPAR")) return ppImpar;
    if (t == QStringLiteral("MARCA")) return ppMarca;
    return ppEspaco;
}

std::optional<TControleFluxo> controleFluxoDoTexto(const QString &text)
{
    const QString t = maiusculas(text);
    if (t == QStringLiteral("NENHUM")) return cfNenhum;
    if (t == QStringLiteral("HARDWARE")) return cfHardware;
    if (t == QStringLiteral("SOFTWARE")) return cfSoftware;
    return std::nullopt;
}

void CarregarParametrizacaoPeriferico(Database &db, int codigoEmpresa, const QString &nomeEstacao,
                                      TParametrizacaoPeriferico &p)
{
    // Done before the query, so that a record used earlier for another station keeps none of its
    // values when no row is found or the query fails.
    p = TParametrizacaoPeriferico{};

    Query q(db, devices_sql::Q_ParametroBalanca);
    // Both parameters have to be set before open(), which runs the query with them.
    q.setString(QStringLiteral("nomeEstacao"), nomeEstacao);
    q.setInteger(QStringLiteral("codigoEmpresa"), codigoEmpresa);
    q.open();
    if (q.isEmpty()) return;

    // Set before the columns are read, so it tells that a row was found, not that every field was
    // filled: an error on a later column leaves it true.
    p.Parametrizado = true;
    p.ArmazenaBuffer = logico(q, "ARMAZENA_BUFFER");
    // Upper-cased here so that later comparisons need only one spelling: "com1" in the row becomes
    // "COM1".
    p.Balanca = maiusculas(texto(q, "BALANCA"));
    p.PortaComunicacao = maiusculas(texto(q, "PORTA"));
    p.TempoEspera = inteiro(q, "SLEEP");
    // Only the first character is kept: "ES" gives "E", and empty text stays empty.
    p.CaracterEstab = texto(q, "CARACTER_ESTAB").left(1);
    p.CaracterOsc = texto(q, "CARACTER_ZERADA").left(1);
    p.MascaraStringPeso = texto(q, "MASCARA_STRING_PESO");
    // The record's default of 1 for the two stabilisation fields survives only when there is no
    // row; otherwise the column's number replaces it.
    p.UtilizaEstabilizacaoBalanca = inteiro(q, "UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = inteiro(q, "UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoString = inteiro(q, "TAMANHO_STRING");
    p.NumeroDecimais = inteiro(q, "NUMERO_DECIMAIS");
    p.CaracterInicio = inteiro(q, "INICIO_STRING");
    p.CaracterFim = inteiro(q, "FIM_STRING");
    p.PosicoesInicioPeso = inteiro(q, "POSICOES_PESO");
    p.PosicoesInicioEstab = inteiro(q, "POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = inteiro(q, "QUANTIDADE_VERIFICACAO_PESO");
    // Read as a whole number, as the scale routines always have.
    p.VariacaoVerificacaoPeso = static_cast<double>(inteiro(q, "VARIACAO_VERIFICACAO_PESO"));
    p.BitsSegundos = inteiro(q, "BITS_SEGUNDOS");
    p.BitsDados = inteiro(q, "BITS_DADOS");
    // Read as a real number because a serial line can use 1.5 stop bits, which an integer would
    // lose.
    p.BitsParada = real(q, "BITS_PARADA");

    p.PortaComunicacaoLeitor = maiusculas(texto(q, "PORTA_LEITOR"));
    // Kept exactly as stored, unlike the port name. leitorSerial() compares it with a capital "S",
    // so "s" does not count as a serial reader.
    p.TipoLeitor = texto(q, "TIPO_LEITOR");
    p.StringInicioLeitor = texto(q, "STRING_INICIO_LEITOR");
    p.StringFimLeitor = texto(q, "STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = inteiro(q, "BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = inteiro(q, "BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = real(q, "BITS_PARADA_LEITOR");
    p.EnviarFeedBackLeitorSerial = inteiro(q, "ENVIAR_FEEDBACK_LEITOR_SERIAL");

    p.AtivaLeitor2 = inteiro(q, "ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = maiusculas(texto(q, "PORTA_LEITOR_2"));
    p.TipoLeitor2 = texto(q, "TIPO_LEITOR_2");
    p.StringInicioLeitor2 = texto(q, "STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = texto(q, "STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = inteiro(q, "BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = inteiro(q, "BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = real(q, "BITS_PARADA_LEITOR_2");
    // This column's name begins with ENV, not ENVIAR as for the first reader. Making the two alike
    // would ask for a different column.
    p.EnviarFeedBackLeitorSerial2 = inteiro(q, "ENV_FEEDBACK_LEITOR_SERIAL_2");

    p.PortaComunicacaoLeitorPH = maiusculas(texto(q, "PORTA_LEITOR_PH"));
    p.TipoLeitorPH = texto(q, "TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = inteiro(q, "BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = inteiro(q, "BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = real(q, "BITS_PARADA_LEITOR_PH");
    p.TerminalPossuiLeitorPH = inteiro(q, "UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = texto(q, "STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = texto(q, "STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = inteiro(q, "TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = inteiro(q, "POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = inteiro(q, "NUMERO_DECIMAIS_MEDICAO_PH");

    p.UsaSpoolImpressaoEtiqueta = logico(q, "USA_SPOOL_IMPRESSAO_ETIQUETA");
    // Kept as a number, unlike the flag above, so a value such as 2 reaches the caller unchanged.
    p.TerminalSemPortaSerial = inteiro(q, "TERMINAL_SEM_PORTA_SERIAL");
    p.terminalDIF = inteiro(q, "TERMINAL_DIF");

    // With a row present, an empty parity column gives ppEspaco, not the record's default
    // ppNenhum. A station without parity must therefore have "NENHUM" written in its row.
    p.Paridade = paridadeDoTexto(texto(q, "Paridade"));
    p.ParidadeLeitor = paridadeDoTexto(texto(q, "Paridade_Leitor"));
    p.ParidadeLeitor2 = paridadeDoTexto(texto(q, "Paridade_Leitor_2"));
    p.ParidadeLeitorPH = paridadeDoTexto(texto(q, "Paridade_Leitor_PH"));
    // The fields are passed by reference and changed only on a recognised word, so an empty column
    // keeps cfNenhum from the reset.
    fluxo(q, "Controle_Fluxo", p.ControleFluxo);
    fluxo(q, "Controle_Fluxo_Leitor", p.ControleFluxoLeitor);
    fluxo(q, "Controle_Fluxo_Leitor_2", p.ControleFluxoLeitor2);
    fluxo(q, "Controle_Fluxo_Leitor_PH", p.ControleFluxoLeitorPH);
}

} // namespace cf
