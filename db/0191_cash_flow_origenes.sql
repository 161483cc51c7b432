-- The cash-flow layout gets the two headings its report totals: "ORIGENES (COBROS)" above
-- every collection and "APLICACIONES (PAGOS)" above every payment (the report takes the
-- rows whose description holds ORIGENES and APLICACIONES). Investment and financing split
-- into their collections and payments so that each falls under one of them. Codes are
-- closed by "." as the layouts' parent rule reads them (the parent of A.1.1. is A.1.), so
-- account lines (heading code + ".") add into every heading above them.
-- Companies whose layout still equals the old template get the new one; a layout the user
-- changed is kept.

SET TERM ^ ;

/* A marker row ('~') for each company whose layout is exactly the old template. */
EXECUTE BLOCK AS
DECLARE VARIABLE E INTEGER;
DECLARE VARIABLE N INTEGER;
BEGIN
  SELECT COUNT(*) FROM CASH_FLOW_PLANTILLA INTO N;
  FOR SELECT EM.ID_EMPRESA FROM EMPRESA EM
       WHERE (SELECT COUNT(*) FROM CASH_FLOW C WHERE C.ID_EMPRESA = EM.ID_EMPRESA) = :N
         AND NOT EXISTS (SELECT 1 FROM CASH_FLOW C
                          WHERE C.ID_EMPRESA = EM.ID_EMPRESA
                            AND NOT EXISTS (SELECT 1 FROM CASH_FLOW_PLANTILLA P
                                             WHERE P.EPIGRAFE IS NOT DISTINCT FROM C.EPIGRAFE
                                               AND P.DESCRIPCION IS NOT DISTINCT FROM C.DESCRIPCION
                                               AND P.HOJA IS NOT DISTINCT FROM C.HOJA
                                               AND P.NIVEL IS NOT DISTINCT FROM C.NIVEL
                                               AND P.TIPO IS NOT DISTINCT FROM C.TIPO))
         AND NOT EXISTS (SELECT 1 FROM CASH_FLOW_PLANTILLA P
                          WHERE NOT EXISTS (SELECT 1 FROM CASH_FLOW C
                                             WHERE C.ID_EMPRESA = EM.ID_EMPRESA
                                               AND P.EPIGRAFE IS NOT DISTINCT FROM C.EPIGRAFE
                                               AND P.DESCRIPCION IS NOT DISTINCT FROM C.DESCRIPCION
                                               AND P.HOJA IS NOT DISTINCT FROM C.HOJA
                                               AND P.NIVEL IS NOT DISTINCT FROM C.NIVEL
                                               AND P.TIPO IS NOT DISTINCT FROM C.TIPO))
        INTO E DO
  BEGIN
    DELETE FROM CASH_FLOW WHERE ID_EMPRESA = :E;
    INSERT INTO CASH_FLOW (ID_EMPRESA, EPIGRAFE) VALUES (:E, '~');
  END
END^

SET TERM ; ^

DELETE FROM CASH_FLOW_PLANTILLA;
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.', 'CASH FLOW DE TESORERÍA', NULL, 0, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.1.', 'ORIGENES (COBROS)', NULL, 1, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.1.1.', 'COBROS DE EXPLOTACIÓN', NULL, 2, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.1.1.1.', 'Cobros de clientes', NULL, 3, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.1.1.2.', 'Otros cobros de explotación', NULL, 3, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.1.2.', 'COBROS DE INVERSIÓN', NULL, 2, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.1.3.', 'COBROS DE FINANCIACIÓN', NULL, 2, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.', 'APLICACIONES (PAGOS)', NULL, 1, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.1.', 'PAGOS DE EXPLOTACIÓN', NULL, 2, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.1.1.', 'Pagos a proveedores', NULL, 3, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.1.2.', 'Pagos al personal', NULL, 3, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.1.3.', 'Tributos', NULL, 3, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.1.4.', 'Otros pagos de explotación', NULL, 3, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.2.', 'PAGOS DE INVERSIÓN', NULL, 2, NULL);
INSERT INTO CASH_FLOW_PLANTILLA VALUES ('A.2.3.', 'PAGOS DE FINANCIACIÓN', NULL, 2, NULL);

INSERT INTO CASH_FLOW (ID_EMPRESA, EPIGRAFE, DESCRIPCION, HOJA, NIVEL, TIPO, SALDO)
  SELECT M.ID_EMPRESA, P.EPIGRAFE, P.DESCRIPCION, P.HOJA, P.NIVEL, P.TIPO, 0
    FROM (SELECT DISTINCT ID_EMPRESA FROM CASH_FLOW WHERE EPIGRAFE = '~') M
   CROSS JOIN CASH_FLOW_PLANTILLA P;
DELETE FROM CASH_FLOW WHERE EPIGRAFE = '~';
