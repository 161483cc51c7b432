// TDMFacturacion: the invoicing child module. Its providers serve the invoices of the four
// kinds (headers, lines, VAT rows, instalments) and their module-F entries for one company
// and year, the developments, contracts, units and entrances that contract invoicing
// reads, and the statements that other modules install (deferred VAT, VAT books, model
// 347); its members install those statements.

#include "server/ModuloHijo.h"
#include "server/consultas/Modulos.h"

namespace valmo::server {

namespace {

const char* kDelAno = " WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO";

} // namespace

TDMFacturacion::TDMFacturacion(TServidorVALMO& p) : ModuloHijo("DMFacturacion", p) {
    auto lee = [this](const char* nombre, std::string sql) {
        declara(DefProveedor{nombre, std::move(sql), "", {}, lectura()});
    };

    struct Clase {
        const char* cabecera;
        const char* lineas;
        const char* ivas;
        const char* plazos;
        const char* tCabecera;
        const char* tLineas;
        const char* tIvas;
        const char* tPlazos;
    };
    const Clase clases[] = {
        {"prFraCliente", "prConceptosFraCli", "prIVA_FRACLI", "prFPagoCli", "FACTURA_CLIENTE",
         "CONCEPTOS_FRACLI", "IVA_FRACLI", "FORMAS_PAGOCLI"},
        {"prFraDeudor", "prConceptosFraDeudor", "prIVA_FRADEU", "prFPagoDeu", "FACTURA_DEUDOR",
         "CONCEPTOS_FRADEUDOR", "IVA_FRADEU", "FORMAS_PAGODEU"},
        {"prFraPro", "prConceptosFraPro", "prIVA_FRAPRO", "prFPagoPro", "FACTURA_PROVEEDOR",
         "CONCEPTOS_FRAPRO", "IVA_FRAPRO", "FORMAS_PAGOPRO"},
        {"prFraAcre", "prConceptosFraAcre", "prIVA_FRAACR", "prFPagoAcr", "FACTURA_ACREEDOR",
         "CONCEPTOS_FRAACRE", "IVA_FRAACR", "FORMAS_PAGOACR"},
    };
    for (const Clase& c : clases) {
        declara(DefProveedor{c.cabecera, std::string("SELECT * FROM ") + c.tCabecera + kDelAno,
                             c.tCabecera, kClaveFactura, Politica{}});
        // Detail rows deleted with their invoice are gone already (the database deletes
        // them with it).
        const std::pair<const char*, const char*> detalles[] = {
            {c.lineas, c.tLineas}, {c.ivas, c.tIvas}, {c.plazos, c.tPlazos}};
        for (auto [nombre, tabla] : detalles) {
            DefProveedor d{
                nombre, std::string("SELECT * FROM ") + tabla + kDelAno, tabla, {}, Politica{}};
            d.tablaPadre = c.tCabecera;
            d.clavePadre = kClaveFactura;
            declara(std::move(d));
        }
    }

    // The invoices' own entries: module 'F' rows only.
    {
        DefProveedor d{"prAsCtbleFact",
                       std::string("SELECT * FROM ASIENTO_CONTABLE") + kDelAno +
                           " AND MODULO = 'F'",
                       "ASIENTO_CONTABLE",
                       {},
                       Politica{}};
        d.fijos = {{"MODULO", Value("F")}};
        declara(std::move(d));
    }
    {
        DefProveedor d{"prApCtbleFact",
                       std::string("SELECT * FROM APUNTE_CONTABLE") + kDelAno + " AND MODULO = 'F'",
                       "APUNTE_CONTABLE",
                       {},
                       Politica{}};
        d.fijos = {{"MODULO", Value("F")}};
        d.tablaPadre = "ASIENTO_CONTABLE";
        d.clavePadre = kClaveAsiento;
        declara(std::move(d));
    }

    // What contract invoicing reads of the developments.
    lee("prFraPromocion", "SELECT ID_EMPRESA, ID_PROMOCION, NOMBRE, VPO_VL, ID_CENTRO FROM "
                          "PROMOCION WHERE ID_EMPRESA = :ID_EMPRESA");
    lee("prFraContratos",
        "SELECT ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, IVA_ITP, ID_IRPF, "
        "ID_COMERCIAL, TOTAL_BASE_IMPONIBLE, TOTAL_IVA, R_EQUIVALENCIA, GASTOS_COMUNES, CUOTA, "
        "FECHA_IPC, INCREMENTO_IPC, BASE_IMPONIBLEOLD, PERIODICIDAD FROM CONTRATO WHERE "
        "ID_EMPRESA = :ID_EMPRESA AND ID_PROMOCION = :ID_PROMOCION AND ACTIVO = 'S'");
    lee("prFraFincas",
        "SELECT F.ID_FINCA, F.TIPO_FINCA, T.DESCRIPCION AS TIPO_CONSTRUCCION, "
        "F.BASE_IMPONIBLE, F.ID_IVA, F.ID_EMPRESA, F.ID_PROMOCION, F.CONTRATO_CVNO, F.ENTIDAD, "
        "F.ID_PORTAL, F.ID_REGISTRO, F.PLANTA, F.FINCA_REGISTRALNO, F.TOMO, F.LIBRO, F.FOLIO, "
        "T.CUENTA_CONTABLE, F.VIVIENDANO FROM FINCA F LEFT JOIN TIPO_CONSTRUCCION T ON "
        "T.ID_EMPRESA = F.ID_EMPRESA AND T.ID_TIPOCONSTRUCCION = F.ID_TIPOCONSTRUCCION WHERE "
        "F.ID_EMPRESA = :ID_EMPRESA AND F.ID_PROMOCION = :ID_PROMOCION AND F.CONTRATO_CVNO IS "
        "NOT NULL");
    lee("prFraPortal", "SELECT ID_EMPRESA, ID_PROMOCION, ID_PORTAL, DESCRIPCION FROM PORTAL "
                       "WHERE ID_EMPRESA = :ID_EMPRESA AND ID_PROMOCION = :ID_PROMOCION");

    // Statements installed by the portfolio and the statements modules.
    for (const char* instalado :
         {"prFraCliDiferido", "prFraProDiferido", "prFraRECC", "prFPagoDiferido", "prIVASoportado",
          "prIvaRepercutido", "prM347", "prM347Inmuebles"})
        lee(instalado, "");
    lee("prArrendamientos", "SELECT * FROM ARRENDAMIENTOS WHERE ID_EMPRESA = :ID_EMPRESA");

    declaraConsultas(consultas::MiembrosFacturacion());
}

} // namespace valmo::server
