/*
 * Hands one config to both bases and keeps the host pointer as given.
 */
#include "framework/plugin/iplug_app.h"

namespace iplug {

IPlugAPP::IPlugAPP(const InstanceInfo& info, const Config& config)
    : IPlugAPIBase(config, kAPIAPP)
    , IPlugProcessor(config)
    , mAppHost(info.pHost)
{
}

} // namespace iplug
