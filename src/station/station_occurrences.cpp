// The station logic: quality occurrences.
#include "station/station_logic.h"

#include "db/dialect.h"
#include "devices/reader_port.h"
#include "dialogs/operator_dialogs.h"
#include "shell/clock_check.h"
#include "shell/server_routines.h"
#include "station/station_sql.h"
#include "station/station_texts.h"

#include <QStringList>

namespace cf {

// ---------------------------------------------------------------- occurrences

std::vector<OccurrenceItem> ClassificacaoFinal::ocorrencias() const
{
    // Fields are read by position, not by name, so a change in the dataset's column order would
    // fill the items wrongly.
    std::vector<OccurrenceItem> out;
    out.reserve(size_t(m_cdsOcorrencias.recordCount()));
    for (int i = 0; i < m_cdsOcorrencias.recordCount(); ++i)
        out.push_back({m_cdsOcorrencias.fieldAt(i, 0).asFloat(), m_cdsOcorrencias.fieldAt(i, 1).asString(),
                       m_cdsOcorrencias.fieldAt(i, 2).asString()});
    return out;
}

// Only the value 1 turns the panel on. With another value it is hidden and the method returns
// early, leaving banda, the removal mode and the catalogue as they were.
void ClassificacaoFinal::ConfiguraPainelOcorrencias()
{
    m_painelOcorrencias = parametro(QStringLiteral("UTILIZA_APONTAMENTO_OCORRENCIA")).asInteger() == 1;
    m_view.setOccurrencePanelVisible(m_painelOcorrencias);
    if (!m_painelOcorrencias) return;
    AlternaModoExclusao(false);
    banda = m_view.bandaText();
    Query q(m_db, station_sql::Q_Ocorrencia);
    q.open();
    // Emptied before the refill, so calling this again doesn't list the catalogue twice.
    m_catalogo.clear();
    for (q.first(); !q.eof(); q.next())
        m_catalogo.push_back({q.field(QStringLiteral("ID_OCORRENCIA_QUALIDADE")).asFloat(),
                              q.field(QStringLiteral("CODIGO")).asString()});
    m_view.showOccurrences();
}

// The flag and the screen's look change together here; setting the flag alone would leave the
// screen showing the other mode.
void ClassificacaoFinal::AlternaModoExclusao(bool on)
{
    ModoExclusaoOcorrenciaAtivo = on;
    m_view.setRemovalModeLook(on);
}

// One click adds or removes, depending on the removal mode. The key is banda plus occurrence id,
// so an occurrence may stand once for each banda, and adding it again for the same one is refused.
void ClassificacaoFinal::btnAdicionarOcorrenciaClick()
{
    banda = m_view.bandaText();
    const std::optional<double> chave = m_view.selectedOccurrence();
    if (!chave) { // nothing chosen in the catalogue list: nothing to add or remove
        m_view.focusBadge();
        return;
    }
    const QString codigo = m_view.selectedOccurrenceText();
    // Besides answering whether the pair exists, a successful locate makes it the current record,
    // which is the one deleteRecord then takes.
    const bool existe =
        m_cdsOcorrencias.locate({QStringLiteral("BANDA"), QStringLiteral("ID_OCORRENCIA_QUALIDADE")}, {banda, *chave});
    if (ModoExclusaoOcorrenciaAtivo) {
        if (existe) {
            m_cdsOcorrencias.deleteRecord();
        } else {
            m_dialogs.error(kCaptionErro, QStringLiteral("Operação não permitida! Não localizado a Ocorrência ") +
                                              codigo + QStringLiteral(" para a banda ") + banda +
                                              QStringLiteral(". Por favor verifique. "));
        }
        // Removal mode lasts for one attempt, found or not; a click with nothing selected returned
        // earlier and leaves it on.
        AlternaModoExclusao(false);
    } else if (existe) {
        m_dialogs.error(kCaptionErro, QStringLiteral("Operação não permitida! Já adicionado a ocorrência ") + codigo +
                                          QStringLiteral(" para a banda ") + banda +
                                          QStringLiteral(". Por favor verifique. "));
    } else {
        m_cdsOcorrencias.append();
        m_cdsOcorrencias.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), *chave);
        m_cdsOcorrencias.setString(QStringLiteral("BANDA"), banda);
        m_cdsOcorrencias.setString(QStringLiteral("CODIGO"), codigo);
        m_cdsOcorrencias.post();
    }
    m_view.showOccurrences();
    m_view.focusBadge();
}

void ClassificacaoFinal::btnExcluirOcorrenciaClick(int row)
{
    // No row chosen: the list's current row (the one just added).
    if (row < 0) row = m_cdsOcorrencias.recNo();
    // Rows count from zero: with three records 0 to 2 pass and 3 is ignored. An empty list lets no
    // row through.
    if (row < 0 || row >= m_cdsOcorrencias.recordCount()) return;
    m_cdsOcorrencias.moveTo(row);
    m_cdsOcorrencias.deleteRecord();
    m_view.showOccurrences();
}

// Runs one insert per listed occurrence, all tied to idRegistro; an empty list runs none. No
// transaction is opened here, so undoing earlier inserts after a failed one is up to the caller.
// The list itself stays filled.
void ClassificacaoFinal::GravaOcorrencias(double idRegistro)
{
    for (const OccurrenceItem &o : ocorrencias()) {
        Query q(m_db, m_db.dialect().insertOccurrence());
        q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), idRegistro);
        q.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), o.id);
        q.setString(QStringLiteral("BANDA"), o.banda);
        q.exec();
    }
}

} // namespace cf
