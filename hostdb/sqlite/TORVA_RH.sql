-- Schema TORVA_RH: employees and their manual badge entry permission.
CREATE TABLE FUNCIONARIO (
    ID_FUNCIONARIO               NUMBER(10) PRIMARY KEY,
    NOME                         VARCHAR2(60),
    USERNAME                     VARCHAR2(30),
    PERMITE_DIGIT_MANUAL_CRACHA  NUMBER(1)
);
CREATE INDEX IX_FUNCIONARIO_USERNAME ON FUNCIONARIO (USERNAME);
