/*
 * Routes each parameter change to the plug-in, the editor and the host, depending on where it came
 * from. The value is stored first, then OnParamChange runs on the calling thread. Changes from the
 * host, or from a reset off the GUI thread, leave a per-parameter flag that OnIdleTick later turns
 * into OnParamChangeUI and an editor update. Edits from the UI are announced at once and passed on
 * to the host. Saving and loading state use the same parameter list, in index order.
 */
#include "framework/plugin/iplug_api_base.h"

#include <cassert>
#include <cstring>

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const Config& config, EAPI plugAPI)
    : mConfig(config)
    , mAPI(plugAPI)
    , mPendingUIChange(
          std::make_unique<std::atomic<int>[]>(static_cast<size_t>(config.nParams > 0 ? config.nParams : 0)))
    , mEditorWidth(config.plugWidth)
    , mEditorHeight(config.plugHeight)
{
  // Creates the parameters undeclared, so their Init* calls can follow. A flag of 0 means no
  // change is waiting.
  for (int i = 0; i < config.nParams; ++i) {
    mParams.push_back(std::make_unique<IParam>());
    mPendingUIChange[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
  }
}

IPlugAPIBase::~IPlugAPIBase() = default;

bool IPlugAPIBase::OnMessage(int, int, int, const void*) { return false; }

// Parameters are announced only after a complete read; on failure -1 is returned and nothing is
// announced.
int IPlugAPIBase::UnserializeState(const IByteChunk& chunk, int startPos)
{
  const int end = UnserializeParams(chunk, startPos);
  if (end >= 0)
    OnParamReset(kPresetRecall);
  return end;
}

bool IPlugAPIBase::OnHostRequestingSupportedViewConfiguration(int, int) { return false; }

int IPlugAPIBase::GetParamIdx(const char* name) const
{
  for (int i = 0; i < NParams(); ++i) {
    if (name && std::strcmp(mParams[static_cast<size_t>(i)]->GetName(), name) == 0)
      return i;
  }
  return kNoParameter;
}

// Values go out as bare doubles in index order, with no names or count, so reordering or inserting
// parameters changes what an already saved state means.
bool IPlugAPIBase::SerializeParams(IByteChunk& chunk) const
{
  for (const auto& param : mParams) {
    const double value = param->Value();
    chunk.Put(&value);
  }
  return true;
}

int IPlugAPIBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
  // Everything is read before anything is stored, so a chunk that ends early leaves all parameters
  // as they were.
  std::vector<double> values(mParams.size());
  int pos = startPos;
  for (double& value : values) {
    pos = chunk.Get(&value, pos);
    if (pos < 0)
      return -1;
  }
  for (size_t i = 0; i < values.size(); ++i)
    mParams[i]->Set(values[i]);
  return pos;
}

void IPlugAPIBase::OnParamReset(EParamSource source)
{
  for (int i = 0; i < NParams(); ++i) {
    OnParamChange(i);
    if (OnGUIThread())
      OnParamChangeUI(i, source);
    else
      _FlagParamChangeUI(i, source);
  }
}

// The UI announcement is deferred even when the caller is on the GUI thread, since this may run on
// the audio thread.
void IPlugAPIBase::SendParameterValueFromAPI(int paramIdx, double value, bool normalized)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  IParam* param = GetParam(paramIdx);
  if (normalized)
    param->SetNormalized(value);
  else
    param->Set(value);
  OnParamChange(paramIdx);
  _FlagParamChangeUI(paramIdx, kHost);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  IParam* param = GetParam(paramIdx);
  param->SetNormalized(normalizedValue);
  OnParamChange(paramIdx);
  OnParamChangeUI(paramIdx, kUI);
  // The host gets the value read back from the parameter, not the one passed in: 0.4 sent to a
  // two-state parameter is reported as 0.
  InformHostOfParamChange(paramIdx, param->GetNormalized());
}

void IPlugAPIBase::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* pData)
{
  OnMessage(msgTag, ctrlTag, dataSize, pData);
}

void IPlugAPIBase::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* pData)
{
  if (mEditor)
    mEditor->SendControlMsg(ctrlTag, msgTag, dataSize, pData);
}

// Updates the editor's view without storing the value in the parameter.
void IPlugAPIBase::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
  if (!mEditor || paramIdx < 0 || paramIdx >= NParams())
    return;
  _SendParameterValueToEditor(paramIdx, normalized ? value : GetParam(paramIdx)->ToNormalized(value));
  OnParamChangeUI(paramIdx, kDelegate);
}

void IPlugAPIBase::_SendParameterValueToEditor(int paramIdx, double normalizedValue)
{
  if (mEditor)
    mEditor->SendParameterValue(paramIdx, normalizedValue);
}

igraphics::IGraphics* IPlugAPIBase::GetUI() const { return mEditor ? mEditor->GetGraphics() : nullptr; }

void IPlugAPIBase::AttachEditor(IEditorConnection* connection)
{
  assert(connection != nullptr);
  mEditor = connection;
  OnUIOpen();
}

void IPlugAPIBase::DetachEditor()
{
  if (!mEditor)
    return;
  // The connection is cleared after OnUIClose, so GetUI and control messages still reach the
  // editor during that call.
  OnUIClose();
  mEditor = nullptr;
}

void IPlugAPIBase::SetEditorSize(int width, int height, float scale)
{
  mEditorWidth = width;
  mEditorHeight = height;
  mEditorScale = scale;
}

void IPlugAPIBase::OnIdleTick()
{
  mGUITasks.RunPending();
  for (int i = 0; i < NParams(); ++i) {
    // Taking and clearing the flag in one step means a change arriving afterwards is kept for the
    // next tick. Several changes between ticks merge into one announcement with the latest source,
    // and the value is read fresh below.
    const int pending = mPendingUIChange[static_cast<size_t>(i)].exchange(0, std::memory_order_acq_rel);
    if (pending == 0)
      continue;
    // Announced once, with the source of the change; the controls follow without a second
    // announcement.
    OnParamChangeUI(i, static_cast<EParamSource>(pending - 1));
    _SendParameterValueToEditor(i, GetParam(i)->GetNormalized());
  }
  OnIdle();
}

const char* IPlugAPIBase::GetAPIStr() const { return mAPI == kAPIVST3 ? "VST3" : "APP"; }

void IPlugAPIBase::GetPluginVersionStr(WDL_String& str) const
{
  // Major takes the upper 16 bits, minor and patch 8 each: 0x00010203 prints as 1.2.3.
  const int v = mConfig.vendorVersion;
  str.SetFormatted(64, "%d.%d.%d", (v >> 16) & 0xFFFF, (v >> 8) & 0xFF, v & 0xFF);
}

void IPlugAPIBase::_FlagParamChangeUI(int paramIdx, EParamSource source)
{
  // The source is stored plus one so that a source numbered 0 differs from "nothing pending";
  // OnIdleTick subtracts it again. The release order pairs with the exchange there, making the new
  // parameter value visible along with the flag.
  mPendingUIChange[static_cast<size_t>(paramIdx)].store(static_cast<int>(source) + 1, std::memory_order_release);
}

} // namespace iplug
