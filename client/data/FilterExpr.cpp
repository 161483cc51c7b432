/*
 * Turns filter text into a tree of nodes and uses it to decide which rows of a dataset pass. The
 * constructor runs a recursive descent parser with one function per precedence level and keeps the
 * root. select and test first bind field names to the dataset's Field objects, storing the
 * pointers in the tree, so binding has to come before evaluation. select fills one byte per row
 * for a whole block, reading column storage directly where a stored field meets a constant and
 * going row by row otherwise. Logic is two-valued: an ordinary comparison with a null value is
 * false, not unknown.
 */
#include "client/data/FilterExpr.h"

#include "client/data/ClientDataSet.h"
#include "client/data/Column.h"
#include "client/data/Formatos.h"

#include <cctype>
#include <cmath>

namespace valmo::data {

// The kind decides what kids holds: two conditions for And and Or, one for Not, two operands for
// Cmp, one operand for IsNull, and for In the tested operand followed by the list. op matters to
// Cmp alone, negate to IsNull and In, where IS NOT NULL and NOT IN become a flag instead of an
// extra Not node.
struct FilterExpr::Node {
    enum Kind { And, Or, Not, Cmp, IsNull, In, Operand } kind = Operand;
    enum Op { Eq, Ne, Lt, Gt, Le, Ge } op = Eq;
    bool negate = false;
    std::vector<std::unique_ptr<Node>> kids;
    // Operand: a field name, a constant, or NULL.
    bool isField = false;
    // A literal NULL is flagged apart from constant because cmp treats it as a null test, while a
    // field that merely holds null makes the comparison false.
    bool isNullConst = false;
    std::string name;
    Value constant;
    // Bound for one evaluation.
    mutable Field* field = nullptr;
};

namespace {

using Node = FilterExpr::Node;

// text is already stripped: quotes and brackets are gone and doubled quotes are reduced to one.
// End is the default kind, so a value-initialised token means the text has run out.
struct Token {
    enum Kind { End, Ident, Number, String, Op, LParen, RParen, Comma } kind = End;
    std::string text;
};

// Works with one token of lookahead: tok_ is the next token not yet consumed, and a parse function
// returns with tok_ on the first token after what it took. Precedence rises from parseOr to
// parsePrimary, so "A = 1 OR B = 2 AND C = 3" groups the last two comparisons first.
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) { advance(); }

    std::unique_ptr<Node> parseAll() {
        auto n = parseOr();
        // parseOr stops at the first token it cannot use. Without this check the tail of "A = 1 B
        // = 2" would be ignored instead of refused at B.
        if (tok_.kind != Token::End) fail("unexpected '" + tok_.text + "'");
        return n;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        throw EDatabaseError("Invalid filter expression: " + why + " in \"" + s_ + "\"");
    }

    // Bytes from 0x80 up count as letters, so accented UTF-8 names stay in one token without
    // brackets. The cast matters because isalnum is undefined for a negative char.
    static bool identChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    // Reads the next token into tok_ and leaves pos_ just past it. The order of the tests matters:
    // digits are tried before identChar, so "1A" reads as the number 1 followed by the name A.
    void advance() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
        tok_ = {};
        if (pos_ >= s_.size()) return;
        const char c = s_[pos_];
        if (c == '(') {
            tok_ = {Token::LParen, "("};
            ++pos_;
        } else if (c == ')') {
            tok_ = {Token::RParen, ")"};
            ++pos_;
        } else if (c == ',') {
            tok_ = {Token::Comma, ","};
            ++pos_;
        } else if (c == '\'' || c == '"') {
            std::string out;
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size()) fail("unterminated string");
                if (s_[pos_] == c) {
                    // A doubled delimiter stands for one character, so 'D''OR' gives D'OR. The
                    // other kind of quote needs no doubling.
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == c) {
                        out += c;
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                out += s_[pos_++];
            }
            tok_ = {Token::String, out};
        } else if (c == '[') {
            // Brackets admit names with spaces, punctuation or a leading digit. The first ] closes
            // the name, so it cannot contain one.
            const auto end = s_.find(']', pos_);
            if (end == std::string::npos) fail("unterminated field name");
            tok_ = {Token::Ident, s_.substr(pos_ + 1, end - pos_ - 1)};
            pos_ = end + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '.') && pos_ + 1 < s_.size() &&
                    std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
            // A minus belongs to the number when a digit follows directly: -5 is one token, while
            // "- 5" is refused.
            const auto start = pos_++;
            while (pos_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
                ++pos_;
            tok_ = {Token::Number, s_.substr(start, pos_ - start)};
        } else if (identChar(c)) {
            const auto start = pos_;
            while (pos_ < s_.size() && identChar(s_[pos_]))
                ++pos_;
            tok_ = {Token::Ident, s_.substr(start, pos_ - start)};
        } else if (c == '<' || c == '>' || c == '=' || c == '!') {
            std::string op(1, c);
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '=' || (c == '<' && s_[pos_] == '>'))) {
                op += s_[pos_];
                ++pos_;
            }
            if (op == "!") fail("unexpected '!'");
            tok_ = {Token::Op, op};
        } else {
            fail(std::string("unexpected '") + c + "'");
        }
    }

    bool keyword(const char* kw) const {
        return tok_.kind == Token::Ident && sameName(tok_.text, kw);
    }

    // Builds a left-leaning tree: "a OR b OR c" becomes Or(Or(a, b), c). Two kids per node is what
    // the evaluation relies on.
    std::unique_ptr<Node> parseOr() {
        auto left = parseAnd();
        while (keyword("OR")) {
            advance();
            auto n = std::make_unique<Node>();
            n->kind = Node::Or;
            n->kids.push_back(std::move(left));
            n->kids.push_back(parseAnd());
            left = std::move(n);
        }
        return left;
    }

    // Takes its operands from parseNot, which is what makes AND bind tighter than OR.
    std::unique_ptr<Node> parseAnd() {
        auto left = parseNot();
        while (keyword("AND")) {
            advance();
            auto n = std::make_unique<Node>();
            n->kind = Node::And;
            n->kids.push_back(std::move(left));
            n->kids.push_back(parseNot());
            left = std::move(n);
        }
        return left;
    }

    // The recursion allows repeated NOTs. It covers a single primary, so "NOT A = 1 AND B = 2"
    // means (NOT A = 1) AND B = 2.
    std::unique_ptr<Node> parseNot() {
        if (keyword("NOT")) {
            advance();
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            n->kids.push_back(parseNot());
            return n;
        }
        return parsePrimary();
    }

    // Reads one field name or constant. The branches that succeed leave the token in place, and
    // the shared advance() at the end consumes it once.
    std::unique_ptr<Node> parseOperand() {
        auto n = std::make_unique<Node>();
        switch (tok_.kind) {
        case Token::Ident:
            if (keyword("NULL")) {
                n->isNullConst = true;
            } else if (keyword("TRUE") || keyword("FALSE")) {
                // The word is known to be TRUE or FALSE at this point, so testing for TRUE again
                // yields the constant's value.
                n->constant = Value(keyword("TRUE"));
            } else if (keyword("AND") || keyword("OR") || keyword("NOT") || keyword("IN") ||
                       keyword("IS")) {
                // Reports a missing operand, as in "A = AND B = 2", instead of looking for a field
                // called AND.
                fail("operand expected before '" + tok_.text + "'");
            } else {
                n->isField = true;
                n->name = tok_.text;
            }
            break;
        case Token::Number: {
            double d = 0;
            std::int64_t i = 0;
            // A number with a point must bypass TryStrToInt, which reads the point as a thousands
            // separator and would turn 1.234 into 1234. An integer too large for 64 bits fails
            // there and is kept as a double.
            if (tok_.text.find('.') == std::string::npos && TryStrToInt(tok_.text, i))
                n->constant = Value(i);
            else if (std::sscanf(tok_.text.c_str(), "%lf", &d) == 1)
                n->constant = Value(d);
            else
                fail("bad number '" + tok_.text + "'");
            break;
        }
        case Token::String:
            n->constant = Value(tok_.text);
            break;
        default:
            fail(tok_.kind == Token::End ? "operand expected at end" : "operand expected");
        }
        advance();
        return n;
    }

    // Parentheses enclose a condition, not an operand: in "(A) = 1" the inner A becomes a complete
    // condition and the = left over is refused in parseAll.
    std::unique_ptr<Node> parsePrimary() {
        if (tok_.kind == Token::LParen) {
            advance();
            auto n = parseOr();
            if (tok_.kind != Token::RParen) fail("')' expected");
            advance();
            return n;
        }
        auto left = parseOperand();
        if (tok_.kind == Token::Op) {
            auto n = std::make_unique<Node>();
            n->kind = Node::Cmp;
            // t refers to the text inside tok_, so the operator has to be worked out before
            // advance() replaces the token.
            const auto& t = tok_.text;
            n->op = t == "=" || t == "=="    ? Node::Eq
                    : t == "<>" || t == "!=" ? Node::Ne
                    : t == "<"               ? Node::Lt
                    : t == ">"               ? Node::Gt
                    : t == "<="              ? Node::Le
                    : t == ">="              ? Node::Ge
                                             : (fail("unknown operator '" + t + "'"), Node::Eq);
            advance();
            n->kids.push_back(std::move(left));
            n->kids.push_back(parseOperand());
            return n;
        }
        if (keyword("IS")) {
            advance();
            auto n = std::make_unique<Node>();
            n->kind = Node::IsNull;
            if (keyword("NOT")) {
                n->negate = true;
                advance();
            }
            if (!keyword("NULL")) fail("NULL expected after IS");
            advance();
            n->kids.push_back(std::move(left));
            return n;
        }
        // This NOT follows an operand, as in "A NOT IN (1, 2)"; a leading one has already been
        // taken by parseNot.
        bool neg = false;
        if (keyword("NOT")) {
            neg = true;
            advance();
            if (!keyword("IN")) fail("IN expected after NOT");
        }
        if (keyword("IN")) {
            advance();
            auto n = std::make_unique<Node>();
            n->kind = Node::In;
            n->negate = neg;
            n->kids.push_back(std::move(left));
            if (tok_.kind != Token::LParen) fail("'(' expected after IN");
            advance();
            // The list needs at least one element, because parseOperand fails on an immediate ')'.
            // Fields are accepted as elements as well as constants.
            for (;;) {
                n->kids.push_back(parseOperand());
                if (tok_.kind == Token::Comma) {
                    advance();
                    continue;
                }
                if (tok_.kind != Token::RParen) fail("')' expected after the IN list");
                advance();
                break;
            }
            return n;
        }
        // A constant on its own, such as the 5 in "A = 1 OR 5", is not a condition.
        if (!left->isField) fail("comparison expected");
        // A bare field is true when it holds a true value.
        auto n = std::make_unique<Node>();
        n->kind = Node::Cmp;
        n->op = Node::Eq;
        n->kids.push_back(std::move(left));
        auto t = std::make_unique<Node>();
        t->constant = Value(true);
        n->kids.push_back(std::move(t));
        return n;
    }

    // Held by reference for scanning and for error messages, so the caller's string has to outlive
    // the parser.
    const std::string& s_;
    std::size_t pos_ = 0;
    Token tok_;
};

// A constant in the type of the field it is compared with.
Value typedConstant(const Field& f, const Value& c) {
    if (c.isNull()) return c;
    // Text is read by the rules for typed dates, so '05/03/2024' means 5 March.
    if (f.DataType() == FieldType::DateTime && c.type() == ValueType::Text) {
        DateTime d;
        if (!TryStrToDateTime(c.asString(), d))
            throw EDatabaseError("'" + c.asString() + "' no es una fecha válida");
        return Value(d);
    }
    // '1.234,5' becomes 1234.5 here. Text that is not a number raises an error instead of falling
    // back to a text comparison.
    if (isNumericType(f.DataType()) && c.type() == ValueType::Text) {
        double d = 0;
        if (!TryStrToFloat(c.asString(), d))
            throw EDatabaseError("Type mismatch in expression: '" + c.asString() + "' for field '" +
                                 f.FieldName() + "'");
        return Value(d);
    }
    return c;
}

// c is a three-way result: negative, zero or positive, and its size does not matter.
bool applyOp(Node::Op op, int c) {
    switch (op) {
    case Node::Eq:
        return c == 0;
    case Node::Ne:
        return c != 0;
    case Node::Lt:
        return c < 0;
    case Node::Gt:
        return c > 0;
    case Node::Le:
        return c <= 0;
    case Node::Ge:
        return c >= 0;
    }
    return false;
}

// Fills the mutable field pointers through a const tree. It visits the whole tree, so an unknown
// name is raised even in a branch that evaluation would skip.
void bind(const Node& n, ClientDataSet& ds) {
    if (n.kind == Node::Operand) {
        if (n.isField) {
            n.field = ds.FindField(n.name);
            if (!n.field) throw EDatabaseError("Field '" + n.name + "' not found");
        }
        return;
    }
    for (auto& k : n.kids)
        bind(*k, ds);
}

// Text compared with = against a pattern ending in '*' matches by prefix.
bool partialPattern(const Value& c) {
    // The type check has to come first, because std::get throws when the variant holds something
    // other than a string.
    if (c.type() != ValueType::Text) return false;
    const auto& s = std::get<std::string>(c.variant());
    return !s.empty() && s.back() == '*';
}

// Offers two ways through one bound tree: test answers for a single row, eval for a block. Both
// have to treat nulls and constants alike, or FilterExpr::select and FilterExpr::test would
// disagree about the same row.
struct Evaluator {
    ClientDataSet& ds;
    bool ci;

    Value operand(const Node& n, std::uint32_t row) const {
        if (n.isField) return FilterExpr::valueOf(ds, row, *n.field);
        return n.constant;
    }

    bool cmp(const Node& n, std::uint32_t row) const {
        const Node& l = *n.kids[0];
        const Node& r = *n.kids[1];
        // A literal NULL turns = and <> into null tests, and the ordering operators are false.
        // With NULL on both sides = holds and the other operators do not.
        if (l.isNullConst || r.isNullConst) {
            if (l.isNullConst && r.isNullConst) return n.op == Node::Eq;
            const Value v = operand(l.isNullConst ? r : l, row);
            if (n.op == Node::Eq) return v.isNull();
            if (n.op == Node::Ne) return !v.isNull();
            return false;
        }
        Value a = operand(l, row), b = operand(r, row);
        // A null value fails <> as well: a row with a null CITY does not pass CITY <> 'X', yet it
        // passes NOT (CITY = 'X').
        if (a.isNull() || b.isNull()) return false;
        // Whichever side is the constant is converted to suit the field, so QTY > '5' and '5' <
        // QTY behave alike. Two fields or two constants are compared as they are.
        if (l.isField && !r.isField) b = typedConstant(*l.field, b);
        if (r.isField && !l.isField) a = typedConstant(*r.field, a);
        if ((n.op == Node::Eq || n.op == Node::Ne) && partialPattern(b) &&
            a.type() == ValueType::Text) {
            // With 'MAD*' the prefix is MAD, and MADRID is cut to its first three characters
            // before comparing. A lone '*' leaves an empty prefix, which matches text of whatever
            // content.
            auto p = b.asString();
            p.pop_back();
            auto s = a.asString().substr(0, p.size());
            const bool eq = compareText(s, p, ci) == 0;
            return n.op == Node::Eq ? eq : !eq;
        }
        return applyOp(n.op, compareValues(a, b, ci));
    }

    bool test(const Node& n, std::uint32_t row) const {
        switch (n.kind) {
        case Node::And:
            // The right side is skipped once the left one decides, while eval works out both sides
            // for the block.
            return test(*n.kids[0], row) && test(*n.kids[1], row);
        case Node::Or:
            return test(*n.kids[0], row) || test(*n.kids[1], row);
        case Node::Not:
            return !test(*n.kids[0], row);
        case Node::Cmp:
            return cmp(n, row);
        case Node::IsNull: {
            const bool isNull = n.kids[0]->isNullConst || operand(*n.kids[0], row).isNull();
            return n.negate ? !isNull : isNull;
        }
        case Node::In: {
            // A null value matches nothing in the list, so IN is false for it and NOT IN is true.
            // NULL elements are passed over, and a trailing '*' has no prefix meaning here.
            const Value v = operand(*n.kids[0], row);
            bool found = false;
            if (!v.isNull()) {
                for (std::size_t i = 1; i < n.kids.size() && !found; ++i) {
                    const Node& k = *n.kids[i];
                    if (k.isNullConst) continue;
                    Value c = operand(k, row);
                    if (n.kids[0]->isField && !k.isField) c = typedConstant(*n.kids[0]->field, c);
                    found = compareValues(v, c, ci) == 0;
                }
            }
            return n.negate ? !found : found;
        }
        case Node::Operand:
            return operand(n, row).asBool();
        }
        return false;
    }

    // Fast path: a stored field against a constant, over a whole block of rows.
    bool columnCompare(const Node& n, const Column& col, const std::uint32_t* rows,
                       std::size_t count, std::uint8_t* out) const {
        const Node& l = *n.kids[0];
        const Node& r = *n.kids[1];
        // A false result means that nothing was written to out and the caller has to test the rows
        // one by one.
        if (!l.isField || r.isField || r.isNullConst) return false;
        // Converted once for the block instead of once per row. A constant that does not fit its
        // field raises here even when count is 0.
        const Value c = typedConstant(*l.field, r.constant);
        const std::uint8_t* nulls = col.nulls();
        // Chooses the operator outside the loop and compares in the column's own type. rows[i] is
        // a row number within the column, while i is the position in the block where the result
        // goes. The null check gives false for <> too, matching cmp.
        auto run = [&](auto get, auto k) {
            switch (n.op) {
            case Node::Eq:
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = !nulls[rows[i]] && get(rows[i]) == k;
                break;
            case Node::Ne:
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = !nulls[rows[i]] && get(rows[i]) != k;
                break;
            case Node::Lt:
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = !nulls[rows[i]] && get(rows[i]) < k;
                break;
            case Node::Gt:
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = !nulls[rows[i]] && get(rows[i]) > k;
                break;
            case Node::Le:
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = !nulls[rows[i]] && get(rows[i]) <= k;
                break;
            case Node::Ge:
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = !nulls[rows[i]] && get(rows[i]) >= k;
                break;
            }
        };
        switch (col.kind()) {
        case Column::Kind::Int: {
            const std::int32_t* v = col.ints();
            // A constant with decimals keeps its fraction this way: cut to the integer 2, QTY <
            // 2.5 would lose the rows that hold 2.
            if (c.type() == ValueType::Double) {
                run([v](std::uint32_t i) { return double(v[i]); }, c.asDouble());
            } else {
                run([v](std::uint32_t i) { return std::int64_t(v[i]); }, c.asInt());
            }
            return true;
        }
        case Column::Kind::Real: {
            const double* v = col.reals();
            // Dates are compared as day numbers, so a column of dates is expected to hold the same
            // OA date form.
            const double k =
                c.type() == ValueType::DateTime ? c.asDateTime().toOADate() : c.asDouble();
            run([v](std::uint32_t i) { return v[i]; }, k);
            return true;
        }
        case Column::Kind::Text: {
            // Case-insensitive comparison and prefix patterns need compareText, so they are left
            // to the row path.
            if (ci || c.type() != ValueType::Text || partialPattern(c)) return false;
            // kv looks into k, so k has to live until run has finished.
            const std::string k = c.asString();
            const std::string_view kv(k);
            run([&col](std::uint32_t i) { return col.textAt(i); }, kv);
            return true;
        }
        default:
            return false;
        }
    }

    void eval(const Node& n, const std::uint32_t* rows, std::size_t count, std::uint8_t* out) const;
};

} // namespace

FilterExpr::FilterExpr(const std::string& text) {
    Parser p(text);
    root_ = p.parseAll();
}

// Defined here because destroying the unique_ptr needs the complete Node type, which the header
// merely declares.
FilterExpr::~FilterExpr() = default;

// Writes 1 or 0 for a row at its position in the block. Conditions other than And, Or, Not and the
// fast comparisons go through test, one row at a time.
void Evaluator::eval(const Node& n, const std::uint32_t* rows, std::size_t count,
                     std::uint8_t* out) const {
    switch (n.kind) {
    case Node::And:
    case Node::Or: {
        eval(*n.kids[0], rows, count, out);
        // The right side needs its own buffer because out still holds the left. With left 1,1,0
        // and right 1,0,1, And leaves 1,0,0 and Or leaves 1,1,1.
        std::vector<std::uint8_t> tmp(count);
        eval(*n.kids[1], rows, count, tmp.data());
        if (n.kind == Node::And)
            for (std::size_t i = 0; i < count; ++i)
                out[i] &= tmp[i];
        else
            for (std::size_t i = 0; i < count; ++i)
                out[i] |= tmp[i];
        return;
    }
    case Node::Not:
        eval(*n.kids[0], rows, count, out);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = !out[i];
        return;
    default:
        break;
    }
    // Calculated and lookup values are not read from column storage, so they go through valueOf in
    // the loop below.
    if (n.kind == Node::Cmp && n.kids[0]->isField &&
        n.kids[0]->field->Kind() != FieldKind::Calculated &&
        n.kids[0]->field->Kind() != FieldKind::Lookup) {
        if (const Column* col = FilterExpr::columnOf(ds, *n.kids[0]->field))
            if (columnCompare(n, *col, rows, count, out)) return;
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = test(n, rows[i]);
}

void FilterExpr::select(ClientDataSet& ds, std::vector<std::uint32_t>& rows,
                        bool caseInsensitive) const {
    // Bound anew in each call, since the pointers belong to the dataset passed in and may not suit
    // the next one.
    bind(*root_, ds);
    Evaluator ev{ds, caseInsensitive};
    std::vector<std::uint8_t> keep(rows.size());
    ev.eval(*root_, rows.data(), rows.size(), keep.data());
    // Compacts in place: w never passes i, so no unread row is overwritten. Rows 4,7,9 with keep
    // 1,0,1 become 4,9. An error in bind or eval leaves before this point, with rows unchanged.
    std::size_t w = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keep[i]) rows[w++] = rows[i];
    rows.resize(w);
}

// Answers for one row without touching column blocks, but still binds the whole tree first.
bool FilterExpr::test(ClientDataSet& ds, std::uint32_t row, bool caseInsensitive) const {
    bind(*root_, ds);
    Evaluator ev{ds, caseInsensitive};
    return ev.test(*root_, row);
}

} // namespace valmo::data
