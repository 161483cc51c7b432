// The statements' datasets of the ledger data module: their fields, lookups, calculated
// fields and handlers. The statements that fill them are installed by the members of the
// ledger's server module; the preparations and reports read them.

#include "client/ledger/DatosInformes.h"

#include "client/core/ModuloDatos.h"
#include "client/data/Formatos.h"
#include "client/ledger/FichaContabilidadMD.h"

#include <cmath>

namespace valmo {

namespace {

using data::ClientDataSet;
using data::Field;
using data::FieldKind;
using data::FieldType;

QString texto(const Field& f) {
    return QString::fromStdString(f.AsString());
}

void importes(ClientDataSet& ds, std::initializer_list<const char*> nombres) {
    for (const char* n : nombres)
        ds.AddField(n, FieldType::Float);
}

// The lookup needs the general data module for the chart of accounts. Without FichaModuloDatos the
// field is not created at all, so it must then not be expected by name in the dataset.
void descripcionCuenta(ClientDataSet& ds, const char* nombre, const char* clave) {
    if (FichaModuloDatos)
        ds.AddLookupField(nombre, FieldType::String, 100, clave, FichaModuloDatos->PGCCDS,
                          "CUENTA_CONTABLE", "DESCRIPCION");
}

// A sum of amounts in the year's currency: the binary residue of adding them is no money,
// and must not give a zero balance a side.
double redondeaMoneda(double v) {
    // The scale follows the decimals of the currency at the moment of the call. With two decimals,
    // 0.1 + 0.2 - 0.3 leaves about 5.5e-17, which times 100 rounds to 0 and gives a clean zero.
    const double escala = std::pow(10.0, data::DecimalesMoneda());
    const double r = std::round(v * escala) / escala;
    // Rounding a small negative such as -0.004 gives -0.0, which compares equal to 0 and is
    // replaced here by plain 0.0, so no minus sign survives.
    return r == 0 ? 0.0 : r;
}

// Trial balance by cost centre: opening and period sums per centre and account.
void defineBalanceSySCC(ClientDataSet& ds, const TEstadoFiltroContable& filtro) {
    ds.AddField("ID_CENTRO", FieldType::Integer);
    ds.AddField("CUENTA_CONTABLE", FieldType::String, 10);
    importes(ds, {"SALDOD_INICIAL", "SALDOH_INICIAL", "SALDOD_PERIODO", "SALDOH_PERIODO"});
    descripcionCuenta(ds, "Descripcion", "CUENTA_CONTABLE");
    if (FichaModuloDatos)
        ds.AddLookupField("LuCentro", FieldType::String, 40, "ID_CENTRO",
                          FichaModuloDatos->CentroCDS, "ID_CENTRO", "TITULO");
    for (const char* n : {"CaSaldoD_Acumulado", "CaSaldoH_Acumulado", "CaSaldo_Acumulado"})
        ds.AddField(n, FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("CaGrupo", FieldType::String, 1, FieldKind::Calculated);
    ds.AddField("CaSubGrupo2", FieldType::String, 2, FieldKind::Calculated);
    ds.AddField("CaSubGrupo3", FieldType::String, 3, FieldKind::Calculated);
    ds.AddField("SaldoPositivo", FieldType::Float, 0, FieldKind::Calculated).DisplayFormat =
        "#,##0.00";
    ds.AddField("TipoSaldo", FieldType::String, 1, FieldKind::Calculated);

    ds.AfterOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("ID_CENTRO;CUENTA_CONTABLE"); };
    // The filter holds a reference, not a copy, so it reads the levels as they stand each time a
    // row is tested. The object passed in must therefore live as long as the dataset;
    // defineInformes passes the data module itself.
    ds.OnFilterRecord = [&filtro](ClientDataSet& d, bool& acepta) {
        // The level of an account is the length of its code, and both limits are included: with
        // levels 1 to 3, "430" passes and "4300" does not.
        const auto n = d["CUENTA_CONTABLE"].AsString().size();
        acepta = int(n) >= filtro.FiltroNivelInicial && int(n) <= filtro.FiltroNivelFinal;
    };
    ds.OnCalcFields = [](ClientDataSet& d) {
        const QString cuenta = texto(d["CUENTA_CONTABLE"]);
        // A code shorter than the prefix asked for is taken whole, so account "43" gives "4", "43"
        // and "43".
        d["CaGrupo"].SetAsString(cuenta.left(1).toStdString());
        d["CaSubGrupo2"].SetAsString(cuenta.left(2).toStdString());
        d["CaSubGrupo3"].SetAsString(cuenta.left(3).toStdString());
        // Adds two amounts into a calculated field. If either is null it writes nothing and
        // returns false, so a missing figure is not passed off as zero.
        auto suma = [&d](const char* a, const char* b, const char* destino) {
            if (d[a].IsNull() || d[b].IsNull()) return false;
            d[destino].SetAsFloat(d[a].AsFloat() + d[b].AsFloat());
            return true;
        };
        // Both sums run before either result is tested. Joining the two calls with && would skip
        // the credit sum when the debit one fails, and a credit that can be worked out would stay
        // empty.
        const bool debe = suma("SALDOD_INICIAL", "SALDOD_PERIODO", "CaSaldoD_Acumulado");
        const bool haber = suma("SALDOH_INICIAL", "SALDOH_PERIODO", "CaSaldoH_Acumulado");
        // With one side missing there is no balance to give: CaSaldo_Acumulado and SaldoPositivo
        // are left unset and the side is a blank.
        if (!debe || !haber) {
            d["TipoSaldo"].SetAsString(" ");
            return;
        }
        // The difference is rounded before its size and side are taken from it, so the three
        // fields agree. Debit 1500 and credit 1800 give -300, shown as 300 with side "H".
        const double saldo =
            redondeaMoneda(d["CaSaldoD_Acumulado"].AsFloat() - d["CaSaldoH_Acumulado"].AsFloat());
        d["CaSaldo_Acumulado"].SetAsFloat(saldo);
        d["SaldoPositivo"].SetAsFloat(std::abs(saldo));
        d["TipoSaldo"].SetAsString(LadoSaldo(saldo).toStdString());
    };
}

// Monthly trial balance: the opening, each month and the year, per account group.
void defineBalanceSySMes(ClientDataSet& ds, bool (*grupo)(const QString&)) {
    ds.AddField("CUENTA_CONTABLE", FieldType::String, 10);
    importes(ds, {"SALDO_INI", "ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO", "JULIO",
                  "AGOSTO", "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE", "SALDO"});
    descripcionCuenta(ds, "LuDescripcionCta", "CUENTA_CONTABLE");
    // Two datasets are defined by this function and use the same provider; this filter is what
    // tells them apart. The group rule is a plain function pointer copied into the handler, so it
    // has no lifetime to watch.
    ds.OnFilterRecord = [grupo](ClientDataSet& d, bool& acepta) {
        acepta = grupo(texto(d["CUENTA_CONTABLE"]));
    };
}

void defineDiario(ClientDataSet& ds) {
    ds.AddField("FECHA", FieldType::DateTime);
    ds.AddField("ID_ASIENTOPREDEF", FieldType::Integer);
    for (const char* n : {"ID_EMPRESA", "ID_EJERCICIO", "ID_CANAL", "ASIENTONO", "APUNTENO"})
        ds.AddField(n, FieldType::Integer);
    ds.AddField("CUENTA_CONTABLE", FieldType::String, 10);
    ds.AddField("DOCUMENTO", FieldType::String, 40);
    importes(ds, {"SALDO_DEBE", "SALDO_HABER"});
    for (const char* n : {"PUNTEADO", "ACTIVO", "MODULO"})
        ds.AddField(n, FieldType::String, 1);
    ds.AddField("ID_CENTRO", FieldType::Integer);
    ds.AddField("CONCEPTO", FieldType::String, 80);
    ds.AddField("ID_ASIENTO", FieldType::Integer);
    descripcionCuenta(ds, "DescripcionCta", "CUENTA_CONTABLE");
    ds.AddField("Mes", FieldType::String, 2, FieldKind::Calculated);
    ds.AddField("Ano", FieldType::String, 4, FieldKind::Calculated);
    // By date, channel, entry and line (the journal by centres sets its own order).
    ds.AfterOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("FECHA;ID_CANAL;ASIENTONO;APUNTENO");
    };
    ds.OnCalcFields = [](ClientDataSet& d) {
        // A row without a date leaves Mes and Ano unset.
        if (d["FECHA"].IsNull()) return;
        const DateTime f = d["FECHA"].AsDateTime();
        // The month is written without a leading zero, March as "3". Being text, "10" sorts before
        // "2", so an order by month should not rest on this field.
        d["Mes"].SetAsString(std::to_string(f.month));
        d["Ano"].SetAsString(std::to_string(f.year));
    };
}

void definePrevision(ClientDataSet& si, ClientDataSet& lineas) {
    si.AddField("CTA_BANCO", FieldType::String, 10);
    importes(si, {"IMPORTE", "ACUMULADO"});
    // The index is set before opening, so the rows are already in bank order when the dataset
    // becomes active.
    si.BeforeOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("CTA_BANCO"); };

    lineas.AddField("FECHA_VENCIMIENTO", FieldType::DateTime);
    lineas.AddField("CTA_BANCO", FieldType::String, 10);
    lineas.AddField("CLAVE", FieldType::String, 3);
    importes(lineas, {"IMPORTE"});
    descripcionCuenta(lineas, "Descripcion", "CTA_BANCO");
    // Here the month is an integer, unlike the text field of the same name in the journal, so the
    // two are not read the same way.
    lineas.AddField("Mes", FieldType::Integer, 0, FieldKind::Calculated);
    // The opening rows come first; within a day and bank, "ENT" before "SAL".
    lineas.BeforeOpen = [](ClientDataSet& d) {
        d.SetIndexFieldNames("FECHA_VENCIMIENTO;CTA_BANCO;CLAVE");
    };
    lineas.OnCalcFields = [](ClientDataSet& d) {
        if (!d["FECHA_VENCIMIENTO"].IsNull())
            d["Mes"].SetAsInteger(d["FECHA_VENCIMIENTO"].AsDateTime().month);
    };
}

void defineM340(ClientDataSet& ds) {
    ds.AddField("TIPO_LIBRO", FieldType::String, 1);
    ds.AddField("FECHA", FieldType::DateTime);
    ds.AddField("ID_CANAL", FieldType::Integer);
    ds.AddField("REGISTROIVANO", FieldType::String, 10);
    ds.AddField("ID_FACTURA", FieldType::String, 40);
    importes(ds, {"BASE_IMPONIBLE", "IVA", "CUOTA_IVA", "IVA_TOTAL"});
    ds.AddField("NOMBRE", FieldType::String, 40);
    ds.AddField("CIF", FieldType::String, 15);
    importes(ds, {"REQ", "CUOTA_REQ", "R_EQUIVALENCIA"});
    ds.AddField("ISP", FieldType::String, 1);
    ds.AddField("FECHA_SFRA", FieldType::DateTime);
    ds.AddField("OPERACION", FieldType::String, 1);
    ds.AddField("PAIS", FieldType::String, 2);
    for (const char* n : {"DESGLOSE", "RECTIFICATIVA", "ID_FACTURA_RECTIF"})
        ds.AddField(n, FieldType::Integer);
    ds.AddField("Ca_TotalFactura", FieldType::Float, 0, FieldKind::Calculated);
    ds.OnCalcFields = [](ClientDataSet& d) {
        // Only the base and the IVA quota enter the total: 1000 and 210 give 1210.
        d["Ca_TotalFactura"].SetAsFloat(d["BASE_IMPONIBLE"].AsFloat() + d["CUOTA_IVA"].AsFloat());
    };
    // The operation key follows the row's kind: a calculation may not write a stored
    // field, so the rows get it as they arrive and whenever one is posted.
    auto clave = [](ClientDataSet& d) {
        // Shared by posting and, through Post, by the pass after opening. The field is written
        // only when the key changes, and since ClaveOperacion340 applied to its own result gives
        // the same result, posting a row again does not alter it.
        const QString actual = texto(d["OPERACION"]);
        const QString nueva =
            ClaveOperacion340(actual, d["RECTIFICATIVA"].AsInteger(), texto(d["ISP"]));
        if (nueva != actual) d["OPERACION"].SetAsString(nueva.toStdString());
    };
    ds.BeforePost = clave;
    ds.AfterOpen = [](ClientDataSet& d) {
        // The pass moves the cursor over every row, so attached controls are held back until it
        // ends and the cursor is on the first row again.
        d.DisableControls();
        try {
            for (d.First(); !d.Eof(); d.Next())
                if (ClaveOperacion340(texto(d["OPERACION"]), d["RECTIFICATIVA"].AsInteger(),
                                      texto(d["ISP"])) != texto(d["OPERACION"])) {
                    // Nothing is assigned between Edit and Post on purpose: Post fires BeforePost,
                    // and that handler writes the new key. Removing the BeforePost assignment
                    // would leave this loop without effect.
                    d.Edit();
                    d.Post();
                }
            d.First();
        } catch (...) {
            // The controls are enabled on the failing path too, because otherwise an error in one
            // row would leave them frozen after the exception has gone on to the caller.
            d.EnableControls();
            throw;
        }
        d.EnableControls();
    };
}

void defineM190(ClientDataSet& ds) {
    ds.AddField("ID_CANAL", FieldType::Integer);
    ds.AddField("VALOR_IRPF", FieldType::Float).Tag = data::kTagMoneda;
    ds.AddField("FECHA", FieldType::DateTime);
    ds.AddField("FECHA_SFRA", FieldType::DateTime);
    ds.AddField("NUM_SFRA", FieldType::String, 10);
    ds.AddField("NOMBRE", FieldType::String, 40);
    ds.AddField("DIRECCION", FieldType::String, 50);
    ds.AddField("CIF", FieldType::String, 15);
    ds.AddField("LOCALIDAD", FieldType::String, 40);
    ds.AddField("RETENCION", FieldType::Float).Tag = data::kTagMoneda;
    ds.AddField("BASE_IRPF", FieldType::Float).Tag = data::kTagMoneda;
}

} // namespace

// The second test works on the result of the first, so reverse charge wins: an empty key with
// rectificativa 1 and isp "S" becomes "D" and then "I". When neither condition holds the key comes
// back as it was, including a "D" or "I" already stored.
QString ClaveOperacion340(const QString& operacion, int rectificativa, const QString& isp) {
    QString r = operacion;
    if (rectificativa == 1 && r != "D") r = "D";
    if (isp == "S" && r != "I") r = "I";
    return r;
}

// The comparison with zero is exact, so a residue like 5e-17 would count as "D". The trial balance
// by centres therefore rounds the balance before calling this.
QString LadoSaldo(double saldo) {
    return saldo > 0 ? QStringLiteral("D") : saldo < 0 ? QStringLiteral("H") : QStringLiteral(" ");
}

// The empty test comes first because reading the first character of an empty code is not allowed.
// An account without a code is in neither group and so shows in neither monthly balance.
bool GrupoDeBalance(const QString& cuenta) {
    return !cuenta.isEmpty() && cuenta[0] >= '1' && cuenta[0] <= '5';
}

bool GrupoDeExplotacion(const QString& cuenta) {
    return !cuenta.isEmpty() && (cuenta[0] == '6' || cuenta[0] == '7');
}

// Sets up the statements' datasets in two steps: first their own fields, orders and handlers, then
// the provider name and registration common to all of them. A new dataset needs an entry in the
// table below as well as its definition, or it is never tied to a provider.
void TFichaContabilidadMD::defineInformes() {
    // The two monthly balances name the same provider on purpose: both receive the same kind of
    // rows and each keeps its own account groups by filter.
    const std::pair<ClientDataSet*, const char*> proveedores[] = {
        {&BalanceSySCDS, "prBalanceSyS"},
        {&BalanceSySCCCDS, "prBalanceSySCC"},
        {&BalanceSySMesAPCDS, "prBalanceSySMes"},
        {&BalanceSySMesExCDS, "prBalanceSySMes"},
        {&BalanceInicialCDS, "prBalanceInicial"},
        {&BalancesCDS, "prBalances"},
        {&DiarioCtbleCDS, "prDiarioCtble"},
        {&SIPrevComCDS, "prSiPrevCom"},
        {&PrevComercialCDS, "prPrevisionCarteraComercial"},
        {&M340CDS, "prM340"},
        {&M190CDS, "prM190"}};

    BalanceSySCDS.BeforeOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("CUENTA_CONTABLE"); };
    // The module is passed as the filter state, which is where the account levels are read from on
    // each test.
    defineBalanceSySCC(BalanceSySCCCDS, *this);
    defineBalanceSySMes(BalanceSySMesAPCDS, GrupoDeBalance);
    defineBalanceSySMes(BalanceSySMesExCDS, GrupoDeExplotacion);
    BalanceInicialCDS.AddField("CUENTA_CONTABLE", FieldType::String, 10);
    importes(BalanceInicialCDS, {"SALDOD_INICIAL", "SALDOH_INICIAL"});
    defineDiario(DiarioCtbleCDS);
    definePrevision(SIPrevComCDS, PrevComercialCDS);
    defineM340(M340CDS);
    defineM190(M190CDS);

    for (auto [ds, proveedor] : proveedores) {
        ds->ProviderName = proveedor;
        // Nothing here is sent back: the statements' figures and the returns' edits live
        // on the client only, so no change log is kept of them.
        ds->LogChanges = false;
        // Registration comes last, when the dataset already has its provider, handlers and log
        // setting.
        RegistraDataSet(*ds);
    }
}

} // namespace valmo
