// TDMPromociones: the development and rentals child module (each client module has an
// instance of its own). Its providers serve developments, entrances, units, cadastral
// rows, contracts and leases with their lines, the lists of visits, media and
// construction types, the loan table, the modules' entries and rent invoices; its members
// install the statements of the development and rentals reports.
//
// Providers over tables that the development, rentals and budget modules add come with
// those modules.

#include "server/ModuloHijo.h"
#include "server/consultas/Modulos.h"

namespace valmo::server {

namespace {

const char* kEmpresa = " WHERE ID_EMPRESA = :ID_EMPRESA";
const char* kPromocion = " WHERE ID_EMPRESA = :ID_EMPRESA AND ID_PROMOCION = :ID_PROMOCION";
const char* kDelAno = " WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO";

} // namespace

TDMPromociones::TDMPromociones(TServidorVALMO& p) : ModuloHijo("DMPromociones", p) {
    auto tabla = [this](const char* nombre, std::string sql, const char* tabla,
                        std::vector<std::string> claves = {}) {
        declara(DefProveedor{nombre, std::move(sql), tabla, std::move(claves), Politica{}});
    };
    auto lee = [this](const char* nombre, std::string sql) {
        declara(DefProveedor{nombre, std::move(sql), "", {}, lectura()});
    };
    auto de = [](const char* t, const char* donde) {
        return std::string("SELECT * FROM ") + t + donde;
    };

    tabla("prPromocion", de("PROMOCION", kEmpresa), "PROMOCION");
    tabla("prFinca_Promotora", de("FINCA", kPromocion) + " AND ID_PROMOCION > 0", "FINCA");
    tabla("prContrato_CV", de("CONTRATO", kPromocion) + " AND ID_PROMOCION > 0", "CONTRATO");
    tabla("prCatastro", de("CATASTRO", kEmpresa), "CATASTRO");
    tabla("prPortal", de("PORTAL", kPromocion), "PORTAL");
    tabla("prPromocionPrestamo", de("PROMOCION_PRESTAMO", kPromocion), "PROMOCION_PRESTAMO");
    tabla("prFincaInmobiliaria", de("FINCA", kEmpresa) + " AND ID_PROMOCION = -1", "FINCA");
    tabla("prContratoArrendamiento", de("CONTRATO", kEmpresa) + " AND ID_PROMOCION = -1",
          "CONTRATO");
    tabla("prConceptosContrato",
          de("CONCEPTOS_CONTRATO", kPromocion) + " AND CONTRATO_CVNO = :CONTRATO_CVNO",
          "CONCEPTOS_CONTRATO");
    tabla("prVisita", de("VISITA", kEmpresa), "VISITA");
    lee("prMedioDifusion", "SELECT * FROM MEDIO_DIFUSION");
    tabla("prTipoConstruccion", de("TIPO_CONSTRUCCION", kEmpresa), "TIPO_CONSTRUCCION");

    // Entries of the development (ProM) and rentals (Inmo) modules.
    for (auto [cabecera, lineas] : {std::pair{"prAsCtbleProm", "prApCtbleProm"},
                                    std::pair{"prAsCtbleInmo", "prApCtbleInmo"}}) {
        tabla(cabecera, de("ASIENTO_CONTABLE", kDelAno), "ASIENTO_CONTABLE");
        DefProveedor d{lineas, de("APUNTE_CONTABLE", kDelAno), "APUNTE_CONTABLE", {}, Politica{}};
        d.tablaPadre = "ASIENTO_CONTABLE";
        d.clavePadre = kClaveAsiento;
        declara(std::move(d));
    }
    // Rent invoices.
    tabla("prFraCliente", de("FACTURA_CLIENTE", kDelAno), "FACTURA_CLIENTE", kClaveFactura);
    for (auto [nombre, t] :
         {std::pair{"prConceptosFraCli", "CONCEPTOS_FRACLI"},
          std::pair{"prFPagoCli", "FORMAS_PAGOCLI"}, std::pair{"prIVA_FRACLI", "IVA_FRACLI"}}) {
        DefProveedor d{nombre, de(t, kDelAno), t, {}, Politica{}};
        d.tablaPadre = "FACTURA_CLIENTE";
        d.clavePadre = kClaveFactura;
        declara(std::move(d));
    }

    // Statements the reports install. The co-buyers and the unit plans are edited.
    for (const char* instalado :
         {"prContratos", "prReservario", "prResumenGesCom", "prFincaNotaria", "prLiquidacion",
          "prVtasCliente", "prEscriturados", "prTurnoSubida", "prContratoGastos", "prRentabilidad",
          "prDatosCatastrales", "prOcupacionGaraje", "prHistoricoIPC", "prIngresosAlquiler"})
        lee(instalado, "");
    tabla("prContratoOtros", "", "CONTRATO_OTROS");
    tabla("prPlanosFinca", "", "FINCA", {"ID_EMPRESA", "ID_PROMOCION", "ID_FINCA"});

    declaraConsultas(consultas::MiembrosPromociones());
}

} // namespace valmo::server
