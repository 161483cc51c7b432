-- The headers of the opening entries by company and year, so that the account extract's
-- sums brought forward (opening entries, or entries before the period) are found by index
-- on both sides of their condition.
CREATE INDEX IX_ASIENTO_CONTABLE_PREDEF ON ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO,
    ID_ASIENTOPREDEF);
