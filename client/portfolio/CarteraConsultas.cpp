// The portfolio's statements (TFichaCarteraMD): each is the server's own, asked by name
// with its values; the store gives the values of the current login.

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/office/DocumentosWord.h"

namespace valmo {

using data::ClientDataSet;

namespace {

// The default contents of a portfolio window: the year's bills of the user's channels
// still to be collected or paid.
std::vector<Value> Pendientes() {
    const util::Ejercicio e = FichaModuloDatos->EjercicioActual();
    // A user with no channel limit gets the widest range: with CanalDesde 3 and CanalHasta null
    // the statement asks for 3 to 999999.
    auto canal = [](const QVariant& v, int otro) { return v.isNull() ? otro : v.toInt(); };
    return ArgumentosConsulta(
        "Pendientes", {{"FECHA_INICIAL", Value(e.apertura)},
                       {"FECHA_FINAL", Value(e.cierre)},
                       {"CANAL_DESDE", Value(canal(FichaModuloDatos->CanalDesde, 0))},
                       {"CANAL_HASTA", Value(canal(FichaModuloDatos->CanalHasta, 999999))}});
}

// Stops with an exception on null, before the statement's arguments are complete, and rebuilds the
// rest as 32-bit integers whatever type the field had.
Value Entero(const Value& v) {
    if (v.isNull()) throw data::EDatabaseError("Falta un valor de la consulta");
    return Value(std::int32_t(v.asInt()));
}

} // namespace

// The four windows share the same arguments; what tells them apart is the server member chosen in
// AbreCartera.
std::vector<Value> TFichaCarteraMD::ConsultaCarteraCli() const {
    return Pendientes();
}
std::vector<Value> TFichaCarteraMD::ConsultaCarteraDeu() const {
    return Pendientes();
}
std::vector<Value> TFichaCarteraMD::ConsultaCarteraPro() const {
    return Pendientes();
}
std::vector<Value> TFichaCarteraMD::ConsultaCarteraAcr() const {
    return Pendientes();
}

std::vector<Value> TFichaCarteraMD::ConsultaEfectosContrato(const Value& cliente,
                                                            const Value& promocion,
                                                            const Value& contrato) const {
    // Passing through Entero first means the text handed on is that of a whole number, and a null
    // key throws.
    auto texto = [](const Value& v) { return QString::fromStdString(Entero(v).asString()); };
    return office::ConsultaEfectosContrato(texto(cliente), texto(promocion), texto(contrato));
}

// Reads the current row of the given bills, so the cursor must be on the bill wanted. A bill
// without an invoice throws in Entero.
std::vector<Value> TFichaCarteraMD::ConsultaConceptosFraCli(ClientDataSet& efectos) const {
    return ArgumentosConsulta("ConceptosFactura",
                              {{"EJERCICIO", Entero(efectos["ID_EJERCICIO_FRA"].AsValue())},
                               {"CANAL", Entero(efectos["ID_CANAL"].AsValue())},
                               {"FACTURA", Entero(efectos["ID_FACTURA"].AsValue())}});
}

std::vector<Value> TFichaCarteraMD::ConsultaReciboNo(const QString& tabla,
                                                     const Value& canal) const {
    return ArgumentosConsulta("ReciboNo",
                              {{"TABLA", Value(tabla.toStdString())}, {"CANAL", Entero(canal)}});
}

void TFichaCarteraMD::AbreCartera(ClientDataSet& efectos) {
    // The dataset is recognised by its address, not by its contents. One that is none of the first
    // three is treated as the creditors' portfolio, so a further portfolio needs its own case
    // here.
    const char* miembro = &efectos == &CarteraCliCDS   ? "VerCarteraCLI"
                          : &efectos == &CarteraDeuCDS ? "VerCarteraDEU"
                          : &efectos == &CarteraProCDS ? "VerCarteraPRO"
                                                       : "VerCarteraACR";
    // The arguments are handed over while the dataset is closed, so that the following Open reads
    // with the current year and channels. Reopening drops the row position.
    efectos.Close();
    ConexCartera->AppServer(miembro, Pendientes());
    efectos.Open();
}

} // namespace valmo
