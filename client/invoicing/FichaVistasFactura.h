#pragma once
// Read-only views of one invoice of each kind (header, lines and totals), opened by the
// portfolio's bill windows.

#include "client/invoicing/FichaFacturacion.h"

namespace valmo {

class TFichaVisualizacionFra : public TMiForm {
    Q_OBJECT
public:
    TFichaVisualizacionFra(ClaseFactura clase, QWidget* parent);
    int IdCanal = 0;
    int IdFactura = -3;
    // False after showing when the invoice was not found (the user has been told).
    bool Encontrada = false;

    QWidget* PanelContrato;
    QLabel* EtiquetaLibre;
    data::DBGrid* LineasGrid;
    TFrameSalir* FrameSalir1;
    data::ClientDataSet& Cabecera;
    data::ClientDataSet& Lineas;

    // Looks the invoice up in its channel; false ("Factura No Existente") when absent.
    bool FormShow();
    void FormClose();
    void FacturaNoEditChange();
    void SalirBtnClick();
    int exec() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    ClaseFactura clase_;
    bool cerrada_ = false;
};

class TFichaVisualizacionFraCli : public TFichaVisualizacionFra {
    Q_OBJECT
public:
    explicit TFichaVisualizacionFraCli(QWidget* p = nullptr)
        : TFichaVisualizacionFra(ClaseFactura::Cliente, p) {}
};
class TFichaVisualizacionFraDeu : public TFichaVisualizacionFra {
    Q_OBJECT
public:
    explicit TFichaVisualizacionFraDeu(QWidget* p = nullptr)
        : TFichaVisualizacionFra(ClaseFactura::Deudor, p) {}
};
class TFichaVisualizacionFraPro : public TFichaVisualizacionFra {
    Q_OBJECT
public:
    explicit TFichaVisualizacionFraPro(QWidget* p = nullptr)
        : TFichaVisualizacionFra(ClaseFactura::Proveedor, p) {}
};
class TFichaVisualizacionFraAcr : public TFichaVisualizacionFra {
    Q_OBJECT
public:
    explicit TFichaVisualizacionFraAcr(QWidget* p = nullptr)
        : TFichaVisualizacionFra(ClaseFactura::Acreedor, p) {}
};

} // namespace valmo
