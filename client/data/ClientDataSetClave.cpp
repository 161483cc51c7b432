// The keyed filter of ClientDataSet: the rows of one key found through an index of the
// key's fields, so that a detail filter costs the rows it shows, not the whole dataset.

#include "client/data/ClientDataSetInterno.h"

#include <algorithm>

namespace valmo::data {

using detail::appendKey;
using detail::stored;

namespace {
// Rows checked one by one before the index is built again.
constexpr std::size_t kPendientesMax = 4096;
} // namespace

void ClientDataSet::SetFilterKey(const std::string& fields, FilterKeyEvent key) {
    if (Active() && filtered_) CheckBrowseMode();
    if (Active() && !fields.empty()) fieldList(fields); // unknown names fail here
    filterKeyFields_ = fields;
    filterKey_ = fields.empty() ? FilterKeyEvent{} : std::move(key);
    dropKeyIndex();
    if (Active() && filtered_) {
        rebuildView(false);
        if (AfterScroll) AfterScroll(*this);
    }
}

void ClientDataSet::dropKeyIndex() {
    keyIndex_.reset();
}

void ClientDataSet::rowWritten(std::uint32_t row) {
    if (keyIndex_ && row < keyIndex_->rows) keyIndex_->touched.insert(row);
}

// The text key wanted now; false when a value is null (no row matches).
bool ClientDataSet::wantedKey(const std::vector<Field*>& fs, std::string& want) const {
    const std::vector<Value> values = filterKey_();
    want.clear();
    for (std::size_t i = 0; i < fs.size(); ++i) {
        if (i >= values.size() || values[i].isNull()) return false;
        Value v;
        try {
            v = fs[i]->Convert(values[i]);
        } catch (const std::exception&) {
            return false; // not a value of the field: nothing matches
        }
        appendKey(want, *fs[i], v);
    }
    return true;
}

bool ClientDataSet::keyMatches(std::uint32_t row) const {
    const auto fs = fieldList(filterKeyFields_);
    std::string want;
    return wantedKey(fs, want) && keyOf(fs, row) == want;
}

// The candidate rows of the key in the order of natural_; false when the index cannot
// give that order (the caller then checks every row).
bool ClientDataSet::keyCandidates(std::vector<std::uint32_t>& out) {
    if (naturalOutOfOrder_) return false;
    const auto fs = fieldList(filterKeyFields_);
    std::vector<const Column*> columns;
    for (Field* f : fs) {
        if (!stored(*f)) return false; // calculated keys: no index
        columns.push_back(&cols_[f->slot_]);
    }
    out.clear();
    std::string want;
    if (!wantedKey(fs, want)) return true;
    const auto total = std::uint32_t(rowState_.size());
    if (keyIndex_ && (keyIndex_->columns != columns || keyIndex_->rows > total ||
                      keyIndex_->touched.size() + (total - keyIndex_->rows) > kPendientesMax))
        keyIndex_.reset();
    if (!keyIndex_) {
        keyIndex_ = std::make_unique<KeyIndex>();
        keyIndex_->columns = columns;
        keyIndex_->rows = total;
        for (std::uint32_t r = 0; r < total; ++r)
            if (rowState_[r] != kDead) keyIndex_->map[keyOf(fs, r)].push_back(r);
    }
    const KeyIndex& idx = *keyIndex_;
    if (const auto it = idx.map.find(want); it != idx.map.end()) out = it->second;
    out.insert(out.end(), idx.touched.begin(), idx.touched.end());
    for (std::uint32_t r = idx.rows; r < total; ++r)
        out.push_back(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // Live rows (natural_ is in row order) whose key is still the one wanted.
    std::size_t w = 0;
    for (auto r : out)
        if (std::binary_search(natural_.begin(), natural_.end(), r) && keyOf(fs, r) == want)
            out[w++] = r;
    out.resize(w);
    return true;
}

} // namespace valmo::data
