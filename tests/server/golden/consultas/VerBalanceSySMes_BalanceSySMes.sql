select CAST(SubStr(cuenta_contable, 1, 4) AS VARCHAR(10)) as CUENTA_CONTABLE, sum(saldo_ini) as saldo_ini, sum(enero) as enero, sum(febrero) as febrero, sum(marzo) as marzo,
sum(abril) as abril, sum(mayo) as mayo, sum(junio) as junio, sum(julio) as julio, sum(agosto) as agosto, sum(septiembre) as septiembre, sum(octubre) as octubre, sum(noviembre) as noviembre, sum(diciembre) as diciembre, sum(saldo) as saldo
from calcula_saldos_mes(:ID_EMPRESA,:ID_EJERCICIO)
WHERE Id_Canal IN (:CANAL_1, :CANAL_2)
  AND Id_Centro  IN (:CENTRO_1, :CENTRO_2)
group by SubStr(cuenta_contable, 1, 4)
