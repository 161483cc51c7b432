/*
 * Prepares account extracts and monthly balances and works out on the client the balances the rows
 * arrive without. InstalaExtracto asks the server for a header and a lines statement, and
 * ExtractosMD holds the datasets that receive them, tied to the life of the ledger data module.
 * Once the extract's lines are open, AcumulaSaldoExtracto writes their running balance. For the
 * monthly balances CompletaMeses must run before AcumulaSaldosMes, which takes the first row of
 * each account as its opening and fills the year row only if it exists.
 */
#include "client/ledger/ExtractosCuenta.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/LogicaContable.h"
#include "client/util/Fechas.h"

#include <QObject>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace valmo {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

// Header and lines are asked for with the same argument list, so both cover the same accounts,
// channels and centres. Each text the server answers is saved in the temporary folder under its
// own file name.
void InstalaExtracto(const ParametrosExtracto& p, bool meses) {
    ParametrosConsulta v{{"EJERCICIO", Value(p.Ejercicio)},
                         {"CUENTA_INICIAL", Value(p.CuentaInicial.toStdString())},
                         {"CUENTA_FINAL", Value(p.CuentaFinal.toStdString())},
                         {"CANALES", ListaConsulta(p.Canales)},
                         {"CENTROS", ListaConsulta(p.Centros)}};
    // The monthly balances cover the whole year, so the dates are sent only for the extract.
    if (!meses) {
        v.push_back({"FECHA_INICIAL", Value(p.FechaInicial)});
        v.push_back({"FECHA_FINAL", Value(p.FechaFinal)});
    }
    const std::vector<Value> a = ArgumentosConsulta(meses ? "SaldosMes" : "Extracto", v);
    ConexionCompartida& c = *FichaContabilidadMD->ConexContabilidad;
    const QString carpeta = FichaModuloDatos ? FichaModuloDatos->CarpetaTemporal : QString();
    GrabaTrazasConsulta(carpeta, c.AppServer(meses ? "VerSaldosMesC" : "VerExtractoCtaC", a),
                        {meses ? "SaldosMesC.sql" : "ExtractoCtaC.sql"});
    GrabaTrazasConsulta(carpeta, c.AppServer(meses ? "VerSaldosMesL" : "VerExtractoCtaL", a),
                        {meses ? "SaldosMesL.sql" : "ExtractoCtaL.sql"});
}

// The margin absorbs the residue of adding doubles without rounding the balance: 0.0005 gives a
// blank and -0.01 gives 'H'. Exactly 0.001 still counts as balanced, since both comparisons are
// strict.
QChar TipoSaldoExtracto(double saldo) {
    if (saldo > 0.001) return 'D';
    if (saldo < -0.001) return 'H';
    return ' ';
}

namespace {

double valor(const Field& f) {
    return f.IsNull() ? 0 : f.AsFloat();
}

void letra(Field& f, double v) {
    f.SetAsString(std::string(1, TipoSaldoExtracto(v).toLatin1()));
}

void defineCabeceraExtracto(ClientDataSet& ds) {
    ds.AddField("SaldoPeriodo", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("SaldoGeneral", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("SaldoPeriodoPositivo", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("SaldoGeneralPositivo", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("TipoSaldoPeriodo", FieldType::String, 1, FieldKind::Calculated);
    ds.AddField("TipoSaldoGeneral", FieldType::String, 1, FieldKind::Calculated);
    // The four totals are not defined here but looked up by name, so the header statement must
    // bring columns with these names.
    ds.OnCalcFields = [](ClientDataSet& d) {
        const Field &pd = d["TOTAL_PERIODOD"], &ph = d["TOTAL_PERIODOH"], &gd = d["TOTAL_GENERALD"],
                    &gh = d["TOTAL_GENERALH"];
        // One missing total leaves all six calculated fields unset, the period ones included.
        if (pd.IsNull() || ph.IsNull() || gd.IsNull() || gh.IsNull()) return;
        const double periodo = pd.AsFloat() - ph.AsFloat();
        const double general = gd.AsFloat() - gh.AsFloat();
        // The signed balance is kept beside its absolute value and letter: debit 500 and credit
        // 750 give -250, 250 and 'H'.
        d["SaldoPeriodo"].SetAsFloat(periodo);
        d["SaldoGeneral"].SetAsFloat(general);
        d["SaldoPeriodoPositivo"].SetAsFloat(std::abs(periodo));
        d["SaldoGeneralPositivo"].SetAsFloat(std::abs(general));
        letra(d["TipoSaldoPeriodo"], periodo);
        letra(d["TipoSaldoGeneral"], general);
    };
}

void defineLineasExtracto(ClientDataSet& ds) {
    ds.AddField("AsientoCanal", FieldType::String, 30, FieldKind::Calculated);
    ds.AddField("IdAsientoCanal", FieldType::String, 30, FieldKind::Calculated);
    ds.AddField("SaldoLinea", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("SaldoPositivo", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("TipoSaldo", FieldType::String, 1, FieldKind::Calculated);
    ds.OnCalcFields = [](ClientDataSet& d) {
        const Field &canal = d["ID_CANAL"], &no = d["ASIENTONO"], &id = d["ID_ASIENTO"];
        // Channel 2 and entry 15 give "2/15". If either part is null the text stays unset instead
        // of showing half a reference.
        if (!canal.IsNull() && !no.IsNull())
            d["AsientoCanal"].SetAsString(canal.AsString() + "/" + no.AsString());
        if (!canal.IsNull() && !id.IsNull())
            d["IdAsientoCanal"].SetAsString(canal.AsString() + "/" + id.AsString());
        const Field &sd = d["SALDOD"], &sh = d["SALDOH"], &s = d["SALDO"];
        // SaldoLinea is the movement of this line alone, while the two fields below come from
        // SALDO, the running balance that AcumulaSaldoExtracto writes.
        if (!sd.IsNull() && !sh.IsNull()) d["SaldoLinea"].SetAsFloat(sd.AsFloat() - sh.AsFloat());
        if (!s.IsNull()) {
            d["SaldoPositivo"].SetAsFloat(std::abs(s.AsFloat()));
            letra(d["TipoSaldo"], s.AsFloat());
        }
    };
}

} // namespace

TExtractosMD::TExtractosMD(TModuloDatosModulo& modulo) {
    const std::pair<ClientDataSet*, const char*> proveedores[] = {
        {&ExtractoCtaCCDS, "prExtractoCtaC"},
        {&ExtractoCtaLCDS, "prExtractoCtaL"},
        {&SaldosMensualesCCDS, "prSaldosMensualesC"},
        {&SaldosMensualesLCDS, "prSaldosMensualesL"}};
    for (auto [ds, proveedor] : proveedores) {
        ds->ProviderName = proveedor;
        // Read only: the balances written into the rows are never sent, so no change log
        // (a copy of every row of a large extract) is kept of them.
        ds->LogChanges = false;
        modulo.RegistraDataSet(*ds);
    }
    defineCabeceraExtracto(ExtractoCtaCCDS);
    defineLineasExtracto(ExtractoCtaLCDS);
    // The descriptions come from tables of the general data module, so without it these lookup
    // fields do not exist. The monthly lines have none in either case.
    if (FichaModuloDatos) {
        for (ClientDataSet* ds : {&ExtractoCtaCCDS, &ExtractoCtaLCDS, &SaldosMensualesCCDS})
            ds->AddLookupField("DescripcionCta", FieldType::String, 100, "CUENTA_CONTABLE",
                               FichaModuloDatos->PGCCDS, "CUENTA_CONTABLE", "DESCRIPCION");
        ExtractoCtaLCDS.AddLookupField("LuDescripcionCC", FieldType::String, 40, "ID_CENTRO",
                                       FichaModuloDatos->CentroCDS, "ID_CENTRO", "TITULO");
    }
}

// Returns the single set of datasets for the current ledger data module, which must already exist.
// If the module is another one than last time, the set is built again, because its datasets are
// registered with the module they were made for.
TExtractosMD& ExtractosMD() {
    static std::unique_ptr<TExtractosMD> unico;
    static TFichaContabilidadMD* de = nullptr;
    if (!unico || de != FichaContabilidadMD) {
        // The old set is released before the new one is built, so the two never exist together.
        unico.reset();
        de = FichaContabilidadMD;
        unico = std::make_unique<TExtractosMD>(*FichaContabilidadMD);
        // When the module goes, the set goes with it and the remembered pointer is cleared, so a
        // later module that happens to get the same address is not taken for the old one.
        QObject::connect(FichaContabilidadMD, &QObject::destroyed, [] {
            unico.reset();
            de = nullptr;
        });
    }
    return *unico;
}

// Follows the current order and filter of the lines, so both must be set before the call.
// Movements of 100 debit, 30 credit and 90 credit give balances of 100, 70 and -20.
void AcumulaSaldoExtracto(ClientDataSet& lineas) {
    lineas.DisableControls();
    // The fields found once, not by name for every row; SaldoLinea as its calculation
    // gives it, without running every calculated field of the row for it.
    const Field &debe = lineas["SALDOD"], &haber = lineas["SALDOH"];
    Field& saldo = lineas["SALDO"];
    double total = 0;
    lineas.First();
    while (!lineas.Eof()) {
        // A line with either side null adds nothing but still receives the balance carried so far.
        const double s =
            total + (debe.IsNull() || haber.IsNull() ? 0 : debe.AsFloat() - haber.AsFloat());
        lineas.Edit();
        saldo.SetAsFloat(s);
        lineas.Post();
        total = s;
        lineas.Next();
    }
    lineas.First();
    lineas.EnableControls();
}

// The pairs of account and month present are collected before any row is added. Only visible rows
// are seen, so a filter on the lines would hide existing months and have them added twice. An
// account with months 1, 2 and 5 gets eleven zero rows.
void CompletaMeses(ClientDataSet& cabecera, ClientDataSet& lineas) {
    std::set<std::pair<std::string, int>> hay;
    const Field& cuenta = lineas["CUENTA_CONTABLE"];
    const Field& mes = lineas["MES"];
    for (int i = 0; i < int(lineas.VisibleRows().size()); ++i)
        hay.insert({lineas.ValueAt(i, cuenta).asString(), int(lineas.ValueAt(i, mes).asInt())});
    const Field& cc = cabecera["CUENTA_CONTABLE"];
    lineas.DisableControls();
    for (int i = 0; i < int(cabecera.VisibleRows().size()); ++i) {
        const std::string c = cabecera.ValueAt(i, cc).asString();
        for (int m = 1; m <= 14; ++m) {
            if (hay.count({c, m})) continue;
            lineas.Append();
            lineas["CUENTA_CONTABLE"].SetAsString(c);
            lineas["MES"].SetAsInteger(m);
            lineas["SALDOD"].SetAsFloat(0);
            lineas["SALDOH"].SetAsFloat(0);
            lineas["SALDO"].SetAsFloat(0);
            lineas.Post();
        }
    }
    lineas.EnableControls();
}

void AcumulaSaldosMes(ClientDataSet& cabecera, ClientDataSet& lineas) {
    const Field& cc = cabecera["CUENTA_CONTABLE"];
    // The caller's filter is kept here because the loop replaces it for each account; it is put
    // back at the end. The index set below is not restored.
    const std::string filtro = lineas.Filter();
    const bool filtrado = lineas.Filtered();
    // The order matters: month 1 must come first to give the opening, and month 14 last, when the
    // sums it takes are complete.
    lineas.SetIndexFieldNames("CUENTA_CONTABLE;MES");
    lineas.DisableControls();
    for (int i = 0; i < int(cabecera.VisibleRows().size()); ++i) {
        const std::string c = cabecera.ValueAt(i, cc).asString();
        lineas.SetFilter("CUENTA_CONTABLE = '" + c + "'");
        lineas.SetFiltered(true);
        lineas.First();
        if (lineas.Eof()) continue;
        // Taken from the first row of the account, which is the opening only if month 1 exists;
        // CompletaMeses sees to that.
        const double apertura = valor(lineas["SALDOD"]) - valor(lineas["SALDOH"]);
        double total = 0, debe = 0, haber = 0;
        while (!lineas.Eof()) {
            const int mes = lineas["MES"].AsInteger();
            lineas.Edit();
            // With an opening of 100 debit, month 2 at 50 debit and 20 credit, and month 3 at 40
            // credit, the balances are 100, 130 and 90. The year row then gets debit 50, credit 60
            // and balance 100 + 50 - 60 = 90. Its former amounts are not read, so running this
            // again gives the same figures.
            if (mes == 14) {
                lineas["SALDOD"].SetAsFloat(debe);
                lineas["SALDOH"].SetAsFloat(haber);
                lineas["SALDO"].SetAsFloat(apertura + debe - haber);
            } else {
                // The opening enters the running balance but not the year's debit and credit sums.
                if (mes > 1) {
                    debe += valor(lineas["SALDOD"]);
                    haber += valor(lineas["SALDOH"]);
                }
                total += valor(lineas["SALDOD"]) - valor(lineas["SALDOH"]);
                lineas["SALDO"].SetAsFloat(total);
            }
            lineas.Post();
            lineas.Next();
        }
    }
    lineas.SetFilter(filtro);
    lineas.SetFiltered(filtrado);
    lineas.First();
    lineas.EnableControls();
}

} // namespace valmo
