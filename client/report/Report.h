#pragma once
// The banded report engine. A report form holds one Report named `Informe`: bands
// (title, page header, column header, group headers and footers, details, sub-details,
// summary, child bands, page footer) carrying printable controls, laid out page by
// page over a data source. Generate() lays the pages out once; the same pages are
// then painted with QPainter on the preview, a printer, a PDF or a PNG, and exported.
//
// A form needs only its bands and its callbacks:
//
//   Informe.SetDataSource(&fuente);
//   auto& titulo = Informe.AddBand(BandType::Title, 15);
//   titulo.AddLabel(0, 0, 190, 8, "LISTADO DE CLIENTES").Alignment = Qt::AlignHCenter;
//   auto& canal = Informe.AddGroup("ID_CANAL");
//   canal.AddHeader(6).AddField(0, 0, 30, 5, "ID_CANAL");
//   auto& linea = Informe.AddBand(BandType::Detail, 5);
//   linea.AddField(150, 0, 40, 5, "TOTAL", "#,##0.00").Alignment = Qt::AlignRight;
//   auto& suma = Informe.AddSum("TOTAL", &canal);       // resets at every channel
//   canal.AddFooter(6).AddSum(150, 0, 40, 5, suma, "#,##0.00");
//   Informe.AddBand(BandType::PageFooter, 6).AddPageNumber(170, 0, 20, 5, "Página ");
//
// Sizes and positions are millimetres; fonts are in points.

#include "client/report/DataSource.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace valmo::report {

class Report;
class Band;
class Group;
class Sum;

enum class BandType {
    Title,
    PageHeader,
    ColumnHeader,
    Detail,
    SubDetail,
    GroupHeader,
    GroupFooter,
    Summary,
    Child,
    PageFooter
};

enum class ControlKind { Label, Field, Expression, SumValue, PageNumber, Date, Shape, Image };

// One printable element of a band.
class Control {
public:
    ControlKind Kind = ControlKind::Label;
    QString Name;
    QRectF Rect;     // mm, relative to the band
    QString Caption; // label text; prefix of page numbers
    QString DataField;
    QString Mask; // "#,##0.00", "dd/mm/yyyy"
    std::function<Value()> Expression;
    const Sum* SumRef = nullptr;
    QFont Font{QStringLiteral("Arial"), 8};
    QColor FontColor = Qt::black;
    QColor Color; // background; invalid = transparent
    Qt::Alignment Alignment = Qt::AlignLeft;
    bool AutoStretch = false; // wrap the text and let the band grow to hold it
    bool WordWrap = false;
    bool Enabled = true;
    // Shapes: the frame drawn around Rect (and filled with Color when valid).
    int FrameWidth = 0;          // tenths of a millimetre; 0 = no frame
    bool HorizontalLine = false; // a shape drawn as a line across the middle of Rect
    QImage Picture;
    // Print-time hook: may change the text, and the control's font and colours (such
    // changes stay until changed again, as on the platform). To leave a control out of
    // one print, switch Enabled in the band's BeforePrint.
    std::function<void(Control&, QString& text)> OnPrint;

    Control& SetFont(const QString& family, double points, bool bold = false);
    Control& SetBold(bool b = true);
    Control& SetAlign(Qt::Alignment a) {
        Alignment = a;
        return *this;
    }
};

class Band {
public:
    explicit Band(Report* report, BandType type, double height)
        : Type(type), Height(height), report_(report) {}
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    BandType Type;
    QString Name;
    double Height; // mm; stretching controls may make a print taller
    bool Enabled = true;
    QColor Color; // background; invalid = transparent
    // Alternate shading: every AlternateEvery prints the background switches between
    // Color (or none) and AlternateColor; the count starts again on each page when
    // AlternateResetOnPage.
    QColor AlternateColor;
    int AlternateEvery = 1;
    bool AlternateResetOnPage = false;
    bool ForceNewPage = false;    // start a new page before this band (unless already at top)
    bool NewPageAfter = false;    // the next band goes to a new page
    bool PrintOnFirstPage = true; // page header
    bool PrintOnLastPage = true;  // page footer
    // Called before every print: may set `print` to false to leave the band out this
    // time, and may change the band's and its controls' properties.
    std::function<void(Band&, bool& print)> BeforePrint;
    std::function<void(Band&)> AfterPrint;

    Control& AddLabel(double x, double y, double w, double h, const QString& text);
    Control& AddField(double x, double y, double w, double h, const QString& field,
                      const QString& mask = QString());
    Control& AddExpr(double x, double y, double w, double h, std::function<Value()> expr,
                     const QString& mask = QString());
    Control& AddSum(double x, double y, double w, double h, const Sum& sum,
                    const QString& mask = QStringLiteral("#,##0.00"));
    // Prints Caption + (page + PrimeraPagina - 1).
    Control& AddPageNumber(double x, double y, double w, double h,
                           const QString& prefix = QString());
    Control& AddDate(double x, double y, double w, double h,
                     const QString& mask = QStringLiteral("dd/mm/yyyy"));
    Control& AddShape(double x, double y, double w, double h, int frameTenths = 2);
    Control& AddLine(double x, double y, double w, int tenths = 2);
    Control& AddImage(double x, double y, double w, double h, const QImage& img);
    Control* FindControl(const QString& name);

    // A child band prints right after this one whenever this one prints.
    Band& AddChild(double height);
    Band* Child() const { return child_; }

    std::deque<Control>& Controls() { return controls_; }
    Report* Owner() const { return report_; }

private:
    friend class Report;
    Control& Add(ControlKind k, double x, double y, double w, double h);
    std::deque<Control> controls_;
    Report* report_;
    Band* child_ = nullptr;
    DataSource* source_ = nullptr; // fields of sub-detail bands read their own source
    int alternateCount_ = 0;
};

// A group breaks whenever its key changes between two rows of the report's data.
class Group {
public:
    Group(Report* r, std::function<Value()> key) : Key(std::move(key)), report_(r) {}
    std::function<Value()> Key;
    bool ForceNewPage = false; // each group after the first starts a new page
    Band& AddHeader(double height);
    Band& AddFooter(double height);
    Band* Header = nullptr;
    Band* Footer = nullptr;

private:
    friend class Report;
    Report* report_;
    Value last_;
};

// A band repeated for every row of a second data source under each row of the
// report's own data; Prepare lets the form position or filter that source first.
class SubDetail {
public:
    SubDetail(Report* r, DataSource* src) : Source(src), report_(r) {}
    DataSource* Source;
    std::function<void()> Prepare;
    bool PrintIfEmpty = false; // header and footer even with no rows
    Band& AddBand(double height);
    Band& AddHeader(double height);
    Band& AddFooter(double height);
    Band* Detail = nullptr;
    Band* Header = nullptr;
    Band* Footer = nullptr;

private:
    Report* report_;
};

// A running sum of an expression, added on every print of its band (the report's
// detail band unless another is named), reset when its group starts, or never.
class Sum {
public:
    double Value() const { return value_; }
    long long Count() const { return count_; }

private:
    friend class Report;
    std::function<valmo::Value()> expr_;
    const Group* reset_ = nullptr;
    const Band* band_ = nullptr;
    double value_ = 0;
    long long count_ = 0;
};

// One laid-out drawing operation of a page, in millimetres from the paper's corner.
struct PageItem {
    enum Kind { Text, Box, Line, Picture } kind = Text;
    QRectF rect;
    QString text;
    QStringList lines; // the text as wrapped on the page
    QFont font;
    QColor color;
    QColor background;
    int flags = 0;       // Qt alignment and wrap flags
    double penWidth = 0; // mm
    QImage image;
};

struct Page {
    std::vector<PageItem> items;
};

class Report {
public:
    Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    // Identity: the title shown by the preview, and the description whose first line
    // names the report (proposed as the file name of exports).
    QString ReportTitle;
    QStringList Description;

    // Page: A4 in the given orientation with margins in mm.
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    double LeftMargin = 10, RightMargin = 10, TopMargin = 10, BottomMargin = 10;
    QSizeF PaperSize() const; // mm, after orientation
    bool PrintIfEmpty = false;
    // The number printed on the first page; printed numbers are page + PrimeraPagina - 1.
    int PrimeraPagina = 1;
    // Called before each generation, to reset the form's own counters.
    std::function<void()> BeforeGenerate;

    void SetDataSource(DataSource* src) { source_ = src; }
    DataSource* Source() const { return source_; }

    Band& AddBand(BandType type, double height);
    Group& AddGroup(const QString& field);
    Group& AddGroup(std::function<Value()> key);
    SubDetail& AddSubDetail(DataSource* src);
    Sum& AddSum(const QString& field, const Group* resetOn = nullptr, const Band* on = nullptr);
    Sum& AddSum(std::function<Value()> expr, const Group* resetOn = nullptr,
                const Band* on = nullptr);

    // Lays out every page; returns the page count (0 when there is no data and
    // PrintIfEmpty is off).
    int Generate();
    const std::vector<Page>& Pages() const { return pages_; }
    int PageCount() const { return int(pages_.size()); }
    // While generating: the page being laid out (from 1) and its printed number.
    int CurrentPage() const { return page_; }
    int PageNumber() const { return page_ + PrimeraPagina - 1; }

    // Paints page `index` (from 0) with the paper's corner at the painter's origin, at
    // the resolution of the painter's device.
    void PaintPage(QPainter& p, int index) const;
    // Prints every generated page (generating first when nothing is generated).
    bool Print(QPagedPaintDevice& device);
    bool SavePdf(const QString& file);
    QImage PageImage(int index, int dpi) const;

private:
    struct Impl;
    friend class Band;
    friend class Group;
    friend class SubDetail;
    Band& NewBand(BandType type, double height, DataSource* src);
    std::deque<Band> bands_;
    std::deque<Group> groups_;
    std::deque<SubDetail> subDetails_;
    std::deque<Sum> sums_;
    std::vector<Page> pages_;
    DataSource* source_ = nullptr;
    int page_ = 0;
};

} // namespace valmo::report
