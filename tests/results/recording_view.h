/*
 * Implements RetrievalView by storing each call in the public members below instead of drawing it,
 * so a test can check afterwards what the retrieval showed. Every override locks `mutex` first,
 * which lets the retrieval's thread write while another thread reads under the same lock.
 * AddListRow calls `onRow` and `onListRow` while it still holds `mutex`, so neither callback may
 * lock `mutex` itself.
 */
#pragma once
// A result window without widgets: it keeps what the retrieval showed, in the order shown.
#include "results/result_retrieval.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace result_test {

class RecordingView : public RetrievalView {
public:
    struct Tile {
        ShapeColour shape = ShapeColour::Silver;
        std::map<TileLabel, std::pair<std::string, bool>> labels;
    };
    struct EccDie {
        std::string caption, maxEB, maxEBC;
        std::vector<uint8_t> values;
        int n = 0;
    };

    // `fields` keeps only the latest text for each field, while `textCalls` keeps every call in
    // order, so a field that was set twice still shows both values.
    void SetText(ResultField f, const std::string& t) override {
        std::lock_guard l(mutex);
        fields[f] = t;
        textCalls.emplace_back(f, t);
    }
    void ClearMemo(ResultMemo m) override {
        std::lock_guard l(mutex);
        memos[m].clear();
    }
    void AddMemoLine(ResultMemo m, const std::string& line) override {
        std::lock_guard l(mutex);
        memos[m].push_back(line);
    }
    void ClearList(ResultList list) override {
        std::lock_guard l(mutex);
        lists[list].clear();
    }
    void AddListRow(ResultList list, const std::vector<std::string>& cells) override {
        std::lock_guard l(mutex);
        lists[list].push_back(cells);
        if (onRow)
            onRow();
        // The count is the list's size after the push, so the first row added to an empty list
        // passes 1.
        if (onListRow)
            onListRow(list, lists[list].size());
    }
    void SetDriveShapes(ShapeColour c) override {
        std::lock_guard l(mutex);
        drive = c;
    }
    // A tile is keyed by (channel, bank); the first shape or label call for a pair creates it with
    // a Silver shape and no labels.
    void SetTileShape(uint8_t ch, uint8_t bk, ShapeColour c) override {
        std::lock_guard l(mutex);
        tiles[{ch, bk}].shape = c;
    }
    void SetTileLabel(uint8_t ch, uint8_t bk, TileLabel label, const std::string& text, bool red) override {
        std::lock_guard l(mutex);
        tiles[{ch, bk}].labels[label] = {text, red};
    }
    // The 256-entry array is not kept, and a second call with the same index replaces the earlier
    // entry.
    void ShowEccDie(int index, const std::string& caption, const std::vector<uint8_t>& values, int n,
                    const std::array<uint16_t, 256>&, const std::string& maxEB, const std::string& maxEBC) override {
        std::lock_guard l(mutex);
        ecc[index] = {caption, maxEB, maxEBC, values, n};
    }
    void ClearCompareGrids(int) override {}
    void Message(const std::string& text) override {
        std::lock_guard l(mutex);
        messages.push_back(text);
    }
    void Finished(bool ok) override {
        std::lock_guard l(mutex);
        finished.push_back(ok);
    }

    // This mutex guards every member below, and any other thread must lock it before reading them.
    std::mutex mutex;
    std::map<ResultField, std::string> fields;
    std::vector<std::pair<ResultField, std::string>> textCalls;
    std::map<ResultMemo, std::vector<std::string>> memos;
    std::map<ResultList, std::vector<std::vector<std::string>>> lists;
    ShapeColour drive = ShapeColour::Silver;
    std::map<std::pair<int, int>, Tile> tiles;
    std::map<int, EccDie> ecc;
    std::vector<std::string> messages;
    std::vector<bool> finished;
    // Runs on the retrieval's thread after each row, while `mutex` is still held.
    std::function<void()> onRow;
    // After each row, with the list and its row count (runs on the retrieval's thread).
    std::function<void(ResultList, std::size_t)> onListRow;
};

} // namespace result_test
