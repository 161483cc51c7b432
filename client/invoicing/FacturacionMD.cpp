// The invoice store's datasets and rules (TFichaFacturacionMD): providers, lookups and
// calculated totals, defaults of new rows, the detail and list filters, and the
// operations that hand an invoice to the engine (FacturacionMDCalculo) and write back
// what it computed.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/invoicing/FacturacionMDCalculo.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/Fechas.h"

#include <QDate>

#include <algorithm>

namespace valmo {

using data::ClientDataSet;
using data::FieldKind;
using data::FieldType;
namespace fa = facturacion;

namespace {

// The four kinds: the datasets and names of each.
struct Clase {
    // One row of this table lets the same code serve all four kinds. The pointers lead to datasets
    // that live in the two modules and the texts are literals, so a copy of the row stays usable
    // after the table is gone.
    fa::Clase clase;
    ClientDataSet *cab, *lin, *iva, *plazo;
    const char* sujeto;     // party key field
    const char* nombre;     // lookup of the party's name
    ClientDataSet* sujetos; // the central party dataset
    const char* prCab;
    const char* prLin;
    const char* prIva;
    const char* prPlazo;
};

// Built afresh on each call. FichaModuloDatos must exist, since the party datasets are taken from
// it.
std::vector<Clase> Clases(TFichaFacturacionMD& m) {
    auto& md = *FichaModuloDatos;
    return {
        {fa::Clase::Cliente, &m.FraCliCDS, &m.ConceptoFraCliCDS, &m.IVA_FraCliCDS, &m.FPagoCliCDS,
         "ID_CLIENTE", "NombreCliente", &md.ClienteCDS, "prFraCliente", "prConceptosFraCli",
         "prIVA_FRACLI", "prFPagoCli"},
        {fa::Clase::Deudor, &m.FraDeudorCDS, &m.ConceptoFraDeudorCDS, &m.IVA_FraDeuCDS,
         &m.FPagoDeuCDS, "ID_DEUDOR", "NombreDeudor", &md.DeudorCDS, "prFraDeudor",
         "prConceptosFraDeudor", "prIVA_FRADEU", "prFPagoDeu"},
        {fa::Clase::Proveedor, &m.FraProCDS, &m.ConceptoFraProCDS, &m.IVA_FraProCDS, &m.FPagoProCDS,
         "ID_PROVEEDOR", "NombrePro", &md.ProveedorCDS, "prFraPro", "prConceptosFraPro",
         "prIVA_FRAPRO", "prFPagoPro"},
        {fa::Clase::Acreedor, &m.FraAcreCDS, &m.ConceptoFraAcreCDS, &m.IVA_FraAcrCDS,
         &m.FPagoAcrCDS, "ID_ACREEDOR", "NombreAcr", &md.AcreedorCDS, "prFraAcre",
         "prConceptosFraAcre", "prIVA_FRAACR", "prFPagoAcr"},
    };
}

// The working date is the day selected in the calendar, not the system's, so new invoices and
// entries are dated on the day the user is working on.
DateTime Hoy() {
    const QDate d = FechaSeleccionadaCalendario();
    DateTime r;
    r.year = d.year();
    r.month = d.month();
    r.day = d.day();
    return r;
}

// A new header carries -3 until the database numbers it. The change rules ask this first, so they
// do nothing while the defaults of a new row are being filled in.
bool Guardada(ClientDataSet& cab) {
    const Value v = cab["ID_FACTURA"].AsValue();
    return !v.isNull() && v.asInt() != -3;
}

// Null equals nothing, not even another null. The detail filters depend on this: with no current
// invoice or entry they show no rows.
bool Igual(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return false;
    return a.asInt() == b.asInt();
}

// Within a range, both ends included. A null bound is no bound (the filter dialog stores
// a contract typed as 0 as null); a row without a value (an invoice without a contract)
// lies below every value, so it passes only a range without a lower bound.
bool EnRango(const Value& v, const Value& desde, const Value& hasta) {
    if (v.isNull()) return desde.isNull();
    // If either side is a date both are compared as dates, otherwise as numbers. The ends are
    // tested by negation, so in a range from 5 to 10 both 5 and 10 pass.
    auto menor = [](const Value& a, const Value& b) {
        if (a.type() == ValueType::DateTime || b.type() == ValueType::DateTime)
            return a.asDateTime() < b.asDateTime();
        return a.asDouble() < b.asDouble();
    };
    return (desde.isNull() || !menor(v, desde)) && (hasta.isNull() || !menor(hasta, v));
}

// Set while the store writes rows it computed itself: the entry header the database made
// for a new invoice, and the instalments the engine made. The rules meant for rows a
// user adds or edits stay quiet meanwhile.
bool reflejandoAsiento = false;
// Read by the OnChange rules of the instalments. Their OnValidate rules do not look at it, so they
// also apply to rows the engine made.
bool escribiendoPlazos = false;
struct Marca {
    // The destructor lowers the flag on every way out, exceptions included. It sets false and not
    // the earlier value, so two marks on the same flag must not be nested.
    bool& b;
    explicit Marca(bool& x) : b(x) { b = true; }
    ~Marca() { b = false; }
};

// Goes through a day number, so months and leap years come out right: 31 January 2023 plus 30 days
// is 2 March 2023. The time of day is not carried over.
DateTime MasDias(const DateTime& x, int dias) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(DaysFromCivil(x.year, x.month, x.day) + dias, y, m, d);
    return DateTime{y, m, d};
}

// The dates of instalments the engine made, as their rules leave them: an issue date
// outside the year is put into it (the due dates move with it), and the due date of a
// direct-payment form, booked on that date, too. A due date that then falls before its
// issue date is refused.
std::optional<fa::Rechazo> CorrigeFechasPlazos(fa::Factura& f, const fa::Entorno& e) {
    // Instalments that were not regenerated are left as they are, and so are all of them when
    // there is no current fiscal year to check against.
    if (!f.plazosNuevos || f.plazos.empty()) return std::nullopt;
    const util::Ejercicio ej = FichaModuloDatos->EjercicioActual();
    if (ej.idEjercicio == 0) return std::nullopt;
    // The first instalment's issue date stands for all of them: if it is corrected, each gets the
    // same new date.
    const DateTime emision = f.plazos.front().fecha;
    if (auto c = util::CorrigeFechaEjercicio(Value(emision), ej)) {
        // If 30 December is corrected to 1 January, desplaza is 2 and a due date of 29 January
        // becomes 31 January, so the days between issue and payment are kept.
        const long desplaza = DaysFromCivil(c->year, c->month, c->day) -
                              DaysFromCivil(emision.year, emision.month, emision.day);
        for (fa::Plazo& p : f.plazos) {
            p.fecha = *c;
            p.vencimiento = MasDias(p.vencimiento, int(desplaza));
        }
    }
    for (fa::Plazo& p : f.plazos) {
        // Instalments with an unknown form, or one that is not a direct payment, skip both the due
        // date correction and the check after it.
        auto forma = e.formas.find(p.idTipoPago);
        if (forma == e.formas.end() || !forma->second.pagoDirecto) continue;
        if (auto c = util::CorrigeFechaAsiento(Value(p.vencimiento), ej)) p.vencimiento = *c;
        // Checked after both corrections, because moving the due date into the year may carry it
        // back past the issue date.
        if (p.vencimiento < p.fecha)
            return fa::Rechazo{"La Fecha de Vencimiento debe ser posterior o igual a la Fecha de "
                               "Emisión",
                               "VALMO"};
    }
    return std::nullopt;
}

bool EnLista(const std::vector<std::string>& l, const Value& v) {
    // The list holds numbers as text, so 3 matches "3" but not "03". A null value is compared as
    // an empty text.
    const std::string t = v.isNull() ? std::string() : std::to_string(v.asInt());
    return std::find(l.begin(), l.end(), t) != l.end();
}

// Keeps a missing value apart from an empty text, a difference that the AsString calls used
// elsewhere do not show.
std::optional<std::string> Texto(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asString();
}

// The party's liability an issued invoice's amounts follow (IVAS_N, REQS_N, ISP), read
// from the header on which its dataset stands, as the engine reads it.
fa::Cabecera Sujecion(ClientDataSet& cab, fa::Clase c) {
    // A closed or empty header gives no liability at all. ISP is read only on client invoices.
    fa::Cabecera h;
    h.clase = c;
    const bool hay = cab.Active() && !cab.IsEmpty();
    h.sujetoIva = hay && cab["IVAS_N"].AsString() == "S";
    h.sujetoRecargo = hay && cab["REQS_N"].AsString() == "S";
    h.isp = hay && c == fa::Clase::Cliente && cab["ISP"].AsString() == "S";
    return h;
}

// The order a dataset takes each time it opens (before the rules that wait for its fields).
void OrdenAlAbrir(ClientDataSet& ds, const char* orden) {
    // The earlier handler is kept and called after the order is set, so handlers installed before
    // this call still run. The lambda stores the pointer and not a copy of the text, so orden must
    // be a literal.
    auto antes = ds.AfterOpen;
    ds.AfterOpen = [antes, orden](ClientDataSet& d) {
        d.SetIndexFieldNames(orden);
        if (antes) antes(d);
    };
}

// Reads only the fields that the kind has: the surcharge on issued invoices, the second
// withholding and its base on received ones.
fa::Totales Totales(ClientDataSet& cab, fa::Clase c) {
    fa::Cabecera h;
    h.clase = c;
    h.base = cab["BASE_IMPONIBLE"].AsFloat();
    h.cuotaIva = cab["CUOTA_IVA"].AsFloat();
    h.totalLineas = cab["TOTAL_LINEAS"].AsFloat();
    h.cuotaIrpf = cab["CuotaIRPF"].AsFloat();
    if (fa::Emitida(c)) {
        h.recargo = cab["R_EQUIVALENCIA"].AsFloat();
    } else {
        h.baseIrpf = cab["BASE_IRPF"].AsFloat();
        h.cuotaIrpf2 = cab["CuotaIRPF2"].AsFloat();
    }
    return fa::CalculaTotales(h);
}

} // namespace

void TFichaFacturacionMD::FichaFacturacionMDCreate() {
    // Fields and handlers are added to the datasets below, and some handlers wrap earlier ones, so
    // a second run would add them twice.
    if (creado_) return;
    creado_ = true;
    auto& md = *FichaModuloDatos;
    FiltroModo = -1;

    // Ties a dataset to the current fiscal year by company and year, so its rows follow
    // EjercicioCDS.
    auto delAno = [&](ClientDataSet& ds, const char* proveedor) {
        ds.ProviderName = proveedor;
        ds.SetMasterSource(&md.EjercicioCDS, "ID_EMPRESA;ID_EJERCICIO", "ID_EMPRESA;ID_EJERCICIO");
    };
    for (const Clase& k : Clases(*this)) {
        ClientDataSet& cab = *k.cab;
        const fa::Clase clase = k.clase;
        const bool emitida = fa::Emitida(clase);
        delAno(cab, k.prCab);
        delAno(*k.lin, k.prLin);
        delAno(*k.iva, k.prIva);
        delAno(*k.plazo, k.prPlazo);

        // The payment form's figures follow the header's ID_TIPOPAGO. NumPagos later limits how
        // many instalments may be added by hand, and FormaPago is the text that the report filter
        // searches.
        cab.AddLookupField("NumPagos", FieldType::Integer, 0, "ID_TIPOPAGO", md.FormaPagoCDS,
                           "ID_TIPOPAGO", "NUM_PAGOS");
        cab.AddLookupField("Intervalo", FieldType::Integer, 0, "ID_TIPOPAGO", md.FormaPagoCDS,
                           "ID_TIPOPAGO", "INTERVALO_PRIMERPAGO");
        cab.AddLookupField("Periodicidad", FieldType::Integer, 0, "ID_TIPOPAGO", md.FormaPagoCDS,
                           "ID_TIPOPAGO", "PERIODICIDAD");
        cab.AddLookupField("FormaPago", FieldType::String, 60, "ID_TIPOPAGO", md.FormaPagoCDS,
                           "ID_TIPOPAGO", "DESCRIPCION");
        cab.AddLookupField("CtaSujeto", FieldType::String, 10, k.sujeto, *k.sujetos, k.sujeto,
                           "CUENTA_CONTABLE");
        cab.AddLookupField(k.nombre, FieldType::String, 40, k.sujeto, *k.sujetos, k.sujeto,
                           "NOMBRE");
        // A percentage despite its name: the list filter divides it by 100. The amounts withheld
        // are the calculated fields added further on.
        cab.AddLookupField("CuotaIRPF", FieldType::Float, 0, "ID_IRPF", md.IRPFCDS, "ID_IRPF",
                           "VALOR_IRPF");
        cab.AddLookupField("CtaIRPF", FieldType::String, 10, "ID_IRPF", md.IRPFCDS, "ID_IRPF",
                           "CUENTA_CONTABLE");
        cab.AddLookupField("NombreCentro", FieldType::String, 40, "ID_CENTRO", md.CentroCDS,
                           "ID_CENTRO", "TITULO");
        if (emitida) {
            cab.AddLookupField("IVAS_N", FieldType::String, 1, k.sujeto, *k.sujetos, k.sujeto,
                               "IVA");
            cab.AddLookupField("REQS_N", FieldType::String, 1, k.sujeto, *k.sujetos, k.sujeto,
                               "REG_EQUIVALENCIA");
            // The names differ by kind: issued invoices have TotalIRPF, received ones Total_IRPF
            // with its two parts. Code that serves both has to choose by Emitida.
            cab.AddField("TotalIRPF", FieldType::Float, 0, FieldKind::Calculated);
            cab.AddField("ImporteEuros", FieldType::Float, 0, FieldKind::Calculated);
            cab.AddField("TipoEmpresa", FieldType::String, 15, FieldKind::Calculated);
        } else {
            cab.AddLookupField("CuotaIRPF2", FieldType::Float, 0, "ID_IRPF2", md.IRPFCDS, "ID_IRPF",
                               "VALOR_IRPF");
            cab.AddLookupField("CtaIRPF2", FieldType::String, 10, "ID_IRPF2", md.IRPFCDS, "ID_IRPF",
                               "CUENTA_CONTABLE");
            cab.AddField("Total_IRPF1", FieldType::Float, 0, FieldKind::Calculated);
            cab.AddField("Total_IRPF2", FieldType::Float, 0, FieldKind::Calculated);
            cab.AddField("Total_IRPF", FieldType::Float, 0, FieldKind::Calculated);
        }
        if (clase == fa::Clase::Cliente) {
            cab.AddLookupField("CtaSujetoAnticipo", FieldType::String, 10, "ID_CLIENTE",
                               md.ClienteCDS, "ID_CLIENTE", "CTA_ANTICIPO");
            cab.AddLookupField("CtaSujetoAnticipoZ", FieldType::String, 10, "ID_CLIENTE",
                               md.ClienteCDS, "ID_CLIENTE", "CTA_ANTICIPOZ");
        }
        cab.AddField("TotalFactura", FieldType::Float, 0, FieldKind::Calculated);
        cab.AddField("SaldoPendiente", FieldType::Float, 0, FieldKind::Calculated);
        // Totals come from the engine's own calculation, so the lists and the engine use one
        // formula. Only fields that were added for the kind may be set here.
        cab.OnCalcFields = [clase](ClientDataSet& d) {
            const fa::Totales t = Totales(d, clase);
            d["TotalFactura"].SetAsFloat(t.total);
            d["SaldoPendiente"].SetAsFloat(t.pendiente);
            if (fa::Emitida(clase)) {
                d["TotalIRPF"].SetAsFloat(t.totalIrpf);
                const bool pesetas = FichaModuloDatos && FichaModuloDatos->EjercicioCDS.Active() &&
                                     FichaModuloDatos->EjercicioCDS["ID_MONEDA"].AsInteger() == 0;
                d["ImporteEuros"].SetAsFloat(
                    clase == fa::Clase::Deudor && !pesetas ? t.total * 166.386 : t.total / 166.386);
                // Null, -2 and -1 each have their own text; any other number, 0 included, counts
                // as "PROMOTORA".
                const Value p = d["ID_PROMOCION"].AsValue();
                d["TipoEmpresa"].SetAsString(p.isNull()        ? "Sin Determinar"
                                             : p.asInt() == -2 ? "OTRAS"
                                             : p.asInt() == -1 ? "INMOBILIARIA"
                                                               : "PROMOTORA");
            } else {
                d["Total_IRPF1"].SetAsFloat(t.irpf1);
                d["Total_IRPF2"].SetAsFloat(t.irpf2);
                d["Total_IRPF"].SetAsFloat(t.irpf);
            }
        };

        // New header: defaults, then stored at once so that the database numbers it and
        // makes its entry.
        cab.OnNewRecord = [this, clase, k](ClientDataSet& d) {
            auto& m = *FichaModuloDatos;
            d["ID_CANAL"] = Value(CanalFactura);
            // Set ahead of the date, the party and the payment form. With -3 in place Guardada is
            // false, so the change rules of those fields do not try to make instalments for an
            // invoice that has no number yet.
            d["ID_FACTURA"] = Value(-3);
            d["FECHA"] = Value(Hoy());
            d["ID_CENTRO"] = Value(0);
            d[k.sujeto] = Value(1);
            d["ACTIVO"] = Value("S");
            d["BASE_IMPONIBLE"] = Value(0.0);
            d["CUOTA_IVA"] = Value(0.0);
            d["TOTAL_LINEAS"] = Value(0.0);
            d["ID_IRPF"] = Value(1);
            // Used twice below: as CRITERIO_CAJA on received invoices and as the starting
            // IVA_DIFERIDO on client ones. It is "N" when the company dataset is closed.
            const Value caja =
                m.EmpresaCDS.Active() ? m.EmpresaCDS["CRITERIO_CAJA"].AsValue() : Value("N");
            const Value moneda =
                m.EjercicioCDS.Active() ? m.EjercicioCDS["ID_MONEDA"].AsValue() : Value();
            if (fa::Emitida(clase)) {
                d["ID_TIPOPAGO"] = Value(2);
                d["R_EQUIVALENCIA"] = Value(0.0);
                d["ID_PROMOCION"] = Value(-2);
            } else {
                // A received invoice starts with party 1, so it proposes that party's payment
                // form. Form 2 stands in when the party has none or the list is closed.
                const Value forma = k.sujetos->Active()
                                        ? k.sujetos->Lookup(k.sujeto, Value(1), "ID_TIPOPAGO")
                                        : Value();
                d["ID_TIPOPAGO"] = forma.isNull() ? Value(2) : forma;
                d["FECHA_SFRA"] = Value(Hoy());
                d["ID_IRPF2"] = Value(1);
                d["BASE_IRPF"] = Value(0.0);
                d["NUM_SFRA"] = Value("??");
                d["CRITERIO_CAJA"] = caja;
            }
            if (clase == fa::Clase::Cliente) {
                d["ANTICIPADO"] = Value("N");
                d["IVA_DIFERIDO"] = caja;
                d["IVA_DIFERIDO_ENTERO"] = Value("N");
                if (m.ClienteCDS.Active() && !m.ClienteCDS.IsEmpty())
                    d["ENVIO_CORREO"] = m.ClienteCDS["ENVIO_FACTURA_CORREO"].AsValue();
                d["CA_REVISADO"] = Value("N");
                d["RECTIFICATIVA"] = Value(0);
            }
            if (clase == fa::Clase::Cliente || clase == fa::Clase::Proveedor)
                d["ID_MONEDA"] = moneda;
        };
        cab.AfterInsert = [this](ClientDataSet& d) {
            // If storing fails there is no numbered entry to mirror, so nothing is added to the
            // entry headers.
            if (!FichaModuloDatos->GrabaCambios(d)) return;
            // The entry header the database made for it joins the open entry headers as
            // stored, without reading the year again.
            if (!AsCtbleFraCDS.Active() || d["ASIENTONO"].IsNull()) return;
            // The entry number was given by the database and read back into the header by the save
            // above.
            const std::vector<Value> clave{d["ID_CANAL"].AsValue(), d["ASIENTONO"].AsValue()};
            // The header may already be among the open ones; a second copy must not be added.
            if (!AsCtbleFraCDS.Lookup("ID_CANAL;ASIENTONO", clave, "ASIENTONO").isNull()) return;
            const data::Bookmark donde = AsCtbleFraCDS.GetBookmark();
            // The row already exists in the database. Logged as a change, it would be sent there
            // again as an insert, so logging is off while it is written and then put back as it
            // was.
            const bool registra = AsCtbleFraCDS.LogChanges;
            AsCtbleFraCDS.LogChanges = false;
            // Without this mark the dataset's own AfterInsert would save the row as a new entry,
            // and OnNewRecord would fill it with the defaults of an entry added by hand.
            Marca refleja(reflejandoAsiento);
            AsCtbleFraCDS.Append();
            AsCtbleFraCDS["ID_EMPRESA"] = d["ID_EMPRESA"].AsValue();
            AsCtbleFraCDS["ID_EJERCICIO"] = d["ID_EJERCICIO"].AsValue();
            AsCtbleFraCDS["ID_CANAL"] = clave[0];
            AsCtbleFraCDS["ASIENTONO"] = clave[1];
            AsCtbleFraCDS["SALDO"] = Value(0.0);
            AsCtbleFraCDS["ACTIVO"] = Value("N");
            AsCtbleFraCDS["FECHA"] = d["FECHA"].AsValue();
            AsCtbleFraCDS["MODULO"] = Value("F");
            AsCtbleFraCDS.Post();
            AsCtbleFraCDS.LogChanges = registra;
            // The user's place among the entry headers is restored, provided that row is still
            // there.
            if (AsCtbleFraCDS.BookmarkValid(donde)) AsCtbleFraCDS.GotoBookmark(donde);
        };
        // List filter, by mode.
        cab.OnFilterRecord = [this, clase, k](ClientDataSet& d, bool& acepta) {
            const bool emitida = fa::Emitida(clase);
            const Value canal = d["ID_CANAL"].AsValue();
            // The mode decides how each header dataset filters. -1 shows the working channel, 1
            // and 2 run the full report filter on one side, 4 and 5 narrow the issued invoices by
            // number or by date, and any other value shows every channel.
            switch (FiltroModo) {
            case -1:
                acepta = canal.asInt() == CanalFactura;
                return;
            case 1:
            case 2:
                // Mode 2 filters issued invoices and mode 1 received ones. In mode 2 a supplier
                // invoice gives true != false and is accepted untouched, while a client invoice
                // goes on to the report filter.
                if ((FiltroModo == 2) != emitida) {
                    acepta = true;
                    return;
                }
                break;
            case 4:
                acepta = !emitida || (EnRango(d["ID_FACTURA"].AsValue(), FiltroFacturaDesde,
                                              FiltroFacturaHasta) &&
                                      canal.asInt() == CanalFactura);
                return;
            case 5:
                acepta = !emitida ||
                         (EnRango(d["FECHA"].AsValue(), FiltroFechaDesde, FiltroFechaHasta) &&
                          canal.asInt() == CanalFactura);
                return;
            default:
                acepta = true;
                return;
            }
            // Report filter.
            acepta = false;
            // From here on acepta is false and each failed test just returns, so an invoice has to
            // pass them all.
            if (!EnLista(FiltroCanales, canal)) return;
            if (!EnLista(FiltroCentros, d["ID_CENTRO"].AsValue())) return;
            if (!EnRango(d["ID_FACTURA"].AsValue(), FiltroFacturaDesde, FiltroFacturaHasta)) return;
            if (!EnRango(d[k.sujeto].AsValue(), FiltroSujetoDesde, FiltroSujetoHasta)) return;
            if (!EnRango(d["FECHA"].AsValue(), FiltroFechaDesde, FiltroFechaHasta)) return;
            if (!emitida &&
                !EnRango(d["FECHA_SFRA"].AsValue(), FiltroFechaSFraDesde, FiltroFechaSFraHasta))
                return;
            // Matches part of the form's description, with upper and lower case kept apart. A null
            // filter skips the test.
            if (!FiltroFormaPago.isNull() &&
                d["FormaPago"].AsString().find(FiltroFormaPago.asString()) == std::string::npos)
                return;
            if (emitida) {
                if (!EnRango(d["ID_PROMOCION"].AsValue(), FiltroPromocionDesde,
                             FiltroPromocionHasta))
                    return;
                if (!EnRango(d["CONTRATO_CVNO"].AsValue(), FiltroContratoDesde,
                             FiltroContratoHasta))
                    return;
            }
            const double base = d["BASE_IMPONIBLE"].AsFloat();
            const double total =
                emitida ? base + d["CUOTA_IVA"].AsFloat() + d["R_EQUIVALENCIA"].AsFloat() -
                              base * d["CuotaIRPF"].AsFloat() / 100
                        : base + d["CUOTA_IVA"].AsFloat() -
                              d["BASE_IRPF"].AsFloat() * d["CuotaIRPF"].AsFloat() / 100;
            if (!EnRango(Value(total), FiltroTotalDesde, FiltroTotalHasta)) return;
            if (!FiltroFormaPago.isNull() && FiltroFormaPago.asString() == "Reposición") {
                const bool sin = d["TOTAL_LINEAS"].IsNull() || d["TOTAL_LINEAS"].AsFloat() == 0;
                if (sin != FiltroSinFormasPago) return;
            }
            acepta = true;
        };
        // On from the start: with FiltroModo at -1 the lists open with the working channel only.
        cab.SetFiltered(true);

        // Detail filters: one invoice of the working channel, its rows found by number.
        for (ClientDataSet* det : {k.lin, k.iva, k.plazo}) {
            // The handler reads FacturaActual and CanalFactura at the moment of filtering. After
            // changing either, the filter has to be applied again with SetFiltered(true), as
            // EstablecePagos does for the instalments.
            det->OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
                acepta = Igual(d["ID_FACTURA"].AsValue(), FacturaActual) &&
                         d["ID_CANAL"].AsInteger() == CanalFactura;
            };
            // A function and not a value, so the key is the invoice that is current when the
            // filter runs.
            det->SetFilterKey("ID_FACTURA", [this] { return std::vector<Value>{FacturaActual}; });
        }

        // What the invoice windows show of a VAT row: the rate and the amounts.
        k.iva->AddLookupField("TipoIVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA", "IVA");
        k.iva->AddField("Ca_CuotaIVA", FieldType::Float, 0, FieldKind::Calculated);
        if (fa::Emitida(clase)) {
            k.iva->AddField("TipoREQ", FieldType::Float, 0, FieldKind::Calculated);
            k.iva->AddField("Ca_CuotaRE", FieldType::Float, 0, FieldKind::Calculated);
        }
        // An issued invoice's quotas follow the party's liability on its header; the
        // surcharge percentage is the one the row was made with (ID_REQ).
        k.iva->OnCalcFields = [clase, cabp = k.cab](ClientDataSet& d) {
            // The liability comes from the header row that is current, so the header must stand on
            // the invoice whose VAT rows are shown.
            const double base = d["BASE_IMPONIBLE"].AsFloat();
            const double tipo = d["TipoIVA"].AsFloat();
            // Received invoices have no surcharge fields, so the handler must stop before it
            // touches them.
            if (!fa::Emitida(clase)) {
                d["Ca_CuotaIVA"].SetAsFloat(fa::Redondea(base * tipo / 100));
                return;
            }
            const double req = d["ID_REQ"].AsFloat();
            d["TipoREQ"].SetAsFloat(req);
            const fa::CuotasEmitida c =
                fa::CalculaCuotasEmitida(Sujecion(*cabp, clase), base, tipo, req);
            d["Ca_CuotaIVA"].SetAsFloat(c.iva);
            d["Ca_CuotaRE"].SetAsFloat(c.recargo);
        };
        k.lin->AddLookupField("TipoIVA", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA", "IVA");
        k.lin->AddLookupField("EnlaceCentro", FieldType::Integer, 0, "ID_CENTRO", md.CentroCDS,
                              "ID_CENTRO", "ID_CENTRO");
        k.lin->AddLookupField("Lu_DescripcionCta", FieldType::String, 100, "CUENTA_CONTABLE",
                              md.PGCCDS, "CUENTA_CONTABLE", "DESCRIPCION");
        k.lin->AddField("CuotaIVA", FieldType::Float, 0, FieldKind::Calculated);
        if (emitida) {
            // The percentage the VAT table holds now. A VAT row instead shows the one saved with
            // it in ID_REQ, so the two may differ on an old invoice after the table changes.
            k.lin->AddLookupField("TipoREQ", FieldType::Float, 0, "ID_IVA", md.IVACDS, "ID_IVA",
                                  "REQ");
            k.lin->AddField("CuotaREQ", FieldType::Float, 0, FieldKind::Calculated);
            k.lin->AddField("ImporteLinea", FieldType::Float, 0, FieldKind::Calculated);
        }
        // What a line charges: the printed invoice's "Cuota IVA" and "Importe".
        k.lin->OnCalcFields = [clase, cabp = k.cab](ClientDataSet& d) {
            const double base = d["BASE_IMPONIBLE"].AsFloat();
            const double tipo = d["TipoIVA"].AsFloat();
            if (!fa::Emitida(clase)) {
                d["CuotaIVA"].SetAsFloat(fa::Redondea(base * tipo / 100));
                return;
            }
            const fa::CuotasEmitida c = fa::CalculaCuotasEmitida(Sujecion(*cabp, clase), base, tipo,
                                                                 d["TipoREQ"].AsFloat());
            d["CuotaIVA"].SetAsFloat(c.iva);
            d["CuotaREQ"].SetAsFloat(c.recargo);
            // Quotas of 21 and 5.2 on a base of 100 give a line amount of 126.2.
            d["ImporteLinea"].SetAsFloat(fa::Redondea(base + c.iva + c.recargo));
        };
        if (emitida)
            cab.AddLookupField("DescripcionPromocion", FieldType::String,
                               clase == fa::Clase::Cliente ? 80 : 40, "ID_PROMOCION",
                               FraPromocionCDS, "ID_PROMOCION", "NOMBRE");
        // A rent invoice's periodicity, from its contract.
        if (clase == fa::Clase::Cliente)
            cab.AddLookupField("LuPeriodicidad", FieldType::String, 15,
                               "CONTRATO_CVNO;ID_PROMOCION", FraContratoCDS,
                               "CONTRATO_CVNO;ID_PROMOCION", "PERIODICIDAD");

        // New VAT row and instalment: the invoice and channel of the header.
        k.iva->OnNewRecord = [k](ClientDataSet& d) {
            d["BASE_IMPONIBLE"] = Value(0.0);
            d["ID_FACTURA"] = (*k.cab)["ID_FACTURA"].AsValue();
            d["ID_CANAL"] = (*k.cab)["ID_CANAL"].AsValue();
        };

        // Header changes that regenerate the instalments or move the entry's date. A
        // regeneration the rules refuse takes the header's edit back with it (the client's
        // payment form alone stays as chosen).
        auto regenera = [this, clase, k](ClientDataSet& d) {
            // True means that the header's change may stand, also when there was nothing to
            // regenerate. Only a refusal from EstablecePagos gives false.
            if (!Guardada(d)) return true;
            // An inactive client invoice keeps its instalments whatever changes in its header.
            if (clase == fa::Clase::Cliente && d["ACTIVO"].AsString() == "N") return true;
            return EstablecePagos(d, *k.plazo);
        };
        for (const char* campo : {"ID_TIPOPAGO", "ID_IRPF"}) {
            const bool seQueda = clase == fa::Clase::Cliente && std::string(campo) == "ID_TIPOPAGO";
            PreparaCampoAlAbrir(cab, campo, [regenera, seQueda](data::Field& f) {
                f.OnChange = [regenera, seQueda](data::Field& c) {
                    ClientDataSet& d = c.DataSet();
                    // Cancel drops everything pending in the header's edit, not just this field.
                    if (!regenera(d) && !seQueda) d.Cancel();
                };
            });
        }
        PreparaCampoAlAbrir(cab, "FECHA", [this, clase, regenera](data::Field& f) {
            f.OnChange = [this, clase, regenera](data::Field& c) {
                ClientDataSet& d = c.DataSet();
                if (!Guardada(d)) return;
                // Only issued invoices regenerate here: their instalments are dated from FECHA.
                // Those of a received invoice are dated from FECHA_SFRA, so for them just the
                // entry's date moves.
                if (fa::Emitida(clase) && !regenera(d)) {
                    d.Cancel();
                    return;
                }
                if (AsCtbleFraCDS.Active())
                    ActualizaFechaAsiento(d["ASIENTONO"].AsValue(), d["ID_CANAL"].AsValue(),
                                          c.AsValue());
            };
        });
        // BASE_IRPF set to null becomes 0 through its money rounding.
        if (!emitida) {
            PreparaCampoAlAbrir(cab, k.sujeto, [k](data::Field& f) {
                f.OnChange = [k](data::Field& c) {
                    ClientDataSet& d = c.DataSet();
                    if (!Guardada(d)) return;
                    const bool hay = k.sujetos->Active() && !k.sujetos->IsEmpty();
                    const Value forma = hay ? (*k.sujetos)["ID_TIPOPAGO"].AsValue() : Value();
                    // Writing the form fires the rule of ID_TIPOPAGO installed above, which
                    // regenerates the instalments for the new party.
                    d["ID_TIPOPAGO"] = forma.isNull() ? Value(2) : forma;
                };
            });
        }
        if (clase == fa::Clase::Cliente) {
            // Another client: the contracts shown are the new client's, the invoice takes
            // the client's delivery mark and loses its contract and its lines.
            PreparaCampoAlAbrir(cab, "ID_CLIENTE", [this](data::Field& f) {
                f.OnChange = [this](data::Field& c) { CambioDeCliente(c.DataSet()); };
            });
            // Another development: the invoice takes the development's cost centre.
            PreparaCampoAlAbrir(cab, "ID_PROMOCION", [this](data::Field& f) {
                f.OnChange = [this](data::Field& c) {
                    ClientDataSet& d = c.DataSet();
                    // A new invoice keeps its default centre: its starting ID_PROMOCION also
                    // arrives through this rule.
                    if (d.State() == data::DataSetState::Insert || !FraPromocionCDS.Active())
                        return;
                    const Value centro = FraPromocionCDS.Lookup(
                        "ID_EMPRESA;ID_PROMOCION", {d["ID_EMPRESA"].AsValue(), c.AsValue()},
                        "ID_CENTRO");
                    // A development without a centre leaves the invoice's own in place.
                    if (!centro.isNull()) d["ID_CENTRO"] = centro;
                };
            });
        }
        if (clase == fa::Clase::Cliente)
            PreparaCampoAlAbrir(cab, "FACTURANO", [](data::Field& f) {
                f.OnChange = [](data::Field& c) {
                    // An empty number is stored as null, so the engine is told that there is none
                    // and not that it is blank. Clear fires this rule again, and the null test
                    // ends it there.
                    if (!c.IsNull() && c.AsString().empty()) c.Clear();
                };
            });
        OrdenAlAbrir(cab, "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA");
        // Within one invoice the rows run by APUNTENO. The rules that propose a new line rely on
        // it: they go to the last row and add one to its number.
        OrdenAlAbrir(*k.lin, "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA;APUNTENO");
        OrdenAlAbrir(*k.iva, "ID_EMPRESA;ID_EJERCICIO");
        OrdenAlAbrir(*k.plazo, "ID_EMPRESA;ID_EJERCICIO;ID_FACTURA;APUNTENO");
        PreparaLineas(int(k.clase), *k.cab, *k.lin, *k.sujetos);
        PreparaPlazos(int(k.clase), *k.cab, *k.plazo, *k.sujetos, k.sujeto);
        for (ClientDataSet* ds : {k.cab, k.lin, k.iva, k.plazo})
            RegistraDataSet(*ds);
    }

    // The centre of a line as the views show it: empty when the centre does not exist.
    for (ClientDataSet* lin :
         {&ConceptoFraCliCDS, &ConceptoFraDeudorCDS, &ConceptoFraProCDS, &ConceptoFraAcreCDS})
        if (!lin->FindField("EnlaceCentro"))
            lin->AddLookupField("EnlaceCentro", FieldType::Integer, 0, "ID_CENTRO", md.CentroCDS,
                                "ID_CENTRO", "ID_CENTRO");

    // The invoices' entries.
    delAno(AsCtbleFraCDS, "prAsCtbleFact");
    delAno(ApCtbleFraCDS, "prApCtbleFact");
    ApCtbleFraCDS.AddLookupField("LuDescripcionCta", FieldType::String, 100, "CUENTA_CONTABLE",
                                 md.PGCCDS, "CUENTA_CONTABLE", "DESCRIPCION");
    OrdenAlAbrir(AsCtbleFraCDS, "ID_EMPRESA;ID_EJERCICIO;ASIENTONO");
    OrdenAlAbrir(ApCtbleFraCDS, "ID_EMPRESA;ID_EJERCICIO;ASIENTONO;APUNTENO");
    AsCtbleFraCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = d["ID_CANAL"].AsInteger() == CanalFactura;
    };
    ApCtbleFraCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // Shows the lines of one entry. With AsientoFactura null there are none, so a
        // recalculation of an invoice without an entry finds nothing to delete.
        acepta = d["ID_CANAL"].AsInteger() == CanalFactura &&
                 Igual(d["ASIENTONO"].AsValue(), AsientoFactura);
    };
    ApCtbleFraCDS.SetFilterKey("ASIENTONO", [this] { return std::vector<Value>{AsientoFactura}; });
    // A header added through a window: the working channel and date, stored at once so
    // that the database numbers it. Its date is kept inside the fiscal year.
    AsCtbleFraCDS.OnNewRecord = [this](ClientDataSet& d) {
        if (reflejandoAsiento) return;
        d["ID_CANAL"] = Value(CanalFactura);
        d["FECHA"] = Value(Hoy());
        d["SALDO"] = Value(0.0);
        d["ACTIVO"] = Value("N");
        // The same provisional number that new invoices carry until the database gives the real
        // one.
        d["ASIENTONO"] = Value(-3);
        d["MODULO"] = Value("F");
    };
    AsCtbleFraCDS.AfterInsert = [](ClientDataSet& d) {
        if (!reflejandoAsiento) FichaModuloDatos->GrabaCambios(d);
    };
    PreparaCampoAlAbrir(AsCtbleFraCDS, "FECHA", [](data::Field& f) {
        f.OnChange = [](data::Field& c) {
            if (reflejandoAsiento) return;
            if (auto x =
                    util::CorrigeFechaEjercicio(c.AsValue(), FichaModuloDatos->EjercicioActual()))
                c.SetAsDateTime(*x);
        };
    });
    // A new line of the entry the headers stand on, numbered after its last line.
    ApCtbleFraCDS.BeforeInsert = [this](ClientDataSet& d) { SiguienteNumeroLinea(d, "APUNTENO"); };
    ApCtbleFraCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_CANAL"] = Value(CanalFactura);
        d["PUNTEADO"] = Value("N");
        if (AsCtbleFraCDS.Active() && !AsCtbleFraCDS.IsEmpty())
            d["ASIENTONO"] = AsCtbleFraCDS["ASIENTONO"].AsValue();
        d["MODULO"] = Value("F");
        // Worked out in BeforeInsert, because by now the dataset stands on the new row and the
        // last line can no longer be read from it.
        d["APUNTENO"] = LineaSiguiente;
    };
    RegistraDataSet(AsCtbleFraCDS);
    RegistraDataSet(ApCtbleFraCDS);

    // Developments and what contract invoicing reads of them.
    FraPromocionCDS.ProviderName = "prFraPromocion";
    FraContratoCDS.ProviderName = "prFraContratos";
    FraFincaCDS.ProviderName = "prFraFincas";
    FraPortalCDS.ProviderName = "prFraPortal";
    for (ClientDataSet* d : {&FraContratoCDS, &FraFincaCDS, &FraPortalCDS})
        d->SetMasterSource(&FraPromocionCDS, "ID_EMPRESA;ID_PROMOCION", "ID_EMPRESA;ID_PROMOCION");
    OrdenAlAbrir(FraContratoCDS, "ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO");
    FraContratoCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        // No client chosen means no contracts shown, since a null matches nothing.
        acepta = Igual(d["ID_CLIENTE"].AsValue(), ClienteContratos);
    };
    FraFincaCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        acepta = Igual(d["CONTRATO_CVNO"].AsValue(), ContratoFincas);
    };
    // Found through an index: a run over many contracts refilters them for every bill.
    FraContratoCDS.SetFilterKey("ID_CLIENTE",
                                [this] { return std::vector<Value>{ClienteContratos}; });
    FraFincaCDS.SetFilterKey("CONTRATO_CVNO",
                             [this] { return std::vector<Value>{ContratoFincas}; });
    // A contract's total: what its bills add up to (bases, VAT and surcharge, less the
    // withholding), over which a bill's amount is spread.
    FraContratoCDS.AddLookupField("TipoIRPF", FieldType::Float, 0, "ID_IRPF", md.IRPFCDS, "ID_IRPF",
                                  "VALOR_IRPF");
    FraContratoCDS.AddField("CantidadIRPF", FieldType::Float, 0, FieldKind::Calculated);
    FraContratoCDS.AddField("TotalContrato", FieldType::Float, 0, FieldKind::Calculated);
    FraContratoCDS.OnCalcFields = [](ClientDataSet& d) {
        // With a base of 1000, VAT of 210, no surcharge and a 19 percent withholding, CantidadIRPF
        // is 190 and TotalContrato 1020.
        const double base = d["TOTAL_BASE_IMPONIBLE"].AsFloat();
        const double irpf = fa::Redondea(base * d["TipoIRPF"].AsFloat() / 100);
        d["CantidadIRPF"].SetAsFloat(irpf);
        d["TotalContrato"].SetAsFloat(base + d["R_EQUIVALENCIA"].AsFloat() +
                                      d["TOTAL_IVA"].AsFloat() - irpf);
    };
    FraFincaCDS.AddLookupField("DescripcionPortal", FieldType::String, 10, "ID_PORTAL",
                               FraPortalCDS, "ID_PORTAL", "DESCRIPCION");
    FraFincaCDS.AddLookupField("DescripcionRegistro", FieldType::String, 40, "ID_REGISTRO",
                               md.RegistroCDS, "ID_REGISTRO", "DESCRIPCION");
    for (ClientDataSet* d : {&FraPromocionCDS, &FraContratoCDS, &FraFincaCDS, &FraPortalCDS})
        RegistraDataSet(*d);
    // The client invoice window fills an invoice from the contract the user picks.
    valmo::EstablecerDatosContrato = [](const Value& contrato, const Value& importe) {
        // Looks the module up at each call instead of capturing this one, and does nothing when
        // there is none.
        if (FichaFacturacionMD) FichaFacturacionMD->EstablecerDatosContrato(contrato, importe);
    };

    // Reporting datasets: filled by what their callers install.
    IVASopCDS.ProviderName = "prIVASoportado";
    IVARepCDS.ProviderName = "prIvaRepercutido";
    M347CDS.ProviderName = "prM347";
    M347InmueblesCDS.ProviderName = "prM347Inmuebles";
    FraCliDiferidoCDS.ProviderName = "prFraCliDiferido";
    FraProDiferidoCDS.ProviderName = "prFraProDiferido";
    FraRECCCDS.ProviderName = "prFraRECC";
    FPagoDiferidoCDS.ProviderName = "prFPagoDiferido";
    for (ClientDataSet* libro : {&IVASopCDS, &IVARepCDS}) {
        libro->AddLookupField("Lu_IRPF", FieldType::Float, 0, "ID_IRPF", md.IRPFCDS, "ID_IRPF",
                              "VALOR_IRPF");
        libro->AddField("Ca_TotalFactura", FieldType::Float, 0, FieldKind::Calculated);
    }
    IVASopCDS.AddLookupField("Lu_IRPF2", FieldType::Float, 0, "ID_IRPF2", md.IRPFCDS, "ID_IRPF",
                             "VALOR_IRPF");
    // These fields are kept in the row, so TotalizaLibroIVA can write them through Edit and Post.
    // A plain calculated field would be worked out again by OnCalcFields.
    IVASopCDS.AddField("cIVATotal", FieldType::Float, 0, FieldKind::InternalCalc);
    // The invoice's running withholding and the row's own as the book's procedure gave it.
    IVASopCDS.AddField("cTotalRetencion", FieldType::Float, 0, FieldKind::InternalCalc);
    IVASopCDS.AddField("Ca_RetencionPro", FieldType::Float, 0, FieldKind::InternalCalc);
    IVASopCDS.AddField("Total_IRPF2", FieldType::Float, 0, FieldKind::Calculated);
    IVARepCDS.AddField("Ca_Retencion", FieldType::Float, 0, FieldKind::Calculated);
    IVASopCDS.OnCalcFields = [](ClientDataSet& d) {
        d["Total_IRPF2"].SetAsFloat(
            fa::Redondea(d["BASE_IRPF"].AsFloat() * d["Lu_IRPF2"].AsFloat() / 100));
        // BASE_TOTAL, cIVATotal and RETENCION hold invoice totals only after TotalizaLibroIVA has
        // run. Each row it posts is calculated again, so Ca_TotalFactura ends up based on them.
        fa::FilaLibro f;
        f.baseTotal = d["BASE_TOTAL"].AsFloat();
        f.ivaTotal = d["cIVATotal"].AsFloat();
        f.retencionTotal = d["RETENCION"].AsFloat();
        f.isp = d["ISP"].AsString() == "S";
        d["Ca_TotalFactura"].SetAsFloat(fa::TotalFacturaLibro(f, true));
    };
    IVARepCDS.OnCalcFields = [](ClientDataSet& d) {
        fa::FilaLibro f;
        f.baseTotal = d["BASE_TOTAL"].AsFloat();
        f.ivaTotal = d["IVA_TOTAL"].AsFloat();
        f.irpf = d["Lu_IRPF"].AsFloat();
        f.recargo = d["R_EQUIVALENCIA"].AsFloat();
        f.origen = d["ORIGEN"].AsString();
        // Taken from the invoice's total base and not from the row's own, so each row of one
        // invoice shows the same withholding.
        d["Ca_Retencion"].SetAsFloat(fa::Redondea(f.baseTotal * f.irpf / 100));
        d["Ca_TotalFactura"].SetAsFloat(fa::TotalFacturaLibro(f, false));
    };
    // The totals are worked out once per opening. The pass replaces RETENCION with the invoice
    // total, so running it twice over the same open book would add up totals instead of the rows'
    // own amounts.
    IVASopCDS.AfterOpen = [this](ClientDataSet& d) { TotalizaLibroIVA(d); };
    IVARepCDS.AfterOpen = [this](ClientDataSet& d) { TotalizaLibroIVA(d); };
    M347CDS.AddField("CaMetalico", FieldType::Float, 0, FieldKind::Calculated);
    M347CDS.OnCalcFields = [this](ClientDataSet& d) {
        const double m = d["METALICO"].AsFloat();
        // Only cash above the threshold is shown: an amount equal to UmbralMetalico still gives 0.
        d["CaMetalico"].SetAsFloat(m > UmbralMetalico ? m : 0);
    };
    // What the model 347 rows show of their country, tenant and unit.
    M347CDS.AddLookupField("LuCodPais", FieldType::String, 2, "ID_PAIS", md.PaisCDS, "ID_PAIS",
                           "COD_PAIS");
    M347CDS.AddLookupField("LuPaisComunitario", FieldType::Integer, 0, "ID_PAIS", md.PaisCDS,
                           "ID_PAIS", "INTRACOMUNITARIO");
    M347CDS.BeforeOpen = [](ClientDataSet&) {
        // The lookups above read the country list, so it has to be open before the rows are.
        if (!FichaModuloDatos->PaisCDS.Active()) FichaModuloDatos->PaisCDS.Open();
    };
    M347InmueblesCDS.AddLookupField("LuNombreCliente", FieldType::String, 40, "ID_CLIENTE",
                                    md.ClienteCDS, "ID_CLIENTE", "NOMBRE");
    M347InmueblesCDS.AddLookupField("LuCIFCliente", FieldType::String, 15, "ID_CLIENTE",
                                    md.ClienteCDS, "ID_CLIENTE", "CIF_NIF");
    // The rentals module is made after this one: its cadastral records are read when
    // the row is shown.
    M347InmueblesCDS.AddField("LuRefCatastral", FieldType::String, 30, FieldKind::Calculated);
    // (the rentals store reads each unit's notifications once).
    M347InmueblesCDS.OnCalcFields = [](ClientDataSet& d) {
        if (!FichaInmobiliariaMD) return;
        const std::string r = FichaInmobiliariaMD->ReferenciaCatastral(d["ID_FINCA"].AsValue());
        // With no reference found the field stays null.
        if (!r.empty()) d["LuRefCatastral"].SetAsString(r);
    };
    M347InmueblesCDS.BeforeOpen = [](ClientDataSet&) {
        if (!FichaModuloDatos->ClienteCDS.Active()) FichaModuloDatos->ClienteCDS.Open();
        // Drops the references read earlier, so a new opening shows the current ones.
        if (FichaInmobiliariaMD) FichaInmobiliariaMD->OlvidaReferenciasCatastrales();
    };
    M347CDS.AfterOpen = [](ClientDataSet& d) {
        // Set on every opening, when the field can be reached. Anything other than "A" or "B", an
        // empty key included, is refused without a message.
        d["CLAVE"].OnValidate = [](data::Field& f) {
            const std::string c = f.AsString();
            if (c != "A" && c != "B") data::Abort();
        };
    };
    // Deferred VAT: the invoice totals the portfolio clears bills against. The received
    // invoices' withholding is the sum of the two rounded ones, as the invoice's own.
    for (ClientDataSet* d : {&FraProDiferidoCDS, &FraRECCCDS}) {
        d->AddLookupField("CuotaIRPF", FieldType::Float, 0, "ID_IRPF", md.IRPFCDS, "ID_IRPF",
                          "VALOR_IRPF");
        d->AddLookupField("CuotaIRPF2", FieldType::Float, 0, "ID_IRPF2", md.IRPFCDS, "ID_IRPF",
                          "VALOR_IRPF");
        for (const char* c : {"Total_IRPF1", "Total_IRPF2", "Total_IRPF", "TotalFactura"})
            d->AddField(c, FieldType::Float, 0, FieldKind::Calculated);
        d->OnCalcFields = [](ClientDataSet& x) {
            fa::Cabecera h;
            // Both datasets are totalled as supplier invoices, which is what makes the engine take
            // the two withholdings into account.
            h.clase = fa::Clase::Proveedor;
            h.base = x["BASE_IMPONIBLE"].AsFloat();
            h.cuotaIva = x["CUOTA_IVA"].AsFloat();
            h.baseIrpf = x["BASE_IRPF"].AsFloat();
            h.cuotaIrpf = x["CuotaIRPF"].AsFloat();
            h.cuotaIrpf2 = x["CuotaIRPF2"].AsFloat();
            const fa::Totales t = fa::CalculaTotales(h);
            x["Total_IRPF1"].SetAsFloat(t.irpf1);
            x["Total_IRPF2"].SetAsFloat(t.irpf2);
            x["Total_IRPF"].SetAsFloat(t.irpf);
            x["TotalFactura"].SetAsFloat(t.total);
        };
    }
    FraCliDiferidoCDS.AddLookupField("CuotaIRPF", FieldType::Float, 0, "ID_IRPF", md.IRPFCDS,
                                     "ID_IRPF", "VALOR_IRPF");
    FraCliDiferidoCDS.AddField("TotalIRPF", FieldType::Float, 0, FieldKind::Calculated);
    FraCliDiferidoCDS.AddField("TotalFactura", FieldType::Float, 0, FieldKind::Calculated);
    FraCliDiferidoCDS.OnCalcFields = [](ClientDataSet& x) {
        fa::Cabecera h;
        h.base = x["BASE_IMPONIBLE"].AsFloat();
        h.cuotaIva = x["CUOTA_IVA"].AsFloat();
        h.recargo = x["R_EQUIVALENCIA"].AsFloat();
        h.cuotaIrpf = x["CuotaIRPF"].AsFloat();
        const fa::Totales t = fa::CalculaTotales(h);
        x["TotalIRPF"].SetAsFloat(t.totalIrpf);
        x["TotalFactura"].SetAsFloat(t.total);
    };
    for (ClientDataSet* d :
         {&IVASopCDS, &IVARepCDS, &M347CDS, &M347InmueblesCDS, &FraCliDiferidoCDS,
          &FraProDiferidoCDS, &FraRECCCDS, &FPagoDiferidoCDS})
        RegistraDataSet(*d);
}

// Works in two steps: BeforeInsert reads the last line into PropuestaLinea while the dataset still
// stands on stored rows, and OnNewRecord copies it into the new row. The handlers keep references
// to the datasets, which have to outlive them.
void TFichaFacturacionMD::PreparaLineas(int claseNo, ClientDataSet& cab, ClientDataSet& lin,
                                        ClientDataSet& sujetos) {
    const auto clase = fa::Clase(claseNo);
    // The values proposed for the next line: the party's concept and expense account on
    // a received invoice's first line, else those of the last line.
    lin.BeforeInsert = [this, clase, &cab, &sujetos](ClientDataSet& d) {
        // The detail filter limits the dataset to one invoice, so empty means that the invoice has
        // no lines yet.
        const bool vacia = d.IsEmpty();
        if (!vacia) d.Last();
        // A last line numbered 3 proposes 4. Gaps left by deleted lines are not filled.
        PropuestaLinea.APUNTENO = vacia ? Value(1) : Value(d["APUNTENO"].AsInteger() + 1);
        if (fa::Emitida(clase)) {
            PropuestaLinea.CONCEPTO = vacia ? Value() : d["CONCEPTO"].AsValue();
            PropuestaLinea.CUENTA_CONTABLE =
                vacia ? Value("7000000000") : d["CUENTA_CONTABLE"].AsValue();
        } else if (vacia) {
            const bool hay = sujetos.Active() && !sujetos.IsEmpty();
            PropuestaLinea.CONCEPTO = hay ? sujetos["CONCEPTO_FACTURA"].AsValue() : Value();
            PropuestaLinea.CUENTA_CONTABLE = hay ? sujetos["CUENTA_GASTOS"].AsValue() : Value();
        } else {
            PropuestaLinea.CONCEPTO = d["CONCEPTO"].AsValue();
            PropuestaLinea.CUENTA_CONTABLE = d["CUENTA_CONTABLE"].AsValue();
        }
        // The first line takes the header's centre; later ones repeat the line before, so a centre
        // changed by hand carries on.
        PropuestaLinea.ID_CENTRO = vacia ? cab["ID_CENTRO"].AsValue() : d["ID_CENTRO"].AsValue();
    };
    lin.OnNewRecord = [this, clase, &cab](ClientDataSet& d) {
        // Without a header there is no invoice to attach the line to, and no defaults are given.
        if (cab["ID_FACTURA"].IsNull()) return;
        auto& md = *FichaModuloDatos;
        d["ID_FACTURA"] = cab["ID_FACTURA"].AsValue();
        d["ID_CANAL"] = cab["ID_CANAL"].AsValue();
        Value iva = md.EmpresaCDS.Active() ? md.EmpresaCDS["ID_IVA_RESTO"].AsValue() : Value();
        // With no usual VAT type in the company, one is looked up by its rate: 21 on client lines,
        // 18 on the other kinds. If no type has that rate, ID_IVA is left unset.
        if (iva.isNull() || iva.asString().empty())
            iva = md.IVACDS.Active()
                      ? md.IVACDS.Lookup("IVA", Value(clase == fa::Clase::Cliente ? 21.0 : 18.0),
                                         "ID_IVA")
                      : Value();
        if (!iva.isNull()) d["ID_IVA"] = iva;
        d["APUNTENO"] = PropuestaLinea.APUNTENO;
        d["CONCEPTO"] = PropuestaLinea.CONCEPTO;
        d["CUENTA_CONTABLE"] = PropuestaLinea.CUENTA_CONTABLE;
        d["ID_CENTRO"] = PropuestaLinea.ID_CENTRO;
        d["BASE_IMPONIBLE"] = Value(0.0);
        if (clase == fa::Clase::Cliente) d["ID_PROMOCION"] = cab["ID_PROMOCION"].AsValue();
        if (clase == fa::Clase::Cliente || clase == fa::Clase::Proveedor) {
            d["ID_ALMACEN"] = Value(0);
            d["ID_ARTICULO"] = Value(0);
        }
    };
    // Account codes have ten digits: a shorter one is expanded; a code not in the chart is
    // refused with a message and the account is left empty. Client lines look up even a
    // ten-digit code.
    PreparaCampoAlAbrir(lin, "CUENTA_CONTABLE", [clase](data::Field& f) {
        f.OnChange = [clase](data::Field& c) {
            // Clear and SetAsString below fire this same rule; the flag makes those inner calls
            // return at once. Being static, it is shared by the line datasets of all four kinds.
            static bool dentro = false;
            if (dentro || c.IsNull()) return;
            const std::string cuenta = c.AsString();
            // A full code is accepted without a look at the chart, except on client lines.
            if (cuenta.size() == 10 && clase != fa::Clase::Cliente) return;
            const std::string larga = fa::ExpandeCuenta(cuenta);
            auto& pgc = FichaModuloDatos->PGCCDS;
            // With the chart closed no code can be found, so it counts as missing.
            const bool existe =
                pgc.Active() &&
                !pgc.Lookup("CUENTA_CONTABLE", Value(larga), "CUENTA_CONTABLE").isNull();
            dentro = true;
            // Lowers the flag on every way out, also when writing the field throws. Left up, it
            // would switch the rule off for good.
            struct Fin {
                ~Fin() { dentro = false; }
            } fin;
            if (!existe) {
                MuestraMensaje(
                    QString::fromStdString("Esta Cuenta Contable \"" + larga + "\" NO EXISTE"),
                    QString(), IDI_ERROR);
                c.Clear();
            } else if (larga != cuenta) {
                c.SetAsString(larga);
            }
        };
    });
}

// Installs the rules for instalments edited by hand. Those the engine makes go through the same
// dataset under escribiendoPlazos, which silences the change rules but neither the insert limit
// nor the validations.
void TFichaFacturacionMD::PreparaPlazos(int claseNo, ClientDataSet& cab, ClientDataSet& pla,
                                        ClientDataSet& sujetos, const char* sujeto) {
    const auto clase = fa::Clase(claseNo);
    auto& md = *FichaModuloDatos;
    pla.AddLookupField("TipoFormaPago", FieldType::String, 60, "ID_TIPOPAGO", md.FormaPagoCDS,
                       "ID_TIPOPAGO", "DESCRIPCION");
    pla.AddLookupField("CtaCble", FieldType::String, 10, "ID_TIPOPAGO", md.FormaPagoCDS,
                       "ID_TIPOPAGO", "CUENTA_CONTABLE");
    pla.AddLookupField("Intervalo", FieldType::Integer, 0, "ID_TIPOPAGO", md.FormaPagoCDS,
                       "ID_TIPOPAGO", "INTERVALO_PRIMERPAGO");
    // No more instalments than the form gives (form 2: any number, each proposing the
    // previous one's form, 4 for the first).
    pla.BeforeInsert = [this, &cab](ClientDataSet& d) {
        if (cab["ID_TIPOPAGO"].AsInteger() != 2) {
            // With NumPagos at 3 a fourth instalment is refused, without a message.
            if (d.RecordCount() >= cab["NumPagos"].AsInteger()) data::Abort();
        } else if (d.IsEmpty()) {
            FormaPagoPropuesta = Value(4);
        } else {
            d.Last();
            FormaPagoPropuesta = d["ID_TIPOPAGO"].AsValue();
        }
        SiguienteNumeroLinea(d, "APUNTENO");
    };
    pla.OnNewRecord = [this, clase, &cab](ClientDataSet& d) {
        d["ID_FACTURA"] = cab["ID_FACTURA"].AsValue();
        d["ID_CANAL"] = cab["ID_CANAL"].AsValue();
        // An issued invoice's terms count from its own date, a received one's from the date on the
        // supplier's document.
        d["FECHA"] = cab[fa::Emitida(clase) ? "FECHA" : "FECHA_SFRA"].AsValue();
        const int forma = cab["ID_TIPOPAGO"].AsInteger();
        d["ID_TIPOPAGO"] = forma == 2 ? FormaPagoPropuesta : Value(forma);
        d["ID_CENTRO"] = cab["ID_CENTRO"].AsValue();
        d["IMPORTE"] = Value(0.0);
        d["APUNTENO"] = LineaSiguiente;
    };
    // The header as the engine reads it for an instalment's rules.
    auto cabecera = [clase, &cab, &sujetos, sujeto]() {
        // Read anew on each call, so the rules see the header as it is then. Only what these rules
        // need is filled in; amounts and accounts other than the bill account are left out.
        fa::Cabecera h;
        h.clase = clase;
        h.canal = cab["ID_CANAL"].AsInteger();
        h.factura = cab["ID_FACTURA"].AsInteger();
        if (!fa::Emitida(clase)) h.numSFra = cab["NUM_SFRA"].AsString();
        h.ivaDiferido = clase == fa::Clase::Proveedor && cab["IVA_DIFERIDO"].AsString() == "S";
        const Value s = cab[sujeto].AsValue();
        const Value nombre = sujetos.Lookup(sujeto, s, "NOMBRE");
        h.nombre = nombre.isNull() ? std::string() : nombre.asString();
        h.ctaEfecto = Texto(sujetos.Lookup(sujeto, s, "CTA_EFECTO"));
        return h;
    };
    PreparaCampoAlAbrir(pla, "ID_TIPOPAGO", [clase, cabecera](data::Field& f) {
        f.OnValidate = [clase, cabecera](data::Field& c) {
            // Runs before the new form is accepted, so an abort leaves the old one in place. The
            // deferral is looked at only for suppliers.
            const int forma = c.AsInteger();
            if (clase == fa::Clase::Proveedor && cabecera().ivaDiferido &&
                (forma == 1 || forma == 3)) {
                MuestraMensaje("Cuando se difiere el IVA, las formas de pago CONTADO o "
                               "TRANSFERENCIA no son correctas",
                               "VALMO. Aviso", IDI_INFORMATION);
                data::Abort();
            }
        };
        f.OnChange = [cabecera](data::Field& c) {
            ClientDataSet& d = c.DataSet();
            // A form without an account of its own leaves the instalment's account, concept and
            // due date alone.
            if (escribiendoPlazos || d["CtaCble"].IsNull()) return;
            auto& fp = FichaModuloDatos->FormaPagoCDS;
            // Moves the shared list of forms to this one, since several of its fields are read
            // next. A form that the list's filter hides is not found, and nothing changes.
            if (!fp.Locate("ID_TIPOPAGO", c.AsValue())) return;
            // The engine only needs the chosen form here, so its world holds that single entry.
            fa::Entorno e;
            e.formas[c.AsInteger()] = {
                fp["DESCRIPCION"].AsString(),           fp["NUM_PAGOS"].AsInteger(),
                fp["INTERVALO_PRIMERPAGO"].AsInteger(), fp["PERIODICIDAD"].AsInteger(),
                fp["CUENTA_CONTABLE"].AsString(),       fp["PAGO_DIRECTO"].AsString() == "S",
                fp["CUENTA_BANCO"].AsString()};
            fa::Plazo p;
            p.idTipoPago = c.AsInteger();
            p.fecha = d["FECHA"].AsDateTime();
            p.vencimiento = d["FECHA_VENCIMIENTO"].AsDateTime();
            // Fills in the account, the concept and the due date that are copied to the row below.
            fa::AsignaFormaPlazo(cabecera(), p, e, fp.Filtered());
            d["CUENTA_CONTABLE"] = Value(p.cuenta);
            d["CONCEPTO"] = Value(p.concepto);
            // With no issue date the due date has nothing to count from, so the stored one is
            // kept.
            if (!d["FECHA"].IsNull()) d["FECHA_VENCIMIENTO"] = Value(p.vencimiento);
        };
    });
    // The issue date is kept inside the fiscal year; the due date follows it.
    PreparaCampoAlAbrir(pla, "FECHA", [](data::Field& f) {
        f.OnChange = [](data::Field& c) {
            ClientDataSet& d = c.DataSet();
            if (escribiendoPlazos) return;
            if (auto x =
                    util::CorrigeFechaEjercicio(c.AsValue(), FichaModuloDatos->EjercicioActual())) {
                c.SetAsDateTime(*x); // the rule runs again on the corrected date
                return;
            }
            if (c.IsNull() || d["Intervalo"].IsNull()) return;
            d["FECHA_VENCIMIENTO"] = Value(MasDias(c.AsDateTime(), d["Intervalo"].AsInteger()));
        };
    });
    PreparaCampoAlAbrir(pla, "FECHA_VENCIMIENTO", [](data::Field& f) {
        f.OnValidate = [](data::Field& c) {
            ClientDataSet& d = c.DataSet();
            // The same day is allowed, and while either date is missing there is nothing to
            // compare.
            if (!c.IsNull() && !d["FECHA"].IsNull() && c.AsDateTime() < d["FECHA"].AsDateTime()) {
                MuestraMensaje("La Fecha de Vencimiento debe ser posterior o igual a la Fecha de "
                               "Emisión",
                               "VALMO", IDI_INFORMATION);
                data::Abort();
            }
        };
        // A direct payment is booked on its due date, which must lie in the fiscal year.
        f.OnChange = [](data::Field& c) {
            ClientDataSet& d = c.DataSet();
            if (escribiendoPlazos || c.IsNull()) return;
            // A lookup leaves the shared list where it stands, unlike the Locate in the rule of
            // the payment form.
            const Value directo = FichaModuloDatos->FormaPagoCDS.Lookup(
                "ID_TIPOPAGO", d["ID_TIPOPAGO"].AsValue(), "PAGO_DIRECTO");
            if (directo.isNull() || directo.asString() != "S") return;
            if (auto x =
                    util::CorrigeFechaAsiento(c.AsValue(), FichaModuloDatos->EjercicioActual()))
                c.SetAsDateTime(*x);
        };
    });
    PreparaCampoAlAbrir(pla, "CUENTA_CONTABLE", [](data::Field& f) {
        f.OnValidate = [](data::Field& c) {
            // Exactly ten characters: an empty account is refused too, without a message.
            if (c.AsString().size() != 10) data::Abort();
        };
    });
}

void TFichaFacturacionMD::CambioDeCliente(ClientDataSet& cab) {
    // A new invoice still being filled in and an inactive one are left alone.
    if (!Guardada(cab) || cab["ACTIVO"].AsString() == "N") return;
    auto& clientes = FichaModuloDatos->ClienteCDS;
    const Value cliente = cab["ID_CLIENTE"].AsValue();
    // The contract filter is off while its client and the header change, and is applied again once
    // the header is posted, so it runs once with the new client.
    FraContratoCDS.SetFiltered(false);
    ClienteContratos = cliente;
    if (cab.State() == data::DataSetState::Browse) cab.Edit();
    // The chosen client's own mark, wherever the shared client list stands.
    if (clientes.Active())
        cab["ENVIO_CORREO"] = clientes.Lookup("ID_CLIENTE", cliente, "ENVIO_FACTURA_CORREO");
    cab.Post();
    FraContratoCDS.SetFiltered(true);
    // Called with nulls once the header is stored and the new client's contracts are in view; this
    // is the step that takes away the old contract.
    EstablecerDatosContrato(Value(), Value());
}

// A plain search from the first row that moves the dataset: on success it stays on the row found,
// otherwise it ends past the last one.
bool TFichaFacturacionMD::BuscaValorFactura(ClientDataSet& ds, const std::string& campo,
                                            const Value& valor) {
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ds[campo].AsValue() == valor) return true;
    return false;
}

// Must run before the insert starts. The dataset has to be sorted by the field, since the last row
// is taken as the highest: 4 gives 5, while an empty dataset or a null gives 1.
void TFichaFacturacionMD::SiguienteNumeroLinea(ClientDataSet& ds, const std::string& campo) {
    ds.Last();
    const Value v = ds.IsEmpty() ? Value() : ds[campo].AsValue();
    LineaSiguiente = v.isNull() ? Value(1) : Value(int(v.asInt() + 1));
}

std::string TFichaFacturacionMD::FormateaRegistroIVA(long numero) {
    return fa::FormateaRegistroIVA(numero);
}

// Three steps: the book's rows are copied, the engine adds them up per invoice, and the results
// are written back row by row. Which book it is comes from the dataset's address, so only
// IVASopCDS is treated as input VAT.
void TFichaFacturacionMD::TotalizaLibroIVA(ClientDataSet& libro) {
    const bool soportado = &libro == &IVASopCDS;
    std::vector<fa::FilaLibro> filas;
    libro.DisableControls();
    for (libro.First(); !libro.Eof(); libro.Next()) {
        fa::FilaLibro f;
        f.registro = libro["REGISTROIVANO"].AsString();
        f.nombre = libro["NOMBRE"].AsString();
        f.canal = libro["ID_CANAL"].AsInteger();
        f.factura = libro["ID_FACTURA"].AsInteger();
        f.base = libro["BASE_IMPONIBLE"].AsFloat();
        f.cuota = libro["CUOTA_IVA"].AsFloat();
        if (soportado) {
            f.retencion = libro["RETENCION"].AsFloat();
            f.irpf2 = libro["Lu_IRPF2"].AsFloat();
            f.baseIrpf = libro["BASE_IRPF"].AsFloat();
        }
        filas.push_back(f);
    }
    // Works on the whole list at once because an invoice with several VAT rates takes several
    // rows, and each of them receives the invoice's totals.
    fa::TotalizaLibroIVA(filas, soportado);
    // The totals live only in the open book: never posted to the server.
    const bool registra = libro.LogChanges;
    libro.LogChanges = false;
    // Row i of the list is matched to the dataset by position alone, so both walks must meet the
    // rows in the same order.
    std::size_t i = 0;
    for (libro.First(); !libro.Eof(); libro.Next(), ++i) {
        libro.Edit();
        libro["BASE_TOTAL"].SetAsFloat(filas[i].baseTotal);
        if (soportado) {
            libro["cIVATotal"].SetAsFloat(filas[i].ivaTotal);
            libro["Ca_RetencionPro"].SetAsFloat(filas[i].retencion);
            libro["cTotalRetencion"].SetAsFloat(filas[i].retencionTotal);
            // Replaces the row's own withholding with the invoice's total; the row's own amount
            // remains in Ca_RetencionPro.
            libro["RETENCION"].SetAsFloat(filas[i].retencionTotal);
        } else {
            libro["IVA_TOTAL"].SetAsFloat(filas[i].ivaTotal);
        }
        libro.Post();
    }
    libro.LogChanges = registra;
    libro.First();
    libro.EnableControls();
}

// The entry headers show only the working channel, so the invoice's channel is made the working
// one before the search; an entry in another channel would not be found. With no such entry,
// nothing is changed.
void TFichaFacturacionMD::ActualizaFechaAsiento(const Value& asiento, const Value& canal,
                                                const Value& fecha) {
    // The channel's filter applied again (no pass over the year unfiltered first).
    CanalFactura = int(canal.asInt());
    AsCtbleFraCDS.SetFiltered(true);
    if (AsCtbleFraCDS.Locate("ASIENTONO", asiento)) {
        AsCtbleFraCDS.Edit();
        AsCtbleFraCDS["FECHA"] = fecha;
    }
}

// The invoice on which the header dataset stands, as the engine reads it, with the world
// it reads; lin may be null (instalment rules read no lines). False: not an invoice
// dataset of the store.
bool LeeFactura(TFichaFacturacionMD& m, ClientDataSet& cab, ClientDataSet* linp,
                ClientDataSet& plazo, fa::Entorno& e, fa::Factura& f, Clase& kk) {
    // Copies everything into plain structures, so the engine can compute or refuse without
    // touching a dataset. It does move things on the way: the VAT and payment form lists end past
    // their last row, and the module's working channel and entry become this invoice's. The
    // instalments and lines must already be filtered on the invoice.
    auto& md = *FichaModuloDatos;
    const auto clases = Clases(m);
    // The kind is recognised by the address of the header dataset, so a dataset with the same
    // fields from elsewhere is not accepted.
    auto k =
        std::find_if(clases.begin(), clases.end(), [&](const Clase& c) { return c.cab == &cab; });
    if (k == clases.end()) return false;
    kk = *k;
    const fa::Clase clase = k->clase;
    const bool emitida = fa::Emitida(clase);

    // The world the engine reads (its fields found once, not per row).
    {
        auto& v = md.IVACDS;
        // The field objects stay the same while the dataset moves, so each step of the loop reads
        // the new row through them.
        data::Field &id = v["ID_IVA"], &iva = v["IVA"], &req = v["REQ"];
        for (v.First(); !v.Eof(); v.Next())
            e.ivas[id.AsInteger()] = {iva.AsFloat(), req.AsFloat()};
    }
    {
        auto& f = md.FormaPagoCDS;
        data::Field &id = f["ID_TIPOPAGO"], &descripcion = f["DESCRIPCION"],
                    &pagos = f["NUM_PAGOS"], &primero = f["INTERVALO_PRIMERPAGO"],
                    &periodicidad = f["PERIODICIDAD"], &cuenta = f["CUENTA_CONTABLE"],
                    &directo = f["PAGO_DIRECTO"], &banco = f["CUENTA_BANCO"];
        for (f.First(); !f.Eof(); f.Next())
            e.formas[id.AsInteger()] = {descripcion.AsString(), pagos.AsInteger(),
                                        primero.AsInteger(),    periodicidad.AsInteger(),
                                        cuenta.AsString(),      directo.AsString() == "S",
                                        banco.AsString()};
    }
    // Without a setting in the company, the engine's own default stays.
    if (md.EmpresaCDS.Active() && !md.EmpresaCDS["CTA_CONTRAPARTIDA_IVA"].IsNull())
        e.contrapartidaIva = md.EmpresaCDS["CTA_CONTRAPARTIDA_IVA"].AsInteger();
    // Passed on only when something has set it; otherwise the engine's field keeps its default.
    if (!m.IVADiferidoEsperado.isNull()) e.ivaDiferidoEsperado = m.IVADiferidoEsperado.asDouble();

    // The invoice as the datasets hold it.
    fa::Cabecera& h = f.h;
    h.clase = clase;
    h.canal = cab["ID_CANAL"].AsInteger();
    h.factura = cab["ID_FACTURA"].AsInteger();
    h.asiento = cab["ASIENTONO"].AsInteger();
    h.fecha = cab["FECHA"].AsDateTime();
    h.base = cab["BASE_IMPONIBLE"].AsFloat();
    h.cuotaIva = cab["CUOTA_IVA"].AsFloat();
    if (emitida) h.recargo = cab["R_EQUIVALENCIA"].AsFloat();
    h.totalLineas = cab["TOTAL_LINEAS"].AsFloat();
    h.cuotaIrpf = cab["CuotaIRPF"].AsFloat();
    h.idTipoPago = cab["ID_TIPOPAGO"].AsInteger();
    h.centro = cab["ID_CENTRO"].AsInteger();
    // AsInteger cannot tell a null from a real 0, and centre 0 is the default of new invoices, so
    // the absence is passed on separately.
    h.sinCentro = cab["ID_CENTRO"].IsNull();
    // An entry is found by channel and number together, so missing either counts as having none.
    h.sinAsiento = cab["ASIENTONO"].IsNull() || cab["ID_CANAL"].IsNull();
    h.activo = cab["ACTIVO"].AsString() != "N";
    h.nombre = cab[k->nombre].AsString();
    h.ctaSujeto = Texto(cab["CtaSujeto"].AsValue());
    h.ctaIrpf = Texto(cab["CtaIRPF"].AsValue());
    // The header has no lookup for the party's bill and retention accounts, so they are read from
    // the party list by key.
    const Value sujeto = cab[k->sujeto].AsValue();
    h.ctaEfecto = Texto(k->sujetos->Lookup(k->sujeto, sujeto, "CTA_EFECTO"));
    if (emitida) {
        h.sujetoIva = cab["IVAS_N"].AsString() == "S";
        h.sujetoRecargo = cab["REQS_N"].AsString() == "S";
        h.itp = cab["IVA_ITP"].AsString() == "P";
        h.facturaNo = Texto(cab["FACTURANO"].AsValue());
        if (clase == fa::Clase::Cliente) {
            h.anticipado = cab["ANTICIPADO"].AsString() == "S";
            // Either of the two marks makes a client invoice a deferred one; on a supplier invoice
            // only IVA_DIFERIDO is read.
            h.ivaDiferido = cab["IVA_DIFERIDO"].AsString() == "S" ||
                            cab["IVA_DIFERIDO_ENTERO"].AsString() == "S";
            h.isp = cab["ISP"].AsString() == "S";
            h.ctaAnticipo = Texto(cab["CtaSujetoAnticipo"].AsValue());
            h.ctaAnticipoZ = Texto(cab["CtaSujetoAnticipoZ"].AsValue());
        }
    } else {
        h.fechaSFra = cab["FECHA_SFRA"].AsDateTime();
        h.numSFra = cab["NUM_SFRA"].AsString();
        h.baseIrpf = cab["BASE_IRPF"].AsFloat();
        h.cuotaIrpf2 = cab["CuotaIRPF2"].AsFloat();
        h.ctaIrpf2 = Texto(cab["CtaIRPF2"].AsValue());
        h.criterioCaja = cab["CRITERIO_CAJA"].AsString() == "S";
        h.isp = cab["ISP"].AsString() == "S";
        // Deferral and the retention account are read for suppliers only; for creditors both keep
        // their defaults.
        if (clase == fa::Clase::Proveedor) {
            h.ivaDiferido = cab["IVA_DIFERIDO"].AsString() == "S";
            h.ctaRetencion = Texto(k->sujetos->Lookup(k->sujeto, sujeto, "CTA_RETENCION"));
        }
    }
    // For the instalment rules there is no line dataset, and the engine gets an invoice without
    // lines.
    if (linp) linp->First();
    for (ClientDataSet* lin = linp; lin && !lin->Eof(); lin->Next()) {
        fa::Linea l;
        l.apunte = (*lin)["APUNTENO"].AsInteger();
        l.concepto = (*lin)["CONCEPTO"].AsString();
        l.base = (*lin)["BASE_IMPONIBLE"].AsFloat();
        // A line without a VAT type leaves idIva at its default, so it is not mistaken for type 0.
        if (!(*lin)["ID_IVA"].IsNull()) l.idIva = (*lin)["ID_IVA"].AsInteger();
        l.cuenta = (*lin)["CUENTA_CONTABLE"].AsString();
        l.centro = (*lin)["ID_CENTRO"].AsInteger();
        l.sinCentro = (*lin)["ID_CENTRO"].IsNull();
        f.lineas.push_back(l);
    }
    for (plazo.First(); !plazo.Eof(); plazo.Next())
        f.plazos.push_back(
            fa::Plazo{plazo["APUNTENO"].AsInteger(), plazo["FECHA"].AsDateTime(),
                      plazo["ID_TIPOPAGO"].AsInteger(), plazo["CONCEPTO"].AsString(),
                      plazo["IMPORTE"].AsFloat(), plazo["FECHA_VENCIMIENTO"].AsDateTime(),
                      plazo["CUENTA_CONTABLE"].AsString(), plazo["ID_CENTRO"].AsInteger()});
    // SetFiltered(true) applies the filter again (no pass over every line unfiltered).
    m.AsientoFactura = cab["ASIENTONO"].AsValue();
    // Entry and channel must both be set before the filter is applied, or the lines read below
    // would be those of the entry shown before.
    m.CanalFactura = h.canal;
    m.ApCtbleFraCDS.SetFiltered(true);
    for (m.ApCtbleFraCDS.First(); !m.ApCtbleFraCDS.Eof(); m.ApCtbleFraCDS.Next()) {
        // Only the account and the two amounts are taken from the present lines; their number,
        // text and centre are not passed to the engine.
        fa::Apunte a;
        a.cuenta = m.ApCtbleFraCDS["CUENTA_CONTABLE"].AsString();
        a.debe = m.ApCtbleFraCDS["SALDO_DEBE"].AsFloat();
        a.haber = m.ApCtbleFraCDS["SALDO_HABER"].AsFloat();
        f.apuntes.push_back(a);
    }

    return true;
}

// The instalments the engine made, in place of the invoice's.
void EscribePlazos(const fa::Factura& f, ClientDataSet& plazo, const Value& empresa,
                   const Value& ejercicio) {
    const fa::Cabecera& h = f.h;
    // Keeps the change rules from working out again the account, concept and dates that the engine
    // has already settled.
    Marca escribe(escribiendoPlazos);
    plazo.DisableControls();
    // Deletes whatever the filter shows, so the dataset must be filtered on this invoice alone. It
    // also has to be emptied before the new rows go in, because BeforeInsert counts the rows
    // present against NumPagos.
    while (!plazo.IsEmpty()) {
        plazo.First();
        plazo.Delete();
    }
    for (const fa::Plazo& p : f.plazos) {
        plazo.Append();
        // The values below replace the defaults that OnNewRecord has just given the row.
        plazo["ID_EMPRESA"] = empresa;
        plazo["ID_EJERCICIO"] = ejercicio;
        plazo["ID_CANAL"] = Value(h.canal);
        plazo["ID_FACTURA"] = Value(h.factura);
        plazo["APUNTENO"] = Value(p.apunte);
        // The issue date goes in ahead of the due date, whose validation compares the two.
        plazo["FECHA"] = Value(p.fecha);
        plazo["ID_TIPOPAGO"] = Value(p.idTipoPago);
        plazo["CONCEPTO"] = Value(p.concepto);
        plazo["IMPORTE"] = Value(p.importe);
        plazo["FECHA_VENCIMIENTO"] = Value(p.vencimiento);
        plazo["CUENTA_CONTABLE"] = Value(p.cuenta);
        plazo["ID_CENTRO"] = Value(p.centro);
        plazo.Post();
    }
    plazo.EnableControls();
}

// Makes the instalments anew after a header change. False means that the engine or the date rules
// refused, or that cab is not one of the store's invoice headers; the callers then undo the
// header's edit where they must.
bool TFichaFacturacionMD::EstablecePagos(ClientDataSet& cab, ClientDataSet& plazo) {
    for (ClientDataSet* d : {&cab, &plazo})
        if (!d->Active()) d->Open();
    fa::Entorno e;
    fa::Factura f;
    Clase kk{};
    // The current invoice is set and the filter applied again before reading; otherwise the
    // instalments of the invoice shown before would be read, and then deleted.
    FacturaActual = cab["ID_FACTURA"].AsValue();
    plazo.SetFiltered(true);
    if (!LeeFactura(*this, cab, nullptr, plazo, e, f, kk)) return false;
    // A refusal leaves the invoice's instalments as they were.
    auto r = fa::EstablecePagos(f, e);
    // The dates are looked at only if the engine accepted the invoice.
    if (!r) r = CorrigeFechasPlazos(f, e);
    if (r) {
        // A refusal without a text stops the change silently.
        if (!r->mensaje.empty())
            MuestraMensaje(QString::fromStdString(r->mensaje), QString::fromStdString(r->titulo),
                           IDI_INFORMATION);
        return false;
    }
    // When the engine kept the instalments, the stored rows are not rewritten.
    if (f.plazosNuevos)
        EscribePlazos(f, plazo, cab["ID_EMPRESA"].AsValue(), cab["ID_EJERCICIO"].AsValue());
    // The header is put into edit only for a real change, and is left unposted so that the
    // caller's own edit goes on.
    if (f.h.totalLineas != cab["TOTAL_LINEAS"].AsFloat()) {
        if (cab.State() == data::DataSetState::Browse) cab.Edit();
        cab["TOTAL_LINEAS"] = Value(f.h.totalLineas);
    }
    return true;
}

// Adds up the instalments again without making new ones, and removes those whose form is no longer
// listed.
void TFichaFacturacionMD::RecalculoFormaPago(ClientDataSet& cab, ClientDataSet& plazo) {
    fa::Entorno e;
    fa::Factura f;
    Clase kk{};
    if (!LeeFactura(*this, cab, nullptr, plazo, e, f, kk)) return;
    // Only the rows whose form is listed (with the list's current filter) count.
    e.formas.clear();
    // Only the keys matter from here on: a form counts if the list, under its present filter,
    // contains it. The empty entries just mark it as present.
    auto& fp = FichaModuloDatos->FormaPagoCDS;
    for (fp.First(); !fp.Eof(); fp.Next())
        e.formas[fp["ID_TIPOPAGO"].AsInteger()] = {};
    // Taken before the engine runs, since it changes f in place.
    const double antes = f.h.totalLineas;
    fa::RecalculoFormaPago(f, e);
    // For form 21, and for an inactive issued invoice, the result is dropped and nothing is
    // written.
    if (f.h.idTipoPago == 21 || (fa::Emitida(kk.clase) && !f.h.activo)) return;
    // The loop has no step of its own: a deletion already brings up the following row, and calling
    // Next as well would skip one.
    for (plazo.First(); !plazo.Eof();)
        if (!e.formas.count(plazo["ID_TIPOPAGO"].AsInteger()))
            plazo.Delete();
        else
            plazo.Next();
    if (cab.State() == data::DataSetState::Browse) cab.Edit();
    // A null total reads as 0, so comparing amounts would not notice it; the second test makes
    // sure that a number is stored.
    if (f.h.totalLineas != antes || cab["TOTAL_LINEAS"].IsNull())
        cab["TOTAL_LINEAS"] = Value(f.h.totalLineas);
}

// Both public names lead to the same routine. The kind is found from the header dataset, not from
// which of the two was called.
bool TFichaFacturacionMD::RecalculaFacturaCLIDEU(ClientDataSet& cabecera, ClientDataSet& lineas,
                                                 ClientDataSet& ivas, ClientDataSet& plazos) {
    return Recalcula(cabecera, lineas, ivas, plazos);
}

bool TFichaFacturacionMD::RecalculaFacturaACREPRO(ClientDataSet& cabecera, ClientDataSet& lineas,
                                                  ClientDataSet& ivas, ClientDataSet& plazos) {
    return Recalcula(cabecera, lineas, ivas, plazos);
}

// Recalculates a whole invoice in three stages: read it, let the engine work on the copy, write
// everything back. All refusals come before the first write, so a refused invoice keeps its rows.
// Unlike EstablecePagos it does not set FacturaActual: the caller must already have the details
// filtered on this invoice.
bool TFichaFacturacionMD::Recalcula(ClientDataSet& cab, ClientDataSet& lin, ClientDataSet& iva,
                                    ClientDataSet& plazo) {
    fa::Entorno e;
    fa::Factura f;
    Clase kk{};
    if (!LeeFactura(*this, cab, &lin, plazo, e, f, kk)) return false;
    const fa::Clase clase = kk.clase;
    const bool emitida = fa::Emitida(clase);
    // A reference, so after the engine has run it shows the new totals.
    const fa::Cabecera& h = f.h;
    double reservado = 0;
    auto rechazos = fa::RecalculaFactura(f, e, &reservado);
    // A date refusal is added only when the engine had none, since its instalments mean nothing
    // otherwise.
    if (rechazos.empty())
        if (auto r = CorrigeFechasPlazos(f, e)) rechazos.push_back(*r);
    if (!rechazos.empty()) {
        // Every refusal is shown, not just the first. A title with "Aviso" in it, or just "VALMO",
        // gets the information icon; other titles get the error icon on issued invoices and the
        // warning icon on received ones.
        for (const auto& r : rechazos)
            if (!r.mensaje.empty())
                MuestraMensaje(QString::fromStdString(r.mensaje), QString::fromStdString(r.titulo),
                               r.titulo.find("Aviso") != std::string::npos || r.titulo == "VALMO"
                                   ? IDI_INFORMATION
                                   : (emitida ? IDI_ERROR : IDI_WARNING));
        return false;
    }

    // What the engine computed, back into the datasets.
    const Value empresa = cab["ID_EMPRESA"].AsValue(), ejercicio = cab["ID_EJERCICIO"].AsValue();
    cab.DisableControls();
    iva.DisableControls();
    lin.DisableControls();
    // Removes all rows that the filter shows, which must be this invoice's and no others.
    while (!iva.IsEmpty()) {
        iva.First();
        iva.Delete();
    }
    for (const fa::FilaIVA& x : f.ivas) {
        iva.Append();
        iva["ID_EMPRESA"] = empresa;
        iva["ID_EJERCICIO"] = ejercicio;
        iva["ID_CANAL"] = Value(h.canal);
        iva["ID_FACTURA"] = Value(h.factura);
        iva["ID_IVA"] = Value(x.idIva);
        iva["BASE_IMPONIBLE"] = Value(x.base);
        // Stores the surcharge with the row, so what is shown later does not depend on the VAT
        // table of that day.
        if (emitida) iva["ID_REQ"] = Value(x.idReq);
        iva.Post();
    }
    if (cab.State() == data::DataSetState::Browse) cab.Edit();
    cab["BASE_IMPONIBLE"] = Value(h.base);
    cab["CUOTA_IVA"] = Value(h.cuotaIva);
    if (emitida) cab["R_EQUIVALENCIA"] = Value(h.recargo);
    // Written only when it differs, so an unchanged total is not marked as modified.
    if (h.totalLineas != cab["TOTAL_LINEAS"].AsFloat()) cab["TOTAL_LINEAS"] = Value(h.totalLineas);
    cab.Post();
    // Set for received invoices only; after an issued one it still holds its earlier value.
    if (!emitida) IVAReservado = Value(reservado);
    if (f.plazosNuevos) EscribePlazos(f, plazo, empresa, ejercicio);
    // LeeFactura left the filter on this invoice's entry, so these are its old lines. They are
    // replaced as a whole and not matched one by one.
    while (!ApCtbleFraCDS.IsEmpty()) {
        ApCtbleFraCDS.First();
        ApCtbleFraCDS.Delete();
    }
    for (const fa::Apunte& a : f.apuntes) {
        ApCtbleFraCDS.Append();
        ApCtbleFraCDS["ID_EMPRESA"] = empresa;
        ApCtbleFraCDS["ID_EJERCICIO"] = ejercicio;
        ApCtbleFraCDS["ID_CANAL"] = Value(h.canal);
        ApCtbleFraCDS["ASIENTONO"] = Value(h.asiento);
        // Replaces the number that the dataset's insert rule proposed: the order of the lines is
        // the engine's.
        ApCtbleFraCDS["APUNTENO"] = Value(a.apunte);
        ApCtbleFraCDS["CUENTA_CONTABLE"] = Value(a.cuenta);
        ApCtbleFraCDS["DOCUMENTO"] = Value(a.documento);
        ApCtbleFraCDS["SALDO_DEBE"] = Value(a.debe);
        ApCtbleFraCDS["SALDO_HABER"] = Value(a.haber);
        ApCtbleFraCDS["PUNTEADO"] = Value("N");
        ApCtbleFraCDS["ACTIVO"] = Value("N");
        ApCtbleFraCDS["ID_CENTRO"] = Value(a.centro);
        ApCtbleFraCDS["MODULO"] = Value("F");
        ApCtbleFraCDS["CONCEPTO"] = Value(a.concepto);
        ApCtbleFraCDS.Post();
    }
    // The screen is released only after every dataset has its new rows, so no window shows new VAT
    // rows beside old totals.
    lin.EnableControls();
    iva.EnableControls();
    cab.EnableControls();
    return true;
}

} // namespace valmo
