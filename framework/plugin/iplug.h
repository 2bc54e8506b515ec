// The plug-in framework core, in one include. A plug-in class derives from `iplug::Plugin`
// (plugin_base.h: IPlugAPP or IPlugVST3), which is an IPlugAPIBase (parameters, state, editor
// seam, GUI thread) and an IPlugProcessor (audio entry, rate, channels, latency, tail).
//
// How a wrapper (the VST 3 wrapper, the standalone host, the test host) drives a plug-in:
//  1. Construction: `MakePlug<T>(InstanceInfo{host}, ...)` constructs the object under the
//     process-wide creation lock (creation_lock.h). The constructor fills a Config, passes it to
//     the bases, declares every parameter (IParam::Init*) and sets mMakeGraphicsFunc and
//     mLayoutFunc. The constructing thread is taken as the GUI thread; a wrapper whose GUI thread
//     is another calls SetGUIThread.
//  2. Announce-all: after construction (and after any preset or state load that bypasses
//     UnserializeState) the wrapper calls OnParamReset(kReset); it calls OnParamChange for every
//     parameter and delivers OnParamChangeUI on the GUI thread.
//  3. Idle timer: from construction on, the wrapper calls OnIdleTick() every 20 ms
//     (kIdleTimerMs) on the GUI thread, with or without an editor. It runs the GUI-thread task
//     queue, delivers parameter changes flagged by other threads, then calls OnIdle.
//  4. Reset: with processing stopped, the wrapper calls SetSampleRate, SetBlockSize and
//     SetChannelConnections (kInput/kOutput, contiguous from channel 0), then OnReset().
//  5. Processing: for every host block, on the audio thread, the wrapper updates the connections
//     if the host changed them, converts the host's samples to 64-bit floats in arrays of its
//     own (MaxNChannels(kInput) input arrays and MaxNChannels(kOutput) output arrays, the
//     unconnected ones pointing at silent scratch), and calls ProcessBlock(inputs, outputs,
//     nFrames). Unconnected outputs are the wrapper's to clear. While bypassed, the wrapper does
//     not call ProcessBlock and delays the input by GetLatency() itself.
//  6. Host parameter changes: SendParameterValueFromAPI(idx, value, normalized) on whatever
//     thread the host uses, the audio thread included (it never blocks or allocates); the
//     plug-in's OnParamChange runs on that thread.
//  7. State: SerializeState(chunk) appends the plug-in's state; UnserializeState(chunk, pos)
//     returns the position after it or -1. Both run on a host thread; a wrapper appends or reads
//     its own suffix (the bypass flag) at the returned position.
//  8. Latency and tail: the plug-in calls SetLatency and SetTailSize from any thread, the audio
//     thread included. A wrapper that must tell its host overrides SetLatency to record the
//     change without blocking, and reports it from the GUI thread at its next tick.
//  9. Editor: the editor layer runs mMakeGraphicsFunc, then mLayoutFunc, then AttachEditor
//     (which calls OnUIOpen); on closing DetachEditor (OnUIClose) and destroys the graphics
//     object. Editor messages go through SendArbitraryMsgFromUI (OnMessage) and
//     SendParameterValueFromUI; plug-in messages to controls through SendControlMsgFromDelegate.
// 10. Destruction: processing stopped and the editor closed first; the destructor takes no lock.
#pragma once

#include "framework/plugin/creation_lock.h"
#include "framework/plugin/gui_task_queue.h"
#include "framework/plugin/ibyte_chunk.h"
#include "framework/plugin/iparam.h"
#include "framework/plugin/ipeak_avg_sender.h"
#include "framework/plugin/iplug_api_base.h"
#include "framework/plugin/iplug_config.h"
#include "framework/plugin/iplug_constants.h"
#include "framework/plugin/iplug_processor.h"
#include "framework/plugin/wdl_string.h"
