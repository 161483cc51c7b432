/*
 * Declares the window that shows and edits a rental unit, with grids for its reforms and demands.
 * Its controls and click handlers are public, so code outside the class can reach them directly.
 * Tasks that belong to other modules go through std::function hooks in static storage, which keeps
 * their headers out of this one. An empty std::function throws when called, so a hook must be
 * filled or tested before use.
 */
#pragma once
// The rental unit window (TFichaFincaInmobiliaria): the company's rental stock, thin over
// the rental store and the unit operations (OperacionesFinca.h).

#include "client/ui/MiForm.h"
#include "shared/Value.h"

#include <functional>

class QDialog;
class QTabWidget;
class QToolButton;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
class DBMemo;
class DBCheckBox;
class DBLookupComboBox;
} // namespace data

class TFrameCursores;
class TFrameActDes;
class TFrameMasMenos;
class TFrameSalir;

class TFichaFincaInmobiliaria : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFincaInmobiliaria(QWidget* parent = nullptr);
    ~TFichaFincaInmobiliaria() override;

    // What other modules fill: cadastral data, price-index history, the unit reports, the
    // reform catalogue (true when confirmed), the registries and construction types.
    struct Ganchos {
        std::function<void(QWidget*)> DatosCatastrales, HistoricoIPC, Informes, Registro,
            TiposConstruccion;
        std::function<bool(QWidget*)> EligeReformas;
    };
    // Hands out a reference to one static set, so what a module stores in it serves each window
    // opened later.
    static Ganchos& ganchos();
    // Like PideDatoFn below, this is one variable for the whole class, and inline lets it be
    // defined here without a source file.
    static inline std::function<int(QDialog&)> EjecutaDialogo;
    static inline std::function<bool(const QString&, const QString&, QString&)> PideDatoFn;

    data::DBEdit* IdEdit;
    data::DBLookupComboBox* TipoConstruccionLookup;
    data::DBEdit* EstadoEdit;
    data::DBEdit* TipoFincaEdit;
    data::DBEdit* FAltaEdit;
    QTabWidget* Paginas;
    data::DBLookupComboBox* IVALookup;
    data::DBEdit* BaseImponibleEdit;
    data::DBLookupComboBox* PropietarioLookup;
    data::DBGrid* ReformasGrid;
    data::DBGrid* DemandasGrid;
    data::DBGrid* DBGrid2;
    TFrameCursores* FrameCursores1;
    TFrameMasMenos* FrameMasMenos1; // reforms
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;
    QToolButton* NuevaFincaBtn;
    QToolButton* EliminarAsientoBtn;
    QToolButton* IrABtn;
    QToolButton* ComponerBtn;

    void FormShow();
    void ElementoIndividualNoEditChange();
    void NuevaFincaBtnClick();
    bool GuardarCambiosBtnClick();
    void DeshacerClick();
    void IrABtnClick();
    void EliminarAsientoBtnClick();
    void FrameMasMenos1NuevoBtnClick();
    void FrameMasMenos1SpeedButton1Click();
    void ComponerBtnClick();
    void PropietarioBtnClick();
    void TipoConstrBtnClick();
    void DBGrid2DblClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Only declared here, so the class can change without recompiling the users of this header;
    // the pointer is all they need.
    class Enlace;
    Enlace* enlace_ = nullptr;
    Value mostrada_;
    bool cerrado_ = false;
};

} // namespace valmo
