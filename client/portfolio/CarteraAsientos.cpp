// The portfolio's journal entries (TFichaCarteraMD): new headers and lines, one stored
// entry loaded, the reversing entries, and the store's operations and save.
//
// A header an operation creates stays pending with a provisional number below
// -1,000,000; its lines and bills carry that number. The store's save applies the headers
// first, takes each real number from the server's answer and writes it into the pending
// lines and bills before they are sent, all in one transaction: a failed or undone
// operation leaves nothing on the server.

#include "client/core/Aplicacion.h"
#include "client/core/FalloConexion.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
// The snapshot an operation keeps of each dataset is the one a save journal keeps.
#include "client/data/ClientDataSetInterno.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/CamposFijos.h"
#include "client/util/Fechas.h"

#include <map>

namespace valmo {

using data::ClientDataSet;

namespace {

// A number counts as provisional only when strictly below this: -1000001 is, -1000000 is not.
constexpr int kUltimoProvisional = -1000000;

// A closed or empty dataset gives null instead of an access to a row that is not there.
Value Actual(ClientDataSet& ds, const char* campo) {
    if (!ds.Active() || ds.IsEmpty()) return {};
    return ds[campo].AsValue();
}

void Abre(ClientDataSet& ds) {
    if (!ds.Active()) ds.Open();
}

// Sets a date field from a date or a date text.
void PonFecha(data::Field& f, const Value& fecha) {
    if (fecha.type() == ValueType::Text)
        f.SetText(fecha.asString());
    else
        f.SetValue(fecha);
}

std::string Recorta(const std::string& s, std::size_t n) {
    // Cut on a character boundary of the UTF-8 text.
    const QString q = QString::fromStdString(s);
    // The limit counts QString units, not UTF-8 bytes: "España" counts 6 although it takes 7
    // bytes.
    return q.left(int(n)).toStdString();
}

// The lines' values read before any is added (the entry's datasets may be reused).
struct Linea {
    Value cuenta, documento, centro, concepto;
    double debe = 0, haber = 0;
};

// Walks the whole dataset and leaves it at its end; an empty one gives an empty list.
std::vector<Linea> LeeLineas(ClientDataSet& ap) {
    std::vector<Linea> l;
    for (ap.First(); !ap.Eof(); ap.Next())
        l.push_back({ap["CUENTA_CONTABLE"].AsValue(), ap["DOCUMENTO"].AsValue(),
                     ap["ID_CENTRO"].AsValue(), ap["CONCEPTO"].AsValue(),
                     ap["SALDO_DEBE"].AsFloat(), ap["SALDO_HABER"].AsFloat()});
    return l;
}

} // namespace

// ---------------------------------------------------------------- headers and lines

int TFichaCarteraMD::NuevoAsiento(const Value& fecha, const Value& canal) {
    // Without a channel no header is created, and -1 comes back instead of a provisional number.
    if (canal.isNull()) return -1;
    Abre(AsCtbleCarCDS);
    // The filter depends on CanalActualCar, so it is off while the member changes and is switched
    // on again to select by the new channel.
    AsCtbleCarCDS.SetFiltered(false);
    CanalActualCar = int(canal.asInt());
    AsCtbleCarCDS.SetFiltered(true);
    // Each call takes the next number down, so headers pending together do not share one. The
    // number stays used even when the header is refused.
    const int numero = --provisional_;
    AsCtbleCarCDS.Append();
    try {
        AsCtbleCarCDS["ID_EMPRESA"] = Actual(FichaModuloDatos->EjercicioCDS, "ID_EMPRESA");
        AsCtbleCarCDS["ID_EJERCICIO"] = Actual(FichaModuloDatos->EjercicioCDS, "ID_EJERCICIO");
        AsCtbleCarCDS["ASIENTONO"] = Value(numero);
        PonFecha(AsCtbleCarCDS["FECHA"], fecha);
        AsCtbleCarCDS["ACTIVO"] = Value("N");
        AsCtbleCarCDS.Post();
    } catch (...) {
        // Drops the half-filled row so that the dataset is not left in insert state when the error
        // reaches the caller.
        AsCtbleCarCDS.Cancel();
        throw;
    }
    return numero;
}

void TFichaCarteraMD::NuevoApunte(const Value& asiento, const Value& canal, const Value& centro,
                                  const Value& cuenta, double debe, double haber,
                                  const Value& documento, const Value& concepto) {
    // A line with no amount is skipped before the other checks, so it does not stop the operation
    // even if its account is missing.
    if (debe == 0 && haber == 0) return;
    // A line refused leaves the entry unbalanced: the operation stops there and is undone.
    if (cuenta.isNull()) {
        MuestraMensaje("Error. Cuenta Contable NULA", QString(), IDI_ERROR);
        data::Abort();
    }
    if (asiento.isNull() || canal.isNull() || centro.isNull()) {
        MuestraMensaje("Error. Asiento, Canal o Centro Inexistente", QString(), IDI_ERROR);
        data::Abort();
    }
    Abre(AsCtbleCarCDS);
    Abre(ApCtbleCarCDS);
    // Both filters go off before the channel and entry change, then come back, header first.
    // Locate then places the header dataset on the entry the new line belongs to.
    ApCtbleCarCDS.SetFiltered(false);
    AsCtbleCarCDS.SetFiltered(false);
    CanalActualCar = int(canal.asInt());
    AsientoActualCar = int(asiento.asInt());
    AsCtbleCarCDS.SetFiltered(true);
    ApCtbleCarCDS.SetFiltered(true);
    AsCtbleCarCDS.Locate("ASIENTONO", asiento);
    ApCtbleCarCDS.Append();
    try {
        ApCtbleCarCDS["ID_EMPRESA"] = Actual(FichaModuloDatos->EjercicioCDS, "ID_EMPRESA");
        ApCtbleCarCDS["ID_EJERCICIO"] = Actual(FichaModuloDatos->EjercicioCDS, "ID_EJERCICIO");
        ApCtbleCarCDS["ASIENTONO"] = asiento;
        ApCtbleCarCDS["SALDO_DEBE"] = Value(debe);
        ApCtbleCarCDS["SALDO_HABER"] = Value(haber);
        // Concept and document are cut to 80 and 40; a null stays null and does not become empty
        // text.
        ApCtbleCarCDS["CONCEPTO"] =
            concepto.isNull() ? Value() : Value(Recorta(concepto.asString(), 80));
        ApCtbleCarCDS["DOCUMENTO"] =
            documento.isNull() ? Value() : Value(Recorta(documento.asString(), 40));
        ApCtbleCarCDS["ACTIVO"] = Value("N");
        ApCtbleCarCDS["CUENTA_CONTABLE"] = cuenta;
        ApCtbleCarCDS["ID_CENTRO"] = centro;
        ApCtbleCarCDS.Post();
    } catch (...) {
        ApCtbleCarCDS.Cancel();
        throw;
    }
}

// ---------------------------------------------------------------- one stored entry

void TFichaCarteraMD::SeleccionaAsiento(const Value& asiento, const Value& canal,
                                        const Value& ejercicio) {
    Value empresa = Actual(FichaModuloDatos->EmpresaCDS, "ID_EMPRESA");
    asientoAbierto_.clear(); // the server's statement changes under the dataset
    // Tells the server which entry the entry datasets will read. They must be closed before this
    // call and opened after it, as the callers do, or they go on showing the previous entry.
    ConexCartera->AppServer("VerAsiento", {empresa, ejercicio, canal, asiento});
}

// Loads the lines of a stored entry, remembering which one is loaded so that asking for it again
// costs no trip to the server.
void TFichaCarteraMD::AbreAsiento(const Value& asiento, const Value& canal,
                                  const Value& ejercicio) {
    Value empresa = Actual(FichaModuloDatos->EmpresaCDS, "ID_EMPRESA");
    std::vector<Value> clave{empresa, ejercicio, canal, asiento};
    if (ApuntesCDS.Active() && !asientoAbierto_.empty() && asientoAbierto_ == clave) return;
    if (ApuntesCDS.Active()) ApuntesCDS.Close();
    SeleccionaAsiento(asiento, canal, ejercicio);
    ApuntesCDS.Open();
    // Stored only after a successful Open. SeleccionaAsiento has emptied the key, so if Open
    // throws, the next call loads again and does not trust a failed read.
    asientoAbierto_ = std::move(clave);
}

// True when the stored entry has a header, with both datasets left open on it. It does not set
// asientoAbierto_, so a later AbreAsiento reads the lines again even for the same entry.
bool TFichaCarteraMD::BuscaAsiento(const Value& ejercicio, const Value& canal,
                                   const Value& asiento) {
    if (ejercicio.isNull() || canal.isNull() || asiento.isNull()) return false;
    AsientoCDS.Close();
    ApuntesCDS.Close();
    try {
        SeleccionaAsiento(asiento, canal, ejercicio);
        AsientoCDS.Open();
        ApuntesCDS.Open();
        return !AsientoCDS.IsEmpty();
    } catch (const std::exception& e) {
        AsientoCDS.Close();
        ApuntesCDS.Close();
        // A lost connection must not pass for an entry that does not exist, so it goes on to the
        // caller; any other error counts as not found.
        if (EsFalloConexion(e)) throw;
        return false;
    }
}

// ---------------------------------------------------------------- reversals

void TFichaCarteraMD::AnulaAsiento(const Value& ejercicio, const Value& canal, const Value& asiento,
                                   const Value& fecha) {
    AsientoCDS.Close();
    ApuntesCDS.Close();
    SeleccionaAsiento(asiento, canal, ejercicio);
    AsientoCDS.Open();
    ApuntesCDS.Open();
    // The reversal goes to the channel of the stored header; the argument serves only when no
    // header was found.
    const Value canalViejo = AsientoCDS.IsEmpty() ? canal : AsientoCDS["ID_CANAL"].AsValue();
    // The lines are copied to memory, so the stored entry can be closed before the new one is
    // built.
    const std::vector<Linea> lineas = LeeLineas(ApuntesCDS);
    AsientoCDS.Close();
    ApuntesCDS.Close();
    const int nuevo = NuevoAsiento(fecha, canalViejo);
    // Debit and credit change places: a line with 100 on the debit side gets 100 on the credit
    // side of the same account. An entry without lines leaves just the new header.
    for (const Linea& l : lineas)
        NuevoApunte(Value(nuevo), canalViejo, l.centro, l.cuenta, l.haber, l.debe, l.documento,
                    Value(util::CampoAlfanumerico(
                        Value("Anulación de " +
                              (l.concepto.isNull() ? std::string() : l.concepto.asString())),
                        80)));
}

// Adds the reversed lines to the entry `asiento`, which must already have its header. The lines
// come from whatever ApuntesCDS holds, so the caller has to load the entry to reverse first, for
// example with AbreAsiento.
void TFichaCarteraMD::InvierteAsiento(const QString& sujeto, const Value& asiento,
                                      const Value& canal) {
    if (asiento.isNull() || canal.isNull()) {
        MuestraMensaje("Error al Invertir Asiento", QString(), IDI_ERROR);
        data::Abort();
    }
    const int ano = int(Actual(FichaModuloDatos->EjercicioCDS, "ID_EJERCICIO").asInt());
    std::vector<Linea> lineas = LeeLineas(ApuntesCDS);
    // From 2008 on a renewed bill goes to the returned-bills account: 437... becomes 438...
    // in the new entry (the stored entry keeps its account).
    for (Linea& l : lineas) {
        if (ano <= 2007 || l.cuenta.isNull()) continue;
        const std::string c = l.cuenta.asString();
        // Joins 438 and the last seven characters, so the result has ten: "4370000123" becomes
        // "4380000123". An account shorter than seven characters keeps its number.
        if (c.rfind("437", 0) == 0 && c.size() >= 7)
            l.cuenta = Value("438" + c.substr(c.size() - 7));
    }
    const Value concepto =
        Value(util::CampoAlfanumerico(Value("Renovación de Efectos. " + sujeto.toStdString()), 40));
    for (const Linea& l : lineas)
        NuevoApunte(asiento, canal, l.centro, l.cuenta, l.haber, l.debe, l.documento, concepto);
}

namespace {

// A bill reversal: a new entry with the two lines of the bill's amount.
void DosLineas(TFichaCarteraMD& md, const char* prefijo, const Value& canal, const Value& centro,
               double importe, const Value& documento, const Value& debe, const Value& haber,
               const Value& fecha, const Value& concepto, const QString& ref, Value& asiento) {
    // The provisional number goes out through `asiento` before the lines are added, so the caller
    // can put it on the bill; GuardaCartera later changes it for the real one.
    const int nuevo = md.NuevoAsiento(fecha, canal);
    asiento = Value(nuevo);
    const Value texto = Value(std::string(prefijo) + ref.toStdString() + " " +
                              (concepto.isNull() ? std::string() : concepto.asString()));
    // One debit and one credit of the same amount, so the entry balances. An amount of 0 leaves
    // the header alone, since NuevoApunte skips both lines.
    md.NuevoApunte(asiento, canal, centro, debe, importe, 0, documento, texto);
    md.NuevoApunte(asiento, canal, centro, haber, 0, importe, documento, texto);
}

} // namespace

// Debits the remittance account and credits the bank: 500 gives 500 on the debit side of ctaRemesa
// and 500 on the credit side of ctaBanco.
void TFichaCarteraMD::AnulaRemesa(const Value& canal, const Value& centro, double importe,
                                  const Value& documento, const Value& ctaRemesa,
                                  const Value& ctaBanco, const Value& fecha, const Value& concepto,
                                  const QString& ref, Value& asiento) {
    DosLineas(*this, "Remesa del Efecto Anulada ", canal, centro, importe, documento, ctaRemesa,
              ctaBanco, fecha, concepto, ref, asiento);
}

// The mirror of AnulaRemesa: the bank is debited and the remittance account credited. The
// parameters come in that order too, so the two calls are easy to mix up.
void TFichaCarteraMD::AnulaDevolucion(const Value& canal, const Value& centro, double importe,
                                      const Value& documento, const Value& ctaBanco,
                                      const Value& ctaRemesa, const Value& fecha,
                                      const Value& concepto, const QString& ref, Value& asiento) {
    DosLineas(*this, "Devolución del Efecto Anulada ", canal, centro, importe, documento, ctaBanco,
              ctaRemesa, fecha, concepto, ref, asiento);
}

// Takes back a collection: the bill's account is debited again and the bank credited.
void TFichaCarteraMD::AnulaCobro(const Value& canal, const Value& centro, double importe,
                                 const Value& documento, const Value& cuenta, const Value& ctaBanco,
                                 const Value& fecha, const Value& concepto, const QString& ref,
                                 Value& asiento) {
    DosLineas(*this, "Cobro del Efecto Anulado ", canal, centro, importe, documento, cuenta,
              ctaBanco, fecha, concepto, ref, asiento);
}

// Takes back a payment: the money returns to the bank on the debit side and the bill's account is
// credited.
void TFichaCarteraMD::AnulaPago(const Value& canal, const Value& centro, double importe,
                                const Value& documento, const Value& ctaBanco, const Value& cuenta,
                                const Value& fecha, const Value& concepto, const QString& ref,
                                Value& asiento) {
    DosLineas(*this, "Pago del Efecto Anulado ", canal, centro, importe, documento, ctaBanco,
              cuenta, fecha, concepto, ref, asiento);
}

// ---------------------------------------------------------------- texts of a bill

QString TFichaCarteraMD::RefEfecto(ClientDataSet& efectos, bool numerico) const {
    // The payment type comes from the row when the dataset has that field with a value; otherwise
    // its description is looked up by ID_TIPOPAGO.
    Value forma = efectos.FindField("TipoPago") ? efectos["TipoPago"].AsValue() : Value();
    if (forma.isNull() && FichaModuloDatos)
        forma = FichaModuloDatos->FormaPagoCDS.Lookup(
            "ID_TIPOPAGO", efectos["ID_TIPOPAGO"].AsValue(), "DESCRIPCION");
    const std::string desc = forma.isNull() ? std::string() : util::Mayusculas(forma.asString());
    // Compared after Mayusculas and by its first four letters only, so "Recibo" and "RECIBOS" both
    // match. Receipts are named by their number, other bills by class and number joined with a
    // hyphen.
    if (desc.rfind("RECI", 0) == 0) {
        const Value recibo = efectos["RECIBONO"].AsValue();
        return QString::fromStdString("Recibo Nº " + (numerico
                                                          ? util::CampoNumerico(recibo, 5)
                                                          : util::CampoAlfanumerico(recibo, 5)));
    }
    return QString::fromStdString(util::CampoAlfanumerico(efectos["CLASE_EFECTO"].AsValue(), 4) +
                                  "-" +
                                  util::CampoAlfanumerico(efectos["NUMERO_EFECTO"].AsValue(), 15));
}

Value TFichaCarteraMD::DocEfecto(ClientDataSet& efectos) const {
    // The invoice comes before the contract: a bill with both is documented by its invoice, as in
    // "Fra Nº 3/125" for channel 3 and invoice 125. With neither the result is null, which
    // NuevoApunte accepts as a document.
    if (!efectos["ID_FACTURA"].IsNull())
        return Value("Fra Nº " + efectos["ID_CANAL"].AsString() + "/" +
                     efectos["ID_FACTURA"].AsString());
    // FindField comes first because the bill dataset passed in may lack this field.
    if (efectos.FindField("CONTRATO_CVNO") && !efectos["CONTRATO_CVNO"].IsNull())
        return Value("Contrato Nº " + efectos["CONTRATO_CVNO"].AsString());
    return {};
}

// ---------------------------------------------------------------- operations and the save

std::vector<ClientDataSet*> TFichaCarteraMD::propios() const {
    auto* self = const_cast<TFichaCarteraMD*>(this);
    // The datasets Operacion photographs and restores. One that an operation changes must be
    // listed here, or its changes outlive an undo.
    return {&self->AsCtbleCarCDS,     &self->ApCtbleCarCDS, &self->IVARepDiferidoCDS,
            &self->IVASopDiferidoCDS, &self->CarteraCliCDS, &self->CarteraDeuCDS,
            &self->CarteraProCDS,     &self->CarteraAcrCDS};
}

// Runs an operation on the pending data as all or nothing. True means it finished; an EAbort gives
// false with the earlier state back, and any other exception is passed on after the same
// restoring. Nothing is sent to the server here; that is left to GuardaCartera.
bool TFichaCarteraMD::Operacion(const std::function<void()>& operacion) {
    struct Estado {
        ClientDataSet* ds;
        bool activo;
        std::unique_ptr<ClientDataSet::Snapshot> foto;
        bool filtrado;
    };
    std::vector<Estado> antes;
    for (ClientDataSet* ds : propios()) {
        if (ds->Active()) ds->CheckBrowseMode(); // an edit typed earlier is kept
        // Taken after the open edit has been posted, so the snapshot contains it. A closed dataset
        // has no snapshot, only the mark that it was closed.
        antes.push_back(
            {ds, ds->Active(), ds->Active() ? ds->TakeSnapshot() : nullptr, ds->Filtered()});
    }
    // These members go with the rows: the filters and later operations depend on them, so they are
    // put back along with the snapshots.
    const int canal = CanalActualCar, asiento = AsientoActualCar;
    const Value siguiente = ApunteSiguiente;
    const auto rebajas = rebajas_;
    const QStringList anos = EjerciciosAjustados, canales = CanalesAjustados,
                      facturas = FacturasAjustadas;
    auto restaura = [&] {
        for (Estado& e : antes) {
            if (!e.activo) {
                e.ds->Close(); // it held nothing pending before the operation
                continue;
            }
            // A row still being edited or inserted by the interrupted operation is cancelled
            // before the snapshot goes back.
            if (e.ds->State() != data::DataSetState::Browse &&
                e.ds->State() != data::DataSetState::Inactive)
                e.ds->Cancel();
            // The snapshot is restored with the filter off, and the channel and entry are set back
            // before the filter returns, so that it selects by the old values.
            e.ds->SetFiltered(false);
            e.ds->RestoreSnapshot(*e.foto);
            CanalActualCar = canal;
            AsientoActualCar = asiento;
            e.ds->SetFiltered(e.filtrado);
        }
        ApunteSiguiente = siguiente;
        EjerciciosAjustados = anos;
        CanalesAjustados = canales;
        FacturasAjustadas = facturas;
        if (rebajas.size() != rebajas_.size()) {
            rebajas_ = rebajas;
            aplicaRebajas();
        }
    };
    try {
        operacion();
        return true;
    } catch (const data::EAbort&) {
        restaura();
        return false;
    } catch (...) {
        restaura();
        throw;
    }
}

// Sends all pending changes in one save and replaces provisional entry numbers with real ones on
// the way. For example, row 4 holds -1000001; the answer gives that row 5321; lines and bills that
// carry -1000001 are changed to 5321 before they are sent. False means the save did not go through
// and the provisional numbers are back.
bool TFichaCarteraMD::GuardaCartera(QWidget* ventana, const std::vector<ClientDataSet*>& efectos) {
    // The order matters: headers must go first, because their answer supplies the numbers that the
    // bills and lines after them need.
    std::vector<ClientDataSet*> orden{&AsCtbleCarCDS};
    orden.insert(orden.end(), efectos.begin(), efectos.end());
    orden.insert(orden.end(),
                 {&ApCtbleCarCDS, &IVARepDiferidoCDS, &IVASopDiferidoCDS, &TotalLineasCDS});

    // The provisional number each pending header carries, by the row that holds it.
    std::map<std::int32_t, std::int32_t> provisionales;
    if (AsCtbleCarCDS.Active()) {
        AsCtbleCarCDS.CheckBrowseMode();
        // The header numbers are read from the delta because its rows carry the same rowId that
        // the server's answer uses to identify them.
        const proto::Delta d = AsCtbleCarCDS.GetDelta();
        int i = -1;
        for (std::size_t k = 0; k < d.fields.size(); ++k)
            if (d.fields[k].name == "ASIENTONO") i = int(k);
        // Only inserted headers with a provisional number are noted; changes to stored entries
        // already have their real one.
        for (const proto::DeltaRow& r : d.rows)
            if (r.kind == proto::UpdateKind::Insert && i >= 0 &&
                std::size_t(i) < r.newValues.size() && r.newValues[std::size_t(i)] &&
                !r.newValues[std::size_t(i)]->isNull() &&
                r.newValues[std::size_t(i)]->asInt() < kUltimoProvisional)
                provisionales[r.rowId] = std::int32_t(r.newValues[std::size_t(i)]->asInt());
    }
    std::map<std::int32_t, std::int32_t> reales; // provisional -> the database's number

    // Writes the real numbers into the rows still to be sent, noting what each held, so
    // that a save rolled back gives them back their provisional numbers.
    struct Antes {
        ClientDataSet* ds;
        data::Bookmark fila;
        std::vector<std::pair<data::Field*, Value>> valores;
    };
    std::vector<Antes> antes;
    auto cambia = [&](ClientDataSet& ds, const data::Bookmark& b,
                      const std::vector<std::pair<data::Field*, Value>>& valores) {
        const bool filtrado = ds.Filtered();
        // The row may be hidden by the current filter, so it is reached with the filter off, and
        // the filter goes back to what it was after posting.
        ds.SetFiltered(false);
        ds.GotoBookmark(b);
        ds.Edit();
        for (const auto& [f, v] : valores)
            f->SetValue(v);
        ds.Post();
        ds.SetFiltered(filtrado);
    };
    auto renumera = [&](ClientDataSet& ds, std::initializer_list<const char*> campos) {
        if (!ds.Active() || reales.empty()) return;
        std::vector<data::Field*> fs;
        // Fields the dataset does not have are passed over, so the same list of names serves
        // different bill datasets.
        for (const char* c : campos)
            if (data::Field* f = ds.FindField(c)) fs.push_back(f);
        if (fs.empty()) return;
        const bool filtrado = ds.Filtered();
        ds.SetFiltered(false);
        std::vector<data::Bookmark> filas;
        // First pass: only collects bookmarks. Rows are edited in a second pass, so that posting
        // cannot disturb the positions this loop counts on.
        for (int p = 0; p < int(ds.VisibleRows().size()); ++p)
            for (data::Field* f : fs) {
                const Value v = ds.ValueAt(p, *f);
                if (!v.isNull() && v.asInt() < kUltimoProvisional &&
                    reales.count(std::int32_t(v.asInt()))) {
                    // Positions here start at 0 and record numbers at 1.
                    ds.SetRecNo(p + 1);
                    filas.push_back(ds.GetBookmark());
                    // One match is enough: a row with provisional numbers in both fields is noted
                    // once, and the second pass changes both.
                    break;
                }
            }
        ds.SetFiltered(filtrado);
        for (const data::Bookmark& b : filas) {
            ds.SetFiltered(false);
            ds.GotoBookmark(b);
            Antes a{&ds, b, {}};
            std::vector<std::pair<data::Field*, Value>> nuevos;
            for (data::Field* f : fs) {
                const Value v = f->AsValue();
                if (v.isNull()) continue;
                auto it = reales.find(std::int32_t(v.asInt()));
                // A field with an ordinary number, or with a provisional one the server has not
                // answered for, keeps its value.
                if (it == reales.end()) continue;
                a.valores.emplace_back(f, v);
                nuevos.emplace_back(f, Value(it->second));
            }
            ds.SetFiltered(filtrado);
            cambia(ds, b, nuevos);
            // Noted once the change has been posted, with the old values, for the way back below.
            antes.push_back(std::move(a));
        }
    };
    auto alEnviar = [&](ClientDataSet& ds, const proto::ApplyUpdatesReply& r) {
        // Called for the datasets as they are sent; only the headers' answer brings new entry
        // numbers.
        if (&ds != &AsCtbleCarCDS) return;
        for (const proto::RefreshedRow& rr : r.refreshed) {
            auto p = provisionales.find(rr.rowId);
            if (p == provisionales.end()) continue;
            for (const auto& nv : rr.values)
                if (nv.name == "ASIENTONO" && !nv.value.isNull())
                    reales[p->second] = std::int32_t(nv.value.asInt());
        }
        renumera(ApCtbleCarCDS, {"ASIENTONO"});
        // A bill can point to two entries, so both of its fields are checked.
        for (ClientDataSet* e : efectos)
            renumera(*e, {"ASIENTONO", "ASIENTODIF"});
    };
    if (!FichaModuloDatos->GuardaCambios(ventana, orden, false, {}, alEnviar)) {
        // Goes back in reverse order, returning each row's earlier values. Lines and bills then
        // match the pending headers again and the save can be repeated.
        for (auto it = antes.rbegin(); it != antes.rend(); ++it)
            cambia(*it->ds, it->fila, it->valores);
        return false;
    }
    // Saved: the headers took their numbers from the answer; the filters follow them.
    if (auto it = reales.find(AsientoActualCar); it != reales.end()) {
        AsCtbleCarCDS.SetFiltered(false);
        ApCtbleCarCDS.SetFiltered(false);
        // Changed while both filters are off; when they return they select the entry under its
        // real number, not the provisional one that no longer exists.
        AsientoActualCar = it->second;
        AsCtbleCarCDS.SetFiltered(true);
        ApCtbleCarCDS.SetFiltered(true);
    }
    // The pending adjustments are now stored, so they are forgotten here and cannot be applied
    // again to later data.
    rebajas_.clear();
    TotalLineasCDS.Close();
    IVARepDiferidoCDS.Close();
    IVASopDiferidoCDS.Close();
    // What was read for the run is stale now: the next one reads again.
    facturasLeidas_.clear();
    facturasSopLeidas_.clear();
    return true;
}

// Throws away the pending headers and lines and what was gathered for the run. It does not touch
// the bill datasets; their pending changes are the caller's to undo.
void TFichaCarteraMD::DeshaceCartera() {
    for (ClientDataSet* ds : {&AsCtbleCarCDS, &ApCtbleCarCDS})
        if (ds->Active()) {
            // The row being edited is dropped first, then the changes already posted but not sent.
            if (ds->State() != data::DataSetState::Browse) ds->Cancel();
            ds->CancelUpdates();
        }
    IVARepDiferidoCDS.Close();
    IVASopDiferidoCDS.Close();
    TotalLineasCDS.Close();
    rebajas_.clear();
    facturasLeidas_.clear();
    facturasSopLeidas_.clear();
    EjerciciosAjustados.clear();
    CanalesAjustados.clear();
    FacturasAjustadas.clear();
}

} // namespace valmo
