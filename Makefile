# Thin wrapper over CMake. Every target installs what it needs first (scripts/install-deps).

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test demo bench install clean abi-baseline check asan tsan memcheck \
  fuzz static-analysis deb

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The main job on a host without the driver: events into the stand-in device, in a private mount
# namespace (as root, or where user namespaces are allowed). It builds only what it runs, in a
# build of its own.
demo: deps
	@JOBS=$(JOBS) tools/demo/demo.sh --build build-demo

# Every figure of BENCHMARKS.md, as ratios measured side by side, each with its verdict. As root:
# the bench enters a private mount namespace for its devices.
bench: build
	@test -x $(BUILD)/bench/vantrel_bench || { echo "bench: not built (Google Benchmark missing?)" >&2; exit 1; }
	@$(BUILD)/bench/vantrel_bench

# The Debian packages, built from a clean clone of HEAD and checked with lintian, into build-deb/.
deb:
	@scripts/deb build-deb $(JOBS)

install: build
	@cmake --install $(BUILD)

# Regenerates abi/ from this build after an intended change to the exported symbols or the ABI.
abi-baseline: build
	@scripts/abi update $(BUILD)/src/libvantrel.so

# The hardening checks, each in a build of its own (CMakePresets.json); CI runs them after test.
check: asan tsan memcheck fuzz static-analysis

asan tsan memcheck fuzz: deps
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CTEST_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset $@

static-analysis: configure
	@JOBS=$(JOBS) scripts/static-analysis $(BUILD)

clean:
	@rm -rf $(BUILD) build-asan build-tsan build-memcheck build-fuzz build-deb build-demo
