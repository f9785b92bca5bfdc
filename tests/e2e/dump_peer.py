#!/usr/bin/python3
"""A MIDI instrument on JACK for the end-to-end tests: it plays a SysEx dump from a .syx file,
with MIDI clock (F8) between the messages, through mido on python-rtmidi's JACK API.

  dump_peer.py CLIENT FILE            plays when it reads "play" on its standard input
  dump_peer.py CLIENT FILE REQUEST    plays when its input receives the SysEx REQUEST (hex)

It opens the output port CLIENT:out (and, with a request, CLIENT-in:in), prints "ready", and
"played N" after the last message; it ends when its standard input closes.
"""
import sys
import threading
import time

import mido

# A JACK period is 256 frames at 48 kHz, about 5.3 ms: one message a period, well inside the
# 16 KiB that RtMidi's JACK output queue holds and the 32 KiB of a port buffer.
PAUSE = 0.006
MAX_MESSAGE = 2048


def sysex_messages(dump):
    messages, start = [], None
    for i, byte in enumerate(dump):
        if byte == 0xF0:
            start = i
        elif byte == 0xF7 and start is not None:
            messages.append(dump[start:i + 1])
            start = None
    return messages


def main():
    mido.set_backend('mido.backends.rtmidi/UNIX_JACK')
    client, path = sys.argv[1], sys.argv[2]
    request = bytes.fromhex(sys.argv[3]) if len(sys.argv) > 3 else None
    with open(path, 'rb') as f:
        messages = sysex_messages(f.read())
    if any(len(m) > MAX_MESSAGE for m in messages):
        print('message too long for one JACK event', flush=True)
        return 2

    output = mido.open_output('out', virtual=True, client_name=client)
    asked = threading.Event()
    inport = None
    if request is not None:
        def on_message(message):
            if bytes(message.bytes()) == request:
                asked.set()
        inport = mido.open_input('in', virtual=True, client_name=client + '-in', callback=on_message)
    print('ready', flush=True)

    if request is None:
        line = sys.stdin.readline()
        if line.strip() != 'play':
            return 1
    else:
        if not asked.wait(30):
            print('no request', flush=True)
            return 1

    clock = mido.Message('clock')
    for message in messages:
        output.send(mido.Message('sysex', data=message[1:-1]))
        output.send(clock)
        time.sleep(PAUSE)
    time.sleep(0.1)
    print('played %d' % len(messages), flush=True)
    sys.stdin.read()
    output.close()
    if inport is not None:
        inport.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
