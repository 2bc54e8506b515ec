// RtMidiBackend: the MIDI ports on RtMidi's ALSA sequencer API [GUI thread].
//
// The plug-in takes no MIDI, so an open input port's messages are read and dropped (an input
// that nobody reads would fill RtMidi's queue and warn at every message). Without a sequencer
// (no /dev/snd/seq) there are no ports, and only "off" can be chosen.
#pragma once

#include <memory>

#include "framework/app/audio_backend.h"

class RtMidiIn;
class RtMidiOut;

namespace iplug {

class RtMidiBackend : public IMidiBackend {
public:
  // clientName: how the program appears among the sequencer's clients.
  explicit RtMidiBackend(std::string clientName = "Kestrane");
  ~RtMidiBackend() override;

  std::vector<std::string> InputPorts() override;
  std::vector<std::string> OutputPorts() override;
  bool OpenInput(const std::string& name) override;
  bool OpenOutput(const std::string& name) override;
  void CloseInput() override;
  void CloseOutput() override;

private:
  RtMidiIn* _In();
  RtMidiOut* _Out();

  std::string mClientName;
  std::unique_ptr<RtMidiIn> mIn;
  std::unique_ptr<RtMidiOut> mOut;
};

} // namespace iplug
