-- Schema TORVA_RH: employees and their manual badge entry permission.
CREATE SCHEMA IF NOT EXISTS torva_rh;
CREATE TABLE torva_rh.funcionario (
    ID_FUNCIONARIO               numeric(10) PRIMARY KEY,
    NOME                         varchar(60),
    USERNAME                     varchar(30),
    PERMITE_DIGIT_MANUAL_CRACHA  numeric(1)
);
CREATE INDEX ix_funcionario_username ON torva_rh.funcionario (USERNAME);
