// Owns a JACK client: closed exactly once, when the owner goes or takes another. Closing returns
// once JACK's threads for the client have ended, so no callback of it runs afterwards.
#pragma once

#include <jack/jack.h>

#include <memory>

struct JackClientCloser {
    void operator()(jack_client_t* client) const { jack_client_close(client); }
};

using UniqueJackClient = std::unique_ptr<jack_client_t, JackClientCloser>;
