/*
 * Builds the SQL of the accounting, portfolio, invoicing, promotion and model 347 listings and
 * publishes it under member names. The statement functions each fill one Sentencia: liga and lista
 * bind a value and hand back the placeholder that is then written into the text. The Miembros
 * functions wrap them in entries that hold a member name, its providers and its queries, each
 * query with its declared parameters and a builder. When a builder runs it takes the session's
 * company from the Contexto and the other arguments from the Valores, and returns one Sentencia
 * per provider. Nothing is executed here and no state is kept between calls.
 */
#include "server/consultas/Modulos.h"

#include <cstdio>

namespace valmo::consultas {

namespace {

// Puts a line break between pieces and none at the end; an empty list gives empty text. The break
// also serves as the blank between clauses, so a piece may end in a table name and the next one
// start with JOIN or WHERE without the two words running together.
std::string une(const std::vector<std::string>& l) {
    std::string t;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) t += '\n';
        t += l[i];
    }
    return t;
}

// The braces go through an initializer_list, whose elements are const, so the vector takes a copy
// even though s is moved into the list. Sentencia therefore has to stay copyable.
std::vector<Sentencia> una(Sentencia s) {
    return {std::move(s)};
}

// Members whose callers come with later modules: every call is refused for now.
void sinConsultas(std::vector<MiembroConsultas>& m,
                  std::initializer_list<std::pair<const char*, const char*>> pares) {
    // The entry has a name and a provider but an empty list of queries. When a member gets its
    // statement, take its pair out of the sinConsultas call as well, or the list will hold two
    // entries of the same name.
    for (auto [miembro, proveedor] : pares)
        m.push_back({miembro, {proveedor}, {}});
}

} // namespace

// Ledger lines of one company and year, in the given channels, whose amount lies between desde and
// hasta, both ends included. The left join keeps a line whose entry header is not found; its FECHA
// then comes back null.
Sentencia ApuntesPorImporte(std::int32_t empresa, std::int32_t ejercicio,
                            const std::vector<std::int32_t>& canales, double desde, double hasta) {
    Sentencia s;
    // All values are bound before the text is put together, so the SQL below only pastes in the
    // placeholders returned here.
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    const std::string a = s.liga("ID_EJERCICIO", Value(ejercicio));
    const std::string c = s.lista("CANAL", canales);
    const std::string d = s.liga("DESDE", Value(desde));
    const std::string h = s.liga("HASTA", Value(hasta));
    // The amount compared is debit plus credit, each null read as 0: a line with a null debit and
    // a credit of 150 counts as 150 and falls between 100 and 200. Without COALESCE that sum would
    // be null and the line would be lost. With desde above hasta, BETWEEN matches no line.
    s.sql = une({"SELECT AP.ID_EMPRESA, AP.ID_EJERCICIO, AP.ID_CANAL, AP.ASIENTONO, AP.ID_CENTRO, "
                 "AP.CUENTA_CONTABLE, ASI.FECHA,",
                 "  AP.SALDO_DEBE, AP.SALDO_HABER, AP.DOCUMENTO, AP.CONCEPTO",
                 "FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI",
                 "  ON ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO",
                 "  AND ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO",
                 "WHERE AP.ID_EMPRESA=" + e, "  AND AP.ID_EJERCICIO = " + a,
                 "  AND AP.ID_CANAL  IN (" + c + ")",
                 "  AND COALESCE(AP.SALDO_DEBE, 0) + COALESCE(AP.SALDO_HABER, 0) BETWEEN " + d +
                     " AND " + h});
    return s;
}

// Bills of one contract whatever their state, unlike CarteraPendiente, which filters by ESTADO.
// Two members share it: CreaHistoricoFPago and VerCarteraCLI.
Sentencia EfectosContrato(std::int32_t empresa, std::int32_t cliente, std::int32_t promocion,
                          std::int32_t contrato) {
    Sentencia s;
    s.sql =
        "SELECT * FROM CARTERA_CLIENTE WHERE ID_EMPRESA = " + s.liga("ID_EMPRESA", Value(empresa));
    s.sql += " AND ID_CLIENTE = " + s.liga("ID_CLIENTE", Value(cliente));
    // The contract comes before the promotion in the text but after it in the argument list. Both
    // are plain integers, so a swap at the call would compile and simply look for another
    // contract.
    s.sql += " AND CONTRATO_CVNO = " + s.liga("CONTRATO_CVNO", Value(contrato));
    s.sql += " AND ID_PROMOCION = " + s.liga("ID_PROMOCION", Value(promocion));
    return s;
}

// One invoice by its full key of company, year, channel and number. The invoice number alone is
// not enough, since the other three columns are part of the condition.
Sentencia FacturaProveedor(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                           std::int32_t factura) {
    Sentencia s;
    s.sql = "SELECT BASE_IMPONIBLE, ID_IRPF, ID_IRPF2, BASE_IRPF, CUOTA_IVA, IVA_DIFERIDO, "
            "FECHA_SFRA, NUM_SFRA, OBSERVACIONES FROM FACTURA_PROVEEDOR WHERE ID_EMPRESA = " +
            s.liga("ID_EMPRESA", Value(empresa));
    s.sql += " AND ID_EJERCICIO = " + s.liga("ID_EJERCICIO", Value(ejercicio));
    s.sql += " AND ID_CANAL = " + s.liga("ID_CANAL", Value(canal));
    s.sql += " AND ID_FACTURA = " + s.liga("ID_FACTURA", Value(factura));
    return s;
}

// Without a contract the statement returns the rows of the whole promotion; with one it is
// narrowed to that contract.
Sentencia ContratoOtros(std::int32_t empresa, std::int32_t promocion,
                        std::optional<std::int32_t> contrato) {
    Sentencia s;
    s.sql =
        "SELECT * FROM Contrato_Otros WHERE ID_EMPRESA  = " + s.liga("ID_EMPRESA", Value(empresa));
    s.sql += " AND ID_PROMOCION = " + s.liga("ID_PROMOCION", Value(promocion));
    // The condition and its binding are added in the same step, so a missing contract leaves
    // neither a placeholder without a value nor a value without a placeholder.
    if (contrato) s.sql += " AND CONTRATO_CVNO = " + s.liga("CONTRATO_CVNO", Value(*contrato));
    return s;
}

Sentencia PlanosFinca(std::int32_t empresa, std::int32_t promocion, std::int32_t finca) {
    Sentencia s;
    // Calls inside a braced list run from left to right, so the company, the promotion and the
    // property are bound in the order in which the text names them.
    s.sql = une({"SELECT ID_EMPRESA,ID_PROMOCION,ID_FINCA,PLANO_FINCA, PLANO_ELECTRICIDAD, "
                 "PLANO_FONTANERIA",
                 "FROM FINCA", "WHERE FINCA.ID_EMPRESA = " + s.liga("ID_EMPRESA", Value(empresa)),
                 "AND FINCA.ID_PROMOCION =" + s.liga("ID_PROMOCION", Value(promocion)),
                 "AND FINCA.ID_FINCA = " + s.liga("ID_FINCA", Value(finca))});
    return s;
}

// The year is not bound and does not filter rows: it only chooses which kind of chart is read.
// Both branches return the same column names in the same order, so the reader of the result need
// not know which one ran.
Sentencia PGC(std::int32_t empresa, std::int32_t ejercicio) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    // The cut falls between 2007 and 2008. For 2007 the rows with TIPO_PGC below 1 are read and
    // descripcion_91 is served under the name descripcion; for 2008 the rows from 0 upwards are
    // read with their own description. Rows with TIPO_PGC 0 satisfy both conditions, and rows
    // where it is null satisfy neither.
    if (ejercicio > 2007)
        s.sql = une({"SELECT id_empresa, cuenta_contable, descripcion, modificable, ",
                     "saldod_periodo, saldoh_periodo, saldod_acumulado, saldoh_acumulado, ",
                     "saldod_inicial, saldoh_inicial, saldod_parcial, saldoh_parcial, TIPO_PGC, "
                     "Descripcion_91",
                     "FROM PGC WHERE ID_EMPRESA  = " + e, " and TIPO_PGC > -1"});
    else
        s.sql = une({"SELECT id_empresa, cuenta_contable, descripcion_91 as descripcion, "
                     "modificable, ",
                     "saldod_periodo, saldoh_periodo, saldod_acumulado, saldoh_acumulado, ",
                     "saldod_inicial, saldoh_inicial, saldod_parcial, saldoh_parcial, TIPO_PGC, "
                     "descripcion_91",
                     "FROM PGC WHERE ID_EMPRESA  = " + e, " and TIPO_PGC < 1"});
    return s;
}

// Uses the same cut as PGC, but here the year chooses the table: 2007 reads Cuentas_Anuales and
// 2008 reads Cuentas_Anuales_2008. Rows are filtered by company alone.
Sentencia CuentasAnuales(std::int32_t empresa, std::int32_t ejercicio) {
    Sentencia s;
    // The conditional gives a plain character pointer, so it is wrapped in std::string first; two
    // pointers cannot be joined with +.
    s.sql = std::string(ejercicio > 2007 ? "Select * From Cuentas_Anuales_2008"
                                         : "Select * From Cuentas_Anuales") +
            "\nWhere ID_EMPRESA  = " + s.liga("ID_EMPRESA", Value(empresa));
    return s;
}

// Balance per supplier and company, debit minus credit: lines of 100 on the debit side and 250 on
// the credit side give -150. Grouping includes the name, so one CIF stored under two names in the
// same company gives two rows. Suppliers with no matching line do not appear, because the joins
// are inner ones.
Sentencia SaldosProveedores(const Contexto& ctx, std::int32_t ejercicio,
                            const std::vector<std::int32_t>& canales,
                            const std::vector<std::int32_t>& empresas,
                            const std::optional<std::string>& cif) {
    // From each supplier to its lines through the index of lines by company, year and
    // account; lines of no supplier never join.
    Sentencia s;
    // The null test beside ID_ASIENTOPREDEF <> 2 is needed: in SQL a null compared with 2 is
    // neither true nor false, so entries without a predefined number would otherwise drop out of
    // the balance. The optional conditions are pushed after this list and before GROUP BY, the
    // only place where they are valid SQL.
    std::vector<std::string> l{
        "SELECT P.CIF, P.NOMBRE, P.ID_EMPRESA, SUM(L.SALDO_DEBE - L.SALDO_HABER) AS SALDO",
        "FROM PROVEEDOR P",
        "JOIN APUNTE_CONTABLE L ON L.ID_EMPRESA = P.ID_EMPRESA AND L.ID_EJERCICIO = " +
            s.liga("EJERCICIO", Value(ejercicio)),
        "  AND L.CUENTA_CONTABLE = P.CUENTA_CONTABLE",
        "JOIN ASIENTO_CONTABLE A ON A.ID_EMPRESA = L.ID_EMPRESA AND A.ID_EJERCICIO = "
        "L.ID_EJERCICIO",
        "  AND A.ID_CANAL = L.ID_CANAL AND A.ASIENTONO = L.ASIENTONO",
        "WHERE (A.ID_ASIENTOPREDEF <> 2 OR A.ID_ASIENTOPREDEF IS NULL)",
        "  AND A.ID_CANAL IN (" + s.lista("CANAL", canales) + ")",
        "  AND P.ID_EMPRESA IN (" + s.lista("EMPRESA", empresas) + ")"};
    // A user session reads its own company, whatever companies were ticked.
    if (!ctx.administracion)
        l.push_back("  AND P.ID_EMPRESA = " + s.liga("ID_EMPRESA", ctx.empresa));
    // Without a CIF no condition is added and the suppliers of the chosen companies are all
    // summed. The company condition above is joined with AND to the ticked list: a user of company
    // 3 who ticks 1 and 3 gets 3, and one who ticks only 1 gets no row.
    if (cif) l.push_back("  AND P.CIF = " + s.liga("CIF", Value(*cif)));
    l.push_back("GROUP BY P.CIF, P.NOMBRE, P.ID_EMPRESA");
    s.sql = une(l);
    return s;
}

// One builder for both VAT books. The flag soportado picks the procedure, its column list and the
// party letters that are accepted, while the date, channel and centre conditions are common. The
// two books return different columns (CIF against CIF_NIF, for instance), so a reader has to know
// which one it asked for.
Sentencia ConsultaLibroIVA(const LibroIVA& p) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(p.empresa));
    const std::string a = s.liga("ID_EJERCICIO", Value(p.ejercicio));
    // Only year, month and day are carried over, so a time of day in the caller's dates does not
    // reach the statement.
    const std::string d =
        s.liga("FECHA_INICIAL",
               Value(DateTime{p.fechaInicial.year, p.fechaInicial.month, p.fechaInicial.day}));
    const std::string h = s.liga(
        "FECHA_FINAL", Value(DateTime{p.fechaFinal.year, p.fechaFinal.month, p.fechaFinal.day}));
    std::vector<std::string> l;
    // The dates go to the procedure as arguments and are used again in the WHERE below. The same
    // two placeholders serve both places, so the two ranges cannot differ.
    if (p.soportado)
        l = {"SELECT Fecha, Id_Canal, REGISTROIVANO, Id_Factura, Base_Imponible, IVA, Cuota_IVA, "
             "IVA_Total, Id_IRPF,ID_IRPF2, Base_Total, Id_IVA, Nombre, BASE_IRPF, CIF, NUM_SFRA, "
             "Id_Entidad, Origen, Retencion, ISP, FECHA_SFRA, CRITERIO_CAJA",
             "FROM IVA_SOPORTADO(" + e + "," + a + "," + d + "," + h + ")"};
    else
        l = {"SELECT Fecha, Id_Canal, REGISTROIVANO, Id_Factura, Base_Imponible, IVA, Cuota_IVA, "
             "IVA_Total, Id_IRPF, Base_Total, Id_IVA, Nombre, CIF_NIF, Origen, REQ, Cuota_REQ, "
             "R_EQUIVALENCIA, FacturaNo",
             "FROM IVA_REPERCUTIDO(" + e + "," + a + "," + d + "," + h + ")"};
    // This line and the optional ones after it end in AND, which leaves the text open until the
    // channel condition closes it. A new optional condition has to end the same way and go before
    // the channels.
    l.push_back("WHERE Fecha BETWEEN " + d + " AND " + h + " AND");
    if (p.origen) {
        // The party kinds of the book, from a fixed list; the letter is bound.
        const std::string o = *p.origen;
        // P and A belong to the received book, C and D to the issued one. A letter of the other
        // book is refused with an exception rather than answered with an empty listing.
        const bool vale = p.soportado ? (o == "P" || o == "A") : (o == "C" || o == "D");
        if (!vale)
            throw Rechazo(std::string("el parámetro ORIGEN ha de ser ") +
                          (p.soportado ? "'P' o 'A'" : "'C' o 'D'"));
        l.push_back("ORIGEN = " + s.liga("ORIGEN", Value(o)) + " AND");
    } else if (p.soportado) {
        // Applies to the received book only when no ORIGEN is given: asked by party kind, that
        // book also returns the rows this condition leaves out. The issued book has no such
        // condition in either case.
        l.push_back("REGISTROIVANO <> '' AND");
    }
    // No channel binds -1: no row.
    l.push_back("Id_Canal IN (" + s.lista("CANAL", p.canales) + ")");
    // An empty list of centres goes through the same lista call as the channels, so it too ends in
    // a listing without rows and not in one of every centre.
    l.push_back("AND ID_CENTRO IN (" + s.lista("CENTRO", p.centros) + ")");
    s.sql = une(l);
    return s;
}

// The procedure takes the company and the year; the channel is filtered on its result. In
// EjecutarM347 this statement goes first, for prM347Inmuebles.
Sentencia Modelo347Inmuebles(std::int32_t empresa, std::int32_t ejercicio,
                             const std::vector<std::int32_t>& canales) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    const std::string a = s.liga("ID_EJERCICIO", Value(ejercicio));
    s.sql = une({"SELECT *", "FROM M347_Inmuebles(" + e + "," + a + ")",
                 "WHERE ID_CANAL  IN (" + s.lista("CANAL", canales) + ")"});
    return s;
}

// Totals per declared party and key, from two selects over the same procedure joined by union.
// With umbral 3000, a party with operations of 5000 and transfers of 200000 gives two rows: TOTAL
// 5000 with TOTAL_T 0, and TOTAL 200000 with TOTAL_T 200000. Had its transfers been 2000, only the
// first row would appear.
Sentencia Modelo347(std::int32_t empresa, std::int32_t ejercicio,
                    const std::vector<std::int32_t>& canales, double umbral) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    const std::string a = s.liga("ID_EJERCICIO", Value(ejercicio));
    const std::string c = s.lista("CANAL", canales);
    // Bound once and written four times, twice in each HAVING; the company, year and channel
    // placeholders are also shared by both selects.
    const std::string t = s.liga("IMPORTE_MINIMO", Value(umbral));
    // One select per source: the other operations, and the property transfers (declared
    // apart, so a party may have a row of each). M347_1 to M347_5 are not in the
    // database: their selects are left out.
    auto select = [&](const std::string& fuente, bool transmisiones) {
        // The suffix is empty for the year and _1T to _4T for the quarters, so importe("_2T")
        // gives SUM(IMPORTE_2T), or SUM(IMPORTE_TRANSMISIONES_2T) for transfers.
        auto importe = [&](const std::string& trimestre) {
            return transmisiones ? "SUM(IMPORTE_TRANSMISIONES" + trimestre + ")"
                                 : "SUM(IMPORTE" + trimestre + ")";
        };
        // Writes two columns per quarter, such as IMPORTE_1T and IMPORTE_T_1T. For transfers both
        // hold the same sum; for other operations the second is zero. The fourth quarter closes
        // the column list with IMPORTE_RECC and no trailing comma, because FROM comes next.
        auto trimestre = [&](int n) {
            const std::string q = "_" + std::to_string(n) + "T";
            return importe(q) + " AS IMPORTE" + q + ", " +
                   (transmisiones ? importe(q) : "SUM(0.0)") + " AS IMPORTE_T" + q +
                   (n < 4 ? "," : ", SUM(0.0) AS IMPORTE_RECC");
        };
        // The threshold is tested on the year's total, not on each quarter, and on both signs:
        // with 3000, totals of 3000 and -3000 are listed and 2999.99 is not. Four quarters of 800
        // make 3200 and pass.
        const std::string total = importe("");
        return std::vector<std::string>{
            "SELECT CLAVE, NIF, NOMBRE, COD_POSTAL, ID_PAIS, ISP, RECC, COMUNITARIO, LOCAL, " +
                total + " AS TOTAL, " + (transmisiones ? total : "SUM(0.0)") + " AS TOTAL_T, " +
                (transmisiones ? "SUM(0.0)" : "SUM(METALICO)") + " AS METALICO,",
            trimestre(1),
            trimestre(2),
            trimestre(3),
            trimestre(4),
            "FROM " + fuente + "(" + e + "," + a + ")",
            "WHERE ID_CANAL  IN (" + c + ")",
            "GROUP BY CLAVE, NIF, NOMBRE, COD_POSTAL, ID_PAIS, ISP, RECC, COMUNITARIO, LOCAL",
            "HAVING " + total + " >= " + t + " OR " + total + " <= -" + t};
    };
    // Union pairs columns by position, so a column added for one kind of operation needs its
    // counterpart, zero if need be, in the same place for the other.
    std::vector<std::string> l = select("M347_0", false);
    l.push_back("union");
    // The vector returned by select lives until the loop ends, so its pieces can be moved out one
    // by one.
    for (auto& x : select("M347_0", true))
        l.push_back(std::move(x));
    s.sql = une(l);
    return s;
}

namespace {

// The invoices of a run: each of the three lists bound number by number. A row whose
// year, channel and number were not asked together may come too (the lists are
// independent): the caller matches the key columns the statement returns.
std::string DeFacturas(Sentencia& s, const std::string& alias, const char* ejercicio,
                       const Valores& v) {
    // With alias F the columns read F.ID_EMPRESA and so on; with an empty one they stay bare. The
    // year column is a parameter because CARTERA_CLIENTE keeps it as ID_EJERCICIO_FRA. As an
    // example of the independent lists, asking for 2023/1/10 and 2024/2/20 matches up to eight
    // combinations, 2023/2/10 among them.
    const std::string p = alias.empty() ? "" : alias + ".";
    return p + "ID_EMPRESA = %E\n  AND " + p + ejercicio + " IN (" +
           s.lista("EJERCICIO", v.lista("EJERCICIOS")) + ")\n  AND " + p + "ID_CANAL IN (" +
           s.lista("CANAL", v.lista("CANALES")) + ")\n  AND " + p + "ID_FACTURA IN (" +
           s.lista("FACTURA", v.lista("FACTURAS")) + ")";
}

// Puts the bound company where the text holds %E (bound first, so it is :ID_EMPRESA).
std::string ConEmpresa(std::string texto, const std::string& e) {
    // Replaces the first %E only, which is enough because DeFacturas writes exactly one. Text
    // without the mark comes back unchanged.
    const auto i = texto.find("%E");
    if (i != std::string::npos) texto.replace(i, 2, e);
    return texto;
}

// The three lists that DeFacturas reads by these names; a query that calls it has to declare them.
// The vector is filled at start-up, so the Miembros functions should not be called from the static
// initialisers of another source file, where it may still be empty.
const std::vector<Parametro> kFacturas{{"EJERCICIOS", Tipo::ListaEnteros},
                                       {"CANALES", Tipo::ListaEnteros},
                                       {"FACTURAS", Tipo::ListaEnteros}};

} // namespace

// Bills of one table that fall due between two dates and belong to a range of channels, all ends
// included. Channels come here as a range from first to last, not as the list used by the other
// listings.
Sentencia CarteraPendiente(std::int32_t empresa, const std::string& tabla, DateTime desde,
                           DateTime hasta, std::int32_t canalDesde, std::int32_t canalHasta) {
    // The states still to be collected or paid of each table, bound as values.
    std::vector<const char*> estados;
    // The table name is pasted into the text, since a name cannot be bound; this chain is what
    // limits it to four values, and any other throws before a statement exists. A new table needs
    // its branch here with its own states. The words must match the stored ESTADO exactly,
    // question marks included.
    if (tabla == "CARTERA_CLIENTE")
        estados = {"Emitido", "¿Cobrado?", "Remesado"};
    else if (tabla == "CARTERA_DEUDOR")
        estados = {"Emitido", "¿Cobrado?"};
    else if (tabla == "CARTERA_PROVEEDOR" || tabla == "CARTERA_ACREEDOR")
        estados = {"Emitido", "¿Pagado?"};
    else
        throw Rechazo("tabla de efectos desconocida");
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    const std::string d = s.liga("FECHA_INICIAL", Value(desde));
    const std::string h = s.liga("FECHA_FINAL", Value(hasta));
    const std::string c1 = s.liga("CANAL_DESDE", Value(canalDesde));
    const std::string c2 = s.liga("CANAL_HASTA", Value(canalHasta));
    std::string in;
    // Each state gets a numbered name: for CARTERA_DEUDOR the bindings are ESTADO_1 and ESTADO_2,
    // and for CARTERA_CLIENTE there is a third for Remesado.
    for (std::size_t i = 0; i < estados.size(); ++i)
        in += (i ? ", " : "") + s.liga("ESTADO_" + std::to_string(i + 1), Value(estados[i]));
    s.sql = une({"SELECT * FROM " + tabla, "WHERE ID_EMPRESA = " + e,
                 "  AND FECHA_VENCIMIENTO BETWEEN " + d + " AND " + h,
                 "  AND ID_CANAL BETWEEN " + c1 + " AND " + c2, "  AND ESTADO IN (" + in + ")"});
    return s;
}

// Each entry reads as member name, providers, and queries made of a name, parameters and builder.
// The builders are stored and run later, so whatever they capture is held by value.
std::vector<MiembroConsultas> MiembrosCartera() {
    std::vector<MiembroConsultas> m;
    m.push_back({"ConsultaApunte",
                 {"prApuntes"},
                 {{"PorImporte",
                   {{"EJERCICIO", Tipo::Entero},
                    {"CANALES", Tipo::ListaEnteros},
                    {"DESDE", Tipo::Importe},
                    {"HASTA", Tipo::Importe}},
                   [](const Contexto& c, const Valores& v) {
                       return una(ApuntesPorImporte(c.empresa, v.entero("EJERCICIO"),
                                                    v.lista("CANALES"), v.importe("DESDE"),
                                                    v.importe("HASTA")));
                   }}}});
    m.push_back(
        {"CreaHistoricoFPago",
         {"prHistoricoFPago"},
         {{"EfectosContrato",
           {{"CLIENTE", Tipo::Entero}, {"PROMOCION", Tipo::Entero}, {"CONTRATO", Tipo::Entero}},
           [](const Contexto& c, const Valores& v) {
               return una(EfectosContrato(c.empresa, v.entero("CLIENTE"), v.entero("PROMOCION"),
                                          v.entero("CONTRATO")));
           }}}});
    // The four portfolios differ only in member, provider and table, so one loop gives each its
    // Pendientes query. The table is fixed here and is not a parameter of the call.
    for (auto [miembro, proveedor, tabla] :
         {std::tuple{"VerCarteraCLI", "prCarteraCliente", "CARTERA_CLIENTE"},
          std::tuple{"VerCarteraDEU", "prCarteraDeu", "CARTERA_DEUDOR"},
          std::tuple{"VerCarteraPRO", "prCarteraPro", "CARTERA_PROVEEDOR"},
          std::tuple{"VerCarteraACR", "prCarteraAcre", "CARTERA_ACREEDOR"}}) {
        // A named copy for the lambda to capture: it outlives this turn of the loop, and capturing
        // a structured binding directly is not allowed before C++20.
        const std::string t = tabla;
        m.push_back({miembro,
                     {proveedor},
                     {{"Pendientes",
                       {{"FECHA_INICIAL", Tipo::Fecha},
                        {"FECHA_FINAL", Tipo::Fecha},
                        {"CANAL_DESDE", Tipo::Entero},
                        {"CANAL_HASTA", Tipo::Entero}},
                       [t](const Contexto& c, const Valores& v) {
                           return una(CarteraPendiente(
                               c.empresa, t, v.fecha("FECHA_INICIAL"), v.fecha("FECHA_FINAL"),
                               v.entero("CANAL_DESDE"), v.entero("CANAL_HASTA")));
                       }}}});
    }
    // The client portfolio opened from a contract's payment history shows that contract's bills.
    for (MiembroConsultas& mc : m)
        if (mc.nombre == "VerCarteraCLI")
            mc.consultas.push_back({"EfectosContrato",
                                    {{"CLIENTE", Tipo::Entero},
                                     {"PROMOCION", Tipo::Entero},
                                     {"CONTRATO", Tipo::Entero}},
                                    [](const Contexto& c, const Valores& v) {
                                        // Added after the loop because only the client table has
                                        // this query. It returns the contract's bills in any
                                        // state, so settled ones appear too, which Pendientes
                                        // would leave out.
                                        return una(EfectosContrato(c.empresa, v.entero("CLIENTE"),
                                                                   v.entero("PROMOCION"),
                                                                   v.entero("CONTRATO")));
                                    }});
    m.push_back(
        {"VerConceptosCli",
         {"prConceptosCli"},
         {{"ConceptosFactura",
           {{"EJERCICIO", Tipo::Entero}, {"CANAL", Tipo::Entero}, {"FACTURA", Tipo::Entero}},
           [](const Contexto& c, const Valores& v) {
               Sentencia s;
               const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
               // One row per concept, with the invoice's date and number repeated on each. The
               // join is an inner one, so an invoice without concepts gives no row at all, not
               // even its date.
               s.sql =
                   une({"SELECT F.FECHA, F.FACTURANO, C.CONCEPTO",
                        "FROM FACTURA_CLIENTE F JOIN CONCEPTOS_FRACLI C",
                        "  ON C.ID_EMPRESA = F.ID_EMPRESA AND C.ID_EJERCICIO = F.ID_EJERCICIO",
                        "  AND C.ID_CANAL = F.ID_CANAL AND C.ID_FACTURA = F.ID_FACTURA",
                        "WHERE F.ID_EMPRESA = " + e,
                        "  AND F.ID_EJERCICIO = " + s.liga("ID_EJERCICIO", v.entero("EJERCICIO")),
                        "  AND F.ID_CANAL = " + s.liga("ID_CANAL", v.entero("CANAL")),
                        "  AND F.ID_FACTURA = " + s.liga("ID_FACTURA", v.entero("FACTURA")),
                        "ORDER BY C.APUNTENO"});
               return una(std::move(s));
           }}}});
    m.push_back({"EjecutaReciboNo",
                 {"prReciboNo"},
                 {{"ReciboNo",
                   {{"TABLA", Tipo::Orden, false, {"CARTERA_CLIENTE", "CARTERA_DEUDOR"}},
                    {"CANAL", Tipo::Entero}},
                   [](const Contexto& c, const Valores& v) {
                       Sentencia s;
                       const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
                       // MAX without GROUP BY returns one row even when nothing matches, so a
                       // channel with no receipts gives a null RECIBONO and not an empty result.
                       // The year plays no part: the maximum is taken over the company and channel
                       // as a whole.
                       s.sql = une({"SELECT MAX(RECIBONO) AS RECIBONO FROM " + v.orden("TABLA"),
                                    "WHERE ID_EMPRESA = " + e,
                                    "  AND ID_CANAL = " + s.liga("ID_CANAL", v.entero("CANAL"))});
                       return una(std::move(s));
                   }}}});
    {
        // TABLA is written into the FROM clause, so its type is Orden with the accepted names
        // listed here, and the builder adds no check of its own. The shared invoice lists are
        // appended after it.
        std::vector<Parametro> p{
            {"TABLA",
             Tipo::Orden,
             false,
             {"FACTURA_CLIENTE", "FACTURA_DEUDOR", "FACTURA_PROVEEDOR", "FACTURA_ACREEDOR"}}};
        p.insert(p.end(), kFacturas.begin(), kFacturas.end());
        m.push_back({"VerTotalLineas",
                     {"prTotalLineas"},
                     {{"TotalLineas", p, [](const Contexto& c, const Valores& v) {
                           Sentencia s;
                           const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
                           // The company is bound before this expression and DeFacturas binds the
                           // lists inside it. The key columns are selected so that the caller can
                           // discard combinations it did not ask for.
                           s.sql = une(
                               {"SELECT ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                                "TOTAL_LINEAS FROM " +
                                    v.orden("TABLA"),
                                "WHERE " + ConEmpresa(DeFacturas(s, "", "ID_EJERCICIO", v), e)});
                           return una(std::move(s));
                       }}}});
    }
    for (auto [miembro, proveedor, tabla, nombre] :
         {std::tuple{"VerIVARepDif", "prIVARepercutidoDiferido", "IVA_REPERCUTIDO_DIFERIDO",
                     "IVARepercutido"},
          std::tuple{"VerIVASopDif", "prIVASoportadoDiferido", "IVA_SOPORTADO_DIFERIDO",
                     "IVASoportado"}}) {
        // Copied for the same reason as in the portfolio loop: the builder runs long after this
        // loop has ended.
        const std::string t = tabla;
        m.push_back({miembro,
                     {proveedor},
                     {{nombre, kFacturas, [t](const Contexto& c, const Valores& v) {
                           Sentencia s;
                           const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
                           s.sql = une(
                               {"SELECT * FROM " + t,
                                "WHERE " + ConEmpresa(DeFacturas(s, "", "ID_EJERCICIO", v), e)});
                           return una(std::move(s));
                       }}}});
    }
    sinConsultas(m, {{"VerFacturaACR", "prFacturaAcr"},
                     {"VerFacturaCLI", "prFacturaCli"},
                     {"VerFacturaDEU", "prFacturaDeu"},
                     {"VerFacturaPRO", "prFacturaPro"},
                     {"VerPrevCobros", "prPrevisionCobros"},
                     {"VerPrevPagos", "prPrevisionPagos"},
                     {"VerPrevTotal", "prPrevisionTotal"}});
    return m;
}

std::vector<MiembroConsultas> MiembrosFacturacion() {
    std::vector<MiembroConsultas> m;
    m.push_back(
        {"ConsultaFraPro",
         {"prFraProDiferido"},
         {{"FacturaProveedor",
           {{"EJERCICIO", Tipo::Entero}, {"CANAL", Tipo::Entero}, {"FACTURA", Tipo::Entero}},
           [](const Contexto& c, const Valores& v) {
               return una(FacturaProveedor(c.empresa, v.entero("EJERCICIO"), v.entero("CANAL"),
                                           v.entero("FACTURA")));
           }}}});
    m.push_back({"ConsultaFraCli",
                 {"prFraCliDiferido"},
                 {{"FacturasCliente", kFacturas, [](const Contexto& c, const Valores& v) {
                       Sentencia s;
                       const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
                       // The three key columns lead the list because several invoices come back at
                       // once, in no set order, and the caller has to tell them apart.
                       s.sql =
                           une({"SELECT ID_EJERCICIO, ID_CANAL, ID_FACTURA, CUOTA_IVA, "
                                "BASE_IMPONIBLE, R_EQUIVALENCIA, ID_IRPF, IVA_DIFERIDO, "
                                "IVA_DIFERIDO_ENTERO",
                                "FROM FACTURA_CLIENTE",
                                "WHERE " + ConEmpresa(DeFacturas(s, "", "ID_EJERCICIO", v), e)});
                       return una(std::move(s));
                   }}}});
    m.push_back(
        {"VerFPagoDiferido",
         {"prFPagoDiferido"},
         {{"AsientosDiferidos", kFacturas,
           [](const Contexto& c, const Valores& v) {
               Sentencia s;
               const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
               // An invoice with several bills gives a row for each bill that has an ASIENTODIF,
               // so the same invoice may be repeated. The year is matched and returned as
               // ID_EJERCICIO_FRA.
               s.sql = une({"SELECT ID_EJERCICIO_FRA, ID_CANAL, ID_FACTURA, ASIENTODIF "
                            "AS ASIENTONO",
                            "FROM CARTERA_CLIENTE",
                            "WHERE " + ConEmpresa(DeFacturas(s, "", "ID_EJERCICIO_FRA", v), e),
                            "  AND ASIENTODIF IS NOT NULL"});
               return una(std::move(s));
           }},
          // Every bill of the invoices, with its state: whether a bill settles
          // the last of its invoice.
          {"EfectosFacturas", kFacturas, [](const Contexto& c, const Valores& v) {
               Sentencia s;
               const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
               // Unlike AsientosDiferidos it keeps the bills whose ASIENTODIF is null; filtering
               // them out would make an invoice look settled while such a bill was still open.
               s.sql = une({"SELECT ID_EFECTO, ID_EJERCICIO_FRA, ID_CANAL, ID_FACTURA, "
                            "ESTADO, ASIENTODIF AS ASIENTONO",
                            "FROM CARTERA_CLIENTE",
                            "WHERE " + ConEmpresa(DeFacturas(s, "", "ID_EJERCICIO_FRA", v), e)});
               return una(std::move(s));
           }}}});
    {
        // ORIGEN never reaches the SQL here: P reads FACTURA_PROVEEDOR and any other value reads
        // FACTURA_ACREEDOR, so the list of P and A is what keeps other letters from landing in the
        // second table.
        std::vector<Parametro> p{{"ORIGEN", Tipo::Orden, false, {"P", "A"}}};
        p.insert(p.end(), kFacturas.begin(), kFacturas.end());
        m.push_back(
            {"ConsultaFraRECC",
             {"prFraRECC"},
             {{"FacturasRECC", p, [](const Contexto& c, const Valores& v) {
                   Sentencia s;
                   const std::string e = s.liga("ID_EMPRESA", Value(c.empresa));
                   s.sql =
                       une({"SELECT ID_EJERCICIO, ID_CANAL, ID_FACTURA, BASE_IMPONIBLE, "
                            "ID_IRPF, ID_IRPF2, BASE_IRPF, CUOTA_IVA, CRITERIO_CAJA, "
                            "FECHA_SFRA, NUM_SFRA, OBSERVACIONES",
                            std::string("FROM ") + (v.orden("ORIGEN") == "P" ? "FACTURA_PROVEEDOR"
                                                                             : "FACTURA_ACREEDOR"),
                            "WHERE " + ConEmpresa(DeFacturas(s, "", "ID_EJERCICIO", v), e)});
                   return una(std::move(s));
               }}}});
    }
    const std::vector<Parametro> libro{{"EJERCICIO", Tipo::Entero},
                                       {"FECHA_INICIAL", Tipo::Fecha},
                                       {"FECHA_FINAL", Tipo::Fecha},
                                       {"CANALES", Tipo::ListaEnteros},
                                       {"CENTROS", Tipo::ListaEnteros}};
    // Entidad is Libro plus an ORIGEN. It is declared as Texto and not as a fixed list because the
    // accepted letters depend on the book; ConsultaLibroIVA checks them.
    std::vector<Parametro> entidad = libro;
    entidad.push_back({"ORIGEN", Tipo::Texto});
    for (bool soportado : {true, false}) {
        // Shared by both queries of the member and captured by value, since the loop variable is
        // gone when it runs. The presence of ORIGEN is what tells the two queries apart.
        auto construye = [soportado](const Contexto& c, const Valores& v) {
            LibroIVA p;
            p.soportado = soportado;
            p.empresa = c.empresa;
            p.ejercicio = v.entero("EJERCICIO");
            p.fechaInicial = v.fecha("FECHA_INICIAL");
            p.fechaFinal = v.fecha("FECHA_FINAL");
            p.canales = v.lista("CANALES");
            p.centros = v.lista("CENTROS");
            if (v.tiene("ORIGEN")) p.origen = v.texto("ORIGEN");
            return una(ConsultaLibroIVA(p));
        };
        m.push_back({soportado ? "EjecutarIVASoportado" : "EjecutarIVARepercutido",
                     {soportado ? "prIVASoportado" : "prIvaRepercutido"},
                     {{"Libro", libro, construye}, {"Entidad", entidad, construye}}});
    }
    // The premises statement and the operations one, installed together.
    m.push_back(
        {"EjecutarM347",
         {"prM347Inmuebles", "prM347"},
         {{"Modelo347",
           {{"EJERCICIO", Tipo::Entero},
            {"CANALES", Tipo::ListaEnteros},
            {"IMPORTE_MINIMO", Tipo::Importe}},
           [](const Contexto& c, const Valores& v) {
               const std::int32_t ano = v.entero("EJERCICIO");
               // The order follows the provider list of this member, prM347Inmuebles first and
               // prM347 second; change one and the other has to change with it. The minimum amount
               // applies only to the second statement.
               return std::vector<Sentencia>{
                   Modelo347Inmuebles(c.empresa, ano, v.lista("CANALES")),
                   Modelo347(c.empresa, ano, v.lista("CANALES"), v.importe("IMPORTE_MINIMO"))};
           }}}});
    return m;
}

std::vector<MiembroConsultas> MiembrosPresupuestos() {
    std::vector<MiembroConsultas> m;
    // Neither member has a builder yet, so this list only makes their names and providers known.
    sinConsultas(
        m, {{"ConsultaPresup", "prConsultapresup"}, {"VerMovimientosCta", "prMovimientosCta"}});
    return m;
}

std::vector<MiembroConsultas> MiembrosPromociones() {
    std::vector<MiembroConsultas> m;
    m.push_back({"VerContratoOtros",
                 {"prContratoOtros"},
                 {{"ContratoOtros",
                   {{"PROMOCION", Tipo::Entero}, {"CONTRATO", Tipo::Entero, true}},
                   [](const Contexto& c, const Valores& v) {
                       // CONTRATO is declared optional, so its presence is tested before it is
                       // read, and an absent one is passed on as an empty optional and not as 0,
                       // which would search for contract 0.
                       std::optional<std::int32_t> contrato;
                       if (v.tiene("CONTRATO")) contrato = v.entero("CONTRATO");
                       return una(ContratoOtros(c.empresa, v.entero("PROMOCION"), contrato));
                   }}}});
    m.push_back({"VerPlanosFinca",
                 {"prPlanosFinca"},
                 {{"PlanosFinca",
                   {{"PROMOCION", Tipo::Entero}, {"FINCA", Tipo::Entero}},
                   [](const Contexto& c, const Valores& v) {
                       return una(PlanosFinca(c.empresa, v.entero("PROMOCION"), v.entero("FINCA")));
                   }}}});
    sinConsultas(m, {{"ConsultaContratos", "prContratos"},
                     {"EjecutaReservario", "prReservario"},
                     {"EjecutaResumenGC", "prResumenGesCom"},
                     {"VerFincasNotaria", "prFincaNotaria"},
                     {"VerLiqNotaria", "prLiquidacion"},
                     {"VerVtasCliente", "prVtasCliente"},
                     {"ConsultaEscriturados", "prEscriturados"},
                     {"ConsultaSubida", "prTurnoSubida"},
                     {"VerContratoGastos", "prContratoGastos"},
                     {"ConsultaRentabilidad", "prRentabilidad"},
                     {"VerDatosCatastrales", "prDatosCatastrales"},
                     {"VerOcupacionGaraje", "prOcupacionGaraje"},
                     {"VerHistoricoIPC", "prHistoricoIPC"},
                     {"ConsultaIngresosAlquiler", "prIngresosAlquiler"}});
    return m;
}

std::vector<MiembroConsultas> MiembrosPrincipal() {
    // One declaration of the year, copied into the three members below. For VerPGC and
    // VerCtasAnuales it only selects the chart or the table; for VerSaldosProveedores it filters
    // the ledger lines.
    const Parametro ejercicio{"EJERCICIO", Tipo::Entero};
    std::vector<MiembroConsultas> m;
    m.push_back(
        {"VerPGC", {"prPGC"}, {{"PGC", {ejercicio}, [](const Contexto& c, const Valores& v) {
                                    return una(PGC(c.empresa, v.entero("EJERCICIO")));
                                }}}});
    m.push_back({"VerCtasAnuales",
                 {"prCuentasAnuales"},
                 {{"CuentasAnuales", {ejercicio}, [](const Contexto& c, const Valores& v) {
                       return una(CuentasAnuales(c.empresa, v.entero("EJERCICIO")));
                   }}}});
    m.push_back({"VerSaldosProveedores",
                 {"prSaldoProveedores"},
                 {{"SaldosProveedores",
                   {ejercicio,
                    {"CANALES", Tipo::ListaEnteros},
                    {"EMPRESAS", Tipo::ListaEnteros},
                    {"CIF", Tipo::Texto, true}},
                   [](const Contexto& c, const Valores& v) {
                       std::optional<std::string> cif;
                       if (v.tiene("CIF")) cif = v.texto("CIF");
                       // The whole context is passed, not just the company, because
                       // SaldosProveedores also needs the administracion flag to decide whether
                       // EMPRESAS alone sets the companies.
                       return una(SaldosProveedores(c, v.entero("EJERCICIO"), v.lista("CANALES"),
                                                    v.lista("EMPRESAS"), cif));
                   }}}});
    return m;
}

} // namespace valmo::consultas
