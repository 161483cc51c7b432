SELECT DISTINCT Nat, Cuenta_Contable, 
trata_Moneda(1,SUM(saldo)) AS saldo, trata_Moneda(1,SUM(saldoN_1)) AS saldon_1
FROM BALANCE_NORMAL_2008(:ID_EMPRESA, :ID_EJERCICIO, :FECHA_FINAL, :FECHA_FINAL_ANT)
WHERE Id_Centro IN (:CENTRO_1, :CENTRO_2)
  AND Id_Canal  IN (:CANAL_1, :CANAL_2)
GROUP BY Nat, Cuenta_Contable
