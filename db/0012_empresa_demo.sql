-- A demonstration company so that a new installation can be logged into: its triggers give
-- it the basic chart, channel 0, centre 0, VAT and withholding types and a fiscal year of
-- the current calendar year in euros.

INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, NOMBRE_ABREVIADO, CIF, DIRECCION, LOCALIDAD, PROVINCIA,
                     COD_POSTAL, TIPO_EMPRESA, TIPO_PGC, TRASPASAR_DIRECCION, AJUSTE_IPC,
                     CRITERIO_CAJA, SMTP_PUERTO, SMTP_SSLEXPLICITO)
  VALUES (1, 'Empresa de Demostración', 'Demostración', 'B00000000', 'Calle Mayor, 1', 'Madrid',
          'Madrid', '28001', 'A', 'I', 'S', 'N', 'N', 465, 'N');
SET GENERATOR G_EMPRESA TO 1;

-- User DEMO, password DEMO, every module, channels 0 to 99.
-- CLAVE is the client's scrambled form of 'DEMO' (EncriptaClave, shared/Scrambler.h), as the
-- client sends it; the server replaces it by a salted hash at the first login. If the
-- scrambler's constants change, this value must change with them (a test compares them).
INSERT INTO USUARIO (ID_EMPRESA, ID_USUARIO, NOMBRE, CLAVE, NIVEL1, NIVEL2, NIVEL3)
  VALUES (1, 1, 'DEMO', x'869F22DF', -1, 0, 99);
