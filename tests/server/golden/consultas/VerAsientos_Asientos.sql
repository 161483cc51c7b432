select *
from asiento_contable
where id_empresa=:ID_EMPRESA
and id_ejercicio=:ID_EJERCICIO
  and id_canal=:ID_CANAL
  and asientono > (select max(asientono)-cast(:ULTIMOS as integer)
                   from asiento_contable
                   where id_empresa=:ID_EMPRESA
                   and id_ejercicio=:ID_EJERCICIO
                   and id_canal=:ID_CANAL)
order by asientonoselect *
from apunte_contable
where id_empresa=:ID_EMPRESA
and id_ejercicio=:ID_EJERCICIO
  and id_canal=:ID_CANAL
  and asientono > (select max(asientono)-cast(:ULTIMOS as integer)
                   from asiento_contable
                   where id_empresa=:ID_EMPRESA
                   and id_ejercicio=:ID_EJERCICIO
                   and id_canal=:ID_CANAL)
order by asientono
