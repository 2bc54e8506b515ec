// EditorTestPlugin: a plug-in object with the editor's 13 parameters, at the indices and with
// the ranges and texts the controls rely on, that records what the editor sends it: messages,
// host gestures and parameter changes [test GUI thread].
#pragma once

#include <string>
#include <vector>

#include "framework/plugin/iplug_app.h"

namespace kestrane::testing {

class EditorTestPlugin : public iplug::IPlugAPP {
public:
  EditorTestPlugin();
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;

  struct Message {
    int msgTag;
    int ctrlTag;
    int dataSize;
  };
  std::vector<Message> messages;
  // "begin 10", "set 10", "end 10", in order.
  std::vector<std::string> hostEvents;
};

} // namespace kestrane::testing
