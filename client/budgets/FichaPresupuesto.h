#pragma once
// The budget tree editor TFichaPresupuesto (headings of a template or of a budget, saved
// by rewriting every row of the structure) and its dialogs: the account chooser
// TFichaElegirCuenta, the new-template dialog TFpresupuestoNuevo and the template chooser
// TFelegirplantilla.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "shared/Value.h"
#endif

#include <QString>
#include <QTreeWidget>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameSalir;
class TFrameCursores;
class TFrameBtnAceptarCancelar;

// Node kinds: bit 4 may hold children, 2 may be deleted and dragged, 8 is an account.
enum TipoNodo { NodoRaiz = 0, NodoSuperior = 4, NodoGrupo = 7, NodoCuenta = 10 };

class TFichaPresupuesto;

// The tree with the editor's drag and drop and auto-scroll.
class TArbolPresupuesto : public QTreeWidget {
    Q_OBJECT
public:
    explicit TArbolPresupuesto(TFichaPresupuesto* editor);

protected:
    void startDrag(Qt::DropActions acciones) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    // Whether a point of the viewport lies on the indent area of its item.
    bool enSangria(QTreeWidgetItem* item, const QPoint& p) const;
    TFichaPresupuesto* editor_;
};

class TFichaPresupuesto : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPresupuesto(QWidget* parent = nullptr);
    ~TFichaPresupuesto() override;

    TArbolPresupuesto* Arbol;
    QToolButton *NuevaSubCtaBtn, *PGCBtn, *EliminarSubCtaBtn, *AplicarCambiosBtn, *ExpandirArbolPGC,
        *ContraerArbolBnt, *Fuentes;
    TFrameSalir* FrameSalir1;
    QMenu *MenuOpciones, *Popup;
    QAction *NuevaSubcuenta, *EliminarSubcuenta, *GuardarCambios, *Salir;
    QAction *PopNuevo, *PopCuenta, *PopEliminar, *PopRenombrar, *PopExpandir, *PopContraer;
    QTimer* TimerScroll;

    // The template the new-template dialog created (null otherwise): abandoned without a
    // save attempt, it is deleted when the editor closes.
    Value PlantillaNueva;

    // ---- commands
    void NuevoGrupoClick();
    void AnadirCuentaClick();
    void EliminarClick();
    void RenombrarClick();
    // Saves the tree by rewriting the structure; false when nothing was stored.
    bool GuardarClick();
    void ExpandirTodoClick();
    void ContraerTodoClick();
    void FuentesClick();
    // Enabling of the toolbar buttons and menu items for the selected node.
    void ActualizaBotones();

    // ---- the tree
    static int Tipo(const QTreeWidgetItem* n);
    QTreeWidgetItem* Raiz() const;
    int CuentaNodos() const;
    // Loads the structure from the store's active rows.
    void CargaArbol();
    // Whether there is unsaved work.
    bool HayCambios() const;

    // ---- drag and drop
    enum class Arrastre { Ninguno, Cuenta, Grupo };
    Arrastre ArrastreDe(const QTreeWidgetItem* n) const;
    // Whether `n` may be dropped on `destino` (on its indent area: before it, as sibling).
    bool AceptaSoltar(QTreeWidgetItem* n, QTreeWidgetItem* destino, bool sangria) const;
    // Moves `n`; false when refused.
    bool Suelta(QTreeWidgetItem* n, QTreeWidgetItem* destino, bool sangria);
    // Auto-scroll for a pointer at height y of the tree's viewport (-1: drag ended).
    void AutoScroll(int y);
    int DireccionScroll = 0; // -1 up, 1 down, 0 none

    // The account chooser (tests replace it): code and description, false on cancel.
    static inline std::function<bool(QWidget*, QString&, QString&)> EligeCuenta;
    // Font dialog (tests replace it).
    static inline std::function<bool(QWidget*, QFont&)> EligeFuente;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void marcaCambio() { cambios_ = true; }
    QTreeWidgetItem* nuevoNodo(QTreeWidgetItem* padre, const QString& texto, int tipo);
    bool plantillas_ = false;
    int nodosGuardados_ = 0;
    bool cambios_ = false;
    bool guardadoIntentado_ = false;
    bool mostrado_ = false;
    bool cerrando_ = false;
    friend class TArbolPresupuesto;
};

class TFichaElegirCuenta : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaElegirCuenta(QWidget* parent = nullptr);
    QLineEdit *EpigrafeEdit, *CuentaEdit, *DescripcionEdit;
    QPushButton* VerPGCBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    void VerPGCClick();
    void Refresca();

protected:
    void showEvent(QShowEvent* e) override;
};

class TFpresupuestoNuevo : public TMiForm {
    Q_OBJECT
public:
    explicit TFpresupuestoNuevo(QWidget* parent = nullptr);
    QLineEdit* NombreEdit;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    void OKClick();
    // The editor's opening (tests replace it).
    static inline std::function<void(QWidget*, const Value& nueva)> AbreEditor;
};

class TFelegirplantilla : public TMiForm {
    Q_OBJECT
public:
    explicit TFelegirplantilla(QWidget* parent = nullptr);
    data::DBGrid* Grid;
    TFrameCursores* FrameCursores1;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    void OKClick();
    // The creation window's opening on the new budget (tests replace it).
    static inline std::function<void(QWidget*)> AbreCreacion;

protected:
    void done(int r) override;
};

// Opens the editor on what the store's state names (template or budget).
void AbreEditorPresupuesto(QWidget* parent, const Value& plantillaNueva = {});

} // namespace valmo
