-- Entry numbers under the same lock-and-retry as the invoice series
-- (0099_serie_factura_reintentos.sql). A new entry takes its number by updating the
-- channel's CONTADOR_ASIENTO row; when another transaction (another server process on the
-- same database, say a supplier invoice saved while a client invoice of the same channel
-- is) holds that row, the update waits for it and then fails with an update conflict,
-- and two first entries of a channel both insert the counter row (PK_CONTADOR_ASIENTO).
-- Both are now retried once the other transaction has ended, so the number taken is the
-- next one after what that transaction committed: never shared, never skipped. A counter
-- still held after half a minute (two saves each waiting for the other) ends this save
-- with a message, so the other one goes on.

SET TERM ^ ;

CREATE OR ALTER TRIGGER ASIENTO_CONTABLE_BI0 FOR ASIENTO_CONTABLE ACTIVE BEFORE INSERT POSITION 0 AS
DECLARE VARIABLE ULTIMO INTEGER;
DECLARE VARIABLE NUMERO INTEGER;
DECLARE VARIABLE DESDE TIMESTAMP;
BEGIN
  IF (NEW.ASIENTONO IS NULL OR NEW.ASIENTONO = -3) THEN
  BEGIN
    /* -3 (or no number): the next of the company, year and channel. The counter never
       goes back, so a number is never given twice and a new entry always comes last. */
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
