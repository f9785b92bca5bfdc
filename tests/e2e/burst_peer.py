#!/usr/bin/python3
"""A JACK MIDI source for the end-to-end tests, written on python-rtmidi alone: it sends bursts
of SysEx messages, each burst as fast as RtMidi takes them, so that the whole burst goes out in
one or two JACK cycles.

  burst_peer.py CLIENT [sink]

It opens the output port CLIENT:out (with "sink" also the input port CLIENT-in:in, which takes
whatever comes and keeps nothing) and prints "ready". Each line "burst N SIZE SEED" on its
standard input sends N messages of SIZE bytes (F0, SIZE - 2 data bytes, F7; the data bytes
count up from SEED) and prints "sent N" once they have been handed to RtMidi. It ends when its standard input
closes.
"""
import sys

import rtmidi


def message(size, seed):
    return [0xF0] + [(seed + i) & 0x7F for i in range(size - 2)] + [0xF7]


def main():
    client = sys.argv[1]
    output = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name=client)
    output.open_virtual_port('out')
    sink = None
    if len(sys.argv) > 2 and sys.argv[2] == 'sink':
        sink = rtmidi.MidiIn(rtmidi.API_UNIX_JACK, name=client + '-in')
        sink.ignore_types(sysex=False, timing=False, active_sense=False)
        sink.set_callback(lambda message, data: None)
        sink.open_virtual_port('in')
    print('ready', flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == 'burst':
            count, size, seed = int(words[1]), int(words[2]), int(words[3])
            burst = [message(size, seed + m) for m in range(count)]
            for m in burst:
                output.send_message(m)
            print('sent %d' % count, flush=True)
    if sink is not None:
        sink.close_port()
        del sink
    output.close_port()
    del output
    return 0


if __name__ == '__main__':
    sys.exit(main())
