Select Asi.fecha, Asi.Id_AsientoPredef ,Apu.* 
from Apunte_Contable Apu left join Asiento_Contable Asi on (Asi.Id_Empresa=Apu.Id_Empresa and Asi.Id_Canal = Apu.Id_Canal and Asi.AsientoNo = Apu.AsientoNo and Asi.Id_Ejercicio = Apu.Id_Ejercicio)
Where Asi.Id_Empresa   = :ID_EMPRESA and 
Asi.Id_Ejercicio = :ID_EJERCICIO and 
Asi.Fecha >= :FECHA_INICIAL and 
Asi.Fecha <= :FECHA_FINAL and 
Asi.Id_Canal in (:CANAL_1, :CANAL_2) 
and (Apu.Id_Centro in (:CENTRO_1))
and (Asi.Id_AsientoPredef <> 1 or Asi.Id_AsientoPredef Is Null)
