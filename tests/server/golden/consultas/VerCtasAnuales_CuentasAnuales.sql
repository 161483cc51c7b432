Select * From Cuentas_Anuales_2008
Where ID_EMPRESA  = :ID_EMPRESA
