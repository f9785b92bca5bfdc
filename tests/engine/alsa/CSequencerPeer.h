// A client of the tests' own on the real sequencer, with one port that reads and writes: the
// device a test opens. Used only where /dev/snd/seq is.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Plays the part of a MIDI device on the sequencer: Send and SendPiece give bytes to the port's
// subscribers, and Receive collects what is sent to the port. The constructor reports failure only
// through Ok, so a test should ask that before anything else. The object owns the sequencer handle
// and both converters.
class CSequencerPeer {
public:
    // A copy would free the same handles a second time.
    CSequencerPeer(const CSequencerPeer&) = delete;
    CSequencerPeer& operator=(const CSequencerPeer&) = delete;
    CSequencerPeer(const char* clientName, unsigned type)
    {
        // Non-blocking mode makes reads and writes return -EAGAIN instead of waiting, which the
        // loops in Send and Receive rely on.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, clientName);
        // Room for many events between two reads, so that a burst is less likely to overflow the
        // input before Receive gets to it.
        snd_seq_set_client_pool_input(seq_, 2000);
        snd_seq_set_input_buffer_size(seq_, 256 * 1024);
        client_ = snd_seq_client_id(seq_);
        port_ = snd_seq_create_simple_port(seq_, "Peer Port",
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                                               SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           type);
        snd_midi_event_new(256, &encoder_);  // a long SysEx comes out in 256-byte events, as from hardware
        snd_midi_event_new(64, &decoder_);
        // Turns running status off, so each decoded message has its own status byte and can be
        // compared without knowing the one before.
        snd_midi_event_no_status(decoder_, 1);
    }
    ~CSequencerPeer()
    {
        // Each member is tested, because the constructor returns early when the sequencer cannot
        // be opened.
        if (encoder_)
            snd_midi_event_free(encoder_);
        if (decoder_)
            snd_midi_event_free(decoder_);
        if (seq_)
            snd_seq_close(seq_);
    }
    bool Ok() const { return seq_ && port_ >= 0 && encoder_ && decoder_; }
    int Client() const { return client_; }
    int Port() const { return port_; }
    std::string Address() const { return "(" + std::to_string(client_) + ":" + std::to_string(port_) + ")"; }

    void DeletePort()
    {
        // Deleting the port also ends its subscriptions, as when a device is unplugged. From then
        // on Ok is false, while the client itself stays open.
        snd_seq_delete_simple_port(seq_, port_);
        port_ = -1;
    }

    // Sends the bytes to the port's subscribers.
    void Send(const std::vector<std::uint8_t>& bytes)
    {
        // Drops a message left unfinished by an earlier call, so the bytes of each call must start
        // with a status.
        snd_midi_event_reset_encode(encoder_);
        for (std::uint8_t byte : bytes) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            // The encoder gives 1 only when a byte completes an event. A SysEx of 300 bytes gives
            // one event of 256 and one of 44.
            if (snd_midi_event_encode_byte(encoder_, byte, &event) != 1)
                continue;
            snd_seq_ev_set_source(&event, port_);
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            // -EAGAIN means there is no room at the moment, so the same event is tried again after
            // a short sleep. It must go out before the next byte is encoded, as a SysEx event
            // points into the encoder's buffer.
            while (snd_seq_event_output_direct(seq_, &event) == -EAGAIN)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Sends bytes as one SysEx event, as the kernel hands on a piece of a long SysEx from hardware.
    void SendPiece(const std::vector<std::uint8_t>& bytes)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // No encoder is involved, so the piece may lack F0 or F7. The event only points at the
        // bytes, and the cast is there because the call takes a non-const pointer.
        snd_seq_ev_set_sysex(&event, static_cast<unsigned>(bytes.size()), const_cast<std::uint8_t*>(bytes.data()));
        snd_seq_ev_set_source(&event, port_);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        while (snd_seq_event_output_direct(seq_, &event) == -EAGAIN)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // std::vector<std::uint8_t> received until count have come or timeout has passed.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        // Events are added whole, so the result can be longer than count: asking for 2 bytes gives
        // 3 when a note on arrives. After a timeout it is shorter.
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_, &event);
            if (result == -EAGAIN) {
                // Waiting at most 10 ms at a time keeps the deadline checked even when nothing
                // arrives.
                poll(fds.data(), fds.size(), 10);
                continue;
            }
            if (result < 0 || !event)
                continue;
            // SysEx is copied directly, since a piece can have 256 bytes and the buffer for
            // decoding holds 64.
            if (event->type == SND_SEQ_EVENT_SYSEX) {
                const auto* p = static_cast<const std::uint8_t*>(event->data.ext.ptr);
                bytes.insert(bytes.end(), p, p + event->data.ext.len);
            } else {
                std::uint8_t buffer[64];
                const long n = snd_midi_event_decode(decoder_, buffer, sizeof buffer, event);
                // Events that are not MIDI, such as a notice of a subscription, give no positive
                // length and are skipped.
                if (n > 0)
                    bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
        return bytes;
    }

    // The name the sequencer knows a client by.
    std::string ClientName(int client)
    {
        snd_seq_client_info_t* info = nullptr;
        snd_seq_client_info_malloc(&info);
        std::string name;
        // The name belongs to info, so it is copied before info is freed. An unknown client gives
        // an empty string.
        if (snd_seq_get_any_client_info(seq_, client, info) >= 0)
            name = snd_seq_client_info_get_name(info);
        snd_seq_client_info_free(info);
        return name;
    }

private:
    snd_seq_t* seq_ = nullptr;
    int client_ = -1;
    int port_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
};
