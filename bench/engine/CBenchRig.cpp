/*
 * Makes the engine last and ends it first, while the members handed to it still live.
 */
#include "bench/engine/CBenchRig.h"

CBenchRig::CBenchRig(int blockSize, int blockCount)
{
    driver.SetInstrumentPace(0);
    Run([&] {
        engine_ = std::make_unique<CMidi>(&owner, ui.Dispatcher(), messages, driver, 0, 0, blockSize, blockCount);
    });
}

CBenchRig::~CBenchRig()
{
    Run([&] { engine_.reset(); });
}
