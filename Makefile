# Tarnwick: the commands a newcomer types. See README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test check-agents bench fuzz install package clean format

all: build

setup:
	@scripts/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: setup $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/tarnwick

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The real Claude Code and Codex against the built application (large npm
# downloads into $(BUILD)/agents; not part of `make test`).
check-agents: build
	scripts/setup --agents
	scripts/check-agents $(BUILD)

bench: build
	bench/run

fuzz: build
	bench/fuzz

install: build
	cmake --install $(BUILD)

# A Debian package in $(BUILD), checked by lintian and scripts/check-package.
package: build
	cd $(BUILD) && cpack -G DEB
	scripts/check-package $(BUILD)/tarnwick_*.deb

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
