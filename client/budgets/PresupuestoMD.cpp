// The budget store (TFichaPresupuestoMD): providers, links, indexes, new-row defaults,
// calculated fields, date checks and the group and level filters of its datasets.

#include "client/budgets/LogicaPresupuestos.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/Fechas.h"

namespace valmo {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Null when the central module is missing or its company dataset is closed or empty; callers must
// cope with that.
Value EmpresaActual() {
    if (!FichaModuloDatos) return {};
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    if (!e.Active() || e.IsEmpty()) return {};
    return e["ID_EMPRESA"].AsValue();
}

Value MonedaEjercicio() {
    if (!FichaModuloDatos) return {};
    ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    if (!e.Active() || e.IsEmpty()) return {};
    return e["ID_MONEDA"].AsValue();
}

// The start date may not pass the end date, nor the end date come before the start; the
// check waits while the other date is null.
void ReglasFechas(ClientDataSet& ds) {
    // Equal dates pass. Because each date is checked against the other's current value, moving a
    // period from January to March means changing the end first: a March start against a January
    // end is refused.
    PreparaCampoAlAbrir(ds, "FECHA_INI", [](Field& f) {
        f.OnValidate = [](Field& campo) {
            Field* fin = campo.DataSet().FindField("FECHA_FIN");
            if (campo.IsNull() || !fin || fin->IsNull()) return;
            if (campo.AsDateTime() <= fin->AsDateTime()) return;
            MuestraMensaje(u("Fecha posterior a la Fecha de Fin\n\rPulse \"Esc\" para deshacer"),
                           u("VALMO. FECHA INCORRECTA"), IDI_ERROR);
            data::Abort();
        };
    });
    PreparaCampoAlAbrir(ds, "FECHA_FIN", [](Field& f) {
        f.OnValidate = [](Field& campo) {
            Field* ini = campo.DataSet().FindField("FECHA_INI");
            if (campo.IsNull() || !ini || ini->IsNull()) return;
            if (campo.AsDateTime() >= ini->AsDateTime()) return;
            MuestraMensaje(u("Fecha anterior a la Fecha de Inicio\n\rPulse \"Esc\" para deshacer"),
                           u("VALMO. FECHA INCORRECTA"), IDI_ERROR);
            data::Abort();
        };
    });
}

} // namespace

// Wires the datasets once; the guard keeps a second call from adding the calculated fields again.
// The handlers hold `this` and dataset addresses, so the module must stay at the same address
// while they are in use.
void TFichaPresupuestoMD::FichaPresupuestoMDCreate() {
    if (creado_) return;
    creado_ = true;
    TipoPresupCDS.ProviderName = "prTipoPresupuesto";
    TipoEpigrafeCDS.ProviderName = "prTipoEpigrafe";
    PresupuestoCDS.ProviderName = "prPresupuesto";
    EpigrafeCDS.ProviderName = "prEpigrafe";
    QconsultaCDS.ProviderName = "prConsultapresup";
    MovCtaCDS.ProviderName = "prMovimientosCta";

    // ---- templates and budgets: the company's, of this user's group or of none
    auto grupo = [this](ClientDataSet& d, bool& acepta) {
        // A dataset without the GRUPO column, or a row with it null or empty, is accepted. The
        // group is read through `this` at each evaluation, not fixed when the handler is
        // installed.
        Field* g = d.FindField("GRUPO");
        acepta = !g || g->IsNull() || g->AsString().empty() ||
                 g->AsString() == std::string(1, GrupoPresupuestos);
    };
    for (auto [ds, indice] : {std::pair{&TipoPresupCDS, "ID_EMPRESA;ID_TIPO_PRESUP"},
                              std::pair{&PresupuestoCDS, "ID_EMPRESA;ID_PRESUPUESTO"}}) {
        // A plain pointer for the handler to capture in place of the structured binding.
        ClientDataSet* d = ds;
        // The company is read at every opening, so a change of company applies from the next one.
        // With no current company the parameter keeps whatever it already held.
        d->BeforeOpen = [d](ClientDataSet&) {
            const Value e = EmpresaActual();
            if (!e.isNull()) d->ParamByName("ID_EMPRESA") = e;
        };
        d->OnFilterRecord = grupo;
        d->AfterOpen = [indice = std::string(indice)](ClientDataSet& x) {
            x.SetIndexFieldNames(indice);
            x.SetFiltered(true);
        };
    }
    TipoPresupCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EMPRESA"].SetValue(EmpresaActual());
        d["ID_TIPO_PRESUP"].SetAsInteger(-1);
        d["TIPO_PRESUP"].SetAsString("PRESUPUESTO");
        d["GRUPO"].SetAsString(std::string(1, GrupoPresupuestos));
    };
    PresupuestoCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EMPRESA"].SetValue(EmpresaActual());
        d["ID_PRESUPUESTO"].SetAsInteger(-3);
        d["PRESUPUESTO"].SetAsString("PRESUPUESTO");
        d["GRUPO"].SetAsString(std::string(1, GrupoPresupuestos));
        d["MONEDA"].SetValue(MonedaEjercicio());
        // With no starting channel LISTA_CANALES is left untouched; channel 4 is stored as "4".
        const QVariant canal = FichaModuloDatos ? FichaModuloDatos->CanalDesde : QVariant();
        if (canal.isValid() && !canal.isNull())
            d["LISTA_CANALES"].SetAsString(std::to_string(canal.toInt()));
        // "0" is a list of one entry, so CaCentro looks up the title of centre 0; an empty list
        // would read "Ningún Centro".
        d["LISTA_CENTROS"].SetAsString("0");
        d["FECHA_INI"].Clear();
        d["FECHA_FIN"].Clear();
    };
    PresupuestoCDS.AddField("CaCentro", FieldType::String, 40, FieldKind::Calculated);
    // A null list counts as empty. "2,3" gives "Varios Centros" without a lookup, while "2" asks
    // CentroCDS for its title and shows blank if that dataset is closed or has no such centre.
    PresupuestoCDS.OnCalcFields = [](ClientDataSet& d) {
        const std::string lista = d["LISTA_CENTROS"].IsNull() ? "" : d["LISTA_CENTROS"].AsString();
        d["CaCentro"].SetAsString(presupuestos::TextoCentro(lista, [](int centro) {
            if (!FichaModuloDatos || !FichaModuloDatos->CentroCDS.Active()) return std::string();
            const Value t =
                FichaModuloDatos->CentroCDS.Lookup("ID_CENTRO", Value(centro), "TITULO");
            return t.isNull() ? std::string() : t.asString();
        }));
    };
    ReglasFechas(PresupuestoCDS);

    // ---- template headings and budget lines: those of the current header
    TipoEpigrafeCDS.SetIndexFieldNames("ID_EMPRESA;ID_PRESUPUESTO;ID_EPIGRAFE");
    // Template headings keep their template's key in ID_PRESUPUESTO, hence the different column
    // names on each side of the link. The linked columns are also the first two of the index set
    // just above.
    TipoEpigrafeCDS.SetMasterSource(&TipoPresupCDS, "ID_EMPRESA;ID_TIPO_PRESUP",
                                    "ID_EMPRESA;ID_PRESUPUESTO");
    TipoEpigrafeCDS.OnNewRecord = [](ClientDataSet& d) {
        d["ID_EPIGRAFE"].SetAsInteger(-3);
        d["CTA_CONTABLE"].Clear();
    };

    EpigrafeCDS.SetIndexFieldNames("ID_EMPRESA;ID_PRESUPUESTO;ID_EPIGRAFE");
    EpigrafeCDS.SetMasterSource(&PresupuestoCDS, "ID_EMPRESA;ID_PRESUPUESTO");
    // A new line starts at 1 × 0, a planned total of zero, for which CalculaLinea gives a 0
    // percentage instead of dividing. Its dates come from the current budget, when there is one.
    EpigrafeCDS.OnNewRecord = [this](ClientDataSet& d) {
        d["ID_EPIGRAFE"].SetAsInteger(-3);
        d["CANTIDAD"].SetAsFloat(1);
        d["PRECIO"].SetAsFloat(0);
        d["CUMPLIDO"].SetAsFloat(0);
        if (PresupuestoCDS.Active() && !PresupuestoCDS.IsEmpty()) {
            d["FECHA_INI"].SetValue(PresupuestoCDS["FECHA_INI"].AsValue());
            d["FECHA_FIN"].SetValue(PresupuestoCDS["FECHA_FIN"].AsValue());
        }
        d["F_TERMINADO"].Clear();
        d["CTA_CONTABLE"].Clear();
    };
    EpigrafeCDS.AddField("Ca_Epigrafe", FieldType::String, 70, FieldKind::Calculated);
    EpigrafeCDS.AddField("Ca_TotalPrevisto", FieldType::Float, 0, FieldKind::Calculated);
    EpigrafeCDS.AddField("Ca_desviacion", FieldType::Float, 0, FieldKind::Calculated);
    EpigrafeCDS.AddField("Ca_porcdesv", FieldType::Float, 0, FieldKind::Calculated);
    EpigrafeCDS.AddField("ca_dias", FieldType::Integer, 0, FieldKind::Calculated);
    EpigrafeCDS.OnCalcFields = [this](ClientDataSet& d) {
        // While CalculaLineas is off, none of the calculated fields is filled and NivelMaximo is
        // not updated.
        if (!CalculaLineas) return;
        const std::string nivel = d["NIVEL"].IsNull() ? "" : d["NIVEL"].AsString();
        const int n = presupuestos::NivelRuta(nivel);
        // A side effect of calculating rows: the deepest level met so far. It only grows here, so
        // a smaller maximum for another budget needs a reset beforehand.
        if (n > NivelMaximo) NivelMaximo = n;
        const std::string texto = d["EPIGRAFE"].IsNull() ? "" : d["EPIGRAFE"].AsString();
        // The path "0.0.1" has two dots, so its heading is indented by four blanks.
        d["Ca_Epigrafe"].SetAsString(presupuestos::Sangria(n) + texto);
        auto num = [&d](const char* c) { return d[c].IsNull() ? 0.0 : d[c].AsFloat(); };
        // FechaHoy, when set, replaces the system date, which makes the days late of unfinished
        // lines reproducible.
        const presupuestos::CalculoLinea c = presupuestos::CalculaLinea(
            nivel, num("CANTIDAD"), num("PRECIO"), num("CUMPLIDO"), d["FECHA_FIN"].AsValue(),
            d["OK"].IsNull() ? "" : d["OK"].AsString(), d["F_TERMINADO"].AsValue(),
            FechaHoy ? FechaHoy() : util::Hoy());
        d["Ca_TotalPrevisto"].SetAsFloat(c.totalPrevisto);
        d["Ca_desviacion"].SetAsFloat(c.desviacion);
        d["Ca_porcdesv"].SetAsFloat(c.porcDesviacion);
        // Cleared rather than set to 0, because 0 means exactly on the end date.
        if (c.dias)
            d["ca_dias"].SetAsInteger(*c.dias);
        else
            d["ca_dias"].Clear();
    };
    // Only while a budget report is prepared.
    EpigrafeCDS.OnFilterRecord = [this](ClientDataSet& d, bool& acepta) {
        if (!FiltroNiveles) return;
        const int n = presupuestos::NivelRuta(d["NIVEL"].IsNull() ? "" : d["NIVEL"].AsString());
        acepta = n >= NivelDesde && n <= NivelHasta;
    };
    ReglasFechas(EpigrafeCDS);

    // ---- the ledger's result sets
    MovCtaCDS.AddField("AsientoCanal", FieldType::String, 30, FieldKind::Calculated);
    MovCtaCDS.OnCalcFields = [](ClientDataSet& d) {
        // A missing or null column becomes an empty part and the slash stays: channel 1 with entry
        // 25 reads "1/25", and without a channel "/25".
        auto texto = [&d](const char* c) {
            Field* f = d.FindField(c);
            return !f || f->IsNull() ? std::string() : std::to_string(f->AsInteger());
        };
        d["AsientoCanal"].SetAsString(texto("ID_CANAL") + "/" + texto("ASIENTONO"));
    };
    MovCtaCDS.AfterOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("FECHA"); };

    // EpigrafeTempCDS is not in this list and gets no provider above: CopiaLineas fills it from
    // memory.
    for (ClientDataSet* d : {&TipoPresupCDS, &TipoEpigrafeCDS, &PresupuestoCDS, &EpigrafeCDS,
                             &QconsultaCDS, &MovCtaCDS})
        RegistraDataSet(*d);
    EligeEstructura(ModoPlantillas);
}

// Points EstructuraActiva at a header dataset, its detail dataset and their column names, so code
// using it can serve templates and budgets alike. Apart from the datasets, only the level column
// differs: NIVEL_EPIGRAFE or NIVEL. No dataset is opened or moved, so call it again whenever the
// mode changes.
void TFichaPresupuestoMD::EligeEstructura(bool plantillas) {
    if (plantillas)
        EstructuraActiva = {&TipoPresupCDS, &TipoEpigrafeCDS, "NIVEL_EPIGRAFE", "CTA_CONTABLE",
                            "EPIGRAFE"};
    else
        EstructuraActiva = {&PresupuestoCDS, &EpigrafeCDS, "NIVEL", "CTA_CONTABLE", "EPIGRAFE"};
}

// Creates a header holding only the OnNewRecord defaults and saves it at once. On success the
// cursor is left on the last row by key, which is the new one as long as its number sorts highest.
// FichaModuloDatos must exist.
bool TFichaPresupuestoMD::NuevaCabecera(ClientDataSet& cabecera) {
    cabecera.Insert();
    if (!FichaModuloDatos->GrabaCambios(cabecera)) {
        // Drops the refused row, along with any other pending change of this dataset.
        cabecera.CancelUpdates();
        return false;
    }
    // Refresh comes before Last so that the move is made over the rows as the server now holds
    // them, including the stored key.
    cabecera.Refresh();
    cabecera.Last();
    return true;
}

namespace {
// Translates a dataset column type to its packet type. FixedChar travels as String, and a type not
// listed becomes Unknown, so a new column type used in budget lines needs a case here.
proto::FieldType TipoPaquete(FieldType t) {
    switch (t) {
    case FieldType::SmallInt:
        return proto::FieldType::SmallInt;
    case FieldType::Integer:
        return proto::FieldType::Integer;
    case FieldType::LargeInt:
        return proto::FieldType::BigInt;
    case FieldType::Boolean:
        return proto::FieldType::Boolean;
    case FieldType::Float:
        return proto::FieldType::Float;
    case FieldType::String:
    case FieldType::FixedChar:
        return proto::FieldType::String;
    case FieldType::DateTime:
        return proto::FieldType::DateTime;
    case FieldType::Memo:
        return proto::FieldType::Memo;
    case FieldType::Blob:
        return proto::FieldType::Blob;
    default:
        return proto::FieldType::Unknown;
    }
}
} // namespace

// Replaces the contents of EpigrafeTempCDS with the lines now visible in EpigrafeCDS. With no
// visible lines the packet still carries the columns, so the copy opens empty but with its fields.
void TFichaPresupuestoMD::CopiaLineas() {
    // One packet of the lines' stored columns, opened as the copy.
    proto::DataPacket paquete;
    // Kept in step with `paquete.fields`: each row is filled in this order, so a column added to
    // one must be added to the other.
    std::vector<Field*> campos;
    for (int i = 0; i < EpigrafeCDS.FieldCount(); ++i) {
        Field& f = EpigrafeCDS.FieldByNumber(i);
        // Calculated fields such as Ca_desviacion are not stored, so the copy does not have them.
        if (f.Kind() != FieldKind::Data) continue;
        paquete.fields.push_back({f.FieldName(), TipoPaquete(f.DataType()), f.Size()});
        campos.push_back(&f);
    }
    const int n = int(EpigrafeCDS.VisibleRows().size());
    paquete.rows.reserve(std::size_t(n));
    // Rows are read by position, without First or Next, so the loop itself does not navigate
    // EpigrafeCDS.
    for (int p = 0; p < n; ++p) {
        proto::Row fila;
        fila.reserve(campos.size());
        for (Field* f : campos)
            fila.push_back(EpigrafeCDS.ValueAt(p, *f));
        paquete.rows.push_back(std::move(fila));
    }
    ClientDataSet& t = EpigrafeTempCDS;
    // Any earlier copy is closed before the new packet is opened.
    t.Close();
    t.OpenFromPacket(paquete);
}

} // namespace valmo
