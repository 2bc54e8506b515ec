// IGraphics: the editor's graphics object. It owns the controls, draws them, routes events to
// them, runs their animations, loads the editor's resources and offers the platform's dialogs
// [GUI thread only: every call asserts it in debug builds].
//
// One platform-neutral IGraphics serves every host (the headless test host, the X11 view inside
// a VST 3 host, the GTK window of the standalone program). A host never touches a control; it
// calls, in this order:
//  1. Create: EditorSession::Open (editor_session.h) runs the plug-in's make-graphics function,
//     which constructs IGraphics(plugin, width, height, fps), and then the layout function.
//     (A host of a bare graphics object constructs it itself.)
//  2. Attach platform services: AttachPlatform(&services) (dialogs, URLs, clock, cursor,
//     resize and redraw requests: platform_services.h). EditorSession::Open does it.
//  3. Screen scale: SetScreenScale(deviceScale) at open and whenever the window moves to a
//     screen of another scale. Bitmaps follow it; controls get OnRescale.
//  4. Window size: GetWindowWidth/Height() (editor units x draw scale, in host window units);
//     a back buffer of that size x screen scale in device pixels. A host that resizes the window
//     itself calls OnHostResize(w, h), which picks the draw scale that fits.
//  5. Events in: OnMouseDown/Up/Move/Wheel(x, y, mod), OnMouseOut(), OnKeyDown/Up(x, y, key)
//     -> handled, all in editor units: the window coordinates divided by the same scale the
//     host passes to Draw. Presses close in time and place become double clicks here; hosts
//     send plain presses.
//  6. Frame tick: OnFrameTick() at the frame rate (GetFPS()) runs animations and tooltips and
//     returns true when something needs drawing; GetDirtyRegion() then holds the rectangles.
//  7. Draw, in one of two ways; scale maps editor units to cr's units (GetTotalScale() on a
//     surface of device pixels) and the area painted is returned (editor units):
//     a. Draw(cr, scale) paints everything dirty, on a surface that keeps its pixels between
//        frames (the headless surface, or a back buffer the host copies to the window);
//     b. Draw(cr, scale, area) paints all of area (widened to whole pixels), for a host whose
//        window lost those pixels (an exposure) or that draws the rectangles it invalidated one
//        by one; dirty parts outside area stay dirty for a later draw.
//     An editor at rest paints nothing.
//  8. Resize requests out: when the corner resizer (or Resize) changes the size or draw scale,
//     the platform's RequestResize(windowWidth, windowHeight) asks the host for a new window
//     size; the layout is not rebuilt.
//  9. Close: EditorSession::Close (or destroying the object) cancels pending dialog completions
//     and destroys the controls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/graphics/graphics_resources.h"
#include "framework/graphics/ibitmap.h"
#include "framework/graphics/icontrol.h"
#include "framework/graphics/idraw_context.h"
#include "framework/graphics/overlay_controls.h"
#include "framework/graphics/platform_services.h"

typedef struct _cairo cairo_t;

namespace iplug {
class IPlugAPIBase;

namespace igraphics {
class RecordingDrawContext;

inline constexpr float kMinDrawScale = 0.5f;
inline constexpr float kMaxDrawScale = 4.0f;
inline constexpr double kDoubleClickMs = 400.0;
inline constexpr float kDoubleClickDistance = 4.0f;
inline constexpr double kDefaultTooltipDelayMs = 600.0;

using IControlFunction = std::function<void(IControl*)>;

class IGraphics {
public:
  // delegate (the plug-in object; may be null for a bare test editor) outlives this object.
  // width and height are the layout's size in editor units; scale is the initial draw scale.
  IGraphics(IPlugAPIBase* delegate, int width, int height, int fps = 60, float scale = 1.0f);
  ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // =============================== Host side (see the list above) ===========================
  // services outlives this object or is detached (null) first.
  void AttachPlatform(IPlatformServices* services);
  IPlatformServices& GetPlatform() const { return *mPlatform; }
  void SetScreenScale(float scale);
  void OnHostResize(int windowWidth, int windowHeight);
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseMove(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta);
  void OnMouseOut();
  bool OnKeyDown(float x, float y, const IKeyPress& key);
  bool OnKeyUp(float x, float y, const IKeyPress& key);
  bool OnFrameTick();
  const IRECTList& GetDirtyRegion() const { return mDirtyRegion; }
  IRECT Draw(cairo_t* cr, float scale);
  IRECT Draw(cairo_t* cr, float scale, const IRECT& area);

  // ===================================== Geometry ===========================================
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  IRECT GetBounds() const { return IRECT(0.0f, 0.0f, static_cast<float>(mWidth), static_cast<float>(mHeight)); }
  int GetFPS() const { return mFPS; }
  float GetDrawScale() const { return mDrawScale; }
  float GetScreenScale() const { return mScreenScale; }
  float GetTotalScale() const { return mDrawScale * mScreenScale; }
  int GetWindowWidth() const;
  int GetWindowHeight() const;
  // Changes the logical size and the draw scale (limited to kMinDrawScale..kMaxDrawScale), marks
  // everything dirty and asks the host for the new window size. The layout is not rebuilt.
  void Resize(int width, int height, float drawScale);

  // ===================================== Controls ===========================================
  // Takes ownership and appends control to the drawing order. A tag already in use is refused
  // (the control is attached without a tag, with a line on the standard error stream).
  IControl* AttachControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
  // A bitmap control with the named bitmap at (0, 0), at index 0, behind everything.
  IControl* AttachBackground(const char* fileName);
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int idx) const;
  int GetControlIdx(const IControl* control) const;
  IControl* GetControlWithTag(int ctrlTag) const;
  // The first control (in drawing order) with a value bound to paramIdx.
  IControl* GetControlWithParamIdx(int paramIdx) const;
  void ForAllControls(const IControlFunction& func);
  void ForControlWithParam(int paramIdx, const IControlFunction& func);
  void ForControlInGroup(const char* group, const IControlFunction& func);
  void SetAllControlsDirty();
  void SetAllControlsClean();
  // The topmost control that takes the mouse at (x, y) (a mouse-over lookup honours
  // GetMouseOverWhenDisabled, a click lookup GetMouseEventsWhenDisabled); null when none.
  IControl* GetMouseControl(float x, float y, bool mouseOver) const;
  IControl* GetMouseOverControl() const { return mMouseOver; }
  IControl* GetCapturedControl() const { return mMouseCapture; }
  void ReleaseMouseCapture();
  // The other controls bound to caller's parameter (value valIdx, or all) take its value.
  void UpdatePeers(IControl* caller, int valIdx);

  void EnableMouseOver(bool enable);
  bool MouseOverEnabled() const { return mEnableMouseOver; }
  // Tooltips need mouse-over tracking, which enabling them switches on; without a tooltip
  // overlay, enabling attaches the stock one (ITooltipControl).
  void EnableTooltips(bool enable);
  bool TooltipsEnabled() const { return mEnableTooltips; }
  void SetTooltipDelay(double ms) { mTooltipDelayMs = ms; }
  // Accepted for the layout's sake; events here are single-pointer, so it changes nothing.
  void EnableMultiTouch(bool) {}

  // ================================ Overlays (on top of all) ================================
  // Each takes ownership, replaces any previous one and is drawn after the controls in this
  // order: corner resizer, text entry, popup menu, tooltip. The resizer takes the mouse before
  // every control; an open text entry or menu takes every mouse and key event.
  void AttachCornerResizer(IControl* resizer);
  IControl* GetCornerResizer() const { return mCornerResizer.get(); }
  void AttachTextEntryControl(ITextEntryControlBase* control);
  ITextEntryControlBase* GetTextEntryControl() const { return mTextEntry.get(); }
  void AttachPopupMenuControl(IPopupMenuControlBase* control);
  IPopupMenuControlBase* GetPopupMenuControl() const { return mPopupMenu.get(); }
  void AttachTooltipControl(ITooltipControlBase* control);
  ITooltipControlBase* GetTooltipControl() const { return mTooltip.get(); }

  // Opens menu anchored at bounds for caller; the result reaches caller.OnPopupMenuSelection.
  // An empty menu opens nothing. Without a popup overlay the stock one (IPopupMenuControl) is
  // attached first. menu must outlive the popup.
  void CreatePopupMenu(IControl& caller, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
  // [popup overlay] The menu closed: the menu holding the choice, or null when dismissed.
  void SetControlValueAfterPopupMenu(IPopupMenu* menu);
  bool IsPopupMenuOpen() const;
  // Opens a text entry over bounds with str for caller. On completion a value bound to a
  // parameter takes the text through IParam::StringToValue (a text it refuses changes nothing),
  // told to the host as one gesture; an unbound value gets OnTextEntryCompletion. Nothing
  // without a text-entry overlay.
  void CreateTextEntry(IControl& caller, const IText& text, const IRECT& bounds, const char* str = "", int valIdx = 0);
  // [text-entry overlay] The user committed str / cancelled.
  void SetControlValueAfterTextEdit(const char* str);
  void CancelTextEntry();
  bool IsTextEntryOpen() const;

  // =============================== Platform, through the services ===========================
  // Completions run on the GUI thread and never after this object is gone.
  void ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                      IMsgBoxCompletionHandlerFunc completion = nullptr);
  void PromptForFile(EFileAction action, const char* startFolder, const char* extensions,
                     IFileDialogCompletionHandlerFunc completion);
  bool OpenURL(const char* url);
  bool OpenPath(const char* path);
  void HideMouseCursor(bool hide = true, bool lock = true);
  // The platform clock, and the time of the frame under way (what animations measure against).
  double GetTimeMs() const;
  double GetFrameTimeMs() const { return mFrameTime; }

  // ===================================== Resources ==========================================
  bool LoadFont(const char* fontID, const char* fileName) { return mResources.LoadFont(fontID, fileName); }
  // The named bitmap (nFrames frames, side by side when framesAreHorizontal) in the variant for
  // targetScale; 0 means the screen scale rounded up. Invalid when missing.
  IBitmap LoadBitmap(const char* name, int nFrames = 1, bool framesAreHorizontal = false, int targetScale = 0);
  ISVG LoadSVG(const char* name, const char* units = "px", float dpi = 72.0f)
  {
    return mResources.LoadSVG(name ? name : "", units, dpi);
  }
  // The full path of a resource file (type is not used: names carry their extension).
  bool LocateResource(const char* name, const char* type, WDL_String& result) const;
  GraphicsResources& GetResources() { return mResources; }
  const GraphicsResources& GetResources() const { return mResources; }

  // ====================== Drawing (inside a control's Draw; nothing otherwise) ================
  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.0f,
                     const IBlend* blend = nullptr);
  void FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                     const IBlend* blend = nullptr);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.0f, const IBlend* blend = nullptr,
                     float thickness = 1.0f);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float br, float bl,
                     const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawEllipse(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr);
  void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr,
                  float thickness = 1.0f);
  void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr,
               float thickness = 1.0f);
  void FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.0f);
  void DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV,
                const IBlend* blend = nullptr, float thickness = 1.0f);
  void PathClear();
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
  void PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding = EWinding::CW);
  void PathCircle(float cx, float cy, float r);
  void PathEllipse(const IRECT& bounds);
  void PathRect(const IRECT& bounds);
  void PathRoundRect(const IRECT& bounds, float cornerRadius);
  void PathRoundRect(const IRECT& bounds, float tl, float tr, float br, float bl);
  void PathClose();
  void PathFill(const IPattern& pattern, const IFillOptions& options = IFillOptions(), const IBlend* blend = nullptr);
  void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options = IStrokeOptions(),
                  const IBlend* blend = nullptr);
  void DrawBitmap(const IBitmap& bitmap, const IRECT& dest, float srcX = 0.0f, float srcY = 0.0f,
                  const IBlend* blend = nullptr);
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  // Also outside a draw pass (measured with the loaded fonts).
  float MeasureText(const IText& text, const char* str, IRECT& bounds);

  // ======================== Drawing into another context (tests, tools) =====================
  // Every visible control and overlay, as a full frame; leaves the dirty state alone.
  void DrawAllInto(IDrawContext& context);
  // One control, clipped to its bounds, whether or not it is visible.
  void DrawControlInto(IDrawContext& context, IControl& control);

  // ====================================== Identity ==========================================
  IPlugAPIBase* GetDelegate() const { return mDelegate; }
  bool OnGUIThread() const;
  // [IControl] A control became dirty / an area must be redrawn although no control marks it.
  void _OnControlDirtied();
  void _InvalidateRect(const IRECT& rect);

private:
  // Records the attachment, then OnResize, OnAttached and a first redraw: the same for a
  // control of the layout, the background and an overlay.
  void _Attach(IControl* control, int ctrlTag, const char* group);
  // OnRescale for every control and overlay.
  void _RescaleAll();
  void _ForEachOverlay(const IControlFunction& func) const;
  void _CollectDirty();
  IRECT _DrawOnto(cairo_t* cr, float scale, const IRECTList& region);
  void _DrawRegion(IDrawContext& context, const IRECTList& region);
  void _DrawControl(IDrawContext& context, IControl& control);
  // A key down or up, to handler of the open overlay or of the controls (see igraphics_events.cpp).
  bool _RouteKey(bool (IControl::*handler)(float, float, const IKeyPress&), float x, float y, const IKeyPress& key);
  void _UpdateMouseOver(float x, float y, const IMouseMod& mod);
  void _UpdateTooltip();
  void _HideTooltip();
  // A completion that runs only while this object exists.
  template <typename F> F _Guarded(F func) const;

  IPlugAPIBase* mDelegate;
  int mWidth;
  int mHeight;
  int mFPS;
  float mDrawScale;
  float mScreenScale = 1.0f;
  std::thread::id mCreatorThread;
  std::unique_ptr<IPlatformServices> mNullPlatform;
  IPlatformServices* mPlatform;
  GraphicsResources mResources;
  // Measures texts outside a draw pass; made at the first such measurement and kept, so a
  // layout's many measurements share one scratch surface.
  std::unique_ptr<RecordingDrawContext> mMeasureContext;
  std::vector<std::unique_ptr<IControl>> mControls;
  std::unique_ptr<IControl> mCornerResizer;
  std::unique_ptr<ITextEntryControlBase> mTextEntry;
  std::unique_ptr<IPopupMenuControlBase> mPopupMenu;
  std::unique_ptr<ITooltipControlBase> mTooltip;
  IDrawContext* mContext = nullptr;
  IRECTList mDirtyRegion;
  bool mRedrawRequested = false;
  double mFrameTime = 0.0;

  // Mouse state.
  IControl* mMouseCapture = nullptr;
  IControl* mMouseOver = nullptr;
  float mMouseX = 0.0f;
  float mMouseY = 0.0f;
  double mLastDownTime = -1e300;
  float mLastDownX = 0.0f;
  float mLastDownY = 0.0f;
  IControl* mLastDownControl = nullptr;
  bool mCursorHidden = false;
  bool mEnableMouseOver = false;
  bool mEnableTooltips = false;
  double mTooltipDelayMs = kDefaultTooltipDelayMs;
  double mLastMoveTime = 0.0;
  IControl* mTooltipFor = nullptr;

  // The control waiting for a popup or text-entry result, and its value.
  IControl* mPopupCaller = nullptr;
  int mPopupValIdx = 0;
  IControl* mTextEntryCaller = nullptr;
  int mTextEntryValIdx = 0;

  // Shared with every completion handed to the platform; false once this object is gone.
  std::shared_ptr<bool> mAlive;
};

} // namespace igraphics
} // namespace iplug
