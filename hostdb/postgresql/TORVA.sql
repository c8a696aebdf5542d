-- Schema TORVA: host configuration, logins of the embedded store.
CREATE SCHEMA IF NOT EXISTS torva;
CREATE TABLE torva.config_torva (
    ID_CONFIG             numeric(4) PRIMARY KEY,
    TIPO_SEQUENCIA_ABATE  varchar(1),
    NOME_EMPRESA_SISTEMA  varchar(60)
);

-- Logins of the embedded store: salted PBKDF2-SHA256 digests, never plain text.
CREATE TABLE torva.db_login (
    USERNAME    varchar(30) PRIMARY KEY,
    SALT        varchar(64) NOT NULL,
    DIGEST      varchar(128) NOT NULL,
    ITERATIONS  numeric(8) NOT NULL
);

CREATE TABLE torva.empresa (
    CODIGO_EMPRESA  numeric(6) PRIMARY KEY,
    NOME            varchar(60)
);

-- Package TORVA.PKG_TORVA: the session's company is session state (setting torva.empresa).
CREATE FUNCTION torva.pkg_torva_set_empresa(p_empresa numeric) RETURNS void
LANGUAGE sql VOLATILE AS $$ SELECT pg_catalog.set_config('torva.empresa', coalesce(p_empresa, 0)::text, false); $$;
CREATE FUNCTION torva.pkg_torva_set_empresa(p_empresa double precision) RETURNS void
LANGUAGE sql VOLATILE AS $$ SELECT torva.pkg_torva_set_empresa(p_empresa::numeric); $$;

CREATE FUNCTION torva.pkg_torva_get_empresa() RETURNS numeric
LANGUAGE sql STABLE AS $$
    SELECT trunc(coalesce(nullif(pg_catalog.current_setting('torva.empresa', true), ''), '0')::numeric)
$$;

-- National-language set-up of a session: day-month-year input, ISO output (the client reads
-- ISO date-times), full stop as decimal point in unformatted numbers.
CREATE FUNCTION torva.set_nls_parameters() RETURNS void
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    PERFORM pg_catalog.set_config('DateStyle', 'ISO, DMY', false);
    PERFORM pg_catalog.set_config('IntervalStyle', 'postgres', false);
    PERFORM pg_catalog.set_config('extra_float_digits', '1', false);
END $$;
