#pragma once
// The import window: loads the accounts and journal exports of an outside program,
// previews them converted, saves the converted files and imports parties, chart and
// journal in one transaction.

#include "client/ledger/ImportacionContable.h"
#include "client/ui/MiForm.h"

#include <functional>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace valmo {

class TFichaImportar : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaImportar(QWidget* parent = nullptr);

    QComboBox* OrigenCombo;
    QTableWidget* CuentasGrid;
    QTableWidget* DiarioGrid;
    QPushButton* CargarBtn;
    QPushButton* SalvarBtn;
    QPushButton* ImportarBtn;
    QPushButton* SalirBtn;

    // The currency of the amounts: 1 euros (kept, not shown).
    int Moneda = 1;
    CargaImportacion Carga;

    void CargarBtnClick();
    void SalvarBtnClick();
    void ImportarBtnClick();
    // The import itself; true when everything was saved.
    bool ImportaDatos();

    // Headless runs: the file dialogs (empty: cancelled).
    static inline std::function<QString(const QString& titulo, const QString& filtro,
                                        const QString& nombre, bool guardar)>
        EligeArchivo;

private:
    OrigenImportacion origen() const;
    void llenaRejillas();
};

// The launcher's step in the ledger: the journal's working set of the user's channel
// open while the window shows.
void AbreImportar(QWidget* principal);

} // namespace valmo
