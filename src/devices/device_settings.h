#pragma once
// One workstation's device parameters (scale, two badge readers, pH meter, station flags),
// read from its row of TORVA_PCP.PARAMETRO_BALANCA.

#include <QString>
#include <cstdint>
#include <optional>

namespace cf {

class Database;

enum TParidadePeriferico : std::uint8_t { ppNenhum = 0, ppPar = 1, ppImpar = 2, ppMarca = 3, ppEspaco = 4 };

enum TControleFluxo : std::uint8_t { cfNenhum = 0, cfHardware = 1, cfSoftware = 2 };

// A workstation's device settings.
// A plain value: copying it copies every field.
struct TParametrizacaoPeriferico {
    // The first badge reader is a serial one (its badges arrive as packets, not as keys).
    bool leitorSerial() const { return TipoLeitor == QLatin1String("S"); }
    bool Parametrizado = false;
    // Scale and its port
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString PortaComunicacao;
    std::int32_t TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    std::int32_t UtilizaEstabilizacaoBalanca = 1;
    std::int32_t UtilizaEstabilizacaoBalancao = 1;
    std::int32_t TamanhoString = 0;
    std::int32_t NumeroDecimais = 0;
    std::int32_t CaracterInicio = 0;
    std::int32_t CaracterFim = 0;
    std::int32_t PosicoesInicioPeso = 0;
    std::int32_t PosicoesInicioEstab = 0;
    std::int32_t QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0.0;
    std::int32_t BitsSegundos = 0;
    std::int32_t BitsDados = 0;
    double BitsParada = 0.0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    // First badge reader
    QString PortaComunicacaoLeitor;
    QString TipoLeitor; // "S": a serial reader; any other type types like a keyboard
    QString StringInicioLeitor;
    QString StringFimLeitor;
    std::int32_t BitsSegundosLeitor = 0;
    std::int32_t BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0.0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    std::int32_t EnviarFeedBackLeitorSerial = 0;
    // Second badge reader
    std::int32_t AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    std::int32_t BitsSegundosLeitor2 = 0;
    std::int32_t BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0.0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    std::int32_t EnviarFeedBackLeitorSerial2 = 0;
    // pH meter reader
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    std::int32_t BitsSegundosLeitorPH = 0;
    std::int32_t BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0.0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    std::int32_t TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    std::int32_t TamanhoMedicaoPH = 0;
    std::int32_t PosicaoInicioMedicaoPH = 0;
    std::int32_t NumeroDecimaisMedicaoPH = 0;
    // Station flags
    bool UsaSpoolImpressaoEtiqueta = false;
    std::int32_t TerminalSemPortaSerial = 0;
    std::int32_t terminalDIF = 0;

    bool operator==(const TParametrizacaoPeriferico &) const = default;
};

// Upper-casing with the system locale's rules (accented letters included).
QString maiusculas(const QString &text);

// Parity name after upper-casing: "NENHUM", "PAR", "ÍMPAR", "MARCA"; anything else (empty included) is ppEspaco.
TParidadePeriferico paridadeDoTexto(const QString &text);
// Flow-control name after upper-casing: "NENHUM", "HARDWARE", "SOFTWARE"; nullopt for any other text.
std::optional<TControleFluxo> controleFluxoDoTexto(const QString &text);

// Resets the record, then fills it from the workstation's row for the company. No row: the
// record keeps its reset values and Parametrizado stays false. Database errors (a missing
// column included) reach the caller; fields filled before the failure keep their values.
void CarregarParametrizacaoPeriferico(Database &db, int codigoEmpresa, const QString &nomeEstacao,
                                      TParametrizacaoPeriferico &parametros);

} // namespace cf
