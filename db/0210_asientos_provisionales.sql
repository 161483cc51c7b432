-- Provisional entry numbers. The portfolio numbers the headers an operation creates below
-- -1,000,000 (each unique in the client's run) and saves them with their lines and bills in
-- one transaction; the insert trigger gives such a header the next number of its company,
-- year and channel, as it does for -3, and the save writes that number into the lines and
-- bills that carried the provisional one. Everything else is as in
-- 0113_contador_asiento_reintentos.sql.

SET TERM ^ ;

CREATE OR ALTER TRIGGER ASIENTO_CONTABLE_BI0 FOR ASIENTO_CONTABLE ACTIVE BEFORE INSERT POSITION 0 AS
DECLARE VARIABLE ULTIMO INTEGER;
DECLARE VARIABLE NUMERO INTEGER;
DECLARE VARIABLE DESDE TIMESTAMP;
BEGIN
  IF (NEW.ASIENTONO IS NULL OR NEW.ASIENTONO = -3 OR NEW.ASIENTONO < -1000000) THEN
  BEGIN
    /* -3, no number or a provisional one (below -1,000,000, which the portfolio gives the
       headers of a run until its save): the next of the company, year and channel. The
       counter never goes back, so a number is never given twice and a new entry always
       comes last. */
    WHILE (1 = 1) DO
    BEGIN
      BEGIN
        NUMERO = NULL;
        UPDATE CONTADOR_ASIENTO SET ULTIMO = ULTIMO + 1
         WHERE ID_EMPRESA = NEW.ID_EMPRESA AND ID_EJERCICIO = NEW.ID_EJERCICIO
           AND ID_CANAL = NEW.ID_CANAL
        RETURNING ULTIMO INTO :NUMERO;
        IF (ROW_COUNT = 0) THEN
        BEGIN
          SELECT COALESCE(MAX(ASIENTONO), 0) + 1 FROM ASIENTO_CONTABLE
           WHERE ID_EMPRESA = NEW.ID_EMPRESA AND ID_EJERCICIO = NEW.ID_EJERCICIO
             AND ID_CANAL = NEW.ID_CANAL
            INTO :NUMERO;
          IF (NUMERO < 1) THEN NUMERO = 1;
          INSERT INTO CONTADOR_ASIENTO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ULTIMO)
            VALUES (NEW.ID_EMPRESA, NEW.ID_EJERCICIO, NEW.ID_CANAL, :NUMERO);
        END
        LEAVE;
        WHEN GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK, GDSCODE LOCK_CONFLICT,
             GDSCODE LOCK_TIMEOUT, GDSCODE UNIQUE_KEY_VIOLATION, GDSCODE NO_CUR_REC DO
        BEGIN
          IF (DESDE IS NULL) THEN
            DESDE = CAST('NOW' AS TIMESTAMP);
          ELSE IF (DATEDIFF(SECOND FROM DESDE TO CAST('NOW' AS TIMESTAMP)) > 30) THEN
            EXCEPTION E_CONTABILIDAD 'El contador de asientos está bloqueado por otra sesión. ' ||
              'Vuelva a grabar los cambios.';
        END
      END
    END
    NEW.ASIENTONO = NUMERO;
  END
  ELSE IF (NEW.ASIENTONO > 0) THEN
  BEGIN
    /* A number given by hand moves the counter past it. */
    WHILE (1 = 1) DO
    BEGIN
      BEGIN
        ULTIMO = NULL;
        SELECT ULTIMO FROM CONTADOR_ASIENTO
         WHERE ID_EMPRESA = NEW.ID_EMPRESA AND ID_EJERCICIO = NEW.ID_EJERCICIO
           AND ID_CANAL = NEW.ID_CANAL
          INTO :ULTIMO;
        IF (ULTIMO IS NULL) THEN
          INSERT INTO CONTADOR_ASIENTO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ULTIMO)
            VALUES (NEW.ID_EMPRESA, NEW.ID_EJERCICIO, NEW.ID_CANAL, NEW.ASIENTONO);
        ELSE IF (ULTIMO < NEW.ASIENTONO) THEN
          UPDATE CONTADOR_ASIENTO SET ULTIMO = MAXVALUE(ULTIMO, NEW.ASIENTONO)
           WHERE ID_EMPRESA = NEW.ID_EMPRESA AND ID_EJERCICIO = NEW.ID_EJERCICIO
             AND ID_CANAL = NEW.ID_CANAL;
        LEAVE;
        WHEN GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK, GDSCODE LOCK_CONFLICT,
             GDSCODE LOCK_TIMEOUT, GDSCODE UNIQUE_KEY_VIOLATION, GDSCODE NO_CUR_REC DO
        BEGIN
          IF (DESDE IS NULL) THEN
            DESDE = CAST('NOW' AS TIMESTAMP);
          ELSE IF (DATEDIFF(SECOND FROM DESDE TO CAST('NOW' AS TIMESTAMP)) > 30) THEN
            EXCEPTION E_CONTABILIDAD 'El contador de asientos está bloqueado por otra sesión. ' ||
              'Vuelva a grabar los cambios.';
        END
      END
    END
  END
  IF (NEW.SALDO IS NULL) THEN NEW.SALDO = 0;
  IF (NEW.MODULO IS NULL) THEN NEW.MODULO = 'B';
END^

SET TERM ; ^
