#pragma once
// The shared search dialog of the list windows: one tab per searchable field; code
// tabs find the record whose code equals the typed number, text tabs scan for the
// first (or next) row whose field contains, or starts with, the typed text. The
// caller's dataset is left on the last record found.

#include <QDialog>
#include <QStringList>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabBar;

namespace valmo {

namespace data {
class ClientDataSet;
}

class TFrameBtnAceptarCancelar;

class TFichaBusqueda : public QDialog {
    Q_OBJECT
public:
    explicit TFichaBusqueda(QWidget* parent = nullptr);
    static TFichaBusqueda* instancia();

    // The three entry points: prepare and show modally.
    void BuscaEnLista(data::ClientDataSet& ds, const QString& codigo, const QString& nombre);
    void BuscaTercero(data::ClientDataSet& ds, const QString& codigo, const QString& nombre,
                      const QString& nif);
    void BuscaEnArray(data::ClientDataSet& ds, const QStringList& campos,
                      const QStringList& pestannas, const QStringList& etiquetas, int mascara);
    // Their preparation without showing (the entry points call exec() afterwards).
    void PreparaLista(data::ClientDataSet& ds, const QString& codigo, const QString& nombre);
    void PreparaTercero(data::ClientDataSet& ds, const QString& codigo, const QString& nombre,
                        const QString& nif);
    void PreparaArray(data::ClientDataSet& ds, const QStringList& campos,
                      const QStringList& pestannas, const QStringList& etiquetas, int mascara);

    QTabBar* TabControl1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QCheckBox* CheckBox1;
    QRadioButton* RB_Contenga;
    QRadioButton* RB_Empiece;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    void BtnAceptarClick(); // "&Buscar"
    bool EsPestannaTexto(int i) const { return (mascara_ >> i) & 1; }
    int PestannaRecordada() const { return recordada_; }
    bool Continuar() const { return continuar_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void Prepara(data::ClientDataSet& ds, const QStringList& campos, const QStringList& pestannas,
                 const QStringList& etiquetas, int mascara);
    void Acabado();
    void RefrescaPestanna();
    void CambiaPestanna(int i);
    void ReconstruyeAceleradores();
    bool BuscaTexto(const QString& texto);

    data::ClientDataSet* ds_ = nullptr;
    int mascara_ = 6;
    QStringList campos_;
    QStringList etiquetas_;
    QStringList textos_;
    QString aceleradores_;
    int recordada_ = 1;
    int actual_ = -1;
    bool continuar_ = false;
    bool cambiando_ = false;
};

} // namespace valmo
