/*
 * Turns eight constant tables of column name, JSON key and value kind into maps on the heap, held
 * in global pointers. buildFieldMaps walks kMaps, which ties each table to its variable, and makes
 * one TDeDadosParaJSON per row; releaseFieldMaps walks the same list to delete the entries, then
 * the maps. The pointers are null before a build and after a release, so a reader has to check
 * them.
 */
#include "integration/field_maps.h"

#include <atomic>

namespace cf {

namespace {
// Constant-initialised, so the count is valid even when a build runs before this file's dynamic
// initialisers.
std::atomic<int> g_live{0};

using K = TJSONTipoCampo;
// Holds only pointers to literals and an enum, so the tables can be compile-time constants. The
// texts are later read as Latin-1, so keep them within that character set.
struct Row {
    const char *column;
    const char *key;
    K kind;
};

// Source column texts keep their case; " " marks an entry without a source column.
constexpr Row kEscalaAbate[] = {
    {"NUMERO_ORDEM_PRODUCAO", "nr_op", K::tpString},
    {"DATA_ABATE", "dt_abate", K::tpDate},
    {"CNPJ_FRIGORIFICO", "cnpj_emp_destino", K::tpString},
    {"PROPRIEDADE_RURAL", "faz_nome", K::tpString},
    {"NUMERO_CAR", "faz_num_car", K::tpString},
    {"INCRA", "faz_num_incra", K::tpString},
    {" ", "faz_num_lar_lau", K::tpString},
    {" ", "faz_num_licenca_ambiental", K::tpString},
    {" ", "faz_num_licenca_operacao", K::tpString},
    {"NIRF", "faz_num_nirf", K::tpString},
    {" ", "faz_num_sisbov", K::tpString},
    {"PROPRIEDADE_ENDERECO", "faz_endereco", K::tpString},
    {"PROPRIEDADE_CIDADE", "faz_cidade", K::tpString},
    {"PROPRIEDADE_ESTADO", "faz_estado", K::tpString},
    {"PROPRIEDADE_CEP", "faz_cep", K::tpString},
    {"ID_LOTE_ECOTRACE", "nr_lote_abate", K::tpString},
    {"SEQUENCIA", "nr_escala_abate", K::tpString},
    {"SEQUENCIA_INICIAL_LOTE", "nr_seq_abate", K::tpString},
    {"CURRAIS", "nr_currais", K::tpString},
    {"SIGLA", "mercado", K::tpString},
    {"QUANTIDADE", "qtde", K::tpInteger},
    {"ESPECIE", "tipo_animal", K::tpString},
    {"GTAS", "gtas", K::tpString},
    {"NOME_PRODUTOR", "prod_nome_razaosocial", K::tpString},
    {"CNPJ_PROPRIEDADE", "prod_cpf_cnpj", K::tpString},
    {"INSCRICAO_PRODUTOR", "prod_num_ie", K::tpString},
    {"NUMERO_RG", "prod_rg", K::tpString},
    {"RG_ORGAO_EMISSOR", "prod_rg_orgaoemissor", K::tpString},
    {"DATA_NASCIMENTO_FORNECEDOR", "prod_dt_nascimento", K::tpDate},
    {"ENDERECO", "prod_endereco", K::tpString},
    {"CIDADE", "prod_cidade", K::tpString},
    {"UF", "prod_estado", K::tpString},
    {"CEP", "prod_cep", K::tpString},
    {"E_MAIL", "prod_email", K::tpString},
    {" ", "dt_alteracao_escala", K::tpDate},
    {"NUMERO_MONITORAMENTO_TAC", "id_monitoramento", K::tpString},
};

constexpr Row kNotaFiscalProdutor[] = {
    {"CHAVE_ACESSO", "chave", K::tpString},
    {"NUMERO_NOTA_FISCAL_PRODUTOR", "numero", K::tpString},
    {"SERIE", "serie", K::tpString},
};

// The value kind is set row by row and does not follow the key's prefix: in_id_raca is an integer,
// in_id_destino_mercado numeric and in_id_empresa_abate a string.
constexpr Row kClassificacaoCarcaca[] = {
    {"id_acabamento", "in_id_acabamento", K::tpInteger},
    {"id_conformacao", "in_id_conformacao", K::tpInteger},
    {"id_contusao", "in_flag_contusao", K::tpInteger},
    {"data_abate", "in_dt_abate", K::tpDate},
    {"id_destino_abate", "in_id_destino_abate", K::tpInteger},
    {"id_destino_mercado", "in_id_destino_mercado", K::tpNumeric},
    {"st_genero_animal", "in_st_genero_animal", K::tpString},
    {"st_forn_cpf_cnpj", "in_st_forn_cpf_cnpj", K::tpString},
    {"id_escala_abate", "in_nr_escala_abate", K::tpInteger},
    {"id_empresa_abate", "in_id_empresa_abate", K::tpString},
    {"st_forn_ie", "in_st_forn_ie", K::tpString},
    {"id_status_integracao", "in_id_status_integracao", K::tpInteger},
    {"nr_banda", "in_nr_banda", K::tpInteger},
    {"id_maturidade", "in_id_maturidade", K::tpInteger},
    {"nr_lote_abate", "in_nr_lote_abate", K::tpString},
    {"id_raca", "in_id_raca", K::tpInteger},
    {"nr_sequencial", "in_nr_sequencial", K::tpInteger},
    {"nr_sequencial_final", "in_nr_sequencial_final", K::tpInteger},
    {"st_sisbov", "in_st_sisbov", K::tpString},
    {"st_chip", "in_st_chip", K::tpString},
    {"peso", "in_peso", K::tpNumeric},
    {"in_dif", "in_dif", K::tpString},
    {"cod_barra_ind", "in_cod_barra_ind", K::tpString},
};

// The rows of kPeso with the lot number added.
constexpr Row kPesoLote[] = {
    {"DATA_ABATE", "in_dt_abate", K::tpDate},
    {"SEQUENCIA", "in_nr_sequencial", K::tpInteger},
    {"CARCACA", "in_nr_banda", K::tpInteger},
    {"PESO", "in_peso", K::tpNumeric},
    {"ID_LOTE_ECOTRACE", "in_nr_lote_abate", K::tpString},
};

constexpr Row kPeso[] = {
    {"DATA_ABATE", "in_dt_abate", K::tpDate},
    {"SEQUENCIA", "in_nr_sequencial", K::tpInteger},
    {"CARCACA", "in_nr_banda", K::tpInteger},
    {"PESO", "in_peso", K::tpNumeric},
};

// The rows of kPesoLote without the weight.
constexpr Row kCarcacaLote[] = {
    {"DATA_ABATE", "in_dt_abate", K::tpDate},
    {"SEQUENCIA", "in_nr_sequencial", K::tpInteger},
    {"CARCACA", "in_nr_banda", K::tpInteger},
    {"ID_LOTE_ECOTRACE", "in_nr_lote_abate", K::tpString},
};

// Keys of this table start with v_, unlike the in_ keys of the tables around it.
constexpr Row kLoteFornecedor[] = {
    {"data_abate", "v_dt_abate", K::tpDate},
    {"st_forn_cpf_cnpj", "v_forn_cpf_cnpj", K::tpString},
    {"st_forn_ie", "v_forn_ie", K::tpString},
    {"forn_nfs", "v_forn_nfes", K::tpString},
    {"nr_lote_abate", "v_nr_lote_abate", K::tpString},
    {"nr_sequencial", "v_nr_sequencial", K::tpInteger},
    {"nr_sequencial_final", "v_nr_sequencial_final", K::tpInteger},
    {"id_escala_abate", "v_nr_escala_abate", K::tpInteger},
};

constexpr Row kLadoCarcaca[] = {
    {"dt_abate", "in_dt_abate", K::tpDate},
    {"nr_sequencial", "in_nr_sequencial", K::tpInteger},
    {"nr_lote_abate", "in_nr_lote_abate", K::tpString},
    {"nr_lado", "in_nr_lado", K::tpInteger},
};

// variable is the address of the global pointer, so a build can set it and a release can null it
// through the same constant list.
struct MapDef {
    TFieldMap **variable;
    const Row *rows;
    std::size_t count;
};

// N is deduced from the array, so a row added to a table is counted without any other change;
// kEscalaAbate gives 36.
template <std::size_t N>
constexpr MapDef def(TFieldMap **var, const Row (&rows)[N])
{
    return {var, rows, N};
}

} // namespace

// A rebuild makes new objects, so a pointer copied from one of these variables is valid only until
// the next build or release.
TFieldMap *MapaEscalaAbate = nullptr;
TFieldMap *MapaNotaFiscalProdutor = nullptr;
TFieldMap *MapaClassificacaoCarcaca = nullptr;
TFieldMap *MapaPesoLote = nullptr;
TFieldMap *MapaPeso = nullptr;
TFieldMap *MapaCarcacaLote = nullptr;
TFieldMap *MapaLoteFornecedor = nullptr;
TFieldMap *MapaLadoCarcaca = nullptr;

namespace {
// Constant data: the load step may run before this file's dynamic initialisers.
constexpr MapDef kMaps[] = {
    def(&MapaEscalaAbate, kEscalaAbate),
    def(&MapaNotaFiscalProdutor, kNotaFiscalProdutor),
    def(&MapaClassificacaoCarcaca, kClassificacaoCarcaca),
    def(&MapaPesoLote, kPesoLote),
    def(&MapaPeso, kPeso),
    def(&MapaCarcacaLote, kCarcacaLote),
    def(&MapaLoteFornecedor, kLoteFornecedor),
    def(&MapaLadoCarcaca, kLadoCarcaca),
};
} // namespace

TDeDadosParaJSON::TDeDadosParaJSON(QString ANomeColunaDataSet, QString ANomeColunaAPI, TJSONTipoCampo ATipoDoCampoJSon)
    : FNomeColunaDataSet(std::move(ANomeColunaDataSet)), FNomeColunaAPI(std::move(ANomeColunaAPI)),
      FTipoDoCampoJSON(ATipoDoCampoJSon)
{
    // Counts one up here and one down in the destructor; copying is deleted, so no entry can come
    // into being uncounted.
    ++g_live;
}

TDeDadosParaJSON::~TDeDadosParaJSON() { --g_live; }

int TDeDadosParaJSON::liveCount() { return g_live.load(); }

// Scans from the front, so the first of several equal texts wins: in MapaEscalaAbate a single
// blank gives 6, the faz_num_lar_lau row, though five rows carry that text.
int TFieldMap::IndexOf(const QString &text) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].first.compare(text, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void buildFieldMaps()
{
    // On a first build this passes over null pointers. On a later one it frees the previous
    // entries, which would be lost once the variables are overwritten.
    releaseFieldMaps();
    for (const MapDef &m : kMaps) {
        // The variable gets the map before it is filled, so entries already added can still be
        // released if a later allocation throws.
        auto *list = new TFieldMap;
        *m.variable = list;
        for (std::size_t i = 0; i < m.count; ++i) {
            const Row &r = m.rows[i];
            const QString column = QString::fromLatin1(r.column);
            // The column is stored twice, as the item's text and inside the entry. IndexOf reads
            // the item's text, so SetNomeColunaDataSet on an entry does not change what a search
            // finds.
            list->Add(column, new TDeDadosParaJSON(column, QString::fromLatin1(r.key), r.kind));
        }
    }
}

// A full build makes 87 entries (36 + 3 + 23 + 5 + 4 + 4 + 8 + 4), so if no others exist
// liveCount() falls from 87 to 0 here.
void releaseFieldMaps()
{
    for (const MapDef &m : kMaps) {
        TFieldMap *list = *m.variable;
        // Lets a release run twice, or before a build, without effect.
        if (!list) continue;
        // Entries go first: the map holds plain pointers, and destroying it does not delete what
        // they point to.
        for (int i = 0; i < list->Count(); ++i) delete list->Objects(i);
        *m.variable = nullptr;
        delete list;
    }
}

} // namespace cf
