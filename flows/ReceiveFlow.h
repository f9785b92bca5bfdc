// The Receive button's flow: the file to receive into, the request to send, then the receive
// starts and runs until the user stops it, or until the instrument has been silent when the user
// asked for that.
#pragma once

#include "flows/CReceiveDlg.h"

#include <functional>

class CMidi;
class wxWindow;

// How long a request may go without any answer, or a message may stay silent in its middle,
// before the receive gives up, when the receive is to stop on silence.
constexpr int kNoAnswerSeconds = 10;

// UI thread. enableStop is called just before the receive starts, so the main window can offer
// Stop Transfer; nothing happens when the user cancels either dialog. silenceStop, when given,
// is what the dialog shows and takes the user's choice after OK. True when the receive runs.
bool RunReceiveFlow(wxWindow* parent, CMidi& engine, const std::function<void()>& enableStop,
                    SilenceStop* silenceStop = nullptr);
