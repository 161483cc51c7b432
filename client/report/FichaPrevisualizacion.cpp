/*
 * Shows a generated report on screen and lets the user page, zoom, print, export and renumber it.
 * TFichaPrevisualizacion drives the report and TVistaInforme draws one page of it as an image.
 * Muestra takes the report and calls Genera, which lays out the pages and hands them to the view;
 * page buttons then change the view's page and refresh the status bar. The report belongs to the
 * caller and must live as long as the window shows it. The window deletes itself on closing, so
 * Previsualiza must not touch it after its loop ends.
 */
#include "client/report/FichaPrevisualizacion.h"

#include "client/data/Field.h"
#include "client/report/Report.h"
#include "client/report/ReportExport.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace valmo {

using report::Report;

// ---- TVistaInforme -------------------------------------------------------------------

TVistaInforme::TVistaInforme(QWidget* parent) : QScrollArea(parent) {
    canvas_ = new QLabel;
    canvas_->setAlignment(Qt::AlignCenter);
    setWidget(canvas_);
    // The label keeps the page's own pixel size, so a page larger than the view gets scroll bars
    // instead of being squeezed.
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
}

void TVistaInforme::SetReport(Report* r) {
    report_ = r;
    // A new or regenerated report starts at page 1; the zoom stays as the user left it.
    page_ = 1;
    Refresh();
}

void TVistaInforme::SetPageNumber(int n) {
    const int count = report_ ? report_->PageCount() : 0;
    // Out-of-range pages are pulled in, so the buttons need no checks: of 5 pages, 0 gives 1 and 6
    // gives 5. The inner max keeps the upper bound from falling below 1 when there are no pages,
    // which std::clamp does not allow.
    page_ = std::clamp(n, 1, std::max(1, count));
    Refresh();
}

void TVistaInforme::SetZoom(int percent) {
    // The limits also hold for the fit functions and the plus and minus buttons, which pass
    // whatever they work out.
    zoom_ = std::clamp(percent, 10, 400);
    Refresh();
}

double TVistaInforme::Dpi() const {
    // Falls back to 96 so that the zoom sums never divide by zero.
    return logicalDpiY() > 0 ? logicalDpiY() : 96;
}

void TVistaInforme::ZoomToFit() {
    if (!report_) return;
    const QSizeF mm = report_->PaperSize();
    // Leaves 8 pixels free, so that the fitted page does not touch the edges and bring up scroll
    // bars.
    const QSize view = viewport()->size() - QSize(8, 8);
    const double zx = view.width() / (mm.width() / 25.4 * Dpi());
    const double zy = view.height() / (mm.height() / 25.4 * Dpi());
    // The tighter side decides, and the fraction is cut off so the page does not outgrow the view.
    // A4 at 96 dpi is about 794 x 1123 pixels; in 800 x 600 free pixels the ratios are 1.01 and
    // 0.53, so the zoom is 53.
    SetZoom(int(std::min(zx, zy) * 100));
}

void TVistaInforme::ZoomToWidth() {
    if (!report_) return;
    const QSizeF mm = report_->PaperSize();
    // Sets aside the width of the vertical bar even when it is hidden, since a page fitted to the
    // width is often taller than the view.
    const int w = viewport()->width() - verticalScrollBar()->sizeHint().width() - 8;
    SetZoom(int(w / (mm.width() / 25.4 * Dpi()) * 100));
}

void TVistaInforme::Refresh() {
    // Without pages the old image is cleared, so that nothing of an earlier report stays on
    // screen.
    if (!report_ || report_->PageCount() == 0) {
        canvas_->setPixmap(QPixmap());
        canvas_->resize(10, 10);
        return;
    }
    // Pages count from 1 here and from 0 in the report. The page is drawn anew at the zoomed
    // resolution, not stretched: 96 dpi at 110% gives 105.6, rounded to 106.
    const QImage img = report_->PageImage(page_ - 1, int(Dpi() * zoom_ / 100.0 + 0.5));
    canvas_->setPixmap(QPixmap::fromImage(img));
    canvas_->resize(img.size());
}

// ---- TFichaPrevisualizacion ----------------------------------------------------------

std::function<int(QPrintDialog&, QPrinter&)> TFichaPrevisualizacion::EjecutaDialogoImpresion =
    [](QPrintDialog& d, QPrinter&) { return d.exec(); };
// An empty text means the user cancelled, and GuardarBtnClick then stops without saving.
std::function<QString(QFileDialog&)> TFichaPrevisualizacion::EjecutaDialogoGuardar =
    [](QFileDialog& d) {
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
                   ? d.selectedFiles().front()
                   : QString();
    };
// Opens the saved file with the program the desktop has set for its type.
std::function<void(const QString&)> TFichaPrevisualizacion::AbreDocumento = [](const QString& f) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(f));
};

namespace {

QToolButton* Boton(QWidget* parent, const QString& name, const QString& hint,
                   QStyle::StandardPixmap icon, const QString& text = QString()) {
    // SP_CustomBase stands for "no icon" here; such buttons show only their text.
    QIcon ic = icon == QStyle::SP_CustomBase ? QIcon() : parent->style()->standardIcon(icon);
    return NuevoBotonRapido(parent, name, hint, ic, text);
}

} // namespace

TFichaPrevisualizacion::TFichaPrevisualizacion(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaPrevisualizacion"));
    // Closing deletes the window, so it must be created with new, and pointers to it are dead
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("VALMO® ") + QStringLiteral("(Previsualización de Informes)"));
    // Qt stacks override cursors, so this one needs exactly one restore. relojDeArena_ records
    // that it is still due: Muestra pays it once the report is up, or else the destructor does.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    relojDeArena_ = true;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    Menu = new QMenuBar(this);
    QAction* salir = Menu->addAction(QStringLiteral("&Salir"));
    connect(salir, &QAction::triggered, this, &QDialog::close);
    root->setMenuBar(Menu);

    auto* barra = new QWidget(this);
    barra->setAutoFillBackground(true);
    auto* fila = new QHBoxLayout(barra);
    fila->setContentsMargins(4, 2, 4, 2);
    FrameCursores1 = new TFrameCursores(barra);
    fila->addWidget(FrameCursores1);
    UnaPaginaBtn =
        Boton(barra, "UnaPaginaBtn", "Ver página completa", QStyle::SP_TitleBarNormalButton);
    PaginaCompletaBtn =
        Boton(barra, "PaginaCompletaBtn", "Ver ancho de página", QStyle::SP_TitleBarMaxButton);
    ZoomTo100 = Boton(barra, "ZoomTo100", "Ver al 100%", QStyle::SP_CustomBase, "100%");
    NivelFAnteriorBtn =
        Boton(barra, "NivelFAnteriorBtn", "Disminuir Zoom", QStyle::SP_CustomBase, "-");
    NivelFSiguienteBtn =
        Boton(barra, "NivelFSiguienteBtn", "Aumentar Zoom", QStyle::SP_CustomBase, "+");
    ImprimirBtn =
        Boton(barra, "ImprimirBtn", "Imprimir Informe", QStyle::SP_DialogSaveButton, "Imprimir");
    DescripcionBtn =
        Boton(barra, "DescripcionBtn", "Descripción del Informe", QStyle::SP_MessageBoxInformation);
    GuardarBtn = Boton(barra, "GuardarBtn", "Guardar Informe en formato Texto (RTF)",
                       QStyle::SP_CustomBase, "RTF");
    SpeedButton1 = Boton(barra, "SpeedButton1", "Guardar Informe en formato Excel (XLS)",
                         QStyle::SP_CustomBase, "XLS");
    SpeedButton2 = Boton(barra, "SpeedButton2", "Guardar Informe en formato ASCII (TXT)",
                         QStyle::SP_CustomBase, "TXT");
    GuardarPdfBtn = Boton(barra, "GuardarPdfBtn", "Guardar Informe en formato PDF",
                          QStyle::SP_CustomBase, "PDF");
    for (QToolButton* b :
         {UnaPaginaBtn, PaginaCompletaBtn, ZoomTo100, NivelFAnteriorBtn, NivelFSiguienteBtn,
          ImprimirBtn, DescripcionBtn, GuardarBtn, SpeedButton1, SpeedButton2, GuardarPdfBtn})
        fila->addWidget(b);
    auto* etiqueta = new QLabel(QStringLiteral("Iniciar en pág."), barra);
    ECuenta = new QLineEdit(QStringLiteral("1"), barra);
    ECuenta->setObjectName(QStringLiteral("ECuenta"));
    ECuenta->setMaxLength(10);
    ECuenta->setFixedWidth(60);
    etiqueta->setBuddy(ECuenta);
    SpeedButton3 =
        Boton(barra, "SpeedButton3", "Vuelve a cargarse el informe con la nueva numeración",
              QStyle::SP_BrowserReload);
    fila->addSpacing(12);
    fila->addWidget(etiqueta);
    fila->addWidget(ECuenta);
    fila->addWidget(SpeedButton3);
    fila->addStretch(1);
    FrameSalir1 = new TFrameSalir(barra);
    fila->addWidget(FrameSalir1);
    root->addWidget(barra);

    Previsualizacion = new TVistaInforme(this);
    Previsualizacion->setObjectName(QStringLiteral("Previsualizacion"));
    // The stretch gives the view all the height that the toolbar and the status bar leave.
    root->addWidget(Previsualizacion, 1);

    PanelEstado = new QStatusBar(this);
    PanelEstado->setSizeGripEnabled(false);
    PanelPagina = new QLabel(PanelEstado);
    PanelPagina->setMinimumWidth(150);
    PanelTitulo = new QLabel(PanelEstado);
    PanelTitulo->setMinimumWidth(50);
    PanelEstado->addWidget(PanelPagina);
    PanelEstado->addWidget(PanelTitulo, 1);
    root->addWidget(PanelEstado);

    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::PrimeroBtnClick);
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::AnteriorBtnClick);
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::SiguienteBtnClick);
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::UltimoBtnClick);
    connect(UnaPaginaBtn, &QToolButton::clicked, this, &TFichaPrevisualizacion::UnaPaginaBtnClick);
    connect(PaginaCompletaBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::PaginaCompletaBtnClick);
    connect(ZoomTo100, &QToolButton::clicked, this, &TFichaPrevisualizacion::ZoomTo100Click);
    connect(NivelFAnteriorBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::NivelFAnteriorBtnClick);
    connect(NivelFSiguienteBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::NivelFSiguienteBtnClick);
    connect(ImprimirBtn, &QToolButton::clicked, this, &TFichaPrevisualizacion::ImprimirBtnClick);
    connect(DescripcionBtn, &QToolButton::clicked, this,
            &TFichaPrevisualizacion::DescripcionBtnClick);
    // The numbers 1 to 4 pick the entry in GuardarBtnClick's format table, so both must keep the
    // same order.
    connect(GuardarBtn, &QToolButton::clicked, this, [this] { GuardarBtnClick(1); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { GuardarBtnClick(2); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { GuardarBtnClick(3); });
    connect(GuardarPdfBtn, &QToolButton::clicked, this, [this] { GuardarBtnClick(4); });
    connect(SpeedButton3, &QToolButton::clicked, this, &TFichaPrevisualizacion::SpeedButton3Click);
    // Enter in the page box does the same as the reload button.
    connect(ECuenta, &QLineEdit::returnPressed, this, &TFichaPrevisualizacion::SpeedButton3Click);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
}

void TFichaPrevisualizacion::Muestra(Report& informe) {
    // Only the first report shown resets the numbering; a later call on the same window keeps what
    // the user typed.
    if (informe_ == nullptr) {
        // A new preview numbers its pages from 1.
        informe.PrimeraPagina = 1;
        if (FijaPrimeraPagina) FijaPrimeraPagina(1);
        ECuenta->setText(QStringLiteral("1"));
    }
    informe_ = &informe;
    // Pages are generated before the window is shown, so it opens with its first page drawn.
    Genera();
    PanelTitulo->setText(informe.ReportTitle);
    if (!isVisible()) {
        // Gives the window the screen's size before it is maximized.
        const QScreen* s = screen();
        if (s) resize(s->availableGeometry().size());
        showMaximized();
    }
    // In front of the window it was opened from, never behind it.
    raise();
    activateWindow();
    // Done once; showing another report in this window must not restore a cursor it did not set.
    if (relojDeArena_) {
        relojDeArena_ = false;
        QApplication::restoreOverrideCursor();
    }
}

TFichaPrevisualizacion::~TFichaPrevisualizacion() {
    // A window closed before it showed a report leaves no hourglass behind.
    if (relojDeArena_) QApplication::restoreOverrideCursor();
}

void TFichaPrevisualizacion::Previsualiza(Report& informe) {
    // Modal: the window whose data the report draws cannot close (and close its datasets)
    // while the preview still shows it.
    setWindowModality(Qt::ApplicationModal);
    // The window can be deleted while Muestra runs; this pointer then becomes null, where `this`
    // would dangle.
    QPointer<TFichaPrevisualizacion> self(this);
    QEventLoop loop;
    // Two ways out of the loop: finished when the user closes the window, destroyed when it is
    // deleted without being closed, for instance along with its parent.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    Muestra(informe);
    // If the window is already gone or hidden, nothing would end the loop, so it is not started.
    // No member may be used after this line.
    if (self && isVisible()) loop.exec();
}

void TFichaPrevisualizacion::Genera() {
    // Set to 0 first, so that the count does not keep the old pages if Generate throws.
    contadorPaginas_ = 0;
    if (!informe_) return;
    contadorPaginas_ = informe_->Generate();
    // This also takes the view back to page 1, so the status text must be refreshed after it.
    Previsualizacion->SetReport(informe_);
    RefrescaEstado();
}

void TFichaPrevisualizacion::RefrescaEstado() {
    // The view does not announce page changes, so each handler that moves the page calls this.
    // Page 2 of 7 reads " Página 2/7".
    PanelPagina->setText(QStringLiteral(" Página ") +
                         QString::number(Previsualizacion->PageNumber()) + "/" +
                         QString::number(contadorPaginas_));
}

void TFichaPrevisualizacion::PrimeroBtnClick() {
    Previsualizacion->SetPageNumber(1);
    RefrescaEstado();
}

void TFichaPrevisualizacion::AnteriorBtnClick() {
    // On page 1 this asks for page 0, which the view turns back into 1.
    Previsualizacion->SetPageNumber(Previsualizacion->PageNumber() - 1);
    RefrescaEstado();
}

void TFichaPrevisualizacion::SiguienteBtnClick() {
    Previsualizacion->SetPageNumber(Previsualizacion->PageNumber() + 1);
    RefrescaEstado();
}

void TFichaPrevisualizacion::UltimoBtnClick() {
    // Without pages this asks for 0, and the view stays on 1.
    Previsualizacion->SetPageNumber(contadorPaginas_);
    RefrescaEstado();
}

void TFichaPrevisualizacion::UnaPaginaBtnClick() {
    Previsualizacion->ZoomToFit();
}
void TFichaPrevisualizacion::PaginaCompletaBtnClick() {
    // Fits the page's width, as the button's hint says; the whole page is UnaPaginaBtnClick's job.
    Previsualizacion->ZoomToWidth();
}
void TFichaPrevisualizacion::ZoomTo100Click() {
    Previsualizacion->SetZoom(100);
}
void TFichaPrevisualizacion::NivelFAnteriorBtnClick() {
    // Steps of ten points from the current zoom, so a fitted 53% goes to 43%. The view stops it at
    // 10%.
    Previsualizacion->SetZoom(Previsualizacion->Zoom() - 10);
}
void TFichaPrevisualizacion::NivelFSiguienteBtnClick() {
    Previsualizacion->SetZoom(Previsualizacion->Zoom() + 10);
}

void TFichaPrevisualizacion::ImprimirBtnClick() {
    // With no pages there is no range to offer, and the dialog is not opened.
    if (!informe_ || informe_->PageCount() == 0) return;
    QPrinter impresora(QPrinter::HighResolution);
    // Places the origin at the corner of the paper instead of at the printer's margins.
    impresora.setFullPage(true);
    impresora.setDocName(informe_->ReportTitle);
    impresora.setPageOrientation(informe_->Orientation);
    // The dialog starts with the whole report as its page range.
    impresora.setFromTo(1, informe_->PageCount());
    QPrintDialog dialogo(&impresora, this);
    // Only a confirmed set-up prints.
    if (EjecutaDialogoImpresion(dialogo, impresora) != QDialog::Accepted) return;
    informe_->Print(impresora);
}

void TFichaPrevisualizacion::DescripcionBtnClick() {
    // A report without a description has nothing to show.
    if (!informe_ || informe_->Description.isEmpty()) return;
    // Only the first line of the description is shown.
    MuestraMensaje(informe_->Description.front(), windowTitle(), IDI_INFORMATION);
}

void TFichaPrevisualizacion::GuardarBtnClick(int tag) {
    if (!informe_) return;
    struct Formato {
        const char* ext;
        const char* descripcion;
        report::ExportFormat filtro;
    };
    static const Formato formatos[] = {
        {"rtf", "Texto enriquecido", report::ExportFormat::Rtf},
        {"xls", "Excel", report::ExportFormat::Xls},
        {"txt", "ASCII", report::ExportFormat::Txt},
        {"pdf", "PDF", report::ExportFormat::Pdf},
    };
    // A tag outside 1 to 4 is saved as RTF, so the table is never read out of bounds.
    const Formato& f = tag >= 1 && tag <= 4 ? formatos[tag - 1] : formatos[0];
    const QString ext = QString::fromLatin1(f.ext);

    QFileDialog GuardarInforme(this);
    GuardarInforme.setAcceptMode(QFileDialog::AcceptSave);
    GuardarInforme.setFileMode(QFileDialog::AnyFile);
    // With this option off, the dialog asks before an existing file is replaced.
    GuardarInforme.setOption(QFileDialog::DontConfirmOverwrite, false);
    GuardarInforme.setDefaultSuffix(ext);
    GuardarInforme.setNameFilter(QString::fromUtf8(f.descripcion) + " (*." + ext + ")");
    // Without a usable description the box just shows the pattern, such as "*.pdf".
    NombrePropuesto = "*." + ext;
    if (!informe_->Description.isEmpty() && !informe_->Description.front().trimmed().isEmpty()) {
        // A title is a file name here, never a path: separators would leave the folder.
        QString nombre = informe_->Description.front().trimmed();
        // "Altas/Bajas" saved as PDF is proposed as "Altas-Bajas.pdf".
        nombre.replace('/', '-').replace('\\', '-');
        NombrePropuesto = nombre + "." + ext;
    }
    GuardarInforme.selectFile(NombrePropuesto);
    const QString fichero = EjecutaDialogoGuardar(GuardarInforme);
    if (fichero.isEmpty()) return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = report::Export(*informe_, f.filtro, fichero, &error);
    // The normal cursor returns before the message box or the opened document appears.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        MuestraMensaje(QStringLiteral("No se ha podido guardar el informe en ") + fichero +
                           (error.isEmpty() ? QString() : "\n" + error),
                       QStringLiteral("VALMO. Error"), IDI_ERROR);
        return;
    }
    // Reached only after a successful export, so a failed one opens nothing.
    AbreDocumento(fichero);
}

void TFichaPrevisualizacion::SpeedButton3Click() {
    if (!informe_) return;
    // This comes before the number is checked, so a wrong entry also leaves the preview on page 1.
    if (Previsualizacion->PageNumber() != 1) PrimeroBtnClick();
    bool ok = false;
    const int primera = ECuenta->text().trimmed().toInt(&ok);
    // The conversion's own error reaches the application's handler; nothing is regenerated.
    if (!ok)
        throw data::EConvertError("'" + ECuenta->text().toStdString() +
                                  "' is not a valid integer value");
    // The new number must be in the report, and passed to FijaPrimeraPagina if one is set, before
    // Genera lays the pages out again.
    informe_->PrimeraPagina = primera;
    if (FijaPrimeraPagina) FijaPrimeraPagina(primera);
    Genera();
}

void PrevisualizaInforme(Report& informe, QWidget* parent) {
    // Without an owner given, the window the user is in owns the preview, so it stacks
    // above it.
    if (!parent) parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    // Not deleted here: the window frees itself when it closes.
    auto* ficha = new TFichaPrevisualizacion(parent);
    // Returns once the preview is closed, so a report held by the caller lives long enough.
    ficha->Previsualiza(informe);
}

} // namespace valmo
