/*
 * Builds the invoice listing for clients, debtors, suppliers or creditors, either as a full layout
 * with a block per invoice or as a compact table. The constructor lays out all the bands; most
 * values are given as functions that read the current row of the invoice dataset when the report
 * is generated. Lista or Completo must run before Parametros, because they store in resumen_ the
 * summary band to which the page of selected parameters is attached. The functions keep references
 * to this object and to the dataset, so both must live as long as the report is used.
 */
#include "client/invoicing/InformesFacturacion.h"

#include "client/data/ClientDataSet.h"

#include <QDate>
#include <QTime>

namespace valmo {

using report::Band;
using report::BandType;

namespace {

const QString kImporte = QStringLiteral("#,##0.00");
// Also serves as the marker for the alternation in Lista, which compares the current colour with
// it.
const QColor kAzul(236, 243, 255);

Value Texto(const QString& s) {
    return Value(s.toStdString());
}

// Null gives an empty text, so an open date limit prints as a blank.
QString TextoFecha(const Value& v) {
    if (v.isNull()) return {};
    const DateTime d = v.asDateTime();
    return QDate(d.year, d.month, d.day).toString(QStringLiteral("dd/MM/yyyy"));
}

QString TextoValor(const Value& v) {
    return v.isNull() ? QString() : QString::fromStdString(v.asString());
}

// An unknown or null field counts as 0, so totals and subtractions still work on incomplete rows.
double Numero(const data::ClientDataSet& ds, const char* campo) {
    const data::Field* f = ds.FindField(campo);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

} // namespace

// Always returns five entries, as Parametros prints all five without checking. The unused ones are
// empty strings.
QStringList LineasCanales(const QStringList& canales) {
    QString texto;
    for (const QString& c : canales)
        texto += c + "; ";
    QStringList r(5);
    // The number of channels sets how many extra lines are used: 1 to 20 give n = 0, 21 to 40 give
    // 1, and 81 to 100 give 4. From 101 on, n is above 4 and the whole text goes into the first
    // entry.
    const int n = canales.isEmpty() ? 0 : int((canales.size() - 1) / 20);
    if (n == 0 || n > 4) {
        r[0] = texto;
        return r;
    }
    r[0] = texto.mid(0, 81);
    for (int i = 1; i <= n; ++i)
        r[i] = texto.mid(81 + (i - 1) * 80, 80);
    return r;
}

// The dataset is only referenced, so the caller must keep it alive. The layout is fixed here; to
// change Tipo or Compacto a new object is needed.
TFichaInformeFacturas::TFichaInformeFacturas(int tipo, bool compacto, data::ClientDataSet& facturas,
                                             const ParametrosInformeFacturas& p, QObject* parent)
    : QObject(parent), Tipo(tipo), Compacto(compacto), fuente_(facturas), ds_(facturas), p_(p) {
    Informe.SetDataSource(&fuente_);
    Informe.ReportTitle = Titulo();
    Informe.Description = {Titulo()};
    Informe.PrimeraPagina = p.PrimeraPagina;
    if (Compacto) {
        Lista();
    } else {
        Completo();
    }
    // Comes last because it hangs its bands from resumen_, which is set by the layout just built.
    Parametros();
}

TFichaInformeFacturas::~TFichaInformeFacturas() = default;

QString TFichaInformeFacturas::Titulo() const {
    // Cliente -> CLIENTES, Proveedor -> PROVEEDORES.
    const QString p = Palabra().toUpper();
    return QStringLiteral("LISTADO FACTURACION DE ") + p + (p.endsWith('E') ? "S" : "ES");
}

// Any type other than the first three counts as a creditor. The word is used in labels and,
// through Titulo, in the heading, whose plural rule depends on its last letter.
QString TFichaInformeFacturas::Palabra() const {
    switch (Tipo) {
    case sfCliente:
        return QStringLiteral("Cliente");
    case sfDeudor:
        return QStringLiteral("Deudor");
    case sfProveedor:
        return QStringLiteral("Proveedor");
    default:
        return QStringLiteral("Acreedor");
    }
}

// Gives the field that holds the party's name. Its cases must match those of Palabra, or a column
// would carry the name of one kind of party and the data of another.
static const char* NombreSujeto(int tipo) {
    switch (tipo) {
    case sfCliente:
        return "NombreCliente";
    case sfDeudor:
        return "NombreDeudor";
    case sfProveedor:
        return "NombrePro";
    default:
        return "NombreAcr";
    }
}

// Lays out each invoice as a detail band with its data and a child band with its totals, grouped
// by channel, with the grand total in the summary.
void TFichaInformeFacturas::Completo() {
    const double ancho = Informe.PaperSize().width() - Informe.LeftMargin - Informe.RightMargin;
    auto& titulo = Informe.AddBand(BandType::Title, 22);
    titulo.AddLabel(0, 0, ancho, 8, Titulo()).SetFont("Arial", 12, true).SetAlign(Qt::AlignHCenter);
    titulo.AddLabel(0, 9, ancho, 6, p_.Empresa).SetBold().SetAlign(Qt::AlignHCenter);
    titulo.AddExpr(0, 15, ancho, 6, [this] { return p_.Ejercicio; }).SetAlign(Qt::AlignHCenter);
    Informe.AddBand(BandType::PageHeader, 6)
        .AddPageNumber(ancho - 40, 0, 40, 5, QStringLiteral("Página "))
        .SetAlign(Qt::AlignRight);
    auto& canal = Informe.AddGroup(QStringLiteral("ID_CANAL"));
    auto& cab = canal.AddHeader(7);
    cab.AddLabel(0, 1, 20, 5, QStringLiteral("CANAL")).SetBold();
    cab.AddField(20, 1, 20, 5, QStringLiteral("ID_CANAL")).SetBold();

    // A reference to the dataset, not a local copy, so the functions that capture it remain valid
    // after this method returns.
    data::ClientDataSet& d = ds_;
    // Returns a function that joins two fields of the current row: channel 3 and invoice 125 print
    // as "3/125". The names are kept as pointers, so they must be string literals or live as long.
    auto barra = [&d](const char* a, const char* b) {
        return [&d, a, b] {
            return Texto(QString::fromStdString(d[a].AsString()) + "/" +
                         QString::fromStdString(d[b].AsString()));
        };
    };
    // The greater height makes room for the third row at 11, which is added below only when
    // Emitida() is false.
    auto& f = Informe.AddBand(BandType::Detail, Emitida() ? 12 : 18);
    f.AddLine(0, 0, ancho, 1);
    f.AddLabel(0, 1, 22, 5, QStringLiteral("Factura Nº:")).SetBold();
    f.AddExpr(22, 1, 28, 5, barra("ID_CANAL", "ID_FACTURA"));
    f.AddLabel(52, 1, 12, 5, QStringLiteral("Fecha:")).SetBold();
    f.AddField(64, 1, 22, 5, QStringLiteral("FECHA"));
    f.AddLabel(88, 1, 16, 5, QStringLiteral("Asiento:")).SetBold();
    f.AddExpr(104, 1, 24, 5, barra("ID_CANAL", "ASIENTONO"));
    f.AddLabel(130, 1, 20, 5, QStringLiteral("F. de Pago:")).SetBold();
    f.AddField(150, 1, ancho - 150, 5, QStringLiteral("FormaPago"));
    f.AddLabel(0, 6, 22, 5, Palabra() + ":").SetBold();
    f.AddField(22, 6, 64, 5, QString::fromLatin1(NombreSujeto(Tipo)));
    f.AddLabel(88, 6, 22, 5, QStringLiteral("Nº Registro:")).SetBold();
    f.AddField(110, 6, 18, 5, QStringLiteral("REGISTROIVANO"));
    f.AddLabel(130, 6, 14, 5, QStringLiteral("Centro:")).SetBold();
    f.AddField(144, 6, ancho - 144, 5, QStringLiteral("NombreCentro"));
    if (!Emitida()) {
        f.AddLabel(0, 11, 18, 5, QStringLiteral("Nº s/Fra.:")).SetBold();
        f.AddField(18, 11, 30, 5, QStringLiteral("NUM_SFRA"));
        f.AddLabel(50, 11, 22, 5, QStringLiteral("Fecha s/Fra:")).SetBold();
        f.AddField(72, 11, 22, 5, QStringLiteral("FECHA_SFRA"));
        const bool pro = Tipo == sfProveedor;
        f.AddLabel(96, 11, 24, 5,
                   pro ? QStringLiteral("Id. Proveedor:") : QStringLiteral("Id. Acreedor:"))
            .SetBold();
        f.AddField(120, 11, 14, 5,
                   pro ? QStringLiteral("ID_PROVEEDOR") : QStringLiteral("ID_ACREEDOR"));
        f.AddLabel(136, 11, 22, 5, QStringLiteral("Cta.Partida:")).SetBold();
        // The pointer is taken while the layout is built, so setting another dataset in p_ later
        // has no effect here.
        data::ClientDataSet* lineas = p_.Lineas;
        f.AddExpr(158, 11, ancho - 158, 5, [&d, lineas]() -> Value {
            if (!lineas) return {};
            // Shows the account of entry number 1 of this invoice, identified by channel and
            // number together. Without a lines dataset the value stays empty.
            return lineas->Lookup("ID_CANAL;ID_FACTURA;APUNTENO",
                                  {d["ID_CANAL"].AsValue(), d["ID_FACTURA"].AsValue(), Value(1)},
                                  "CUENTA_CONTABLE");
        });
    }
    // Totals under each invoice.
    auto& t = f.AddChild(Emitida() ? 11 : 11);
    const double c = ancho / 4;
    // Places a caption and an amount in a grid of four columns, with rows 5 apart. If ancho is
    // 190, c is 47.5, so column 1 has its caption at 47.5 and its amount from 71.5 to 93, leaving
    // a gap of 2 before the next column.
    auto par = [&](int col, int fila, const QString& caption, std::function<Value()> v) {
        t.AddLabel(col * c, fila * 5, 26, 5, caption).SetBold();
        t.AddExpr(col * c + 24, fila * 5, c - 26, 5, std::move(v), kImporte)
            .SetAlign(Qt::AlignRight);
    };
    auto num = [&d](const char* n) { return [&d, n] { return Value(Numero(d, n)); }; };
    // Prints the rate, a percent sign and the amount as one text: "19" and "190" give "19%190". It
    // uses the display text of both fields, so kImporte is not applied.
    auto porcentaje = [&d](const char* a, const char* b) {
        return [&d, a, b] {
            return Texto(QString::fromStdString(d[a].DisplayText()) + "%" +
                         QString::fromStdString(d[b].DisplayText()));
        };
    };
    par(0, 0, QStringLiteral("Total Base:"), num("BASE_IMPONIBLE"));
    par(1, 0, QStringLiteral("Cuota I.V.A.:"), num("CUOTA_IVA"));
    const QString retencion =
        Tipo == sfDeudor ? QStringLiteral("Retención") : QStringLiteral("Retención:");
    t.AddLabel(2 * c, 0, 26, 5, retencion).SetBold();
    t.AddExpr(2 * c + 24, 0, c - 26, 5,
              porcentaje("CuotaIRPF", Emitida() ? "TotalIRPF" : "Total_IRPF1"))
        .SetAlign(Qt::AlignRight);
    // Column 3 and the start of the second row depend on the kind of invoice: one kind shows the
    // equivalence surcharge, the other the retention base and a second retention.
    if (Emitida()) {
        par(3, 0, QStringLiteral("Cuota R.E.Q:"), num("R_EQUIVALENCIA"));
    } else {
        par(3, 0, QStringLiteral("Retención sobre:"), num("BASE_IRPF"));
        t.AddLabel(0, 5, 26, 5, QStringLiteral("Ret. Calidad:")).SetBold();
        t.AddExpr(24, 5, c - 26, 5, porcentaje("CuotaIRPF2", "Total_IRPF2"))
            .SetAlign(Qt::AlignRight);
    }
    par(1, 1, QStringLiteral("Total Factura:"), num("TotalFactura"));
    // What the lines have not yet covered: a total of 1210 with lines of 1000 leaves 210. A null
    // on either side counts as 0.
    par(2, 1, QStringLiteral("Pendiente:"),
        [&d] { return Value(Numero(d, "TotalFactura") - Numero(d, "TOTAL_LINEAS")); });
    t.NewPageAfter = p_.SaltoPagina;

    // Adds up the same figure that each invoice shows as its total; the summary prints the result.
    auto& total = Informe.AddSum([&d] { return Value(Numero(d, "TotalFactura")); });
    auto& s = Informe.AddBand(BandType::Summary, 10);
    // Kept so that Parametros can attach its page after this band.
    resumen_ = &s;
    s.AddLine(0, 0, ancho, 2);
    s.AddLabel(ancho - 90, 2, 40, 6, QStringLiteral("Total Facturado:")).SetBold();
    s.AddSum(ancho - 50, 2, 50, 6, total, kImporte).SetBold().SetAlign(Qt::AlignRight);
}

// Lays out one line per invoice in ten columns. Headings, values and totals share the arrays x and
// w, so changing a proportion moves the whole column together.
void TFichaInformeFacturas::Lista() {
    const double ancho = Informe.PaperSize().width() - Informe.LeftMargin - Informe.RightMargin;
    auto& titulo = Informe.AddBand(BandType::Title, 22);
    titulo.AddLabel(0, 0, ancho, 8, Titulo()).SetFont("Arial", 12, true).SetAlign(Qt::AlignHCenter);
    titulo.AddLabel(0, 9, ancho, 6, p_.Empresa).SetBold().SetAlign(Qt::AlignHCenter);
    titulo.AddExpr(0, 15, ancho, 6, [this] { return p_.Ejercicio; }).SetAlign(Qt::AlignHCenter);
    Informe.AddBand(BandType::PageHeader, 6)
        .AddPageNumber(ancho - 40, 0, 40, 5, QStringLiteral("Página "))
        .SetAlign(Qt::AlignRight);
    // Columns on the portrait page: widths in proportion, x where each starts; the
    // lines take a smaller type so that the ten columns fit.
    const double proporcion[] = {15, 12, 22, 17, 37, 22, 18, 16, 14, 17};
    double x[10], w[10];
    double partes = 0;
    for (double p : proporcion)
        partes += p;
    for (int i = 0; i < 10; ++i) {
        w[i] = ancho * proporcion[i] / partes;
        x[i] = i == 0 ? 0 : x[i - 1] + w[i - 1];
    }
    const double letra = 7;
    // In the order of x and w. Entries 6 to 9 are amounts, aligned to the right like the values
    // below them.
    const QString cabeceras[] = {"Factura",   "Nº Reg.",      "Centro",     "Fecha",
                                 Palabra(),   "F. de Pago",   "Total Base", "I.V.A.",
                                 "Retención", "Total Factura"};
    auto& cc = Informe.AddBand(BandType::ColumnHeader, 6);
    for (int i = 0; i < 10; ++i)
        cc.AddLabel(x[i], 0, w[i], 5, cabeceras[i])
            .SetFont("Arial", letra, true)
            .SetAlign(i >= 6 ? Qt::AlignRight : Qt::AlignLeft);
    cc.AddLine(0, 5, ancho, 2);
    // Printing the column heading restarts the count, so the first line after it opens a new
    // colour block.
    cc.BeforePrint = [this](Band&, bool&) { ContadorFilas = 1; };

    data::ClientDataSet& d = ds_;
    const char* retencion = Emitida() ? "TotalIRPF" : "Total_IRPF";
    auto& l = Informe.AddBand(BandType::Detail, 5);
    l.AddExpr(x[0], 0, w[0], 5, [&d] {
         return Texto(QString::fromStdString(d["ID_CANAL"].AsString()) + "/" +
                      QString::fromStdString(d["ID_FACTURA"].AsString()));
     }).SetFont("Arial", letra);
    l.AddField(x[1], 0, w[1], 5, QStringLiteral("REGISTROIVANO")).SetFont("Arial", letra);
    l.AddField(x[2], 0, w[2], 5, QStringLiteral("NombreCentro")).SetFont("Arial", letra);
    l.AddField(x[3], 0, w[3], 5, QStringLiteral("FECHA")).SetFont("Arial", letra);
    l.AddField(x[4], 0, w[4], 5, QString::fromLatin1(NombreSujeto(Tipo))).SetFont("Arial", letra);
    l.AddField(x[5], 0, w[5], 5, QStringLiteral("FormaPago")).SetFont("Arial", letra);
    // The order must follow headings 6 to 9, since entry i is printed at column 6 + i both in the
    // detail and in the totals.
    const char* importes[] = {"BASE_IMPONIBLE", "CUOTA_IVA", retencion, "TotalFactura"};
    for (int i = 0; i < 4; ++i) {
        const char* n = importes[i];
        l.AddExpr(
             x[6 + i], 0, w[6 + i], 5, [&d, n] { return Value(Numero(d, n)); }, kImporte)
            .SetFont("Arial", letra)
            .SetAlign(Qt::AlignRight);
    }
    // Blocks of four lines alternate white and light blue; each page starts a new block.
    l.BeforePrint = [this](Band& b, bool&) {
        // The colour changes at counts 1, 5, 9 and so on. White is the starting value, so the
        // first block of the report is light blue and the next four lines are white.
        if (ContadorFilas % 4 == 1) ColorActual = ColorActual == kAzul ? QColor(Qt::white) : kAzul;
        b.Color = ColorActual;
        // The controls take the colour too, so that their own background does not break the
        // stripe.
        for (auto& c : b.Controls())
            c.Color = ColorActual;
    };
    // Counting after printing keeps the same number for the whole line and lets the first one see
    // the 1 set by the heading.
    l.AfterPrint = [this](Band&) { ++ContadorFilas; };
    // Puts counter and colour back to their start, so generating the report again gives the same
    // stripes.
    Informe.BeforeGenerate = [this] {
        ContadorFilas = 0;
        ColorActual = Qt::white;
    };

    auto& s = Informe.AddBand(BandType::Summary, 8);
    resumen_ = &s;
    s.AddLine(0, 0, ancho, 2);
    s.AddLabel(x[4], 1, 40, 5, QStringLiteral("Totales:")).SetBold();
    for (int i = 0; i < 4; ++i) {
        const char* n = importes[i];
        // One running sum per amount column, fed by the same field as the detail, so each total
        // stands under the figures it adds. The name is captured by value because n changes on
        // each turn of the loop.
        auto& suma = Informe.AddSum([&d, n] { return Value(Numero(d, n)); });
        s.AddSum(x[6 + i], 1, w[6 + i], 5, suma, kImporte)
            .SetFont("Arial", letra, true)
            .SetAlign(Qt::AlignRight);
    }
}

// Needs resumen_ to be set. It adds two bands, one with the limits and the user, and below it one
// with the list of channels.
void TFichaInformeFacturas::Parametros() {
    // The parameters used, after the summary and always on a page of their own.
    auto& b = resumen_->AddChild(70);
    b.ForceNewPage = true;
    b.AddLabel(0, 0, 120, 7, QStringLiteral("PARÁMETROS SELECCIONADOS:"))
        .SetFont("Arial", 10, true);
    // Adds a caption and its value at height y. The band is captured by reference only for the
    // calls in this method, while the value function is handed over to the report.
    auto fila = [&b](double y, const QString& caption, std::function<Value()> v) {
        b.AddLabel(0, y, 45, 5, caption).SetBold();
        b.AddExpr(45, y, 120, 5, std::move(v));
    };
    fila(10, QStringLiteral("Usuario:"), [this] { return Texto(p_.Usuario); });
    // A limit that was left open is null and prints as an empty text, with its caption still
    // shown.
    fila(16, QStringLiteral("De Fra.:"), [this] { return Texto(TextoValor(p_.FacturaDesde)); });
    fila(22, QStringLiteral("a Fra.:"), [this] { return Texto(TextoValor(p_.FacturaHasta)); });
    fila(28, QStringLiteral("De Fecha:"), [this] { return Texto(TextoFecha(p_.FechaDesde)); });
    fila(34, QStringLiteral("a Fecha:"), [this] { return Texto(TextoFecha(p_.FechaHasta)); });
    // Date and time are read when the value is evaluated, so they tell when the report was
    // generated and not when this object was created.
    fila(40, QStringLiteral("Fecha:"),
         [] { return Texto(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))); });
    fila(46, QStringLiteral("Hora:"),
         [] { return Texto(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); });
    fila(52, "De " + Palabra() + ":", [this] { return Texto(TextoValor(p_.SujetoDesde)); });
    fila(58, "a " + Palabra() + ":", [this] { return Texto(TextoValor(p_.SujetoHasta)); });
    auto& c = b.AddChild(32);
    c.AddLabel(0, 0, 45, 5, QStringLiteral("Canales Seleccionados:")).SetBold();
    // The channel lines are worked out now and stored as fixed labels, unlike the values above; a
    // later change to the selection would not show.
    const QStringList lineas = LineasCanales(p_.Canales);
    for (int i = 0; i < 5; ++i)
        c.AddLabel(45, i * 5, Informe.PaperSize().width() - 70, 5, lineas[i]);
}

} // namespace valmo

namespace valmo {

// No parent is given to the object, so the returned pointer is its only owner. The invoice dataset
// must outlive it.
std::unique_ptr<TFichaInformeFacturas> CreaInformeFacturas(int tipo, bool compacto,
                                                           data::ClientDataSet& facturas,
                                                           const ParametrosInformeFacturas& p) {
    return std::make_unique<TFichaInformeFacturas>(tipo, compacto, facturas, p);
}

} // namespace valmo
