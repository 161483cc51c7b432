#pragma once
// The budget lists: templates (TFichaListaPresupuestos), budgets (TFichaPresupuestos) and
// the budget creation window (TFichaGenerarPresup), with the keys their grids ignore.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "shared/Value.h"
#endif

#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace valmo {

namespace data {
class DBGrid;
class DBEdit;
} // namespace data
class TFrameSalir;
class TFrameCursores;
class TFrameMasModMenos;
class TFrameBtnAceptarCancelar;

// Rows are never added or removed from these grids: Insert and Ctrl+Delete are ignored,
// Down on the last row too, and Tab on the last row in column `columnaTab`.
void InstalaTeclasGrid(data::DBGrid* grid, int columnaTab);

class TFichaListaPresupuestos : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaPresupuestos(QWidget* parent = nullptr);
    QLabel* EmpresaLabel;
    data::DBGrid* Grid;
    TFrameMasModMenos* FrameMasModMenos1;
    QToolButton* GuardarBtn;
    TFrameCursores* FrameCursores1;
    TFrameSalir* FrameSalir1;

    void NuevoClick();
    void EliminarClick();
    void ModificarClick();
    void GuardarClick();

    // The new-template dialog and the editor (tests replace them).
    static inline std::function<void(QWidget*)> AbreNuevaPlantilla;
    static inline std::function<void(QWidget*)> AbreEditor;

protected:
    void closeEvent(QCloseEvent* e) override;
};

class TFichaPresupuestos : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPresupuestos(QWidget* parent = nullptr);
    QLabel* EmpresaLabel;
    data::DBGrid* Grid;
    TFrameMasModMenos* FrameMasModMenos1;
    QToolButton *CalcularBtn, *PlantillaBtn;
    TFrameCursores* FrameCursores1;
    TFrameSalir* FrameSalir1;
    bool Creando = false;

    void NuevoClick();
    void ModificarClick();
    void EliminarClick();
    void CalcularClick();
    void PasaAPlantillaClick();

    // The template chooser, the creation window and the calculation (tests replace them).
    static inline std::function<void(QWidget*)> AbreEleccion;
    static inline std::function<void(QWidget*)> AbreModificacion;
    static inline std::function<void(QWidget*)> AbreCalculo;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool centrosAbiertos_ = true;
};

class TFichaGenerarPresup : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaGenerarPresup(QWidget* parent = nullptr);
    ~TFichaGenerarPresup() override;
    QLabel* Titulo;
    data::DBEdit *NombreEdit, *DescripcionEdit, *PlantillaEdit;
    QPushButton* EstructuraBtn;
    QLineEdit *FechaInicioEdit, *FechaFinEdit;
    QToolButton *CalInicioBtn, *CalFinBtn;
    QListWidget *CanalesList, *CentrosList;
    QPushButton *MarcarCanalesBtn, *DesmarcarCanalesBtn, *MarcarCentrosBtn, *DesmarcarCentrosBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    // A new budget (the row made by the template chooser) rather than a change.
    bool Creando = false;

    void FormShow();
    void OKClick();
    void CancelClick();
    void EstructuraClick();
    void CalendarioClick(bool inicio);
    // The lists as stored: checked channels' texts and checked centres' keys.
    QString ListaCanales() const;
    QString ListaCentros() const;

    // The editor (tests replace it).
    static inline std::function<void(QWidget*)> AbreEditor;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Closed from its frame, the window cancels.
    void closeEvent(QCloseEvent* e) override;

private:
    Value clave_; // the budget this window was opened on
    bool calculaba_ = true;
    bool mostrado_ = false;
};

} // namespace valmo
