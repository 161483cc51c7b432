#pragma once
// The rich-text editor that windows open on a formatted memo field.

#include <QDialog>
#include <QWidget>
#include <functional>

class QLabel;
class QMenuBar;
class QStatusBar;
class QTextEdit;
class QToolBar;
class QFrame;

namespace valmo {

namespace data {
class Field;
}

// The ruler above the editor: tick marks and the three indent markers.
class TReglaEditor : public QWidget {
    Q_OBJECT
public:
    explicit TReglaEditor(QWidget* parent = nullptr);
    QLabel* Etiqueta; // 100 repetitions of a tab and "|"
    QLabel* FirstInd;
    QLabel* LeftInd;
    QLabel* RightInd;
    QFrame* RulerLine;

signals:
    // A marker was dropped at its new position.
    void MarcadorSoltado(QLabel* marcador, int offset);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int grab_ = 0;
};

class TFichaEditorTexto : public QDialog {
    Q_OBJECT
public:
    explicit TFichaEditorTexto(QWidget* parent = nullptr);

    QMenuBar* Menu;
    QToolBar* BarraEstandar;
    QToolBar* BarraFormato;
    QStatusBar* BarraEstado;
    TReglaEditor* Regla;
    QTextEdit* Editor;

    // Binds the editor to a memo field: `lee` gives the stored RTF when the editor
    // opens, `escribe` receives the RTF of every change.
    void Enlaza(std::function<QByteArray()> lee, std::function<void(const QByteArray&)> escribe);
    // The same on a memo field of a client dataset: edits put its dataset in edit mode.
    void Enlaza(data::Field& campo);
    void CargaRtf(const QByteArray& rtf);
    QByteArray TextoRtf() const;

    void AbrirClick();
    void GuardarComoClick();
    void ImprimirClick();
    void FuenteClick();
    void AplicaFuente(const QFont& f); // what "&Fuente..." does with the chosen font
    void NegritaClick();
    void CursivaClick();
    void SubrayadoClick();
    void VinetasClick();
    void AlineaClick(Qt::Alignment a);

    // Ruler: places the markers for the paragraph at the cursor; applies a dropped marker.
    void ColocaMarcadores();
    void SueltaMarcador(QLabel* marcador, int offset);

    // Seams for headless runs: the file and font dialogs.
    static std::function<QString(QWidget*, bool guardar)> PideFichero;
    static std::function<bool(QWidget*, QFont&)> PideFuente;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::function<QByteArray()> lee_;
    std::function<void(const QByteArray&)> escribe_;
    bool cargando_ = false;
};

} // namespace valmo
