/*
 * Builds the statements behind two tax forms, the VAT books of Modelo340 and the withholdings of
 * Modelo190, and registers them as members. A handler turns the context and the client's
 * parameters into a Periodo through DelPeriodo, and the builder binds its values and writes the
 * SQL around the returned markers. Both read the rows of stored procedures and narrow them by date
 * and channel. Calls share no state.
 */
#include "server/consultas/Impuestos.h"

namespace valmo::consultas {

namespace {

std::string une(const std::vector<std::string>& l) {
    std::string t;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) t += '\n';
        t += l[i];
    }
    return t;
}

// Keeps the calendar day alone, so that the date bounds carry no time of day.
Value Dia(const DateTime& d) {
    return Value(DateTime{d.year, d.month, d.day});
}

// The values are given by position and must follow the field order of Periodo. The company is
// taken from the context, not from the client.
Periodo DelPeriodo(const Contexto& c, const Valores& v) {
    return {c.empresa, v.entero("EJERCICIO"), v.fecha("FECHA_INICIAL"), v.fecha("FECHA_FINAL"),
            v.lista("CANALES")};
}

} // namespace

// The two halves of the union are matched by position, so a column added to one needs a partner of
// compatible type in the other; the casts and constant zeros fill what a book lacks. In the first
// half a row with no VAT amount and a base of 0.01 is dropped, while one of 0.02 stays.
Sentencia Modelo340(const Periodo& p) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(p.empresa));
    const std::string a = s.liga("ID_EJERCICIO", Value(p.ejercicio));
    const std::string d = s.liga("FECHA_INICIAL", Dia(p.fechaInicial));
    const std::string h = s.liga("FECHA_FINAL", Dia(p.fechaFinal));
    // Each value is bound once and its marker reused in both halves and in the join. The join's
    // conditions sit in ON, so a row of the second book without a matching invoice remains, with 0
    // as its rectifying mark and a null rectified invoice.
    const std::string c = s.lista("CANAL", p.canales);
    // UNION ALL: two alike VAT rows of one invoice are both its rows.
    s.sql = une(
        {"SELECT CAST('R' AS VARCHAR(1)) AS TIPO_LIBRO, CAST(' ' AS VARCHAR(1)) AS OPERACION, "
         "CAST('ES' AS VARCHAR(2)) AS PAIS, FECHA, ID_CANAL, REGISTROIVANO, "
         "CAST(NUM_SFRA AS VARCHAR(40)) AS ID_FACTURA, CAST(1 AS INTEGER) AS DESGLOSE,",
         " BASE_IMPONIBLE, IVA, CUOTA_IVA, IVA_TOTAL, NOMBRE, CIF, "
         "CAST(0 AS DOUBLE PRECISION) AS REQ, CAST(0 AS DOUBLE PRECISION) AS CUOTA_REQ, "
         "CAST(0 AS DOUBLE PRECISION) AS R_EQUIVALENCIA, CAST(ISP AS VARCHAR(1)) AS ISP, "
         "FECHA_SFRA,",
         " CAST(0 AS INTEGER) AS RECTIFICATIVA, CAST(NULL AS INTEGER) AS ID_FACTURA_RECTIF",
         "FROM IVA_SOPORTADO(" + e + "," + a + "," + d + "," + h + ")",
         "WHERE FECHA BETWEEN " + d + " AND " + h + " AND", " REGISTROIVANO <> '' AND",
         " ID_CANAL IN (" + c + ")", " AND NOT (CUOTA_IVA = 0 AND ABS(BASE_IMPONIBLE) < 0.02)",
         "UNION ALL",
         "SELECT CAST('E' AS VARCHAR(1)) AS TIPO_LIBRO, CAST(' ' AS VARCHAR(1)) AS OPERACION, "
         "CAST('ES' AS VARCHAR(2)) AS PAIS, V.FECHA, V.ID_CANAL, V.REGISTROIVANO, "
         "CAST(V.ID_FACTURA AS VARCHAR(40)) AS ID_FACTURA, CAST(1 AS INTEGER) AS DESGLOSE,",
         " V.BASE_IMPONIBLE, V.IVA, V.CUOTA_IVA, V.IVA_TOTAL, V.NOMBRE, V.CIF_NIF AS CIF, V.REQ, "
         "V.CUOTA_REQ, V.R_EQUIVALENCIA, CAST('N' AS VARCHAR(1)) AS ISP, V.FECHA AS FECHA_SFRA,",
         // The book's procedure does not carry the rectifying mark: the client invoice does.
         " COALESCE(F.RECTIFICATIVA, 0) AS RECTIFICATIVA, F.ID_FACTURA_RECTIF",
         "FROM IVA_REPERCUTIDO(" + e + "," + a + "," + d + "," + h + ") V",
         "LEFT JOIN FACTURA_CLIENTE F ON V.ORIGEN IN ('C', 'I') AND F.ID_EMPRESA = " + e +
             " AND F.ID_EJERCICIO = " + a +
             " AND F.ID_CANAL = V.ID_CANAL AND F.ID_FACTURA = V.ID_FACTURA",
         "WHERE V.FECHA BETWEEN " + d + " AND " + h + " AND", "  V.ORIGEN <> 'P' AND",
         " V.ID_CANAL IN (" + c + ")"});
    return s;
}

// The flag changes only the order of the rows, by name first or by VALOR_IRPF first; the set of
// rows is the same.
Sentencia Modelo190(const Periodo& p, bool porSujeto) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(p.empresa));
    const std::string a = s.liga("ID_EJERCICIO", Value(p.ejercicio));
    s.sql = une({"SELECT *", "FROM M190(" + e + "," + a + ")",
                 "  WHERE ID_CANAL  IN (" + s.lista("CANAL", p.canales) + ")",
                 "  AND  Fecha BETWEEN " + s.liga("FECHA_INICIAL", Dia(p.fechaInicial)) + " AND " +
                     s.liga("FECHA_FINAL", Dia(p.fechaFinal)),
                 porSujeto ? "ORDER BY NOMBRE, VALOR_IRPF, FECHA_SFRA"
                           : "ORDER BY VALOR_IRPF, FECHA_SFRA, NOMBRE"});
    return s;
}

std::vector<MiembroConsultas> MiembrosImpuestos() {
    auto parametro = [](const char* nombre, Tipo tipo) {
        Parametro p;
        p.nombre = nombre;
        p.tipo = tipo;
        // Conditions are the only parameters a client may leave out; the year, the dates and the
        // channels are required.
        p.opcional = tipo == Tipo::Condicion;
        return p;
    };
    const std::vector<Parametro> periodo{
        parametro("EJERCICIO", Tipo::Entero), parametro("FECHA_INICIAL", Tipo::Fecha),
        parametro("FECHA_FINAL", Tipo::Fecha), parametro("CANALES", Tipo::ListaEnteros)};
    // A copy is extended, so POR_SUJETO is accepted by Modelo190 and not by Modelo340.
    std::vector<Parametro> m190 = periodo;
    m190.push_back(parametro("POR_SUJETO", Tipo::Condicion));
    std::vector<MiembroConsultas> m;
    m.push_back({"EjecutarM340",
                 {"prM340"},
                 {{"Modelo340", periodo, [](const Contexto& c, const Valores& v) {
                       return std::vector<Sentencia>{Modelo340(DelPeriodo(c, v))};
                   }}}});
    m.push_back(
        {"Ejecutar190", {"prM190"}, {{"Modelo190", m190, [](const Contexto& c, const Valores& v) {
                                          return std::vector<Sentencia>{Modelo190(
                                              DelPeriodo(c, v), v.condicion("POR_SUJETO"))};
                                      }}}});
    return m;
}

} // namespace valmo::consultas
