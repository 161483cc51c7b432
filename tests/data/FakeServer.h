/*
 * Rows are served and changed straight in the public `tables` map, so a test fills a table, runs a
 * dataset against it and then inspects the rows, the log and the parameters seen. Reads go through
 * GetRecords, either directly or from the opening call of FetchRecords, which parks what is left
 * over in `cursors` for later calls. ApplyUpdates edits the same tables in place and puts the old
 * rows back when too many are refused. A provider must be in `tables` before it is opened or
 * updated.
 */
#pragma once
// An in-process provider for dataset tests: named tables, parameters matched to
// columns, deltas applied with placeholder keys replaced and chosen rows refused.

#include "client/data/ClientDataSet.h"

#include <algorithm>
#include <map>
#include <string>

namespace valmo::data::test {

class FakeServer : public IAppServer {
public:
    struct Table {
        proto::DataPacket packet;
        std::string keyField; // numbered from nextKey when a new row brings -3
        int nextKey = 1000;
        std::string refuseField; // rows whose field holds refuseValue are refused
        Value refuseValue;
    };
    std::map<std::string, Table> tables;
    ApplyJournal journal;
    ApplyJournal* Journal() override { return &journal; }
    int getRecordsCalls = 0; // requests that open a provider's rows
    std::vector<std::vector<proto::NamedValue>> paramsSeen;
    // Every request in order: "open N" (packet size N), "next N", "close", "apply".
    std::vector<std::string> log;
    // Open cursors: the rows read at open and how many were handed out. Continuation
    // packets carry no field list (the dataset keeps the one of the first packet).
    struct Cursor {
        std::vector<proto::Row> rows;
        std::size_t served = 0;
    };
    std::map<std::uint64_t, Cursor> cursors;
    // Starts at 1 because a cursor of 0 means "none open" in FetchRecords.
    std::uint64_t nextCursor = 1;

    proto::DataPacket GetRecords(const std::string& provider,
                                 const std::vector<proto::NamedValue>& params,
                                 int packetSize) override {
        ++getRecordsCalls;
        paramsSeen.push_back(params);
        log.push_back("open " + std::to_string(packetSize));
        // An unknown provider throws std::out_of_range here, after the request has been counted
        // and logged.
        const auto& t = tables.at(provider);
        proto::DataPacket out;
        out.fields = t.packet.fields;
        // Size 0 asks for the field list alone; a negative size reads every matching row.
        if (packetSize == 0) return out;
        for (const auto& r : t.packet.rows) {
            bool ok = true;
            for (const auto& p : params) {
                const int i = t.packet.fieldIndex(p.name);
                // Values are compared as text, so an integer 7 matches a parameter "7". A
                // parameter that names no column is ignored.
                if (i >= 0 && !(r[i].asString() == p.value.asString())) ok = false;
            }
            if (ok) out.rows.push_back(r);
            if (packetSize > 0 && int(out.rows.size()) == packetSize) break;
        }
        return out;
    }

    proto::DataPacket FetchRecords(const std::string& provider,
                                   const std::vector<proto::NamedValue>& params, int packetSize,
                                   std::uint64_t& cursor) override {
        if (cursor == 0) {
            // All matching rows are copied at open, so later changes to the table don't alter what
            // this cursor still has to deliver.
            proto::DataPacket all = GetRecords(provider, params, proto::kAllRows);
            // GetRecords has just logged the size it was given; the entry is rewritten with the
            // size the caller asked for.
            log.back() = "open " + std::to_string(packetSize);
            Cursor c{std::move(all.rows), 0};
            proto::DataPacket out;
            out.fields = std::move(all.fields);
            out.rows = take(c, packetSize);
            // A cursor is kept only if rows remain. With 5 rows and size 2, the open returns 2 and
            // sets a cursor, the next call returns 2, and the last returns 1 and sets the cursor
            // back to 0.
            if (c.served < c.rows.size()) {
                cursor = nextCursor++;
                cursors[cursor] = std::move(c);
            }
            return out;
        }
        log.push_back("next " + std::to_string(packetSize));
        const auto it = cursors.find(cursor);
        if (it == cursors.end()) {
            // Cleared before the throw, so the caller isn't left holding a dead cursor.
            cursor = 0;
            throw EDatabaseError("Unknown cursor");
        }
        proto::DataPacket out;
        out.rows = take(it->second, packetSize);
        if (it->second.served == it->second.rows.size()) {
            cursors.erase(it);
            cursor = 0;
        }
        return out;
    }

    void CloseCursor(std::uint64_t cursor) override {
        log.push_back("close");
        // Erasing a cursor that is already finished does nothing, though the call is still logged.
        cursors.erase(cursor);
    }

    static std::vector<proto::Row> take(Cursor& c, int n) {
        // A negative n takes all that is left; otherwise the end is capped at the last row, so the
        // final packet may be short.
        const std::size_t end =
            n < 0 ? c.rows.size() : std::min(c.rows.size(), c.served + std::size_t(n));
        std::vector<proto::Row> out(c.rows.begin() + std::ptrdiff_t(c.served),
                                    c.rows.begin() + std::ptrdiff_t(end));
        c.served = end;
        return out;
    }

    proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider, const proto::Delta& delta,
                                          int maxErrors) override {
        log.push_back("apply");
        auto& t = tables.at(provider);
        proto::ApplyUpdatesReply reply;
        // Copy for the rollback at the end, since rows are changed in place as the delta is
        // walked.
        auto saved = t.packet.rows;
        const int key = t.packet.fieldIndex(t.keyField);
        const int refuse = t.packet.fieldIndex(t.refuseField);
        auto col = [&](const std::string& n) { return t.packet.fieldIndex(n); };
        // Finds a row by its key in the old values, so an update that changes the key still
        // reaches its row. It searches afresh for each delta row because a delete shifts the
        // positions.
        auto findRow = [&](const proto::Row& old) -> int {
            for (std::size_t i = 0; i < t.packet.rows.size(); ++i)
                if (t.packet.rows[i][key] == old[delta.fieldIndex(t.keyField)]) return int(i);
            return -1;
        };
        for (const auto& dr : delta.rows) {
            // A negative maxErrors sets no limit. With 0 the first refusal ends the loop, with 1
            // the second does.
            if (maxErrors >= 0 && reply.errorCount > maxErrors) break;
            auto refuseRow = [&](const std::string& msg) {
                ++reply.errorCount;
                reply.errors.push_back({dr.rowId, 335544665, msg, t.packet.fields[0].name});
            };
            if (dr.kind == proto::UpdateKind::Insert) {
                proto::Row r(t.packet.fields.size());
                for (std::size_t j = 0; j < delta.fields.size(); ++j)
                    if (int c = col(delta.fields[j].name); c >= 0) r[c] = *dr.newValues[j];
                // Tested before numbering, so a refused insert uses up no key.
                if (refuse >= 0 && r[refuse] == t.refuseValue) {
                    refuseRow("violation of PRIMARY or UNIQUE KEY constraint");
                    continue;
                }
                // The first such insert is stored with key 1000 and the next with 1001;
                // `refreshed` reports each new key under the delta's rowId.
                if (key >= 0 && r[key].asInt() == -3) {
                    r[key] = Value(t.nextKey++);
                    reply.refreshed.push_back({dr.rowId, {{t.keyField, r[key]}}});
                }
                t.packet.rows.push_back(r);
            } else {
                const int i = findRow(dr.oldValues);
                if (i < 0) {
                    refuseRow(proto::kRecordChangedMessage);
                    reply.errors.back().code = proto::kRecordChangedCode;
                    continue;
                }
                if (dr.kind == proto::UpdateKind::Delete) {
                    t.packet.rows.erase(t.packet.rows.begin() + i);
                    continue;
                }
                // Edits go to a copy, so a refused update leaves the stored row as it was.
                proto::Row r = t.packet.rows[i];
                for (std::size_t j = 0; j < delta.fields.size(); ++j)
                    if (dr.newValues[j])
                        if (int c = col(delta.fields[j].name); c >= 0) r[c] = *dr.newValues[j];
                if (refuse >= 0 && r[refuse] == t.refuseValue) {
                    refuseRow("validation error");
                    continue;
                }
                t.packet.rows[i] = r;
            }
        }
        // Tested again because the refusal that passes the limit may be on the last row. The
        // errors stay in the reply, but the new keys are dropped with their rows.
        if (maxErrors >= 0 && reply.errorCount > maxErrors) {
            t.packet.rows = saved;
            reply.refreshed.clear();
        }
        return reply;
    }
};

} // namespace valmo::data::test
