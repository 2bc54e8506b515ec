#!/usr/bin/env bash
# Loads the Kestrane VST 3 bundle in a real host, Debian's Ardour, without a display or an audio
# device.
#
#   ardour-vst3-test.sh scan   BUNDLE WORKDIR   Ardour's plug-in scanner must find Kestrane and
#                                               describe it exactly (output and cache file).
#   ardour-vst3-test.sh render BUNDLE WORKDIR   a headless Ardour project renders a sine through
#                                               Kestrane: the host's "Output" of -12 dB lowers
#                                               the export by 12 dB, a saved state that names a
#                                               model (gain 0.5) lowers it by 6.02 dB, and the
#                                               host's bypass brings it back. A project that
#                                               restores a 44.1 kHz model in the 48 kHz session
#                                               shows the host the resampler's real latency
#                                               before it plays.
#
# Exits 0 on success, 1 on failure, and 77 (a skip for CTest) only when Ardour is not installed.
set -euo pipefail

mode=${1:?usage: ardour-vst3-test.sh scan|render BUNDLE WORKDIR}
bundle=$(realpath "${2:?missing bundle}")
work=${3:?missing work folder}
here=$(cd "$(dirname "$0")" && pwd)

lib=/usr/lib/ardour7
scanner=$lib/ardour-vst3-scanner
lua=$lib/luasession
for tool in "$scanner" "$lua"; do
  if [ ! -x "$tool" ]; then
    echo "SKIP: Ardour is not installed ($tool is missing; scripts/install-deps.sh installs it)"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/home" "$work/cache" "$work/plugins"
# The host trusts its scan cache only for a module older than the cache, and a bundle linked a
# moment ago can share its second: test a copy dated a minute back.
cp -r "$bundle" "$work/plugins/"
bundle="$work/plugins/$(basename "$bundle")"
touch -h -d '1 minute ago' "$bundle" "$bundle/Contents/x86_64-linux/Kestrane.so"
# Everything Ardour reads or writes stays inside the work folder.
host_env=(env -u DISPLAY -u WAYLAND_DISPLAY
  HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/home/.config"
  LD_LIBRARY_PATH="$lib" ARDOUR_DLL_PATH="$lib" ARDOUR_DATA_PATH=/usr/share/ardour7
  ARDOUR_CONFIG_PATH=/etc/ardour7 VAMP_PATH="$lib/vamp")

failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

# The scanner's exit code is 0 even when a module fails, so only its output and cache count.
scan() {
  "${host_env[@]}" timeout 120 "$scanner" -v -f "$bundle" >"$work/scan.out" 2>"$work/scan.err" || true
  cat "$work/scan.out" "$work/scan.err"
}

scan
if [ "$mode" = scan ]; then
  check "the scanner reports the plug-in" grep -q "Found Plugin: Kestrane" "$work/scan.out"
  check "no scan error" bash -c "! grep -q 'ERROR' '$work/scan.out' '$work/scan.err'"
  cache=$(find "$work/cache" -name '*.v3i' | head -n 1)
  check "the scanner wrote its cache file" test -n "$cache"
  if [ -n "$cache" ]; then
    cat "$cache"
    for attribute in 'uid="0DE7AEF2DE004E4F57717A74356B5478"' 'name="Kestrane"' 'vendor="Tollmere"' \
      'category="Fx"' 'version="1.1.1"' 'sdk-version="VST 3.8.1"' 'n_inputs="2"' 'n_outputs="2"' \
      'n_aux_inputs="0"' 'n_aux_outputs="0"' 'n_midi_inputs="0"' 'n_midi_outputs="0"' \
      "module=\"$bundle/Contents/x86_64-linux/Kestrane.so\""; do
      check "cache holds $attribute" grep -qF "$attribute" "$cache"
    done
  fi
elif [ "$mode" = render ]; then
  model="$work/gain.qor"
  printf '%s' '{"version":"0.5.0","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[0.5],"sample_rate":48000}' >"$model"
  # A model trained at 44.1 kHz (an LSTM: it does not adapt to the rate, so it is resampled).
  resampled="$work/lstm441.qor"
  printf '%s' '{"version":"0.5.0","architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":1},"weights":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"sample_rate":44100}' >"$resampled"
  # Its real delay at 48 kHz is 31.09 host frames (tests/plugin/resampling_stage_test.cpp pins it);
  # the host must compensate the nearest frame.
  expected_latency=31
  # Ardour finds VST 3 plug-ins only through the scanner's cache, under the bundle's folder.
  # Ardour 7's headless session host itself aborts with heap corruption in about half of its runs
  # (seen just as often with no plug-in in the session), at any point from the first export to
  # the last close. Every export is deterministic, so each level is taken from whichever attempt
  # printed it; attempts go on until all four levels and both latencies are known. All outputs
  # stay in the log.
  : >"$work/levels.out"
  for attempt in $(seq 12); do
    rm -rf "$work/session"
    "${host_env[@]}" VST3_PATH="$(dirname "$bundle")" SESS="$work/session" MODEL="$model" RESAMPLED_MODEL="$resampled" \
      timeout 60 "$lua" "$here/ardour-vst3-render.lua" >"$work/render.out" 2>&1 || echo "(attempt $attempt: exit $?)" >>"$work/render.out"
    echo "--- Ardour session, attempt $attempt"
    grep -v "encoder is not available" "$work/render.out" || true
    grep -E "^KESTRANE_(LEVEL|LATENCY)" "$work/render.out" >>"$work/levels.out" || true
    if grep -q "^KESTRANE_ERROR" "$work/render.out"; then
      break # a failure the script itself found: no point in repeating it
    fi
    known=$(awk '{ print $1 $2 }' "$work/levels.out" | sort -u | wc -l)
    if [ "$known" -ge 7 ]; then
      break
    fi
  done
  level() { awk -v name="$1" '$1 == "KESTRANE_LEVEL" && $2 == name { print $3; exit }' "$work/levels.out"; }
  base=$(level base)
  quiet=$(level quiet)
  with_model=$(level model)
  bypassed=$(level bypassed)
  latency() { awk -v when="$1" '$1 == "KESTRANE_LATENCY" && $2 == when { print $3; exit }' "$work/levels.out"; }
  restored_latency=$(latency restored)
  played_latency=$(latency played)
  check "the project rendered all four exports" test -n "$base" -a -n "$quiet" -a -n "$with_model" -a -n "$bypassed"
  if [ -n "$base" ] && [ -n "$quiet" ] && [ -n "$with_model" ] && [ -n "$bypassed" ]; then
    echo "levels (dBFS): base $base, Output -12 dB $quiet, model of gain 0.5 $with_model, bypassed $bypassed"
    within() { awk -v a="$1" -v b="$2" -v want="$3" 'BEGIN { d = a - b - want; exit !(d < 0.05 && d > -0.05) }'; }
    check "the signal passes the plug-in (base level above -60 dBFS)" awk -v a="$base" 'BEGIN { exit !(a > -60) }'
    check "the host's Output of -12 dB lowers the export by 12 dB" within "$quiet" "$base" -12
    check "the restored state's model lowers the export by 6.02 dB" within "$with_model" "$base" -6.0206
    check "the host's bypass passes the input around the model" within "$bypassed" "$base" 0
  fi
  echo "latency of the restored 44.1 kHz model (frames): before playing ${restored_latency:-none}, after ${played_latency:-none}"
  check "the host reads the resampler's real latency before it plays" test "${restored_latency:-}" = "$expected_latency"
  check "the latency stays once it has played" test "${played_latency:-}" = "$expected_latency"
else
  echo "unknown mode $mode"
  exit 1
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the host's files are in $work"
  exit 1
fi
echo "all checks passed"
