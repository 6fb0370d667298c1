# Thin wrapper over CMake. Every target installs what it needs first (scripts/install-deps).

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps deps-fuzz configure build test demo bench install clean abi-baseline check asan \
  tsan memcheck fuzz static-analysis deb kernel-deps kernel-check test-kernel test-kernel-debug \
  test-kernel-gki bench-kernel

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
# plots, into FIGURES, from the run's record; the printed run is kept in BUILD/bench/run.txt. As
# root: the bench enters a private mount namespace for its devices. BENCH_FLAGS=--quick for a
# short run.
BENCH_FLAGS ?=
FIGURES ?= figures
bench: build
	@test -x $(BUILD)/bench/vantrel_bench || { echo "bench: not built (Google Benchmark missing?)" >&2; exit 1; }
	@{ $(BUILD)/bench/vantrel_bench $(BENCH_FLAGS) \
	  --benchmark_out=$(BUILD)/bench/results.json --benchmark_out_format=json; \
	  echo $$? >$(BUILD)/bench/run.status; } | tee $(BUILD)/bench/run.txt; \
	  exit "$$(cat $(BUILD)/bench/run.status)"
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

# qemu-user passes on only the ioctls it knows, so the device's ZOEV_IOC_INFO fails there with
# ENOSYS: the cases that need it (the ring's id and state, the cursor file, the outputs that
# carry the ring's id) are left out of the emulated runs, by GoogleTest's filter in the test
# programs (each one CTest case there, tests/CMakeLists.txt) and by name in the shell checks.
# They run natively on the host, and the device suites among them on arm64 too, in the guest of
# `make test-kernel`, against the driver.
NEEDS_DEVICE_IOCTL_CASES := ZoevDevice.TheInfoAgreesWithWhatReadsReturn:ZoevDevice.WithoutMaxRecordARingOf64KibTakesAQuarterOfIt:*ZoevShare.*:VantrelReadCursor.*:*VantrelReadCases.PrintWhatTheDeviceHolds/JsonIsZoevdsObjectWithTheStamps:*VantrelReadCases.PrintWhatTheDeviceHolds/SchemaNamesEachRecordAndListsItsProblems:VantrelReadJournal.*
NEEDS_DEVICE_IOCTL_CHECKS := Install\.ToolsStartFromAMovedPrefix|Packaging\.MiniSoongBuildReportsEvents

$(addprefix test-,$(CROSS_ARCHS)): test-%: cross-build-%
	@cd build-$* && CI=true GTEST_FILTER='-$(NEEDS_DEVICE_IOCTL_CASES)' \
	  ctest --output-on-failure -j $(JOBS) -E '$(NEEDS_DEVICE_IOCTL_CHECKS)'

# The driver (kernel/) against the real kernel: built for Debian's kernel on amd64 and arm64
# with W=1 and sparse and checked by checkpatch --strict, none of them finding anything, the
# arm64 module using exactly the symbols of its GKI list (scripts/gki-symbols); then
# the device suites in a booted guest of each (scripts/vm-run), all in one boot per guest. Each
# suite is called as `SUITE BUILD_DIR [--debug]` inside the guest (scripts/guest-suites), and
# any problem the guest's kernel reports fails the run too (scripts/kernel-log-check).
KERNEL_SUITES := tests/kernel/run_driver_suite.sh tests/tools/run_against_driver.sh
KERNEL_LOGS := build-kernel/logs

kernel-deps:
	@scripts/install-deps kernel

kernel-check: kernel-deps
	@scripts/build-module amd64
	@scripts/build-module arm64
	@scripts/gki-symbols check
	@scripts/checkpatch
	@echo "kernel-check: zoev.ko builds for amd64 and arm64 with W=1, sparse and checkpatch --strict clean, the arm64 one using its GKI list"

# guest_suites NAME,VM_RUN_OPTIONS,SUITE_ARGS: one boot running every suite; its kernel log,
# kept in $(KERNEL_LOGS)/NAME.log, is checked whatever the suites' result.
define guest_suites
	@mkdir -p $(KERNEL_LOGS)
	@VM_RUN_LOG=$(KERNEL_LOGS)/$(1).log scripts/vm-run $(2) -- \
	  scripts/guest-suites $(3) $(KERNEL_SUITES); status=$$?; \
	  scripts/kernel-log-check $(KERNEL_LOGS)/$(1).log && exit $$status
endef

test-kernel: kernel-check build cross-build-arm64
	$(call guest_suites,amd64,--arch amd64,$(BUILD))
	$(call guest_suites,arm64,--arch arm64,build-arm64)

# The same suites with --debug (stress, injected allocation failures) under the amd64 debug
# kernel: tinyconfig plus kernel/guest.config and kernel/debug.config (KASAN, lockdep,
# kmemleak, failslab), built from Debian's kernel source into build-kernel/debug/
# (scripts/build-debug-kernel).
test-kernel-debug: kernel-deps build
	@scripts/build-debug-kernel $(JOBS)
	$(call guest_suites,debug,--kernel debug,--debug $(BUILD))

# The suites on a kernel that, as a GKI kernel does, exports only the symbols of the driver's
# list (kernel/abi_gki_aarch64_zoev): tinyconfig plus kernel/guest.config and kernel/gki.config
# with CONFIG_TRIM_UNUSED_KSYMS, built for arm64 from Debian's kernel source into
# build-kernel/gki/ (scripts/build-guest-kernel gki) and booted in the arm64 guest. The module,
# built against it, loads only if the list holds every symbol it uses.
test-kernel-gki: kernel-check cross-build-arm64
	@scripts/build-guest-kernel gki $(JOBS)
	$(call guest_suites,gki,--arch arm64 --kernel gki,build-arm64)

# The driver's figures (bench/kernel/): its open, write and close and its kept-open write against
# /dev/null's, 4 writers against one, and vantrel-read draining four library writers, side by
# side in a 4-CPU guest of Debian's amd64 kernel.
# Under emulation the ratios mean something, the times do not. The guest reads the TSC, as real
# hardware does, rather than the emulated HPET, whose every read traps into QEMU.
# The bench guest's CPU lacks ERMS and FSRM: with them the kernel copies user memory with
# `rep movsb`, which TCG emulates byte by byte and hardware runs at full speed; without them it
# takes the copy that TCG translates at speed (docs/guest-bench.md).
BENCH_GUEST_CPU := max,-erms,-fsrm
bench-kernel: kernel-deps build
	@test -x $(BUILD)/bench/kernel/zoev_bench || { echo "bench-kernel: not built (VANTREL_BENCH off?)" >&2; exit 1; }
	@VM_RUN_CPUS=4 VM_RUN_CPU=$(BENCH_GUEST_CPU) VM_RUN_APPEND="tsc=reliable clocksource=tsc" \
	  scripts/vm-run -- $(BUILD)/bench/kernel/zoev_bench
	@test -x $(BUILD)/bench/kernel/read_bench || { echo "bench-kernel: read_bench not built" >&2; exit 1; }
	@VM_RUN_CPUS=4 VM_RUN_CPU=$(BENCH_GUEST_CPU) VM_RUN_APPEND="tsc=reliable clocksource=tsc" \
	  scripts/vm-run -- $(BUILD)/bench/kernel/read_bench $(BUILD)/tools/read/vantrel-read

# Regenerates abi/ARCH/ of every architecture after an intended change to the exported symbols or
# the ABI.
abi-baseline: build $(addprefix cross-build-,$(CROSS_ARCHS))
	@for lib in $(BUILD)/src/libvantrel.so $(CROSS_ARCHS:%=build-%/src/libvantrel.so); do \
	  scripts/abi update $$lib || exit 1; \
	done

# The hardening checks, each in a build of its own (CMakePresets.json); CI runs them after test.
check: asan tsan memcheck fuzz static-analysis

# The fuzz build compiles jsoncpp from Debian's source, which dpkg-source unpacks.
asan tsan memcheck: deps
fuzz: deps-fuzz
asan tsan memcheck fuzz:
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CTEST_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset $@

deps-fuzz:
	@scripts/install-deps fuzz

static-analysis: configure
	@JOBS=$(JOBS) scripts/static-analysis $(BUILD)

clean:
	@rm -rf $(BUILD) build-asan build-tsan build-memcheck build-fuzz build-deb build-demo \
	  build-kernel $(CROSS_ARCHS:%=build-%)
