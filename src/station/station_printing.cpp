// The station logic: printing, the last label and second copies.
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

namespace {

// Part codes of the printer flags: hindquarter, plate, forequarter.
QString pecas(const Field &traseiro, const Field &pontaAgulha, const Field &dianteiro)
{
    // Codes are added in fixed order, so flags 1, 0, 1 give "1,3" and three zero flags give an
    // empty string, meaning no part for that printer.
    QStringList p;
    if (traseiro.asFloat() > 0) p << QStringLiteral("1");
    if (pontaAgulha.asFloat() > 0) p << QStringLiteral("2");
    if (dianteiro.asFloat() > 0) p << QStringLiteral("3");
    return p.join(u',');
}

} // namespace

// ---------------------------------------------------------------- printing

TImprimeEtqClass &ClassificacaoFinal::impressao()
{
    // The instance exists from the end of a complete start-up until the screen closes.
    if (!vImpressaoEtq)
        throw Error(QStringLiteral("A impressão de etiquetas não foi configurada nesta abertura da tela."));
    return *vImpressaoEtq;
}

// Copies the station parameters and the printer ports of the screen into the shared printing
// object. It has to run again after a port or parameter changes, because the object keeps the
// values it was last given.
void ClassificacaoFinal::ConfiguraImpressao()
{
    // With no instance there is nothing to configure, so the call ends quietly, where impressao()
    // would throw.
    if (!vImpressaoEtq) return;
    TImprimeEtqClass &etq = *vImpressaoEtq;
    etq.ExecLayoutImpressaoDataUtilizacao = true;
    etq.ExecRegistraImpressao = false;
    etq.IDLayout = int(parametro(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).asInteger());
    etq.DataAbate = dataAbate();
    etq.QtdeEtiqueta = int(parametro(QStringLiteral("QUANTIDADE_ETIQUETAS")).asInteger());
    // Both entries are indexed below, whichever branch runs. A longer list keeps its size.
    if (etq.Config.size() < 2) etq.Config.resize(2);
    etq.Config[0].Porta = m_view.printerPort(1);
    etq.Config[1].Porta = m_view.printerPort(2);
    // Sharing the parts needs the parameter at 1 and also a port for the second printer. With the
    // parameter at 1 and that port empty, the single-printer branch runs and no part is assigned
    // to a printer that has no port.
    etq.ImpressaoSimultanea =
        parametro(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS")).asInteger() == 1 && !etq.Config[1].Porta.isEmpty();
    if (etq.ImpressaoSimultanea) {
        // Each printer gets its list from its own three flags: P1 flags 1, 0, 0 and P2 flags 0, 1,
        // 1 give "1" and "2,3".
        etq.Config[0].Pecas = pecas(parametro(QStringLiteral("IMPRIMIR_P1_TRASEIRO")),
                                    parametro(QStringLiteral("IMPRIMIR_P1_PONTA_AGULHA")),
                                    parametro(QStringLiteral("IMPRIMIR_P1_DIANTEIRO")));
        etq.Config[1].Pecas = pecas(parametro(QStringLiteral("IMPRIMIR_P2_TRASEIRO")),
                                    parametro(QStringLiteral("IMPRIMIR_P2_PONTA_AGULHA")),
                                    parametro(QStringLiteral("IMPRIMIR_P2_DIANTEIRO")));
    } else {
        // One printer takes all three parts. The second list must be emptied as well, since it may
        // still hold parts from an earlier simultaneous setup.
        etq.Config[0].Pecas = QStringLiteral("1,2,3");
        // The second printer receives nothing.
        etq.Config[1].Pecas.clear();
    }
}

// Returns normally when a layout is set and active. Otherwise it keeps the reason in
// m_motivoLayout, warns the operator and throws SilentAbort, so a caller that goes on to print
// stops here.
void ClassificacaoFinal::ValidaLayoutEtiqueta()
{
    if (parametro(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).isNull()) {
        m_motivoLayout = QStringLiteral("Layout de etiqueta não informado");
        m_dialogs.warning(kCaptionAviso, QStringLiteral("É necessário informar o layout e quantidade de etiquetas\r"
                                                        " a ser impressa no programa \"Parâmetros Compra de Gado\" !"));
        throw SilentAbort();
    }
    const Field ativo = parametro(QStringLiteral("LAYOUT_ATIVO"));
    // Any non-zero value counts as active.
    if (ativo.asFloat() != 0) return;
    m_motivoLayout = QStringLiteral("Layout de etiqueta inativo");
    m_dialogs.warning(kCaptionAviso,
                      QStringLiteral("O Layout (") + ativo.asString() +
                          QStringLiteral(") parametrizado nos Parâmetros de Compra Gado, encontrasse \"Inativo\", "
                                         "alterar o Layout no cadastro de Parâmetros de Compra Gado!"));
    throw SilentAbort();
}

// Asks the database instead of trusting the label in memory: the badge is taken out of the key and
// its classified records are counted.
bool ClassificacaoFinal::carcacaClassificada(const QString &codigo)
{
    const QString cracha = LabelKey::parse(codigo).badge().code();
    // A key without a badge part answers false without running the query.
    if (cracha.isEmpty()) return false;
    Query q(m_db, station_sql::Q_CrachaClassificado);
    // Date, company and badge together narrow the count, so the same badge used on another day or
    // by another company does not match.
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.setString(QStringLiteral("CRACHA"), cracha);
    q.open();
    return q.field(QStringLiteral("QTDE")).asInteger() > 0;
}

// Reprints the label held in vCracha, for the side in vBanda. The layout is checked before the
// carcass, and either refusal tells the operator and then throws SilentAbort, so nothing reaches
// the printer.
void ClassificacaoFinal::UltimaEtiqueta(const QString &porta)
{
    ValidaLayoutEtiqueta();
    // Only a classified carcass of the slaughter date: never one whose save failed, nor another
    // company's record that shares the last sequence.
    if (!carcacaClassificada(vCracha)) {
        m_dialogs.message(MessageKind::Error,
                          kSemCarcacaClassificada.arg(dataAbate().toString(QStringLiteral("dd/MM/yyyy"))));
        m_view.focusBadge();
        throw SilentAbort();
    }
    reimprime(QStringLiteral("Última Etiqueta"), vCracha, true, porta, vBanda);
}

// Common path of the last label and the second copy: print, journal what went out, then settle the
// pending labels if the set is whole. The text in como names the kind of reprint in the journal
// and is also passed to limpaPendente.
void ClassificacaoFinal::reimprime(const QString &como, const QString &chave, bool ultima, const QString &porta,
                                   const QString &banda)
{
    // Declared outside the try so that the count reached before an exception can still be read in
    // the handler.
    Envio envio;
    try {
        imprimeContando(chave, ultima, porta, banda, QDate(), 0, 0, &envio);
    } catch (const Error &) {
        // Labels that went out before the failure are told (they are on the printer); no debt is settled.
        if (envio.labels > 0) registraReimpressao(como, chave, banda, envio);
        // The original error goes on to the caller, so a partly printed set is journalled and
        // still reported as a failure.
        throw;
    }
    // A run that ends without an exception but sent no label is also a failure: it throws before
    // anything is journalled or settled.
    if (envio.labels == 0) throw Error(kNenhumaEtiqueta.arg(chave));
    registraReimpressao(como, chave, banda, envio);
    // Printed on one of two printers sharing the parts: the set is not whole.
    if (porta.isEmpty() || portasSimultaneas().isEmpty()) limpaPendente(chave, como, envio);
}

// Serves complete and interrupted reprints alike, so the count and ports written are those in
// envio, not those requested.
void ClassificacaoFinal::registraReimpressao(const QString &como, const QString &chave, const QString &banda,
                                             const Envio &envio)
{
    // Badge and sequence from the label key ("badge/sequence", or the stored code).
    const LabelKey key = LabelKey::parse(chave);
    // A blank side is journalled as both sides, "AB".
    const QString lado = banda.trimmed().isEmpty() ? QStringLiteral("AB") : banda.trimmed();
    // The first arg fills %1 with the count and the second call fills %2 and %3 together. Two
    // labels of a second copy read "Segunda Via · 2 etiquetas · " followed by the ports; one label
    // takes the singular.
    registraEvento(journal_kind::Reprinted, key.badge().code(), key.sequence(),
                   como + QStringLiteral(" · ") +
                       QStringLiteral("%1 %2 · %3")
                           .arg(envio.labels)
                           .arg(envio.labels == 1 ? QStringLiteral("etiqueta") : QStringLiteral("etiquetas"),
                                envio.ports.isEmpty() ? QStringLiteral("nenhuma impressora") : envio.ports),
                   QString(), lado);
}

// An empty list means the parts are not shared between two printers. The click handler uses this
// to decide whether to ask for a printer, and reimprime to decide whether one port can deliver a
// whole set.
QStringList ClassificacaoFinal::portasSimultaneas() const
{
    if (!vImpressaoEtq || !vImpressaoEtq->ImpressaoSimultanea || vImpressaoEtq->Config.size() < 2) return {};
    return {vImpressaoEtq->Config[0].Porta, vImpressaoEtq->Config[1].Porta};
}

// The carcass is checked here before the printer question, so the operator is not asked to choose
// a printer for a label that cannot be printed. UltimaEtiqueta repeats the check for its other
// callers.
void ClassificacaoFinal::b_UltimaEtiquetaClick()
{
    // Stays empty unless two printers share the parts; reimprime takes an empty port as no
    // restriction to one printer.
    QString porta;
    if (!carcacaClassificada(vCracha)) {
        m_dialogs.message(MessageKind::Error,
                          kSemCarcacaClassificada.arg(dataAbate().toString(QStringLiteral("dd/MM/yyyy"))));
        m_view.focusBadge();
        return;
    }
    const QStringList portas = portasSimultaneas();
    if (!portas.isEmpty()) {
        const std::optional<QString> escolha = m_dialogs.choosePrinter(portas);
        // Closing the choice without a printer cancels the reprint.
        if (!escolha) return;
        porta = *escolha;
    }
    UltimaEtiqueta(porta);
}

// Reprints from a given bar code instead of vCracha. The layout is validated, but
// carcacaClassificada is not consulted on this path.
void ClassificacaoFinal::SegundaVia(const QString &pCodigo_Barra, const QString &pPorta, const QString &pBanda)
{
    Q_UNUSED(pBanda); // a second copy always carries both sides
    ValidaLayoutEtiqueta();
    reimprime(QStringLiteral("Segunda Via"), pCodigo_Barra, false, pPorta, QStringLiteral("AB"));
}

} // namespace cf
