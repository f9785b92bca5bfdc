// Busy processes, as many as asked, for as long as the object lives: a loaded machine, whose
// processors other programs keep busy.
#pragma once

#include "tests/e2e/CChildProcess.h"

#include <memory>
#include <vector>

class CProcessorLoad {
public:
    explicit CProcessorLoad(unsigned processes);

private:
    std::vector<std::unique_ptr<CChildProcess>> busy_;  // killed by their destructors
};
