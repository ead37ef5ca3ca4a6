#pragma once
// The recount the passes run after each replacement. The first one recounts every entry
// (the passes before may have left counts stale on purpose); after it only the entries a
// step touched can change, so recounting those is the same as recounting all.
#include "flashtables/sbu_info.h"

class PassRecount {
public:
    void After(_VectorInfo& vi, SuperBlockBadInfo* a, SuperBlockBadInfo* b = nullptr) {
        if (!full_) {
            counter_ = BadCellCounter(vi.geo);
            RecountSBUBadInfo(vi);
            full_ = true;
            return;
        }
        if (a)
            counter_.Recount(*a);
        if (b)
            counter_.Recount(*b);
    }

private:
    bool full_ = false;
    BadCellCounter counter_;
};
