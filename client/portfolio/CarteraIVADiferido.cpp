// Deferred and cash-basis VAT on bills (TFichaCarteraMD): the statements that read the
// invoices, the output and input moves, and the rules a client bill's collection,
// confirmation and roll-back follow.
//
// A move's VAT row stays pending with the operation's lines and is saved with them by the
// store's save. The output limit counts the rows stored for the invoice and those pending
// in the run; the bill that leaves no other unsettled bill of its invoice moves what is
// left of the quota, so that nothing stays on the holding account through rounding.

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/Formatos.h"

#include <algorithm>
#include <cmath>

namespace valmo {

using data::ClientDataSet;

namespace {

// A collected client bill debits 4780000001 and credits 4770000000; the input side debits
// 4720000000 and credits 4780000002. IVADiferidoRetroceso finds the amount of an earlier move by
// its holding account, so entries already stored depend on these codes.
constexpr const char* kRepercutido = "4770000000";
constexpr const char* kRepercutidoDiferido = "4780000001";
constexpr const char* kSoportado = "4720000000";
constexpr const char* kSoportadoDiferido = "4780000002";

// Null when no year is loaded, so callers write or compare a null instead of failing on an empty
// dataset.
Value EjercicioActual() {
    ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EJERCICIO"].AsValue() : Value();
}

Value EmpresaActual() {
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EMPRESA"].AsValue() : Value();
}

// TrataMonedaDos changes its argument in place; taking the value as a copy lets callers use the
// result inside an expression and keep their own figure.
double Moneda(double v) {
    data::TrataMonedaDos(v);
    return v;
}

// The key values a statement's lists take: whole numbers only.
Value Lista(const Value& v) {
    if (v.isNull()) return Value("");
    return Value(std::to_string(v.asInt()));
}

std::vector<Value> PorFacturas(const char* consulta, const Value& ejercicio, const Value& canal,
                               const Value& factura) {
    return ArgumentosConsulta(consulta, {{"EJERCICIOS", Lista(ejercicio)},
                                         {"CANALES", Lista(canal)},
                                         {"FACTURAS", Lista(factura)}});
}

// A renewed bill counts as settled, a returned one does not, and neither does an empty state.
// ultimoPendiente rests on this to decide who takes the rest of the quota.
bool Liquidado(const std::string& estado) {
    return estado == "Cobrado" || estado == "Renovado";
}

} // namespace

double TFichaCarteraMD::ImporteProporcional(const Value& importe, const Value& total,
                                            const Value& cuota) const {
    return valmo::office::ImporteProporcional(importe, total, cuota);
}

std::vector<Value> TFichaCarteraMD::SQLFacturaCliente(const Value& ejercicio, const Value& canal,
                                                      const Value& factura) const {
    // A null invoice selects none.
    return PorFacturas("FacturasCliente", ejercicio, canal, factura);
}

std::vector<Value> TFichaCarteraMD::SQLAsientoDiferido(const Value& ejercicio, const Value& canal,
                                                       const Value& factura) const {
    return PorFacturas("AsientosDiferidos", ejercicio, canal, factura);
}

std::vector<Value> TFichaCarteraMD::SQLFacturaProveedor(const Value& ejercicio, const Value& canal,
                                                        const Value& factura) const {
    return ArgumentosConsulta("FacturaProveedor",
                              {{"EJERCICIO", ejercicio}, {"CANAL", canal}, {"FACTURA", factura}});
}

std::vector<Value> TFichaCarteraMD::SQLFacturaRECC(const Value& ejercicio, const Value& canal,
                                                   const Value& factura,
                                                   const QString& clase) const {
    std::vector<Value> a = PorFacturas("FacturasRECC", ejercicio, canal, factura);
    // The new pair goes in after the first element, ahead of the list arguments, so the first
    // element keeps its place. Only "P" passes as itself; other classes are sent as "A".
    a.insert(a.begin() + 1, {Value("ORIGEN"), Value(clase == "P" ? "P" : "A")});
    return a;
}

bool TFichaCarteraMD::FacturaYaAjustada(const QStringList& ejercicios, const QStringList& canales,
                                        const QStringList& facturas, const QString& ejercicio,
                                        const QString& canal, const QString& factura) {
    // The three lists are read in parallel, one invoice per position, and the shortest sets the
    // bound. Year 2023, channel 1 and invoice 15 match only when they stand at the same index.
    const int n = int(std::min({ejercicios.size(), canales.size(), facturas.size()}));
    for (int i = 0; i < n; ++i)
        if (ejercicios[i] == ejercicio && canales[i] == canal && facturas[i] == factura)
            return true;
    return false;
}

// ---------------------------------------------------------------- the moves

void TFichaCarteraMD::abreAcumulador(ClientDataSet& ds) {
    // An open accumulator is left alone, because it may hold rows of this run that have not been
    // saved yet.
    if (ds.Active()) return;
    // Only the fields: the run's rows are appended here and sent by the store's save.
    ds.PacketRecords = 0;
    ds.Open();
}

// Adds up the credit side of the invoice's VAT rows. Roll-backs are stored as negative credits, so
// 210 moved and 210 rolled back give 0 and the quota is available again.
double TFichaCarteraMD::ivaMovido(const ClaveFactura& c) {
    // An invoice not read yet is loaded together with the earlier ones. That reopens the invoice
    // dataset and loses its position, but the bill rules call situaFactura first, so their invoice
    // is already in the list here.
    if (std::find(facturasLeidas_.begin(), facturasLeidas_.end(), c) == facturasLeidas_.end()) {
        auto claves = facturasLeidas_;
        claves.push_back(c);
        cargaFacturas(claves);
    }
    double suma = 0;
    auto suma_de = [&](ClientDataSet& ds, bool soloPendientes) {
        if (!ds.Active()) return;
        const data::Field& a = ds["ID_EJERCICIO"];
        const data::Field& k = ds["ID_CANAL"];
        const data::Field& f = ds["ID_FACTURA"];
        const data::Field& h = ds["SALDO_HABER"];
        for (int p = 0; p < int(ds.VisibleRows().size()); ++p) {
            if (ds.ValueAt(p, a) != Value(c.ejercicio) || ds.ValueAt(p, k) != Value(c.canal) ||
                ds.ValueAt(p, f) != Value(c.factura))
                continue;
            bool pendiente = false;
            ds.WithRecordAt(
                p, [&] { pendiente = ds.GetUpdateStatus() == data::UpdateStatus::Inserted; });
            // From the accumulator only inserted rows count. Rows that are already stored belong
            // to the other dataset, and adding them here too would count them twice.
            if (soloPendientes && !pendiente) continue;
            const Value v = ds.ValueAt(p, h);
            if (!v.isNull()) suma += v.asDouble();
        }
    };
    suma_de(ivaRepLeido_, false);
    suma_de(IVARepDiferidoCDS, true);
    return suma;
}

void TFichaCarteraMD::AjusteIVARepercutido(const Value& asiento, const Value& canal,
                                           const Value& centro, double importe,
                                           const Value& documento, const Value& concepto,
                                           const Value& factura, const Value& ejercicioFra,
                                           const Value& fecha, const Value& limite) {
    // The cap applies only when a limit and an invoice are given. It is worked out before the new
    // row is appended, otherwise the row would count against its own limit.
    if (!limite.isNull() && !factura.isNull()) {
        const double pendiente =
            Moneda(limite.asDouble() -
                   ivaMovido({std::int32_t(ejercicioFra.asInt()), std::int32_t(canal.asInt()),
                              std::int32_t(factura.asInt())}));
        // Sizes are compared without sign so that negative quotas are capped as well. With a quota
        // of 210 and 140 already moved, a request for 100 comes down to 70; with nothing left the
        // amount becomes 0.
        if (std::fabs(importe) > std::fabs(pendiente)) importe = pendiente;
    }
    importe = Moneda(importe);
    abreAcumulador(IVARepDiferidoCDS);
    ClientDataSet& d = IVARepDiferidoCDS;
    d.Append();
    try {
        d["ID_EMPRESA"] = EmpresaActual();
        d["ID_EJERCICIO"] = ejercicioFra;
        d["ID_CANAL"] = canal;
        d["ID_CENTRO"] = centro;
        d["ID_FACTURA"] = factura;
        d["CUENTA_CONTABLE"] = Value(kRepercutido);
        d["SALDO_DEBE"] = Value(0.0);
        d["SALDO_HABER"] = Value(importe);
        d["ORIGEN"] = Value("C");
        d["FECHA"] = fecha;
        // Cut to 80 characters on the QString rather than on the UTF-8 bytes, so an accented
        // letter is not split. The ledger lines below receive the full text.
        d["CONCEPTO"] =
            concepto.isNull()
                ? Value()
                : Value(QString::fromStdString(concepto.asString()).left(80).toStdString());
        d.Post();
    } catch (...) {
        // Drops the half-filled row, which would otherwise stay open in the accumulator that the
        // next bill also uses; the error still reaches the caller.
        d.Cancel();
        throw;
    }
    // The ledger lines come after the VAT row is posted, so a failure there leaves no lines from
    // this move. A negative amount keeps the same two accounts and sides and undoes an earlier
    // move by its sign.
    NuevoApunte(asiento, canal, centro, Value(kRepercutidoDiferido), importe, 0, documento,
                concepto);
    NuevoApunte(asiento, canal, centro, Value(kRepercutido), 0, importe, documento, concepto);
}

// The input moves of a received invoice, stored and pending in the run (debit side).
double TFichaCarteraMD::ivaSoportadoMovido(const ClaveFactura& c) {
    if (std::find(facturasSopLeidas_.begin(), facturasSopLeidas_.end(), c) ==
        facturasSopLeidas_.end()) {
        // The key joins the list first because the arguments are built from the whole list: one
        // reading replaces the former one and must bring back the earlier invoices too.
        facturasSopLeidas_.push_back(c);
        QStringList anos, canales, facturas;
        for (const ClaveFactura& k : facturasSopLeidas_) {
            anos << QString::number(k.ejercicio);
            canales << QString::number(k.canal);
            facturas << QString::number(k.factura);
        }
        // Each list loses its repeats on its own, so the statement can return combinations nobody
        // asked for: 2023/1/15 and 2024/2/15 also admit 2023/2/15. The sum below therefore
        // compares the full key of each row.
        anos.removeDuplicates();
        canales.removeDuplicates();
        facturas.removeDuplicates();
        ivaSopLeido_.Close();
        ConexCartera->AppServer(
            "VerIVASopDif",
            ArgumentosConsulta("IVASoportado", {{"EJERCICIOS", ListaConsulta(anos)},
                                                {"CANALES", ListaConsulta(canales)},
                                                {"FACTURAS", ListaConsulta(facturas)}}));
        ivaSopLeido_.Open();
    }
    double suma = 0;
    for (ClientDataSet* ds : {&ivaSopLeido_, &IVASopDiferidoCDS}) {
        if (!ds->Active()) continue;
        const bool soloPendientes = ds == &IVASopDiferidoCDS;
        for (int p = 0; p < int(ds->VisibleRows().size()); ++p) {
            if (ds->ValueAt(p, (*ds)["ID_EJERCICIO"]) != Value(c.ejercicio) ||
                ds->ValueAt(p, (*ds)["ID_CANAL"]) != Value(c.canal) ||
                ds->ValueAt(p, (*ds)["ID_FACTURA"]) != Value(c.factura))
                continue;
            bool pendiente = false;
            ds->WithRecordAt(
                p, [&] { pendiente = ds->GetUpdateStatus() == data::UpdateStatus::Inserted; });
            if (soloPendientes && !pendiente) continue;
            // Only the debit column is added, so a reversal lowers this total when it is recorded
            // as a negative debit, not when it is recorded as a credit.
            const Value v = ds->ValueAt(p, (*ds)["SALDO_DEBE"]);
            if (!v.isNull()) suma += v.asDouble();
        }
    }
    return suma;
}

// With a key missing it answers 0, and AjusteIVASoportado then cuts a limited amount down to 0.
// The output side differs: there a null invoice leaves the amount uncapped.
double TFichaCarteraMD::IVASoportadoPendiente(const Value& ejercicioFra, const Value& canal,
                                              const Value& factura, double cuota) {
    if (ejercicioFra.isNull() || canal.isNull() || factura.isNull()) return 0;
    return Moneda(cuota -
                  ivaSoportadoMovido({std::int32_t(ejercicioFra.asInt()),
                                      std::int32_t(canal.asInt()), std::int32_t(factura.asInt())}));
}

void TFichaCarteraMD::AjusteIVASoportado(const Value& asiento, const Value& canal,
                                         const Value& centro, double importe,
                                         const Value& documento, const Value& concepto,
                                         const Value& factura, const Value& ejercicioFra,
                                         const Value& fecha, const Value& origen,
                                         const Value& limite) {
    // A null limit moves the amount as given. Otherwise the amount never goes beyond what remains
    // of the quota, compared without sign as on the output side.
    if (!limite.isNull()) {
        const double pendiente =
            IVASoportadoPendiente(ejercicioFra, canal, factura, limite.asDouble());
        if (std::fabs(importe) > std::fabs(pendiente)) importe = pendiente;
    }
    importe = Moneda(importe);
    NuevoApunte(asiento, canal, centro, Value(kSoportado), importe, 0, documento, concepto);
    NuevoApunte(asiento, canal, centro, Value(kSoportadoDiferido), 0, importe, documento, concepto);
    // The same rounded amount goes to the ledger and to the VAT row, so the two agree, and the row
    // then counts as pending for the next limit of this invoice.
    RegistraIVASoportado(ejercicioFra, canal, centro, factura, fecha, concepto, Value(kSoportado),
                         importe, 0, origen);
}

// Records only the VAT row and makes no ledger lines; those are the caller's part. Account and
// both sides are parameters, and the amounts are rounded here, so it does not depend on the caller
// having done it.
void TFichaCarteraMD::RegistraIVASoportado(const Value& ejercicioFra, const Value& canal,
                                           const Value& centro, const Value& factura,
                                           const Value& fecha, const Value& concepto,
                                           const Value& cuenta, double debe, double haber,
                                           const Value& origen) {
    abreAcumulador(IVASopDiferidoCDS);
    ClientDataSet& d = IVASopDiferidoCDS;
    d.Append();
    try {
        d["ID_EMPRESA"] = EmpresaActual();
        d["ID_EJERCICIO"] = ejercicioFra;
        d["ID_CANAL"] = canal;
        d["ID_CENTRO"] = centro;
        d["ID_FACTURA"] = factura;
        d["CUENTA_CONTABLE"] = cuenta;
        d["SALDO_DEBE"] = Value(Moneda(debe));
        d["SALDO_HABER"] = Value(Moneda(haber));
        d["ORIGEN"] = origen;
        d["FECHA"] = fecha;
        d["CONCEPTO"] =
            concepto.isNull()
                ? Value()
                : Value(QString::fromStdString(concepto.asString()).left(80).toStdString());
        d.Post();
    } catch (...) {
        d.Cancel();
        throw;
    }
}

// ---------------------------------------------------------------- the invoices of a run

void TFichaCarteraMD::cargaFacturas(std::vector<ClaveFactura> claves) {
    // Sorting brings equal keys together, which std::unique needs to remove them all. Several
    // bills of one invoice thus leave a single key.
    std::sort(claves.begin(), claves.end());
    claves.erase(std::unique(claves.begin(), claves.end()), claves.end());
    QStringList anos, canales, facturas;
    for (const ClaveFactura& c : claves) {
        anos << QString::number(c.ejercicio);
        canales << QString::number(c.canal);
        facturas << QString::number(c.factura);
    }
    anos.removeDuplicates();
    canales.removeDuplicates();
    facturas.removeDuplicates();
    // The three statements share these lists, so invoices, bills and stored moves cover the same
    // keys. The lists can match more combinations than the keys given, and the readers therefore
    // filter by year, channel and invoice.
    auto args = [&](const char* consulta) {
        return ArgumentosConsulta(consulta, {{"EJERCICIOS", ListaConsulta(anos)},
                                             {"CANALES", ListaConsulta(canales)},
                                             {"FACTURAS", ListaConsulta(facturas)}});
    };
    // One statement each for every invoice of the run.
    auto* fa = FichaFacturacionMD;
    // Reopening loses the current invoice, so code that was positioned on one has to locate it
    // again before reading its figures.
    fa->FraCliDiferidoCDS.Close();
    fa->ConexFacturacion->AppServer("ConsultaFraCli", args("FacturasCliente"));
    fa->FraCliDiferidoCDS.Open();
    // Holds the bills the server has for these invoices, including those not in the window;
    // ultimoPendiente needs them to know whether something is still to be settled.
    efectosFactura_.Close();
    fa->ConexFacturacion->AppServer("VerFPagoDiferido", args("EfectosFacturas"));
    efectosFactura_.Open();
    ivaRepLeido_.Close();
    ConexCartera->AppServer("VerIVARepDif", args("IVARepercutido"));
    ivaRepLeido_.Open();
    // Replaced only once the three readings have succeeded, so a reading that throws does not
    // leave the new invoices marked as loaded.
    facturasLeidas_ = std::move(claves);
}

void TFichaCarteraMD::PreparaIVADiferido(ClientDataSet& efectos) {
    // Starts from the invoices already read so that they remain available after the reload. The
    // reload takes place even when no bill adds a key, which refreshes the stored figures before
    // the run.
    std::vector<ClaveFactura> claves = facturasLeidas_;
    const data::Field& a = efectos["ID_EJERCICIO_FRA"];
    const data::Field& k = efectos["ID_CANAL"];
    const data::Field& f = efectos["ID_FACTURA"];
    // Goes through the visible rows by position instead of moving the cursor. Bills lacking the
    // invoice, its year or the channel add no key.
    for (int p = 0; p < int(efectos.VisibleRows().size()); ++p) {
        const Value fa = efectos.ValueAt(p, f), an = efectos.ValueAt(p, a),
                    ca = efectos.ValueAt(p, k);
        if (fa.isNull() || an.isNull() || ca.isNull()) continue;
        claves.push_back(
            {std::int32_t(an.asInt()), std::int32_t(ca.asInt()), std::int32_t(fa.asInt())});
    }
    cargaFacturas(std::move(claves));
}

// Positions the invoice figures on the bill's invoice; false when it has none or it is
// not found (its flags then read as null: no move).
bool TFichaCarteraMD::situaFactura(ClientDataSet& efectos) {
    if (efectos["ID_FACTURA"].IsNull() || efectos["ID_EJERCICIO_FRA"].IsNull()) return false;
    const ClaveFactura c{std::int32_t(efectos["ID_EJERCICIO_FRA"].AsInteger()),
                         std::int32_t(efectos["ID_CANAL"].AsInteger()),
                         std::int32_t(efectos["ID_FACTURA"].AsInteger())};
    // Covers a bill whose invoice was not prepared beforehand, at the price of a full reload.
    // Calling PreparaIVADiferido before a run avoids one reload per invoice.
    if (std::find(facturasLeidas_.begin(), facturasLeidas_.end(), c) == facturasLeidas_.end()) {
        auto claves = facturasLeidas_;
        claves.push_back(c);
        cargaFacturas(claves);
    }
    // A true result leaves the cursor on the invoice, and the bill rules and cuotaProporcional
    // read its flags, total and quota from there.
    return FichaFacturacionMD->FraCliDiferidoCDS.Locate(
        "ID_EJERCICIO;ID_CANAL;ID_FACTURA", {Value(c.ejercicio), Value(c.canal), Value(c.factura)});
}

// No other bill of the invoice is still to be settled (the run's changes count).
bool TFichaCarteraMD::ultimoPendiente(ClientDataSet& efectos) {
    const Value yo = efectos["ID_EFECTO"].AsValue();
    const Value ano = efectos["ID_EJERCICIO_FRA"].AsValue(), canal = efectos["ID_CANAL"].AsValue(),
                fac = efectos["ID_FACTURA"].AsValue();
    ClientDataSet& e = efectosFactura_;
    for (int p = 0; p < int(e.VisibleRows().size()); ++p) {
        if (e.ValueAt(p, e["ID_EJERCICIO_FRA"]) != ano || e.ValueAt(p, e["ID_CANAL"]) != canal ||
            e.ValueAt(p, e["ID_FACTURA"]) != fac)
            continue;
        const Value id = e.ValueAt(p, e["ID_EFECTO"]);
        // The bill itself is skipped because its state is still the old one while its VAT is being
        // worked out.
        if (id == yo) continue;
        // The state in the caller's dataset wins over the one read from the server, which does not
        // know the changes of this run. The stored state serves for bills the dataset does not
        // give.
        Value estado = efectos.Lookup("ID_EFECTO", id, "ESTADO");
        if (estado.isNull()) estado = e.ValueAt(p, e["ESTADO"]);
        if (!Liquidado(estado.isNull() ? std::string() : estado.asString())) return false;
    }
    // Also reached when the invoice has no other bill, and a single bill then takes the whole
    // remaining quota.
    return true;
}

// The bill's share of the quota, rounded; the invoice's last bill takes what is left.
double TFichaCarteraMD::cuotaProporcional(ClientDataSet& efectos) {
    // Needs situaFactura to have succeeded just before. For a quota of 10 on a total of 110, bills
    // of 36.67, 36.67 and 36.66 move 3.33, 3.33 and 3.34: the last takes 10 less the 6.66 moved,
    // not its own 3.33.
    ClientDataSet& f = FichaFacturacionMD->FraCliDiferidoCDS;
    const double cuota = f["CUOTA_IVA"].AsFloat();
    if (ultimoPendiente(efectos))
        return Moneda(cuota - ivaMovido({std::int32_t(efectos["ID_EJERCICIO_FRA"].AsInteger()),
                                         std::int32_t(efectos["ID_CANAL"].AsInteger()),
                                         std::int32_t(efectos["ID_FACTURA"].AsInteger())}));
    return Moneda(ImporteProporcional(efectos["IMPORTE"].AsValue(), f["TotalFactura"].AsValue(),
                                      f["CUOTA_IVA"].AsValue()));
}

// ---------------------------------------------------------------- the rules of a client bill

namespace {

// Opens the row for editing only if it is at rest, since during a collection run it is being
// edited already. It does not post; that is left to the caller.
void Pon(ClientDataSet& ds, const char* campo, const Value& v) {
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
    ds[campo] = v;
}

std::string Concepto(ClientDataSet& efectos) {
    return efectos["CONCEPTO"].IsNull() ? std::string() : efectos["CONCEPTO"].AsString();
}

} // namespace

// Two schemes, chosen by the invoice's flags. With IVA_DIFERIDO each bill moves its share of the
// quota; with IVA_DIFERIDO_ENTERO one bill moves it whole, in an entry of its own. An invoice with
// neither flag makes no move.
void TFichaCarteraMD::IVADiferidoCobro(ClientDataSet& efectos, const Value& asientoCobro,
                                       const Value& fecha) {
    if (!situaFactura(efectos)) return;
    ClientDataSet& f = FichaFacturacionMD->FraCliDiferidoCDS;
    const Value canal = efectos["ID_CANAL"].AsValue(), centro = efectos["ID_CENTRO"].AsValue();
    const Value doc = DocEfecto(efectos);
    const Value concepto = Value("Ajuste IVA Diferido " + Concepto(efectos));
    if (f["IVA_DIFERIDO"].AsString() == "S") {
        const double importe = cuotaProporcional(efectos);
        Value asiento = asientoCobro;
        // A bill from another year does not share the collection entry: its adjustment gets a new
        // one, and ASIENTONO then points to that.
        if (efectos["ID_EJERCICIO"].AsValue() != EjercicioActual()) {
            asiento = Value(NuevoAsiento(fecha, canal));
            Pon(efectos, "ASIENTONO", asiento);
        }
        AjusteIVARepercutido(asiento, canal, centro, importe, doc, concepto,
                             efectos["ID_FACTURA"].AsValue(), efectos["ID_EJERCICIO_FRA"].AsValue(),
                             fecha, f["CUOTA_IVA"].AsValue());
    } else if (f["IVA_DIFERIDO_ENTERO"].AsString() == "S") {
        const QString ano = efectos["ID_EJERCICIO_FRA"].AsString().c_str(),
                      can = efectos["ID_CANAL"].AsString().c_str(),
                      fac = efectos["ID_FACTURA"].AsString().c_str();
        bool movida = false;
        ClientDataSet& e = efectosFactura_;
        // Looks for an entry number on the invoice's bills as the server gave them, which means an
        // earlier run has dealt with the invoice. Moves made in this run are not there, so
        // FacturaYaAjustada covers those.
        for (int p = 0; p < int(e.VisibleRows().size()) && !movida; ++p)
            movida = e.ValueAt(p, e["ID_EJERCICIO_FRA"]) == efectos["ID_EJERCICIO_FRA"].AsValue() &&
                     e.ValueAt(p, e["ID_CANAL"]) == canal &&
                     e.ValueAt(p, e["ID_FACTURA"]) == efectos["ID_FACTURA"].AsValue() &&
                     !e.ValueAt(p, e["ASIENTONO"]).isNull();
        if (movida ||
            FacturaYaAjustada(EjerciciosAjustados, CanalesAjustados, FacturasAjustadas, ano, can,
                              fac) ||
            f["CUOTA_IVA"].AsFloat() > efectos["IMPORTE"].AsFloat())
            return;
        const Value vence = efectos["FECHA_VENCIMIENTO"].AsValue();
        const int nuevo = NuevoAsiento(vence, canal);
        // No limit is passed, because the checks above already keep the quota from being moved a
        // second time.
        AjusteIVARepercutido(Value(nuevo), canal, centro, f["CUOTA_IVA"].AsFloat(), doc, concepto,
                             efectos["ID_FACTURA"].AsValue(), efectos["ID_EJERCICIO_FRA"].AsValue(),
                             vence, Value());
        // ASIENTODIF marks the bill that carried the whole quota; IVADiferidoRetroceso undoes the
        // move only on a bill that has it.
        Pon(efectos, "ASIENTODIF", Value(nuevo));
        Pon(efectos, "ID_EJERCICIODIF", EjercicioActual());
        // The three values are appended together so that each invoice keeps the same index in the
        // lists.
        EjerciciosAjustados << ano;
        CanalesAjustados << can;
        FacturasAjustadas << fac;
    }
}

// Used when no collection entry is made in the run: the proportional adjustment opens its own
// entry on the due date and that number becomes the bill's ASIENTONO.
void TFichaCarteraMD::IVADiferidoConfirmacion(ClientDataSet& efectos) {
    if (!situaFactura(efectos)) return;
    ClientDataSet& f = FichaFacturacionMD->FraCliDiferidoCDS;
    if (f["IVA_DIFERIDO"].AsString() != "S") {
        // The null entry is never used: it is read only in the IVA_DIFERIDO branch, which this
        // condition has ruled out.
        IVADiferidoCobro(efectos, Value(), efectos["FECHA_VENCIMIENTO"].AsValue());
        return;
    }
    const Value canal = efectos["ID_CANAL"].AsValue();
    const Value vence = efectos["FECHA_VENCIMIENTO"].AsValue();
    const double importe = cuotaProporcional(efectos);
    const int nuevo = NuevoAsiento(vence, canal);
    Pon(efectos, "ASIENTONO", Value(nuevo));
    Pon(efectos, "ID_EJERCICIONO", EjercicioActual());
    AjusteIVARepercutido(
        Value(nuevo), canal, efectos["ID_CENTRO"].AsValue(), importe, DocEfecto(efectos),
        Value("Ajuste IVA Diferido " + RefEfecto(efectos).toStdString() + " " + Concepto(efectos)),
        efectos["ID_FACTURA"].AsValue(), efectos["ID_EJERCICIO_FRA"].AsValue(), vence,
        f["CUOTA_IVA"].AsValue());
}

// Undoes a bill's VAT move by repeating it with the sign changed. aCobrado decides where it goes:
// when true, in a new entry recorded on the bill; when false, in the annulment entry given, unless
// the bill is of another year.
void TFichaCarteraMD::IVADiferidoRetroceso(ClientDataSet& efectos, bool aCobrado,
                                           const Value& asientoAnulacion, const Value& fecha) {
    if (!situaFactura(efectos)) return;
    ClientDataSet& f = FichaFacturacionMD->FraCliDiferidoCDS;
    const Value canal = efectos["ID_CANAL"].AsValue(), centro = efectos["ID_CENTRO"].AsValue();
    const Value doc = DocEfecto(efectos);
    const Value factura = efectos["ID_FACTURA"].AsValue(),
                anoFra = efectos["ID_EJERCICIO_FRA"].AsValue();
    if (f["IVA_DIFERIDO"].AsString() != "S") {
        if (efectos["ASIENTODIF"].IsNull()) return;
        const int nuevo = NuevoAsiento(fecha, canal);
        // No limit is passed on purpose. With the 210 fully moved nothing is pending, and the cap
        // would turn the -210 of the roll-back into 0.
        AjusteIVARepercutido(Value(nuevo), canal, centro, -f["CUOTA_IVA"].AsFloat(), doc,
                             Value("Anulación Ajuste IVA Diferido " + Concepto(efectos)), factura,
                             anoFra, efectos["FECHA_VENCIMIENTO"].AsValue(), Value());
        // Clearing the mark makes a second roll-back of the same bill return at the check above
        // instead of reversing the quota twice.
        Pon(efectos, "ASIENTODIF", Value());
        Pon(efectos, "ID_EJERCICIODIF", Value());
        if (aCobrado) {
            Pon(efectos, "ASIENTONO", Value(nuevo));
            Pon(efectos, "ID_EJERCICIONO", EjercicioActual());
        }
        return;
    }
    // This share is what gets reversed when aCobrado is true or the collection entry is not found.
    // It is not rounded here; AjusteIVARepercutido does that.
    double importe = ImporteProporcional(efectos["IMPORTE"].AsValue(), f["TotalFactura"].AsValue(),
                                         f["CUOTA_IVA"].AsValue());
    Value asiento;
    if (!aCobrado) {
        // Exactly what the collection entry moved, whatever the proportion is now.
        const Value anoCobro = efectos["ID_EJERCICIONO"].AsValue(),
                    cobro = efectos["ASIENTONO"].AsValue();
        if (BuscaAsiento(anoCobro, canal, cobro)) {
            for (ApuntesCDS.First(); !ApuntesCDS.Eof(); ApuntesCDS.Next())
                if (ApuntesCDS["CUENTA_CONTABLE"].AsString() == kRepercutidoDiferido) {
                    // Matters for the bill that took the rest of the quota: if it moved 3.34 where
                    // its share is 3.33, the 3.34 is reversed and no cent is left behind.
                    importe = ApuntesCDS["SALDO_DEBE"].AsFloat();
                    break;
                }
        }
        // The entry was opened only to read that amount. Both datasets are closed, found or not,
        // before the reversing lines are written.
        AsientoCDS.Close();
        ApuntesCDS.Close();
        asiento = asientoAnulacion;
        // Mirrors IVADiferidoCobro, where a bill of another year also had its adjustment in a
        // separate entry.
        if (efectos["ID_EJERCICIO"].AsValue() != EjercicioActual())
            asiento = Value(NuevoAsiento(fecha, canal));
    } else {
        asiento = Value(NuevoAsiento(fecha, canal));
        // The bill must point to the new entry and its year together, since a later roll-back
        // searches by both.
        Pon(efectos, "ASIENTONO", asiento);
        Pon(efectos, "ID_EJERCICIONO", EjercicioActual());
    }
    // The negative amount enters the VAT rows as well as the ledger, so ivaMovido falls by it and
    // a new collection of the bill finds that part of the quota free.
    AjusteIVARepercutido(asiento, canal, centro, -importe, doc,
                         Value("Anulación Ajuste IVA Diferido" + RefEfecto(efectos).toStdString() +
                               " " + Concepto(efectos)),
                         factura, anoFra, fecha, Value());
}

} // namespace valmo
