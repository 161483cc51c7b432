-- The kept balances (SALDO_MES, SALDO_DIA) under the same lock-and-retry as the invoice
-- series and the entry counter: two saves from different server processes that post
-- lines to the same account, channel, centre and month (two invoices of one channel, say)
-- met on the balance row, and the second failed with an update conflict (or, on the
-- month's first line, a PK_SALDO_MES violation) once the first had committed. The change
-- is now retried and adds to what the other committed.

SET TERM ^ ;

/* Adds (N = 1) or takes away (N = -1) one line's amounts in the balances of its month and
   day. A balance row left without lines is removed. A balance row another transaction
   holds is waited for and the change retried once that transaction ends; one still held
   after half a minute (two saves each waiting for the other) ends this save with a
   message, so the other one goes on. */
CREATE OR ALTER PROCEDURE SALDO_SUMA (EMPRESAID INTEGER, EJERCICIOID INTEGER, CUENTA VARCHAR(10),
    CANALID INTEGER, CENTROID INTEGER, CLASE SMALLINT, FECHA DATE, DEBE DOUBLE PRECISION,
    HABER DOUBLE PRECISION, N INTEGER)
AS
DECLARE VARIABLE MES INTEGER;
DECLARE VARIABLE DESDE TIMESTAMP;
BEGIN
  IF (FECHA IS NULL) THEN EXIT;
  CUENTA = COALESCE(CUENTA, '');
  CENTROID = COALESCE(CENTROID, 0);
  DEBE = COALESCE(DEBE, 0);
  HABER = COALESCE(HABER, 0);
  MES = EXTRACT(YEAR FROM FECHA) * 100 + EXTRACT(MONTH FROM FECHA);
  WHILE (1 = 1) DO
  BEGIN
    BEGIN
      UPDATE SALDO_MES SET DEBE = DEBE + :DEBE, HABER = HABER + :HABER, N = N + :N
       WHERE ID_EMPRESA = :EMPRESAID AND ID_EJERCICIO = :EJERCICIOID AND CUENTA_CONTABLE = :CUENTA
         AND ID_CANAL = :CANALID AND ID_CENTRO = :CENTROID AND CLASE = :CLASE AND MES = :MES;
      IF (ROW_COUNT = 0) THEN
      BEGIN
        IF (N > 0) THEN
          INSERT INTO SALDO_MES (ID_EMPRESA, ID_EJERCICIO, CUENTA_CONTABLE, ID_CANAL, ID_CENTRO,
                                 CLASE, MES, DEBE, HABER, N)
          VALUES (:EMPRESAID, :EJERCICIOID, :CUENTA, :CANALID, :CENTROID, :CLASE, :MES, :DEBE,
                  :HABER, :N);
      END
      ELSE IF (N < 0) THEN
        DELETE FROM SALDO_MES
         WHERE ID_EMPRESA = :EMPRESAID AND ID_EJERCICIO = :EJERCICIOID AND CUENTA_CONTABLE = :CUENTA
           AND ID_CANAL = :CANALID AND ID_CENTRO = :CENTROID AND CLASE = :CLASE AND MES = :MES
           AND N <= 0;

      UPDATE SALDO_DIA SET DEBE = DEBE + :DEBE, HABER = HABER + :HABER, N = N + :N
       WHERE ID_EMPRESA = :EMPRESAID AND ID_EJERCICIO = :EJERCICIOID AND CUENTA_CONTABLE = :CUENTA
         AND MES = :MES AND FECHA = :FECHA AND ID_CANAL = :CANALID AND ID_CENTRO = :CENTROID
         AND CLASE = :CLASE;
      IF (ROW_COUNT = 0) THEN
      BEGIN
        IF (N > 0) THEN
          INSERT INTO SALDO_DIA (ID_EMPRESA, ID_EJERCICIO, CUENTA_CONTABLE, MES, FECHA, ID_CANAL,
                                 ID_CENTRO, CLASE, DEBE, HABER, N)
          VALUES (:EMPRESAID, :EJERCICIOID, :CUENTA, :MES, :FECHA, :CANALID, :CENTROID, :CLASE,
                  :DEBE, :HABER, :N);
      END
      ELSE IF (N < 0) THEN
        DELETE FROM SALDO_DIA
         WHERE ID_EMPRESA = :EMPRESAID AND ID_EJERCICIO = :EJERCICIOID AND CUENTA_CONTABLE = :CUENTA
           AND MES = :MES AND FECHA = :FECHA AND ID_CANAL = :CANALID AND ID_CENTRO = :CENTROID
           AND CLASE = :CLASE AND N <= 0;
      LEAVE;
      WHEN GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK, GDSCODE LOCK_CONFLICT,
           GDSCODE LOCK_TIMEOUT, GDSCODE UNIQUE_KEY_VIOLATION, GDSCODE NO_CUR_REC DO
      BEGIN
        IF (DESDE IS NULL) THEN
          DESDE = CAST('NOW' AS TIMESTAMP);
        ELSE IF (DATEDIFF(SECOND FROM DESDE TO CAST('NOW' AS TIMESTAMP)) > 30) THEN
          EXCEPTION E_CONTABILIDAD 'Los saldos de la cuenta ' || CUENTA ||
            ' están bloqueados por otra sesión. Vuelva a grabar los cambios.';
      END
    END
  END
END^

SET TERM ; ^
