// The engine on the virtual backend as the benchmarks run it: a UI thread that pumps the
// dispatcher when its waker calls, an owner that counts, and the engine made and ended on that
// UI thread.
#pragma once

#include "bench/engine/CBenchMessages.h"
#include "bench/engine/CBenchOwner.h"
#include "bench/engine/CBenchUiThread.h"
#include "engine/CMidi.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"

#include <functional>
#include <memory>

class CBenchRig {
public:
    // The engine on the virtual ports, receiving into blockCount blocks of blockSize bytes.
    explicit CBenchRig(int blockSize = 8192, int blockCount = 64);
    // Ends the engine on the UI thread, then the UI thread, then the driver.
    ~CBenchRig();
    CBenchRig(const CBenchRig&) = delete;
    CBenchRig& operator=(const CBenchRig&) = delete;

    // Runs task on the UI thread and returns after it.
    void Run(const std::function<void()>& task) { ui.Run(task); }
    // The engine: use it only inside Run.
    CMidi& Engine() { return *engine_; }

    CVirtualDriver driver;
    CBenchUiThread ui;
    CBenchOwner owner;
    CBenchMessages messages;

private:
    std::unique_ptr<CMidi> engine_;
};
