/*
 * Turns RTF bytes into a QTextDocument and back. Reading goes byte by byte: braces push and pop a
 * stack of character formats and destinations, control words change the top entry or the paragraph
 * state, and text gathers in a pending run that goes into the document when a format word, a
 * paragraph end or the end of the input flushes it. Writing walks the blocks and fragments into a
 * body first, because that walk fills the font and colour tables that must stand before it. Input
 * that does not start as RTF is loaded as plain text.
 */
#include "client/dialogs/TextoRtf.h"

#include <QColor>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <cmath>
#include <vector>

namespace valmo {

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the upper half is Latin-1.
const char16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F go through the table: 0x80 becomes U+20AC, while 0xE1 is already the code of
// á.
QChar FromCp1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? QChar(kCp1252[b - 0x80]) : QChar(b);
}

int ToCp1252(QChar c) {
    const ushort u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i)
        if (kCp1252[i] == u && u > 0xFF) return 0x80 + i;
    return -1;
}

// A twip is a twentieth of a point, so \li720 is 36 points before the conversion to pixels.
double TwipsToPx(int tw) {
    return PuntosAPixeles(tw / 20.0);
}
int PxToTwips(double px) {
    return int(std::lround(PixelesAPuntos(px) * 20));
}

// Says where the text of a group goes. PnText, the bullet spelled out as text, is dropped by
// text(), while closing a Pn group makes the paragraph a bullet; otherwise the mark would show
// twice.
enum class Dest { Text, FontTable, ColorTable, Skip, PnText, Pn };

struct CharState {
    bool bold = false, italic = false, underline = false, strike = false;
    int font = 0; // font number
    // 24 half-points are 12 points, the size used when the text names none.
    int halfPoints = 24;
    int color = 0; // colour table index; 0 = automatic
    int uc = 1;    // characters to skip after \uN
};

// Copied on '{' and dropped on '}', so a change made inside a group ends with it.
struct GroupState {
    CharState ch;
    Dest dest = Dest::Text;
};

// Kept outside the group stack: values set within a group outlast its brace until \pard resets
// them. That is how a closing \pn group can mark the paragraph around it.
struct ParaState {
    Qt::Alignment align = Qt::AlignLeft;
    int fi = 0, li = 0, ri = 0; // twips
    bool bullet = false;
};

// Build it and call run() once. The byte array and the document are held by reference and must
// outlive it.
class Reader {
public:
    Reader(const QByteArray& in, QTextDocument& doc) : in_(in), doc_(doc), cur_(&doc) {}

    void run() {
        doc_.clear();
        cur_ = QTextCursor(&doc_);
        // This base entry is never popped, so st() stays valid even after stray closing braces.
        stack_.push_back({});
        const int n = int(in_.size());
        while (pos_ < n) {
            const char c = in_[pos_];
            if (c == '{') {
                stack_.push_back(stack_.back());
                ++pos_;
            } else if (c == '}') {
                endGroup();
                ++pos_;
            } else if (c == '\\') {
                controlWord();
            } else if (c == '\r' || c == '\n') {
                // Bare line ends only lay out the RTF source; breaks in the text come from \par or
                // \line.
                ++pos_;
            } else {
                ++pos_;
                text(QChar(FromCp1252(static_cast<unsigned char>(c))));
            }
        }
        flushPending();
        if (endsWithPar_ && doc_.blockCount() > 1) {
            // The last paragraph mark closes the last paragraph; it opens no new one.
            cur_.deletePreviousChar();
        } else {
            applyBlock(true);
        }
    }

private:
    GroupState& st() { return stack_.back(); }

    // The destination is read before the pop, since the meaning of a group's end depends on it. A
    // nested {\pntxtb ...} inherits Pn and closes into Pn, so only the outermost Pn group sets the
    // bullet.
    void endGroup() {
        const Dest d = st().dest;
        if (d == Dest::FontTable && !fontName_.isEmpty()) finishFontName();
        if (stack_.size() > 1) stack_.pop_back();
        if (d == Dest::Pn && st().dest != Dest::Pn) para_.bullet = true;
    }

    void finishFontName() {
        QString name = fontName_.trimmed();
        if (name.endsWith(';')) name.chop(1);
        fonts_[fontNum_] = name.trimmed();
        fontName_.clear();
    }

    void text(QChar ch) {
        GroupState& g = st();
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        switch (g.dest) {
        case Dest::FontTable:
            if (ch == ';') {
                fontName_ += ch;
                finishFontName();
            } else {
                fontName_ += ch;
            }
            return;
        case Dest::ColorTable:
            if (ch == ';') {
                // Each ';' closes one entry. In {\colortbl ;\red255\green0\blue0;} the first has
                // no components and becomes an invalid colour at index 0, the automatic one, and
                // red lands at index 1.
                colors_.push_back(hasColor_ ? QColor(r_, g_, b_) : QColor());
                hasColor_ = false, r_ = g_ = b_ = 0;
            }
            return;
        case Dest::Text:
            endsWithPar_ = false;
            pending_ += ch;
            pendingFmt_ = g.ch;
            return;
        default:
            return;
        }
    }

    QTextCharFormat format(const CharState& c) const {
        QTextCharFormat f;
        f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(c.italic);
        f.setFontUnderline(c.underline);
        f.setFontStrikeOut(c.strike);
        auto it = fonts_.find(c.font);
        if (it != fonts_.end() && !it->second.isEmpty()) f.setFontFamilies({it->second});
        f.setFontPointSize(c.halfPoints / 2.0);
        if (c.color > 0 && c.color < int(colors_.size()) && colors_[size_t(c.color)].isValid())
            f.setForeground(colors_[size_t(c.color)]);
        return f;
    }

    void flushPending() {
        if (pending_.isEmpty()) return;
        cur_.insertText(pending_, format(pendingFmt_));
        pending_.clear();
    }

    // Sets the current block's paragraph format from the paragraph state.
    void applyBlock(bool last) {
        QTextBlockFormat bf;
        bf.setAlignment(para_.align);
        bf.setLeftMargin(TwipsToPx(para_.li));
        bf.setRightMargin(TwipsToPx(para_.ri));
        bf.setTextIndent(TwipsToPx(para_.fi));
        cur_.setBlockFormat(bf);
        if (para_.bullet) {
            QTextListFormat lf;
            lf.setStyle(QTextListFormat::ListDisc);
            lf.setIndent(0);
            // A list of indent 0 keeps the paragraph's own indents.
            if (list_)
                list_->add(cur_.block());
            else
                list_ = cur_.createList(lf);
        } else {
            list_ = nullptr;
        }
        (void)last;
    }

    // The block is formatted when \par arrives, because paragraph words may come anywhere before
    // it. The new block starts with a blank format and outside any list; its own end decides
    // whether it joins one.
    void paragraph() {
        flushPending();
        endsWithPar_ = true;
        applyBlock(false);
        QTextBlockFormat bf;
        cur_.insertBlock(bf, format(st().ch));
        if (cur_.currentList()) cur_.currentList()->remove(cur_.block());
    }

    void controlWord() {
        ++pos_; // backslash
        const int n = int(in_.size());
        if (pos_ >= n) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                text(QChar(c));
                break;
            case '~':
                text(QChar(0x00A0));
                break;
            case '_':
                text(QChar(0x2011));
                break;
            case '-':
                break;
            case '*':
                // An optional destination is skipped unless the next word is one that apply()
                // knows: in {\*\pn the second word changes Skip to Pn.
                st().dest = Dest::Skip;
                starred_ = true;
                break;
            case '\'': {
                // toInt gives 0 for digits that are not hexadecimal. Near the end of the input
                // pos_ may pass n, which the range tests on pos_ allow for.
                const int v = in_.mid(pos_, 2).toInt(nullptr, 16);
                pos_ += 2;
                text(FromCp1252(static_cast<unsigned char>(v)));
                break;
            }
            case '\r':
            case '\n':
                if (st().dest == Dest::Text) paragraph();
                break;
            default:
                break;
            }
            return;
        }
        int start = pos_;
        while (pos_ < n && std::isalpha(static_cast<unsigned char>(in_[pos_])))
            ++pos_;
        const QByteArray word = in_.mid(start, pos_ - start);
        bool hasParam = false;
        int param = 0;
        if (pos_ < n && (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
            start = pos_;
            ++pos_;
            while (pos_ < n && std::isdigit(static_cast<unsigned char>(in_[pos_])))
                ++pos_;
            param = in_.mid(start, pos_ - start).toInt();
            hasParam = true;
        }
        // One space ends a control word and is not text; a second one would be.
        if (pos_ < n && in_[pos_] == ' ') ++pos_;
        apply(word, hasParam, param);
    }

    // Order matters here. Destination words are tried first, even inside a skipped group, so that
    // {\*\pn can leave Skip. Font table, colour table and Pn groups then take just their own
    // words, and the rest applies to document text. Unknown words have no effect.
    void apply(const QByteArray& w, bool hasParam, int p) {
        GroupState& g = st();
        // \b and \b1 switch on, \b0 switches off.
        const bool on = !hasParam || p != 0;
        // Destinations.
        if (w == "fonttbl") return void(g.dest = Dest::FontTable);
        if (w == "colortbl") return void(g.dest = Dest::ColorTable);
        if (w == "pntext") return void(g.dest = Dest::PnText);
        if (w == "pn") {
            g.dest = Dest::Pn;
            starred_ = false;
            return;
        }
        if (w == "stylesheet" || w == "info" || w == "pict" || w == "object" || w == "header" ||
            w == "footer" || w == "listtable" || w == "listoverridetable" || w == "generator" ||
            w == "themedata" || w == "latentstyles")
            return void(g.dest = Dest::Skip);
        starred_ = false;
        if (g.dest == Dest::FontTable) {
            if (w == "f") {
                if (!fontName_.isEmpty()) finishFontName();
                fontNum_ = p;
            }
            return;
        }
        if (g.dest == Dest::ColorTable) {
            if (w == "red")
                r_ = p, hasColor_ = true;
            else if (w == "green")
                g_ = p, hasColor_ = true;
            else if (w == "blue")
                b_ = p, hasColor_ = true;
            return;
        }
        if (g.dest == Dest::Pn) {
            if (w == "pnlvlblt") pnBullet_ = true;
            return;
        }
        if (g.dest != Dest::Text) {
            if (w == "u" || w == "uc") { /* inside skipped groups nothing counts */
            }
            return;
        }
        // The gathered text goes out before its format changes. With ab\b cd, "ab" is inserted
        // plain here and "cd" later in bold.
        if (w == "u" || w == "par" || w == "line" || w == "tab" || w == "b" || w == "i" ||
            w == "ul" || w == "ulnone" || w == "strike" || w == "f" || w == "fs" || w == "cf" ||
            w == "plain")
            if (pendingFmtDiffers(w)) flushPending();
        if (w == "par") return paragraph();
        if (w == "line") return text(QChar::LineSeparator);
        if (w == "tab") return text(QChar('\t'));
        if (w == "emdash") return text(QChar(0x2014));
        if (w == "endash") return text(QChar(0x2013));
        if (w == "bullet") return text(QChar(0x2022));
        if (w == "lquote") return text(QChar(0x2018));
        if (w == "rquote") return text(QChar(0x2019));
        if (w == "ldblquote") return text(QChar(0x201C));
        if (w == "rdblquote") return text(QChar(0x201D));
        if (w == "u") {
            // The parameter is a signed 16-bit number: -3913 stands for 61623, U+F0B7. The skip
            // count is set after text(), or the character itself would be swallowed.
            text(QChar(char16_t(p < 0 ? p + 65536 : p)));
            skipChars_ = g.ch.uc;
            return;
        }
        if (w == "uc") return void(g.ch.uc = p);
        if (w == "b") return void(g.ch.bold = on);
        if (w == "i") return void(g.ch.italic = on);
        if (w == "ul") return void(g.ch.underline = on);
        if (w == "ulnone") return void(g.ch.underline = false);
        if (w == "strike") return void(g.ch.strike = on);
        if (w == "f") return void(g.ch.font = p);
        if (w == "fs") return void(g.ch.halfPoints = p > 0 ? p : 24);
        if (w == "cf") return void(g.ch.color = p);
        if (w == "plain") {
            // The fallback length is not character formatting, so it survives the reset.
            const int uc = g.ch.uc;
            g.ch = CharState();
            g.ch.font = defaultFont_;
            g.ch.uc = uc;
            return;
        }
        if (w == "deff") return void(defaultFont_ = p);
        if (w == "pard") {
            const bool bullet = para_.bullet;
            // The bullet goes too, so each bullet paragraph has to repeat its \pn group after
            // \pard.
            para_ = ParaState();
            (void)bullet;
            pnBullet_ = false;
            return;
        }
        if (w == "ql") return void(para_.align = Qt::AlignLeft);
        if (w == "qr") return void(para_.align = Qt::AlignRight);
        if (w == "qc") return void(para_.align = Qt::AlignHCenter);
        if (w == "qj") return void(para_.align = Qt::AlignJustify);
        if (w == "fi") return void(para_.fi = p);
        if (w == "li") return void(para_.li = p);
        if (w == "ri") return void(para_.ri = p);
    }

    // Formatting words end the pending run of text only when it has text.
    bool pendingFmtDiffers(const QByteArray&) const { return !pending_.isEmpty(); }

    const QByteArray& in_;
    QTextDocument& doc_;
    QTextCursor cur_;
    int pos_ = 0;
    std::vector<GroupState> stack_;
    ParaState para_;
    QString pending_;
    CharState pendingFmt_;
    std::map<int, QString> fonts_;
    QString fontName_;
    int fontNum_ = 0, defaultFont_ = 0;
    std::vector<QColor> colors_;
    bool hasColor_ = false;
    int r_ = 0, g_ = 0, b_ = 0;
    int skipChars_ = 0;
    bool starred_ = false, pnBullet_ = false, endsWithPar_ = false;
    // A QPointer, because the document owns the list and may delete it; it then reads as null and
    // applyBlock creates a new one.
    QPointer<QTextList> list_;
};

QByteArray Escape(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (c == QChar::LineSeparator || u == '\n') {
            out += "\\line ";
        } else if (u == 0x00A0) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (const int b = ToCp1252(c); b >= 0x80) {
            out += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
        } else if (u >= 0x20) {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

} // namespace

void LeeRtf(const QByteArray& rtf, QTextDocument& doc) {
    // Only the first 16 bytes decide. Without the RTF opening, as in an empty field, the bytes are
    // taken as UTF-8 text.
    const QByteArray head = rtf.left(16).trimmed();
    if (!head.startsWith("{\\rtf")) {
        doc.setPlainText(QString::fromUtf8(rtf));
        return;
    }
    Reader(rtf, doc).run();
}

QString TextoPlanoRtf(const QByteArray& rtf) {
    QTextDocument d;
    LeeRtf(rtf, d);
    return d.toPlainText();
}

QByteArray EscribeRtf(const QTextDocument& doc) {
    // Font 1 is the bullets' symbol font, as the old program wrote it.
    QStringList fonts{QStringLiteral("Arial"), QStringLiteral("Symbol")};
    std::vector<QColor> colors;
    auto fontIndex = [&](const QTextCharFormat& f) {
        const QStringList fam = f.fontFamilies().toStringList();
        const QString name = fam.isEmpty() ? doc.defaultFont().family() : fam.front();
        int i = int(fonts.indexOf(name));
        // New names go to the end, so numbers already written into the body stay right.
        if (i < 0) fonts << name, i = int(fonts.size()) - 1;
        return i;
    };
    auto colorIndex = [&](const QTextCharFormat& f) {
        if (!f.hasProperty(QTextFormat::ForegroundBrush)) return 0;
        const QColor c = f.foreground().color();
        for (size_t i = 0; i < colors.size(); ++i)
            if (colors[i] == c) return int(i) + 1;
        colors.push_back(c);
        // The size after push_back is the new colour's index counted from 1: slot 0 is the empty
        // first entry of the table, and 0 means no \cf.
        return int(colors.size());
    };
    const double defaultPt =
        doc.defaultFont().pointSizeF() > 0 ? doc.defaultFont().pointSizeF() : 10.0;

    QByteArray body;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        body += "\\pard";
        if (b.textList()) {
            body += "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}";
        }
        // Left alignment and zero indents write nothing, since \pard has just reset them.
        const Qt::Alignment a = bf.alignment();
        if (a & Qt::AlignHCenter)
            body += "\\qc";
        else if (a & Qt::AlignRight)
            body += "\\qr";
        else if (a & Qt::AlignJustify)
            body += "\\qj";
        if (bf.textIndent() != 0) body += "\\fi" + QByteArray::number(PxToTwips(bf.textIndent()));
        if (bf.leftMargin() != 0) body += "\\li" + QByteArray::number(PxToTwips(bf.leftMargin()));
        if (bf.rightMargin() != 0) body += "\\ri" + QByteArray::number(PxToTwips(bf.rightMargin()));
        body += ' ';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            const QTextCharFormat f = frag.charFormat();
            // Each fragment gets its own group, so its formats need no switching off afterwards.
            body += "{\\f" + QByteArray::number(fontIndex(f));
            const double pt = f.fontPointSize() > 0 ? f.fontPointSize() : defaultPt;
            // RTF sizes are in half-points: 10.5 points are written as \fs21.
            body += "\\fs" + QByteArray::number(qint64(std::lround(pt * 2)));
            if (f.fontWeight() >= QFont::DemiBold) body += "\\b";
            if (f.fontItalic()) body += "\\i";
            if (f.fontUnderline()) body += "\\ul";
            if (f.fontStrikeOut()) body += "\\strike";
            if (const int ci = colorIndex(f)) body += "\\cf" + QByteArray::number(ci);
            body += ' ' + Escape(frag.text()) + '}';
        }
        // The last block ends in \par too; the reader removes the extra block this opens, so two
        // blocks read back as two.
        body += "\\par\n";
    }
    QByteArray o = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang3082{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        o += "{\\f" + QByteArray::number(i) +
             (i == 1 ? "\\fnil\\fcharset2 " : "\\fnil\\fcharset0 ") + Escape(fonts[i]) + ";}";
    o += "}\n";
    if (!colors.empty()) {
        o += "{\\colortbl ;";
        for (const QColor& c : colors)
            o += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) +
                 "\\blue" + QByteArray::number(c.blue()) + ';';
        o += "}\n";
    }
    o += "\\viewkind4\\uc1" + body + "}\n";
    return o;
}

} // namespace valmo
