#pragma once
// The company master: identity and address, logo, VAT and transfer-tax types, fiscal
// years, cost centres, channels, withholding types, invoicing and e-mail settings and the
// automatic backup, saved together in one server transaction.

#include "client/ui/MiForm.h"

#include <QString>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QCheckBox;

namespace valmo {

namespace data {
class ClientDataSet;
class DBEdit;
class DBGrid;
} // namespace data

class TFrameActDes;
class TFrameCursores;
class TFrameMasMenos;
class TFrameSalir;

class TFichaEmpresa : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaEmpresa(QWidget* parent = nullptr);
    // Closing asks before unsaved changes are lost.
    void done(int r) override;
    ~TFichaEmpresa() override;

    // Opening: the chart of 2008 and later, the datasets, the stored settings.
    void FormShow();

    QTabWidget* Paginas;
    QTabWidget* PaginasConfiguracion;

    // Company page.
    data::DBEdit* CIFEdit;
    data::DBEdit* NombreAbreviadoEdit;
    data::DBEdit* DireccionEdit;
    QLabel* Logo;
    QPushButton* CargarLogoBtn;
    QPushButton* DatosRepresentanteBtn;
    // Pages of the company's types.
    data::DBGrid* IVAGrid;
    data::DBEdit* IVADescripcionEdit;
    data::DBGrid* EjercicioGrid;
    data::DBEdit* EjercicioDescripcionEdit;
    data::DBEdit* FechaAperturaEdit;
    data::DBEdit* FechaCierreEdit;
    data::DBGrid* CentroGrid;
    data::DBEdit* CentroTituloEdit;
    data::DBGrid* CanalGrid;
    data::DBGrid* IRPFGrid;
    data::DBEdit* IRPFValorEdit;
    data::DBEdit* IRPFCuentaEdit;
    QToolButton* IRPFCuentaBtn;
    // Configuration.
    data::DBEdit* PlantillaFacturaEdit;
    QPushButton* PlantillaFacturaBtn;
    data::DBEdit* WebIPCEdit;
    QPushButton* WebIPCBtn;
    QPushButton* CopiaAhoraBtn;
    data::DBEdit* SMTPHostEdit;
    data::DBEdit* SMTPUsuarioEdit;
    QLineEdit* SMTPClaveEdit;
    QPushButton* PlantillaHTMLBtn;
    QPushButton* LogoHTMLBtn;
    QPushButton* PrevisualizarBtn;
    QPushButton* EMailPruebaBtn;
    QTextBrowser* Navegador;

    TFrameActDes* FrameActDes;
    TFrameSalir* FrameSalir;

    // Handlers.
    void PaginaCambiada(int pagina);
    void NuevoIVAClick();
    void BorraIVAClick();
    void NuevoEjercicioClick();
    void NuevoCentroClick();
    void BorraCentroClick();
    void NuevoIRPFClick();
    void BorraIRPFClick();
    void FechaClick(bool apertura);
    void CuentaIRPFClick();
    void VaciarCampo(QWidget* control);
    void CargarLogoClick();
    void DatosRepresentanteClick();
    void PlantillaFacturaClick();
    void WebIPCClick();
    void CopiaAhoraClick();
    void ClaveSalida();
    void PlantillaHTMLClick();
    void LogoHTMLClick();
    void PrevisualizarClick();
    void EMailPruebaClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();

    // Seams for headless runs. The open dialog: title, folder, filter, initial name.
    static std::function<QString(QWidget*, const QString& titulo, const QString& carpeta,
                                 const QString& filtro, const QString& inicial)>
        PideFichero;
    // Opens an address in the system's browser.
    static std::function<void(const QString&)> AbreDireccion;
    // The rich-text editor of the representative's details.
    static std::function<void(QWidget*, data::ClientDataSet&, const char* campo)> EditaTexto;
    // Trusted CA file for the test message; empty: the system's store.
    static std::string FicheroCA;
    // The largest logo a save can carry (bytes of the stored bitmap).
    static qint64 TamanoMaximoLogo;

private:
    void construye();
    void muestraLogo();
    void muestraPlantilla();
    QString carpetaDocumentos() const;
    QString pideFichero(const QString& titulo, const QString& filtro, const QString& inicial);
    void postEmpresa();
};

// The price-index page as an address the browser may open: "http://" + the stored text
// (kept as it is when it already names http or https); empty when it is not a web address.
QString DireccionWebIPC(const QString& web);

} // namespace valmo
