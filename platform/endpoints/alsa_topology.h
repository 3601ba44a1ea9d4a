// The device topology of an ALSA card, built from its mixer elements, as the
// PulseAudio backend offers it behind a sink or a source.
//
// Render: the "Speaker" connector is fed by a chain that carries the tone
// elements (Bass, Treble) and ends in a "Sum" part whose inputs are the
// "Wave" stream and one branch per playback element whose name holds "line"
// or "mic": a branch part with the element's playback switch as its mute, fed
// by a part with the element's playback volume, fed by an input connector
// with the element's name.
// Capture: the "Capture" connector, and one input connector per capture
// element whose name holds "mic" or "line"; a microphone connector feeds the
// matching "... Boost" element as a switch part.
#ifndef TONQUILL_PLATFORM_ALSA_TOPOLOGY_H
#define TONQUILL_PLATFORM_ALSA_TOPOLOGY_H

#include "alsa_mixer.h"
#include "endpoints.h"
#include "part_graph.h"

#include <memory>
#include <string>
#include <vector>

namespace tonquill::endpoints {

// The graph for one flow of a card whose elements are given; the controls
// act on mixer (which may be null: the controls then fail). The returned
// index is the connector that the endpoint joins.
std::shared_ptr<PartGraph> BuildAlsaCardGraph(const std::vector<AlsaMixerElement>& elements, Flow flow,
                                              std::shared_ptr<AlsaMixer> mixer, size_t& endpointConnector);

// Opens ALSA card `card` and builds the topology of an endpoint of `flow`
// on it; NotFound when the card's mixer cannot be opened.
Result MakeAlsaCardTopology(int card, Flow flow, const std::string& endpointName,
                            std::shared_ptr<DeviceTopology>& topology);

} // namespace tonquill::endpoints

#endif
