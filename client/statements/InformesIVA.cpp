/*
 * Lays out and feeds the printed VAT book, for input VAT (soportado) or output VAT. The
 * constructor builds all the bands once; the lambdas stored in them run later, while the report is
 * generated. Each run first creates a new libro_, then each detail row is passed through it and
 * the result kept in linea_, which the column expressions read together with the dataset's current
 * row. Totals and summaries are read from libro_ after the rows have gone through. The lambdas
 * capture this, so the object must stay in place as long as its report is used.
 */
#include "client/statements/InformesIVA.h"

#include "client/data/ClientDataSet.h"
#include "client/report/FormatFloat.h"

#include <QApplication>
#include <QDateTime>
#include <QPalette>

namespace valmo {

using report::Band;
using report::BandType;
using report::Control;
using statements::ColorLineaIVA;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Adding 0.0 turns a negative zero into a positive one, so a sum that cancels out does not print
// with a minus sign.
QString importe(double x) {
    return report::FormatFloat("#,##0.00", x + 0.0);
}

} // namespace

// Reads the dataset's current row without moving it. The two books keep the retention in different
// fields. The reverse-charge and cash-basis flags are read only for input VAT and the surcharge
// quota only for output VAT; the fields of the other book keep their defaults.
statements::FilaLibroIVA FilaDeLibro(data::ClientDataSet& ds, bool soportado) {
    statements::FilaLibroIVA f;
    f.canal = ds["ID_CANAL"].AsInteger();
    f.registro = ds["REGISTROIVANO"].AsString();
    f.factura = ds["ID_FACTURA"].AsInteger();
    f.origen = ds["ORIGEN"].AsString();
    f.idIva = ds["ID_IVA"].AsInteger();
    f.base = ds["BASE_IMPONIBLE"].AsFloat();
    f.tipo = ds["IVA"].AsFloat();
    f.cuota = ds["CUOTA_IVA"].AsFloat();
    f.total = ds["Ca_TotalFactura"].AsFloat();
    if (soportado) {
        f.retencion = ds["RETENCION"].AsFloat();
        f.isp = ds["ISP"].AsString() == "S";
        f.recc = ds["CRITERIO_CAJA"].AsString() == "S";
    } else {
        f.retencion = ds["Ca_Retencion"].AsFloat();
        f.cuotaReq = ds["CUOTA_REQ"].AsFloat();
    }
    return f;
}

TFInfIVA::TFInfIVA(data::ClientDataSet& ds, ParametrosLibroIVA p, bool soportado)
    : ds_(ds), fuente_(ds), p_(std::move(p)), soportado_(soportado) {
    construye();
}

// Called once, from the constructor. It adds bands to informe_ without clearing it, so a second
// call would add the layout again.
void TFInfIVA::construye() {
    const QString libro = soportado_ ? "IVA SOPORTADO" : "IVA REPERCUTIDO";
    informe_.ReportTitle = soportado_ ? "Libro IVA Soportado" : "Libro IVA Repercutido";
    informe_.Description = {informe_.ReportTitle};
    informe_.SetDataSource(&fuente_);
    // Every run starts the numbering, the previous-line keys and the sums afresh.
    informe_.BeforeGenerate = [this] {
        // The number starts at 1 and is offered to NumeroFiscalIVA with the first register asked
        // for. Its return value is ignored: whatever n holds afterwards is the book's starting
        // number.
        long long n = 1;
        statements::NumeroFiscalIVA(p_.RegistroI.toStdString(), n);
        libro_ = std::make_unique<statements::LibroIVAImpreso>(soportado_, p_.Fiscal, n);
    };
    // Shared heading of the title, the summary and the parameters page. It takes 17 units from y,
    // which fits the title band's 19. Capturing by reference is fine because it is used only while
    // construye runs.
    auto cabecera = [&](Band& b, double y) {
        b.AddLabel(0, y, 190, 6, p_.Empresa).SetBold().SetAlign(Qt::AlignHCenter);
        b.AddLabel(0, y + 6, 190, 5, QString::number(p_.Ejercicio)).SetAlign(Qt::AlignHCenter);
        b.AddLabel(0, y + 11, 190, 6, libro).SetBold().SetAlign(Qt::AlignHCenter);
    };
    Band& titulo = informe_.AddBand(BandType::Title, 19);
    titulo.Name = "QRBandTitulo";
    cabecera(titulo, 0);
    Band& pagina = informe_.AddBand(BandType::PageHeader, 6);
    pagina.Name = "QRBandCabecera";
    pagina.AddPageNumber(150, 0, 40, 5, u("Pág. ")).SetAlign(Qt::AlignRight);

    // One column of the book, used for both its heading and its detail control. Later code
    // addresses columns by position, so inserting or moving one means adjusting the indexes of the
    // totals and of the detail's BeforePrint.
    struct Col {
        double x, w;
        const char* titulo;
        std::function<Value()> valor;
        bool factura; // invoice-level: first line only
        bool derecha;
        const char* mascara;
    };
    // Returns a function that reads the field when the line prints; reading it here would fix the
    // value at construction. The name is kept as a pointer, so pass a string literal.
    auto campo = [this](const char* n) { return [this, n] { return ds_[n].AsValue(); }; };
    // Prefixes the register with its channel: channel 2 and register 15 print as "2 15". In fiscal
    // mode the number comes from linea_, as assigned by libro_, and not from the dataset.
    auto registro = [this] {
        const std::string r =
            p_.Fiscal ? std::to_string(linea_.registro) : ds_["REGISTROIVANO"].AsString();
        return Value(std::to_string(ds_["ID_CANAL"].AsInteger()) + " " + r);
    };
    std::vector<Col> cols;
    if (soportado_) {
        cols = {{0, 17, "Nº Registro", registro, true, false, ""},
                {17, 11, "Nº Fact.", campo("ID_FACTURA"), true, true, ""},
                {29, 18, "Nº S/Factura", campo("NUM_SFRA"), true, false, ""},
                {47, 15, "Fecha", campo("FECHA"), true, false, "dd/mm/yyyy"},
                {62, 15, "Fecha S/F", campo("FECHA_SFRA"), false, false, "dd/mm/yyyy"},
                {77, 17, "NIF", campo("CIF"), true, false, ""},
                {94, 30, "Nombre", campo("NOMBRE"), true, false, ""},
                {124, 16, "Base imponible", campo("BASE_IMPONIBLE"), false, true, "#,##0.00"},
                {140, 8, "%IVA", campo("IVA"), false, true, "#,##0.00"},
                {148, 13, "Cuota IVA", campo("CUOTA_IVA"), false, true, "#,##0.00"},
                {161, 13, "Retención", campo("RETENCION"), true, true, "#,##0.00"},
                {174, 16, "Total Factura", campo("Ca_TotalFactura"), true, true, "#,##0.00"}};
    } else {
        auto origen = [this] { return Value(linea_.origen); };
        // Prefers FACTURANO and falls back to the internal ID_FACTURA when it is null or empty, so
        // the column is not left blank for lack of a number.
        auto factura = [this] {
            const data::Field& n = ds_["FACTURANO"];
            return n.IsNull() || n.AsString().empty() ? ds_["ID_FACTURA"].AsValue() : n.AsValue();
        };
        cols = {{0, 15, "Nº Registro", registro, true, false, ""},
                {15, 9, "Origen", origen, true, false, ""},
                {24, 14, "Nº Factura", factura, true, false, ""},
                {38, 14, "Fecha", campo("FECHA"), true, false, "dd/mm/yyyy"},
                {52, 16, "NIF", campo("CIF_NIF"), true, false, ""},
                {68, 28, "Nombre", campo("NOMBRE"), true, false, ""},
                {96, 16, "Base imponible", campo("BASE_IMPONIBLE"), false, true, "#,##0.00"},
                {112, 8, "%IVA", campo("IVA"), false, true, "#,##0.00"},
                {120, 13, "Cuota IVA", campo("CUOTA_IVA"), false, true, "#,##0.00"},
                {133, 8, "% RE", campo("REQ"), false, true, "#,##0.00"},
                {141, 12, "Cuota RE", campo("CUOTA_REQ"), false, true, "#,##0.00"},
                {153, 13, "Retención", campo("Ca_Retencion"), true, true, "#,##0.00"},
                {166, 24, "Total Factura", campo("Ca_TotalFactura"), true, true, "#,##0.00"}};
    }
    Band& columnas = informe_.AddBand(BandType::ColumnHeader, 6);
    columnas.Name = "QRBandColumnas";
    Band& detalle = informe_.AddBand(BandType::Detail, 4.5);
    detalle.Name = "QRBandCampos";
    // Pairs each detail control with its first-line-only flag, in column order; BeforePrint relies
    // on that order.
    std::vector<std::pair<Control*, bool>> controles;
    for (const Col& c : cols) {
        const auto al = c.derecha ? Qt::AlignRight : Qt::AlignLeft;
        Control& h = columnas.AddLabel(c.x, 0, c.w, 5, u(c.titulo)).SetFont("Arial", 6.5, true);
        h.Alignment = al;
        Control& d = detalle.AddExpr(c.x, 0, c.w, 4.5, c.valor, c.mascara).SetFont("Arial", 6.5);
        d.Alignment = al;
        // The invoice identifier column exists only in the input book. Its heading is switched
        // here once, while its detail control is switched line by line in BeforePrint. The two
        // assignments below leave its flag true, like the other invoice-level columns.
        const bool idFactura = soportado_ && std::string(c.titulo) == "Nº Fact.";
        if (idFactura) h.Enabled = p_.VerIdFactura;
        controles.push_back({&d, c.factura && !idFactura});
        if (idFactura) controles.back().second = true;
    }
    const bool verId = p_.VerIdFactura;
    // The control list is captured by value because the local vector is gone by the time lines
    // print.
    detalle.BeforePrint = [this, controles, verId](Band&, bool&) {
        // Must run once per row and before the row's expressions are evaluated: they read linea_,
        // and libro_ carries numbering and sums from row to row. A second call for the same row
        // would count it twice.
        linea_ = libro_->linea(FilaDeLibro(ds_, soportado_));
        const QColor color = linea_.color == ColorLineaIVA::Gris   ? QColor(128, 128, 128)
                             : linea_.color == ColorLineaIVA::Azul ? QColor(2, 157, 232)
                                                                   : QColor(Qt::black);
        std::size_t i = 0;
        for (const auto& [c, factura] : controles) {
            c->FontColor = color;
            // An invoice with two VAT rates takes two rows. The second shows its own base, rate
            // and quota but leaves out invoice-level data such as the name and the total, which
            // would otherwise look like a second invoice.
            c->Enabled = !factura || linea_.primera;
            // The input book's invoice identifier prints only when asked for.
            if (soportado_ && i == 1) c->Enabled = verId && linea_.primera;
            ++i;
        }
    };

    // Totals: once after the last line.
    report::Group& todo = informe_.AddGroup([] { return Value(0); });
    Band& total = todo.AddFooter(7);
    total.Name = "QRBandTotal";
    // Positions in the column list above, input book first. Taking x and width from there keeps
    // each total under its column.
    const Col& base = cols[soportado_ ? 7 : 6];
    const Col& cuota = cols[soportado_ ? 9 : 8];
    const Col& ret = cols[soportado_ ? 10 : 11];
    const Col& tot = cols[soportado_ ? 11 : 12];
    total.AddLine(0, 0.5, 190, 2);
    total.AddLabel(base.x - 20, 1.5, 19, 5, "Totales:").SetFont("Arial", 6.5, true);
    // Widens the box by 4 units to the left for longer sums and keeps the right edge: a column at
    // 124 with width 16 gets a total from 120 to 140. The value is a function because libro_ is
    // replaced on each run and complete only at the end.
    auto suma = [&](const Col& c, std::function<double()> v) {
        total
            .AddExpr(
                c.x - 4, 1.5, c.w + 4, 5, [v] { return Value(v()); }, "#,##0.00")
            .SetFont("Arial", 6.5, true)
            .SetAlign(Qt::AlignRight);
    };
    suma(base, [this] { return libro_->base(); });
    suma(cuota, [this] { return libro_->cuota(); });
    // Column 10 is the surcharge quota in the output book; in the input book that position is the
    // retention, hence the condition.
    if (!soportado_) suma(cols[10], [this] { return libro_->cuotaReq(); });
    suma(ret, [this] { return libro_->retencion(); });
    suma(tot, [this] { return libro_->facturas(); });

    // Summary by type and rate, on a new page: one line per type and rate printed.
    Band& resumen = informe_.AddBand(BandType::Summary, 40);
    resumen.Name = "BIVAs";
    resumen.ForceNewPage = true;
    cabecera(resumen, 0);
    resumen.AddLabel(0, 20, 190, 6, "RESUMEN TOTAL POR TIPOS").SetBold().SetAlign(Qt::AlignHCenter);
    resumen.AddLabel(40, 28, 40, 5, "BASE IMPONIBLE").SetBold().SetAlign(Qt::AlignRight);
    resumen.AddLabel(85, 28, 25, 5, "TIPO IVA").SetBold().SetAlign(Qt::AlignRight);
    resumen.AddLabel(115, 28, 35, 5, soportado_ ? " CUOTA " : "Cuota")
        .SetBold()
        .SetAlign(Qt::AlignRight);
    // Prints a whole summary column as one text with a line per entry of resumen(). The three
    // columns walk the same list in the same order, so base, rate and quota stay level. Amounts
    // are formatted one by one because a mask on the control could not apply to the joined text.
    auto columna = [&](double x, double w, int k) {
        Control& c = resumen.AddExpr(x, 34, w, 5, [this, k] {
            QStringList l;
            for (const auto& t : libro_->resumen())
                l << (k == 0 ? importe(t.base) : k == 1 ? importe(t.tipo) : importe(t.cuota));
            return Value(l.join('\n').toStdString());
        });
        c.AutoStretch = true;
        c.WordWrap = true;
        c.Alignment = Qt::AlignRight | Qt::AlignTop;
    };
    columna(40, 40, 0);
    columna(85, 25, 1);
    columna(115, 35, 2);
    // The accumulated figures go in a child band and not at a fixed height below the list, whose
    // length depends on how many rates were printed.
    Band& acumulados = resumen.AddChild(soportado_ ? 40 : 40);
    acumulados.Name = "BAcumulados";
    acumulados.AddLine(40, 1, 110, 2);
    auto valor = [&](double x, double y, double w, std::function<double()> v) {
        acumulados
            .AddExpr(
                x, y, w, 5, [v] { return Value(v()); }, "#,##0.00")
            .SetBold()
            .SetAlign(Qt::AlignRight);
    };
    // Same x and width as the base and quota columns of the summary, so these sums line up beneath
    // them.
    valor(40, 2, 40, [this] { return libro_->base(); });
    valor(115, 2, 35, [this] { return libro_->cuota(); });
    acumulados.AddLabel(20, 12, 150, 5, u("Acumulado I.S.P. facturas recibidas")).SetBold();
    acumulados.AddLabel(40, 17, 40, 5, "BASE IMPONIBLE").SetAlign(Qt::AlignRight);
    acumulados.AddLabel(115, 17, 35, 5, soportado_ ? " CUOTA " : "Cuota").SetAlign(Qt::AlignRight);
    valor(40, 22, 40, [this] { return libro_->baseISP(); });
    valor(115, 22, 35, [this] { return libro_->cuotaISP(); });
    // The last block differs by book: cash-basis base and quota for input VAT, and for output VAT
    // the reverse-charge base of issued invoices, which has no quota beside it.
    acumulados
        .AddLabel(20, 29, 150, 5,
                  soportado_ ? u("Acumulado R.E.C.C. facturas recibidas")
                             : u("Acumulado I.S.P. facturas emitidas"))
        .SetBold();
    acumulados.AddLabel(40, 34, 40, 5, "BASE IMPONIBLE").SetAlign(Qt::AlignRight);
    if (soportado_) {
        acumulados.AddLabel(115, 34, 35, 5, " CUOTA ").SetAlign(Qt::AlignRight);
        valor(40, 39, 40, [this] { return libro_->baseRECC(); });
        valor(115, 39, 35, [this] { return libro_->cuotaRECC(); });
    } else {
        valor(40, 39, 40, [this] { return libro_->baseISPEmitidas(); });
    }
    // The last figures start at 39 and are 5 high, so they end at 44, beyond the 40 the band was
    // created with.
    acumulados.Height = 45;

    Band& parametros = acumulados.AddChild(110);
    parametros.Name = "BParametros";
    parametros.ForceNewPage = true;
    cabecera(parametros, 0);
    // Running position of the next line. The heading sits at 22, the seven parameters start at 30
    // and step by 6, so the channels begin at 72.
    double y = 22;
    parametros.AddLabel(0, y, 150, 6, u("PARÁMETROS SELECCIONADOS:")).SetBold();
    y += 8;
    // Taken once, so date and time belong to the same instant. It is the moment the report was
    // built, and generating it again does not refresh it.
    const QDateTime ahora = QDateTime::currentDateTime();
    for (const auto& [etiqueta, texto] :
         std::vector<std::pair<QString, QString>>{{"Entidades:", p_.Entidad},
                                                  {"Fecha:", ahora.toString("dd/MM/yyyy")},
                                                  {"Hora:", ahora.toString("hh:mm:ss")},
                                                  {u("De Nº Reg.:"), p_.RegistroI},
                                                  {u("a Nº Reg.:"), p_.RegistroF},
                                                  {"De Fecha:", p_.FechaI},
                                                  {"a Fecha:", p_.FechaF}}) {
        parametros.AddLabel(20, y, 45, 5, etiqueta).SetBold();
        parametros.AddLabel(67, y, 120, 5, texto);
        y += 6;
    }
    parametros.AddLabel(20, y, 45, 5, "Canales Seleccionados:").SetBold();
    // The first channel shares its line with the label and the rest follow below it. With no
    // channels selected only the label prints.
    for (const auto& l : p_.LineasCanales) {
        parametros.AddLabel(67, y, 123, 5, QString::fromStdString(l));
        y += 5;
    }
}

} // namespace valmo
