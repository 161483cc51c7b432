/*
 * Recalculates an invoice from its lines and builds the accounting entry that records it, then
 * totals the VAT book rows. RecalculaFactura drives the work on a copy of the Factura: VAT rows,
 * then VAT amounts, then instalments, then the entry, and the copy replaces the original once all
 * of them succeed. The steps share state through the header h, where base, cuotaIva and recargo
 * written by one step are read by the next, so the order matters. Problems travel back as Rechazo
 * values, and an empty message is still a refusal. The book functions at the end work on FilaLibro
 * rows and do not touch an invoice.
 */
#include "client/invoicing/FacturacionMDCalculo.h"

#include "client/data/Formatos.h"
#include "client/util/CamposFijos.h"

#include <cmath>
#include <cstdlib>

namespace valmo::facturacion {

using util::RecortaTextoFinal;
using util::RecortaTextoInicio;

namespace {

// Goes through a day count, so month ends and leap years need no special handling: 31 January 2024
// plus 30 gives 1 March 2024. The result carries just the date; any time of day in d is dropped.
DateTime MasDias(const DateTime& d, int dias) {
    int y = 0, m = 0, dd = 0;
    CivilFromDays(DaysFromCivil(d.year, d.month, d.day) + dias, y, m, dd);
    DateTime r;
    r.year = y;
    r.month = m;
    r.day = dd;
    return r;
}

// Absent and empty both count as no account, so callers need not tell them apart.
bool Nula(const std::optional<std::string>& c) {
    return !c || c->empty();
}

// A form's own account: empty, or numerically zero, means none.
bool CuentaCero(const std::string& c) {
    // The whole text must parse as a number for the zero test to hold: "0000000000" is zero, while
    // "0000A" stops at the letter and counts as a real account.
    if (c.empty()) return true;
    char* fin = nullptr;
    const double v = std::strtod(c.c_str(), &fin);
    return fin && *fin == '\0' && v == 0;
}

const char* CuentaEfectoPorDefecto(Clase c) {
    switch (c) {
    case Clase::Cliente:
        return "4310000000";
    case Clase::Deudor:
        return "4410000000";
    case Clase::Proveedor:
        return "4010000000";
    case Clase::Acreedor:
        return "4110000000";
    }
    // Reached if c holds a value outside the enumerators. The empty account then fails the
    // ten-character check in EstablecePagos.
    return "";
}

// The entry being built: lines are appended only when every account is known.
struct Asiento {
    // A reference, so the Cabecera must outlive this object; GeneraApuntes keeps both within one
    // call.
    const Cabecera& h;
    std::string documento;
    std::vector<Apunte> lineas;
    std::optional<Rechazo> rechazo;

    // Adds one line, or records why it can't. A failure does not stop the caller: the first
    // refusal is kept, later ones are ignored, and GeneraApuntes looks at rechazo once after its
    // last line.
    void nuevo(const std::optional<std::string>& cuenta, const char* que, double debe, double haber,
               const std::string& concepto, const std::optional<int>& centro) {
        // Tested before the account, so a missing withholding account is no error on an invoice
        // that withholds nothing.
        if (debe == 0 && haber == 0) return;
        if (Nula(cuenta)) {
            if (!rechazo)
                rechazo =
                    Rechazo{"Error. Cuenta Contable NULA: " + std::string(que) +
                                ". No se puede generar el asiento de la factura " +
                                std::to_string(h.canal) + "/" + std::to_string(h.factura) + ".",
                            "VALMO. Error"};
            return;
        }
        if (h.sinAsiento || !centro) {
            if (!rechazo)
                rechazo = Rechazo{"Error. Asiento, Canal o Centro Inexistente", "VALMO. Error"};
            return;
        }
        Apunte a;
        // Numbered from what has been appended, so skipped zero lines leave no gaps.
        a.apunte = int(lineas.size()) + 1;
        a.cuenta = *cuenta;
        a.documento = documento;
        a.debe = debe;
        a.haber = haber;
        a.concepto = concepto.substr(0, 80);
        a.centro = *centro;
        lineas.push_back(std::move(a));
    }
};

std::optional<int> CentroDe(const Cabecera& h) {
    return h.sinCentro ? std::nullopt : std::optional(h.centro);
}
std::optional<int> CentroDe(const Linea& l) {
    return l.sinCentro ? std::nullopt : std::optional(l.centro);
}

std::string PrimerConcepto(const Factura& f) {
    return f.lineas.empty() ? std::string() : f.lineas.front().concepto;
}

} // namespace

// Amounts here are rounded through this one function, which keeps VAT, withholding and instalments
// at the currency's own number of decimals.
double Redondea(double v) {
    return data::TrataMonedaTres(v, data::DecimalesMoneda());
}

// Issued invoices withhold on base and add the surcharge: base 1000, VAT 210, surcharge 52 and 15%
// withheld give 1112. Received ones apply two rates to baseIrpf, which may differ from base, and
// leave the surcharge out. totalIrpf is filled for the first kind, irpf1, irpf2 and irpf for the
// second.
Totales CalculaTotales(const Cabecera& h) {
    Totales t;
    if (Emitida(h.clase)) {
        t.totalIrpf = Redondea(h.base * h.cuotaIrpf / 100);
        t.total = h.base + h.cuotaIva - t.totalIrpf + h.recargo;
    } else {
        t.irpf1 = Redondea(h.baseIrpf * h.cuotaIrpf / 100);
        t.irpf2 = Redondea(h.baseIrpf * h.cuotaIrpf2 / 100);
        t.irpf = Redondea(t.irpf1 + t.irpf2);
        t.total = h.base + h.cuotaIva - t.irpf;
    }
    t.pendiente = t.total - h.totalLineas;
    return t;
}

// Groups the lines into one row per VAT id, in order of first appearance. Existing rows are
// discarded, so DescuentaBaseIRPF2 and CalculaCuotas have to run afterwards.
void GeneraFilasIVA(Factura& f, const Entorno& e) {
    f.ivas.clear();
    double total = 0;
    for (const Linea& l : f.lineas) {
        total += l.base;
        // A line with no VAT id still counts towards the header base, so the rows may add up to
        // less than h.base.
        if (!l.idIva) continue;
        auto fila = std::find_if(f.ivas.begin(), f.ivas.end(),
                                 [&](const FilaIVA& x) { return x.idIva == *l.idIva; });
        if (fila == f.ivas.end()) {
            FilaIVA n;
            n.idIva = *l.idIva;
            if (Emitida(f.h.clase)) {
                auto t = e.ivas.find(n.idIva);
                n.idReq = t == e.ivas.end() ? 0 : t->second.req;
            }
            f.ivas.push_back(n);
            // push_back may reallocate the vector, so the iterator is taken again before use.
            fila = std::prev(f.ivas.end());
        }
        // Rounding follows each addition, not the final sum. With two decimals, 10.004 twice
        // leaves 20.00 in the row, whereas the header, rounded once, gets 20.01.
        fila->base += l.base;
        // A supplier invoice's VAT base is kept as computed.
        if (f.h.clase != Clase::Proveedor) fila->base = Redondea(fila->base);
    }
    f.h.base = Redondea(total);
}

// Takes the second withholding out of the VAT rows, shared in proportion to their bases, so VAT is
// later computed on less. h.base is left alone. Running it twice on the same rows would deduct
// twice; RecalculaFactura avoids that by rebuilding them first.
void DescuentaBaseIRPF2(Factura& f, const Entorno& e) {
    const double importe = Redondea(f.h.baseIrpf * f.h.cuotaIrpf2 / 100);
    if (importe == 0) return;
    double gravada = 0;
    std::vector<FilaIVA*> filas;
    for (FilaIVA& x : f.ivas) {
        auto t = e.ivas.find(x.idIva);
        // Rows with an unknown or zero rate bear no share of the deduction.
        if (t == e.ivas.end() || t->second.iva == 0) continue;
        filas.push_back(&x);
        gravada += x.base;
    }
    // Also guards the division below, since positive and negative bases can cancel out.
    if (filas.empty() || gravada == 0) return;
    double quitado = 0;
    for (std::size_t i = 0; i < filas.size(); ++i) {
        // The last row takes whatever remains, so rounding can't lose a cent. Deducting 100 from
        // bases 600 and 300 removes 66.67 from the first and 33.33 from the second.
        const double parte = i + 1 == filas.size() ? Redondea(importe - quitado)
                                                   : Redondea(importe * filas[i]->base / gravada);
        quitado += parte;
        filas[i]->base -= parte;
        if (f.h.clase != Clase::Proveedor) filas[i]->base = Redondea(filas[i]->base);
    }
}

// The two flags act independently: base 100 at 21 and 5.2 gives VAT 21 and surcharge 5.20, and
// either can be absent without affecting the other.
CuotasEmitida CalculaCuotasEmitida(const Cabecera& h, double base, double tipoIva, double tipoReq) {
    // An issued reverse-charge invoice charges no VAT and no surcharge.
    CuotasEmitida c;
    if (h.isp) return c;
    if (h.sujetoIva) c.iva = Redondea(base * tipoIva / 100);
    if (h.sujetoRecargo) c.recargo = Redondea(base * tipoReq / 100);
    return c;
}

// Fills the amounts on the rows and sums them into the header. The return value is the VAT of a
// received reverse-charge invoice, and zero otherwise; GeneraApuntes needs it because the header
// no longer shows it.
double CalculaCuotas(Factura& f, const Entorno& e) {
    double iva = 0, recargo = 0;
    const bool emitida = Emitida(f.h.clase);
    for (FilaIVA& x : f.ivas) {
        auto t = e.ivas.find(x.idIva);
        const TipoIVA tipo = t == e.ivas.end() ? TipoIVA{} : t->second;
        if (emitida) {
            const CuotasEmitida c = CalculaCuotasEmitida(f.h, x.base, tipo.iva, x.idReq);
            x.cuotaIva = c.iva;
            x.cuotaRe = c.recargo;
        } else {
            x.cuotaIva = Redondea(x.base * tipo.iva / 100);
        }
        iva += x.cuotaIva;
        recargo += x.cuotaRe;
    }
    double reservado = 0;
    // With base 1000 at 21% the row keeps 210, the header VAT becomes 0 and 210 is returned, so
    // the supplier's total excludes VAT.
    if (!emitida && f.h.isp) {
        reservado = iva;
        iva = 0;
    }
    f.h.cuotaIva = Redondea(iva);
    if (emitida) f.h.recargo = Redondea(recargo);
    return Redondea(reservado);
}

// Sets account, concept and possibly due date on one instalment. idTipoPago and fecha must already
// be set in p. An unknown payment form is not a refusal: p comes back unchanged.
std::optional<Rechazo> AsignaFormaPlazo(const Cabecera& h, Plazo& p, const Entorno& e,
                                        bool cambiaVencimiento) {
    auto it = e.formas.find(p.idTipoPago);
    if (it == e.formas.end()) return std::nullopt;
    const FormaPago& forma = it->second;
    if (h.clase == Clase::Proveedor && h.ivaDiferido && (p.idTipoPago == 1 || p.idTipoPago == 3))
        return Rechazo{"Cuando se difiere el IVA, las formas de pago CONTADO o TRANSFERENCIA no "
                       "son correctas",
                       "VALMO. Aviso"};
    // The order sets the priority: a form without an account of its own gives "0", a direct form
    // gives its bank account, then comes the party's own account unless it is all zeros, and last
    // the default for the class. The "0" is too short for EstablecePagos, which refuses it.
    if (CuentaCero(forma.cuenta))
        p.cuenta = "0";
    else if (forma.pagoDirecto)
        p.cuenta = forma.cuentaBanco;
    else if (!Nula(h.ctaEfecto) && *h.ctaEfecto != "0000000000")
        p.cuenta = *h.ctaEfecto;
    else
        p.cuenta = CuentaEfectoPorDefecto(h.clase);

    const bool emitida = Emitida(h.clase);
    std::string prefijo;
    if (p.idTipoPago == 1)
        prefijo = emitida ? "Cobro Contado/Fra Nº " : "Pago Contado/Fra Nº ";
    else if (p.idTipoPago == 3)
        prefijo = "Transferencia/Fra Nº ";
    else if (forma.pagoDirecto)
        prefijo = emitida ? "Cobro Directo/Fra Nº " : "Pago Directo/Fra Nº ";
    else
        prefijo = emitida ? "Efecto a cobrar/Fra Nº " : "Efecto a Pagar. /Fra Nº ";
    const std::string nombre = RecortaTextoFinal(Value(h.nombre), 20);
    if (emitida)
        p.concepto = prefijo + std::to_string(h.canal) + "/" +
                     RecortaTextoInicio(Value(std::to_string(h.factura)), 10) + "-" + nombre;
    else
        p.concepto = prefijo + RecortaTextoInicio(Value(h.numSFra), 15) + "-" + nombre;
    // Customer instalments get a new due date on every call; for other classes an existing date
    // survives unless the caller asks for the change.
    if (h.clase == Clase::Cliente || cambiaVencimiento)
        p.vencimiento = MasDias(p.fecha, forma.intervalo);
    return std::nullopt;
}

// Splits the total into the number of payments the form defines. A zero total, an inactive invoice
// or an unknown form returns no refusal and leaves the existing instalments in place.
std::optional<Rechazo> EstablecePagos(Factura& f, const Entorno& e) {
    const Totales t = CalculaTotales(f.h);
    if (t.total == 0 || !f.h.activo) return std::nullopt;
    auto it = e.formas.find(f.h.idTipoPago);
    if (it == e.formas.end()) return std::nullopt;
    const FormaPago& forma = it->second;
    const int n = forma.numPagos;
    if (n == 0) {
        // This form has no instalments, so totalLineas is set to the total directly and
        // CalculaTotales then finds nothing pending.
        if (f.h.idTipoPago == 21) f.h.totalLineas = t.total;
        return std::nullopt;
    }
    // Built aside: a refusal leaves the invoice's instalments as they were.
    std::vector<Plazo> nuevos;
    const double a = t.total / n;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        Plazo p;
        p.apunte = i + 1;
        p.fecha = Emitida(f.h.clase) ? f.h.fecha : f.h.fechaSFra;
        p.idTipoPago = f.h.idTipoPago;
        p.centro = f.h.centro;
        if (auto r = AsignaFormaPlazo(f.h, p, e, true)) return r;
        p.importe = Redondea(a);
        // Replaces the date AsignaFormaPlazo gave, which ignores the position. Interval 30 and
        // periodicity 30 give due dates 30, 60 and 90 days after fecha.
        p.vencimiento = MasDias(p.fecha, forma.intervalo + i * forma.periodicidad);
        if (p.vencimiento < p.fecha)
            return Rechazo{"La Fecha de Vencimiento debe ser posterior o igual a la Fecha de "
                           "Emisión",
                           "VALMO"};
        // An account that is not ten characters long is refused without a message.
        if (p.cuenta.size() != 10) return Rechazo{};
        s += p.importe;
        nuevos.push_back(std::move(p));
    }
    // The last instalment absorbs the rounding difference: 100 in three parts is 33.33, 33.33 and
    // 33.34.
    nuevos.back().importe = Redondea(nuevos.back().importe + (t.total - s));
    f.plazos = std::move(nuevos);
    f.plazosNuevos = true;
    return std::nullopt;
}

// Drops instalments whose payment form no longer exists and sums the rest into totalLineas. Form
// 21 is left out because its totalLineas comes from EstablecePagos, and summing an empty list
// would reset it to 0.
void RecalculoFormaPago(Factura& f, const Entorno& e) {
    if (f.h.idTipoPago == 21) return;
    if (Emitida(f.h.clase) && !f.h.activo) return;
    double s = 0;
    std::vector<Plazo> quedan;
    for (Plazo& p : f.plazos)
        if (e.formas.count(p.idTipoPago)) {
            s += p.importe;
            quedan.push_back(std::move(p));
        }
    f.plazos = std::move(quedan);
    f.h.totalLineas = Redondea(s);
}

// Builds the double entry from header amounts already computed by CalculaCuotas. f.apuntes is
// replaced only on success, and until then the old lines are still needed to work out an advance's
// deferred VAT.
std::optional<Rechazo> GeneraApuntes(Factura& f, const Entorno& e, double ivaReservado) {
    const Cabecera& h = f.h;
    const Totales t = CalculaTotales(h);
    Asiento as{h, {}, {}, {}};
    if (Emitida(h.clase)) {
        auto forma = e.formas.find(h.idTipoPago);
        if (Nula(h.ctaSujeto))
            return Rechazo{"La factura " + std::to_string(h.canal) + "/" +
                               std::to_string(h.factura) + " no tiene asiento: " + h.nombre +
                               " no tiene Cuenta Contable.",
                           "VALMO. Error"};
        if (forma == e.formas.end())
            return Rechazo{"La factura " + std::to_string(h.canal) + "/" +
                               std::to_string(h.factura) + " no tiene asiento: la Forma de Pago " +
                               std::to_string(h.idTipoPago) + " no existe.",
                           "VALMO. Error"};
        const bool pd = forma->second.pagoDirecto;
        const std::string nombre = RecortaTextoFinal(Value(h.nombre), 20);
        const bool anticipo = h.clase == Clase::Cliente && h.anticipado;
        std::optional<std::string> sujeto = h.ctaSujeto;
        std::string tasa = "4770000000";
        if (h.clase == Clase::Cliente) {
            // The second test wins when both flags are set.
            if (h.ivaDiferido) tasa = "4780000001";
            if (h.itp) tasa = "6310000000";
        }
        if (anticipo) sujeto = pd ? h.ctaAnticipoZ : h.ctaAnticipo;
        // The limits 20 and 59 plus the dot add up to the 80 characters that nuevo keeps.
        const std::string c = nombre + "." + RecortaTextoFinal(Value(PrimerConcepto(f)), 59);
        const std::string numero =
            std::to_string(h.factura) + (h.facturaNo ? " (" + *h.facturaNo + ")" : "");
        as.documento = "n/Fra " + std::to_string(h.canal) + "/" + numero;
        const double impuesto = h.cuotaIva + h.recargo;
        if (!anticipo) {
            // Debits are the total and the withholding, credits the lines and the tax. With base
            // 1000, VAT 210, surcharge 52 and 150 withheld, 1112 + 150 equals 1000 + 262.
            as.nuevo(sujeto, "cuenta del cliente", t.total, 0, c, CentroDe(h));
            as.nuevo(h.ctaIrpf, "cuenta de la retención", t.totalIrpf, 0, c, CentroDe(h));
            for (const Linea& l : f.lineas)
                as.nuevo(l.cuenta.empty() ? std::nullopt : std::optional(l.cuenta),
                         "cuenta de la línea", 0, l.base,
                         nombre + "." + RecortaTextoFinal(Value(l.concepto), 59), CentroDe(l));
            as.nuevo(tasa, "", 0, impuesto, c, CentroDe(h));
        } else {
            // The VAT the bill deferred: given by invoice generation, or what this
            // invoice's own entry moved out of 4780000001 when it was made.
            double esperado = h.cuotaIva;
            if (e.ivaDiferidoEsperado) {
                esperado = *e.ivaDiferidoEsperado;
            } else {
                double neto = 0;
                bool hay = false;
                for (const Apunte& a : f.apuntes)
                    if (a.cuenta == "4780000001") {
                        neto += a.debe - a.haber;
                        hay = true;
                    }
                // Undoes an earlier adjustment, so regenerating the entry gives the same result.
                // If 262 was debited and 10 credited, the net 252 less surcharge 52 gives 200
                // again. hay separates a net of zero from having no such line, where the current
                // VAT stands.
                if (hay && !pd) esperado = Redondea(neto - h.recargo);
            }
            if (pd)
                as.nuevo(sujeto, "cuenta de anticipos del cliente", impuesto, 0, c, CentroDe(h));
            else
                as.nuevo(std::string("4780000001"), "", impuesto, 0, c, CentroDe(h));
            as.nuevo(tasa, "", 0, impuesto, c, CentroDe(h));
            // With VAT 210 and 200 expected, 10 is debited to the counterpart and credited to
            // 4780000001, leaving there what was deferred. A negative difference keeps the same
            // sides with negative amounts.
            const double ajuste = Redondea(h.cuotaIva - esperado);
            if (!pd && ajuste != 0) {
                std::optional<std::string> contrapartida;
                if (!e.contrapartidaIva || *e.contrapartidaIva == 1)
                    contrapartida = h.ctaAnticipo;
                else if (*e.contrapartidaIva == 0)
                    contrapartida = h.ctaSujeto;
                else
                    return Rechazo{"La Cuenta de Contrapartida del IVA de la empresa (" +
                                       std::to_string(*e.contrapartidaIva) + ") no es válida.",
                                   "VALMO. Error"};
                const char* texto = "Ajuste por diferencias entre tipos de IVA";
                as.nuevo(contrapartida, "contrapartida del ajuste de IVA", ajuste, 0, texto,
                         CentroDe(h));
                as.nuevo(std::string("4780000001"), "", 0, ajuste, texto, CentroDe(h));
            }
        }
    } else {
        std::string v = "4720000000";
        if ((h.clase == Clase::Proveedor && h.ivaDiferido) || h.criterioCaja) v = "4780000002";
        // Comes last so that reverse charge overrides both deferral and cash accounting.
        if (h.isp) v = "4720000000";
        as.documento = "Fra. Nº " + std::to_string(h.canal) + "/" + std::to_string(h.factura);
        std::optional<std::string> w = h.ctaIrpf;
        if (h.clase == Clase::Proveedor && !Nula(h.ctaRetencion)) w = h.ctaRetencion;
        // The fixed text and the trimming limits again total 80: 5 + 9 + 1 + 20 + 1 + 44.
        const std::string p = "S/F: " + RecortaTextoInicio(Value(h.numSFra), 9) + "." +
                              RecortaTextoFinal(Value(h.nombre), 20) + ".";
        const std::string c = p + RecortaTextoFinal(Value(PrimerConcepto(f)), 44);
        for (const Linea& l : f.lineas)
            as.nuevo(l.cuenta.empty() ? std::nullopt : std::optional(l.cuenta),
                     "cuenta de la línea", l.base, 0, p + RecortaTextoFinal(Value(l.concepto), 44),
                     CentroDe(l));
        if (!h.isp) {
            as.nuevo(v, "", h.cuotaIva, 0, c, CentroDe(h));
        } else {
            // The same amount goes to both sides, so the VAT is recorded without changing what is
            // owed.
            as.nuevo(v, "", ivaReservado, 0, c, CentroDe(h));
            as.nuevo(std::string("4770000000"), "", 0, ivaReservado, c, CentroDe(h));
        }
        as.nuevo(w, "cuenta de la retención", 0, t.irpf1, c, CentroDe(h));
        as.nuevo(h.ctaIrpf2, "cuenta de la segunda retención", 0, t.irpf2, c, CentroDe(h));
        as.nuevo(h.ctaSujeto, "cuenta del proveedor o acreedor", 0, t.total, c, CentroDe(h));
    }
    if (as.rechazo) return as.rechazo;
    f.apuntes = std::move(as.lineas);
    return std::nullopt;
}

// An empty result means success. On refusal neither f nor *ivaReservado is changed, and the
// pointer may be null.
std::vector<Rechazo> RecalculaFactura(Factura& f, const Entorno& e, double* ivaReservado) {
    Factura n = f;
    GeneraFilasIVA(n, e);
    if (!Emitida(n.h.clase)) DescuentaBaseIRPF2(n, e);
    const double reservado = CalculaCuotas(n, e);
    if (auto r = EstablecePagos(n, e)) {
        std::vector<Rechazo> v;
        if (!r->mensaje.empty()) v.push_back(*r);
        if (!Emitida(n.h.clase))
            v.push_back(Rechazo{"Hubo un problema al recalcular las formas de pago. Se "
                                "reestablecerá la información hasta el momento",
                                "VALMO. Error al establecer pagos."});
        // Keeps a refusal without text from looking like success when the invoice is an issued
        // one.
        if (v.empty()) v.push_back(Rechazo{});
        return v;
    }
    if (auto r = GeneraApuntes(n, e, reservado)) return {*r};
    f = std::move(n);
    if (ivaReservado) *ivaReservado = reservado;
    return {};
}

// Pads to ten digits with zeros after the third character: "4301" becomes "4300000001", and "43"
// becomes "4300000000". Empty or longer accounts come back as they are.
std::string ExpandeCuenta(std::string cuenta) {
    while (!cuenta.empty() && cuenta.size() < 10)
        cuenta.insert(std::min<std::size_t>(3, cuenta.size()), "0");
    return cuenta;
}

std::string FormateaRegistroIVA(long numero) {
    std::string t = std::to_string(numero);
    // 42 becomes "00042"; numbers of five digits or more are not cut.
    if (t.size() < 5) t.insert(0, 5 - t.size(), '0');
    return t;
}

// Walks the book backwards, so the first row of an invoice ends up with its full totals: bases
// 100, 50 and 25 get 175, 75 and 25. Rows of one invoice must be adjacent, or each run is totalled
// separately.
void TotalizaLibroIVA(std::vector<FilaLibro>& libro, bool soportado) {
    double b = 0, v = 0, r = 0;
    // The row walked just before (the next one in the book).
    const FilaLibro* siguiente = nullptr;
    for (auto it = libro.rbegin(); it != libro.rend(); ++it) {
        FilaLibro& x = *it;
        const bool misma = siguiente && x.canal == siguiente->canal &&
                           x.factura == siguiente->factura && x.registro == siguiente->registro &&
                           x.nombre == siguiente->nombre;
        if (misma) {
            b += x.base;
            v += x.cuota;
            if (soportado) r += x.retencion;
        } else {
            b = x.base;
            v = x.cuota;
            r = soportado ? x.retencion : 0;
            // Adds back the amount DescuentaBaseIRPF2 removed from the VAT bases. It sits in the
            // branch that starts a group, so it counts once per invoice.
            if (soportado && x.irpf2 != 0) b += Redondea(x.baseIrpf * x.irpf2 / 100);
        }
        x.baseTotal = b;
        x.ivaTotal = v;
        if (soportado) x.retencionTotal = r;
        siguiente = &x;
    }
}

// Reads the accumulated totals, so TotalizaLibroIVA must run first; the invoice's first row then
// gives the whole amount. For the input book, 1000 + 210 - 150 gives 1060, or 850 under reverse
// charge.
double TotalFacturaLibro(const FilaLibro& f, bool soportado) {
    if (soportado)
        return Redondea(f.isp ? f.baseTotal - f.retencionTotal
                              : f.baseTotal + f.ivaTotal - f.retencionTotal);
    // The output book's invoice total adds the surcharge, as the invoice does.
    const double retencion = Redondea(f.baseTotal * f.irpf / 100);
    return Redondea(f.origen == "P" ? f.baseTotal - retencion + f.recargo
                                    : f.baseTotal + f.ivaTotal - retencion + f.recargo);
}

} // namespace valmo::facturacion
