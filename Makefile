# Entry points. Each target installs the Debian packages it needs, configures and builds.
#   make test        release build, every test
#   make asan-test   clang AddressSanitizer + UndefinedBehaviorSanitizer build (asserts on), every test
#   make tsan-test   clang ThreadSanitizer build, the concurrency tests
#   make fuzz        the libFuzzer targets, each for FUZZ_SECONDS on its seed corpus
#   make bench       release build, every benchmark
#   make plugin      release build, then the VST 3 bundle copied to ~/.vst3 for your host
#   make run         release build of the standalone program, then starts it

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
RELEASE := build/release
ASAN := build/asan
TSAN := build/tsan
CLANG := -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
# Sanitizer builds keep assertions but optimise a little, so the model tests stay quick.
SANFLAGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"

.PHONY: deps release test asan asan-test tsan tsan-test fuzz bench plugin run clean

deps:
	scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS)

test: release
	ctest --test-dir $(RELEASE) --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN) -G Ninja $(CLANG) $(SANFLAGS) -DKESTRANE_SANITIZE=address,undefined -DKESTRANE_FUZZ=ON -DKESTRANE_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)

asan-test: asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN) -G Ninja $(CLANG) $(SANFLAGS) -DKESTRANE_SANITIZE=thread -DKESTRANE_BENCH=OFF
	cmake --build $(TSAN) -j $(JOBS)

# Concurrency suites are named *Concurrency.
tsan-test: tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -R 'Concurrency\.'

fuzz: asan
	scripts/run-fuzzers.sh $(ASAN)/fuzz $(FUZZ_SECONDS)

bench: release
	for b in $(RELEASE)/bench/bench_*; do $$b; done

plugin: release
	mkdir -p $(HOME)/.vst3
	rm -rf $(HOME)/.vst3/Kestrane.vst3
	cp -r $(RELEASE)/Kestrane.vst3 $(HOME)/.vst3/
	@echo "Installed $(HOME)/.vst3/Kestrane.vst3"

run: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS) --target kestrane_app
	$(RELEASE)/kestrane_app

clean:
	rm -rf build
