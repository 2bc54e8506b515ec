// IVRadioButtonControl: the options from the parameter's display texts or given ones, selection
// by clicks on the rows (one gesture each), the text setter, and the rows' geometry.
#include <gtest/gtest.h>

#include "framework/graphics/ivradio_button_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/stock_control_fixture.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

constexpr int kMode = 2; // "Raw", "Normalized", "Calibrated", default 1
const IRECT kBounds(300, 177.5f, 570, 260);
using Log = std::vector<std::string>;

} // namespace

TEST(IVRadioButtonControl, AClickOnAnotherRowChoosesItInOneGesture)
{
  struct Case {
    const char* what;
    int row;  // -1: the label
    float dx; // from the row's button centre
    double expected;
    Log log;
  };
  const Log chosen{"begin 2", "set 2", "end 2"};
  const Case cases[] = {
      {"the last row's button", 2, 0, 2, chosen},
      {"the first row's text", 0, 120, 0, chosen},
      {"the row already chosen", 1, 0, 1, {}},
      {"the label above the rows", -1, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockControlEditor e;
    auto* radio = e.Attach(new IVRadioButtonControl(kBounds, kMode, {}, "Output Mode"));
    e.FromDelegate(kMode, 0.5);
    ASSERT_EQ(radio->GetSelectedIdx(), 1);
    const IRECT target = c.row >= 0 ? radio->GetButtonBounds(c.row) : radio->GetLabelBounds();
    e.host.Click(target.MW() + c.dx, target.MH());
    EXPECT_EQ(e.Param(kMode), c.expected);
    EXPECT_EQ(radio->GetSelectedIdx(), static_cast<int>(c.expected));
    EXPECT_EQ(e.Log(), c.log);
  }
}

TEST(IVRadioButtonControl, OptionsComeFromTheParametersDisplayTextsUnlessGivenAndTakeNewTexts)
{
  StockControlEditor e;
  auto* fromParam = e.Attach(new IVRadioButtonControl(kBounds, kMode, {}, "Output Mode", DEFAULT_STYLE, 10));
  auto* given = e.Attach(new IVRadioButtonControl(kBounds.GetVShifted(100), kMode, {"A", "B", "C"}));
  ASSERT_EQ(fromParam->NOptions(), 3);
  EXPECT_STREQ(fromParam->GetOptionText(0), "Raw");
  EXPECT_STREQ(fromParam->GetOptionText(1), "Normalized");
  EXPECT_STREQ(fromParam->GetOptionText(2), "Calibrated");
  EXPECT_STREQ(given->GetOptionText(1), "B");

  fromParam->SetOptionText(1, "Normalized [Not supported by model]");
  fromParam->SetOptionText(3, "ignored");
  fromParam->SetOptionText(-1, "ignored");
  EXPECT_EQ(fromParam->NOptions(), 3);
  EXPECT_STREQ(fromParam->GetOptionText(1), "Normalized [Not supported by model]");
  EXPECT_STREQ(fromParam->GetOptionText(3), "");

  // Rows share the area under the label from the top down; a 10-unit circle sits in the middle
  // of a 30-unit column, the text beside it.
  RecordingDrawContext rec(&e.g->GetResources());
  e.g->DrawControlInto(rec, *fromParam);
  std::vector<DrawCall> texts = rec.Calls("DrawText");
  ASSERT_EQ(texts.size(), 4u); // the label and three options
  EXPECT_EQ(texts[0].text, "Output Mode");
  EXPECT_EQ(texts[2].text, "Normalized [Not supported by model]");
  float lastBottom = fromParam->GetLabelBounds().B;
  for (int i = 0; i < 3; ++i) {
    const IRECT& button = fromParam->GetButtonBounds(i);
    const IRECT& text = texts[static_cast<size_t>(i) + 1].rect;
    EXPECT_FLOAT_EQ(button.W(), 10.0f);
    EXPECT_FLOAT_EQ(button.MW(), kBounds.L + 15.0f);
    EXPECT_FLOAT_EQ(text.L, kBounds.L + 30.0f);
    EXPECT_EQ(texts[static_cast<size_t>(i) + 1].textStyle.mAlign, EAlign::Near);
    EXPECT_GE(text.T, lastBottom - 0.01f);
    EXPECT_FLOAT_EQ(button.MH(), text.MH());
    lastBottom = text.B;
  }
  EXPECT_NEAR(lastBottom, kBounds.B, 0.01f);
}
