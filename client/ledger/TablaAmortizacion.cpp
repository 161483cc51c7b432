#include "client/ledger/TablaAmortizacion.h"

#include "client/data/Formatos.h"

#include <algorithm>
#include <cmath>

namespace valmo {

namespace {

QDate siguiente(const QDate& d, bool meses) {
    if (meses) return QDate(d.year(), d.month(), 1).addMonths(1);
    return QDate(d.year() + 1, 1, 1);
}

} // namespace

TablaAmortizacion CalculaTablaAmortizacion(const ElementoAmortizacion& e) {
    TablaAmortizacion t;
    const double va = e.ValorAdquisicion, vr = e.ValorResidual;
    if (va == 0 || !(va > vr) || !e.FechaAdquisicion.isValid()) return t;
    const int dec = e.Decimales;
    auto r = [dec](double v) { return data::TrataMonedaTres(v, dec); };
    const bool lineal = e.Metodo == kMetodoLineal;
    const bool coeficiente = e.Metodo == kMetodoCoeficiente;
    const bool meses = lineal && e.Periodicidad == 0;
    const double C = e.Coeficiente;

    std::int64_t n = 0;
    if (!coeficiente) {
        if (!e.VidaUtil || *e.VidaUtil <= 0) {
            t.Error = QStringLiteral("La Vida Útil ha de ser un número mayor que 0.");
            return t;
        }
        n = *e.VidaUtil;
        if (n > (meses ? kMaxMesesAmortizacion : kMaxAniosAmortizacion)) {
            t.Error = QStringLiteral("La Vida Útil no puede pasar de 100 años (1.200 meses).");
            return t;
        }
    } else if (C > 0 && C < 1) {
        t.Error = QStringLiteral(
            "El Coeficiente no puede ser menor que 1 (más de 100 años de amortización).");
        return t;
    }
    t.Procede = true;

    const double B = va - vr;
    const QDate d0 = e.FechaAdquisicion;
    const double diy = d0.daysInYear();
    const double P = diy - d0.dayOfYear() + 1;
    double R = 0;
    auto fila = [&](const QDate& fecha, double cuota) {
        R += cuota;
        CuotaAmortizacion c;
        c.Cuota = fecha;
        c.Ejercicio = fecha.year();
        c.CuotaDotacion = r(cuota);
        c.Acumulada = r(R);
        if (!lineal || B - R >= 0) c.ValorNeto = r(B - R);
        t.Filas.push_back(c);
    };

    QDate fecha = d0;
    double primera = 0; // the first row's quota before rounding
    if (lineal) {
        const double q = B / double(n);
        if (meses) {
            const double dim = d0.daysInMonth();
            primera = (dim - d0.day() + 1) * q / dim;
        } else {
            primera = P * q / diy;
        }
        fila(fecha, primera);
        for (std::int64_t i = 1; i <= n; ++i) {
            fecha = siguiente(fecha, meses);
            fila(fecha, q);
        }
        // The last row keeps what the first one did not take; a nothing is dropped.
        CuotaAmortizacion& u = t.Filas.back();
        u.CuotaDotacion = r(u.CuotaDotacion - primera);
        if (u.CuotaDotacion <= 0) t.Filas.pop_back();
    } else if (coeficiente) {
        if (!(C > 0)) return t;
        // Rows are counted in stored quotas: no period takes more than the coefficient's
        // quota in the currency (at least its smallest unit), and what is left after the
        // last full quota is a row of its own in the next period.
        const double unidad = std::pow(10.0, -dec);
        auto abajo = [&](double v) { return r(std::floor(v / unidad + 1e-6) * unidad); };
        const double k = B * C / 100;
        const double tope = std::max(abajo(k), unidad);
        const double total = r(B);
        double dado = std::min(abajo(P * k / diy), total);
        fila(fecha, dado);
        for (;;) {
            // A remainder below the smallest unit is the trace of the sums, not a quota.
            const double resto = r(total - dado);
            if (!(resto > 0)) break;
            const double cuota = std::min(tope, resto);
            fecha = siguiente(fecha, false);
            fila(fecha, cuota);
            dado = r(dado + cuota);
        }
    } else {
        const std::int64_t S = n * (n + 1) / 2;
        for (std::int64_t i = 1; i <= n + 1; ++i) {
            std::int64_t w =
                e.Metodo == kDigitosCrecientes ? i : std::max<std::int64_t>(n - i + 1, 1);
            const double cuota = B * double(w) / double(S);
            if (i == 1) {
                fila(fecha, cuota * (P - 1) / diy);
            } else {
                fecha = siguiente(fecha, false);
                fila(fecha, cuota);
            }
        }
        if (t.Filas.back().CuotaDotacion <= 0) t.Filas.pop_back();
    }

    // The last row takes the rounding: the stored quotas add up to B. A last row left
    // with nothing goes, and the one before it closes the schedule.
    while (!t.Filas.empty()) {
        double antes = 0;
        for (std::size_t i = 0; i + 1 < t.Filas.size(); ++i)
            antes += t.Filas[i].CuotaDotacion;
        const double ultima = r(B - antes);
        if (ultima <= 0 && t.Filas.size() > 1) {
            t.Filas.pop_back();
            continue;
        }
        CuotaAmortizacion& u = t.Filas.back();
        u.CuotaDotacion = ultima;
        u.Acumulada = r(B);
        u.ValorNeto = 0.0;
        break;
    }
    return t;
}

QString ConceptoCuotaAmortizacion(const QString& cuenta, int elemento, const QString& descripcion) {
    const QString d = descripcion.size() > 40 ? descripcion.left(40) + "..." : descripcion;
    return QStringLiteral("Cuota de Amortización (") + cuenta + "-" + QString::number(elemento) +
           ") \"" + d + "\"";
}

QString CuentaDotacionDe(const QString& cuenta) {
    return QStringLiteral("68") + cuenta.mid(1, 1) + "0000000";
}

QString CuentaAmortizacionDe(const QString& cuenta) {
    if (cuenta.mid(1, 1) == "0") return cuenta;
    return QStringLiteral("28") + cuenta.mid(1, 8);
}

} // namespace valmo
