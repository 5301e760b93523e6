# A thin layer over CMake.
#   make program    set up and build the program alone, without the tests and benchmarks
#   make run        set up, build the program and start the adapter with Debian's Stockfish
#   make install    set up, build the program and install it under $(DESTDIR)$(PREFIX)
#   make uninstall  remove what make install put there
#   make test       set up, build and run the whole test suite, also under the sanitizers,
#                   and every fuzz target over its corpus and a few seconds more
#   make fuzz       build the fuzz targets (clang, libFuzzer) and run each for FUZZ_SECONDS
#   make bench      build and run the benchmarks
#   make tsan       build under ThreadSanitizer and run the threaded make-book tests

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# The tests whose program runs make-book on several threads.
TSAN_TARGETS ?= test_make_test test_make_progress_test
TSAN_TESTS ?= ^MakeBook
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 5
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
INI        ?= examples/stockfish.ini
PREFIX     ?= /usr/local
DESTDIR    ?=
# The record of the last install, kept apart from CMake's own manifest so that
# a later test install into a scratch folder does not overwrite it.
INSTALLED  ?= $(BUILD)/installed-files.txt

.PHONY: all setup build build-sanitize build-fuzz build-tsan tsan program run install uninstall test test-plain \
	test-sanitize test-fuzz fuzz bench format clean

all: build

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-sanitize: setup
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENDRIX_SANITIZE=ON -DQUENDRIX_BENCH=OFF >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

build-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRIX_TSAN=ON -DQUENDRIX_BENCH=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target quendrix fake_engine $(TSAN_TARGETS)

# A data race is an error: the program exits with a status of its own and
# the test that ran it fails.
tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
		ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The fuzz targets are a configuration of their own, built by clang.
build-fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DQUENDRIX_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The program alone, without the tests and benchmarks.
program: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quendrix

run: program
	$(BUILD)/src/quendrix $(INI)

# The record of an install: a first line naming its DESTDIR, the files it
# put there (under PREFIX, without DESTDIR), then the folders it made, each
# with a "/" after it, the deepest first. A first install into a scratch
# folder shows where the files go (from its own output, not CMake's manifest
# in the build folder, which another install may be writing), before the real
# install makes the folders. A record of an earlier install into the same
# DESTDIR hands on the folders that one made.
install: program
	@stage=$$(mktemp -d) || exit 1; \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix '$(PREFIX)' >"$$stage.log"; \
	status=$$?; files=$$(sed -n "s|^-- [A-Za-z-]*: $$stage/|/|p" "$$stage.log"); \
	rm -rf "$$stage" "$$stage.log"; [ $$status -eq 0 ] || exit $$status; \
	made=$$( { \
		echo "$$files" | while IFS= read -r file; do \
			dir=$$(dirname "$$file"); \
			while [ "$$dir" != / ] && [ "$$dir" != . ] && [ ! -d '$(DESTDIR)'"$$dir" ]; do \
				echo "$$dir/"; dir=$$(dirname "$$dir"); \
			done; \
		done; \
		if [ -f '$(INSTALLED)' ] && [ "$$(head -n 1 '$(INSTALLED)')" = '# DESTDIR=$(DESTDIR)' ]; then \
			grep -v '^#' '$(INSTALLED)' | grep '/$$'; \
		fi; \
	} | sort -r -u ); \
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)' || exit 1; \
	{ echo '# DESTDIR=$(DESTDIR)'; echo "$$files"; echo "$$made"; } | grep -v '^$$' > '$(INSTALLED)'

# Removes the recorded files from the DESTDIR the install had, then each
# folder the install made once it is empty; no other folder is touched.
uninstall:
	@[ -f '$(INSTALLED)' ] || { echo "nothing to uninstall: no $(INSTALLED)"; exit 1; }
	@grep -v '^#' '$(INSTALLED)' | grep -v '/$$' | while IFS= read -r file; do \
		echo "removing $(DESTDIR)$$file"; rm -f "$(DESTDIR)$$file"; \
	done
	@grep -v '^#' '$(INSTALLED)' | grep '/$$' | sort -r | while IFS= read -r dir; do \
		[ ! -d "$(DESTDIR)$$dir" ] || rmdir --ignore-fail-on-non-empty "$(DESTDIR)$$dir"; \
	done
	rm -f '$(INSTALLED)'

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

test-fuzz: build-fuzz
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

test: test-plain test-sanitize test-fuzz

fuzz: build-fuzz
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
