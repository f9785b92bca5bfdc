// A wxTEST_DIALOG expectation for a dialog of class T (one of the program's own): lets the test
// look at it, or fill in its controls, and answers with a button id. The dialog is not shown.
#pragma once

#include "tests/support/gui/CGuiTestModalHook.h"

#include <functional>
#include <utility>

template <class T>
class CExpectDialog : public wxExpectModalBase<T, CExpectDialog<T>> {
public:
    explicit CExpectDialog(int answer, std::function<void(T&)> inspect = {})
        : answer_(answer), inspect_(std::move(inspect))
    {
    }

protected:
    int OnInvoked(T* dialog) const override
    {
        if (inspect_)
            inspect_(*dialog);
        return answer_;
    }

private:
    int answer_;
    std::function<void(T&)> inspect_;
};
