#pragma once
// The main window: module buttons with their drop-down groups, the main menu, the status
// bar with its clock and scrolling notice, the link buttons and the background image.

#include <QDate>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QTimer;
class QMenu;

namespace valmo {

class ComportamientoMiForm;
class TRegistro;

// Module windows are opened through this one place: each later subsystem registers
// how to create, show (modally) and release its window under the window's class name.
using AbreVentana = std::function<void(QWidget* principal)>;
void RegistraVentanaModulo(const QString& clase, AbreVentana abre);
bool HayVentanaModulo(const QString& clase);
// Opens a registered window; false when its subsystem has not registered one yet.
bool AbreVentanaModulo(const QString& clase, QWidget* principal);

// The calendar dialog as the date fields use it: shows it with a caption, true and
// the chosen date on accept. Set by the calendar's subsystem.
inline std::function<bool(QWidget* owner, const QString& caption, QDate& fecha)>
    PideFechaCalendario;

// The application's help file: the setting "Ayuda", by default "F:\VALMO\Ayuda\AYUDA.HLP";
// set at start-up as the application's property "HelpFile".
void FijaFicheroAyuda();

// Width of the notice in status panel 4, and the notice itself (130 characters).
QString TextoAviso();
// The first character moves to the end: the text scrolls left.
QString RotaTexto(const QString& s);

class TFichaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TFichaPrincipal(QWidget* parent = nullptr);
    ~TFichaPrincipal() override;

    // ---- state
    quint8 GrupoAbierto = 255;
    bool SalirSinPreguntar = false;
    bool DecimalPendiente = false;
    int EnlaceActivo = 0;
    std::array<QString, 5> DireccionesEnlace; // links 2-6

    // ---- parts
    std::array<QLabel*, 5> Paneles{};
    QWidget* PPrincipal = nullptr;
    QLabel* ImagenFondo = nullptr;
    QLabel* ImageValmo = nullptr;
    QMap<int, QPushButton*> Botones; // module buttons by tag
    QToolButton* LBoton1 = nullptr;
    std::array<QToolButton*, 5> LBotones{}; // LBoton2 .. LBoton6
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenu* PopupMenu = nullptr;
    QMenu* PMenuFondo = nullptr;

    // ---- operations
    void MensajeBarraEstado(int indice, const QString& texto);
    QString TextoPanel(int indice) const;
    void MuestraGrupo(int grupo, bool visible);
    void ColoreaModulos(int modulo, bool seleccionado);
    void CargaEnlaces();
    QString DireccionEnlace(int n) const;
    // The whole first-show sequence; false when it stopped before the session opened.
    bool FormShow();
    // Caption shown once the session is open.
    static QString TituloBase() {
        return QString::fromUtf8("VALMO. Gestión para el Sector de la Vivienda®");
    }
    // Runs the module-button handler of a tag (1-7, 21-79 as in the window).
    void PulsaModulo(int tag);
    // Resizes the module buttons for a client width.
    void FormCanResize(int ancho);
    // Opens a module window by its class name after testing the permission.
    void AbreModulo(const QString& permiso, const QString& clase, const QString& panel);

    // Login window: the function shows it modally and returns its result; tests and the
    // program set it (default: TFichaClave).
    std::function<int(QWidget*)> MuestraLogin;
    // The calendar window's year follows the fiscal year (set by the calendar's owner).
    static inline std::function<void(int)> FijaAnioCalendario;
    // Set by the first show for start-up on a display; tests call FormShow themselves.
    bool MostrarAlEnsenar = true;

    // ---- handlers
    void B1Click();
    void GrupoClick(int grupo);
    void ImagenFondoClick();
    void EnlaceClick(int n);
    void AsignarEnlaceClick();
    void EstablecerFondoClick();
    void QuitarFondoClick();
    void FondoOriginalClick();
    void ImportarClick();
    void CambioEjercicioClick();
    void SeguridadClick();
    void SoporteClick();
    void Timer1Timer();
    void Timer2Timer();
    void PaisesClick();
    // Starts an outside program (the setting `clave`, else `porDefecto`); says so in
    // Spanish when it is missing. Returns whether it started.
    bool AbreExterno(const QString& clave, const QString& porDefecto, const QString& nombre);
    // Opens an address in the desktop's program for it; says so when there is none.
    bool AbreDireccionExterna(const QString& direccion, const QString& nombre);
    void AyudaClick();

    // The application-wide key hook: F11, F12, the keypad decimal key.
    bool AyudaDataSets(QObject* o, QEvent* e);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void creaBotones();

public:
    // The background of the settings: built-in, none ("null") or a picture file.
    void CargaFondo();

private:
    void creaMenu();
    void creaEnlaces();
    void colocaFijos();
    void menuModulo(QMenu* m, const QString& texto, int tag);
    void mensajeEnlace(const QString& texto, int icono);

    ComportamientoMiForm* comportamiento_ = nullptr;
    bool primeraVez_ = true;
    QPixmap fondoOriginal_;
    QString textoPanel4_;
};

extern TFichaPrincipal* FichaPrincipal;

} // namespace valmo
