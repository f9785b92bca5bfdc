// Owns an ALSA sequencer handle: snd_seq_close when the owner goes, never twice.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>

struct SequencerCloser {
    void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
using UniqueSequencer = std::unique_ptr<snd_seq_t, SequencerCloser>;
