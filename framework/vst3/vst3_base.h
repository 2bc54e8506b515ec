// The base of the VST 3 binary interface on Linux x86-64: basic types, result codes, interface and
// class IDs, FUnknown, the plug-in factory and the byte stream.
//
// These are plain declarations of a binary contract, not an implementation. On Linux the contract
// is the Itanium C++ ABI with natural System V alignment: one vtable pointer per interface
// sub-object, slots in declaration order with base slots first, no virtual destructors in the
// interfaces (one would add two slots and shift every method), no forced packing. The sizes of
// every structure are checked here at compile time and their offsets in the layout test.
//
// Result codes and ID byte order are the Linux (non-COM) ones: IDs are the big-endian bytes of
// their four 32-bit words, and results are small positive integers with kNoInterface = -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using TUID = char[16];

enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// A 16-byte interface or class ID in Linux byte order.
struct Uid {
  unsigned char bytes[16];

  // Compares against an ID the other side handed over as 16 raw bytes (may be unaligned).
  bool Matches(const char* other) const { return other != nullptr && std::memcmp(bytes, other, 16) == 0; }
  const char* Data() const { return reinterpret_cast<const char*>(bytes); }
  friend bool operator==(const Uid&, const Uid&) = default;
};

// The ID written as four 32-bit words, each stored most significant byte first.
constexpr Uid MakeUid(uint32 w1, uint32 w2, uint32 w3, uint32 w4)
{
  Uid id{};
  const uint32 words[4] = {w1, w2, w3, w4};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) {
      id.bytes[w * 4 + b] = static_cast<unsigned char>(words[w] >> (24 - 8 * b));
    }
  }
  return id;
}

class FUnknown {
public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  // Both return the new reference count.
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;

  static constexpr Uid kIID = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
  ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
  // context is the host object, normally an IHostApplication.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;

  static constexpr Uid kIID = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
  ~IPluginBase() = default;
};

// ---- Factory ------------------------------------------------------------------------------------

struct PFactoryInfo {
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1,
    kLicenseCheck = 2,
    kComponentNonDiscardable = 8,
    kUnicode = 16,
  };
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo {
  enum : int32 { kManyInstances = 0x7FFFFFFF };
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// classFlags of PClassInfo2 / PClassInfoW.
enum ComponentFlags : uint32 {
  kDistributable = 1,
  kSimpleModeSupported = 2,
};

class IPluginFactory : public FUnknown {
public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

  static constexpr Uid kIID = MakeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
  ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

  static constexpr Uid kIID = MakeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;

  static constexpr Uid kIID = MakeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
  ~IPluginFactory3() = default;
};

// ---- Byte stream (host-implemented) -----------------------------------------------------------

// One position shared by reading and writing. A host stream may move fewer bytes than asked.
class IBStream : public FUnknown {
public:
  enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

  // numRead / numWritten may be null.
  virtual tresult read(void* buffer, int32 numBytes, int32* numRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;

  static constexpr Uid kIID = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
  ~IBStream() = default;
};

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);

} // namespace vst3
