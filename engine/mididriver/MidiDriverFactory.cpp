/*
 * Builds the driver list from the backends compiled in, the virtual one last, and returns beside
 * it a plain pointer to that one, to be used only while the list lives.
 */
#include "engine/mididriver/MidiDriverFactory.h"

#include "engine/mididriver/virtual/CVirtualBackend.h"

#if HAVE_ALSA
#include "engine/mididriver/alsa/CAlsaDriver.h"
#endif
#if HAVE_JACK
#include "engine/mididriver/jack/CJackDriver.h"
#endif
#if HAVE_WINMM
#include "engine/mididriver/winmm/CWinMmDriver.h"
#endif

MidiDrivers CreateMidiDrivers()
{
    MidiDrivers drivers;
    drivers.list = std::make_unique<CMidiDriverList>();
#if HAVE_ALSA
    drivers.list->Add(std::make_unique<CAlsaDriver>());
#endif
#if HAVE_JACK
    drivers.list->Add(std::make_unique<CJackDriver>());
#endif
#if HAVE_WINMM
    drivers.list->Add(std::make_unique<CWinMmDriver>());
#endif
    auto virtualDriver = std::make_unique<CVirtualBackend>();
    // Taken before the move below, which leaves virtualDriver null.
    drivers.virtualDriver = virtualDriver.get();
    drivers.list->Add(std::move(virtualDriver));
    return drivers;
}
