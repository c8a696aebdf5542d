#include "db/dialect.h"

#include "db/errors.h"

namespace cf {

namespace {
class PostgresDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::PostgreSQL; }
    QString setRole(const QString &) const override { return QStringLiteral("SET ROLE torva_user"); }
    QString setNls() const override { return QStringLiteral("SELECT torva.set_nls_parameters()"); }
    QString setEmpresa() const override { return QStringLiteral("SELECT torva.pkg_torva_set_empresa(:empresa)"); }
    QString layoutStamp() const override { return QStringLiteral("SELECT torva_ven.pkg_layout_exp_setar_data_utilizacao(:id_layout_exp)"); }
    QString insertOccurrence() const override
    {
        return QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA (ID_REGISTRO_ABATE_OCORRENCIA, ID_REGISTRO_ABATE, "
                              "ID_OCORRENCIA_QUALIDADE, BANDA) VALUES (nextval('torva_pec.sq_registro_abate_ocorrencia'), "
                              ":ID_REGISTRO_ABATE, :ID_OCORRENCIA_QUALIDADE, :BANDA)");
    }
    QStringList secondCopy() const override { throw DbError(QStringLiteral("PostgreSQL backend: not available yet")); }
};
} // namespace

std::unique_ptr<Dialect> createPostgresDialect() { return std::make_unique<PostgresDialect>(); }

} // namespace cf
