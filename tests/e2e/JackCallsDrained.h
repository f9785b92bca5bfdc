// The JACK backend finishes a client's close on its call thread after the backend has ended,
// for as long as the server takes (see CJackDriver::kCloseBound). A test that makes a new
// backend in the same process waits for that first, so that the new backend's open is not timed
// against the old close; a program makes one backend for its whole life and never waits.
#pragma once

#include <chrono>

// Waits until the call thread has run every call queued so far, at most bound; false if it has
// not by then (a server that still holds a call).
bool WaitForJackCallsDrained(std::chrono::milliseconds bound = std::chrono::seconds(10));
