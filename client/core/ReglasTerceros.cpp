// The rules of the party datasets of the central data module: order on opening, the
// defaults of a new row and its immediate save, the calculated fields (ages, IBAN,
// contractor mark) and the rules run when a name, a country or a fiscal address changes.

#include "client/core/ReglasTerceros.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ReglasMaestros.h"
#include "client/util/DigitosControl.h"

#include <cmath>

namespace valmo {

namespace {
using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

// Builds the std::string explicitly, so the Value takes a string and not a bare char pointer.
Value texto(const char* s) {
    return Value(std::string(s));
}

// Skips a field the dataset doesn't have, which lets one set of defaults serve party datasets with
// different columns.
void pon(ClientDataSet& d, const char* campo, const Value& v) {
    if (Field* f = d.FindField(campo)) f->SetValue(v);
}

// A missing field and a null one both read as an empty string, which IBANDeCCC takes as a missing
// part.
std::string cadena(ClientDataSet& d, const char* campo) {
    Field* f = d.FindField(campo);
    return f && !f->IsNull() ? f->AsString() : std::string();
}

// Returns the field if it already exists, so asking twice doesn't add it twice.
Field& calculado(ClientDataSet& d, const char* nombre, FieldType tipo, int tam = 0) {
    if (Field* f = d.FindField(nombre)) return *f;
    return d.AddField(nombre, tipo, tam, FieldKind::Calculated);
}

// Gives an invalid QDate for a missing or null field, which EdadDesde turns into no age. The time
// of day is dropped.
QDate fecha(ClientDataSet& d, const char* campo) {
    Field* f = d.FindField(campo);
    if (!f || f->IsNull()) return {};
    const DateTime t = f->AsDateTime();
    return QDate(t.year, t.month, t.day);
}

// Without a birth date nothing is written, so the age doesn't show as 0.
void ponEdad(ClientDataSet& d, const char* destino, const char* nacimiento) {
    if (auto e = EdadDesde(fecha(d, nacimiento))) d[destino].SetAsInteger(*e);
}

void ponIBAN(ClientDataSet& d) {
    const std::string iban = IBANDeCCC(cadena(d, "CC_ENTIDAD"), cadena(d, "CC_OFICINA"),
                                       cadena(d, "CC_DC"), cadena(d, "CC_NUMCTA"));
    if (!iban.empty()) d["CaIBAN"].SetAsString(iban);
}

// Null when the company dataset is closed or has no row; the queries below then run with a null
// ID_EMPRESA.
Value empresaActual() {
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EMPRESA"].AsValue() : Value();
}

// A read-only lookup of the current company through one of the party providers.
Value consulta(const char* proveedor, const std::vector<std::pair<const char*, Value>>& params,
               const char* campo) {
    ClientDataSet d("ConsultaTercero");
    d.ProviderName = proveedor;
    // Borrows the chart dataset's connection, so the query reaches the same server without
    // touching the chart's own rows.
    d.RemoteServer = FichaModuloDatos->PGCCDS.RemoteServer;
    d.ParamByName("ID_EMPRESA") = empresaActual();
    for (const auto& [n, v] : params)
        d.ParamByName(n) = v;
    d.Open();
    // Only the first row counts. The value is returned as a Value of its own because the dataset
    // ends with this function.
    return d.IsEmpty() ? Value() : d[campo].AsValue();
}
} // namespace

std::optional<int> EdadDesde(const QDate& nacimiento, const QDate& hoy) {
    if (!nacimiento.isValid()) return std::nullopt;
    // Rounds to the nearest year and doesn't count birthdays: 6752 days / 365 = 18.498 gives 18,
    // and 6753 days / 365 = 18.501 gives 19.
    return int(std::lround(double(nacimiento.daysTo(hoy)) / 365.0));
}

std::string MarcaContratista(const std::string& cuenta) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "4040000012" is
    // marked, "4000004040" is not.
    return cuenta.rfind("4040", 0) == 0 || cuenta.rfind("4044", 0) == 0 ? "Contr." : "";
}

std::string IBANDeCCC(const std::string& entidad, const std::string& oficina, const std::string& dc,
                      const std::string& cuenta) {
    if (entidad.empty() || oficina.empty() || dc.empty() || cuenta.empty()) return {};
    try {
        // The parts are joined in the order entity, office, check digits, account number, and must
        // arrive with their leading zeros because nothing is padded here.
        return util::ComponeIBANCuenta(entidad + oficina + dc + cuenta, "ES");
    } catch (const std::exception&) {
        // Parts that are not digits form no IBAN.
        return {};
    }
}

// Looks for the account in the open chart, reads its stored row through a separate dataset, then
// copies that row in with the chart's handlers and change log switched off. Both are put back on
// success and on failure.
void AnadeCuentaAlPGC(const std::string& cuenta) {
    ClientDataSet& pgc = FichaModuloDatos->PGCCDS;
    if (!pgc.Active()) return;
    pgc.CheckBrowseMode();
    // Besides telling whether the account is there, Locate leaves the cursor on its row; the
    // status check and the Edit below rely on that position.
    const bool esta = pgc.Locate("CUENTA_CONTABLE", Value(cuenta));
    // A row with changes of its own keeps them.
    if (esta && pgc.GetUpdateStatus() != data::UpdateStatus::Unmodified) return;
    ClientDataSet lectura("PGCCuenta");
    lectura.ProviderName = "prCuentaPGC";
    lectura.RemoteServer = pgc.RemoteServer;
    lectura.ParamByName("ID_EMPRESA") = empresaActual();
    lectura.ParamByName("CUENTA_CONTABLE") = Value(cuenta);
    lectura.Open();
    // The database has no such account, so the chart stays as it is.
    if (lectura.IsEmpty()) return;
    // Added as stored: not a change of the chart to send.
    const auto ni = pgc.OnNewRecord, bi = pgc.BeforeInsert, ai = pgc.AfterInsert;
    const auto bp = pgc.BeforePost;
    // With the handlers in place, Append and Post would run the chart's rules for a row entered by
    // the user, over values that are already stored.
    pgc.OnNewRecord = pgc.BeforeInsert = pgc.AfterInsert = pgc.BeforePost = nullptr;
    const bool log = pgc.LogChanges;
    pgc.LogChanges = false;
    // Captures by reference, so it must run before this function returns. Both the error path and
    // the normal one call it.
    auto restaura = [&] {
        pgc.LogChanges = log;
        pgc.OnNewRecord = ni;
        pgc.BeforeInsert = bi;
        pgc.AfterInsert = ai;
        pgc.BeforePost = bp;
    };
    try {
        if (esta)
            pgc.Edit();
        else
            pgc.Append();
        for (int i = 0; i < lectura.FieldCount(); ++i) {
            Field& f = lectura.FieldByNumber(i);
            // Fields are matched by name, not position. Columns the chart lacks are skipped, and
            // so are its calculated and lookup fields, which hold no stored data.
            if (Field* g = pgc.FindField(f.FieldName()); g && g->Kind() == FieldKind::Data)
                g->SetValue(f.AsValue());
        }
        pgc.Post();
    } catch (...) {
        // The half-filled row is dropped while the handlers are still off; only then are they
        // restored and the error passed on.
        if (pgc.State() != data::DataSetState::Browse) pgc.Cancel();
        restaura();
        throw;
    }
    restaura();
}

// No row and a null count both read as no ledger lines.
bool CuentaConApuntes(const std::string& cuenta) {
    const Value n = consulta("prCuentaConApuntes", {{"CUENTA_CONTABLE", Value(cuenta)}}, "N");
    return !n.isNull() && n.asInt() != 0;
}

QString UsoTercero(char tipo, int id, const std::string& cuenta) {
    // The type letter travels as a one-character string, and a null text becomes the empty QString
    // that means the party is free.
    const Value t = consulta("prUsoTercero",
                             {{"TIPO", Value(std::string(1, tipo))},
                              {"ID", Value(id)},
                              {"CUENTA_CONTABLE", Value(cuenta)}},
                             "TEXTO");
    return t.isNull() ? QString() : QString::fromStdString(t.asString());
}

// Wires the handlers of the four party datasets from one table, then adds what only banks, clients
// or suppliers need. Handlers are assigned outright, replacing earlier ones, while
// PreparaCampoAlAbrir adds its step to the AfterOpen it finds. AfterOpen must therefore be set
// before the field hooks, or they would be lost.
void TFichaModuloDatos::instalaReglasTerceros() {
    struct Tipo {
        ClientDataSet* ds;
        const char* orden;
        const char* clave;
        const char* identidad;
        const char* cuentaEfectos;
    };
    const Tipo tipos[] = {
        {&ClienteCDS, "ID_EMPRESA;ID_CLIENTE", "ID_CLIENTE", "CIF_NIF", "4310000000"},
        {&DeudorCDS, "ID_EMPRESA;ID_DEUDOR", "ID_DEUDOR", "CIF_NIF", "4410000000"},
        {&ProveedorCDS, "ID_EMPRESA;ID_PROVEEDOR", "ID_PROVEEDOR", "CIF", "4010000000"},
        {&AcreedorCDS, "ID_EMPRESA;ID_ACREEDOR", "ID_ACREEDOR", "CIF", "4110000000"},
    };

    for (const Tipo& t : tipos) {
        ClientDataSet* ds = t.ds;
        // A copy for the handler to keep, since it runs long after the local table is gone.
        const std::string orden = t.orden;
        const bool pago = ds == &ProveedorCDS || ds == &AcreedorCDS;
        // The order is set on every opening: windows change it while open.
        ds->AfterOpen = [this, orden, pago](ClientDataSet& d) {
            d.SetIndexFieldNames(orden);
            // Suppliers and creditors share the payment methods dataset, so it may already be
            // open.
            if (pago && !FormaPagoCDS.Active()) FormaPagoCDS.Open();
        };
        if (pago) ds->AfterClose = [this](ClientDataSet&) { FormaPagoCDS.Close(); };

        const bool cliente = ds == &ClienteCDS, deudor = ds == &DeudorCDS,
                   proveedor = ds == &ProveedorCDS;
        ds->OnNewRecord = [this, t, cliente, deudor, proveedor](ClientDataSet& d) {
            pon(d, "CUENTA_CONTABLE", texto("-3"));
            if (cliente || deudor) {
                pon(d, "PERSONA_EMPRESA", texto(cliente ? "P" : "E"));
                pon(d, "IVA", texto("S"));
                pon(d, "REG_EQUIVALENCIA", texto("N"));
            }
            if (cliente) {
                pon(d, "SEXO", texto("H"));
                pon(d, "ESTADO_CIVIL", texto("C"));
                pon(d, "REGIMEN_GANANCIAL", texto("S"));
            }
            pon(d, t.identidad, texto("??"));
            if (cliente) pon(d, "CTAANTICIPOS_N", texto("N"));
            if (proveedor) pon(d, "CTA_RETENCION", Value());
            pon(d, "NOMBRE", texto("??"));
            if (!cliente && !deudor) pon(d, "CUENTA_GASTOS", texto("6000000000"));
            // A forced client id other than -1 becomes the key: with 120, a new client gets 120
            // while a new supplier still gets -3.
            pon(d, t.clave, Value(cliente && IdClienteForzado != -1 ? IdClienteForzado : -3));
            pon(d, "CTA_EFECTO", texto(t.cuentaEfectos));
            if (cliente) pon(d, "ENVIO_FACTURA_CORREO", texto("S"));
            pon(d, "ID_PAIS", Value(73));
            // Set after ID_PAIS, whose change handler also writes this field, so a new row ends
            // with "N".
            pon(d, "COMUNITARIO", texto("N"));
            if (proveedor) pon(d, "CRITERIO_CAJA", texto("N"));
            // A new client takes the channel the client list is filtered by; -1 means no filter.
            if (cliente && CanalFiltroClientes != -1)
                pon(d, "ID_CANAL", Value(CanalFiltroClientes));
        };
        // Stored at once: the database gives the key, the account and its chart row.
        ds->AfterInsert = [this](ClientDataSet& d) {
            // EAbort stops the insert's remaining steps when the save fails. The account is read
            // only after the save, since until then the row holds the placeholder "-3".
            if (!GrabaCambios(d)) throw data::EAbort();
            AnadeCuentaAlPGC(cadena(d, "CUENTA_CONTABLE"));
        };

        // A new name is a new description in the chart tree; the placeholder is not.
        PreparaCampoAlAbrir(*ds, "NOMBRE", [this](Field& f) {
            f.OnChange = [this](Field& campo) {
                if (!campo.IsNull() && campo.AsString() == "??") return;
                RecargarArbol = true;
                // The hook is empty until the account picker sets it, and calling an empty
                // std::function throws. RecargarArbol is set either way.
                if (MarcaRecargarArbol) MarcaRecargarArbol();
            };
        });
        PreparaCampoAlAbrir(*ds, "ID_PAIS", [this](Field& f) {
            f.OnChange = [this](Field& campo) {
                Value intra;
                if (!campo.IsNull()) {
                    // Opened on first need and left open for later country changes.
                    if (!PaisCDS.Active()) PaisCDS.Open();
                    intra = PaisCDS.Lookup("ID_PAIS", campo.AsValue(), "INTRACOMUNITARIO");
                }
                // A null country, an unknown one or a null flag all give "N"; only a flag of 1
                // gives "S".
                const bool si = !intra.isNull() && intra.asInt() == 1;
                pon(campo.DataSet(), "COMUNITARIO", texto(si ? "S" : "N"));
            };
        });
    }
    // The bank master follows the same name rule.
    PreparaCampoAlAbrir(BancoCDS, "NOMBRE", [this](Field& f) {
        f.OnChange = [this](Field& campo) {
            if (!campo.IsNull() && campo.AsString() == "??") return;
            RecargarArbol = true;
            if (MarcaRecargarArbol) MarcaRecargarArbol();
        };
    });

    // A fiscal address fills the postal address where that is still null.
    const std::pair<const char*, const char*> gemelos[] = {{"DIRECCION", "DIRECCION_POSTAL"},
                                                           {"COD_POSTAL", "COD_POSTAL_POSTAL"},
                                                           {"LOCALIDAD", "LOCALIDAD_POSTAL"},
                                                           {"PROVINCIA", "PROVINCIA_POSTAL"}};
    for (auto [fiscal, postal] : gemelos) {
        const std::string destino = postal;
        PreparaCampoAlAbrir(ClienteCDS, fiscal, [destino](Field& f) {
            f.OnChange = [destino](Field& campo) {
                Field* p = campo.DataSet().FindField(destino);
                // Only the first value is copied: after "Calle A" fills both addresses, changing
                // the fiscal one to "Calle B" leaves the postal one at "Calle A".
                if (p && p->IsNull()) p->SetValue(campo.AsValue());
            };
        });
    }

    // The calculated fields must exist before OnCalcFields runs, because ponEdad and ponIBAN index
    // them by name without checking.
    calculado(ClienteCDS, "CaEdad", FieldType::Integer);
    calculado(ClienteCDS, "CaEdadConyuge", FieldType::Integer);
    calculado(ClienteCDS, "CaIBAN", FieldType::String, 24);
    ClienteCDS.OnCalcFields = [](ClientDataSet& d) {
        ponEdad(d, "CaEdad", "F_NACIM");
        ponEdad(d, "CaEdadConyuge", "F_NACIM_CONYUGE");
        ponIBAN(d);
    };
    SaldoProveedoresCDS.AddLookupField("LuNombreEmpresa", FieldType::String, 40, "ID_EMPRESA",
                                       EmpresasCDS, "ID_EMPRESA", "NOMBRE");
    calculado(ProveedorCDS, "EsContratista", FieldType::String, 20);
    calculado(ProveedorCDS, "CaIBAN", FieldType::String, 24);
    ProveedorCDS.OnCalcFields = [](ClientDataSet& d) {
        Field* c = d.FindField("CUENTA_CONTABLE");
        // A supplier row without an account gets neither the contractor mark nor the IBAN.
        if (!c || c->IsNull()) return;
        const std::string marca = MarcaContratista(c->AsString());
        if (!marca.empty()) d["EsContratista"].SetAsString(marca);
        ponIBAN(d);
    };
}

} // namespace valmo
