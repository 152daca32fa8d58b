-- Tables of the local database that the station reads and writes, for the
-- test and demo PostgreSQL servers (the same tables and columns as
-- sqlite.sql). Names are written without quotes, so the server folds them to
-- lower case and the station's mixed-case statements all find them. In real
-- installations the product's other programs own these tables; the station
-- never creates them.
--
-- Dates and times are stored as text in the station's own forms: FCHREG and
-- FLTFCH "yyyy/MM/dd", HRAREG and the other time columns "hh:nn", FECHA and
-- AUTORFECHA "yyyyMMdd", stamps "yyMMddHHmm". The import's duplicate test
-- compares them with bound texts of the same form, and every backend hands
-- them back unchanged, so a row reads the same on SQLite and on a server.
-- Amounts are floating point on every backend for the same reason. Texts
-- compare regardless of letter case, as on MariaDB (and in Jet), through a
-- collation of the server's ICU library. Create the database with the UTF8
-- encoding.
-- Statements are separated by a semicolon at the end of a line.

CREATE COLLATION case_insensitive (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE TABLE RELOJES (
  ID INTEGER NOT NULL PRIMARY KEY,
  ESACDG INTEGER,
  NOMBRE VARCHAR(50) COLLATE case_insensitive,
  IP VARCHAR(50) COLLATE case_insensitive,
  MARCA INTEGER,
  LECTURA INTEGER,
  UFECHA VARCHAR(10) COLLATE case_insensitive,
  SERIALR VARCHAR(20) COLLATE case_insensitive,
  OPCION INTEGER,
  PUERTO INTEGER,
  BORRAAUTO INTEGER,
  VELOCIDAD INTEGER,
  PUERTORED INTEGER,
  USUARIO VARCHAR(50) COLLATE case_insensitive
);

CREATE TABLE REGTBL (
  KRVCDG INTEGER,
  FCHREG VARCHAR(10) COLLATE case_insensitive,
  HRAREG VARCHAR(5) COLLATE case_insensitive,
  CIACDG INTEGER,
  EMPCDG INTEGER,
  JRNCDG INTEGER,
  MNTCDG VARCHAR(10) COLLATE case_insensitive,
  REGEDO VARCHAR(1) COLLATE case_insensitive,
  REGAUTO VARCHAR(1) COLLATE case_insensitive,
  HRAAUD VARCHAR(10) COLLATE case_insensitive,
  USRAUD VARCHAR(20) COLLATE case_insensitive,
  ORIREG INTEGER,
  SYNC INTEGER
);
CREATE INDEX IDX_REGTBL_EMPFCHHRA ON REGTBL (EMPCDG, FCHREG, HRAREG);

CREATE TABLE EMPTBL (
  EMPCDG INTEGER NOT NULL PRIMARY KEY,
  EMPNBR VARCHAR(100) COLLATE case_insensitive,
  CIACDG INTEGER,
  ESACDG INTEGER,
  DOCCDG VARCHAR(10) COLLATE case_insensitive,
  EMPIDENT VARCHAR(20) COLLATE case_insensitive,
  DPTCDG INTEGER,
  CRGCDG INTEGER,
  ACTIVO VARCHAR(1) COLLATE case_insensitive,
  CCOSTO INTEGER,
  EXTRAS INTEGER,
  FESTIVOS INTEGER,
  SUELDO DOUBLE PRECISION,
  EMPJRN INTEGER,
  CATCDG INTEGER
);

CREATE TABLE ciatbl (
  CIACDG INTEGER NOT NULL PRIMARY KEY,
  CIANBR VARCHAR(100) COLLATE case_insensitive,
  CIANIT VARCHAR(20) COLLATE case_insensitive
);

CREATE TABLE esatbl (
  CIACDG INTEGER NOT NULL PRIMARY KEY,
  CIANBR VARCHAR(100) COLLATE case_insensitive
);

CREATE TABLE dpttbl (
  DPTCDG INTEGER NOT NULL PRIMARY KEY,
  DPTNBR VARCHAR(100) COLLATE case_insensitive
);

CREATE TABLE crgtbl (
  DPTCDG INTEGER NOT NULL,
  CRGCDG INTEGER NOT NULL,
  CRGNBR VARCHAR(100) COLLATE case_insensitive,
  PRIMARY KEY (DPTCDG, CRGCDG)
);

CREATE TABLE csttbl (
  CSTCDG INTEGER NOT NULL PRIMARY KEY,
  CSTNBR VARCHAR(100) COLLATE case_insensitive,
  CSTACT VARCHAR(1) COLLATE case_insensitive
);

-- One row per shift and day of the week (DIASEM 1 to 7, 0 for none).
CREATE TABLE jrntbl (
  JRNCDG INTEGER NOT NULL,
  DIASEM INTEGER NOT NULL,
  JRNNBR VARCHAR(100) COLLATE case_insensitive,
  JRNACT VARCHAR(1) COLLATE case_insensitive,
  JRNNOC INTEGER,
  HRANUM INTEGER,
  JRNEXA INTEGER,
  HRAEST VARCHAR(5) COLLATE case_insensitive,
  ESACDG INTEGER,
  JRNHRAINI VARCHAR(5) COLLATE case_insensitive,
  JRNHRAFIN VARCHAR(5) COLLATE case_insensitive,
  JRNHRADES VARCHAR(5) COLLATE case_insensitive,
  HRAMIN INTEGER,
  PRIMARY KEY (JRNCDG, DIASEM)
);

CREATE TABLE JRNEMPTBL (
  EMPCDG INTEGER NOT NULL,
  HRACDG INTEGER NOT NULL,
  HRADIF INTEGER,
  PRIMARY KEY (EMPCDG, HRACDG)
);

CREATE TABLE AUTOEXTRAS (
  CIACDG INTEGER,
  EMPCDG INTEGER NOT NULL,
  FECHA VARCHAR(8) COLLATE case_insensitive NOT NULL,
  HORAS DOUBLE PRECISION,
  OBSERVACION VARCHAR(255) COLLATE case_insensitive,
  AUTOR VARCHAR(50) COLLATE case_insensitive,
  AUTORFECHA VARCHAR(8) COLLATE case_insensitive,
  PRIMARY KEY (EMPCDG, FECHA)
);

CREATE TABLE TMRCTBL (
  KRVMRC INTEGER,
  CDGMRC VARCHAR(10) COLLATE case_insensitive,
  NBRMRC VARCHAR(50) COLLATE case_insensitive,
  DIRMRC INTEGER
);

CREATE TABLE cattbl (
  CATCDG INTEGER NOT NULL PRIMARY KEY,
  CATNBR VARCHAR(100) COLLATE case_insensitive,
  EXTRAS INTEGER
);

CREATE TABLE FLTTBL (
  CIACDG INTEGER,
  EMPCDG INTEGER NOT NULL,
  FLTFCH VARCHAR(10) COLLATE case_insensitive NOT NULL,
  FLTEXT INTEGER,
  FLTFES INTEGER,
  FLTOBS VARCHAR(255) COLLATE case_insensitive,
  HRAENT VARCHAR(5) COLLATE case_insensitive,
  HRASAL VARCHAR(5) COLLATE case_insensitive,
  HRADES VARCHAR(5) COLLATE case_insensitive,
  CCOSTO INTEGER,
  HRAPEN VARCHAR(5) COLLATE case_insensitive,
  JRNNOC INTEGER,
  JRNEXA INTEGER,
  HRAMIN INTEGER,
  CANT DOUBLE PRECISION,
  PRIMARY KEY (EMPCDG, FLTFCH)
);

CREATE TABLE USRTBL (
  CIACDG INTEGER,
  USRCDG VARCHAR(20) COLLATE case_insensitive NOT NULL PRIMARY KEY,
  USRCLV VARCHAR(100) COLLATE case_insensitive,
  USRNBR VARCHAR(100) COLLATE case_insensitive,
  TIPCDG INTEGER,
  USRACT INTEGER,
  USRESA INTEGER,
  PERMISOS VARCHAR(255) COLLATE case_insensitive
);

CREATE TABLE EMPHUELLATBL (
  EMPCDG INTEGER NOT NULL,
  DEDO INTEGER NOT NULL,
  TEMPLATE TEXT,
  PRIMARY KEY (EMPCDG, DEDO)
);
