// IPlugAPP: the plug-in base of the standalone program. The standalone host (framework/app)
// owns the object and drives it as iplug.h describes; this base adds only the host pointer.
#pragma once

#include "framework/plugin/iplug_api_base.h"
#include "framework/plugin/iplug_processor.h"

namespace iplug {

class IPlugAPP : public IPlugAPIBase, public IPlugProcessor {
public:
  IPlugAPP(const InstanceInfo& info, const Config& config);

  // The standalone host that created the object (InstanceInfo::pHost), or nullptr in tests.
  void* GetAppHost() const { return mAppHost; }

private:
  void* mAppHost;
};

} // namespace iplug
