// The sequencer ports offered as devices, from the records of every client's ports: inputs are
// ports we can read and subscribe to, outputs ports we can write and subscribe to, leaving out
// the system client (0), our own client and ports that allow no routing, in client and port
// order. Independent of a sequencer device.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CAlsaPortList {
public:
    struct Port {
        int client = 0;
        int port = 0;
        std::string clientName;
        std::string portName;
        unsigned capability = 0;  // SND_SEQ_PORT_CAP_*
        unsigned type = 0;        // SND_SEQ_PORT_TYPE_*
        int card = -1;            // the sound card of a kernel client, -1 for any other
    };

    CAlsaPortList() = default;
    // ownClient: our client's number, or -1 when there is none.
    CAlsaPortList(std::vector<Port> ports, int ownClient);

    const std::vector<Port>& Inputs() const { return inputs_; }
    const std::vector<Port>& Outputs() const { return outputs_; }

    static bool IsInput(const Port& port, int ownClient);
    static bool IsOutput(const Port& port, int ownClient);
    // "<client name>:<port name> (<client>:<port>)"
    static std::string DisplayName(const Port& port);
    // Whether the port is driven by a hardware MIDI interface (and so wants pacing).
    static bool IsHardware(const Port& port);

private:
    std::vector<Port> inputs_;
    std::vector<Port> outputs_;
};
