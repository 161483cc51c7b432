-- Who reads what the clients install.
--
-- Statements a client installs run as a database user of their own with the role
-- VALMO_LECTURA. After applying the scripts the server grants the role SELECT on every
-- table and view except those named in TABLA_PRIVADA, and takes the grant back from
-- those; a later script that adds a table holding keys or passwords names it there.
-- Procedures are never granted by the server: a selectable procedure that writes
-- nothing is granted by the script that creates it:
--   GRANT EXECUTE ON PROCEDURE <name> TO ROLE VALMO_LECTURA;
-- The role gets no generator USAGE and no other right.

CREATE ROLE VALMO_LECTURA;

CREATE TABLE TABLA_PRIVADA (
    NOMBRE VARCHAR(63) NOT NULL PRIMARY KEY
);

-- The SMTP password of each company, out of EMPRESA so that installed statements
-- reading EMPRESA never see it. Only the server's company provider reads it, for the
-- session's company.
CREATE TABLE EMPRESA_SMTP (
    ID_EMPRESA INTEGER NOT NULL PRIMARY KEY,
    SMTP_PWD   VARCHAR(200)
);

INSERT INTO TABLA_PRIVADA (NOMBRE) VALUES ('USUARIO');
INSERT INTO TABLA_PRIVADA (NOMBRE) VALUES ('EMPRESA_SMTP');
INSERT INTO TABLA_PRIVADA (NOMBRE) VALUES ('TABLA_PRIVADA');
INSERT INTO TABLA_PRIVADA (NOMBRE) VALUES ('SCHEMA_VERSION');

INSERT INTO EMPRESA_SMTP (ID_EMPRESA, SMTP_PWD)
    SELECT ID_EMPRESA, SMTP_PWD FROM EMPRESA WHERE SMTP_PWD IS NOT NULL;
UPDATE EMPRESA SET SMTP_PWD = NULL WHERE SMTP_PWD IS NOT NULL;

SET TERM ^ ;
-- Whatever writes EMPRESA.SMTP_PWD, the value lands in EMPRESA_SMTP and EMPRESA keeps
-- NULL. An empty text clears the password.
CREATE TRIGGER EMPRESA_SMTP_BIU FOR EMPRESA ACTIVE BEFORE INSERT OR UPDATE POSITION 30 AS
BEGIN
  IF (NEW.SMTP_PWD IS NOT NULL) THEN
  BEGIN
    UPDATE OR INSERT INTO EMPRESA_SMTP (ID_EMPRESA, SMTP_PWD)
      VALUES (NEW.ID_EMPRESA, NULLIF(NEW.SMTP_PWD, ''))
      MATCHING (ID_EMPRESA);
    NEW.SMTP_PWD = NULL;
  END
END^
CREATE TRIGGER EMPRESA_SMTP_AD FOR EMPRESA ACTIVE AFTER DELETE POSITION 30 AS
BEGIN
  DELETE FROM EMPRESA_SMTP WHERE ID_EMPRESA = OLD.ID_EMPRESA;
END^
SET TERM ; ^
