# Two entry points for a fresh Debian 12 machine:
#   make run    installs what is missing, builds a release build and starts Vorlane
#   make test   installs what is missing, builds and runs every test
# More: make build, make package, make test-asan, make test-tsan, make bench, make format,
#       make fuzz FUZZ_SECONDS=600 (each libFuzzer harness in turn, with ASan and UBSan)

BUILD       ?= build/release
ASAN_BUILD  ?= build/asan
TSAN_BUILD  ?= build/tsan
FUZZ_BUILD  ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES := jpeg record database sortcache index dupcache flickr yahoo heif jxl
JOBS        ?= 2
CMAKE_FLAGS ?=

# Debian packages needed to build, run and test (see DESIGN notes in README).
PACKAGES := cmake ninja-build g++ pkg-config \
            qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6gui6 qt6-svg-dev qt6-image-formats-plugins \
            qt6-l10n-tools qt6-tools-dev-tools libgl-dev \
            libjpeg62-turbo-dev dcraw \
            xvfb xauth xdotool imagemagick dbus-daemon \
            libjpeg-turbo-progs libvips-tools hyperfine libbenchmark-dev time findimagedupes \
            dpkg-dev help2man appstream desktop-file-utils \
            libheif-dev libjxl-dev libheif-examples libavif-bin libjxl-tools lintian

# Only "make fuzz" needs these; the suite replays the fuzzing corpora without them.
FUZZ_PACKAGES := clang libclang-rt-14-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test build deps package test-asan test-tsan test-tsan-threads bench format clean fuzz

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing: $$missing"; \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vorlane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# vorlane_<version>_amd64.deb in $(BUILD)
package: build
	cd $(BUILD) && cpack -G DEB

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLANE_SANITIZE=address,undefined -DVORLANE_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLANE_SANITIZE=thread -DVORLANE_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=$(TSAN_OPTIONS) ctest --output-on-failure -j $(JOBS)

# Qt comes from Debian, built without ThreadSanitizer: its own locks are invisible
# to it, so what happens inside Qt's libraries is left out (our code still is
# checked against every thread). The tests that start processes fork from a
# threaded program, which is safe here as the child only calls exec.
TSAN_OPTIONS := ignore_noninstrumented_modules=1:die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

# The threaded tests alone, the quick check while working on threads.
test-tsan-threads: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLANE_SANITIZE=thread -DVORLANE_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=$(TSAN_OPTIONS) ctest --output-on-failure -j $(JOBS) -L threads

# New inputs go to $(FUZZ_BUILD)/corpus, crashing ones to $(FUZZ_BUILD)/crashes; a
# crash stops the run. Keep a crashing input under tests/fuzz/regressions/<harness>/.
fuzz:
	$(MAKE) deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVORLANE_FUZZ=ON -DVORLANE_SANITIZE=address,undefined -DVORLANE_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_HARNESSES))
	for h in $(FUZZ_HARNESSES); do \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$h $(FUZZ_BUILD)/crashes && \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_LOGGING_RULES='qt.gui.imageio*=false' \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	    $(FUZZ_BUILD)/fuzz/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	        -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/crashes/$$h- \
	        $(FUZZ_BUILD)/corpus/$$h tests/fuzz/corpus/$$h tests/fuzz/regressions/$$h || exit 1; \
	done

# BENCH_SIZES="10000 100000": collection sizes of bench_scale.sh (default 2000).
bench: build
	$(if $(BENCH_SIZES),VORLANE_BENCH_SCALE_SIZES="$(BENCH_SIZES)") bash bench/run.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
