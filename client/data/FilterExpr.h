#pragma once
// Filter expressions of client datasets: comparisons (= <> < > <= >=) of fields with
// quoted text, numbers, dates or NULL, IS [NOT] NULL, [NOT] IN (...), AND, OR, NOT and
// parentheses. "X = NULL" selects rows where X is null, as the platform's filters did;
// text ending in '*' compared with = matches by prefix.

#include "shared/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace valmo::data {

class ClientDataSet;
class Column;
class Field;

class FilterExpr {
public:
    // Raises EDatabaseError on a malformed expression.
    explicit FilterExpr(const std::string& text);
    ~FilterExpr();

    // Keeps the rows that pass, in their order. Raises EDatabaseError naming an
    // unknown field or a constant that does not fit its field.
    void select(ClientDataSet& ds, std::vector<std::uint32_t>& rows, bool caseInsensitive) const;
    bool test(ClientDataSet& ds, std::uint32_t row, bool caseInsensitive) const;

    struct Node;
    // Row access through the dataset (this class is its friend).
    static const Column* columnOf(ClientDataSet& ds, const Field& f);
    static Value valueOf(ClientDataSet& ds, std::uint32_t row, const Field& f);

private:
    std::unique_ptr<Node> root_;
};

} // namespace valmo::data
