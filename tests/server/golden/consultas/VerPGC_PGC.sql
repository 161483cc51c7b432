SELECT id_empresa, cuenta_contable, descripcion, modificable, 
saldod_periodo, saldoh_periodo, saldod_acumulado, saldoh_acumulado, 
saldod_inicial, saldoh_inicial, saldod_parcial, saldoh_parcial, TIPO_PGC, Descripcion_91
FROM PGC WHERE ID_EMPRESA  = :ID_EMPRESA
 and TIPO_PGC > -1
