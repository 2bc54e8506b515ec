// ModelInfoControl: the settings page's panel that describes the model in use (its sample
// rate) [GUI thread].
//
// It stays hidden until a model has been described: its Hide(false) shows it only while it has
// information. The plug-in fills it whenever the live model changes and clears it when the
// model is removed.
#pragma once

#include <optional>

#include "framework/graphics/ivstyle.h"
#include "ui/icontainer_base_with_named_children.h"

// What the plug-in knows of the live model. Only the sample rate is shown.
struct ModelInfoValues {
  std::optional<double> sampleRate;  // Hz
  std::optional<double> inputLevel;  // dBu
  std::optional<double> outputLevel; // dBu
};

class ModelInfoControl : public IContainerBaseWithNamedChildren {
public:
  // The name of the row that shows the sample rate.
  static constexpr const char* kSampleRateRowName = "sampleRate";

  // style: the texts' style (its value text draws them).
  ModelInfoControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IVStyle& style);
  ~ModelInfoControl() override;

  // Four rows: the heading, then the sample rate ("sampleRate"); two rows stay free.
  void OnAttached() override;
  // Hidden when hide is true or while there is no information; the children follow.
  void Hide(bool hide) override;

  // The sample-rate row reads "Sample rate: 48000 Hz" (six significant digits, C locale) or
  // "Sample rate: (Unknown)"; the panel then has information. While the settings page is shown
  // the panel appears at once.
  void SetModelInfo(const ModelInfoValues& values);
  // The sample-rate row becomes "" and the panel has no information (it hides).
  void ClearModelInfo();
  bool HasModelInfo() const { return mHasInfo; }

private:
  // Applies the hidden state that the page's own state and the information call for.
  void _FollowPage();

  iplug::igraphics::IVStyle mStyle;
  bool mHasInfo = false;
};
