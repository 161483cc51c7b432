-- A run of entry numbers of one company, year and channel taken at once (the journal
-- import numbers its entries before sending them). The counter row stays locked by the
-- caller's transaction until it ends, as for an entry numbered by its insert trigger; a
-- row another session holds or changed is waited for and retried.

SET TERM ^ ;

CREATE OR ALTER PROCEDURE RESERVA_ASIENTOS (EMPRESA INTEGER, EJERCICIO INTEGER, CANAL INTEGER,
  CANTIDAD INTEGER)
RETURNS (PRIMERO INTEGER) AS
DECLARE VARIABLE ULTIMO INTEGER;
DECLARE VARIABLE INTENTOS INTEGER = 0;
BEGIN
  IF (CANTIDAD IS NULL OR CANTIDAD < 1) THEN
    EXCEPTION E_CONTABILIDAD 'La cantidad de asientos a numerar ha de ser mayor que cero.';
  WHILE (1 = 1) DO
  BEGIN
    BEGIN
      UPDATE CONTADOR_ASIENTO SET ULTIMO = ULTIMO + :CANTIDAD
       WHERE ID_EMPRESA = :EMPRESA AND ID_EJERCICIO = :EJERCICIO AND ID_CANAL = :CANAL
      RETURNING ULTIMO INTO :ULTIMO;
      IF (ROW_COUNT = 0) THEN
      BEGIN
        SELECT COALESCE(MAX(ASIENTONO), 0) FROM ASIENTO_CONTABLE
         WHERE ID_EMPRESA = :EMPRESA AND ID_EJERCICIO = :EJERCICIO AND ID_CANAL = :CANAL
          INTO :ULTIMO;
        IF (ULTIMO < 0) THEN ULTIMO = 0;
        ULTIMO = ULTIMO + CANTIDAD;
        INSERT INTO CONTADOR_ASIENTO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ULTIMO)
          VALUES (:EMPRESA, :EJERCICIO, :CANAL, :ULTIMO);
      END
      LEAVE;
      WHEN GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK, GDSCODE LOCK_CONFLICT,
           GDSCODE UNIQUE_KEY_VIOLATION, GDSCODE NO_CUR_REC DO
      BEGIN
        INTENTOS = INTENTOS + 1;
        IF (INTENTOS > 10000) THEN
          EXCEPTION E_CONTABILIDAD 'El contador de asientos está bloqueado por otra sesión.';
      END
    END
  END
  PRIMERO = ULTIMO - CANTIDAD + 1;
  SUSPEND;
END^

SET TERM ; ^
