# A thin layer over CMake.
#   make run    set up, build and start the adapter with Debian's Stockfish
#   make test   set up, build and run the whole test suite, also under the sanitizers
#   make bench  build and run the benchmarks

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
INI        ?= examples/stockfish.ini

.PHONY: all setup build build-sanitize run test test-plain test-sanitize bench format clean

all: build

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize: setup
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENDRIX_SANITIZE=ON -DQUENDRIX_BENCH=OFF >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/quendrix $(INI)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

test: test-plain test-sanitize

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
