# Thin wrapper over CMake + Ninja.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The instrumented trees: AddressSanitizer + UndefinedBehaviorSanitizer, and libFuzzer (clang).
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX ?= clang++-16
FUZZ_CC ?= clang-16
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 2
# make install: the client into $(DESTDIR)$(PREFIX)/bin.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build deps test test-sanitize fuzz demo bench install clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps

test: deps
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite, corpus replay included, on instrumented code: the unit tests in the instrumented
# tree, then the plain tree's end-to-end program against the instrumented client.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DZELK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) build
	ZELK_BINARY=$(abspath $(SANITIZE_BUILD))/bin/zelk \
	  ctest --test-dir $(BUILD) -L '^e2e_tests$$' --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_TIME seconds, FUZZ_JOBS at a time; findings land in $(FUZZ_BUILD)/artifacts.
fuzz: deps
	CXX=$(FUZZ_CXX) CC=$(FUZZ_CC) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DZELK_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

demo: deps
	$(MAKE) build
	scripts/demo $(BUILD)

bench: deps
	$(MAKE) build
	bench/run $(BUILD)

install: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zelk
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
