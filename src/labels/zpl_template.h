#pragma once
// Template labels: the layout's data statement fills the markers of the ZPL template that
// matches the workstation printer's resolution, one label per row.

#include "db/database.h"
#include "db/query.h"
#include "db/types.h"
#include "labels/progress_sink.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace cf {

// One value for a parameter of a layout's data statement.
struct TParametrosEtiqueta {
    QString nome;   // parameter name as written after the colon
    QVariant valor; // null QVariant binds NULL
    DataType tipoDados = DataType::Unknown;
};
using PParametrosEtiqueta = TParametrosEtiqueta *;

// Ordered list that owns its records.
class TParametrosEtiquetaList {
public:
    int Add(std::unique_ptr<TParametrosEtiqueta> Value);
    int Add(TParametrosEtiqueta Value) { return Add(std::make_unique<TParametrosEtiqueta>(std::move(Value))); }
    PParametrosEtiqueta Get(int Index) const; // cf::Error when out of range
    // First record whose name equals ParamName, both upper-cased with the locale's rules; nullptr if none.
    PParametrosEtiqueta GetParam(const QString &ParamName) const;
    PParametrosEtiqueta Items(int Index) const { return Get(Index); }
    PParametrosEtiqueta Params(const QString &ParamName) const { return GetParam(ParamName); }
    int Count() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> m_items;
};

// Where the printing stands in one carcass's label set, across printers and copies: the first `pular`
// labels were sent before and are left out; `enviada` hears the number of labels of the set behind
// each label sent; `linhasConcluidas` is set once a printer's last label went out (on a port that
// sends on close, once its document was accepted; what fails after it, a usage stamp or a device's
// close, leaves no label unsent).
struct SequenciaEtiquetas {
    int pular = 0;
    int posicao = 0;
    bool linhasConcluidas = false;
    std::function<void(int)> enviada;
    bool envia() const { return posicao >= pular; }
    void passou(bool enviou)
    {
        ++posicao;
        if (enviou && enviada) enviada(posicao);
    }
};

// A template layout as the printing takes it: the workstation printer's resolution ("1" 203 dpi,
// "2" 300 dpi, "3" 600 dpi; "1" without a station row), the data statement and the template for
// that resolution (empty for any other resolution).
struct ModeloEtiqueta {
    QString resolucao;
    QString dataSql;
    QString modelo;
};
// Reads layout idLayout for the printing and makes its checks: a missing layout, or an empty data
// statement or template for the resolution, raises the operator's message.
ModeloEtiqueta CarregaModeloEtiqueta(Database &db, double idLayout);

// Prints every row of layout idLayout's data statement on the port. True when all rows were sent;
// failures are raised. The layout's usage is stamped once the layout checks have passed.
// enviadas (optional): the number of labels sent.
bool ImprimeEtiquetaZPL(Database &db, TParametrosEtiquetaList &lista, const QString &porta, ProgressSink *gauge,
                        double idLayout, int *enviadas = nullptr, SequenciaEtiquetas *sequencia = nullptr);

// The same, with the parameter list taken from query's parameters (name, declared type, value).
// The query is not run.
bool ImprimeEtiquetaZPLQuery(Database &db, ProgressSink *gauge, const Query &query, const QString &porta,
                             double idLayout, int *enviadas = nullptr, SequenciaEtiquetas *sequencia = nullptr);

// Sends one label text (UTF-8, followed by CR LF) to a port: open, write, close. A blank text is
// not sent.
void EnviaImpressora(const QString &texto, const QString &porta);

// One column of a label's data row: its name and its value as text.
struct CampoEtiqueta {
    QString nome;
    QString valor;
};
// Fills a template with one data row, column by column: "<<NAME>>" takes the value and
// "<<UNICODE NAME>>" the value read as hexadecimal UTF-16. A marker is looked for with the
// column's name as written and replaced in any letter case.
QString PreencheEtiqueta(const QString &modelo, const std::vector<CampoEtiqueta> &campos);

// Hexadecimal digits read as little-endian UTF-16 code units ("4D006100" -> "Ma"). Decoding stops
// at the first pair that is not hexadecimal.
QString HexParaTexto(const QString &hex);

// Workstation name for the printer's parameter row: "ClientName" (up to 15 characters) unless it
// is blank, "Console", "MS Sans Serif" or shorter than 4 characters; else the computer name.
QString GetNomeEstacaoEtiqueta();

// Records that the layout was used now.
void SetarDataUtilizacao(Database &db, double idLayout);

// Text trimmed of blanks and control characters at both ends.
QString trimControl(const QString &text);

} // namespace cf
