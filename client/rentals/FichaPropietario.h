#pragma once
// The owners of rental units (TFichaPropietario), which is also the owner picker: its
// caller takes the owner on which the rental store's PropietarioCDS stands when it closes.

#include "client/ui/MiForm.h"

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
class DBMemo;
} // namespace data

class TFrameActDes;
class TFrameCursores;
class TFrameMasMenos;
class TFrameSalir;

class TFichaPropietario : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPropietario(QWidget* parent = nullptr);
    // Closing asks before unsaved changes are lost; the owners stay open for the caller.
    void done(int r) override;

    data::DBEdit* IdEdit;
    data::DBEdit* NombreEdit;
    data::DBEdit* DomicilioEdit;
    data::DBEdit* CIFEdit;
    data::DBEdit* TelefonoEdit;
    data::DBMemo* ObservacionesMemo;
    data::DBGrid* PropietarioGrid;
    TFrameCursores* FrameCursores1;
    TFrameMasMenos* FrameMasMenos1;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void PrimerPropietarioBtnClick();
    void PropietarioAnteriorBtnClick();
    void SiguientePropietarioBtnClick();
    void UltimoPropietarioBtnClick();
    void AnniadirPropietarioBtnClick();
    void EliminarPropietarioBtnClick();
    void AplicarBtnClick();
    void DeshacerBtnClick();
    void SalirBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
