// IPlugAPIBase: the plug-in side of a plug-in object: parameters, saved state, messages between
// the engine and its editor, the editor seam, and the GUI thread's 20 ms idle tick.
//
// Threads: parameter values are atomics read from anywhere. OnParamChange runs on the thread
// that changed the value (the audio thread for host automation). OnParamChangeUI, OnIdle,
// OnUIOpen and everything that touches the editor run on the GUI thread only: changes made on
// other threads are flagged (lock-free, allocation-free) or queued (GUITaskQueue) and delivered
// by OnIdleTick.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "framework/plugin/gui_task_queue.h"
#include "framework/plugin/ibyte_chunk.h"
#include "framework/plugin/iparam.h"
#include "framework/plugin/iplug_config.h"
#include "framework/plugin/iplug_constants.h"
#include "framework/plugin/wdl_string.h"
#include "realtime/realtime.h"

namespace iplug {

namespace igraphics {
class IGraphics;
} // namespace igraphics

// What an open editor offers the plug-in [GUI thread]. The editor layer implements it and
// attaches it with IPlugAPIBase::AttachEditor; it stays valid until DetachEditor.
class IEditorConnection {
public:
  virtual ~IEditorConnection() = default;
  // The graphics object, or nullptr for an editor without one (test hosts).
  virtual igraphics::IGraphics* GetGraphics() = 0;
  // Delivers a message to the control attached with ctrlTag (nothing when there is none).
  virtual void SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) = 0;
  // Moves the controls bound to paramIdx to normalizedValue.
  virtual void SendParameterValue(int paramIdx, double normalizedValue) = 0;
};

class IPlugAPIBase {
public:
  // Creates config.nParams undeclared parameters; the plug-in's constructor declares them.
  IPlugAPIBase(const Config& config, EAPI plugAPI);
  virtual ~IPlugAPIBase();
  IPlugAPIBase(const IPlugAPIBase&) = delete;
  IPlugAPIBase& operator=(const IPlugAPIBase&) = delete;

  // --- Overridden by the plug-in ----------------------------------------------------------
  // [thread of the change] After a parameter's value changed. Must not block or allocate: it may
  // run on the audio thread.
  QOR_AUDIO_THREAD virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
  // [GUI thread] After a parameter changed, for the editor.
  virtual void OnParamChangeUI(int paramIdx, EParamSource source) { (void)paramIdx, (void)source; }
  // [GUI thread] A message sent by the editor with SendArbitraryMsgFromUI; true when handled.
  virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData);
  // [GUI thread] Every 20 ms from construction on, with or without an editor.
  virtual void OnIdle() {}
  // [GUI thread] After the editor was created and laid out / before it is destroyed.
  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  // [host thread] Appends the state to chunk; false on failure. The default writes the values.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  // [host thread] Reads the state at startPos; returns the position after it, or -1 on failure.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);
  virtual bool OnHostRequestingSupportedViewConfiguration(int width, int height);

  // --- Parameters -------------------------------------------------------------------------
  int NParams() const { return static_cast<int>(mParams.size()); }
  IParam* GetParam(int paramIdx) { return mParams.at(static_cast<size_t>(paramIdx)).get(); }
  const IParam* GetParam(int paramIdx) const { return mParams.at(static_cast<size_t>(paramIdx)).get(); }
  // Index of the parameter called name, or kNoParameter.
  int GetParamIdx(const char* name) const;

  // Writes every value as a 64-bit float in index order. Allocates.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads NParams values at startPos and stores them constrained, only when all of them are in
  // the chunk; returns the position after them, or -1 (nothing stored). Announces nothing: the
  // caller follows it with OnParamReset.
  int UnserializeParams(const IByteChunk& chunk, int startPos);
  // The announce-all step: OnParamChange(i) for every parameter on the calling thread, and
  // OnParamChangeUI(i, source) on the GUI thread (now when called there, else at the next tick).
  // [any thread but audio]
  void OnParamReset(EParamSource source);

  // [any thread, the audio thread included] A value from the host: stores it (constrained),
  // calls OnParamChange, and flags OnParamChangeUI and the editor's controls for the next tick.
  // Never blocks or allocates.
  QOR_AUDIO_THREAD void SendParameterValueFromAPI(int paramIdx, double value, bool normalized);
  // [GUI thread] A value set by the editor (normalised): stores it, calls OnParamChange and
  // OnParamChangeUI, and tells the host.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  void BeginInformHostOfParamChangeFromUI(int paramIdx) { BeginInformHostOfParamChange(paramIdx); }
  void EndInformHostOfParamChangeFromUI(int paramIdx) { EndInformHostOfParamChange(paramIdx); }
  // [GUI thread] Editor -> plug-in message; calls OnMessage.
  void SendArbitraryMsgFromUI(int msgTag, int ctrlTag = kNoTag, int dataSize = 0, const void* pData = nullptr);

  // --- Plug-in -> editor (GUI thread; nothing happens while no editor is open) --------------
  void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize = 0, const void* pData = nullptr);
  // Moves the controls bound to paramIdx to value, then announces it: OnParamChangeUI(paramIdx,
  // kDelegate), so what the editor derives from a value (controls it disables) follows it too.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);
  // The open editor's graphics object; nullptr while no editor is open.
  igraphics::IGraphics* GetUI() const;
  bool HasEditor() const { return mEditor != nullptr; }

  // --- Editor seam ------------------------------------------------------------------------
  // Set by the plug-in's constructor; the editor layer calls them, in this order, when the
  // window opens: make the graphics object, lay it out, AttachEditor (which calls OnUIOpen).
  std::function<igraphics::IGraphics*()> mMakeGraphicsFunc;
  std::function<void(igraphics::IGraphics*)> mLayoutFunc;
  // [GUI thread] connection stays owned by the editor layer.
  void AttachEditor(IEditorConnection* connection);
  void DetachEditor();
  // The editor's size and scale, remembered across openings (starts at the configured size).
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  float GetEditorScale() const { return mEditorScale; }
  void SetEditorSize(int width, int height, float scale = 1.0f);

  // --- GUI thread -------------------------------------------------------------------------
  // [GUI thread] The wrapper's 20 ms timer calls this: it runs queued tasks, delivers flagged
  // parameter changes (OnParamChangeUI, then the editor's controls), then calls OnIdle.
  void OnIdleTick();
  static constexpr int kIdleTimerMs = 20;
  // [any thread but audio] Runs task on the GUI thread (now when already there).
  void RunOnGUIThread(GUITaskQueue::Task task) { mGUITasks.RunOnGUIThread(std::move(task)); }
  GUITaskQueue& GetGUITaskQueue() { return mGUITasks; }
  // The GUI thread is the constructing thread until a wrapper names another.
  void SetGUIThread(std::thread::id id) { mGUITasks.SetGUIThread(id); }
  bool OnGUIThread() const { return mGUITasks.OnGUIThread(); }

  // --- Host notification hooks, overridden by wrappers that talk to a host ------------------
  virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) { (void)paramIdx, (void)normalizedValue; }
  virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }

  // --- Description ------------------------------------------------------------------------
  const Config& GetConfig() const { return mConfig; }
  const char* GetPluginName() const { return mConfig.pluginName.c_str(); }
  const char* GetProductName() const { return mConfig.productName.c_str(); }
  const char* GetMfrName() const { return mConfig.mfrName.c_str(); }
  // 0x00010101 -> 0x00010101, or "1.1.1" through GetPluginVersionStr.
  int GetPluginVersion() const { return mConfig.vendorVersion; }
  void GetPluginVersionStr(WDL_String& str) const;
  int GetUniqueID() const { return mConfig.uniqueID; }
  int GetMfrID() const { return mConfig.mfrID; }
  EAPI GetAPI() const { return mAPI; }
  // The name of the plug-in format for the user: "VST3" or "APP".
  const char* GetAPIStr() const;
  bool HasUI() const { return mConfig.plugHasUI; }
  bool DoesStateChunks() const { return mConfig.plugDoesChunks; }
  int NPresets() const { return mConfig.nPresets; }

private:
  void _FlagParamChangeUI(int paramIdx, EParamSource source);
  // Moves the editor's controls only; the caller announces the change.
  void _SendParameterValueToEditor(int paramIdx, double normalizedValue);

  Config mConfig;
  EAPI mAPI;
  std::vector<std::unique_ptr<IParam>> mParams;
  // Per parameter: 0 when no UI notice is pending, else the source + 1. Written by any thread
  // with an atomic store, consumed by the tick with an exchange.
  std::unique_ptr<std::atomic<int>[]> mPendingUIChange;
  static_assert(std::atomic<int>::is_always_lock_free);
  GUITaskQueue mGUITasks;
  IEditorConnection* mEditor = nullptr;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
  float mEditorScale = 1.0f;
};

} // namespace iplug
