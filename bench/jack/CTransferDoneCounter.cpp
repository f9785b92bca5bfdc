/*
 * Tallies finished transfers by adding each comparison's 0 or 1.
 */
#include "bench/jack/CTransferDoneCounter.h"

#include "engine/platform/Messages.h"

std::intptr_t CTransferDoneCounter::HandleMessage(unsigned message, std::uintptr_t, std::intptr_t)
{
    done_ += message == WM_TRANSFERDONE;
    return 0;
}
