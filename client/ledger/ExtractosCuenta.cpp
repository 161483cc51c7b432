#include "client/ledger/ExtractosCuenta.h"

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

QString CuentaDeRango(const QString& cuenta, QChar relleno) {
    const QString c = cuenta.trimmed();
    bool digitos = !c.isEmpty() && c.size() <= 10;
    for (QChar ch : c)
        digitos = digitos && ch >= '0' && ch <= '9';
    if (!digitos) throw ENumeroNoValido("'" + cuenta.toStdString() + "' is not an account");
    return c.leftJustified(10, relleno);
}

QString ListaEnteros(const QStringList& numeros) {
    QStringList l;
    for (const QString& n : numeros) {
        bool ok = false;
        const int v = n.trimmed().toInt(&ok);
        if (!ok) throw ENumeroNoValido("'" + n.toStdString() + "' is not a number");
        l << QString::number(v);
    }
    return l.isEmpty() ? QStringLiteral("-1") : l.join(", ");
}

namespace {

QString fecha(const DateTime& d) {
    return QString::fromStdString(util::FechaSQL(d));
}

struct Rango {
    QString desde, hasta, canales, centros;
};

Rango rango(const ParametrosExtracto& p) {
    return {CuentaDeRango(p.CuentaInicial, '0'), CuentaDeRango(p.CuentaFinal, '9'),
            ListaEnteros(p.Canales), ListaEnteros(p.Centros)};
}

// The period's lines of the extract: the join, company, year, account range, channels and
// centres.
QStringList comunes(const ParametrosExtracto& p, const Rango& r) {
    QStringList l;
    l << "FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI"
      << "  ON ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO"
      << "  AND ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO"
      << "WHERE AP.ID_EMPRESA = " + QString::number(p.Empresa)
      << "  AND AP.ID_EJERCICIO = " + QString::number(p.Ejercicio)
      << "  AND AP.CUENTA_CONTABLE BETWEEN \"" + r.desde + "\" AND \"" + r.hasta + "\""
      << "  AND AP.ID_CANAL  IN (" + r.canales + ")"
      << "  AND AP.ID_CENTRO IN (" + r.centros + ")";
    return l;
}

void traza(const char* nombre, const QStringList& l) {
    if (FichaModuloDatos) GrabaTraza(FichaModuloDatos->CarpetaTemporal, nombre, l);
}

} // namespace

QStringList SQLExtractoCabecera(const ParametrosExtracto& p) {
    const Rango r = rango(p);
    QStringList l{"SELECT CUENTA_CONTABLE, SUM(TOTAL_PERIODOD) AS TOTAL_PERIODOD,",
                  "  SUM(TOTAL_PERIODOH) AS TOTAL_PERIODOH,",
                  "  SUM(TOTAL_INICIALD)+SUM(TOTAL_PERIODOD) AS TOTAL_GENERALD,",
                  "  SUM(TOTAL_INICIALH)+SUM(TOTAL_PERIODOH) AS TOTAL_GENERALH",
                  "FROM EXTRACTO_CUENTAS_C(" + QString::number(p.Empresa) + ", " +
                      QString::number(p.Ejercicio) + ", \"" + r.desde + "\", \"" + r.hasta +
                      "\", " + fecha(p.FechaInicial) + ", " + fecha(p.FechaFinal) + ")",
                  "WHERE ID_CANAL  IN (" + r.canales + ")",
                  "  AND ID_CENTRO IN (" + r.centros + ")",
                  "GROUP BY CUENTA_CONTABLE"};
    traza("ExtractoCtaC.sql", l);
    return l;
}

namespace {

// The lines the extract leaves out though the kept balances hold them: sides within 0.001
// (or a side null), or no centre. Its text is that of the index that finds them
// (0100_extracto_sumas_anteriores.sql), by account.
const char* const kCuentaFueraDeExtracto =
    "CASE WHEN ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001 AND AP.ID_CENTRO IS NOT NULL THEN NULL"
    " ELSE AP.CUENTA_CONTABLE END";

// A line joined to its entry header.
const char* const kUnionApunteAsiento =
    "    ON ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO\n"
    "    AND ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO";

// The account range, as the condition that follows an account column.
QString entreCuentas(const Rango& r) {
    return " BETWEEN \"" + r.desde + "\" AND \"" + r.hasta + "\"";
}

// The WHERE of the kept balances (SALDO_MES, SALDO_DIA) on the company, year and range.
QString saldosDelRango(const ParametrosExtracto& p, const Rango& r) {
    return "    WHERE ID_EMPRESA = " + QString::number(p.Empresa) +
           " AND ID_EJERCICIO = " + QString::number(p.Ejercicio) + " AND CUENTA_CONTABLE" +
           entreCuentas(r) + "\n      AND ID_CANAL IN (" + r.canales + ") AND ID_CENTRO IN (" +
           r.centros + ")";
}

// The lines (AP) of the range's accounts, channels and centres.
QString apuntesDelRango(const Rango& r) {
    return "AP.CUENTA_CONTABLE" + entreCuentas(r) + " AND AP.ID_CANAL IN (" + r.canales +
           ") AND AP.ID_CENTRO IN (" + r.centros + ")";
}

// Per account and centre, the sums of the lines of the opening entries and of the entries
// before the period, as the extract counts them (D, H and the lines N, only where N > 0).
// Read from the balances the database keeps (whole months before the period's first,
// days of that month before it, every opening), less the lines the extract leaves out;
// plus the lines of openings without a date, which the balances do not hold. So they
// cost in accounts and months, not in the lines before the period.
QStringList sumasAnteriores(const ParametrosExtracto& p, const Rango& r) {
    const QString empresa = QString::number(p.Empresa), ano = QString::number(p.Ejercicio);
    const QString cuentas = entreCuentas(r);
    const QString inicio = fecha(p.FechaInicial);
    const QString mes = QString::number(p.FechaInicial.year * 100 + p.FechaInicial.month);
    const QString saldos = saldosDelRango(p, r);
    QStringList l;
    l << "SELECT CUENTA_CONTABLE, ID_CENTRO, SUM(D) AS D, SUM(H) AS H, SUM(N) AS N FROM ("
      << "  SELECT CUENTA_CONTABLE, ID_CENTRO, DEBE AS D, HABER AS H, N FROM SALDO_MES" << saldos
      << "      AND (CLASE = 1 OR MES < " + mes + ")";
    if (p.FechaInicial.day > 1)
        l << "  UNION ALL"
          << "  SELECT CUENTA_CONTABLE, ID_CENTRO, DEBE, HABER, N FROM SALDO_DIA" << saldos
          << "      AND MES = " + mes +
                 " AND FECHA >= " + fecha(DateTime{p.FechaInicial.year, p.FechaInicial.month, 1}) +
                 " AND FECHA < " + inicio + " AND CLASE <> 1";
    l << "  UNION ALL"
      << "  SELECT AP.CUENTA_CONTABLE, AP.ID_CENTRO, AP.SALDO_DEBE, AP.SALDO_HABER, 1"
      // From the few opening headers to their lines (the lines of the range are many).
      << "  FROM ASIENTO_CONTABLE ASI LEFT JOIN APUNTE_CONTABLE AP" << kUnionApunteAsiento
      << "  WHERE ASI.ID_EMPRESA = " + empresa + " AND ASI.ID_EJERCICIO = " + ano +
             " AND ASI.ID_ASIENTOPREDEF = 1 AND ASI.FECHA IS NULL"
      << "    AND " + apuntesDelRango(r) << "    AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001"
      << "  UNION ALL"
      << "  SELECT AP.CUENTA_CONTABLE, COALESCE(AP.ID_CENTRO, 0), -COALESCE(AP.SALDO_DEBE, 0),"
      << "    -COALESCE(AP.SALDO_HABER, 0), -1"
      << "  FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI" << kUnionApunteAsiento
      << "  WHERE " + QString(kCuentaFueraDeExtracto) + cuentas
      << "    AND AP.ID_EMPRESA = " + empresa + " AND AP.ID_EJERCICIO = " + ano +
             " AND AP.ID_CANAL IN (" + r.canales + ")"
      << "    AND COALESCE(AP.ID_CENTRO, 0) IN (" + r.centros + ")"
      << "    AND (ASI.ID_ASIENTOPREDEF = 1 OR ASI.FECHA < " + inicio +
             ") AND ASI.FECHA IS NOT NULL"
      << ") S GROUP BY CUENTA_CONTABLE, ID_CENTRO HAVING SUM(N) > 0";
    return l;
}

} // namespace

QStringList SQLExtractoLineas(const ParametrosExtracto& p) {
    const Rango r = rango(p);
    const QStringList anteriores = sumasAnteriores(p, r);
    const QString importe = "  AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001";
    QStringList l;
    // Per account: the sums brought forward.
    l << "SELECT S.CUENTA_CONTABLE, CAST(NULL AS DATE) AS FECHA, -2 AS ID_CANAL,"
      << "  CAST(NULL AS INTEGER) AS ASIENTONO, CAST(NULL AS INTEGER) AS ID_ASIENTO,"
      << "  CAST(NULL AS INTEGER) AS APUNTENO, CAST(NULL AS INTEGER) AS ID_CENTRO,"
      << "  CAST(NULL AS VARCHAR(40)) AS DOCUMENTO,"
      << "  CAST('Sumas Anteriores...' AS VARCHAR(80)) AS CONCEPTO,"
      << "  SUM(S.D) AS SALDOD, SUM(S.H) AS SALDOH,"
      << "  CAST(0.00 AS DOUBLE PRECISION) AS SALDO"
      << "FROM (" << anteriores << ") S"
      << "GROUP BY S.CUENTA_CONTABLE"
      << "union all";
    // Per account and centre: the balances brought forward, for the report by centre.
    l << "SELECT S.CUENTA_CONTABLE, CAST(NULL AS DATE), -1, CAST(NULL AS INTEGER),"
      << "  CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), S.ID_CENTRO, CAST(NULL AS VARCHAR(40)),"
      << "  CAST('Saldos Anteriores...' AS VARCHAR(80)),"
      << "  S.D, S.H, CAST(0.00 AS DOUBLE PRECISION)"
      << "FROM (" << anteriores << ") S"
      << "union all";
    // The period's lines.
    l << "SELECT AP.CUENTA_CONTABLE, ASI.FECHA, AP.ID_CANAL, AP.ASIENTONO, ASI.ID_ASIENTO,"
      << "  AP.APUNTENO, AP.ID_CENTRO, AP.DOCUMENTO, AP.CONCEPTO,"
      << "  AP.SALDO_DEBE, AP.SALDO_HABER, CAST(0.00 AS DOUBLE PRECISION)";
    l << comunes(p, r) << importe
      << "  AND (NOT ASI.ID_ASIENTOPREDEF = 1 OR ASI.ID_ASIENTOPREDEF IS NULL)"
      << "  AND ASI.FECHA BETWEEN " + fecha(p.FechaInicial) + " AND " + fecha(p.FechaFinal);
    traza("ExtractoCtaL.sql", l);
    return l;
}

namespace {

// The lines of the range, channels and centres by account (and MES, with `meses`: 1 the
// opening, month + 1 the others but closing and profit and loss) with their sums D, H
// and count N, only where N > 0. Read from the balances the database keeps, plus the
// lines of undated headers, which they do not hold, less the lines without a centre,
// which they hold under centre 0: so they cost in accounts and months, not in lines.
QStringList lineasPorSaldos(const ParametrosExtracto& p, const Rango& r, bool meses) {
    const QString empresa = QString::number(p.Empresa), ano = QString::number(p.Ejercicio);
    const QString cuentas = entreCuentas(r);
    const QString clases =
        meses ? "    AND (ASI.ID_ASIENTOPREDEF = 1 OR NOT ASI.ID_ASIENTOPREDEF IN (1,2,4)"
                " OR ASI.ID_ASIENTOPREDEF IS NULL)"
              : QString();
    QStringList l;
    l << "SELECT CUENTA_CONTABLE" +
             QString(meses ? ", MES, SUM(D) AS SALDOD, SUM(H) AS SALDOH,"
                             " CAST(0.00 AS DOUBLE PRECISION) AS SALDO"
                           : "") +
             " FROM ("
      << "  SELECT CUENTA_CONTABLE," +
             QString(meses ? " IIF(CLASE = 1, 1, MOD(MES, 100) + 1) AS MES," : "") +
             " DEBE AS D, HABER AS H, N FROM SALDO_MES"
      << saldosDelRango(p, r) + (meses ? " AND CLASE IN (0, 1)" : "") << "  UNION ALL"
      << "  SELECT AP.CUENTA_CONTABLE," +
             QString(meses ? " IIF(ASI.ID_ASIENTOPREDEF = 1, 1, CAST(NULL AS INTEGER))," : "") +
             " AP.SALDO_DEBE, AP.SALDO_HABER, 1"
      << "  FROM ASIENTO_CONTABLE ASI LEFT JOIN APUNTE_CONTABLE AP" << kUnionApunteAsiento
      << "  WHERE ASI.ID_EMPRESA = " + empresa + " AND ASI.ID_EJERCICIO = " + ano +
             " AND ASI.FECHA IS NULL"
      << "    AND " + apuntesDelRango(r);
    if (meses) l << clases;
    l << "  UNION ALL"
      << "  SELECT AP.CUENTA_CONTABLE," +
             QString(meses ? " IIF(ASI.ID_ASIENTOPREDEF = 1, 1, F_MONTH(ASI.FECHA)+1)," : "") +
             " -COALESCE(AP.SALDO_DEBE, 0), -COALESCE(AP.SALDO_HABER, 0), -1"
      << "  FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI" << kUnionApunteAsiento
      << "  WHERE " + QString(kCuentaFueraDeExtracto) + cuentas
      << "    AND AP.ID_CENTRO IS NULL AND 0 IN (" + r.centros + ")"
      << "    AND AP.ID_EMPRESA = " + empresa + " AND AP.ID_EJERCICIO = " + ano +
             " AND AP.ID_CANAL IN (" + r.canales + ") AND ASI.FECHA IS NOT NULL";
    if (meses) l << clases;
    l << ") S GROUP BY CUENTA_CONTABLE" + QString(meses ? ", MES" : "") + " HAVING SUM(N) > 0";
    return l;
}

} // namespace

QStringList SQLSaldosMesCabecera(const ParametrosExtracto& p) {
    // The accounts with lines.
    QStringList l = lineasPorSaldos(p, rango(p), false);
    traza("SaldosMesC.sql", l);
    return l;
}

QStringList SQLSaldosMesLineas(const ParametrosExtracto& p) {
    // The year's sums (MES 14) are those of the months: AcumulaSaldosMes adds them up
    // rather than the server reading every line again.
    QStringList l = lineasPorSaldos(p, rango(p), true);
    traza("SaldosMesL.sql", l);
    return l;
}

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
    ds.OnCalcFields = [](ClientDataSet& d) {
        const Field &pd = d["TOTAL_PERIODOD"], &ph = d["TOTAL_PERIODOH"], &gd = d["TOTAL_GENERALD"],
                    &gh = d["TOTAL_GENERALH"];
        if (pd.IsNull() || ph.IsNull() || gd.IsNull() || gh.IsNull()) return;
        const double periodo = pd.AsFloat() - ph.AsFloat();
        const double general = gd.AsFloat() - gh.AsFloat();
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
        if (!canal.IsNull() && !no.IsNull())
            d["AsientoCanal"].SetAsString(canal.AsString() + "/" + no.AsString());
        if (!canal.IsNull() && !id.IsNull())
            d["IdAsientoCanal"].SetAsString(canal.AsString() + "/" + id.AsString());
        const Field &sd = d["SALDOD"], &sh = d["SALDOH"], &s = d["SALDO"];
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
    if (FichaModuloDatos) {
        for (ClientDataSet* ds : {&ExtractoCtaCCDS, &ExtractoCtaLCDS, &SaldosMensualesCCDS})
            ds->AddLookupField("DescripcionCta", FieldType::String, 100, "CUENTA_CONTABLE",
                               FichaModuloDatos->PGCCDS, "CUENTA_CONTABLE", "DESCRIPCION");
        ExtractoCtaLCDS.AddLookupField("LuDescripcionCC", FieldType::String, 40, "ID_CENTRO",
                                       FichaModuloDatos->CentroCDS, "ID_CENTRO", "TITULO");
    }
}

TExtractosMD& ExtractosMD() {
    static std::unique_ptr<TExtractosMD> unico;
    static TFichaContabilidadMD* de = nullptr;
    if (!unico || de != FichaContabilidadMD) {
        unico.reset();
        de = FichaContabilidadMD;
        unico = std::make_unique<TExtractosMD>(*FichaContabilidadMD);
        QObject::connect(FichaContabilidadMD, &QObject::destroyed, [] {
            unico.reset();
            de = nullptr;
        });
    }
    return *unico;
}

void AcumulaSaldoExtracto(ClientDataSet& lineas) {
    lineas.DisableControls();
    // The fields found once, not by name for every row; SaldoLinea as its calculation
    // gives it, without running every calculated field of the row for it.
    const Field &debe = lineas["SALDOD"], &haber = lineas["SALDOH"];
    Field& saldo = lineas["SALDO"];
    double total = 0;
    lineas.First();
    while (!lineas.Eof()) {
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
    const std::string filtro = lineas.Filter();
    const bool filtrado = lineas.Filtered();
    lineas.SetIndexFieldNames("CUENTA_CONTABLE;MES");
    lineas.DisableControls();
    for (int i = 0; i < int(cabecera.VisibleRows().size()); ++i) {
        const std::string c = cabecera.ValueAt(i, cc).asString();
        lineas.SetFilter("CUENTA_CONTABLE = '" + c + "'");
        lineas.SetFiltered(true);
        lineas.First();
        if (lineas.Eof()) continue;
        const double apertura = valor(lineas["SALDOD"]) - valor(lineas["SALDOH"]);
        double total = 0, debe = 0, haber = 0;
        while (!lineas.Eof()) {
            const int mes = lineas["MES"].AsInteger();
            lineas.Edit();
            if (mes == 14) {
                lineas["SALDOD"].SetAsFloat(debe);
                lineas["SALDOH"].SetAsFloat(haber);
                lineas["SALDO"].SetAsFloat(apertura + debe - haber);
            } else {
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
