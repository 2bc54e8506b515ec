-- Renders a generated sine through the Kestrane VST 3 plug-in in a headless Ardour session and
-- reports the level of each export, for scripts/ardour-vst3-test.sh.
--
--   1. "base":  sine -> Kestrane with its defaults (no model) -> master -> WAV.
--   2. "quiet": the same with the host setting the plug-in's "Output" parameter to -12 dB.
--   3. "model": the saved project's plug-in state is replaced by a Kestrane state that names a
--      model file (a Linear model of gain 0.5); the project is loaded again and exported.
--   4. "bypassed": that project with the host switching on the plug-in's bypass parameter.
--   5. "resampled": the project's state replaced once more, now naming a model trained at 44.1 kHz,
--      which the 48 kHz session plays through the resampler. The latency the host reads right after
--      loading, before it has played a block, and again after the export.
--
-- Environment: SESS (folder for the project, not existing yet), MODEL (absolute path of the model
-- file), RESAMPLED_MODEL (absolute path of the 44.1 kHz model file).
-- Prints "KESTRANE_LEVEL <name> <dBFS>" per export, "KESTRANE_LATENCY <when> <frames>" for the
-- resampled project ("restored", "played"), and "KESTRANE_ERROR <text>" on failure.
io.stdout:setvbuf("no")

local dir = assert(os.getenv("SESS"), "SESS is not set")
local model = assert(os.getenv("MODEL"), "MODEL is not set")
local resampled_model = assert(os.getenv("RESAMPLED_MODEL"), "RESAMPLED_MODEL is not set")
local name = "kestrane"
local wav_preset = "75969a1c-3133-4694-864b-a1fa50e43348"
local class_id = "0DE7AEF2DE004E4F57717A74356B5478"

local function fail(text)
  print("KESTRANE_ERROR " .. text)
  error(text)
end

-- ---- Level of an exported WAV (RMS of the first channel, skipping the first 0.1 s) ----------

local function wav_level_db(path)
  local f = io.open(path, "rb")
  if not f then fail("no export at " .. path) end
  local data = f:read("a")
  f:close()
  if data:sub(1, 4) ~= "RIFF" or data:sub(9, 12) ~= "WAVE" then fail("not a WAV file: " .. path) end
  local pos = 13
  local format, channels, bits, samples_at, samples_len
  while pos + 8 <= #data do
    local id = data:sub(pos, pos + 3)
    local size = string.unpack("<I4", data, pos + 4)
    if id == "fmt " then
      format, channels = string.unpack("<I2I2", data, pos + 8)
      bits = string.unpack("<I2", data, pos + 22)
      if format == 0xFFFE then format = string.unpack("<I2", data, pos + 32) end
    elseif id == "data" then
      samples_at, samples_len = pos + 8, math.min(size, #data - pos - 7)
    end
    pos = pos + 8 + size + (size % 2)
  end
  if not format or not samples_at then fail("WAV without fmt or data: " .. path) end
  local width = bits // 8
  local frame = width * channels
  local frames = samples_len // frame
  local first = math.min(4800, frames // 10)
  local sum, n = 0.0, 0
  for i = first, frames - 1 do
    local at = samples_at + i * frame
    local v
    if format == 3 and bits == 32 then
      v = string.unpack("<f", data, at)
    elseif format == 1 and bits == 16 then
      v = string.unpack("<i2", data, at) / 32768.0
    elseif format == 1 and bits == 24 then
      v = string.unpack("<i3", data, at) / 8388608.0
    elseif format == 1 and bits == 32 then
      v = string.unpack("<i4", data, at) / 2147483648.0
    else
      fail("unsupported WAV format " .. format .. "/" .. bits)
    end
    sum = sum + v * v
    n = n + 1
  end
  if n == 0 or sum == 0 then return -1000.0 end
  return 10 * math.log(sum / n, 10)
end

local function export(label)
  local se = Session:simple_export()
  se:set_range(0, 48000)
  se:set_folder(dir)
  se:set_name(label)
  se:set_preset(wav_preset)
  if not se:run_export() then fail("export " .. label .. " failed") end
  print(string.format("KESTRANE_LEVEL %s %.3f", label, wav_level_db(dir .. "/" .. label .. ".wav")))
end

-- ---- A Kestrane state naming the model, in the host's preset container ----------------------

local function kestrane_state(model_path)
  local function str(s) return string.pack("<i4", #s) .. s end
  -- Parameter defaults in ParamId order, "Output" (5) at 0 dB.
  local values = {0, -80, 5, 5, 5, 0, 1, 1, 1, 0, 12, 1, 0}
  local state = str("###Corvalis###") .. str("1.1.1") .. str(model_path) .. str("")
  for _, v in ipairs(values) do state = state .. string.pack("<d", v) end
  return state .. string.pack("<i4", 0) -- the framework's bypass flag: off
end

local function container(component)
  local header_size = 4 + 4 + 32 + 8
  local list_at = header_size + #component
  return "VST3" .. string.pack("<i4", 1) .. class_id .. string.pack("<i8", list_at) .. component ..
         "List" .. string.pack("<i4", 2) ..
         "Comp" .. string.pack("<i8i8", header_size, #component) ..
         "Cont" .. string.pack("<i8i8", list_at, 0)
end

local b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64(s)
  local out = {}
  for i = 1, #s, 3 do
    local a, b, c = s:byte(i, i + 2)
    local n = (a << 16) | ((b or 0) << 8) | (c or 0)
    local chars = math.min(#s - i + 1, 3) + 1 -- output characters before the padding
    for k = 1, 4 do
      if k <= chars then
        local idx = (n >> (6 * (4 - k))) & 63
        out[#out + 1] = b64:sub(idx + 1, idx + 1)
      else
        out[#out + 1] = "="
      end
    end
  end
  return table.concat(out)
end

-- ---- 1 and 2: render with the host's parameter ---------------------------------------------

AudioEngine:set_backend("None (Dummy)", "", "")
-- The folder must not exist yet: Ardour refuses to create a project over one.
if not create_session(dir, name, 48000) then fail("cannot create the session in " .. dir) end

local track = Session:new_audio_track(1, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local gen = ARDOUR.LuaAPI.new_luaproc(Session, "SinGen")
if gen:isnil() then fail("no SinGen generator") end
track:add_processor_by_index(gen, 0, nil, true)

local plug = ARDOUR.LuaAPI.new_plugin(Session, "Kestrane", ARDOUR.PluginType.VST3, "")
if plug:isnil() then fail("Ardour does not list the Kestrane VST 3 plug-in") end
if track:add_processor_by_index(plug, 1, nil, true) ~= 0 then fail("cannot insert Kestrane") end

local output_index
local insert = plug:to_insert():plugin(0)
for j = 0, insert:parameter_count() - 1 do
  local ok, label = pcall(function() return insert:parameter_label(j) end)
  if ok and label == "Output" then output_index = j end
end
if not output_index then fail("Kestrane shows no \"Output\" parameter") end

export("base")
ARDOUR.LuaAPI.set_processor_param(plug, output_index, -12)
export("quiet")
ARDOUR.LuaAPI.set_processor_param(plug, output_index, 0)
Session:save_state("", false, false, false, false, false)
close_session()

-- ---- 3: the saved project with a state that loads a model ----------------------------------

local file = dir .. "/" .. name .. ".ardour"
-- Puts a Kestrane state naming model_path into the saved project, in place of the plug-in's.
local function restore_with(model_path)
  local f = io.open(file, "rb")
  if not f then fail("no saved project " .. file) end
  local xml = f:read("a")
  f:close()
  local replaced
  xml, replaced = xml:gsub("<chunk>[^<]*</chunk>", "<chunk>" .. base64(container(kestrane_state(model_path))) .. "</chunk>", 1)
  if replaced ~= 1 then fail("the saved project holds no plug-in state") end
  f = io.open(file, "wb")
  f:write(xml)
  f:close()
end

-- The Kestrane insert of the track "T" in the loaded project.
local function kestrane_insert()
  local reloaded
  for r in Session:get_routes():iter() do
    if r:name() == "T" then reloaded = r end
  end
  if not reloaded then fail("the track is gone after loading") end
  local kestrane = reloaded:nth_plugin(1)
  if kestrane:isnil() then fail("the loaded track holds no Kestrane") end
  return kestrane
end

restore_with(model)
if not load_session(dir, name) then fail("cannot load the session again") end
export("model")

-- 4. "bypassed": the same project with the host switching on the plug-in's bypass parameter.
local kestrane = kestrane_insert()
local bypass_index
insert = kestrane:to_insert():plugin(0)
for j = 0, insert:parameter_count() - 1 do
  local ok, label = pcall(function() return insert:parameter_label(j) end)
  if ok and label == "Bypass" then bypass_index = j end
end
if not bypass_index then fail("Kestrane shows no \"Bypass\" parameter") end
ARDOUR.LuaAPI.set_processor_param(kestrane, bypass_index, 1)
export("bypassed")
close_session()

-- 5. "resampled": the latency the host reads before playing, and after.
restore_with(resampled_model)
if not load_session(dir, name) then fail("cannot load the session with the resampled model") end
kestrane = kestrane_insert()
print(string.format("KESTRANE_LATENCY restored %d", kestrane:signal_latency()))
export("resampled")
print(string.format("KESTRANE_LATENCY played %d", kestrane:signal_latency()))
close_session()
print("KESTRANE_DONE")
