-- Schema TORVA_VEN: label layouts (template layouts and record layouts).
CREATE SCHEMA IF NOT EXISTS torva_ven;
CREATE TABLE torva_ven.layout_exp (
    ID_LAYOUT_EXP           numeric(10) PRIMARY KEY,
    DESCRICAO               varchar(60),
    SQL                     text,
    LAYOUT_ETIQUETA         text,
    LAYOUT_ETIQUETA_300DPI  text,
    LAYOUT_ETIQUETA_600DPI  text,
    NOVO_LAYOUT             numeric(1),
    ATIVO                   numeric(1),
    DATA_UTILIZACAO         timestamp(0)
);

CREATE TABLE torva_ven.layout_exp_registro (
    ID_LAYOUT_EXP_REGISTRO  numeric(10) PRIMARY KEY,
    ID_LAYOUT_EXP           numeric(10) NOT NULL REFERENCES torva_ven.layout_exp (ID_LAYOUT_EXP),
    ORDEM                   numeric(4) NOT NULL
);

CREATE TABLE torva_ven.layout_exp_campo (
    ID_LAYOUT_EXP_CAMPO     numeric(10) PRIMARY KEY,
    ID_LAYOUT_EXP_REGISTRO  numeric(10) NOT NULL REFERENCES torva_ven.layout_exp_registro (ID_LAYOUT_EXP_REGISTRO),
    ORDEM                   numeric(4) NOT NULL,
    TIPO                    varchar(1),
    FORMATO                 varchar(40),
    TAMANHO                 numeric(4),
    CONTEUDO                varchar(200),
    NOME                    varchar(60)
);

-- Package TORVA_VEN.PKG_LAYOUT_EXP: records the use of a layout.
CREATE FUNCTION torva_ven.pkg_layout_exp_setar_data_utilizacao(p_id_layout_exp numeric) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = oracle, pg_catalog AS $$
    UPDATE torva_ven.layout_exp SET data_utilizacao = oracle.sysdate() WHERE id_layout_exp = p_id_layout_exp;
$$;
