// IBitmap and ISVG: handles to a loaded image [GUI thread; cheap to copy].
//
// A handle shares the decoded image with the graphics object's cache, so copies are cheap and the
// image lives as long as any handle. Sizes are in editor units: a bitmap drawn for a 2x screen
// ("Knob@2x.png", 200 pixels wide) has W() 100, like its 1x variant. A default-constructed or
// failed handle is not valid and draws nothing.
#pragma once

#include <memory>
#include <string>

namespace iplug {
namespace igraphics {

class APIBitmap; // the decoded pixels (api_resources.h)
class APISVG;    // the parsed document (api_resources.h)

class IBitmap {
public:
  IBitmap() = default;
  IBitmap(std::shared_ptr<const APIBitmap> api, int nFrames, bool framesAreHorizontal, std::string resourceName);

  bool IsValid() const { return mAPI != nullptr; }
  // Size of the whole image, and of one frame, in editor units.
  float W() const;
  float H() const;
  float FW() const { return mFramesAreHorizontal ? W() / static_cast<float>(mN) : W(); }
  float FH() const { return mFramesAreHorizontal ? H() : H() / static_cast<float>(mN); }
  int N() const { return mN; }
  bool GetFramesAreHorizontal() const { return mFramesAreHorizontal; }
  // The screen scale the loaded variant was drawn for (1, 2 or 3).
  int GetScale() const;
  // The name it was requested by ("Knob.png", also for the @2x variant).
  const std::string& GetResourceName() const { return mResourceName; }
  const APIBitmap* GetAPIBitmap() const { return mAPI.get(); }

  bool operator==(const IBitmap& rhs) const = default;

private:
  std::shared_ptr<const APIBitmap> mAPI;
  int mN = 1;
  bool mFramesAreHorizontal = false;
  std::string mResourceName;
};

class ISVG {
public:
  ISVG() = default;
  ISVG(std::shared_ptr<const APISVG> api, std::string resourceName);

  bool IsValid() const { return mAPI != nullptr; }
  // The document's own size in editor units.
  float W() const;
  float H() const;
  const std::string& GetResourceName() const { return mResourceName; }
  const APISVG* GetAPISVG() const { return mAPI.get(); }

  bool operator==(const ISVG& rhs) const = default;

private:
  std::shared_ptr<const APISVG> mAPI;
  std::string mResourceName;
};

} // namespace igraphics
} // namespace iplug
