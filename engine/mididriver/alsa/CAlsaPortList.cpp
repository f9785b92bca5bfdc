/*
 * Sorts the sequencer's ports once, at construction, and splits them into inputs and outputs by
 * capability bits tested in one shared filter. A port that qualifies both ways goes into both
 * lists.
 */
#include "engine/mididriver/alsa/CAlsaPortList.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <tuple>

namespace {

// All the wanted bits must be set: a port with READ but not SUBS_READ does not let others
// subscribe to it, so it is left out.
bool Offered(const CAlsaPortList::Port& port, int ownClient, unsigned wanted)
{
    return port.client != SND_SEQ_CLIENT_SYSTEM && port.client != ownClient &&
           !(port.capability & SND_SEQ_PORT_CAP_NO_EXPORT) && (port.capability & wanted) == wanted;
}

}  // namespace

CAlsaPortList::CAlsaPortList(std::vector<Port> ports, int ownClient)
{
    // Client number first, then port number: 20:1 comes before 24:0, whatever order the ports
    // arrived in.
    std::stable_sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        return std::tie(a.client, a.port) < std::tie(b.client, b.port);
    });
    for (const Port& port : ports) {
        if (IsInput(port, ownClient))
            inputs_.push_back(port);
        if (IsOutput(port, ownClient))
            outputs_.push_back(port);
    }
}

bool CAlsaPortList::IsInput(const Port& port, int ownClient)
{
    return Offered(port, ownClient, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
}

bool CAlsaPortList::IsOutput(const Port& port, int ownClient)
{
    return Offered(port, ownClient, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

std::string CAlsaPortList::DisplayName(const Port& port)
{
    return port.clientName + ":" + port.portName + " (" + std::to_string(port.client) + ":" +
           std::to_string(port.port) + ")";
}

bool CAlsaPortList::IsHardware(const Port& port)
{
    return (port.type & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
}
