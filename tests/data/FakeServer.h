#pragma once
// An in-process provider for dataset tests: named tables, parameters matched to
// columns, deltas applied with placeholder keys replaced and chosen rows refused.

#include "client/data/ClientDataSet.h"

#include <map>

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
    int getRecordsCalls = 0;
    std::vector<std::vector<proto::NamedValue>> paramsSeen;

    proto::DataPacket GetRecords(const std::string& provider,
                                 const std::vector<proto::NamedValue>& params,
                                 int packetSize) override {
        ++getRecordsCalls;
        paramsSeen.push_back(params);
        const auto& t = tables.at(provider);
        proto::DataPacket out;
        out.fields = t.packet.fields;
        if (packetSize == 0) return out;
        for (const auto& r : t.packet.rows) {
            bool ok = true;
            for (const auto& p : params) {
                const int i = t.packet.fieldIndex(p.name);
                if (i >= 0 && !(r[i].asString() == p.value.asString())) ok = false;
            }
            if (ok) out.rows.push_back(r);
        }
        return out;
    }

    proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider, const proto::Delta& delta,
                                          int maxErrors) override {
        auto& t = tables.at(provider);
        proto::ApplyUpdatesReply reply;
        auto saved = t.packet.rows;
        const int key = t.packet.fieldIndex(t.keyField);
        const int refuse = t.packet.fieldIndex(t.refuseField);
        auto col = [&](const std::string& n) { return t.packet.fieldIndex(n); };
        auto findRow = [&](const proto::Row& old) -> int {
            for (std::size_t i = 0; i < t.packet.rows.size(); ++i)
                if (t.packet.rows[i][key] == old[delta.fieldIndex(t.keyField)]) return int(i);
            return -1;
        };
        for (const auto& dr : delta.rows) {
            if (maxErrors >= 0 && reply.errorCount > maxErrors) break;
            auto refuseRow = [&](const std::string& msg) {
                ++reply.errorCount;
                reply.errors.push_back({dr.rowId, 335544665, msg, t.packet.fields[0].name});
            };
            if (dr.kind == proto::UpdateKind::Insert) {
                proto::Row r(t.packet.fields.size());
                for (std::size_t j = 0; j < delta.fields.size(); ++j)
                    if (int c = col(delta.fields[j].name); c >= 0) r[c] = *dr.newValues[j];
                if (refuse >= 0 && r[refuse] == t.refuseValue) {
                    refuseRow("violation of PRIMARY or UNIQUE KEY constraint");
                    continue;
                }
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
        if (maxErrors >= 0 && reply.errorCount > maxErrors) {
            t.packet.rows = saved;
            reply.refreshed.clear();
        }
        return reply;
    }
};

} // namespace valmo::data::test
