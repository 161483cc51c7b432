SELECT cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) AS SALDOH_INICIAL, sum(debe_p) as saldod_periodo, sum(haber_p) as saldoh_periodo, sum(debe_a) as saldod_acumulado, sum(haber_a) as saldoh_acumulado
FROM balance_sys(:ID_EMPRESA,:ID_EJERCICIO,:CUENTA_INICIAL, :CUENTA_FINAL, :FECHA_INICIAL, :FECHA_FINAL, :MODO)
WHERE Id_Canal IN (:CANAL_1, :CANAL_2)
  AND Id_Centro  IN (:CENTRO_1, :CENTRO_2)
GROUP BY cuenta_contable
