/*
 * Starts shells that spin in an empty loop, each able to fill one processor; zero starts none.
 */
#include "tests/e2e/CProcessorLoad.h"

#include <string>

CProcessorLoad::CProcessorLoad(unsigned processes)
{
    for (unsigned i = 0; i < processes; ++i)
        busy_.push_back(std::make_unique<CChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}, CChildProcess::Pipes::None, false));
}
