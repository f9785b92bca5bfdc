// The engine's owner in the JACK benchmark: counts WM_TRANSFERDONE. UI thread only.
#pragma once

#include "engine/platform/CMessageTarget.h"

class CTransferDoneCounter final : public CMessageTarget {
public:
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    int Done() const { return done_; }

private:
    int done_ = 0;
};
