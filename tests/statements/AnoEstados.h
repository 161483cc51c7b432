/*
 * Builds a small ledger year through the client's data modules and loads statement rows over it
 * into a dataset. SetUp creates the channel and the centres first, since the entries carry their
 * keys, and then escribe saves the entries one by one. abreDe turns a select over a procedure into
 * a packet and replaces the dataset's rows with it. The queries use the keys and the year text
 * that SetUp stores, so they work only after it has run.
 */
#pragma once
// The statements' fixture year, written by the entry store on a real Servidor: two
// channels, three centres, an opening, a profit-and-loss and a closing entry, a group-9
// pair and a line set whose binary sum leaves a residue.

#include "tests/ledger/Extractos.h"
#include "tests/server/ComoConsulta.h"

#include <string>
#include <vector>

namespace valmo::test {

class AnoEstados : public ConAsientos {
protected:
    using ClientDataSet = data::ClientDataSet;
    struct L {
        const char* cuenta;
        double debe, haber;
        int centro;
    };
    void SetUp() override {
        ConAsientos::SetUp();
        canal2 = nuevoMaestro(md->CanalCDS, "ID_CANAL", "DESCRIPCION", "Canal dos");
        c1 = nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra norte");
        c2 = nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra sur");
        y = std::to_string(ano());
        escribe(0, 1, 1, 1, {{"5700000000", 1000, 0, 0}, {"1290000000", 0, 1000, 0}});
        escribe(0, 2, 15, 0, {{"6000000000", 300, 0, c1}, {"5700000000", 0, 300, 0}});
        escribe(canal2, 3, 1, 0, {{"4300000000", 500, 0, c2}, {"7000000000", 0, 500, c2}});
        escribe(0, 4, 1, 0, {{"9000000001", 50, 0, c1}, {"9100000000", 0, 50, c1}});
        // In doubles 0.1 + 0.2 - 0.3 is about 5.6e-17, not 0, though the entry balances in
        // decimals.
        escribe(
            0, 5, 10, 0,
            {{"4400000000", 0.1, 0, c1}, {"4400000000", 0.2, 0, c1}, {"4400000000", 0, 0.3, c1}});
        escribe(
            0, 12, 31, 4,
            {{"7000000000", 500, 0, c2}, {"6000000000", 0, 300, c1}, {"1290000000", 0, 200, 0}});
        // Brings three accounts to zero: 129 holds 1000 + 200 on the credit side, cash 1000 - 300
        // = 700, and 430 its 500. The 430 debit sits in canal2, so it cancels only when both
        // channels are summed.
        escribe(
            0, 12, 31, 2,
            {{"1290000000", 1200, 0, 0}, {"5700000000", 0, 700, 0}, {"4300000000", 0, 500, c2}});
    }
    // One entry of a channel saved at once; predef 0 for none.
    void escribe(int canal, int mes, int dia, int predef, const std::vector<L>& lineas) {
        abre(canal);
        nuevo();
        ClientDataSet& h = c->AsientoCtbleCDS;
        h.Edit();
        h["FECHA"].SetAsDateTime(DateTime{ano(), mes, dia});
        // Ordinary entries leave the field unset rather than 0; the journal query picks them out
        // by null.
        if (predef) h["ID_ASIENTOPREDEF"].SetAsInteger(predef);
        h.Post();
        // The centre is set by a second edit of the line that linea has just left current, so
        // nothing may move the dataset in between.
        for (const L& l : lineas) {
            linea(l.cuenta, l.debe, l.haber);
            ClientDataSet& a = c->ApunteCtbleCDS;
            a.Edit();
            a["ID_CENTRO"].SetAsInteger(l.centro);
            a.Post();
        }
        ASSERT_TRUE(guarda());
    }
    // The procedure's rows for both channels and every centre, as the dataset receives them.
    void abreDe(ClientDataSet& ds, const std::string& select, const std::string& from,
                const std::string& group) {
        const std::string canales = "0, " + std::to_string(canal2);
        const std::string centros = "0, " + std::to_string(c1) + ", " + std::to_string(c2);
        ds.OpenFromPacket(
            leeComoConsulta(*srv, select + "\nFROM " + from + "\nWHERE Id_Canal IN (" + canales +
                                      ")\n  AND Id_Centro IN (" + centros + ")\n" + group));
    }
    // Two quoted month/day/year literals with their comma, which fill two arguments of a procedure
    // call.
    std::string fechas() { return "'1/1/" + y + "', '12/31/" + y + "'"; }
    void balanceSyS(const char* modo) {
        abreDe(c->BalanceSySCDS,
               "SELECT cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) AS "
               "SALDOH_INICIAL, sum(debe_p) as saldod_periodo, sum(haber_p) as saldoh_periodo, "
               "sum(debe_a) as saldod_acumulado, sum(haber_a) as saldoh_acumulado",
               "balance_sys(1," + y + ",'0', '9', " + fechas() + ", '" + modo + "')",
               "GROUP BY cuenta_contable");
    }
    // An account missing from the chart gives an empty text.
    QString descripcion(const char* cuenta) {
        return QString::fromStdString(
            md->PGCCDS.Lookup("CUENTA_CONTABLE", Value(std::string(cuenta)), "DESCRIPCION")
                .asString());
    }
    static std::string texto(ClientDataSet& d, const char* campo) { return d[campo].AsString(); }
    std::string y;
    int canal2 = 0, c1 = 0, c2 = 0;
};

} // namespace valmo::test
