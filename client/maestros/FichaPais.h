#pragma once
// The list of countries: name, code and membership of the European Union.

#include "client/ui/MiForm.h"

class QCheckBox;

namespace valmo {

namespace data {
class DBCheckBox;
class DBEdit;
class DBGrid;
} // namespace data

class TFrameActDes;
class TFrameBtnBuscar;
class TFrameBtnInforme;
class TFrameCursores;
class TFrameMasMenos;
class TFrameSalir;

class TFichaPais : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPais(QWidget* parent = nullptr);
    // Closing asks before unsaved changes are lost.
    void done(int r) override;

    void FormShow();

    data::DBGrid* Rejilla;
    data::DBEdit* NombreEdit;
    data::DBEdit* CodigoEdit;
    data::DBCheckBox* IntracomunitarioCheck;
    TFrameCursores* FrameCursores;
    TFrameMasMenos* FrameMasMenos;
    TFrameActDes* FrameActDes;
    TFrameBtnBuscar* FrameBuscar;
    TFrameBtnInforme* FrameInforme;
    TFrameSalir* FrameSalir;

    void NuevoBtnClick();
    void BorrarBtnClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void BuscarBtnClick();
};

} // namespace valmo
