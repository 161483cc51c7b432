// Invoice generation (TFichaFacturacionMD): client invoices from a sale contract's bills,
// received and debtor invoices from a bare bill through the free-bill dialog, and rent
// invoices from a lease; and the run around them, which saves what its generators left
// pending in one transaction or takes back the headers they stored at once.

#include "client/core/Aplicacion.h"
#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/invoicing/FacturacionMDCalculo.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/invoicing/FichaFacturacionConcepto.h"
#include "client/office/DocumentosWord.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/CamposFijos.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <optional>

namespace valmo {

using data::ClientDataSet;
using util::CampoAlfanumerico;
using util::RecortaTextoFinal;
namespace fa = facturacion;

namespace {

// The filter applied again, for the values it reads now. Every dataset refiltered so is
// keyed: one pass over the new key's rows, none over every row.
void Refiltra(ClientDataSet& ds) {
    // Set even when the filter is already on, because the call itself makes the key be read again.
    // Callers therefore change the value behind the key, such as FacturaActual or ContratoFincas,
    // before they call this.
    ds.SetFiltered(true);
}

// An open dataset is left alone, so its row, filter and pending changes stay as they are.
void Abre(ClientDataSet& ds) {
    if (!ds.Active()) ds.Open();
}

// Deletes what the dataset shows, not all it holds. Callers narrow the filter to one invoice
// first; without that, the lines of other invoices would go too. Returning to the first row each
// time avoids depending on where Delete leaves the cursor.
void Vacia(ClientDataSet& ds) {
    while (!ds.IsEmpty()) {
        ds.First();
        ds.Delete();
    }
}

// Enters edit only from Browse, so a record already being edited or inserted keeps its values not
// yet posted.
void Edita(ClientDataSet& ds) {
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
}

// Gives an empty text for null, so messages can be put together from fields that have no value.
std::string Texto(const Value& v) {
    return v.isNull() ? std::string() : v.asString();
}

// A zero is not empty here: an amount of 0 counts as given. Use NuloOCero where zero should count
// as nothing.
bool Vacio(const Value& v) {
    return v.isNull() || v.asString().empty();
}

// Same whole number, whatever type each value arrived as.
bool Igual(const Value& a, const Value& b) {
    // Null equals nothing, not even another null, so a row without a contract is not taken for a
    // match of a missing one.
    return !a.isNull() && !b.isNull() && a.asInt() == b.asInt();
}

bool NuloOCero(const Value& v) {
    return v.isNull() || v.asDouble() == 0;
}

// "dd/mm/yyyy" (one-digit day and month too) as a date; empty when it is none.
std::optional<DateTime> LeeFecha(const QString& texto) {
    // The first pattern wants two digits for day and month, the second takes one, so both 05/03
    // and 5/3 are read. A day that does not exist, such as 31 February, passes neither and gives
    // nullopt.
    QDate d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::fromString(texto.trimmed(), QStringLiteral("d/M/yyyy"));
    if (!d.isValid()) return std::nullopt;
    // Only year, month and day are filled in; the rest keeps the defaults of DateTime.
    DateTime r;
    r.year = d.year();
    r.month = d.month();
    r.day = d.day();
    return r;
}

// A function set in EjecutaVentanaFactura takes the place of exec(). The callers here ignore the
// result and read the dialog's fields whichever way it closed.
int Ejecuta(QDialog& d) {
    return EjecutaVentanaFactura ? EjecutaVentanaFactura(d) : d.exec();
}

// A run holds the sending window up; a message is not shown behind it.
void QuitaEnvio() {
    if (QWidget* envio = FichaModuloDatos->Transmitiendo()) envio->hide();
}

// Reports and returns; it does not stop anything, so the caller still has to leave with false
// where the failure is final.
void Error(const std::string& texto, const char* caption = "VALMO. Error") {
    QuitaEnvio();
    MuestraMensaje(QString::fromStdString(texto), QString::fromUtf8(caption), IDI_ERROR);
}

// Null when the year dataset is closed or empty, so a caller stores null in the bill instead of
// failing.
Value AnoActual() {
    ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EJERCICIO"].AsValue() : Value();
}

// Sets a field without its change rule.
void AsignaSinRegla(data::Field& f, const Value& v) {
    // The rule is put back on both ways out. If a throw left it detached, later edits of the field
    // would silently skip it.
    auto regla = std::move(f.OnChange);
    // A moved-from function has no guaranteed state, so it is emptied explicitly before the
    // assignment.
    f.OnChange = nullptr;
    try {
        f.SetValue(v);
    } catch (...) {
        f.OnChange = std::move(regla);
        throw;
    }
    f.OnChange = std::move(regla);
}

// Sets a header's payment form without its rule (regenerating the instalments).
void FormaPagoSinRegla(ClientDataSet& cab, const Value& forma) {
    AsignaSinRegla(cab["ID_TIPOPAGO"], forma);
}

// The free-bill dialog's line: its concept, the VAT type of its percentage, the base that
// with that VAT makes `importe`, its account.
void LineaLibre(ClientDataSet& lin, const TFichaFacturacionConcepto& d, double importe) {
    const double porcentaje = d.PorcentajeIVA();
    lin.Append();
    lin["CONCEPTO"] = Value(d.EConcepto->text().toStdString());
    // When no VAT type has this percentage, ID_IVA keeps what Append gave it instead of being
    // overwritten with null.
    const Value iva = FichaModuloDatos->IVACDS.Lookup("IVA", Value(porcentaje), "ID_IVA");
    if (!iva.isNull()) lin["ID_IVA"] = iva;
    // The amount already contains the VAT, so the base is worked out backwards: 121 at 21 % gives
    // 121 / 1.21 = 100. At 0 % the base is the amount itself.
    lin["BASE_IMPONIBLE"] = Value(fa::Redondea(importe / (1 + porcentaje / 100)));
    lin["CUENTA_CONTABLE"] = Value(d.ECtaConcepto->text().toStdString());
    lin.Post();
}

// The invoice's date, and its entry's, without the date rule's pass over every entry
// header of the year (the generators decide the instalments themselves).
void FechaFactura(TFichaFacturacionMD& m, ClientDataSet& cab, const DateTime& fecha) {
    // The header must already be in edit state, and the caller posts it; only the accounting entry
    // is edited and posted in here.
    AsignaSinRegla(cab["FECHA"], Value(fecha));
    ClientDataSet& as = m.AsCtbleFraCDS;
    const Value asiento = cab["ASIENTONO"].AsValue();
    // Without loaded entries or an entry number there is no entry date to move, but the invoice
    // keeps the date just set.
    if (!as.Active() || asiento.isNull()) return;
    const Value canal = cab["ID_CANAL"].AsValue();
    // Channel and number together identify the entry; the number alone could hit another
    // channel's.
    if (as.Locate("ID_CANAL;ASIENTONO", {canal, asiento})) {
        as.Edit();
        as["FECHA"] = Value(fecha);
        as.Post();
    } else {
        // The entry is not among the loaded rows, so its date is changed through the form's own
        // method.
        m.ActualizaFechaAsiento(asiento, canal, Value(fecha));
    }
}

QString Importe(double v) {
    // Always two decimals and a comma, with no thousands separator: 1234.5 becomes 1234,50.
    return QString::number(v, 'f', 2).replace('.', ',');
}

} // namespace

// ---------------------------------------------------------------- contract data

bool TFichaFacturacionMD::EstablecerDatosContrato(const Value& contrato, const Value& importeIn) {
    // Fills the lines of the invoice that FraCliCDS stands on. With a null amount each unit is
    // billed at its own base; with an amount, that amount is spread over the units in proportion
    // to their bases. The header must already have its number and channel, because the line filter
    // depends on them.
    ClientDataSet& h = FraCliCDS;
    ClientDataSet& lin = ConceptoFraCliCDS;
    Value importe = importeIn;
    FacturaActual = h["ID_FACTURA"].AsValue();
    CanalFactura = int(h["ID_CANAL"].AsInteger());
    // Comes after FacturaActual and CanalFactura are set, so that Vacia clears this invoice's
    // lines and no others.
    Refiltra(lin);
    Vacia(lin);
    Edita(h);
    // The contract is posted before it is looked up. A false return further down therefore leaves
    // the header changed and its old lines gone, and the caller has to take that back.
    h["CONTRATO_CVNO"] = contrato;
    h.Post();

    if (contrato.isNull()) {
        // Without a contract, only ID_PROMOCION -2 together with an amount leads to the dialog. In
        // the other cases the invoice stays without lines and its totals are not recalculated.
        if (h["ID_PROMOCION"].AsInteger() != -2 || Vacio(importe)) return true;
        TFichaFacturacionConcepto d;
        d.CargaIVA(&FichaModuloDatos->IVACDS);
        d.ECtaConcepto->setText(QStringLiteral("7000000000"));
        d.LTotal->setText(Importe(importe.asDouble()));
        d.PNumFactura->setVisible(false);
        Ejecuta(d); // it cannot be cancelled: whatever closed it, its fields make the line
        LineaLibre(lin, d, importe.asDouble());
        return RecalculaFacturaCLIDEU(h, lin, IVA_FraCliCDS, FPagoCliCDS);
    }

    ClientDataSet& c = FraContratoCDS;
    // The search is skipped when the dataset already stands on this contract, as it does after
    // GeneraFactura has located it.
    if (!Igual(c["CONTRATO_CVNO"].AsValue(), contrato) && !c.Locate("CONTRATO_CVNO", contrato)) {
        Error("El Contrato " + CampoAlfanumerico(contrato, 3) + " no existe o está cancelado.");
        return false;
    }
    const double totalContrato = c["TotalContrato"].AsFloat();
    // A spread over a contract of no amount would divide by zero.
    if (!Vacio(importe) && totalContrato == 0) {
        Error("El Contrato " + CampoAlfanumerico(contrato, 3) +
              " tiene un importe total de 0,00 €. No se puede facturar.");
        return false;
    }
    // Edited anew because the header was posted above; these values have to be in place before the
    // recalculation at the end.
    Edita(h);
    h["IVA_ITP"] = c["IVA_ITP"].AsValue();
    h["ID_IRPF"] = c["ID_IRPF"].AsValue();
    h["ID_COMERCIAL"] = c["ID_COMERCIAL"].AsValue();
    h.Post();
    // The common expenses get their own line below, so they come out of the amount before it is
    // spread: of 1050 with 50 of expenses, 1000 goes to the units. Without a given amount there is
    // nothing to subtract from.
    const Value gastos = c["GASTOS_COMUNES"].AsValue();
    if (!NuloOCero(gastos) && !Vacio(importe))
        importe = Value(importe.asDouble() - gastos.asDouble());

    // The contracted units; within a run they were read once.
    ClientDataSet& fincas = FraFincaCDS;
    if (!enGeneracion_ && fincas.Active()) fincas.Close();
    Abre(fincas);
    Abre(FraPortalCDS);
    // The unit filter takes its key from ContratoFincas, so this has to change before Refiltra.
    ContratoFincas = contrato;
    Refiltra(fincas);
    if (fincas.IsEmpty())
        Error("No existe ningún elemento asignado al contrato nº " + Texto(contrato) +
                  ". Revise el contrato para comprobarlo y elimine la factura generada con "
                  "importe 0.00 €.",
              "VALMO. Establecer Datos Contrato.");

    // Gathers what rounding takes from or adds to the exact shares; it stays 0 when no amount was
    // given.
    double resto = 0;
    const Value propio = h["CONTRATO_CVNO"].AsValue();
    for (fincas.First(); !fincas.Eof(); fincas.Next()) {
        // A second check besides the filter: a unit of another contract makes no line.
        if (!Igual(fincas["CONTRATO_CVNO"].AsValue(), propio)) continue;
        // Builds the concept from the parts that have a value. Type of building Piso, type A,
        // portal 2, floor 3 and door B give: Piso "A": Portal 2, 3 B. Each part is cut to its own
        // length and the whole once more to 97.
        std::string x = RecortaTextoFinal(fincas["TIPO_CONSTRUCCION"].AsValue(), 10);
        const Value tipo = fincas["TIPO_FINCA"].AsValue();
        if (Vacio(tipo))
            x += ": ";
        else
            x += " \"" + RecortaTextoFinal(tipo, 20) + "\": ";
        const Value portal = fincas["DescripcionPortal"].AsValue();
        if (!Vacio(portal)) x += "Portal " + RecortaTextoFinal(portal, 20) + ",";
        if (!Vacio(fincas["PLANTA"].AsValue()))
            x += " " + RecortaTextoFinal(fincas["PLANTA"].AsValue(), 10);
        if (!Vacio(fincas["VIVIENDANO"].AsValue()))
            x += " " + RecortaTextoFinal(fincas["VIVIENDANO"].AsValue(), 5);
        lin.Append();
        lin["CONCEPTO"] = Value(RecortaTextoFinal(Value(x), 97));
        lin["ID_IVA"] = fincas["ID_IVA"].AsValue();
        lin["CUENTA_CONTABLE"] = fincas["CUENTA_CONTABLE"].AsValue();
        const double baseFinca = fincas["BASE_IMPONIBLE"].AsFloat();
        if (Vacio(importe)) {
            lin["BASE_IMPONIBLE"] = Value(baseFinca);
        } else {
            // With an amount of 100 and three units of base 100 in a contract of 300, each exact
            // share is 33.333… and 33.33 is stored. The remainder adds up to 0.01, and the last
            // line becomes 33.34, so the lines make 100 again.
            const double valor = importe.asDouble() * baseFinca / totalContrato;
            const double guardado = fa::Redondea(valor);
            lin["BASE_IMPONIBLE"] = Value(guardado);
            resto += valor - guardado;
        }
        lin.Post();
    }
    // The rounding remainder goes to the last unit's line; without units this is the
    // zero line the message above asks the user to delete.
    if (lin.IsEmpty()) {
        lin.Append();
        lin["BASE_IMPONIBLE"] = Value(fa::Redondea(resto));
    } else {
        // When no amount was given the remainder is 0, and this only rounds the last unit's base
        // to cents.
        lin.Last();
        lin.Edit();
        lin["BASE_IMPONIBLE"] = Value(fa::Redondea(lin["BASE_IMPONIBLE"].AsFloat() + resto));
    }
    lin.Post();
    // Added after the remainder has been settled. Put in earlier, it would be the last line and
    // would receive the cents meant for a unit.
    if (!NuloOCero(gastos)) {
        lin.Append();
        lin["CONCEPTO"] = Value("Gastos Comunes");
        lin["ID_IVA"] = Value(1);
        lin["BASE_IMPONIBLE"] = gastos;
        lin["CUENTA_CONTABLE"] = Value("6295000000");
        lin.Post();
    }
    // Runs once all the lines are posted, since it is handed them together with the VAT and
    // instalment datasets.
    return RecalculaFacturaCLIDEU(h, lin, IVA_FraCliCDS, FPagoCliCDS);
}

// ---------------------------------------------------------------- the run

bool TFichaFacturacionMD::anotaCabecera(ClientDataSet& cab) {
    // Stores one new header and notes it for a possible undo. After a good Append the dataset is
    // back in Browse and the row has its number; another state, a null number or -3 counts as
    // failure.
    cab.Append(); // defaults, then saved at once so that the database numbers it
    const Value numero = cab["ID_FACTURA"].AsValue();
    if (cab.State() != data::DataSetState::Browse || numero.isNull() || numero.asInt() == -3) {
        // A header still being inserted is cancelled; one that was posted but got no number is
        // reverted. Either way no half-made row stays behind.
        if (cab.State() != data::DataSetState::Browse)
            cab.Cancel();
        else
            cab.RevertRecord();
        return false;
    }
    // The keys are copied because the dataset moves on with the next header, and the undo has to
    // find this one again. The header dataset is only pointed to, not owned.
    FacturasGeneradas.push_back({&cab, cab["ID_EJERCICIO"].AsValue(), cab["ID_CANAL"].AsValue(),
                                 numero, cab["ASIENTONO"].AsValue()});
    return true;
}

// While enGeneracion_ is set, the generators keep contract data loaded between bills and leave the
// undo to the run. The caller must end with GuardaGeneracion, which calls TerminaGeneracion on
// both outcomes, or undo and call TerminaGeneracion itself; otherwise the sending window stays
// held.
void TFichaFacturacionMD::ComienzaGeneracion() {
    FacturasGeneradas.clear();
    enGeneracion_ = true;
    FichaModuloDatos->SostieneEnvio(true);
}

// Only forgets the noted headers, it deletes none of them. A run that has to be undone must call
// DeshaceFacturasGeneradas before this.
void TFichaFacturacionMD::TerminaGeneracion() {
    FacturasGeneradas.clear();
    enGeneracion_ = false;
    FichaModuloDatos->SostieneEnvio(false);
    IVADiferidoEsperado = Value();
    cierraDatosContrato();
}

// Closes the data read for contracts, so the next invoice reads it anew, and gives back the
// datasets borrowed from other modules without the filters set on them here.
void TFichaFacturacionMD::cierraDatosContrato() {
    if (FichaPromocionMD) {
        ClientDataSet& otros = FichaPromocionMD->ContratoOtrosCDS;
        if (otros.Active()) otros.Close();
        // The key fields are tested as well because otrosPromocion_ is still null when a run set
        // the filter but the read that followed failed.
        if (!otrosPromocion_.isNull() || otros.FilterKeyFields() == "CONTRATO_CVNO") {
            otros.SetFiltered(false);
            otros.SetFilterKey({}, {});
        }
    }
    otrosPromocion_ = otrosContrato_ = Value();
    // Closing these makes the next Abre fetch fresh rows; left open, a later invoice would work
    // with the contract as it was.
    for (ClientDataSet* d : {&FraFincaCDS, &FraPortalCDS, &FraContratoCDS, &FraPromocionCDS})
        if (d->Active()) d->Close();
    // The rental units a run left under the lease filter show all again.
    if (fincasFiltradas_ && FichaInmobiliariaMD) {
        ClientDataSet& fincas = FichaInmobiliariaMD->FincaCDS;
        fincas.SetFiltered(false);
        fincas.SetFilterKey({}, {});
    }
    fincasFiltradas_ = false;
}

bool TFichaFacturacionMD::GuardaGeneracion(QWidget* ventana,
                                           const std::vector<ClientDataSet*>& propios) {
    // Within each kind of invoice the header goes first, then its lines, VAT and instalments. The
    // accounting datasets follow.
    std::vector<ClientDataSet*> orden{
        &FraCliCDS,     &ConceptoFraCliCDS,    &IVA_FraCliCDS, &FPagoCliCDS,
        &FraDeudorCDS,  &ConceptoFraDeudorCDS, &IVA_FraDeuCDS, &FPagoDeuCDS,
        &FraProCDS,     &ConceptoFraProCDS,    &IVA_FraProCDS, &FPagoProCDS,
        &FraAcreCDS,    &ConceptoFraAcreCDS,   &IVA_FraAcrCDS, &FPagoAcrCDS,
        &AsCtbleFraCDS, &ApCtbleFraCDS};
    // The caller's bills join the same save, so a bill cannot end up marked as invoiced while its
    // invoice was refused, nor the other way round.
    orden.insert(orden.end(), propios.begin(), propios.end());
    // The store keeps its rows as sent, with what the database gave the new ones: reading
    // the whole year again after each run would cost more than the run. The caller's own
    // datasets are read again, for the bills and marks the database made on their rows.
    if (FichaModuloDatos->GuardaCambios(ventana, orden, false)) {
        for (ClientDataSet* d : propios)
            if (d->Active()) {
                // The data is already saved at this point. A failed refresh is shown to the user,
                // but the run still counts as done and the other datasets are still read.
                try {
                    d->Refresh();
                } catch (const std::exception& e) {
                    TAplicacion::ManejaExcepcion(ventana, e);
                }
            }
        TerminaGeneracion();
        return true;
    }
    // Drops the invoice numbers and marks the generators wrote on the caller's rows. An open edit
    // is cancelled first, so CancelUpdates deals with posted changes only.
    for (ClientDataSet* d : propios)
        if (d->Active()) {
            if (d->State() != data::DataSetState::Browse) d->Cancel();
            d->CancelUpdates();
        }
    // Has to come before TerminaGeneracion, which empties the list of headers this works through.
    DeshaceFacturasGeneradas();
    TerminaGeneracion();
    return false;
}

std::vector<std::string> TFichaFacturacionMD::DeshaceFacturasGeneradas() {
    // Returns channel/number, such as 2/145, for each header that could not be taken back. A
    // header that is no longer found is neither deleted nor returned.
    std::vector<std::string> quedan;
    if (FacturasGeneradas.empty()) return quedan;
    // What the run left pending in the store goes first: the headers are as stored.
    std::vector<ClientDataSet*> tocados;
    // Takes each header dataset once, however many headers the run stored in it.
    for (const FacturaGenerada& g : FacturasGeneradas)
        if (std::find(tocados.begin(), tocados.end(), g.cabecera) == tocados.end())
            tocados.push_back(g.cabecera);
    // Only the kinds of invoice this run touched are cleaned, so changes pending in another kind
    // survive. The two accounting datasets are shared by all kinds and are cleaned in any case.
    const std::pair<ClientDataSet*, std::vector<ClientDataSet*>> detalles[] = {
        {&FraCliCDS, {&ConceptoFraCliCDS, &IVA_FraCliCDS, &FPagoCliCDS}},
        {&FraDeudorCDS, {&ConceptoFraDeudorCDS, &IVA_FraDeuCDS, &FPagoDeuCDS}},
        {&FraProCDS, {&ConceptoFraProCDS, &IVA_FraProCDS, &FPagoProCDS}},
        {&FraAcreCDS, {&ConceptoFraAcreCDS, &IVA_FraAcrCDS, &FPagoAcrCDS}}};
    std::vector<ClientDataSet*> limpia{&AsCtbleFraCDS, &ApCtbleFraCDS};
    for (const auto& [cab, dets] : detalles)
        if (std::find(tocados.begin(), tocados.end(), cab) != tocados.end()) {
            limpia.push_back(cab);
            limpia.insert(limpia.end(), dets.begin(), dets.end());
        }
    for (ClientDataSet* d : limpia)
        if (d->Active()) {
            if (d->State() != data::DataSetState::Browse) d->Cancel();
            d->CancelUpdates();
        }

    auto& md = *FichaModuloDatos;
    // Points into FacturasGeneradas, so that list must not change until the entry headers have
    // been dealt with below.
    std::vector<const FacturaGenerada*> borradas;
    try {
        md.ComienzaTransaccion(nullptr);
    } catch (const std::exception& e) {
        TAplicacion::ManejaExcepcion(nullptr, e);
        // Without a transaction nothing is deleted. Cursor and sending window are put right here,
        // and every noted header is returned as remaining.
        TFichaModuloDatos::CursorNormal();
        if (md.Transmitiendo()) md.Transmitiendo()->hide();
        for (const FacturaGenerada& g : FacturasGeneradas)
            quedan.push_back(Texto(g.canal) + "/" + Texto(g.factura));
        FacturasGeneradas.clear();
        return quedan;
    }
    try {
        // Last first: each one is then the last of its series unless another user's
        // invoice came after it.
        for (auto it = FacturasGeneradas.rbegin(); it != FacturasGeneradas.rend(); ++it) {
            ClientDataSet& cab = *it->cabecera;
            // The filter shows one channel, while the headers of a run may belong to several; it
            // is lifted for the search and put back as it was.
            const bool filtrado = cab.Filtered();
            cab.SetFiltered(false);
            const bool hay = cab.Locate("ID_EJERCICIO;ID_CANAL;ID_FACTURA",
                                        {it->ejercicio, it->canal, it->factura});
            bool hecha = false;
            if (hay) {
                // Each deletion is sent on its own, so that one refusal does not keep the
                // remaining headers from being tried.
                cab.Delete();
                const proto::ApplyUpdatesReply r =
                    cab.RemoteServer->ApplyUpdates(cab.ProviderName, cab.GetDelta(), 0);
                // Counts as deleted only with no error and no rollback. MergeChangeLog then makes
                // the deletion final in the local copy; otherwise CancelUpdates brings the row
                // back, because the database still has it.
                hecha = r.errorCount == 0 && r.errors.empty() && !r.rolledBack;
                if (hecha)
                    cab.MergeChangeLog();
                else
                    cab.CancelUpdates();
            }
            cab.SetFiltered(filtrado);
            if (hecha)
                borradas.push_back(&*it);
            else if (hay)
                quedan.push_back(Texto(it->canal) + "/" + Texto(it->factura));
        }
        md.AplicarCambios(nullptr);
    } catch (const std::exception& e) {
        // Undoes the deletions already accepted, so the headers among them exist again. All of
        // them go into the returned list, and borradas is emptied so that their entry headers are
        // not removed locally.
        md.DeshacerCambios(nullptr);
        for (ClientDataSet* cab : tocados)
            try {
                // A header dataset that cannot be read again is passed over, so the remaining ones
                // still get their turn.
                cab->Refresh();
            } catch (const std::exception&) {
            }
        quedan.clear();
        for (const FacturaGenerada& g : FacturasGeneradas)
            quedan.push_back(Texto(g.canal) + "/" + Texto(g.factura));
        borradas.clear();
    }
    // Their entry headers went with them (the database deletes them with the invoice).
    if (AsCtbleFraCDS.Active() && !borradas.empty()) {
        // Logging is off because the database has already deleted these rows; logged deletions
        // would be sent once more with the next save.
        const bool registra = AsCtbleFraCDS.LogChanges;
        const bool filtrado = AsCtbleFraCDS.Filtered();
        AsCtbleFraCDS.LogChanges = false;
        AsCtbleFraCDS.SetFiltered(false);
        for (const FacturaGenerada* g : borradas)
            if (!g->asiento.isNull() &&
                AsCtbleFraCDS.Locate("ID_CANAL;ASIENTONO", {g->canal, g->asiento}))
                AsCtbleFraCDS.Delete();
        AsCtbleFraCDS.SetFiltered(filtrado);
        AsCtbleFraCDS.LogChanges = registra;
    }
    if (!quedan.empty()) {
        std::string lista;
        for (const std::string& q : quedan)
            lista += (lista.empty() ? "" : ", ") + q;
        MuestraMensaje(QString::fromStdString(
                           "No se han podido borrar las facturas generadas " + lista +
                           ": les sigue en la serie una factura posterior. Quedan sin líneas; "
                           "revíselas."),
                       QStringLiteral("VALMO. Aviso"), IDI_WARNING);
    }
    // Cleared whatever the outcome, so a second call finds nothing and cannot delete the same
    // headers twice.
    FacturasGeneradas.clear();
    return quedan;
}

// ---------------------------------------------------------------- client bills

bool TFichaFacturacionMD::GeneraFactura(ClientDataSet& efectos, const QString& fechaTexto) {
    // Bills one row of efectos in three stages: check development and contract, work out the
    // shares and the deferred VAT, then make one invoice for the main buyer and one for each
    // co-buyer. True means that all of them were made.
    ClientDataSet& h = FraCliCDS;
    const auto fecha = LeeFecha(fechaTexto);
    if (!fecha) {
        Error("La fecha de la factura no es válida: " + fechaTexto.toStdString());
        return false;
    }
    // Headers noted by earlier bills of a run are in the list already; comparing with this size at
    // the end tells whether this call stored one.
    const std::size_t antes = FacturasGeneradas.size();
    bool hecho = false;
    try {
        // Everything that can refuse the bill is checked before a header is stored.
        Abre(FraPromocionCDS);
        Abre(FraFincaCDS);
        Abre(FraContratoCDS);
        // A bill needs a known development even when it has no contract.
        const Value promocion = efectos["ID_PROMOCION"].AsValue();
        if (promocion.isNull() || !FraPromocionCDS.Locate("ID_PROMOCION", promocion)) {
            Error("La Promoción " + CampoAlfanumerico(promocion, 20) + " no existe.");
            if (!enGeneracion_) cierraDatosContrato();
            return false;
        }
        const Value contrato = efectos["CONTRATO_CVNO"].AsValue();
        bool copropietarios = false;
        // A bill without a contract keeps this share of 1, so it makes a single invoice for the
        // whole amount.
        double cuotaPrincipal = 1;
        if (!contrato.isNull()) {
            // Set before Refiltra, as the contract filter is applied again for this client.
            ClienteContratos = efectos["ID_CLIENTE"].AsValue();
            Refiltra(FraContratoCDS);
            if (!FraContratoCDS.Locate("ID_PROMOCION;CONTRATO_CVNO", {promocion, contrato})) {
                Error("El Contrato " + CampoAlfanumerico(contrato, 3) +
                      " no existe o está cancelado.");
                if (!enGeneracion_) cierraDatosContrato();
                return false;
            }
            // EstablecerDatosContrato makes the same test, but only after the header has been
            // stored. Made here, it refuses the bill with nothing to take back.
            if (FraContratoCDS["TotalContrato"].AsFloat() == 0) {
                Error("El Contrato " + CampoAlfanumerico(contrato, 3) +
                      " tiene un importe total de 0,00 €. No se puede facturar.");
                if (!enGeneracion_) cierraDatosContrato();
                return false;
            }
            cuotaPrincipal = FraContratoCDS["CUOTA"].AsFloat();
        }

        // The VAT the bill's issue deferred, this bill's alone.
        IVADiferidoEsperado = Value();
        ivaDiferidoEfecto_ = 0;
        // Stays false when the account is not in the bill's entry. The expected VAT is then null,
        // which is different from an expected VAT of 0.
        bool diferido = false;
        if (FichaCarteraMD) {
            ClientDataSet& ap = FichaCarteraMD->ApuntesCDS;
            // Opens the entry made when the bill was issued, found by number, channel and year;
            // the search below looks in that entry alone.
            FichaCarteraMD->AbreAsiento(efectos["ASIENTO_EMITIDO"].AsValue(),
                                        efectos["ID_CANAL"].AsValue(),
                                        efectos["ID_EJERCICIO"].AsValue());
            if (ap.Locate("CUENTA_CONTABLE", Value("4780000001"))) {
                ivaDiferidoEfecto_ = ap["SALDO_HABER"].AsFloat();
                diferido = true;
            }
        }

        ClientDataSet* otros = FichaPromocionMD ? &FichaPromocionMD->ContratoOtrosCDS : nullptr;
        if (otros && enGeneracion_ && !contrato.isNull()) {
            // A run reads the co-buyers of each development once and shows one
            // contract's through a keyed filter.
            if (!otros->Active() || !Igual(otrosPromocion_, promocion)) {
                if (otros->Active()) otros->Close();
                // Null while the read is under way, so a failure leaves no development marked as
                // loaded.
                otrosPromocion_ = Value();
                // The key is read through the lambda each time the filter is applied, so moving to
                // another contract takes no more than a new otrosContrato_ and SetFiltered(true).
                // It captures this, which is one more reason for cierraDatosContrato to remove it.
                otros->SetFilterKey("CONTRATO_CVNO",
                                    [this] { return std::vector<Value>{otrosContrato_}; });
                otros->SetFiltered(true);
                otrosContrato_ = contrato;
                // Asks for the whole development, where the branch for a single invoice asks for
                // one contract. The next bills of the same development then need no further query.
                FichaPromocionMD->ConexPromociones->AppServer(
                    "VerContratoOtros", FichaPromocionMD->ConsultaContratoOtros(promocion));
                otros->Open();
                // Set only once the read has succeeded; after an error the next bill of this
                // development reads again.
                otrosPromocion_ = promocion;
            } else {
                otrosContrato_ = contrato;
                otros->SetFiltered(true); // the key read again
            }
            copropietarios = !otros->IsEmpty();
        } else {
            // Reached outside a run or without a contract. A dataset or key left by a run is
            // removed first, since it would hide the rows of the contract asked for below.
            if (otros && otros->Active()) otros->Close();
            if (otros && otros->FilterKeyFields() == "CONTRATO_CVNO") {
                otros->SetFiltered(false);
                otros->SetFilterKey({}, {});
                otrosPromocion_ = Value();
            }
            if (!contrato.isNull() && otros) {
                FichaPromocionMD->ConexPromociones->AppServer(
                    "VerContratoOtros",
                    FichaPromocionMD->ConsultaContratoOtros(promocion, contrato));
                otros->Open();
                copropietarios = !otros->IsEmpty();
            }
        }
        // Each invoice clears its own share of the deferred VAT; when the shares make the
        // whole, the last one takes what the others left, so that together they clear it
        // to the cent.
        double cuotas = cuotaPrincipal;
        if (copropietarios)
            for (otros->First(); !otros->Eof(); otros->Next())
                cuotas += (*otros)["CUOTA"].AsFloat();
        // Shares such as 0.1, 0.2 and 0.7 need not add up to exactly 1 in floating point, hence
        // the tolerance.
        const bool entero = std::fabs(cuotas - 1) < 1e-9;
        double asignado = 0;
        // For deferred VAT of 10.01 and shares of 0.3, 0.3 and 0.4, the first two take 3.00 each
        // and the last takes 10.01 - 6.00 = 4.01 instead of its own 4.00. If the shares do not
        // make the whole, the last one is treated like the others.
        auto esperado = [&](double cuota, bool ultima) {
            if (!diferido) return Value();
            const double v = ultima && entero ? fa::Redondea(ivaDiferidoEfecto_ - asignado)
                                              : fa::Redondea(ivaDiferidoEfecto_ * cuota);
            // The running sum makes this a call with a side effect: it must be made once for each
            // invoice and in invoice order, or the last one gets a wrong rest.
            asignado += v;
            return Value(v);
        };

        const Value canal = efectos["ID_CANAL"].AsValue();
        const double importe = efectos["IMPORTE"].AsFloat();
        // One invoice: the main buyer's (principal) or a co-buyer's.
        auto factura = [&](bool principal, const Value& cliente, double cuota,
                           bool ultima) -> bool {
            // The channel's headers (filtered again only when the channel changes).
            if (!h.Filtered() || CanalFactura != canal.asInt()) {
                h.SetFiltered(false);
                CanalFactura = int(canal.asInt());
                h.SetFiltered(true);
            }
            // Nothing was stored in this case, so there is nothing more to undo for this invoice.
            if (!anotaCabecera(h)) return false;
            h.Edit();
            // Copied only if the caller's dataset has this field, because bills can come from
            // datasets without it.
            if (efectos.FindField("ANTICIPADO")) h["ANTICIPADO"] = efectos["ANTICIPADO"].AsValue();
            h["ACTIVO"] = Value("N");
            FechaFactura(*this, h, *fecha);
            h.Post();
            efectos.Edit();
            // The bill has room for one invoice, the main buyer's. A co-buyer's number is not
            // written on it, or it would replace that one.
            if (principal) {
                efectos["ID_FACTURA"] = h["ID_FACTURA"].AsValue();
                efectos["ID_EJERCICIO_FRA"] = AnoActual();
            }
            efectos["SELECCIONADO"] = Value("N");
            efectos.Post();
            // The detail filters read this number. Were they applied before it is set, the new
            // lines would be filtered by the previous invoice.
            FacturaActual = h["ID_FACTURA"].AsValue();
            for (ClientDataSet* d : {&ConceptoFraCliCDS, &IVA_FraCliCDS, &FPagoCliCDS})
                Refiltra(*d);
            h.Edit();
            h["ID_CANAL"] = canal;
            h["ID_PROMOCION"] = promocion;
            // The invoice's party before its entry is made: a co-buyer's invoice is
            // booked to the co-buyer.
            h["ID_CLIENTE"] = cliente;
            h["CONTRATO_CVNO"] = contrato;
            h["ID_CENTRO"] = efectos["ID_CENTRO"].AsValue();
            FormaPagoSinRegla(h, efectos["ID_TIPOPAGO"].AsValue());
            h.Post();
            // Set ahead of EstablecerDatosContrato, which ends in the recalculation of the
            // invoice.
            IVADiferidoEsperado = esperado(cuota, ultima);
            // With co-buyers a bill of 1000 and a share of 0.5 makes an invoice of 500. Without
            // them the full amount is billed, whatever share the contract holds.
            const double cantidad = copropietarios ? importe * cuota : importe;
            if (!EstablecerDatosContrato(h["CONTRATO_CVNO"].AsValue(), Value(cantidad)))
                return false;
            h.Edit();
            // Copied after the recalculation; before it, TotalFactura would not yet reflect the
            // new lines.
            h["TOTAL_LINEAS"] = Value(h["TotalFactura"].AsFloat());
            h.Post();
            return true;
        };

        // The main buyer's invoice goes first, and it is also the last one when there are no
        // co-buyers, so it then takes the whole deferred VAT if its share is 1.
        hecho = factura(true, efectos["ID_CLIENTE"].AsValue(), cuotaPrincipal, !copropietarios);
        if (hecho && copropietarios) {
            int n = 0;
            const int total = otros->RecordCount();
            // Stops at the first invoice that fails. Counting up to the total marks the last
            // co-buyer, who takes the rest of the deferred VAT.
            for (otros->First(); hecho && !otros->Eof(); otros->Next())
                hecho = factura(false, (*otros)["ID_CLIENTE"].AsValue(),
                                (*otros)["CUOTA"].AsFloat(), ++n == total);
        }
    } catch (const std::exception& e) {
        QuitaEnvio();
        TAplicacion::ManejaExcepcion(nullptr, e);
        hecho = false;
    }
    IVADiferidoEsperado = Value();
    // During a run the contract data stays loaded for the next bill, and the headers stay noted
    // for GuardaGeneracion to save or take back.
    if (!enGeneracion_) {
        cierraDatosContrato();
        // On its own, a generator that stopped takes back what it stored.
        if (!hecho && FacturasGeneradas.size() > antes) DeshaceFacturasGeneradas();
        // Forgetting the headers here keeps a later undo from deleting invoices that were made
        // properly.
        if (hecho) FacturasGeneradas.clear();
    }
    return hecho;
}

// ---------------------------------------------------------------- other bills

bool TFichaFacturacionMD::GeneraFacturaEfecto(ClientDataSet& efectos, ClientDataSet& facturas,
                                              ClientDataSet& lineas, ClientDataSet& ivas,
                                              ClientDataSet& pagos, const QString& fechaTexto,
                                              int tipo) {
    // Makes one invoice with a single line from a bill that has no contract. The caller passes the
    // header, line, VAT and instalment datasets that belong to tipo: 1 for a creditor, 2 for a
    // supplier, 3 for a debtor.
    const auto fecha = LeeFecha(fechaTexto);
    if (!fecha || tipo < 1 || tipo > 3) {
        Error("La fecha de la factura no es válida: " + fechaTexto.toStdString());
        return false;
    }
    // Indexed by tipo, which the check above holds between 1 and 3; the empty first entry only
    // shifts the positions so that they match.
    static const char* const sujetos[] = {"", "ID_ACREEDOR", "ID_PROVEEDOR", "ID_DEUDOR"};
    static const char* const nombres[] = {"", "NombreAcr", "NombrePro", "NombreDeu"};
    const std::size_t antes = FacturasGeneradas.size();
    bool hecho = false;
    try {
        const Value canal = efectos["ID_CANAL"].AsValue();
        // Filtered again each time, without the shortcut GeneraFactura takes: facturas can be a
        // different dataset on each call, and CanalFactura does not tell which one was filtered
        // last.
        facturas.SetFiltered(false);
        CanalFactura = int(canal.asInt());
        facturas.SetFiltered(true);
        // When the header cannot be stored, the bill stays as it was and the method ends with
        // false.
        if (anotaCabecera(facturas)) {
            efectos.Edit();
            efectos["ID_FACTURA"] = facturas["ID_FACTURA"].AsValue();
            efectos["ID_EJERCICIO_FRA"] = AnoActual();
            efectos["SELECCIONADO"] = Value("N");
            efectos.Post();
            FacturaActual = facturas["ID_FACTURA"].AsValue();
            for (ClientDataSet* d : {&lineas, &ivas, &pagos})
                Refiltra(*d);
            facturas.Edit();
            FechaFactura(*this, facturas, *fecha);
            facturas["ACTIVO"] = Value("N");
            facturas["ID_CANAL"] = canal;
            // Bill and invoice use the same name for the party's key, so one table entry serves
            // both sides.
            facturas[sujetos[tipo]] = efectos[sujetos[tipo]].AsValue();
            FormaPagoSinRegla(facturas, efectos["ID_TIPOPAGO"].AsValue());
            facturas["ID_CENTRO"] = efectos["ID_CENTRO"].AsValue();
            facturas.Post();
            const double importe = efectos["IMPORTE"].AsFloat();
            Vacia(lineas);

            TFichaFacturacionConcepto d;
            d.EnlazaEfecto(&efectos, QString::fromLatin1(nombres[tipo]));
            d.CargaIVA(&FichaModuloDatos->IVACDS);
            // A proposal the user may change in the dialog; LineaLibre reads the account back
            // after it closes.
            d.ECtaConcepto->setText(tipo == 3 ? QStringLiteral("7000000000")
                                              : QStringLiteral("6000000000"));
            // The panel with the other party's invoice number and date is for received invoices. A
            // debtor's invoice is issued here and gets its own number.
            d.PNumFactura->setVisible(tipo != 3);
            d.LTotal->setText(Importe(importe));
            Ejecuta(d); // it cannot be cancelled: whatever closed it, its fields make the line
            LineaLibre(lineas, d, importe);
            if (tipo == 3) {
                hecho = RecalculaFacturaCLIDEU(facturas, lineas, ivas, pagos);
            } else {
                // The invoice number and date the creditor or supplier gave. A date that cannot be
                // read is left out, and FECHA_SFRA keeps its value.
                facturas.Edit();
                facturas["NUM_SFRA"] = Value(d.ENumeroSF->text().toStdString());
                if (const auto f = LeeFecha(d.EFechaSF->text())) facturas["FECHA_SFRA"] = Value(*f);
                facturas.Post();
                hecho = RecalculaFacturaACREPRO(facturas, lineas, ivas, pagos);
            }
            if (hecho) {
                facturas.Edit();
                facturas["TOTAL_LINEAS"] = Value(facturas["TotalFactura"].AsFloat());
                facturas.Post();
            }
        }
    } catch (const std::exception& e) {
        QuitaEnvio();
        TAplicacion::ManejaExcepcion(nullptr, e);
        hecho = false;
    }
    if (!enGeneracion_) {
        // Same end as the client bills, except that no contract data was opened here and so none
        // has to be closed.
        if (!hecho && FacturasGeneradas.size() > antes) DeshaceFacturasGeneradas();
        if (hecho) FacturasGeneradas.clear();
    }
    return hecho;
}

// ---------------------------------------------------------------- rents

bool TFichaFacturacionMD::GeneraFacturaMensualidad(ClientDataSet& contrato,
                                                   ClientDataSet& conceptos,
                                                   const QString& fechaTexto, bool conDiferencia,
                                                   QString& numeroFactura) {
    // Makes the rent invoice of the lease that contrato stands on, with a line for each unit. A
    // null TotalFactura bills the units at their own bases; otherwise that total is spread over
    // them. numeroFactura is written only on success.
    ClientDataSet& h = FraCliCDS;
    ClientDataSet& lin = ConceptoFraCliCDS;
    auto& md = *FichaModuloDatos;
    const auto fecha = LeeFecha(fechaTexto);
    if (!fecha) {
        Error("La fecha de la factura no es válida: " + fechaTexto.toStdString());
        return false;
    }
    // A lease without number or of no amount makes no invoice (its rent would divide by
    // zero); nothing is stored for it.
    const Value numero = contrato["CONTRATO_CVNO"].AsValue();
    const Value total = contrato["TotalFactura"].AsValue();
    ClientDataSet* actual = FichaInmobiliariaMD ? &FichaInmobiliariaMD->ContratoCDS : nullptr;
    // The divisor comes from the lease module's own contract dataset, not from contrato, so that
    // dataset must stand on the same lease. When it is closed or empty the divisor is 0.
    const double divisor = actual && actual->Active() && !actual->IsEmpty()
                               ? actual->FieldByName("TotalFactura").AsFloat()
                               : 0;
    if (numero.isNull()) {
        Error("El contrato de arrendamiento no tiene número. No se puede facturar.");
        return false;
    }
    // A null total passes even with a divisor of 0, because the units then keep their own bases
    // and nothing is divided.
    if (!total.isNull() && (total.asDouble() == 0 || divisor == 0)) {
        Error("El Contrato " + CampoAlfanumerico(numero, 3) +
              " tiene un importe total de 0,00 €. No se puede facturar.");
        return false;
    }
    if (!FichaInmobiliariaMD) return false;
    const std::size_t antes = FacturasGeneradas.size();
    bool hecho = false;
    try {
        const Value canal = contrato["ID_CANAL"].AsValue();
        // The header filter is applied again only when it is off or the channel changes, so leases
        // of one channel in a row share it.
        if (!(h.Filtered() && CanalFactura == canal.asInt())) {
            h.SetFiltered(false);
            CanalFactura = int(canal.asInt());
            h.SetFiltered(true);
        }
        // Sends the failure to the silent handler at the end, skipping all the steps that need a
        // header.
        if (!anotaCabecera(h)) throw data::EAbort();
        h.Edit();
        FechaFactura(*this, h, *fecha);
        h["ACTIVO"] = Value("S");
        FacturaActual = h["ID_FACTURA"].AsValue();
        // Follows the assignment of FacturaActual, so that clearing and adding lines touches the
        // new invoice.
        for (ClientDataSet* d : {&lin, &IVA_FraCliCDS, &FPagoCliCDS})
            Refiltra(*d);
        const Value cliente = contrato["ID_CLIENTE"].AsValue();
        md.ClienteCDS.Locate("ID_CLIENTE", cliente);
        h["ID_CANAL"] = canal;
        h["ID_PROMOCION"] = Value(-1);
        // The lease's client without the rule of a client chosen by hand: the invoice is
        // being filled, not emptied.
        AsignaSinRegla(h["ID_CLIENTE"], cliente);
        h["ENVIO_CORREO"] = md.ClienteCDS.Lookup("ID_CLIENTE", cliente, "ENVIO_FACTURA_CORREO");
        h["CONTRATO_CVNO"] = numero;
        h["ID_IRPF"] = contrato["ID_IRPF"].AsValue();
        h["IVA_ITP"] = contrato["IVA_ITP"].AsValue();
        h["ID_COMERCIAL"] = contrato["ID_COMERCIAL"].AsValue();
        h["ID_CENTRO"] = contrato["ID_CENTRO"].AsValue();
        h["OBSERVACIONES"] = contrato["OBSERVACION_FACTURA"].AsValue();
        h.Post();
        Vacia(lin);

        const Value gastos = contrato["GASTOS_COMUNES"].AsValue();
        ClientDataSet& fincas = FichaInmobiliariaMD->FincaCDS;
        Abre(fincas);
        // The filter key below is read from ContratoActual, so the lease has to be set first.
        FichaInmobiliariaMD->ContratoActual = numero;
        FichaInmobiliariaMD->FincasHistoricas = false;
        // The lease's units found through an index, while this filter is on; a run
        // keeps it on from one lease to the next (no pass over every unit).
        fincas.SetFilterKey("CONTRATO_CVNO",
                            [] { return std::vector<Value>{FichaInmobiliariaMD->ContratoActual}; });
        if (enGeneracion_) fincasFiltradas_ = true;
        struct SinClave {
            ClientDataSet& d;
            bool enRun;
            // Runs on leaving the block, also through an exception, so the shared units do not
            // stay tied to this lease. In a run the key remains, and fincasFiltradas_ tells
            // cierraDatosContrato to remove it.
            ~SinClave() {
                if (!enRun) d.SetFilterKey({}, {});
            }
        } sinClave{fincas, enGeneracion_};
        if (!fincas.Filtered()) fincas.SetFiltered(true);
        // A setting of the company decides what a line says: the unit's full address, or its type
        // of construction.
        const bool direccion = md.EmpresaCDS.Active() && !md.EmpresaCDS.IsEmpty() &&
                               md.EmpresaCDS["TRASPASAR_DIRECCION"].AsString() == "S";
        // Follows the VAT type of the units, as the line for the rent difference takes the last
        // one. It starts at 1 for a lease without units.
        Value ultimoIva = Value(1);
        for (fincas.First(); !fincas.Eof(); fincas.Next()) {
            if (!Igual(fincas["CONTRATO_CVNO"].AsValue(), numero)) continue;
            std::string concepto;
            if (direccion) {
                concepto = RecortaTextoFinal(
                    Value(office::TDocumentosWord::DireccionCompleta(fincas).toStdString()), 100);
            } else {
                // For construction Local and type A the text is: Local tipo "A". Without a type
                // the construction may take more room, 80 characters instead of 70.
                const Value tipo = fincas["TIPO_FINCA"].AsValue();
                if (Vacio(tipo))
                    concepto = RecortaTextoFinal(fincas["LuTipoConstruccion"].AsValue(), 80);
                else
                    concepto = RecortaTextoFinal(fincas["LuTipoConstruccion"].AsValue(), 70) +
                               " tipo \"" + RecortaTextoFinal(tipo, 22) + "\"";
            }
            lin.Append();
            lin["CONCEPTO"] = Value(concepto);
            ultimoIva = fincas["ID_IVA"].AsValue();
            lin["ID_IVA"] = ultimoIva;
            lin["CUENTA_CONTABLE"] = fincas["CuentaContable"].AsValue();
            lin["ID_CENTRO"] = fincas["ID_CENTRO"].AsValue();
            lin["ID_FINCA"] = fincas["ID_FINCA"].AsValue();
            const double baseFinca = fincas["BASE_IMPONIBLE"].AsFloat();
            if (total.isNull()) {
                lin["BASE_IMPONIBLE"] = Value(baseFinca);
            } else {
                // Of a total of 900 with a divisor of 1000, units with bases 600 and 400 get 540
                // and 360.
                const double base = fa::Redondea(total.asDouble() * baseFinca / divisor);
                lin["BASE_IMPONIBLE"] = Value(base);
                // The unit's billed total grows by the rounded base that went on the line, so the
                // two agree. Units billed at their own base do not pass through here.
                fincas.Edit();
                fincas["FACTURACION_HISTORICA"] =
                    Value(fincas["FACTURACION_HISTORICA"].AsFloat() + base);
                fincas.Post();
            }
            lin.Post();
        }
        if (!enGeneracion_) fincas.SetFiltered(false);

        // The amount in GASTOS_COMUNES is only a switch here: the lines and their bases come from
        // conceptos.
        if (!NuloOCero(gastos)) {
            Abre(conceptos);
            // Goes on from the first match to the end without testing the contract again, so
            // conceptos must hold no other lease's rows after it.
            if (conceptos.Locate("CONTRATO_CVNO", numero))
                for (; !conceptos.Eof(); conceptos.Next()) {
                    lin.Append();
                    lin["CONCEPTO"] = conceptos["CONCEPTO"].AsValue();
                    lin["ID_IVA"] = conceptos["ID_IVA"].AsValue();
                    lin["BASE_IMPONIBLE"] = conceptos["BASE_IMPONIBLE"].AsValue();
                    lin["CUENTA_CONTABLE"] = conceptos["CUENTA_CONTABLE"].AsValue();
                    lin.Post();
                }
        }
        h.Edit();
        // The recalculation below makes the instalments of this payment form.
        FormaPagoSinRegla(h, contrato["ID_TIPOPAGO"].AsValue());
        // A lease under review has its invoice marked, and the flag is reset below whether or not
        // a difference is billed, so the next invoice is an ordinary one.
        if (contrato["A_REVISION"].AsString() == "S") {
            h["CA_REVISADO"] = Value("S");
            h.Post();
            if (conDiferencia) {
                lin.Append();
                lin["CONCEPTO"] = Value("Diferencia renta periodo anterior");
                // Uses the VAT type of the last unit, or 1 when that unit had none.
                lin["ID_IVA"] = ultimoIva.isNull() ? Value(1) : ultimoIva;
                lin["BASE_IMPONIBLE"] = contrato["INCREMENTO_IPC"].AsValue();
                lin.Post();
            }
            contrato.Edit();
            contrato["A_REVISION"] = Value("N");
            contrato.Post();
        } else {
            h.Post();
        }
        // Follows all the lines and the payment form, both of which it needs for the totals and
        // the instalments.
        hecho = RecalculaFacturaCLIDEU(h, lin, IVA_FraCliCDS, FPagoCliCDS);
        if (hecho) {
            h.Edit();
            // With payment form 2 TOTAL_LINEAS is left as it is; the other forms take the
            // recalculated total.
            if (h["ID_TIPOPAGO"].AsInteger() != 2)
                h["TOTAL_LINEAS"] = Value(h["TotalFactura"].AsFloat());
            h.Post();
            numeroFactura = QString::number(h["ID_FACTURA"].AsInteger());
        }
    } catch (const data::EAbort&) {
        // Caught ahead of the general handler, which would show a message; here the method just
        // ends with false.
        hecho = false;
    } catch (const std::exception& e) {
        QuitaEnvio();
        TAplicacion::ManejaExcepcion(nullptr, e);
        hecho = false;
    }
    if (!enGeneracion_) {
        // From anotaCabecera on a header is stored, so a failure at a later step leaves one to
        // take back. In a run that is left to its end.
        if (!hecho && FacturasGeneradas.size() > antes) DeshaceFacturasGeneradas();
        if (hecho) FacturasGeneradas.clear();
    }
    return hecho;
}

} // namespace valmo
