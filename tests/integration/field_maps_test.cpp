// The eight field maps: sizes, order, blank source columns, case, release.

#include "integration/field_maps.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace cf;
using K = TJSONTipoCampo;

namespace {

// The maps are global variables, so each test builds them through this guard. The destructor
// releases them even when an ASSERT leaves the test early, so no entries are carried into a later
// test.
struct Maps {
    Maps() { buildFieldMaps(); }
    ~Maps() { releaseFieldMaps(); }
};

// Collects the API keys by index, so comparing the list checks their order as well as their names.
QStringList keys(const TFieldMap *m)
{
    QStringList out;
    for (int i = 0; i < m->Count(); ++i) out << m->Objects(i)->NomeColunaAPI();
    return out;
}

} // namespace

TEST(FieldMaps, SizesAndEntriesInOrder)
{
    Maps maps;
    const struct {
        TFieldMap *map;
        int count;
        const char *first, *firstKey, *last, *lastKey;
    } cases[] = {
        {MapaEscalaAbate, 36, "NUMERO_ORDEM_PRODUCAO", "nr_op", "NUMERO_MONITORAMENTO_TAC", "id_monitoramento"},
        {MapaNotaFiscalProdutor, 3, "CHAVE_ACESSO", "chave", "SERIE", "serie"},
        {MapaClassificacaoCarcaca, 23, "id_acabamento", "in_id_acabamento", "cod_barra_ind", "in_cod_barra_ind"},
        {MapaPesoLote, 5, "DATA_ABATE", "in_dt_abate", "ID_LOTE_ECOTRACE", "in_nr_lote_abate"},
        {MapaPeso, 4, "DATA_ABATE", "in_dt_abate", "PESO", "in_peso"},
        {MapaCarcacaLote, 4, "DATA_ABATE", "in_dt_abate", "ID_LOTE_ECOTRACE", "in_nr_lote_abate"},
        {MapaLoteFornecedor, 8, "data_abate", "v_dt_abate", "id_escala_abate", "v_nr_escala_abate"},
        {MapaLadoCarcaca, 4, "dt_abate", "in_dt_abate", "nr_lado", "in_nr_lado"},
    };
    // The expected counts are added up after each has been checked against its map: 36 + 3 + 23 +
    // 5 + 4 + 4 + 8 + 4 = 87, the number of live entries that the release test also expects.
    int total = 0;
    for (const auto &c : cases) {
        // These two checks are fatal because the lines below dereference the map and read its
        // first and last entries.
        ASSERT_NE(c.map, nullptr);
        ASSERT_EQ(c.map->Count(), c.count) << c.first;
        total += c.count;
        EXPECT_EQ(c.map->Strings(0), QLatin1String(c.first));
        EXPECT_EQ(c.map->Objects(0)->NomeColunaAPI(), QLatin1String(c.firstKey));
        EXPECT_EQ(c.map->Strings(c.count - 1), QLatin1String(c.last));
        EXPECT_EQ(c.map->Objects(c.count - 1)->NomeColunaAPI(), QLatin1String(c.lastKey));
        // The string at an index has to equal the data set column held by the object there;
        // otherwise a search by name would lead to an entry for another column.
        for (int i = 0; i < c.map->Count(); ++i) EXPECT_EQ(c.map->Strings(i), c.map->Objects(i)->NomeColunaDataSet());
    }
    EXPECT_EQ(total, 87);

    EXPECT_EQ(keys(MapaLoteFornecedor), (QStringList{"v_dt_abate", "v_forn_cpf_cnpj", "v_forn_ie", "v_forn_nfes", "v_nr_lote_abate",
                                                      "v_nr_sequencial", "v_nr_sequencial_final", "v_nr_escala_abate"}));
    EXPECT_EQ(keys(MapaPesoLote), (QStringList{"in_dt_abate", "in_nr_sequencial", "in_nr_banda", "in_peso", "in_nr_lote_abate"}));
    // Kinds go by position along the five keys just checked: in_dt_abate is a date,
    // in_nr_sequencial and in_nr_banda are integers, in_peso is numeric and in_nr_lote_abate is a
    // string, although its key starts like the integer ones.
    const K kinds[] = {K::tpDate, K::tpInteger, K::tpInteger, K::tpNumeric, K::tpString};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MapaPesoLote->Objects(i)->TipoDoCampoJSON(), kinds[i]) << i;
    EXPECT_EQ(MapaEscalaAbate->Objects(20)->NomeColunaAPI(), QStringLiteral("qtde"));
    EXPECT_EQ(MapaEscalaAbate->Objects(20)->TipoDoCampoJSON(), K::tpInteger);
    EXPECT_EQ(MapaClassificacaoCarcaca->Objects(5)->TipoDoCampoJSON(), K::tpNumeric);
    EXPECT_EQ(MapaClassificacaoCarcaca->Objects(9)->TipoDoCampoJSON(), K::tpString);
}

TEST(FieldMaps, BlankSourceColumns)
{
    Maps maps;
    QStringList blankKeys;
    std::vector<K> blankKinds;
    for (int i = 0; i < MapaEscalaAbate->Count(); ++i) {
        // A blank source column is stored as one space, not as an empty string, so the comparison
        // must be with " ".
        if (MapaEscalaAbate->Strings(i) != QLatin1String(" ")) continue;
        blankKeys << MapaEscalaAbate->Objects(i)->NomeColunaAPI();
        blankKinds.push_back(MapaEscalaAbate->Objects(i)->TipoDoCampoJSON());
    }
    EXPECT_EQ(blankKeys, (QStringList{"faz_num_lar_lau", "faz_num_licenca_ambiental", "faz_num_licenca_operacao", "faz_num_sisbov",
                                      "dt_alteracao_escala"}));
    EXPECT_EQ(blankKinds, (std::vector<K>{K::tpString, K::tpString, K::tpString, K::tpString, K::tpDate}));
    // Five entries share the blank name and IndexOf gives a single position, 6. Code that needs
    // all five has to walk the map by index, as the loop above does.
    EXPECT_EQ(MapaEscalaAbate->IndexOf(QStringLiteral(" ")), 6);
}

TEST(FieldMaps, SameColumnDifferentKeysAndCaseKept)
{
    Maps maps;
    // The column must exist in the map, because the result of IndexOf goes straight to Objects().
    // The comparison below shows why the map matters: DATA_ABATE becomes dt_abate in one and
    // in_dt_abate in three others.
    auto keyOf = [](TFieldMap *m, const char *column) { return m->Objects(m->IndexOf(QLatin1String(column)))->NomeColunaAPI(); };
    EXPECT_EQ(keyOf(MapaEscalaAbate, "DATA_ABATE"), QStringLiteral("dt_abate"));
    for (TFieldMap *m : {MapaPesoLote, MapaPeso, MapaCarcacaLote}) EXPECT_EQ(keyOf(m, "DATA_ABATE"), QStringLiteral("in_dt_abate"));
    EXPECT_EQ(keyOf(MapaEscalaAbate, "ID_LOTE_ECOTRACE"), QStringLiteral("nr_lote_abate"));
    EXPECT_EQ(keyOf(MapaCarcacaLote, "ID_LOTE_ECOTRACE"), QStringLiteral("in_nr_lote_abate"));
    for (TFieldMap *m : {MapaClassificacaoCarcaca, MapaLoteFornecedor, MapaLadoCarcaca})
        for (int i = 0; i < m->Count(); ++i) EXPECT_EQ(m->Strings(i), m->Strings(i).toLower());
    // The blank columns of MapaEscalaAbate pass too, since a space is its own upper case.
    for (TFieldMap *m : {MapaEscalaAbate, MapaNotaFiscalProdutor, MapaPesoLote, MapaPeso, MapaCarcacaLote})
        for (int i = 0; i < m->Count(); ++i) EXPECT_EQ(m->Strings(i), m->Strings(i).toUpper());
}

TEST(FieldMaps, ReleaseEmptiesEveryVariableAndEntry)
{
    // Counts are compared with this starting value, so entries alive before the test do not
    // disturb it.
    const int before = TDeDadosParaJSON::liveCount();
    buildFieldMaps();
    EXPECT_EQ(TDeDadosParaJSON::liveCount(), before + 87);
    buildFieldMaps(); // building again replaces, not duplicates
    // Still 87 more than at the start and not 174: the second build has to free the entries of the
    // first.
    EXPECT_EQ(TDeDadosParaJSON::liveCount(), before + 87);
    releaseFieldMaps();
    EXPECT_EQ(TDeDadosParaJSON::liveCount(), before);
    // The list copies the pointers at this moment, so it has to come after the release to see the
    // variables set to null.
    for (TFieldMap *m : {MapaEscalaAbate, MapaNotaFiscalProdutor, MapaClassificacaoCarcaca, MapaPesoLote, MapaPeso, MapaCarcacaLote,
                         MapaLoteFornecedor, MapaLadoCarcaca})
        EXPECT_EQ(m, nullptr);
    releaseFieldMaps(); // nothing left: no effect
}
