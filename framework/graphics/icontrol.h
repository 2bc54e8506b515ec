// IControl: the base of everything the editor shows and the user touches [GUI thread only; the
// graphics object asserts it in debug builds].
//
// A control has draw bounds (what it paints, clipped to them) and target bounds (where it takes
// the mouse; the same unless changed), zero or more values 0..1 each optionally bound to a
// plug-in parameter, and its state: hidden, disabled, dirty, mouse over. Once attached
// (IGraphics::AttachControl) it belongs to the graphics object, which draws it in attach order,
// routes events to it and destroys it with the editor.
//
// Life of a control:
//  1. Constructed by the layout (no graphics object yet: GetUI() is null).
//  2. AttachControl: tag and group recorded, OnResize, then OnAttached (a container attaches its
//     children here, so they follow it in the drawing order).
//  3. Events, parameter values from the plug-in (SetValueFromDelegate), messages
//     (OnMsgFromDelegate), popup and text-entry results, animation steps, Draw when dirty.
//  4. Destroyed with the graphics object when the editor closes.
//
// Value changes by the user go out through SetDirty(true): every bound parameter is sent to the
// plug-in (SendParameterValueFromUI), peers bound to the same parameter follow, then the action
// function runs. The default click action (DefaultClickActionFunc) runs a 100 ms animation and at
// its end the animation-end function.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/graphics/icolor.h"
#include "framework/graphics/imouse_key.h"
#include "framework/graphics/irect.h"
#include "framework/plugin/iplug_constants.h"

namespace iplug {
class IParam;
class IPlugAPIBase;

namespace igraphics {

class IGraphics;
class IControl;
class IContainerBase;
class IPopupMenu;

using IActionFunction = std::function<void(IControl*)>;
using IAnimationFunction = std::function<void(IControl*)>;

inline constexpr int kNoValIdx = -1;
inline constexpr double DEFAULT_ANIMATION_DURATION = 100.0; // ms
// The opacity of a disabled control's blend.
inline constexpr float GRAYED_ALPHA = 0.25f;

// Runs a DEFAULT_ANIMATION_DURATION animation of DefaultAnimationFunc.
void DefaultClickActionFunc(IControl* caller);
// Ends the animation (OnEndAnimation) once its progress passes 1.
void DefaultAnimationFunc(IControl* caller);
void EmptyClickActionFunc(IControl* caller);

// The state a normalised value stands for among nStates (at least 1) evenly spaced ones:
// round(value x (nStates - 1)), limited to 0 .. nStates - 1. Switches, option lists and frame
// bitmaps share it, so a value shows the same state on all of them.
int StateOfValue(double value, int nStates);
// The normalised value of state among nStates: state / (nStates - 1); 0 for a single state.
double ValueOfState(int state, int nStates);

class IControl {
public:
  IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);
  // One value per entry of params (kNoParameter for an unbound value).
  IControl(const IRECT& bounds, std::initializer_list<int> params, IActionFunction actionFunc = nullptr);
  IControl(const IRECT& bounds, IActionFunction actionFunc);
  virtual ~IControl();
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // --- Drawing: clipped to the draw bounds ---------------------------------------------------
  virtual void Draw(IGraphics& g) = 0;

  // --- Mouse and keys (editor units) ---------------------------------------------------------
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
  // Only for the control that took the mouse down; dX, dY since the previous position.
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  // A second press close in time and place; OnMouseDown instead when GetMouseDblAsSingleClick.
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  // d: wheel steps, positive away from the user.
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // Every move over the control (mouse-over tracking on); the base marks the control dirty
  // when the mouse arrives.
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  // True when the key was handled (it then goes no further).
  virtual bool OnKeyDown(float x, float y, const IKeyPress& key);
  virtual bool OnKeyUp(float x, float y, const IKeyPress& key);
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

  // --- Lifecycle -----------------------------------------------------------------------------
  virtual void OnAttached() {}
  // After the bounds changed (and once at attach).
  virtual void OnResize() {}
  // After the screen or draw scale changed.
  virtual void OnRescale() {}

  // --- Messages and results ------------------------------------------------------------------
  virtual void OnMsgFromDelegate(int msgTag, int dataSize, const void* pData);
  // The menu that closed with a choice, or null when it was dismissed.
  virtual void OnPopupMenuSelection(IPopupMenu* selectedMenu, int valIdx);
  // The text of a completed text entry of a value not bound to a parameter.
  virtual void OnTextEntryCompletion(const char* str, int valIdx);
  // Clears the animation, marks the control dirty, then runs the animation-end function.
  virtual void OnEndAnimation();

  // --- Values (normalised 0..1) --------------------------------------------------------------
  // A value from the plug-in: stored and redrawn, no action.
  virtual void SetValueFromDelegate(double value, int valIdx = 0);
  // A value the user typed or chose: stored, sent out and the action run (SetDirty(true)).
  virtual void SetValueFromUserInput(double value, int valIdx = 0);
  // The bound parameter's default (every value for kNoValIdx), sent out like user input.
  virtual void SetValueToDefault(int valIdx = kNoValIdx);
  virtual void SetValue(double value, int valIdx = 0);
  double GetValue(int valIdx = 0) const;
  int NVals() const { return static_cast<int>(mVals.size()); }
  void SetNVals(int n);
  int GetParamIdx(int valIdx = 0) const;
  void SetParamIdx(int paramIdx, int valIdx = 0);
  // The bound parameter of a value, or null (also while not attached to a plug-in).
  const IParam* GetParam(int valIdx = 0) const;
  // The index of the value bound to paramIdx, or kNoValIdx.
  int LinkedToParam(int paramIdx) const;

  // --- State ---------------------------------------------------------------------------------
  virtual void Hide(bool hide);
  // Disabled controls draw at GRAYED_ALPHA and take no mouse unless their flags allow it.
  virtual void SetDisabled(bool disable);
  bool IsHidden() const { return mHide; }
  bool IsDisabled() const { return mDisabled; }
  // Marks the control for redrawing; with triggerAction also sends the bound values (all of
  // them, or valIdx) to the plug-in and runs the action function.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  void SetClean() { mDirty = false; }
  bool IsDirty() const { return mDirty; }

  // --- Mouse behaviour -----------------------------------------------------------------------
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  void SetMouseOverWhenDisabled(bool allow) { mMouseOverWhenDisabled = allow; }
  bool GetMouseOverWhenDisabled() const { return mMouseOverWhenDisabled; }
  void SetMouseEventsWhenDisabled(bool allow) { mMouseEventsWhenDisabled = allow; }
  bool GetMouseEventsWhenDisabled() const { return mMouseEventsWhenDisabled; }
  void SetMouseDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
  bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }
  bool GetMouseIsOver() const { return mMouseIsOver; }

  // --- Look ----------------------------------------------------------------------------------
  // Multi-line on "\n"; empty for none.
  void SetTooltip(const char* str) { mTooltip = str ? str : ""; }
  const char* GetTooltip() const { return mTooltip.c_str(); }
  bool HasTooltip() const { return !mTooltip.empty(); }
  void SetBlend(const IBlend& blend) { mBlend = blend; }
  const IBlend& GetBlend() const { return mBlend; }

  // --- Bounds --------------------------------------------------------------------------------
  const IRECT& GetRECT() const { return mRECT; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetRECT(const IRECT& bounds) { mRECT = bounds; }
  void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
  // Both bounds, then OnResize and a redraw.
  void SetTargetAndDrawRECTs(const IRECT& bounds);

  // --- Identity ------------------------------------------------------------------------------
  int GetTag() const { return mTag; }
  const std::string& GetGroup() const { return mGroup; }
  // The graphics object, or null before attachment.
  IGraphics* GetUI() const { return mGraphics; }
  // The plug-in object, or null.
  IPlugAPIBase* GetDelegate() const;
  IContainerBase* GetParent() const { return mParent; }
  void SetParent(IContainerBase* parent) { mParent = parent; }

  // --- Functions -----------------------------------------------------------------------------
  void SetActionFunction(IActionFunction func) { mActionFunc = std::move(func); }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }
  void SetAnimationEndActionFunction(IActionFunction func) { mAnimationEndActionFunc = std::move(func); }
  const IActionFunction& GetAnimationEndActionFunction() const { return mAnimationEndActionFunc; }

  // --- Animation (on the graphics object's clock) ---------------------------------------------
  // Starts func now for duration ms (SetAnimation(func) keeps the current duration). func runs at
  // every frame until it ends the animation; the control is redrawn at every frame meanwhile.
  void SetAnimation(IAnimationFunction func, double durationMs);
  void SetAnimation(IAnimationFunction func) { SetAnimation(std::move(func), mAnimationDuration); }
  void StartAnimation(double durationMs);
  const IAnimationFunction& GetAnimationFunction() const { return mAnimationFunc; }
  double GetAnimationDuration() const { return mAnimationDuration; }
  // Elapsed / duration: 0 at the start, past 1 once the time is up. A 0 ms animation reads just
  // past 1 at once, so it ends at its first step instead of dividing by zero.
  double GetAnimationProgress() const;
  // [graphics object] One animation step.
  void Animate();

protected:
  // The time of the frame under way (the platform clock).
  double Now() const;
  // Sends value valIdx (or all) of the bound parameters to the plug-in and the peers.
  void SendValuesFromUI(int valIdx);

  IRECT mRECT;
  IRECT mTargetRECT;
  IBlend mBlend;
  std::string mTooltip;
  bool mMouseIsOver = false;

private:
  friend class IGraphics;
  // [IGraphics] Attachment.
  void _SetAttached(IGraphics* graphics, int tag, const char* group);

  struct Value {
    int paramIdx = kNoParameter;
    double value = 0.0;
  };
  std::vector<Value> mVals;
  IGraphics* mGraphics = nullptr;
  IContainerBase* mParent = nullptr;
  int mTag = kNoTag;
  std::string mGroup;
  bool mHide = false;
  bool mDisabled = false;
  bool mDirty = true;
  bool mIgnoreMouse = false;
  bool mMouseOverWhenDisabled = false;
  bool mMouseEventsWhenDisabled = false;
  bool mDblAsSingleClick = false;
  IActionFunction mActionFunc;
  IActionFunction mAnimationEndActionFunc;
  IAnimationFunction mAnimationFunc;
  double mAnimationStart = 0.0;
  double mAnimationDuration = 0.0;
};

} // namespace igraphics
} // namespace iplug
