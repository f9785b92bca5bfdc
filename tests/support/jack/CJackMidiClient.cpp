/*
 * Wraps the life of one JACK client, from opening through activation to closing. Each failing step
 * ends with client_ null, so that pointer doubles as the success flag and the later calls test it
 * before touching JACK.
 */
#include "tests/support/jack/CJackMidiClient.h"

CJackMidiClient::CJackMidiClient(const std::string& clientName, const Options& options)
{
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server is running instead of launching one.
    // The server name is read only when JackServerName is among the options.
    client_ =
        options.serverName.empty()
            ? jack_client_open(clientName.c_str(), JackNoStartServer, &status)
            : jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                               &status, options.serverName.c_str());
    if (!client_)
        return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE,
                             JackPortIsInput | (options.physicalInput ? JackPortIsPhysical : 0), 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in_ || !out_)
        Close();
}

CJackMidiClient::~CJackMidiClient()
{
    Close();
}

void CJackMidiClient::Activate(JackProcessCallback process, void* arg, JackXRunCallback xrun)
{
    if (!client_)
        return;
    // Callbacks are set before jack_activate because JACK does not accept them on an active
    // client.
    if (jack_set_process_callback(client_, process, arg) != 0 ||
        (xrun && jack_set_xrun_callback(client_, xrun, arg) != 0) || jack_activate(client_) != 0)
        Close();
}

void CJackMidiClient::Close()
{
    // Closing the client also releases its ports. Clearing the pointers makes a second Close, such
    // as the destructor's, do nothing.
    if (client_)
        jack_client_close(client_);
    client_ = nullptr;
    in_ = nullptr;
    out_ = nullptr;
}

std::string CJackMidiClient::InputName() const
{
    return client_ ? jack_port_name(in_) : std::string();
}

std::string CJackMidiClient::OutputName() const
{
    return client_ ? jack_port_name(out_) : std::string();
}
