// The client-side rules of the shared master datasets: defaults of a new row, the
// immediate save of new master rows, filters, calculated fields, value checks and the
// silent delete guards.

#include "client/core/ReglasMaestros.h"
#include "client/core/ModuloDatos.h"
#include "client/data/Formatos.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/DigitosControl.h"

#include <QDate>
#include <cmath>

namespace valmo {

namespace {
using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// A column the dataset lacks is skipped silently, so a default can be listed even if the query
// does not bring it.
void pon(ClientDataSet& d, const char* campo, const Value& v) {
    if (Field* f = d.FindField(campo)) f->SetValue(v);
}

Value fechaDe(const QDate& q) {
    DateTime t;
    t.year = q.year();
    t.month = q.month();
    t.day = q.day();
    return Value(t);
}

// Null and missing both read as 0, which lets the calculated fields multiply and add without
// testing each operand.
double num(ClientDataSet& d, const char* campo) {
    Field* f = d.FindField(campo);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

bool vacio(ClientDataSet& d, const char* campo) {
    Field* f = d.FindField(campo);
    return !f || f->IsNull() || f->AsString().empty();
}

// An existing field is returned as it is, and then `tipo` and `tam` have no effect; this also
// avoids adding a second field of the same name.
Field& calculado(ClientDataSet& d, const char* nombre, FieldType tipo, int tam = 0) {
    if (Field* f = d.FindField(nombre)) return *f;
    return d.AddField(nombre, tipo, tam, FieldKind::Calculated);
}

// A refused value keeps the field's previous value: the change raises the silent abort.
[[noreturn]] void rechaza() {
    data::Abort();
}
} // namespace

void PreparaCampoAlAbrir(ClientDataSet& ds, const char* campo,
                         std::function<void(Field&)> prepara) {
    // The handler already set is kept and runs first, so several calls on one dataset add up.
    // Assigning AfterOpen directly after such a call would drop them. `campo` is stored as a bare
    // pointer and must outlive the dataset's handlers, as a literal does. The preparation is
    // repeated at each opening, on the field found then.
    auto antes = ds.AfterOpen;
    ds.AfterOpen = [antes, campo, prepara](ClientDataSet& d) {
        if (antes) antes(d);
        if (Field* f = d.FindField(campo)) prepara(*f);
    };
}

QDate FechaSeleccionadaCalendario() {
    // The calendar is an optional hook: when none is set, or it returns an invalid date, today is
    // used.
    if (FechaCalendario) {
        const QDate d = FechaCalendario();
        if (d.isValid()) return d;
    }
    return QDate::currentDate();
}

void TFichaModuloDatos::SiguienteNumero(ClientDataSet& ds, const QString& campo) {
    // Moves the cursor to the last row and leaves the result in `SiguienteValor`, for OnNewRecord
    // to pick up: a last value of 7 gives 8, and an empty dataset or a null value gives 1. It is
    // the highest number plus one only if the rows are ordered by `campo`.
    ds.Last();
    Field& f = ds.FieldByName(campo.toStdString());
    SiguienteValor = ds.IsEmpty() || f.IsNull() ? QVariant(1) : QVariant(f.AsInteger() + 1);
}

void TFichaModuloDatos::instalaReglasMaestros() {
    // Saved at once: the database gives the key, the user then edits a stored row.
    auto grabaAlInsertar = [this](ClientDataSet& d) {
        // A failed save becomes a silent abort, so the insert does not carry on as if the row were
        // stored.
        if (!GrabaCambios(d)) throw data::EAbort();
    };
    // OnNewRecord fills the row before AfterInsert runs, so an immediate save already carries the
    // defaults. With `alInstante` false AfterInsert is left untouched, and the row waits for a
    // later save or for a handler set separately.
    auto porDefecto = [&](ClientDataSet& ds, std::function<void(ClientDataSet&)> valores,
                          bool alInstante) {
        ds.OnNewRecord = std::move(valores);
        if (alInstante) ds.AfterInsert = grabaAlInsertar;
    };

    // The -3 written to this key, and to those of the datasets below, is provisional: the database
    // gives the final one when the row is saved.
    porDefecto(
        MonedaCDS, [](ClientDataSet& d) { pon(d, "ID_MONEDA", Value(-3)); }, true);
    porDefecto(
        CanalCDS, [](ClientDataSet& d) { pon(d, "ID_CANAL", Value(-3)); }, true);
    porDefecto(
        CentroCDS,
        [](ClientDataSet& d) {
            pon(d, "ID_CENTRO", Value(-3));
            pon(d, "TITULO", Value(std::string("??")));
        },
        true);
    porDefecto(
        IVACDS,
        [](ClientDataSet& d) {
            pon(d, "ID_IVA", Value(-3));
            pon(d, "IVA", Value(0.0));
            pon(d, "REQ", Value(0.0));
        },
        true);
    porDefecto(
        IRPFCDS,
        [](ClientDataSet& d) {
            pon(d, "ID_IRPF", Value(-3));
            pon(d, "VALOR_IRPF", Value(0.0));
            pon(d, "CUENTA_CONTABLE", Value(std::string("4751000000")));
        },
        true);
    porDefecto(
        FormaPagoCDS,
        [](ClientDataSet& d) {
            pon(d, "ID_TIPOPAGO", Value(-3));
            pon(d, "CUENTA_CONTABLE", Value(std::string("2")));
            pon(d, "PERIODICIDAD", Value(0));
        },
        true);
    porDefecto(
        ConfirmingCDS, [](ClientDataSet& d) { pon(d, "ID_CONFIRMING", Value(-3)); }, true);
    for (ClientDataSet* ds : {&ConfirmingCabCDS, &ConfirmingDetCDS, &ConfirmingTotCDS}) {
        ds->BeforeInsert = [this](ClientDataSet& d) {
            // Taken from the row under the cursor, so it must come before `SiguienteNumero`, which
            // moves to the last one. A row at position 11 with length 10 puts the new one at 21;
            // the first row of an empty layout starts at 1.
            PosicionSiguiente = d.IsEmpty() ? 1 : int(num(d, "POSICION")) + int(num(d, "LONGITUD"));
            SiguienteNumero(d, "ID_LINEA");
        };
        porDefecto(
            *ds,
            [this](ClientDataSet& d) {
                // Both numbers were worked out in BeforeInsert, because by now the current row is
                // the new one and the earlier rows can no longer be read from it.
                pon(d, "ID_LINEA", Value(SiguienteValor.toInt()));
                pon(d, "POSICION", Value(PosicionSiguiente));
                pon(d, "TIPO", Value(std::string("A")));
            },
            false);
    }
    porDefecto(
        BancoCDS,
        [](ClientDataSet& d) {
            pon(d, "CUENTA_CONTABLE", Value(std::string("-3")));
            pon(d, "CC_ENTIDAD", Value(std::string("0000")));
            pon(d, "CC_OFICINA", Value(std::string("0000")));
            pon(d, "CC_DC", Value(std::string("00")));
            pon(d, "CC_NUMCTA", Value(std::string("0000000000")));
            pon(d, "CIF", Value(std::string("??")));
            pon(d, "NOMBRE", Value(std::string("??")));
            pon(d, "ID_BANCO", Value(-3));
        },
        false);
    // Replaces the common immediate save, which is why `porDefecto` got false. The save has to
    // come first: until then CUENTA_CONTABLE may still hold the provisional "-3", which is no
    // account to look for in the chart.
    BancoCDS.AfterInsert = [this](ClientDataSet& d) {
        if (!GrabaCambios(d)) throw data::EAbort();
        // The database opened the bank's ledger account: show it in the chart.
        if (PGCCDS.Active()) MuestraCuentaNueva(d.FieldByName("CUENTA_CONTABLE").AsString());
    };
    porDefecto(
        TipoConstruccionCDS,
        [](ClientDataSet& d) {
            pon(d, "CUENTA_CONTABLE", Value(std::string("7000000000")));
            pon(d, "ID_TIPOCONSTRUCCION", Value(-3));
        },
        true);
    porDefecto(
        RegistroCDS,
        [](ClientDataSet& d) {
            pon(d, "ID_REGISTRO", Value(-3));
            pon(d, "REGISTRONO", Value(0));
            pon(d, "DESCRIPCION", Value(std::string("??")));
        },
        true);
    porDefecto(
        MedioDifusionCDS,
        [](ClientDataSet& d) {
            pon(d, "ID_MEDIODIFUSION", Value(-3));
            pon(d, "MEDIO_DIFUSION", Value(std::string("??")));
        },
        true);
    porDefecto(
        VisitaCDS,
        [this](ClientDataSet& d) {
            pon(d, "CLIENTE", Value(std::string("N")));
            // Without a known user the column is left null instead of being written as user 0.
            pon(d, "ID_USUARIO", IdUsuario.isNull() ? Value() : Value(IdUsuario.toInt()));
            pon(d, "ID_MEDIODIFUSION", Value(1));
            pon(d, "ID_PROMOCION", Value(-2));
            // The visit takes the day chosen in the calendar, so that it appears where the user is
            // working, and not necessarily today.
            pon(d, "FECHA", fechaDe(FechaSeleccionadaCalendario()));
            pon(d, "ID_VISITA", Value(-3));
        },
        true);
    porDefecto(
        SolarCDS,
        [this](ClientDataSet& d) {
            pon(d, "ID_SOLAR", Value(-3));
            pon(d, "NOMBRE", Value(std::string("??")));
            // The land takes the currency of the current year; with no year open the column keeps
            // no default.
            if (EjercicioCDS.Active() && !EjercicioCDS.IsEmpty())
                pon(d, "ID_MONEDA", EjercicioCDS.FieldByName("ID_MONEDA").AsValue());
        },
        true);
    porDefecto(
        SolarEstudioCDS,
        [this](ClientDataSet& d) {
            pon(d, "ID_ESTUDIO", Value(-3));
            pon(d, "FECHA", fechaDe(QDate::currentDate()));
            // Area, name and historic cost are copied from the current land as starting values.
            // Later changes to the land do not reach the study through here.
            if (SolarCDS.Active() && !SolarCDS.IsEmpty()) {
                pon(d, "METROS", SolarCDS.FieldByName("SUPERFICIE").AsValue());
                pon(d, "DESCRIPCION", SolarCDS.FieldByName("NOMBRE").AsValue());
                pon(d, "COSTE_SOLAR", SolarCDS.FieldByName("COSTE_HISTORICO").AsValue());
            }
        },
        true);
    SolarEstudioConCDS.BeforeInsert = [this](ClientDataSet& d) {
        SiguienteNumero(d, "ID_CONCEPTO");
    };
    porDefecto(
        SolarEstudioConCDS,
        [this](ClientDataSet& d) {
            // Ties the concept to the study under the cursor; its number was fetched in
            // BeforeInsert, while the earlier rows could still be read.
            if (SolarEstudioCDS.Active() && !SolarEstudioCDS.IsEmpty())
                pon(d, "ID_ESTUDIO", SolarEstudioCDS.FieldByName("ID_ESTUDIO").AsValue());
            pon(d, "ID_CONCEPTO", Value(SiguienteValor.toInt()));
        },
        false);

    // Countries wait for the window's save; the database numbers them.
    porDefecto(
        PaisCDS, [](ClientDataSet& d) { pon(d, "ID_PAIS", Value(-3)); }, false);

    // ---- filters
    CanalCDS.OnFilterRecord = [this](ClientDataSet& d, bool& accept) {
        Field* f = d.FindField("ID_CANAL");
        if (!f || f->IsNull()) {
            accept = false;
            return;
        }
        const int canal = f->AsInteger();
        // Both ends are inclusive and a null end is open: from 2 with no upper limit keeps 2, 3
        // and so on. A row without a channel number has already been refused.
        accept = (CanalDesde.isNull() || canal >= CanalDesde.toInt()) &&
                 (CanalHasta.isNull() || canal <= CanalHasta.toInt());
    };
    // Assigned directly, not chained, so a PreparaCampoAlAbrir for this dataset would have to come
    // after this line or be lost.
    CanalCDS.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("ID_EMPRESA;ID_CANAL");
        d.SetFiltered(true);
    };
    CanalCDS.BeforeClose = [](ClientDataSet& d) { d.SetFiltered(false); };
    // Keeps only the payment methods with exactly one payment; it has effect while the dataset's
    // filter is switched on.
    FormaPagoCDS.OnFilterRecord = [](ClientDataSet& d, bool& accept) {
        Field* f = d.FindField("NUM_PAGOS");
        accept = f && !f->IsNull() && f->AsInteger() == 1;
    };
    // `EstudioActual` is read each time a row is tested, so the same handler serves whichever
    // study is current.
    SolarEstudioConCDS.OnFilterRecord = [this](ClientDataSet& d, bool& accept) {
        Field* f = d.FindField("ID_ESTUDIO");
        accept = f && !f->IsNull() && f->AsInteger() == EstudioActual;
    };

    // ---- calculated fields
    calculado(EjercicioCDS, "DescripcionMoneda", FieldType::String, 10);
    EjercicioCDS.OnCalcFields = [](ClientDataSet& d) {
        Field* m = d.FindField("ID_MONEDA");
        // A year without a currency keeps the text empty; 0 is shown as "Peseta" and any other
        // number as "Euro".
        if (!m || m->IsNull()) return;
        d.FieldByName("DescripcionMoneda").SetAsString(m->AsInteger() == 0 ? "Peseta" : "Euro");
    };
    calculado(BancoCDS, "CaIBAN", FieldType::String, 34);
    BancoCDS.OnCalcFields = [](ClientDataSet& d) {
        // All four parts are needed. Entity 4, office 4, check digits 2 and number 10, the widths
        // of the new-row defaults, join into the 20 digits of a Spanish account.
        if (vacio(d, "CC_ENTIDAD") || vacio(d, "CC_OFICINA") || vacio(d, "CC_DC") ||
            vacio(d, "CC_NUMCTA"))
            return;
        const std::string cuenta = d["CC_ENTIDAD"].AsString() + d["CC_OFICINA"].AsString() +
                                   d["CC_DC"].AsString() + d["CC_NUMCTA"].AsString();
        try {
            d.FieldByName("CaIBAN").SetAsString(util::ComponeIBANCuenta(cuenta, "ES"));
        } catch (const std::exception&) {
            // An account that does not form an IBAN shows none.
        }
    };
    for (const char* n : {"CaCosteTotal", "CaTotalVenta"})
        calculado(SolarEstudioConCDS, n, FieldType::Float).Tag = data::kTagMoneda;
    SolarEstudioConCDS.OnCalcFields = [](ClientDataSet& d) {
        // 2 units of 50 m2 at 800 cost 80000; 2 pieces sold at 60000 bring 120000. A missing
        // factor counts as 0 and makes its product 0.
        d["CaCosteTotal"].SetAsFloat(num(d, "UNIDADES") * num(d, "M2") * num(d, "COSTE_M2"));
        d["CaTotalVenta"].SetAsFloat(num(d, "PIEZAS") * num(d, "PRECIO_VTA"));
    };
    for (const char* n : {"CaCuotaImprevistos", "CaCosteObra", "CaCuotaFinanciacion",
                          "CaCuotaComisiones", "CaCosteTotal", "CaBeneficioEstimado"})
        calculado(SolarEstudioCDS, n, FieldType::Float).Tag = data::kTagMoneda;
    calculado(SolarEstudioCDS, "CaRentabilidad", FieldType::Float);
    SolarEstudioCDS.OnCalcFields = [this](ClientDataSet& d) {
        // The braces fill the structure by position, so the columns must stay in the order of its
        // members. The three flags come from the module, not from the row, so changing one alters
        // the figures only when the fields are calculated again.
        const Estudio e =
            CalculaEstudio({num(d, "IMPREVISTOS"), num(d, "SUMA_CONCEPTOS"), num(d, "FINANCIACION"),
                            num(d, "COMISIONES"), num(d, "VENTA_TOTAL"), num(d, "COSTE_SOLAR")},
                           IncluyeImprevistos, IncluyeFinanciacion, IncluyeComisiones);
        d["CaCuotaImprevistos"].SetAsFloat(e.CaCuotaImprevistos);
        d["CaCosteObra"].SetAsFloat(e.CaCosteObra);
        d["CaCuotaFinanciacion"].SetAsFloat(e.CaCuotaFinanciacion);
        d["CaCuotaComisiones"].SetAsFloat(e.CaCuotaComisiones);
        d["CaCosteTotal"].SetAsFloat(e.CaCosteTotal);
        // With a total cost of zero there is no value, and the field is left unset instead of
        // showing 0.
        if (e.CaRentabilidad) d["CaRentabilidad"].SetAsFloat(*e.CaRentabilidad);
        d["CaBeneficioEstimado"].SetAsFloat(e.CaBeneficioEstimado);
    };

    // ---- checks on values and changes (fields made from the packet get them on open)
    PreparaCampoAlAbrir(IRPFCDS, "VALOR_IRPF", [](Field& f) {
        f.OnValidate = [](Field& campo) {
            ClientDataSet& d = campo.DataSet();
            Field* id = d.FindField("ID_IRPF");
            // Only row 1 is guarded, and it still accepts null or 0; other rows take any rate.
            if (!id || id->IsNull() || id->AsInteger() != 1) return;
            if (campo.IsNull() || campo.AsFloat() == 0) return;
            MuestraMensaje(u("No se puede modificar el valor del primer registro"), QString(),
                           IDI_ERROR);
            rechaza();
        };
    });
    for (ClientDataSet* ds : {&ConfirmingCabCDS, &ConfirmingDetCDS, &ConfirmingTotCDS})
        PreparaCampoAlAbrir(*ds, "TIPO", [](Field& f) {
            f.OnValidate = [](Field& campo) {
                const std::string t = campo.IsNull() ? std::string() : campo.AsString();
                // Only the first character counts, and in capitals: "A" passes, while "a" and an
                // empty value are refused.
                if (!t.empty() && std::string("AFNR").find(t[0]) != std::string::npos) return;
                MuestraMensaje(u("Tipos Optativos: N(Numérico), A(Alfanumérico), F(NIF o CIF) "
                                 "o R(Importes)"),
                               "Error", IDI_ERROR);
                rechaza();
            };
        });
    PreparaCampoAlAbrir(ConfirmingCDS, "DESCRIPCION", [](Field& f) {
        f.OnValidate = [](Field& campo) {
            ClientDataSet& d = campo.DataSet();
            Field* id = d.FindField("ID_CONFIRMING");
            // The description is locked only for row 0; a row whose key is still null, or -3 as it
            // starts out, can be named freely.
            if (!id || id->IsNull() || id->AsInteger() != 0) return;
            MuestraMensaje(u("No se puede cambiar la descripción del registro <Vacío>.\n"
                             "Deberá crear uno nuevo para asignar a Confirming."),
                           "VALMO. Confirming", IDI_ERROR);
            rechaza();
        };
    });
    PreparaCampoAlAbrir(FormaPagoCDS, "ID_CONFIRMING", [](Field& f) {
        f.OnValidate = [](Field& campo) {
            // Only a change of the stored layout asks.
            if (campo.AsValue() == campo.OldValue()) return;
            ClientDataSet& d = campo.DataSet();
            Field* desc = d.FindField("DESCRIPCION");
            const QString nombre =
                desc && !desc->IsNull() ? QString::fromStdString(desc->AsString()) : QString();
            if (MuestraMensaje(u("¿Está seguro/a de cambiar el tipo de confirming a la forma de "
                                 "pago ") +
                                   nombre + "?",
                               "VALMO", IDI_QUESTION) != mrYes)
                rechaza();
        };
    });

    // Exchange history: a new rate dated after the currency's last change updates it.
    auto insertando = std::make_shared<bool>(false);
    // Noted before the post, because in AfterPost the dataset has left the Insert state and a new
    // row can no longer be told from an edited one. The flag is shared by the two handlers through
    // the pointer.
    Hist_MonedaCDS.BeforePost = [insertando](ClientDataSet& d) {
        *insertando = d.State() == data::DataSetState::Insert;
    };
    Hist_MonedaCDS.AfterPost = [this, insertando](ClientDataSet& d) {
        if (!*insertando) return; // an edited old row changes nothing
        *insertando = false;
        if (!MonedaCDS.Active() || MonedaCDS.IsEmpty()) return;
        Field& ultima = MonedaCDS.FieldByName("FECHA_CAMBIO");
        Field& fecha = d.FieldByName("FECHA");
        // If either date is null there is nothing to compare and the currency is updated. The new
        // row has already been posted when this test runs, so a refusal has to delete it again.
        if (!ultima.IsNull() && !fecha.IsNull() && ultima.AsDateTime() > fecha.AsDateTime()) {
            MuestraMensaje(u("La Fecha de Actualización introducida debe ser Posterior a la ya "
                             "Marcada"),
                           QString(), IDI_INFORMATION);
            d.Delete();
            return;
        }
        // An edit already under way on the currency is reused instead of opening another, and the
        // Post below then stores its other changes as well.
        if (MonedaCDS.State() == data::DataSetState::Browse) MonedaCDS.Edit();
        MonedaCDS.FieldByName("CAMBIO").SetValue(d.FieldByName("CAMBIO").AsValue());
        ultima.SetValue(fecha.AsValue());
        MonedaCDS.Post();
    };

    // ---- delete guards: a silent refusal
    CanalCDS.BeforeDelete = [](ClientDataSet&) { rechaza(); };
    // Builds a delete guard from a key column and a test on its value. A missing or null key lets
    // the delete go on.
    auto guarda = [](const char* campo, auto refusa) {
        return [campo, refusa](ClientDataSet& d) {
            Field* f = d.FindField(campo);
            if (f && !f->IsNull() && refusa(f->AsInteger())) rechaza();
        };
    };
    CentroCDS.BeforeDelete = guarda("ID_CENTRO", [](int v) { return v == 0; });
    // Rates with a key below 5 stay: 4 is refused, 5 may be deleted.
    IVACDS.BeforeDelete = guarda("ID_IVA", [](int v) { return v < 5; });
    ConfirmingCDS.BeforeDelete = guarda("ID_CONFIRMING", [](int v) { return v == 0; });
}

Estudio CalculaEstudio(const DatosEstudio& e, bool imprevistos, bool financiacion,
                       bool comisiones) {
    // Worked with contingencies 10 %, concepts 1000, financing 5 %, commissions 2 %, sales 2000
    // and land 405: contingencies 100, works 1100, financing 55, commissions 40, total 1600,
    // return 25 %, profit 400.
    Estudio r;
    r.CaCuotaImprevistos = imprevistos ? e.imprevistos / 100.0 * e.sumaConceptos : 0.0;
    r.CaCosteObra = r.CaCuotaImprevistos + e.sumaConceptos;
    // Financing is charged on the works with contingencies already added, so that sum must be
    // ready first; the land is not in its base. Commissions go on the sales instead. A part
    // switched off counts as 0 and drops out of the later sums.
    r.CaCuotaFinanciacion = financiacion ? e.financiacion / 100.0 * r.CaCosteObra : 0.0;
    r.CaCuotaComisiones = comisiones ? e.comisiones / 100.0 * e.ventaTotal : 0.0;
    r.CaCosteTotal = r.CaCosteObra + r.CaCuotaFinanciacion + r.CaCuotaComisiones + e.costeSolar;
    // Without a cost there is no return to show.
    if (r.CaCosteTotal != 0) r.CaRentabilidad = (e.ventaTotal / r.CaCosteTotal - 1) * 100.0;
    r.CaBeneficioEstimado = e.ventaTotal - r.CaCosteTotal;
    return r;
}

} // namespace valmo
