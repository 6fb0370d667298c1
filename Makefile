# Thin wrapper over CMake. Every target installs what it needs first (scripts/install-deps).

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test install clean check asan tsan memcheck fuzz static-analysis

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD)

# The hardening checks, each in a build of its own (CMakePresets.json); CI runs them after test.
check: asan tsan memcheck fuzz static-analysis

asan tsan memcheck fuzz: deps
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CTEST_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset $@

static-analysis: configure
	@JOBS=$(JOBS) scripts/static-analysis $(BUILD)

clean:
	@rm -rf $(BUILD) build-asan build-tsan build-memcheck build-fuzz
