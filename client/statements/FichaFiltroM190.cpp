/*
 * Lists the professional income tax withholdings of a period and, when asked, also saves them as a
 * text file. The window collects dates and channels, has the server run the query, opens the
 * shared M190CDS over the result and hands it to a report object built for that one listing. The
 * report gathers the file's lines while it prints, so the file can be written only after the
 * preview has run. The set stays open until the report is gone and is then closed, on success and
 * on failure alike. Success closes the window, a failure leaves it open.
 */
#include "client/statements/FichaFiltroM190.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/statements/LibroIVA.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/CodigoWindows.h"
#include "client/util/Fechas.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSaveFile>
#include <QVBoxLayout>

#include <cstdio>

namespace valmo {

using data::ClientDataSet;
using report::BandType;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Day and month are padded to two digits: 5 March 2024 gives "05/03/2024", the form the calendar
// handlers also write. Its 10 characters and the closing zero fit the 16 bytes.
QString fecha(const DateTime& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
    return QString::fromLatin1(b);
}

QString dato(ClientDataSet& ds, const char* campo) {
    return QString::fromStdString(ds[campo].DisplayText());
}

} // namespace

// Lays out the whole report at once, but the handlers and group keys are lambdas that hold this
// and read ds_, OrdenPorSujeto and LineasRetenciones only while printing. The caller can therefore
// set both public members after construction, and the object must stay in place, with the set
// alive and open, until printing is over. Labels take their text here, from p_, because p has been
// moved from.
TFichaInforme190::TFichaInforme190(ClientDataSet& m190, ParametrosInforme190 p)
    : ds_(m190), fuente_(m190), p_(std::move(p)) {
    using report::Band;
    Informe.ReportTitle = "Listado Retenciones Profesionales (190)";
    Informe.Description = {"Listado Retenciones Profesionales (190)"};
    Informe.Orientation = QPageLayout::Landscape;
    Informe.SetDataSource(&fuente_);
    const QString titulo = u("RETENCIONES PROFESIONALES DE I.R.P.F.");

    Band& cabecera = Informe.AddBand(BandType::Title, 22);
    cabecera.Name = "QRBand2";
    cabecera.AddLabel(0, 0, 277, 7, titulo).SetBold().SetAlign(Qt::AlignHCenter);
    cabecera.AddLabel(0, 7, 277, 6, p_.Empresa).SetAlign(Qt::AlignHCenter);
    cabecera.AddLabel(0, 13, 277, 6, QString::number(p_.Ejercicio)).SetAlign(Qt::AlignHCenter);
    // Every preparation of the report starts the file's lines afresh.
    cabecera.BeforePrint = [this](Band&, bool&) {
        if (!LineasRetenciones) return;
        // Without the clear, two preparations of a 10-row listing would leave 22 lines instead of
        // the heading and 10 rows.
        LineasRetenciones->clear();
        *LineasRetenciones << QString::fromLatin1(statements::kCabeceraRetenciones);
    };
    Band& pagina = Informe.AddBand(BandType::PageHeader, 7);
    pagina.Name = "PageFooterBand1";
    pagina.AddLabel(0, 0, 150, 5, titulo);
    pagina.AddPageNumber(237, 0, 40, 5).SetAlign(Qt::AlignRight);

    Band& columnas = Informe.AddBand(BandType::ColumnHeader, 6);
    columnas.Name = "ColumnHeaderBand1";
    struct Col {
        double x, w;
        const char* titulo;
        const char* campo;
        bool derecha;
    };
    // One table feeds both bands, so a heading and its field share position, width and alignment.
    // The last column ends at 253 + 24 = 277, the width of the title labels. The totals further
    // down repeat the positions 232 and 253 and must move with these two columns.
    const Col cols[] = {{0, 20, "Fecha S/Fra", "FECHA_SFRA", false},
                        {21, 20, "Fecha S/Fra", "FECHA", false},
                        {42, 22, "Nº S/Fra", "NUM_SFRA", true},
                        {66, 55, "Nombre", "NOMBRE", false},
                        {122, 50, "Domicilio", "DIRECCION", false},
                        {173, 35, "Localidad", "LOCALIDAD", false},
                        {209, 22, "NIF", "CIF", false},
                        {232, 20, "Retención", "RETENCION", true},
                        {253, 24, "Base Imponible", "BASE_IRPF", true}};
    Band& detalle = Informe.AddBand(BandType::Detail, 5);
    detalle.Name = "QRBand1";
    for (const Col& c : cols) {
        columnas.AddLabel(c.x, 0, c.w, 5, u(c.titulo))
            .SetBold()
            .SetAlign(c.derecha ? Qt::AlignRight : Qt::AlignLeft);
        detalle.AddField(c.x, 0, c.w, 5, c.campo)
            .SetAlign(c.derecha ? Qt::AlignRight : Qt::AlignLeft);
    }
    // Each printed row also becomes one line of the file. The order of this list, with the rate
    // first, is the file's and not the printed one. The three amounts go through
    // ImporteRetenciones, but a null one keeps its display text instead of being turned into a
    // number.
    detalle.AfterPrint = [this](Band&) {
        if (!LineasRetenciones) return;
        std::vector<std::string> t;
        for (const char* campo : {"VALOR_IRPF", "FECHA_SFRA", "NUM_SFRA", "NOMBRE", "DIRECCION",
                                  "CIF", "LOCALIDAD", "RETENCION", "BASE_IRPF"}) {
            const data::Field& f = ds_[campo];
            const bool importe = std::string(campo) == "VALOR_IRPF" ||
                                 std::string(campo) == "RETENCION" ||
                                 std::string(campo) == "BASE_IRPF";
            t.push_back(importe && !f.IsNull() ? statements::ImporteRetenciones(f.AsFloat())
                                               : f.DisplayText());
        }
        *LineasRetenciones << QString::fromStdString(statements::LineaRetenciones(t));
    };

    // A constant key never changes, so this group spans the whole listing and its footer carries
    // the grand total. It is added first, ahead of the rate group it encloses.
    report::Group& total = Informe.AddGroup([] { return Value(0); });
    // A group ends when this key changes from one row to the next, so the rows must arrive sorted
    // the same way; ActualizarBtnClick takes both POR_SUJETO for the query and OrdenPorSujeto from
    // one check box. The 0x1f separator keeps name and rate apart: without it name "X1" with rate
    // "5" and name "X" with rate "15" would both give "X15" and share a total.
    report::Group& tipo = Informe.AddGroup([this] {
        const std::string tasa = ds_["VALOR_IRPF"].DisplayText();
        return Value(OrdenPorSujeto ? ds_["NOMBRE"].AsString() + "\x1f" + tasa : tasa);
    });
    Band& grupo = tipo.AddHeader(6);
    grupo.Name = "QRCabeceraGrupo";
    grupo
        .AddExpr(0, 0, 30, 5,
                 [this] { return Value((dato(ds_, "VALOR_IRPF") + " %").toStdString()); })
        .SetBold();
    nombre_ = &grupo.AddField(40, 0, 100, 5, "NOMBRE");
    nombre_->Name = "QRNombre";
    // Decided at each heading and not in the constructor, where OrdenPorSujeto still has its
    // default. A group by rate alone can mix several names, so none is shown there.
    grupo.BeforePrint = [this](Band&, bool&) { nombre_->Enabled = OrdenPorSujeto; };

    report::Sum& retencionGrupo = Informe.AddSum("RETENCION", &tipo);
    report::Sum& baseGrupo = Informe.AddSum("BASE_IRPF", &tipo);
    Band& parcial = tipo.AddFooter(7);
    parcial.Name = "Total_Parcial";
    parcial.AddLabel(180, 1, 50, 5, "TOTAL:").SetBold().SetAlign(Qt::AlignRight);
    parcial.AddSum(232, 1, 20, 5, retencionGrupo, "#,##0.00").SetAlign(Qt::AlignRight);
    parcial.AddSum(253, 1, 24, 5, baseGrupo, "#,##0.00").SetAlign(Qt::AlignRight);

    report::Sum& retencion = Informe.AddSum("RETENCION", &total);
    report::Sum& base = Informe.AddSum("BASE_IRPF", &total);
    Band& liquidacion = total.AddFooter(8);
    liquidacion.Name = "Total_Liquidacion";
    liquidacion.AddLabel(150, 2, 80, 5, u("TOTAL LIQUIDACION:")).SetBold().SetAlign(Qt::AlignRight);
    liquidacion.AddSum(232, 2, 20, 5, retencion, "#,##0.00").SetAlign(Qt::AlignRight);
    liquidacion.AddSum(253, 2, 24, 5, base, "#,##0.00").SetAlign(Qt::AlignRight);

    // The parameters hang from the grand total's band, so they follow it on a new page. The height
    // of 80 fits the fixed layout: the heading takes 8, seven lines of 6 bring y to 50, and five
    // channel lines of 5 end at 75. More lines need a taller band.
    Band& parametros = liquidacion.AddChild(80);
    parametros.Name = "ChildBand1";
    parametros.ForceNewPage = true;
    double y = 0;
    auto linea = [&](const QString& etiqueta, const QString& valor) {
        parametros.AddLabel(20, y, 50, 5, etiqueta).SetBold();
        parametros.AddLabel(72, y, 200, 5, valor);
        y += 6;
    };
    parametros.AddLabel(0, y, 150, 6, u("PARÁMETROS SELECCIONADOS:")).SetBold();
    y += 8;
    linea("Usuario:", p_.Usuario);
    const QDateTime ahora = QDateTime::currentDateTime();
    linea("Fecha:", ahora.toString("dd/MM/yyyy"));
    linea("Hora:", ahora.toString("hh:mm:ss"));
    linea("De Fecha S/Fra:", p_.FVtoI);
    linea("a Fecha S/Fra:", p_.FVtoF);
    linea("De Fecha:", p_.FechaI);
    linea("a Fecha:", p_.FechaF);
    parametros.AddLabel(20, y, 50, 5, "Canales Seleccionados:").SetBold();
    for (const auto& l : p_.Canales) {
        parametros.AddLabel(72, y, 200, 5, QString::fromStdString(l));
        y += 5;
    }
}

TFichaFiltroM190::TFichaFiltroM190(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroM190");
    setWindowTitle(u("VALMO® Retenciones de IRPF"));
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel("RETENCIONES PROFESIONALES POR IRPF", this);
    Titulo->setAlignment(Qt::AlignCenter);
    QFont fb = Titulo->font();
    fb.setBold(true);
    Titulo->setFont(fb);
    root->addWidget(Titulo);
    auto* g = new QGridLayout;
    auto edit = [this](const char* nombre) {
        auto* e = new QLineEdit(this);
        e->setObjectName(nombre);
        e->setReadOnly(true);
        return e;
    };
    FechaIEdit = edit("FechaIEdit");
    FechaFEdit = edit("FechaFEdit");
    FVtoIEdit = edit("FVtoIEdit");
    FVtoFEdit = edit("FVtoFEdit");
    // These two stay hidden, yet FormShow gives them the year's opening and closing dates and the
    // report's parameters page prints them. The query does not receive them.
    FVtoIEdit->hide();
    FVtoFEdit->hide();
    CaIBtn = NuevoBotonRapido(this, "CaIBtn", "Calendario", {}, "...");
    CaFBtn = NuevoBotonRapido(this, "CaFBtn", "Calendario", {}, "...");
    g->addWidget(new QLabel("Entre Fecha:", this), 0, 0);
    g->addWidget(FechaIEdit, 0, 1);
    g->addWidget(CaIBtn, 0, 2);
    g->addWidget(new QLabel("y Fecha:", this), 0, 3);
    g->addWidget(FechaFEdit, 0, 4);
    g->addWidget(CaFBtn, 0, 5);
    CanalesCheck = new QListWidget(this);
    CanalesCheck->setObjectName("CanalesCheck");
    CanalesCheck->setFlow(QListView::LeftToRight);
    CanalesCheck->setWrapping(true);
    CanalesCheck->setMaximumHeight(70);
    MarcarCanalesBtn =
        NuevoBotonRapido(this, "MarcarCanalesBtn", "Marcar todos los Canales", {}, "+");
    DesmarcarCanalesBtn =
        NuevoBotonRapido(this, "DesmarcarCanalesBtn", "Desmarcar todos los Canales", {}, "-");
    g->addWidget(new QLabel("Canales:", this), 1, 0);
    g->addWidget(CanalesCheck, 1, 1, 1, 4);
    g->addWidget(MarcarCanalesBtn, 1, 5);
    g->addWidget(DesmarcarCanalesBtn, 1, 6);
    CBOrdenSujeto = new QCheckBox("Ordenar por Sujeto", this);
    CBArchivo = new QCheckBox("Generar Archivo ASCII", this);
    g->addWidget(CBOrdenSujeto, 2, 1, 1, 2);
    g->addWidget(CBArchivo, 2, 3, 1, 2);
    root->addLayout(g);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    // OK runs the listing and closes only when it succeeded.
    FrameBtnAceptarCancelar1->BtnAceptar->disconnect();
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            [this] { ActualizarBtnClick(); });
    connect(CaIBtn, &QToolButton::clicked, this, [this] { CaIBtnClick(); });
    connect(CaFBtn, &QToolButton::clicked, this, [this] { CaFBtnClick(); });
    connect(MarcarCanalesBtn, &QToolButton::clicked, this, [this] { MarcarCanalesBtnClick(); });
    connect(DesmarcarCanalesBtn, &QToolButton::clicked, this,
            [this] { DesmarcarCanalesBtnClick(); });
}

// FormShow runs at the first show only, so hiding the window and showing it again keeps the chosen
// dates and channels.
void TFichaFiltroM190::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (!mostrada_) {
        mostrada_ = true;
        FormShow();
    }
}

void TFichaFiltroM190::FormShow() {
    const util::Ejercicio ej = FichaModuloDatos->EjercicioActual();
    FVtoIEdit->setText(fecha(ej.apertura));
    FechaIEdit->setText(fecha(ej.apertura));
    FVtoFEdit->setText(fecha(ej.cierre));
    FechaFEdit->setText(fecha(ej.cierre));
    ClientDataSet& canales = FichaModuloDatos->CanalCDS;
    if (!canales.Active()) canales.Open();
    CanalesCheck->clear();
    for (canales.First(); !canales.Eof(); canales.Next()) {
        // The item's text is the bare channel number, because ActualizarBtnClick reads it back
        // with toInt.
        auto* i =
            new QListWidgetItem(QString::number(canales["ID_CANAL"].AsInteger()), CanalesCheck);
        i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
        i->setCheckState(Qt::Checked);
    }
    canales.First();
}

// The calendar opens on the date in the field. If that text cannot be converted, the exception is
// swallowed and inicial stays an invalid QDate. An invalid answer means that nothing was chosen
// and leaves the field as it was.
void TFichaFiltroM190::CaIBtnClick() {
    DateTime d;
    QDate inicial;
    try {
        d = util::TextoAFecha(FechaIEdit->text().toStdString());
        inicial = QDate(d.year, d.month, d.day);
    } catch (const std::exception&) {
    }
    const QDate r = EligeFecha("VALMO -- Fecha de Factura Inicial.", inicial);
    if (!r.isValid()) return;
    FechaIEdit->setText(r.toString("dd/MM/yyyy"));
    FechaIEdit->selectAll();
}

void TFichaFiltroM190::CaFBtnClick() {
    DateTime d;
    QDate inicial;
    try {
        d = util::TextoAFecha(FechaFEdit->text().toStdString());
        inicial = QDate(d.year, d.month, d.day);
    } catch (const std::exception&) {
    }
    const QDate r = EligeFecha("VALMO -- Fecha de Factura Final.", inicial);
    if (!r.isValid()) return;
    FechaFEdit->setText(r.toString("dd/MM/yyyy"));
    FechaFEdit->selectAll();
}

void TFichaFiltroM190::MarcarCanalesBtnClick() {
    for (int i = 0; i < CanalesCheck->count(); ++i)
        CanalesCheck->item(i)->setCheckState(Qt::Checked);
}

void TFichaFiltroM190::DesmarcarCanalesBtnClick() {
    for (int i = 0; i < CanalesCheck->count(); ++i)
        CanalesCheck->item(i)->setCheckState(Qt::Unchecked);
}

void TFichaFiltroM190::ActualizarBtnClick() {
    ClientDataSet& m = FichaContabilidadMD->M190CDS;
    // Declared ahead of the report, which keeps only a raw pointer to the list, so that the list
    // outlives it.
    std::unique_ptr<QStringList> lineas;
    bool hecho = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Both dates are converted before the server is called, so a text that raises an exception
        // here costs no query.
        const DateTime d1 = util::TextoAFecha(FechaIEdit->text().toStdString());
        const DateTime d2 = util::TextoAFecha(FechaFEdit->text().toStdString());
        std::vector<int> canales;
        for (int i = 0; i < CanalesCheck->count(); ++i)
            if (CanalesCheck->item(i)->checkState() == Qt::Checked)
                canales.push_back(CanalesCheck->item(i)->text().toInt());
        ParametrosConsulta v{{"EJERCICIO", Value(FichaModuloDatos->EjercicioActual().idEjercicio)},
                             {"FECHA_INICIAL", Value(d1)},
                             {"FECHA_FINAL", Value(d2)},
                             {"CANALES", ListaConsulta(canales)}};
        if (CBOrdenSujeto->isChecked()) v.push_back({"POR_SUJETO", Value(true)});
        // The order matters: close the old rows, let the server run the query with the new
        // parameters, then open to fetch its result. A set left open would go on showing the
        // former rows.
        m.Close();
        GrabaTrazasConsulta(FichaModuloDatos->CarpetaTemporal,
                            FichaContabilidadMD->ConexContabilidad->AppServer(
                                "Ejecutar190", ArgumentosConsulta("Modelo190", v)),
                            {"m190.sql"});
        m.Open();
        FichaContabilidadMD->FiltroCanales.clear();
        for (int c : canales)
            FichaContabilidadMD->FiltroCanales << QString::number(c);

        ParametrosInforme190 p;
        p.FVtoI = FVtoIEdit->text();
        p.FVtoF = FVtoFEdit->text();
        p.FechaI = FechaIEdit->text();
        p.FechaF = FechaFEdit->text();
        p.Canales = statements::LineasCanalesListado(canales);
        ClientDataSet& empresa = FichaModuloDatos->EmpresaCDS;
        if (empresa.Active()) p.Empresa = QString::fromStdString(empresa["NOMBRE"].AsString());
        p.Usuario = FichaModuloDatos->NombreUsuario.toString();
        p.Ejercicio = FichaModuloDatos->EjercicioActual().idEjercicio;
        TFichaInforme190 informe(m, p);
        informe.OrdenPorSujeto = CBOrdenSujeto->isChecked();
        if (CBArchivo->isChecked()) {
            lineas = std::make_unique<QStringList>();
            informe.LineasRetenciones = lineas.get();
        }
        QApplication::restoreOverrideCursor();
        if (Previsualiza)
            Previsualiza(informe.Informe);
        else
            PrevisualizaInforme(informe.Informe, this);
        // The preview has filled the list by now. An empty path means the user cancelled: no file
        // is written, but the listing still counts as done and the window closes.
        if (lineas) {
            const QString ruta =
                SalvarArchivo
                    ? SalvarArchivo(this)
                    : QFileDialog::getSaveFileName(this, "Salvar Archivo Retenciones Profesionales",
                                                   "Retenciones.txt", "Archivos texto (*.txt)");
            if (!ruta.isEmpty()) {
                // QSaveFile writes to a temporary file and replaces the target only in commit, so
                // a failure leaves an existing file as it was. The text is converted to code page
                // 1252, and each line, the last one too, ends in CR LF.
                QSaveFile f(ruta);
                QByteArray bytes;
                for (const QString& l : *lineas)
                    bytes +=
                        QByteArray::fromStdString(util::TextoACp1252(l.toStdString())) + "\r\n";
                if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
                    throw std::runtime_error("No se pudo grabar " + ruta.toStdString());
            }
        }
        hecho = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } catch (const std::exception& e) {
        // Pops the hourglass pushed at the start. If the failure came during the preview or the
        // saving, it has been popped already, and Qt ignores a restore on an empty stack.
        QApplication::restoreOverrideCursor();
        m.Close();
        MuestraMensaje(QString::fromStdString(e.what()), windowTitle(), IDI_ERROR);
        return;
    }
    m.Close();
    QApplication::restoreOverrideCursor();
    if (hecho) done(1);
}

} // namespace valmo
