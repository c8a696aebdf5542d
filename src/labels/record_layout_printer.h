#pragma once
// Labels of one carcass on the station's one or two printers: template layouts through the
// ZPL path, record layouts formatted on the database and written line by line.

#include "db/database.h"
#include "db/query.h"
#include "labels/progress_sink.h"
#include "labels/zpl_template.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace cf {

// One printer assignment.
struct TLayoutEtq {
    int Layout = 0;           // not used by the printing
    QString Porta;            // port name ("TSPRN", "PRN", "LPT1", ...); empty: no printer
    QString Pecas;            // part codes printed here, "1,2,3" / "1,3" / "2"; empty: nothing
    bool Dianteiro = false;   // not used by the printing
    bool Traseiro = false;    // not used by the printing
    bool PontaAgulha = false; // not used by the printing
};
using TALayoutEtq = std::vector<TLayoutEtq>;

// NOVO_LAYOUT of an active layout (1: a ZPL template; otherwise a record layout); nullopt when
// the layout is not found or not active.
std::optional<qint64> TipoLayoutAtivo(Database &db, int idLayout);

// The label printer of one carcass: record layouts written line by line, template layouts through the ZPL path.
class TImprimeEtqClass {
public:
    explicit TImprimeEtqClass(Database &db);
    ~TImprimeEtqClass();
    TImprimeEtqClass(const TImprimeEtqClass &) = delete;
    TImprimeEtqClass &operator=(const TImprimeEtqClass &) = delete;

    int IDLayout = 0;
    QDate DataAbate;
    int QtdeEtiqueta = 0;
    TALayoutEtq Config; // two entries: first and second printer
    bool ExecLayoutImpressaoDataUtilizacao = false;
    bool ExecRegistraImpressao = false;
    bool ImpressaoSimultanea = false; // kept for the caller
    // Labels sent by the last imprimirEtiquetas (every copy counted); 0 when it printed nothing. A
    // label written to a device counts once written; one on a CUPS queue or the spooler once the
    // document holding it was accepted, and so does the progress sink's advance for it.
    int EtiquetasImpressas = 0;

    // The next imprimirEtiquetas leaves out the first EtiquetasPular labels of the set (sent before)
    // and calls EtiquetaEnviada with the number of labels of the set behind each label it sends. Both
    // are cleared by that call.
    int EtiquetasPular = 0;
    std::function<void(int enviadas)> EtiquetaEnviada;
    // The last imprimirEtiquetas sent every label of the set (also when what followed them failed).
    bool EtiquetasConcluidas = false;
    // The last job printed the whole set: every copy of every label (a template layout prints one of each
    // whatever the copies say; a record layout's "last label" prints one copy).
    bool ConjuntoCompleto = false;
    int CopiasImpressas = 0; // copies of each label the last job printed (template layouts: all)

    // Pause after each copy of a record layout (200 ms); replaceable so tests need not wait.
    std::function<void(int milliseconds)> Pausa;

    // Prints the labels of the carcass pCodigoBarras. pUltima: one copy only; pSegundaVia nonzero:
    // the marking records a second copy; pPorta empty: every assigned printer, else only that port;
    // pBanda "A", "B" or "AB" (empty means "AB"). Failures are raised.
    void imprimirEtiquetas(ProgressSink *pGauge, ProgressSink *pLbltiquetas, const QString &pCodigoBarras, bool pUltima,
                           int pSegundaVia, const QString &pPorta, const QString &pBanda);

    // Marks the carcasses of the badge's first four characters printed (pSegundaVia = 0) or
    // reprinted; a second copy of carcasses not yet printed counts as their first printing.
    void RegistraImpressao(const QString &pCodigoBarras, int pSegundaVia, const QDate &dataAbate,
                           const QVariant &empresa);

private:
    void bindParametros(const QString &cracha, double empresa, const QString &banda);
    void imprimirRegistro(const TLayoutEtq &cfg, const QString &wrapped, int copias, ProgressSink *pGauge,
                          ProgressSink *pLbltiquetas, const QString &cracha, double empresa, const QString &banda,
                          SequenciaEtiquetas &sequencia);
    void FormataCampo();

    Database &m_db;
    QString FTempSQL;
    Query q_SQL;
    Query q_campos;
};

} // namespace cf
