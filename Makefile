# Thin wrapper over CMake. Every target installs what it needs first (scripts/install-deps).

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test demo bench install clean abi-baseline check asan tsan memcheck \
  fuzz static-analysis deb

# The platform's other architectures, each cross-built into build-ARCH/ with Debian's cross
# compilers and tested under qemu-user (cmake/toolchains/).
CROSS_ARCHS := arm64 armhf i386
triplet_arm64 := aarch64-linux-gnu
triplet_armhf := arm-linux-gnueabihf
triplet_i386 := i686-linux-gnu
.PHONY: $(addprefix test-,$(CROSS_ARCHS)) $(addprefix cross-build-,$(CROSS_ARCHS))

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

# Every figure of BENCHMARKS.md, as ratios measured side by side, each with its verdict, then its
# plots, into FIGURES, from the run's record. As root: the bench enters a private mount namespace
# for its devices. BENCH_FLAGS=--quick for a short run.
BENCH_FLAGS ?=
FIGURES ?= figures
bench: build
	@test -x $(BUILD)/bench/vantrel_bench || { echo "bench: not built (Google Benchmark missing?)" >&2; exit 1; }
	@$(BUILD)/bench/vantrel_bench $(BENCH_FLAGS) \
	  --benchmark_out=$(BUILD)/bench/results.json --benchmark_out_format=json
	@python3 bench/plot_figures.py $(BUILD)/bench/results.json $(FIGURES)

# The Debian packages, built from a clean clone of HEAD and checked with lintian, into build-deb/.
deb:
	@scripts/deb build-deb $(JOBS)

install: build
	@cmake --install $(BUILD)

# The whole suite on each target, device tests included, under CI rules: nothing may skip. The
# benchmarks are left out: figures under emulation mean nothing.
$(addprefix cross-build-,$(CROSS_ARCHS)): cross-build-%:
	@scripts/install-deps $*
	@cmake -S . -B build-$* $(CMAKE_FLAGS) -DVANTREL_BENCH=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/$(triplet_$*).cmake >/dev/null
	@cmake --build build-$* -j $(JOBS)

$(addprefix test-,$(CROSS_ARCHS)): test-%: cross-build-%
	@cd build-$* && CI=true ctest --output-on-failure -j $(JOBS)

# Regenerates abi/ARCH/ of every architecture after an intended change to the exported symbols or
# the ABI.
abi-baseline: build $(addprefix cross-build-,$(CROSS_ARCHS))
	@for lib in $(BUILD)/src/libvantrel.so $(CROSS_ARCHS:%=build-%/src/libvantrel.so); do \
	  scripts/abi update $$lib || exit 1; \
	done

# The hardening checks, each in a build of its own (CMakePresets.json); CI runs them after test.
check: asan tsan memcheck fuzz static-analysis

asan tsan memcheck fuzz: deps
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CTEST_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset $@

static-analysis: configure
	@JOBS=$(JOBS) scripts/static-analysis $(BUILD)

clean:
	@rm -rf $(BUILD) build-asan build-tsan build-memcheck build-fuzz build-deb build-demo \
	  $(CROSS_ARCHS:%=build-%)
