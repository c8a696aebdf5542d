-- Schema TORVA_PEC: slaughter register, lots, weighings, species, occurrences, company parameters.
CREATE SCHEMA IF NOT EXISTS torva_pec;

-- Key of the occurrence rows.
CREATE SEQUENCE torva_pec.sq_registro_abate_ocorrencia;

CREATE TABLE torva_pec.parametros (
    CODIGO_EMPRESA                 numeric(6) PRIMARY KEY,
    LAYOUT_ETIQUETA_CLASSIFICACAO  numeric(10),
    QUANTIDADE_ETIQUETAS           numeric(4),
    UTILIZA_END_CLASS_FINAL        numeric(1),
    SOLICITA_SENHA_CLASS_FINAL     numeric(1),
    UTILIZA_ETIQUETAS_SIMULTANEAS  numeric(1),
    IMPRIMIR_P1_TRASEIRO           numeric(1),
    IMPRIMIR_P1_DIANTEIRO          numeric(1),
    IMPRIMIR_P1_PONTA_AGULHA       numeric(1),
    IMPRIMIR_P2_TRASEIRO           numeric(1),
    IMPRIMIR_P2_DIANTEIRO          numeric(1),
    IMPRIMIR_P2_PONTA_AGULHA       numeric(1),
    INFORMA_GENERO_PRIMEIRO_PONTO  numeric(1),
    UTILIZA_APONTAMENTO_OCORRENCIA numeric(1)
);

CREATE TABLE torva_pec.ordem_compra_gado (
    ID_ORDEM_COMPRA_GADO  numeric(10) PRIMARY KEY,
    CODIGO_EMPRESA        numeric(6) NOT NULL,
    DATA_ORDEM            timestamp(0)
);

CREATE TABLE torva_pec.lote_abate (
    ID_LOTE_ABATE         numeric(10) PRIMARY KEY,
    ID_ORDEM_COMPRA_GADO  numeric(10) NOT NULL REFERENCES torva_pec.ordem_compra_gado (ID_ORDEM_COMPRA_GADO),
    NUMERO_LOTE           varchar(20),
    SEQUENCIA             numeric(6),
    DATA_ABATE            timestamp(0)
);

CREATE TABLE torva_pec.especie_gado (
    ID_ESPECIE_GADO  numeric(6) PRIMARY KEY,
    DESCRICAO        varchar(40),
    PESAGEM          varchar(1)
);

CREATE TABLE torva_pec.carcaca_pesagem (
    ID_CARCACA_PESAGEM        numeric(12) PRIMARY KEY,
    ID_LOTE_ABATE             numeric(10) NOT NULL,
    NOME_TERMINAL             varchar(30),
    ID_ESPECIE_GADO           numeric(6),
    ID_TIPIFICACAO_GADO       numeric(6),
    ID_QUALIDADE_CARCACA      numeric(6),
    ID_TIPIFICACAO_CARCACA    numeric(6),
    ID_ENDERECO_ALMOXARIFADO  numeric(10),
    PESO1                     numeric(10,3),
    PESO2                     numeric(10,3),
    DATA_PESAGEM              timestamp(0)
);
CREATE INDEX ix_carcaca_pesagem_lote ON torva_pec.carcaca_pesagem (ID_LOTE_ABATE);

CREATE TABLE torva_pec.registro_abate (
    ID_REGISTRO_ABATE              numeric(12) PRIMARY KEY,
    ID_LOTE_ABATE                  numeric(10) NOT NULL,
    CODIGO_EMPRESA                 numeric(6) NOT NULL,
    DATA_ABATE                     timestamp(0) NOT NULL,
    SEQUENCIA_ABATE                numeric(8),
    CRACHA                         varchar(30),
    ID_ESPECIE                     numeric(6),
    ID_TIPIFICACAO                 numeric(6),
    ID_QUALIDADE                   numeric(6),
    CLASSIFICADO                   numeric(1),
    ID_TIPIFICACAO_CARCACA         numeric(6),
    SEQUENCIA_CLASSIFICACAO        numeric(8),
    ID_ENDERECO_ALMOXARIFADO       numeric(10),
    ID_CARCACA_PESAGEM             numeric(12),
    IMPRIMIU                       numeric(1),
    ULTIMO_PONTO_ATUALIZADO        varchar(3),
    DATA_CLASSIFICACAO             timestamp(0),
    USUARIO_CLASSIFICACAO          varchar(30),
    PROCEDENCIA_FINAL              varchar(10),
    PROCEDENCIA_FINAL_B            varchar(10),
    PROCEDENCIA_IMPRESSAO          varchar(10),
    PROCEDENCIA_IMPRESSAO_B        varchar(10),
    SEGUNDA_VIA                    numeric(1),
    USUARIO_SEGUNDA_VIA            varchar(30),
    PROCEDENCIA_IMP_SEGUNDA_VIA    varchar(10),
    PROCEDENCIA_IMP_SEGUNDA_VIA_B  varchar(10),
    DATA_IMP_SEGUNDA_VIA           timestamp(0)
);
CREATE INDEX ix_registro_abate_cracha ON torva_pec.registro_abate (CRACHA, DATA_ABATE);
CREATE INDEX ix_registro_abate_data ON torva_pec.registro_abate (DATA_ABATE, CODIGO_EMPRESA);
-- The highest sequence of a day (printed, classified) read from the top, however long the day is.
CREATE INDEX ix_registro_abate_data_seq ON torva_pec.registro_abate (DATA_ABATE, SEQUENCIA_ABATE);
-- The day's carcasses classified from a moment on (the classified list after a save).
CREATE INDEX ix_registro_abate_data_class ON torva_pec.registro_abate (DATA_ABATE, DATA_CLASSIFICACAO);
-- A carcass by the number its badge starts with, as label statements and the second copy look it up.
CREATE INDEX ix_registro_abate_numero ON torva_pec.registro_abate (oracle.substr(CRACHA, 1, 4), DATA_ABATE);
-- A weighing is paired with at most one carcass.
CREATE UNIQUE INDEX ux_registro_abate_pesagem ON torva_pec.registro_abate (ID_CARCACA_PESAGEM);


-- Host effect of classification: time, user, and the badge suffix "/" + slaughter sequence.
CREATE FUNCTION torva_pec.trg_registro_abate_classifica() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW.data_classificacao := oracle.sysdate();
    NEW.usuario_classificacao := upper(session_user::text);
    IF NEW.sequencia_abate IS NOT NULL AND strpos(coalesce(NEW.cracha, ''), '/') = 0 THEN
        NEW.cracha := NEW.cracha || '/' || NEW.sequencia_abate;
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER trg_registro_abate_classifica
BEFORE UPDATE OF CLASSIFICADO ON torva_pec.registro_abate
FOR EACH ROW WHEN (NEW.classificado = 1 AND NEW.data_classificacao IS NULL)
EXECUTE FUNCTION torva_pec.trg_registro_abate_classifica();

CREATE TABLE torva_pec.ocorrencia_qualidade (
    ID_OCORRENCIA_QUALIDADE  numeric(10) PRIMARY KEY,
    CODIGO                   varchar(30) NOT NULL,
    DESCRICAO                varchar(60)
);

-- The key comes from torva_pec.sq_registro_abate_ocorrencia.
CREATE TABLE torva_pec.registro_abate_ocorrencia (
    ID_REGISTRO_ABATE_OCORRENCIA  numeric(12) PRIMARY KEY DEFAULT nextval('torva_pec.sq_registro_abate_ocorrencia'),
    ID_REGISTRO_ABATE             numeric(12) NOT NULL REFERENCES torva_pec.registro_abate (ID_REGISTRO_ABATE),
    ID_OCORRENCIA_QUALIDADE       numeric(10) NOT NULL,
    BANDA                         varchar(2)
);
CREATE INDEX ix_registro_abate_ocorrencia ON torva_pec.registro_abate_ocorrencia (ID_REGISTRO_ABATE);
