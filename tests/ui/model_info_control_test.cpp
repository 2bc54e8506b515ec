// The model information: the sample-rate row's text, and the panel staying hidden until a model
// has been described.
#include <gtest/gtest.h>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/itext_control.h"
#include "ui/model_info_control.h"
#include "ui/palette.h"

using namespace iplug::igraphics;

namespace {

const char* RowText(const ModelInfoControl& info)
{
  const auto* row = dynamic_cast<const ITextControl*>(info.GetNamedChild(ModelInfoControl::kSampleRateRowName));
  return row ? row->GetStr() : "(no row)";
}

} // namespace

TEST(ModelInfoControl, ShowsTheSampleRateOnceAModelIsDescribed)
{
  IGraphics g(nullptr, 600, 400);
  auto* info =
      static_cast<ModelInfoControl*>(g.AttachControl(new ModelInfoControl(IRECT(20, 302, 300, 362), ControlStyle)));
  ASSERT_EQ(info->NChildren(), 2);
  EXPECT_EQ(info->GetChild(0)->GetRECT(), IRECT(20, 302, 300, 317));
  EXPECT_EQ(info->GetNamedChild("sampleRate"), info->GetChild(1));
  EXPECT_EQ(info->GetChild(1)->GetRECT(), IRECT(20, 317, 300, 332));
  EXPECT_STREQ(dynamic_cast<ITextControl*>(info->GetChild(0))->GetStr(), "Model information:");
  EXPECT_EQ(info->GetNamedChild("Model information:"), nullptr);

  // Never described: showing it leaves it and its rows hidden.
  info->Hide(false);
  EXPECT_TRUE(info->IsHidden());
  EXPECT_TRUE(info->GetChild(0)->IsHidden());
  EXPECT_TRUE(info->GetChild(1)->IsHidden());

  struct Case {
    std::optional<double> sampleRate;
    const char* text;
  };
  const Case cases[] = {
      {48000.0, "Sample rate: 48000 Hz"},       {44100.0, "Sample rate: 44100 Hz"},
      {192000.0, "Sample rate: 192000 Hz"},     {22050.5, "Sample rate: 22050.5 Hz"},
      {std::nullopt, "Sample rate: (Unknown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    info->SetModelInfo({c.sampleRate, -3.0, std::nullopt});
    EXPECT_STREQ(RowText(*info), c.text);
    EXPECT_TRUE(info->HasModelInfo());
  }
  info->Hide(false);
  EXPECT_FALSE(info->IsHidden());
  EXPECT_FALSE(info->GetChild(1)->IsHidden());
  info->Hide(true);
  EXPECT_TRUE(info->GetChild(1)->IsHidden());

  // Removed: the row is emptied and the panel hides again at the next show.
  info->Hide(false);
  info->ClearModelInfo();
  EXPECT_STREQ(RowText(*info), "");
  EXPECT_FALSE(info->HasModelInfo());
  info->Hide(false);
  EXPECT_TRUE(info->IsHidden());
}
