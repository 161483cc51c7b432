#pragma once
// The report preview: pages, zooms, prints, renumbers and exports the report handed to
// it. Every list and report of the client is shown here.

#include "client/ui/MiForm.h"

#include <QScrollArea>
#include <functional>

class QLabel;
class QLineEdit;
class QMenuBar;
class QPrintDialog;
class QPrinter;
class QFileDialog;
class QStatusBar;
class QToolButton;

namespace valmo {

class TFrameCursores;
class TFrameSalir;

namespace report {
class Report;
}

// The page area: one page of the report at a zoom, scrolled when larger than the view.
class TVistaInforme : public QScrollArea {
    Q_OBJECT
public:
    explicit TVistaInforme(QWidget* parent = nullptr);
    void SetReport(report::Report* r);
    int PageNumber() const { return page_; } // from 1
    void SetPageNumber(int n);
    int Zoom() const { return zoom_; } // percent
    void SetZoom(int percent);
    void ZoomToFit();
    void ZoomToWidth();
    void Refresh();

private:
    double Dpi() const;
    report::Report* report_ = nullptr;
    QLabel* canvas_;
    int page_ = 1;
    int zoom_ = 100;
};

class TFichaPrevisualizacion : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPrevisualizacion(QWidget* parent = nullptr);
    ~TFichaPrevisualizacion() override;

    // Shows `informe`, modal and in front, and returns when the window is closed; the
    // report must stay valid until then. The window frees itself on close.
    void Previsualiza(report::Report& informe);
    // The same without waiting (the window stays open on its own).
    void Muestra(report::Report& informe);

    TVistaInforme* Previsualizacion;
    QStatusBar* PanelEstado;
    QLabel* PanelPagina; // panel 0
    QLabel* PanelTitulo; // panel 1
    TFrameCursores* FrameCursores1;
    QToolButton* UnaPaginaBtn;
    QToolButton* PaginaCompletaBtn;
    QToolButton* ZoomTo100;
    QToolButton* NivelFAnteriorBtn;
    QToolButton* NivelFSiguienteBtn;
    QToolButton* ImprimirBtn;
    QToolButton* DescripcionBtn;
    QToolButton* GuardarBtn;    // tag 1: RTF
    QToolButton* SpeedButton1;  // tag 2: XLS
    QToolButton* SpeedButton2;  // tag 3: TXT
    QToolButton* GuardarPdfBtn; // tag 4: PDF
    QLineEdit* ECuenta;
    QToolButton* SpeedButton3;
    TFrameSalir* FrameSalir1;
    QMenuBar* Menu;

    int ContadorPaginas() const { return contadorPaginas_; }
    report::Report* Informe() const { return informe_; }
    // The file name the last save proposed ("*.xls", or the description's first line).
    QString NombrePropuesto;

    void PrimeroBtnClick();
    void AnteriorBtnClick();
    void SiguienteBtnClick();
    void UltimoBtnClick();
    void UnaPaginaBtnClick();
    void PaginaCompletaBtnClick();
    void ZoomTo100Click();
    void NivelFAnteriorBtnClick();
    void NivelFSiguienteBtnClick();
    void ImprimirBtnClick();
    void DescripcionBtnClick();
    void GuardarBtnClick(int tag);
    void SpeedButton3Click();

    // The session's first page number (the central data module's PrimeraPagina): the
    // preview sets it when it opens a report and when it renumbers.
    static inline std::function<void(int)> FijaPrimeraPagina;

    // Seams for headless runs: how the print and save dialogs are run, and how a saved
    // file is opened. By default: the dialogs modally, the desktop's default program.
    static std::function<int(QPrintDialog&, QPrinter&)> EjecutaDialogoImpresion;
    static std::function<QString(QFileDialog&)> EjecutaDialogoGuardar;
    static std::function<void(const QString&)> AbreDocumento;

private:
    void Genera();
    void RefrescaEstado();
    report::Report* informe_ = nullptr;
    int contadorPaginas_ = 0;
    bool relojDeArena_ = false; // the hourglass set on creation is still up
};

// What every report launcher does: a new preview window, owned by `parent` (by default
// the active window), shows `informe` and this returns when the user closes it.
void PrevisualizaInforme(report::Report& informe, QWidget* parent = nullptr);

} // namespace valmo
