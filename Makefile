# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
BOARD_BUILD ?= build-aarch64
JOBS       ?= $(shell nproc)
# The tests' own network, where they can have one: port 5000 is then free whatever else runs here.
OWN_NETWORK = $(CURDIR)/tests/support/with_own_network

# The build below runs make again; its folder changes are noise here.
MAKEFLAGS  += --no-print-directory

.PHONY: all deps build run test test-unit test-sanitize load fuzz fuzz-build fuzz-smoke bench format check-format clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/app && exec ./labeld

test: build
	cd $(BUILD) && $(OWN_NETWORK) ctest --output-on-failure -j $(JOBS)

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The load test in its long form (a minute of load), with the slow-client
# and crash tests; make test runs them all in the short form. Verbose, for the figures.
load: build
	cd $(BUILD) && LABELD_LOAD_FORM=long $(OWN_NETWORK) ctest --output-on-failure --verbose -L load

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLABELD_SANITIZE=ON -DLABELD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The libFuzzer targets (fuzz/), built by clang with ASan and UBSan, each run FUZZ_SECONDS.
fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DLABELD_FUZZ=ON -DLABELD_TESTS=OFF -DLABELD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)

fuzz: fuzz-build
	@bash fuzz/run_fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

# The C and C++ files in the style of .clang-format: rewritten, or only checked (as CI does).
format: deps
	@bash scripts/format

check-format: deps
	@bash scripts/check-format

.PHONY: board-deps board board-test

# The AArch64 board: a cross build with Debian's arm64 packages, its program directory in
# $(BOARD_BUILD)/app/ as in the native build.
board-deps:
	@bash scripts/install-deps --board

board: board-deps
	@cmake -S . -B $(BOARD_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DLABELD_BENCH=OFF >/dev/null
	@cmake --build $(BOARD_BUILD) -j $(JOBS)

# The board's unit tests under qemu-user, then one label printed through the board's labeld.
# When the native program directory is there too, both must send the printer the same bytes.
board-test: board
	cd $(BOARD_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit --timeout 300
	@if [ -x $(BUILD)/app/labeld ]; then \
	  bash tests/board/print_label.sh $(BOARD_BUILD)/app $(BUILD)/app; \
	else \
	  echo "board-test: no native $(BUILD)/app/labeld, so the byte comparison with it is left out"; \
	  bash tests/board/print_label.sh $(BOARD_BUILD)/app; \
	fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BOARD_BUILD) $(FUZZ_BUILD)
