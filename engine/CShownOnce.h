// A message that is shown once, until what it reports is over: a failure that repeats (thru
// meets a missing output with every message, a vanished port gives back every block) is told the
// first time only, and again once it has worked in between or the setup has changed.
//
// Threading: the owner's; the engine's are called with its lock held.
#pragma once

class CShownOnce {
public:
    // True the first time after construction or Rearm: the message is to be shown now.
    bool First()
    {
        const bool first = !shown_;
        shown_ = true;
        return first;
    }
    // It has been shown since the last Rearm.
    bool Shown() const { return shown_; }
    // What it reports is over: the next failure is told again.
    void Rearm() { shown_ = false; }

private:
    bool shown_ = false;
};
