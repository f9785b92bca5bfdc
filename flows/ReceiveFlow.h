// The Receive button's flow: the file to receive into, the request to send, then the receive
// starts and runs until the user stops it.
#pragma once

#include <functional>

class CMidi;
class wxWindow;

// UI thread. enableStop is called just before the receive starts, so the main window can offer
// Stop Transfer; nothing happens when the user cancels either dialog.
void RunReceiveFlow(wxWindow* parent, CMidi& engine, const std::function<void()>& enableStop);
