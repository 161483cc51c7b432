/* The journal opens on the last entries of a channel: MAX(ASIENTONO) of one company, year
   and channel is read from the top of a descending index instead of a scan of the channel. */
CREATE DESCENDING INDEX IX_ASIENTO_CONTABLE_ULTIMO ON ASIENTO_CONTABLE (ID_EMPRESA,
    ID_EJERCICIO, ID_CANAL, ASIENTONO);
