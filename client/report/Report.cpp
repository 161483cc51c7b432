/*
 * Lays a report out into pages and paints them. Bands and controls are described first through the
 * Add methods; Generate then walks the data source with Impl::run, which turns each printed band
 * into PageItems with positions in mm from the paper's corner, stored in pages_. PaintPage draws
 * those stored items without touching the data again, and Print, SavePdf and PageImage all go
 * through it. Pages must therefore be generated before painting; Print does so itself when there
 * are none.
 */
#include "client/report/Report.h"
#include "client/report/FormatFloat.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>

namespace valmo::report {

namespace {

// Text is measured on a device of 254 dpi, so one device pixel is 0.1 mm; painting
// uses the same unit, which keeps line breaks identical on every output.
constexpr double kUnit = 10.0; // device units per mm
// 254 dots per inch over 25.4 mm is 10 dots per mm, so this must change together with kUnit.
constexpr double kMeasureDpi = 254.0;

// Layout and font metrics need a paint device to know their resolution. A tiny image does: only
// its 10000 dots per metre matter, and being static it lives as long as the fonts measured on it.
QPaintDevice* MeasureDevice() {
    static QImage img = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.setDotsPerMeterX(int(kMeasureDpi / 0.0254 + 0.5));
        i.setDotsPerMeterY(int(kMeasureDpi / 0.0254 + 0.5));
        return i;
    }();
    return &img;
}

// Returns one entry per printed line. Paragraphs are split by hand because QTextLayout lays out a
// single one; an empty paragraph is kept as an empty entry so that blank lines survive, and
// without wrap each paragraph stays whole.
QStringList WrapLines(const QString& text, const QFont& font, double widthMm, bool wrap) {
    QStringList out;
    const QStringList paras = QString(text).replace("\r\n", "\n").split('\n');
    for (const QString& para : paras) {
        if (!wrap || para.isEmpty()) {
            out << para;
            continue;
        }
        QTextLayout lay(para, font, MeasureDevice());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WordWrap);
        lay.setTextOption(opt);
        lay.beginLayout();
        for (QTextLine line = lay.createLine(); line.isValid(); line = lay.createLine()) {
            line.setLineWidth(widthMm * kUnit);
            out << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        lay.endLayout();
    }
    return out;
}

// The rectangle is given a practically unlimited height, so only the width and the wrap flag shape
// the result. The flags must be those used for drawing, which is why both come from FlagsOf.
double TextHeightMm(const QString& text, const QFont& font, double widthMm, int flags) {
    QFontMetricsF fm(font, MeasureDevice());
    const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * kUnit, 1e7), flags, text);
    return r.height() / kUnit;
}

} // namespace

// ---- Control -------------------------------------------------------------------------

Control& Control::SetFont(const QString& family, double points, bool bold) {
    Font = QFont(family);
    Font.setPointSizeF(points);
    Font.setBold(bold);
    return *this;
}

Control& Control::SetBold(bool b) {
    Font.setBold(b);
    return *this;
}

// ---- Band ----------------------------------------------------------------------------

Control& Band::Add(ControlKind k, double x, double y, double w, double h) {
    Control& c = controls_.emplace_back();
    c.Kind = k;
    c.Rect = QRectF(x, y, w, h);
    return c;
}

Control& Band::AddLabel(double x, double y, double w, double h, const QString& text) {
    Control& c = Add(ControlKind::Label, x, y, w, h);
    c.Caption = text;
    return c;
}

Control& Band::AddField(double x, double y, double w, double h, const QString& field,
                        const QString& mask) {
    // The field's name also becomes the control's name, so FindControl can find it without further
    // setup.
    Control& c = Add(ControlKind::Field, x, y, w, h);
    c.DataField = field;
    c.Name = field;
    c.Mask = mask;
    return c;
}

Control& Band::AddExpr(double x, double y, double w, double h, std::function<Value()> expr,
                       const QString& mask) {
    Control& c = Add(ControlKind::Expression, x, y, w, h);
    c.Expression = std::move(expr);
    c.Mask = mask;
    return c;
}

Control& Band::AddSum(double x, double y, double w, double h, const Sum& sum, const QString& mask) {
    Control& c = Add(ControlKind::SumValue, x, y, w, h);
    // Only the address is kept and the total is read when the band prints, so the sum has to
    // outlive the control.
    c.SumRef = &sum;
    c.Mask = mask;
    c.Alignment = Qt::AlignRight;
    return c;
}

Control& Band::AddPageNumber(double x, double y, double w, double h, const QString& prefix) {
    Control& c = Add(ControlKind::PageNumber, x, y, w, h);
    c.Caption = prefix;
    return c;
}

Control& Band::AddDate(double x, double y, double w, double h, const QString& mask) {
    Control& c = Add(ControlKind::Date, x, y, w, h);
    c.Mask = mask;
    return c;
}

Control& Band::AddShape(double x, double y, double w, double h, int frameTenths) {
    Control& c = Add(ControlKind::Shape, x, y, w, h);
    c.FrameWidth = frameTenths;
    return c;
}

Control& Band::AddLine(double x, double y, double w, int tenths) {
    // The height is 0: PaintPage draws the stroke through the rectangle's vertical centre, here y
    // itself. The thickness is in tenths of a mm, so 5 gives 0.5 mm.
    Control& c = Add(ControlKind::Shape, x, y, w, 0);
    c.FrameWidth = tenths;
    c.HorizontalLine = true;
    return c;
}

Control& Band::AddImage(double x, double y, double w, double h, const QImage& img) {
    Control& c = Add(ControlKind::Image, x, y, w, h);
    c.Picture = img;
    return c;
}

// Case is ignored and the first match wins when names repeat; a name not found gives null, which
// the caller must check.
Control* Band::FindControl(const QString& name) {
    for (Control& c : controls_)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

Band& Band::AddChild(double height) {
    // The child is stored among the report's bands, but no loop of the layout picks the type
    // Child: it prints only through child_, right after its parent. A second call replaces the
    // child that prints.
    child_ = &report_->NewBand(BandType::Child, height, source_);
    return *child_;
}

Band& Group::AddHeader(double height) {
    Header = &report_->NewBand(BandType::GroupHeader, height, report_->source_);
    return *Header;
}

Band& Group::AddFooter(double height) {
    Footer = &report_->NewBand(BandType::GroupFooter, height, report_->source_);
    return *Footer;
}

Band& SubDetail::AddBand(double height) {
    // Without this band runSub prints nothing for the subdetail, not even its header or footer.
    Detail = &report_->NewBand(BandType::SubDetail, height, Source);
    return *Detail;
}

Band& SubDetail::AddHeader(double height) {
    Header = &report_->NewBand(BandType::GroupHeader, height, Source);
    return *Header;
}

Band& SubDetail::AddFooter(double height) {
    Footer = &report_->NewBand(BandType::GroupFooter, height, Source);
    return *Footer;
}

// ---- Report --------------------------------------------------------------------------

// The layout state of one generation.
struct Report::Impl {
    Report& r;
    double y = 0;       // mm below the top margin
    double bodyTop = 0; // where the page's body starts, after its headers
    // Set by NewPageAfter or by a group that starts a page, and honoured by the next band that
    // prints. Waiting like this avoids an empty page when no band follows; startPage clears it.
    bool pendingBreak = false;
    // While set, print() never breaks the page. Headers and footers are printed from inside
    // newPage(), so a break there would call newPage() again.
    bool startingPage = false;

    explicit Impl(Report& rep) : r(rep) {}

    QSizeF paper() const { return r.PaperSize(); }
    double bandWidth() const { return paper().width() - r.LeftMargin - r.RightMargin; }
    double footerHeight() const {
        double h = 0;
        for (const Band& b : r.bands_)
            if (b.Type == BandType::PageFooter && b.Enabled) h += b.Height;
        return h;
    }
    // Lowest y the body may reach, measured from the top margin like y. On portrait A4 with
    // margins of 10 mm and a 15 mm footer it is 297 - 10 - 10 - 15 = 262.
    double bodyLimit() const {
        return paper().height() - r.TopMargin - r.BottomMargin - footerHeight();
    }
    Page& page() { return r.pages_.back(); }

    QString TextOf(Control& c, DataSource* src) {
        switch (c.Kind) {
        case ControlKind::Label:
            return c.Caption;
        case ControlKind::Field: {
            if (!src) return QString();
            if (c.Mask.isEmpty()) {
                // Without a mask the source's own display text goes first. Null means it has none
                // and the raw value is formatted instead; an empty but not null text is printed as
                // empty.
                const QString t = src->DisplayText(c.DataField);
                if (!t.isNull()) return t;
            }
            return FormatValue(src->FieldValue(c.DataField), c.Mask);
        }
        case ControlKind::Expression:
            return c.Expression ? FormatValue(c.Expression(), c.Mask) : QString();
        case ControlKind::SumValue:
            return c.SumRef ? FormatFloat(c.Mask, c.SumRef->Value()) : QString();
        case ControlKind::PageNumber:
            return c.Caption + QString::number(r.PageNumber());
        case ControlKind::Date: {
            const QDateTime now = QDateTime::currentDateTime();
            DateTime d{now.date().year(),
                       now.date().month(),
                       now.date().day(),
                       now.time().hour(),
                       now.time().minute(),
                       now.time().second(),
                       0};
            return FormatDateTime(c.Mask, d);
        }
        case ControlKind::Shape:
        case ControlKind::Image:
            return QString();
        }
        return QString();
    }

    // Used both to measure and to draw, so a stretched text gets the height it will really take.
    // AutoStretch implies wrapping, and a control with no vertical alignment goes to the top.
    static int FlagsOf(const Control& c) {
        int f = int(c.Alignment);
        if (!(c.Alignment & Qt::AlignVertical_Mask)) f |= Qt::AlignTop;
        if (c.AutoStretch || c.WordWrap) f |= Qt::TextWordWrap;
        return f;
    }

    void newPage() {
        // The old page's footers must print before startPage() adds a page, since page() is the
        // last one and the page number moves on with it.
        finishPage(false);
        startPage();
    }

    void startPage() {
        r.pages_.emplace_back();
        ++r.page_;
        y = 0;
        pendingBreak = false;
        startingPage = true;
        for (Band& b : r.bands_)
            if (b.AlternateResetOnPage) b.alternateCount_ = 0;
        for (Band& b : r.bands_)
            if (b.Type == BandType::PageHeader && (r.page_ > 1 || b.PrintOnFirstPage))
                print(b, r.source_);
        // On page 1 the column headers are left out here because run() prints them below the
        // title; from page 2 on they follow the page headers.
        if (r.page_ > 1)
            for (Band& b : r.bands_)
                if (b.Type == BandType::ColumnHeader) print(b, r.source_);
        startingPage = false;
        // Marks where the headers end. A band that finds y still at this point is the first of the
        // body, and breaking before it would only leave an empty page.
        bodyTop = y;
    }

    void finishPage(bool last) {
        // Footers start at the body's limit, however little the body filled, and stack downwards
        // as each one printed moves fy. y is put back after each because it belongs to the body.
        double fy = paper().height() - r.BottomMargin - footerHeight() - r.TopMargin;
        for (Band& b : r.bands_) {
            if (b.Type != BandType::PageFooter || (last && !b.PrintOnLastPage)) continue;
            const double saved = y;
            y = fy;
            startingPage = true; // a footer never breaks the page
            if (print(b, r.source_)) fy = y;
            startingPage = false;
            y = saved;
        }
    }

    // Prints one band (and its child) at the current position; false when it was
    // switched off or its BeforePrint declined.
    bool print(Band& b, DataSource* src) {
        if (!b.Enabled) return false;
        bool doPrint = true;
        // Runs before texts, height and page breaks are worked out, so what it changes in the band
        // takes effect in this same printing. Declining also drops the child band.
        if (b.BeforePrint) b.BeforePrint(b, doPrint);
        if (!doPrint) return false;

        if (!startingPage && b.Type != BandType::PageFooter) {
            if (pendingBreak || (b.ForceNewPage && y > bodyTop)) newPage();
        }

        // Texts and the height they need.
        std::vector<QString> texts(b.controls_.size());
        double height = b.Height;
        size_t i = 0;
        for (Control& c : b.controls_) {
            QString& t = texts[i++];
            if (!c.Enabled) continue;
            t = TextOf(c, src);
            if (c.OnPrint) c.OnPrint(c, t);
            if (c.AutoStretch && !t.isEmpty()) {
                const double h = TextHeightMm(t, c.Font, c.Rect.width(), FlagsOf(c));
                // The band grows to hold its tallest control: one at top 2 with height 5 whose
                // text needs 12 mm asks for 2 + 12 = 14, so a band of 8 becomes 14. It never
                // shrinks below its own height.
                height = std::max(height, c.Rect.top() + std::max(h, c.Rect.height()));
            }
        }
        // The height is only known after the texts are, so this check comes late. A band taller
        // than a whole page is printed at the top of one anyway: without y > bodyTop it would move
        // on without need.
        if (!startingPage && b.Type != BandType::PageFooter && y + height > bodyLimit() &&
            y > bodyTop) {
            newPage();
            // Page numbers follow the page the band lands on.
            i = 0;
            for (Control& c : b.controls_) {
                if (c.Enabled && c.Kind == ControlKind::PageNumber) {
                    // Only page numbers are taken again; other texts keep what they had before the
                    // break. OnPrint thus runs twice for these controls and has to give the same
                    // result from a fresh text.
                    texts[i] = TextOf(c, src);
                    if (c.OnPrint) c.OnPrint(c, texts[i]);
                }
                ++i;
            }
        }

        const double left = r.LeftMargin, top = r.TopMargin + y;
        QColor back = b.Color;
        if (b.AlternateColor.isValid()) {
            const int every = std::max(1, b.AlternateEvery);
            // With AlternateEvery at 2, counts 0 and 1 take the band's colour, 2 and 3 the
            // alternate one, and so on. Only bands that print are counted, so skipped rows don't
            // upset the stripes.
            if ((b.alternateCount_ / every) % 2 == 1) back = b.AlternateColor;
            ++b.alternateCount_;
        }
        if (back.isValid()) {
            // The background goes in ahead of the controls, as items are painted in the order
            // stored and it would otherwise cover them.
            PageItem box;
            box.kind = PageItem::Box;
            box.rect = QRectF(left, top, bandWidth(), height);
            box.background = back;
            page().items.push_back(box);
        }
        i = 0;
        for (Control& c : b.controls_) {
            const QString& t = texts[i++];
            if (!c.Enabled) continue;
            QRectF rect(left + c.Rect.left(), top + c.Rect.top(), c.Rect.width(), c.Rect.height());
            PageItem it;
            it.rect = rect;
            it.background = c.Color;
            if (c.Kind == ControlKind::Shape) {
                it.kind = c.HorizontalLine ? PageItem::Line : PageItem::Box;
                it.penWidth = c.FrameWidth / 10.0;
                it.color = c.FontColor;
            } else if (c.Kind == ControlKind::Image) {
                it.kind = PageItem::Picture;
                it.image = c.Picture;
            } else {
                // An empty text leaves no item unless the control has a colour, whose rectangle
                // must still be filled.
                if (t.isEmpty() && !c.Color.isValid()) continue;
                it.kind = PageItem::Text;
                it.text = t;
                it.font = c.Font;
                it.color = c.FontColor;
                it.flags = FlagsOf(c);
                // A stretched control reaches down to the band's bottom, so coloured controls side
                // by side end level even if their texts differ in length.
                if (c.AutoStretch) it.rect.setHeight(height - c.Rect.top());
                // The same text broken into lines, kept beside the whole one; PaintPage draws
                // it.text and lets the flags wrap it.
                it.lines = WrapLines(t, c.Font, c.Rect.width(), it.flags & Qt::TextWordWrap);
            }
            page().items.push_back(std::move(it));
        }
        y += height;
        if (b.AfterPrint) b.AfterPrint(b);
        if (b.NewPageAfter) pendingBreak = true;
        if (b.child_) print(*b.child_, src);
        return true;
    }

    // Called once a band has printed, adding the current row to the sums tied to that band; a sum
    // given no band follows the report's first Detail band. Null values change neither the total
    // nor the count.
    void accumulate(const Band* printed) {
        const Band* firstDetail = nullptr;
        for (const Band& b : r.bands_)
            if (b.Type == BandType::Detail) {
                firstDetail = &b;
                break;
            }
        for (Sum& s : r.sums_) {
            const Band* on = s.band_ ? s.band_ : firstDetail;
            if (on != printed || !s.expr_) continue;
            const Value v = s.expr_();
            if (v.isNull()) continue;
            try {
                s.value_ += v.asDouble();
            } catch (const std::exception&) {
                // Text that is no number adds nothing, as an empty field does.
            }
            ++s.count_;
        }
    }

    // Goes from the innermost group outwards: with three groups and fromLevel 1 it prints the
    // footers of level 2, then of level 1, and leaves level 0 open.
    void footers(size_t fromLevel) {
        for (size_t k = r.groups_.size(); k-- > fromLevel;)
            if (r.groups_[k].Footer) print(*r.groups_[k].Footer, r.source_);
    }

    void run() {
        DataSource* src = r.source_;
        bool empty = true;
        if (src) {
            src->First();
            empty = src->IsEmpty() || src->Eof();
        }
        // Returning before startPage() leaves no pages at all, which Generate reports as 0 and
        // Print as false. With PrintIfEmpty the title, headers and summary still come out.
        if (empty && !r.PrintIfEmpty) return;

        startingPage = true;
        startPage();
        // startPage() has cleared the flag on its way out. It is set again so that the title and
        // the first column headers stay together on page 1.
        startingPage = true;
        for (Band& b : r.bands_)
            if (b.Type == BandType::Title) print(b, src);
        for (Band& b : r.bands_)
            if (b.Type == BandType::ColumnHeader) print(b, src);
        startingPage = false;
        bodyTop = y;

        if (!empty) {
            bool first = true;
            while (!src->Eof()) {
                // Looks for the outermost group whose key differs from the last row's; the size of
                // groups_ means none. With groups by client and year, a new year gives 1 and a new
                // client gives 0, which restarts the year as well. A group without a key starts
                // only once, on the first row.
                size_t changed = r.groups_.size();
                for (size_t k = 0; k < r.groups_.size(); ++k) {
                    Group& g = r.groups_[k];
                    if (first || !(g.Key ? g.Key() == g.last_ : true)) {
                        changed = k;
                        break;
                    }
                }
                if (changed < r.groups_.size()) {
                    if (!first) {
                        // Footers show the last row of the group that ends.
                        src->Prior();
                        footers(changed);
                        // Back to the new row before any key or header is read; each Prior() needs
                        // its Next() or a row would be printed twice.
                        src->Next();
                    }
                    for (size_t k = changed; k < r.groups_.size(); ++k) {
                        Group& g = r.groups_[k];
                        // Sums restart here, after the footers have shown the old totals and
                        // before the new header prints. A sum tied to no group keeps running to
                        // the end of the report.
                        g.last_ = g.Key ? g.Key() : Value();
                        for (Sum& s : r.sums_)
                            if (s.reset_ == &g) s.value_ = 0, s.count_ = 0;
                        // The break is only requested, so the group's header, or the next band if
                        // it has none, opens the new page.
                        if (g.ForceNewPage && !first && y > bodyTop) pendingBreak = true;
                        if (g.Header) print(*g.Header, src);
                    }
                }
                // A row is added after its band prints, so a sum inside the detail shows the total
                // of the rows before it. If the row causes a page break, the old page's footer
                // likewise leaves it out. A detail that declines to print adds nothing.
                for (Band& b : r.bands_)
                    if (b.Type == BandType::Detail && print(b, src)) accumulate(&b);
                for (SubDetail& sd : r.subDetails_)
                    runSub(sd);
                first = false;
                src->Next();
            }
            footers(0);
        }
        for (Band& b : r.bands_)
            if (b.Type == BandType::Summary) print(b, src);
        finishPage(true);
    }

    void runSub(SubDetail& sd) {
        if (!sd.Source || !sd.Detail) return;
        // Prepare comes before First() so that it can point or fill the source for the current
        // master row, on which the report's source still stands.
        if (sd.Prepare) sd.Prepare();
        sd.Source->First();
        const bool none = sd.Source->IsEmpty() || sd.Source->Eof();
        if (none && !sd.PrintIfEmpty) return;
        // Header and footer read the subdetail's source, not the report's. Sums aren't restarted
        // here: only a group or a new generation does that.
        if (sd.Header) print(*sd.Header, sd.Source);
        while (!none && !sd.Source->Eof()) {
            if (print(*sd.Detail, sd.Source)) accumulate(sd.Detail);
            sd.Source->Next();
        }
        if (sd.Footer) print(*sd.Footer, sd.Source);
    }
};

Report::Report() = default;
Report::~Report() = default;

// A4 in mm, the only size laid out; Print asks the device for the same one.
QSizeF Report::PaperSize() const {
    return Orientation == QPageLayout::Landscape ? QSizeF(297, 210) : QSizeF(210, 297);
}

Band& Report::NewBand(BandType type, double height, DataSource* src) {
    Band& b = bands_.emplace_back(this, type, height);
    // The band takes the source the report has at this moment and hands it on to its children. The
    // layout itself passes print() a source each time.
    b.source_ = src;
    return b;
}

Band& Report::AddBand(BandType type, double height) {
    return NewBand(type, height, source_);
}

Group& Report::AddGroup(const QString& field) {
    // The source is looked up when the key is evaluated, so it may be set after the group is
    // added. The lambda holds this, so the report must stay at the same address.
    return AddGroup([this, field]() { return source_ ? source_->FieldValue(field) : Value(); });
}

// Groups nest in the order they are added, the outermost first, and run() relies on that order.
Group& Report::AddGroup(std::function<Value()> key) {
    return groups_.emplace_back(this, std::move(key));
}

SubDetail& Report::AddSubDetail(DataSource* src) {
    return subDetails_.emplace_back(this, src);
}

Sum& Report::AddSum(const QString& field, const Group* resetOn, const Band* on) {
    // The field is read from the report's own source whatever band is given; a sum over a
    // subdetail's rows needs the overload with an expression.
    return AddSum([this, field]() { return source_ ? source_->FieldValue(field) : Value(); },
                  resetOn, on);
}

Sum& Report::AddSum(std::function<Value()> expr, const Group* resetOn, const Band* on) {
    Sum& s = sums_.emplace_back();
    s.expr_ = std::move(expr);
    s.reset_ = resetOn;
    s.band_ = on;
    return s;
}

int Report::Generate() {
    // Everything left by an earlier generation is cleared, so a report can be generated again, for
    // example after its options change. BeforeGenerate runs ahead of the resets below, so sums,
    // bands and groups it adds are reset too.
    pages_.clear();
    page_ = 0;
    if (BeforeGenerate) BeforeGenerate();
    for (Sum& s : sums_)
        s.value_ = 0, s.count_ = 0;
    for (Band& b : bands_)
        b.alternateCount_ = 0;
    for (Group& g : groups_)
        g.last_ = Value();
    Impl impl(*this);
    impl.run();
    return PageCount();
}

void Report::PaintPage(QPainter& p, int index) const {
    // An index out of range draws nothing, so PageImage returns a blank white page for it.
    if (index < 0 || index >= PageCount()) return;
    const double dpi = p.device()->logicalDpiY();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here coordinates are tenths of a mm on any device. At 300 dpi one unit is 300 / 254 =
    // 1.18 pixels, so 254 units, one inch, cover 300 pixels.
    p.scale(dpi / kMeasureDpi, dpi / kMeasureDpi);
    for (const PageItem& it : pages_[size_t(index)].items) {
        const QRectF r(it.rect.left() * kUnit, it.rect.top() * kUnit, it.rect.width() * kUnit,
                       it.rect.height() * kUnit);
        switch (it.kind) {
        case PageItem::Box:
            if (it.background.isValid()) p.fillRect(r, it.background);
            if (it.penWidth > 0) {
                p.setPen(QPen(it.color, it.penWidth * kUnit));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
            break;
        case PageItem::Line:
            // Lines are at least one unit, 0.1 mm, thick, so one of width 0 still shows.
            p.setPen(QPen(it.color, std::max(1.0, it.penWidth * kUnit)));
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
            break;
        case PageItem::Picture:
            p.drawImage(r, it.image);
            break;
        case PageItem::Text: {
            if (it.background.isValid()) p.fillRect(r, it.background);
            QFont f = it.font;
            // The device turns points into pixels at its own dpi and the painter's scale would
            // then enlarge them again. At 300 dpi, 10 points become 8.47, which the scale brings
            // back to 10, with the widths measured at 254 dpi.
            f.setPointSizeF(it.font.pointSizeF() * kMeasureDpi / dpi);
            p.setFont(f);
            p.setPen(it.color);
            p.drawText(r, it.flags, it.text);
            break;
        }
        }
    }
    p.restore();
}

bool Report::Print(QPagedPaintDevice& device) {
    // Pages already generated are printed as they stand, so the paper matches what was previewed;
    // a report with no pages is not sent to the device.
    if (pages_.empty() && Generate() == 0) return false;
    // Set before painting begins so that the first page has the right orientation too. The margins
    // are 0 because the items' positions already include the report's own.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), Orientation, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&device)) return false;
    for (int i = 0; i < PageCount(); ++i) {
        // Painting begins on a first page that already exists, so a new one is asked for only
        // between pages.
        if (i > 0) device.newPage();
        PaintPage(p, i);
    }
    return p.end();
}

bool Report::SavePdf(const QString& file) {
    QPdfWriter w(file);
    // Sets the resolution before Print starts painting, as PaintPage takes its scale from the
    // device. The result is false for a report without pages.
    w.setResolution(300);
    w.setTitle(ReportTitle);
    w.setCreator(QStringLiteral("VALMO"));
    return Print(w);
}

QImage Report::PageImage(int index, int dpi) const {
    const QSizeF mm = PaperSize();
    // Rounds to the nearest pixel: portrait A4 at 96 dpi gives 794 by 1123.
    QImage img(int(mm.width() / 25.4 * dpi + 0.5), int(mm.height() / 25.4 * dpi + 0.5),
               QImage::Format_RGB32);
    // PaintPage reads the image's dpi to find its scale, so this has to be set before the painter
    // is opened; otherwise the page would not fill the image.
    img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    img.fill(Qt::white);
    QPainter p(&img);
    PaintPage(p, index);
    return img;
}

} // namespace valmo::report
