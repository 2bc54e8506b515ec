/*
 * Describes the registered classes to the host, builds instances of them, and keeps one
 * module-wide host context. Class data is stored once as PClassInfo2, and the class info getters
 * copy or widen fields from it. createInstance finds an entry by its class id and calls its create
 * function. The context lives outside the factory object under its own mutex, so deleting the
 * factory does not by itself release it.
 */
#include "framework/vst3/plugin_factory.h"

#include <mutex>

#include "framework/vst3/vst3_util.h"

namespace vst3 {

namespace {

std::mutex& HostContextMutex()
{
  static std::mutex mutex;
  return mutex;
}

FUnknown* gHostContext = nullptr; // guarded by HostContextMutex

// Widens a NUL-terminated 8-bit field into a UTF-16 one.
template <std::size_t N, std::size_t M> void Widen(char16 (&dest)[N], const char8 (&src)[M])
{
  // strnlen stops at M, so a field filled to its last byte without a NUL is not read past its end.
  CopyUtf16(dest, N, std::string_view(src, strnlen(src, M)));
}

} // namespace

FUnknown* AcquireModuleHostContext()
{
  std::lock_guard<std::mutex> lock(HostContextMutex());
  // The reference is added under the lock; otherwise SetModuleHostContext could release the last
  // one between the read and the addRef.
  if (gHostContext != nullptr) {
    gHostContext->addRef();
  }
  return gHostContext;
}

void SetModuleHostContext(FUnknown* context)
{
  FUnknown* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(HostContextMutex());
    // Taken before the old reference is dropped, so setting the same context again cannot bring
    // its count to zero in between.
    if (context != nullptr) {
      context->addRef();
    }
    old = gHostContext;
    gHostContext = context;
  }
  // Released outside the lock: a host's release may call back into the module.
  if (old != nullptr) {
    old->release();
  }
}

CPluginFactory::CPluginFactory(const PFactoryInfo& info)
    : mInfo(info)
{
}

CPluginFactory::~CPluginFactory() = default;

// Registration order is the index hosts use. Duplicate ids are not checked: createInstance stops
// at the first match, so a later entry with the same cid is listed but never created.
void CPluginFactory::RegisterClass(const PClassInfo2& info, CreateFunction create)
{
  mClasses.push_back({info, create});
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  if (FUnknown::kIID.Matches(iid) || IPluginFactory::kIID.Matches(iid) || IPluginFactory2::kIID.Matches(iid) ||
      IPluginFactory3::kIID.Matches(iid)) {
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 CPluginFactory::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 CPluginFactory::release()
{
  // acq_rel makes what other threads did before their releases visible to the one that deletes.
  // left is a local, so it can still be returned after delete this.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    if (mOnDestroy != nullptr) {
      mOnDestroy();
    }
    delete this;
  }
  return left;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
  if (info == nullptr) {
    return kInvalidArgument;
  }
  *info = mInfo;
  return kResultOk;
}

int32 CPluginFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
  if (info == nullptr || index < 0 || index >= countClasses()) {
    return kInvalidArgument;
  }
  const PClassInfo2& c = mClasses[static_cast<std::size_t>(index)].info;
  std::memcpy(info->cid, c.cid, sizeof info->cid);
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof info->category);
  std::memcpy(info->name, c.name, sizeof info->name);
  return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
  if (info == nullptr || index < 0 || index >= countClasses()) {
    return kInvalidArgument;
  }
  *info = mClasses[static_cast<std::size_t>(index)].info;
  return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
  if (info == nullptr || index < 0 || index >= countClasses()) {
    return kInvalidArgument;
  }
  const PClassInfo2& c = mClasses[static_cast<std::size_t>(index)].info;
  std::memcpy(info->cid, c.cid, sizeof info->cid);
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof info->category);
  Widen(info->name, c.name);
  info->classFlags = c.classFlags;
  std::memcpy(info->subCategories, c.subCategories, sizeof info->subCategories);
  // An empty class vendor stays empty, so hosts show the factory's vendor as with PClassInfo2.
  Widen(info->vendor, c.vendor);
  Widen(info->version, c.version);
  Widen(info->sdkVersion, c.sdkVersion);
  return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) {
    return kInvalidArgument;
  }
  for (const ClassEntry& entry : mClasses) {
    // cid is read as sizeof(TUID) raw bytes, not as text, so zero bytes inside an id are compared
    // too.
    if (std::memcmp(entry.info.cid, cid, sizeof(TUID)) != 0) {
      continue;
    }
    FUnknown* instance = nullptr;
    try {
      instance = entry.create(nullptr);
    } catch (...) {
      return kInternalError;
    }
    if (instance == nullptr) {
      return kOutOfMemory;
    }
    // The create function's reference is traded for the one queryInterface adds.
    const tresult result = instance->queryInterface(iid, obj);
    // Runs on failure too: if queryInterface added no reference, this gives up the one from
    // create, so the unwanted object is not leaked.
    instance->release();
    if (result != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  return kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown* context)
{
  SetModuleHostContext(context);
  return kResultOk;
}

} // namespace vst3
