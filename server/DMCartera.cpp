// TDMCartera: the portfolio's child module. Its providers serve the bills of the four
// party kinds, the invoice totals that bill issue keeps, the issue work tables, the
// deferred-VAT records, the treasury forecast, the portfolio's journal entries and a few
// look-ups; its members install the portfolio's named statements, load one entry
// (VerAsiento) and delete one (EliminaAsiento).
//
// Providers over invoices, invoice lines, developments and contracts are declared here;
// their tables come with invoicing and property development.

#include "server/ModuloHijo.h"
#include "server/consultas/Modulos.h"

namespace valmo::server {

namespace {

// One entry and its lines, by the four integers VerAsiento binds.
const char* kAsiento = "SELECT * FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = :EMPRESANO AND "
                       "ID_EJERCICIO = :EJERCICIONO AND ID_CANAL = :CANALNO AND ASIENTONO = "
                       ":ASIENTONO";
// Takes the same four parameters as kAsiento, so VerAsiento can install both with one list of
// values. Renaming a parameter in one of them means renaming it in the other and in that list.
const char* kApuntes = "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = :EMPRESANO AND "
                       "ID_EJERCICIO = :EJERCICIONO AND ID_CANAL = :CANALNO AND ASIENTONO = "
                       ":ASIENTONO ORDER BY APUNTENO";

// A party's bills with its account and name, for the forecast.
std::string deSujeto(const char* cartera, const char* sujeto, const char* clave, const char* signo,
                     const char* tipo) {
    // The arguments are pasted into the SQL as they are, so they must be fixed text. The sign goes
    // right before B.IMPORTE: with "-" a bill of 300 comes out as -300, with "" as 300. The LEFT
    // JOIN keeps a bill whose party is not found, with null CTA_SUJETO and NOMBRE.
    return std::string("SELECT B.ID_EMPRESA, B.ID_CANAL, B.ID_CENTRO, B.FECHA_VENCIMIENTO, ") +
           signo +
           "B.IMPORTE AS IMPORTE, B.ESTADO, B.CTA_BANCO, S.CUENTA_CONTABLE AS "
           "CTA_SUJETO, S.NOMBRE, '" +
           tipo + "' AS TIPO FROM " + cartera + " B LEFT JOIN " + sujeto +
           " S ON S.ID_EMPRESA = B.ID_EMPRESA AND S." + clave + " = B." + clave +
           " WHERE B.ID_EMPRESA = :ID_EMPRESA";
}

} // namespace

// The members declared below are lambdas that capture this, so they can be called only while the
// module lives.
TDMCartera::TDMCartera(TServidorVALMO& p) : ModuloHijo("DMCartera", p) {
    auto lee = [this](const char* nombre, std::string sql) {
        declara(DefProveedor{nombre, std::move(sql), "", {}, lectura()});
    };

    // Bills: no key, every column's old value finds the row.
    for (auto [nombre, tabla] : {std::pair{"prCarteraCliente", "CARTERA_CLIENTE"},
                                 std::pair{"prCarteraDeu", "CARTERA_DEUDOR"},
                                 std::pair{"prCarteraPro", "CARTERA_PROVEEDOR"},
                                 std::pair{"prCarteraAcre", "CARTERA_ACREEDOR"}})
        declara(DefProveedor{nombre,
                             std::string("SELECT * FROM ") + tabla +
                                 " WHERE ID_EMPRESA = :ID_EMPRESA ORDER BY FECHA_VENCIMIENTO",
                             tabla,
                             {},
                             Politica{}});

    // Invoice headers for bill issue: TOTAL_LINEAS is all they write.
    const std::string cabecera =
        "ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, ID_CENTRO, BASE_IMPONIBLE, "
        "CUOTA_IVA, TOTAL_LINEAS, ID_IRPF, ID_TIPOPAGO";
    struct Factura {
        const char* proveedor;
        const char* tabla;
        std::string columnas;
    };
    // The shared text has no comma at either end, so each row adds its own around it.
    // prFacturaAcr, for one, selects ID_ACREEDOR, then the shared columns, then BASE_IRPF. Columns
    // that are not common to the four lists stay out of the shared text.
    const Factura facturas[] = {
        {"prFacturaCli", "FACTURA_CLIENTE",
         "ID_CLIENTE, " + cabecera + ", ID_PROMOCION, CONTRATO_CVNO, R_EQUIVALENCIA"},
        {"prFacturaDeu", "FACTURA_DEUDOR",
         "ID_DEUDOR, " + cabecera + ", ID_PROMOCION, CONTRATO_CVNO, R_EQUIVALENCIA"},
        {"prFacturaPro", "FACTURA_PROVEEDOR",
         "ID_PROVEEDOR, " + cabecera + ", BASE_IRPF, ID_IRPF2, IVA_DIFERIDO"},
        {"prFacturaAcr", "FACTURA_ACREEDOR", "ID_ACREEDOR, " + cabecera + ", BASE_IRPF"},
    };
    for (const Factura& f : facturas) {
        // Limited by company alone, so invoices of every year and channel are served.
        DefProveedor d{f.proveedor,
                       "SELECT " + f.columnas + " FROM " + f.tabla +
                           " WHERE ID_EMPRESA = :ID_EMPRESA",
                       f.tabla, kClaveFactura, Politica{}};
        d.columnas = {"TOTAL_LINEAS"};
        d.soloCambios = true;
        declara(std::move(d));
    }
    {
        // TOTAL_LINEAS of the one invoice table that the installed statement reads.
        DefProveedor d{"prTotalLineas",
                       "SELECT ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, TOTAL_LINEAS FROM "
                       "FACTURA_CLIENTE WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = "
                       ":ID_EJERCICIO AND ID_CANAL = :ID_CANAL AND ID_FACTURA = :ID_FACTURA",
                       "FACTURA_CLIENTE", kClaveFactura, Politica{}};
        d.columnas = {"TOTAL_LINEAS"};
        d.soloCambios = true;
        // The design statement reads FACTURA_CLIENTE, but the one installed in its place may read
        // another kind's invoices. These are the tables it may turn to, and a further invoice
        // table would have to be added here.
        d.tablasPosibles = {"FACTURA_CLIENTE", "FACTURA_DEUDOR", "FACTURA_PROVEEDOR",
                            "FACTURA_ACREEDOR"};
        declara(std::move(d));
    }

    // Issue lines and deferred-VAT records are only ever added.
    for (auto [nombre, tabla] :
         {std::pair{"prEEfectosCli", "EMISION_EFECTOS_C"},
          std::pair{"prEEfectosDeu", "EMISION_EFECTOS_D"},
          std::pair{"prEEfectosPro", "EMISION_EFECTOS_P"},
          std::pair{"prEEfectosAcr", "EMISION_EFECTOS_A"},
          std::pair{"prEmisionLibre", "EMISION_LIBRE"},
          std::pair{"prIVASoportadoDiferido", "IVA_SOPORTADO_DIFERIDO"},
          std::pair{"prIVARepercutidoDiferido", "IVA_REPERCUTIDO_DIFERIDO"}}) {
        DefProveedor d{nombre,
                       std::string("SELECT * FROM ") + tabla + " WHERE ID_EMPRESA = :ID_EMPRESA",
                       tabla,
                       {},
                       Politica{}};
        d.soloAltas = true;
        declara(std::move(d));
    }

    // UNION ALL, because two bills alike in all the selected columns are still two receipts; a
    // plain UNION would merge them and lower the total.
    const std::string cobros = deSujeto("CARTERA_CLIENTE", "CLIENTE", "ID_CLIENTE", "", "A") +
                               " UNION ALL " +
                               deSujeto("CARTERA_DEUDOR", "DEUDOR", "ID_DEUDOR", "", "A");
    // Written out instead of using deSujeto because it adds the supplier's own invoice number and
    // date. The invoice is found by ID_EJERCICIO_FRA, the invoice's year as kept on the bill, and
    // a bill without one stays in with nulls. Amounts keep their sign here, and there is no TIPO
    // column.
    const std::string pagos =
        "SELECT B.ID_EMPRESA, B.ID_CANAL, B.ID_CENTRO, B.FECHA_VENCIMIENTO, B.IMPORTE, "
        "B.ESTADO, B.CTA_BANCO, S.CUENTA_CONTABLE AS CTA_SUJETO, S.NOMBRE, F.NUM_SFRA, "
        "F.FECHA_SFRA FROM CARTERA_PROVEEDOR B LEFT JOIN PROVEEDOR S ON S.ID_EMPRESA = "
        "B.ID_EMPRESA AND S.ID_PROVEEDOR = B.ID_PROVEEDOR LEFT JOIN FACTURA_PROVEEDOR F ON "
        "F.ID_EMPRESA = B.ID_EMPRESA AND F.ID_EJERCICIO = B.ID_EJERCICIO_FRA AND F.ID_CANAL = "
        "B.ID_CANAL AND F.ID_FACTURA = B.ID_FACTURA WHERE B.ID_EMPRESA = :ID_EMPRESA "
        "UNION ALL "
        "SELECT B.ID_EMPRESA, B.ID_CANAL, B.ID_CENTRO, B.FECHA_VENCIMIENTO, B.IMPORTE, "
        "B.ESTADO, B.CTA_BANCO, S.CUENTA_CONTABLE, S.NOMBRE, F.NUM_SFRA, F.FECHA_SFRA FROM "
        "CARTERA_ACREEDOR B LEFT JOIN ACREEDOR S ON S.ID_EMPRESA = B.ID_EMPRESA AND "
        "S.ID_ACREEDOR = B.ID_ACREEDOR LEFT JOIN FACTURA_ACREEDOR F ON F.ID_EMPRESA = "
        "B.ID_EMPRESA AND F.ID_EJERCICIO = B.ID_EJERCICIO_FRA AND F.ID_CANAL = B.ID_CANAL AND "
        "F.ID_FACTURA = B.ID_FACTURA WHERE B.ID_EMPRESA = :ID_EMPRESA";
    lee("prPrevisionCobros", cobros);
    lee("prPrevisionPagos", pagos);
    // Payments come in negated, so adding up IMPORTE gives the net: a receipt of 1000 and a
    // payment of 300 add up to 700. The payment halves are built by deSujeto again, not taken from
    // pagos, because a union needs the same number of columns in each half and pagos has eleven
    // against ten.
    lee("prPrevisionTotal",
        cobros + " UNION ALL " +
            deSujeto("CARTERA_PROVEEDOR", "PROVEEDOR", "ID_PROVEEDOR", "-", "P") + " UNION ALL " +
            deSujeto("CARTERA_ACREEDOR", "ACREEDOR", "ID_ACREEDOR", "-", "P"));
    lee("prHistoricoFPago",
        "SELECT ID_CANAL, ID_FACTURA, FECHA, FECHA_VENCIMIENTO, ID_TIPOPAGO, CLASE_EFECTO, "
        "NUMERO_EFECTO, IMPORTE, ESTADO FROM CARTERA_CLIENTE WHERE ID_EMPRESA = :ID_EMPRESA");
    // An aggregate without grouping returns one row even when the company has no bills, and
    // RECIBONO is then null. The value is the highest number in use, and reading it reserves
    // nothing.
    lee("prReciboNo",
        "SELECT MAX(RECIBONO) AS RECIBONO FROM CARTERA_CLIENTE WHERE ID_EMPRESA = :ID_EMPRESA");
    // One row per invoice line: an invoice with three lines repeats its date and number three
    // times, and one without lines does not appear.
    lee("prConceptosCli",
        "SELECT F.FECHA, F.FACTURANO, C.CONCEPTO FROM FACTURA_CLIENTE F JOIN CONCEPTOS_FRACLI "
        "C ON C.ID_EMPRESA = F.ID_EMPRESA AND C.ID_EJERCICIO = F.ID_EJERCICIO AND C.ID_CANAL = "
        "F.ID_CANAL AND C.ID_FACTURA = F.ID_FACTURA WHERE F.ID_EMPRESA = :ID_EMPRESA");

    // The portfolio's own entries: module 'C' rows only.
    {
        DefProveedor d{"prAsCtbleCar",
                       "SELECT * FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = :ID_EMPRESA AND "
                       "ID_EJERCICIO = :ID_EJERCICIO AND MODULO = 'C'",
                       "ASIENTO_CONTABLE",
                       {},
                       Politica{}};
        // The WHERE above limits only what is read; this fixed value holds the saved rows to the
        // same module. The two must name the same letter.
        d.fijos = {{"MODULO", Value("C")}};
        declara(std::move(d));
    }
    {
        DefProveedor d{"prApCtbleCar",
                       "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = :ID_EMPRESA AND "
                       "ID_EJERCICIO = :ID_EJERCICIO AND MODULO = 'C'",
                       "APUNTE_CONTABLE",
                       {},
                       Politica{}};
        d.fijos = {{"MODULO", Value("C")}};
        // Deleting an entry takes its lines along, so a line deleted in the same save may be gone
        // when its turn comes. The parent table and key let that case be told from a row that is
        // really missing.
        d.tablaPadre = "ASIENTO_CONTABLE";
        d.clavePadre = kClaveAsiento;
        declara(std::move(d));
    }
    lee("prFraPromocion", "SELECT ID_PROMOCION, ID_EMPRESA, NOMBRE, VPO_VL, ID_CENTRO FROM "
                          "PROMOCION WHERE ID_EMPRESA = :ID_EMPRESA");
    // The test on CONTRATO_CVNO also drops rows where it is null, since a comparison with null is
    // not true.
    lee("prFraContratos",
        "SELECT CONTRATO_CVNO, ID_PROMOCION, ID_EMPRESA, ID_CLIENTE, IVA_ITP, ID_COMERCIAL, "
        "ID_IRPF, TOTAL_BASE_IMPONIBLE, TOTAL_IVA, R_EQUIVALENCIA, GASTOS_COMUNES, CUOTA FROM "
        "CONTRATO WHERE ID_EMPRESA = :ID_EMPRESA AND ID_PROMOCION = :ID_PROMOCION AND ACTIVO = "
        "'S' AND CONTRATO_CVNO > 0");
    lee("prAsiento", kAsiento);
    lee("prApuntes", kApuntes);

    declaraConsultas(consultas::MiembrosCartera());
    declaraMiembro("EliminaAsiento", [this](const Argumentos& a) {
        Value asiento = entero(argumento(a, 0), "AsientoNo");
        Value canal = entero(argumento(a, 1), "CanalNo");
        Value ejercicio = entero(argumento(a, 2), "EjercicioNo");
        Value empresa = empresaDeSesion(argumento(a, 3));
        // The procedure takes its values in the reverse of the member's order: a call with (57, 1,
        // 2023, 4) runs it with 4, 2023, 1, 57. All four are integers, so a swap would raise no
        // type error and could delete a different entry.
        ejecuta("EXECUTE PROCEDURE ELIMINAASIENTO ?, ?, ?, ?",
                {empresa, ejercicio, canal, asiento});
        return Value();
    });
    declaraMiembro("VerAsiento", [this](const Argumentos& a) {
        // A failure leaves both providers empty, so that no earlier entry is shown or
        // reversed in place of the one asked for.
        try {
            // Here the company comes first and the entry last, the opposite of EliminaAsiento. The
            // arguments are read inside the try so that a bad one also reaches the clearing below.
            std::vector<proto::NamedValue> fijos{
                {"EMPRESANO", empresaDeSesion(argumento(a, 0))},
                {"EJERCICIONO", entero(argumento(a, 1), "EjercicioNo")},
                {"CANALNO", entero(argumento(a, 2), "CanalNo")},
                {"ASIENTONO", entero(argumento(a, 3), "AsientoNo")}};
            instala("prAsiento", kAsiento, fijos);
            // If this second install fails, the first provider already holds the new entry, which
            // is why the handler clears both and not just this one.
            instala("prApuntes", kApuntes, fijos);
        } catch (...) {
            try {
                // A condition that is never true keeps the table's columns but returns no rows,
                // and it needs no values bound.
                instala("prAsiento", "SELECT * FROM ASIENTO_CONTABLE WHERE 1 = 0");
                instala("prApuntes", "SELECT * FROM APUNTE_CONTABLE WHERE 1 = 0");
            } catch (...) {
            }
            // An error while clearing is swallowed above, so what is rethrown here is the first
            // failure, the one that tells the caller why the entry could not be shown.
            throw;
        }
        return Value();
    });
}

} // namespace valmo::server
