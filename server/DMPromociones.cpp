// TDMPromociones: the development and rentals child module (each client module has an
// instance of its own). Its providers serve developments, entrances, units, cadastral
// rows, contracts and leases with their lines, the lists of visits, media and
// construction types, the loan table, the modules' entries and rent invoices; its members
// install the statements of the development and rentals reports.
//
// The development tables shared by every company (deed types, the reform catalogue) are
// served whole; every other provider is limited to the session's company.

#include "server/ModuloHijo.h"
#include "server/consultas/Modulos.h"

namespace valmo::server {

namespace {

const char* kEmpresa = " WHERE ID_EMPRESA = :ID_EMPRESA";
const char* kPromocion = " WHERE ID_EMPRESA = :ID_EMPRESA AND ID_PROMOCION = :ID_PROMOCION";
const char* kDelAno = " WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO";
const char* kColumnasFinca =
    "ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, ID_TIPOCONSTRUCCION, TIPO_FINCA, "
    "CONTRATO_CVNO, DESCRIPCION, COMENTARIO, ID_PORTAL, VIVIENDANO, PLANTA, ENTIDAD, NIVEL, "
    "ID_REGISTRO, TOMO, LIBRO, FOLIO, FINCA_REGISTRALNO, INSCRIPCIONES, MODIFICACIONES, "
    "REF_CATASTRAL, SUP_UTIL, SUP_CONSTRUIDA, SUP_PARTICIPACION_COM, SUP_COMPUTABLE, "
    "SUP_SOTANO, SUP_COCHERA, SUP_PATIO, SUP_JARDIN, SUP_TERRAZA, SUP_TRASTERO, SUP_TOTAL, "
    "ID_IVA, ID_IVA_VENTA, BASEIMPONIBLE_VENTA, BASE_IMPONIBLE, REFERENCIA, A_HIPOTECAR, "
    "CAPITAL_FORMALIZADO, INTERESES_REMUN, INTERESES_DEMORA, COSTAS_GASTOS, PREST_ACCESORIAS, "
    "SUBASTA1, SEGURO, VALOR_TASACION, IMPORTE_SUBROGADO, COMISION_TOTAL, COMISION_RESERVA, "
    "COMISION_CONTRATO, COMISION_HIPOTECA, CUOTA_REFORMA, TRASPASADA, SELECCIONADO, ID_CENTRO, "
    "ID_USUARIO, FECHA_ALTA, ID_PROPIETARIO, DIRECCION, LOCALIDAD, ZONA, ESTADO, ANTIGUEDAD, "
    "LLAVES, CARTEL, DORMITORIOS, BANOS, ASEOS, OBSERVACIONES, OBSERVACIONES_2, RUTA_DOC, "
    "RUTA_DOC1, RUTA_DOC2";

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
    // A development's units with the columns its store declares (no plan images, no
    // rental columns), so that a development of thousands of units loads light.
    tabla("prFinca_Promotora",
          std::string("SELECT ") + kColumnasFinca + " FROM FINCA" + kPromocion +
              " AND ID_PROMOCION > 0",
          "FINCA", {"ID_EMPRESA", "ID_PROMOCION", "ID_FINCA"});
    tabla("prContrato_CV", de("CONTRATO", kPromocion) + " AND ID_PROMOCION > 0", "CONTRATO");
    // The cadastral notifications of one unit.
    tabla("prCatastro", de("CATASTRO", kPromocion) + " AND ID_FINCA = :ID_FINCA", "CATASTRO");
    tabla("prPortal", de("PORTAL", kPromocion), "PORTAL");
    tabla("prPromocionPrestamo", de("PROMOCION_PRESTAMO", kPromocion), "PROMOCION_PRESTAMO");
    for (auto [nombre, t] :
         {std::pair{"prHistorico_Contratos", "HISTORICO_CONTRATOS"},
          std::pair{"prEscritura", "ESCRITURA"}, std::pair{"prPromocionPoliza", "PROMOCION_POLIZA"},
          std::pair{"prFinca_Reforma", "FINCA_REFORMA"},
          std::pair{"prViabilidad", "PROMOCION_VIABILIDAD"},
          std::pair{"prFincaDemanda", "FINCA_DEMANDA"}})
        tabla(nombre, de(t, kPromocion), t);
    // Deed types and the reform catalogue are shared by every company.
    auto comun = [this](const char* nombre, const char* t, const char* clave) {
        Politica p;
        p.empresaDeSesion = false;
        declara(DefProveedor{nombre, std::string("SELECT * FROM ") + t, t, {clave}, p});
    };
    comun("prTipoEscritura", "TIPO_ESCRITURA", "ID_TIPOESCRITURA");
    comun("prReforma", "REFORMA", "ID_REFORMA");
    tabla("prPropietario", de("PROPIETARIO", kEmpresa), "PROPIETARIO");
    tabla("prFincaInmobiliaria", de("FINCA", kEmpresa) + " AND ID_PROMOCION = -1", "FINCA");
    tabla("prContratoArrendamiento", de("CONTRATO", kEmpresa) + " AND ID_PROMOCION = -1",
          "CONTRATO");
    tabla("prConceptosContrato",
          de("CONCEPTOS_CONTRATO", kPromocion) + " AND CONTRATO_CVNO = :CONTRATO_CVNO",
          "CONCEPTOS_CONTRATO");
    // Price-index increases of the rental units; the price index of every company.
    tabla("prHistorico_Fincas", de("HISTORICO_FINCA", kEmpresa) + " AND ID_PROMOCION = -1",
          "HISTORICO_FINCA", {"ID_EMPRESA", "ID_PROMOCION", "ID_FINCA", "FECHA"});
    {
        Politica p;
        p.empresaDeSesion = false;
        declara(DefProveedor{
            "prIPC", "SELECT * FROM IPC ORDER BY TIPO", "IPC", {"EJERCICIO", "TIPO"}, p});
    }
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
          "prOcupacionGaraje", "prHistoricoIPC", "prIngresosAlquiler"})
        lee(instalado, "");
    tabla("prContratoOtros", "", "CONTRATO_OTROS");
    // The latest notification of each rental unit (the reports install it; until then
    // the rentals' notifications), edited in place: a change reaches only the session's
    // company and the rentals -1, so its rows must carry both keys (the unit number and
    // date alone are shared by other companies and developments).
    {
        DefProveedor d{"prDatosCatastrales",
                       de("CATASTRO", kEmpresa) + " AND ID_PROMOCION = -1",
                       "CATASTRO",
                       {"ID_EMPRESA", "ID_PROMOCION", "ID_FINCA", "FECHA"},
                       Politica{}};
        d.fijos = {{"ID_PROMOCION", Value(-1)}};
        declara(std::move(d));
    }
    tabla("prPlanosFinca", "", "FINCA", {"ID_EMPRESA", "ID_PROMOCION", "ID_FINCA"});

    declaraConsultas(consultas::MiembrosPromociones());
}

} // namespace valmo::server
