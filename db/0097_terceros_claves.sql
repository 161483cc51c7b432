/* A new party's key is MAX + 1 of its company's parties: read from the top of a descending
   index instead of every party of the company, which made each of thousands of clients
   added one after another slower than the one before. */
CREATE DESCENDING INDEX IX_CLIENTE_ULTIMO ON CLIENTE (ID_EMPRESA, ID_CLIENTE);
CREATE DESCENDING INDEX IX_DEUDOR_ULTIMO ON DEUDOR (ID_EMPRESA, ID_DEUDOR);
CREATE DESCENDING INDEX IX_PROVEEDOR_ULTIMO ON PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR);
CREATE DESCENDING INDEX IX_ACREEDOR_ULTIMO ON ACREEDOR (ID_EMPRESA, ID_ACREEDOR);
