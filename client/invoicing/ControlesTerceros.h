#pragma once
// Building blocks of the party windows: a radio group bound to a one-letter field, the
// account picker as the party windows use it, labelled data-bound edits and the list
// reports of the four kinds.

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <vector>

#ifndef Q_MOC_RUN
#include "client/data/DBControls.h"
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#endif

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace valmo {

// Radio buttons that store their item's value in the field.
class DBRadioGroup : public QGroupBox, public data::FieldLink {
    Q_OBJECT
public:
    DBRadioGroup(const QString& titulo, const std::vector<std::pair<QString, QString>>& items,
                 QWidget* parent = nullptr, int columnas = 0);
    QRadioButton* boton(int i) const { return botones_[i]; }
    int count() const { return int(botones_.size()); }
    // The index checked (-1 when none).
    int itemIndex() const;
    // Checks item i as the user would (writes the field).
    void elige(int i);
    void setCaption(int i, const QString& texto);
    std::function<void()> OnClick;

protected:
    void refresh() override;

private:
    std::vector<QRadioButton*> botones_;
    std::vector<QString> valores_;
    QButtonGroup* grupo_;
};

// A grid column edited through a drop-down list of values, into which a value not in
// the list may still be typed (the window checks it when the column is left).
class DelegadoLista : public QStyledItemDelegate {
public:
    DelegadoLista(QStringList valores, QObject* parent)
        : QStyledItemDelegate(parent), valores_(std::move(valores)) {}
    const QStringList& valores() const { return valores_; }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    QStringList valores_;
};

// Shows the account picker (with its tree rebuilt when `recargar`) and returns its
// CuentaSeleccionada. Tests replace the picker.
QString EligeCuentaPGC(bool recargar);
inline std::function<QString(bool recargar)> SustitutoPickerPGC;

// A label and a data-bound edit in a grid cell pair.
data::DBEdit* EditCampo(QGridLayout* g, int fila, int col, const QString& etiqueta,
                        data::ClientDataSet& ds, const char* campo, bool soloLectura = false);
// Every data-bound edit under `w` takes its field's width as maximum length.
void AjustaLongitudes(QWidget* w);

// A party list report: title, the company's name, page number, date and time, and one
// line per party in the columns given (title, field, width in mm).
class TFichaInformeListaTerceros {
public:
    struct Columna {
        QString titulo;
        const char* campo;
        double ancho;
    };
    TFichaInformeListaTerceros(data::ClientDataSet& ds, const QString& titulo,
                               const std::vector<Columna>& columnas);
    report::Report Informe;

private:
    std::unique_ptr<report::ClientDataSetSource> fuente_;
};

class TFichaInformeListaClientes : public TFichaInformeListaTerceros {
public:
    TFichaInformeListaClientes();
};
class TFichaInformeListadoDeudores : public TFichaInformeListaTerceros {
public:
    TFichaInformeListadoDeudores();
};
class TFichaInformeListadoProveedores : public TFichaInformeListaTerceros {
public:
    TFichaInformeListadoProveedores();
};
class TFichaInformeListadoAcreedores : public TFichaInformeListaTerceros {
public:
    TFichaInformeListadoAcreedores();
};

// Supplier balances per tax number and company.
class TFichaInformeSaldoProveedores {
public:
    explicit TFichaInformeSaldoProveedores(const QString& ejercicio);
    QString EjercicioInforme;
    report::Report Informe;

private:
    std::unique_ptr<report::ClientDataSetSource> fuente_;
};

// How the party windows show a report (tests replace it; default: the preview).
inline std::function<void(report::Report&)> MuestraInformeTerceros;
void MuestraInforme(report::Report& r);

} // namespace valmo
