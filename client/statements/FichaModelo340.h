#pragma once
// Model 340: the selection of the period's invoices, their grid, the renumbering of the
// received ones and the file of the return.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/statements/Modelo340Fichero.h"
#endif

#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace valmo {

namespace data {
class ClientDataSet;
class DBGrid;
} // namespace data

class TFrameBtnAceptar;
class TFrameSalir;

// The column help of the grid by column position; empty past the last.
QString AyudaColumna340(int columna);

// The rows of M340CDS as the file writer takes them (edits included).
std::vector<statements::Fila340> FilasModelo340(data::ClientDataSet& ds);

class TFichaModelo340 : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaModelo340(QWidget* parent = nullptr);

    QLabel* DBText4;
    QLabel* DBText5;
    QLineEdit* ETlf;
    QLineEdit* EContacto;
    QRadioButton* RBDVD;
    QRadioButton* RBTelematica;
    QCheckBox* CBComplementaria;
    QCheckBox* CBSustitutiva;
    QLineEdit* EDeclaracion;
    QComboBox* CBPeriodo;
    QLineEdit* FechaIEdit;
    QLineEdit* FechaFEdit;
    QLineEdit* ESecuencia;
    QListWidget* ListaCanalCheck;
    QToolButton* SeleccionarTodoBtn;
    QToolButton* BorrarTodosBtn;
    QPushButton* FrameBtnAceptar1; // "&Aplicar"
    QToolButton* GenerarBtn;
    TFrameSalir* FrameSalir1;
    data::DBGrid* DBGrid;
    QLabel* DBText1;
    QLabel* DBText2;
    QLabel* DBText3;
    QPushButton* BitBtnWithColor1;
    QLineEdit* EContador;
    QPushButton* BtnAceptar;

    // The file's path chosen in "Guardar el archivo" (tests replace it; empty: cancelled).
    static inline std::function<QString(QWidget*, const QString& propuesto)> DialogoSalvar;

    void FormShow();
    void SeleccionarTodoBtnClick();
    void BorrarTodosBtnClick();
    void CBPeriodoChange();
    void EDeclaracionExit();
    void FrameBtnAceptar1BtnAceptarClick();
    void DBGridTitleClick(int columna);
    void BitBtnWithColor1Click();
    void BtnAceptarClick();
    void BtnGenerarClick();

    // The totals of the last generation.
    statements::Totales340 Totales;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void muestraFila();
    bool mostrada_ = false;
};

} // namespace valmo
