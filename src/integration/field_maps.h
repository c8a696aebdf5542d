#pragma once
// Maps from result-column names to the JSON keys of the outside traceability service. Built
// when the module is loaded, released when it is unloaded; nothing in the module reads them.

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace cf {

enum class TJSONTipoCampo : std::uint8_t { tpString = 0, tpNumeric, tpInteger, tpBoolean, tpDate, tpDateTime, tpMoney };

// One map entry: source column, key in the service's JSON, kind of the JSON value.
class TDeDadosParaJSON {
public:
    TDeDadosParaJSON(QString ANomeColunaDataSet, QString ANomeColunaAPI, TJSONTipoCampo ATipoDoCampoJSon);
    ~TDeDadosParaJSON();
    TDeDadosParaJSON(const TDeDadosParaJSON &) = delete;
    TDeDadosParaJSON &operator=(const TDeDadosParaJSON &) = delete;

    const QString &NomeColunaDataSet() const { return FNomeColunaDataSet; }
    const QString &NomeColunaAPI() const { return FNomeColunaAPI; }
    TJSONTipoCampo TipoDoCampoJSON() const { return FTipoDoCampoJSON; }
    void SetNomeColunaDataSet(const QString &value) { FNomeColunaDataSet = value; }
    void SetNomeColunaAPI(const QString &value) { FNomeColunaAPI = value; }
    void SetTipoDoCampoJSON(TJSONTipoCampo value) { FTipoDoCampoJSON = value; }

    // Entries alive in the process (checks that the unload step releases them all).
    static int liveCount();

private:
    QString FNomeColunaDataSet;
    QString FNomeColunaAPI;
    TJSONTipoCampo FTipoDoCampoJSON;
};

// An ordered list of items in insertion order (not sorted, duplicates allowed). Each item's
// text is the entry's source column; the entry is attached to the item, not owned by the list.
class TFieldMap {
public:
    void Add(const QString &text, TDeDadosParaJSON *entry) { m_items.emplace_back(text, entry); }
    int Count() const { return int(m_items.size()); }
    const QString &Strings(int i) const { return m_items.at(std::size_t(i)).first; }
    TDeDadosParaJSON *Objects(int i) const { return m_items.at(std::size_t(i)).second; }
    // First item whose text equals text (letter case ignored); -1 when none.
    int IndexOf(const QString &text) const;

private:
    std::vector<std::pair<QString, TDeDadosParaJSON *>> m_items;
};

extern TFieldMap *MapaEscalaAbate;
extern TFieldMap *MapaNotaFiscalProdutor;
extern TFieldMap *MapaClassificacaoCarcaca;
extern TFieldMap *MapaPesoLote;
extern TFieldMap *MapaPeso;
extern TFieldMap *MapaCarcacaLote;
extern TFieldMap *MapaLoteFornecedor;
extern TFieldMap *MapaLadoCarcaca;

// Builds the eight maps (load step). Building again first releases the previous maps.
void buildFieldMaps();
// Releases every entry and every map and clears the eight variables (unload step).
void releaseFieldMaps();

} // namespace cf
