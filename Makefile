# The two commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
GAME_DATA ?= $(BUILD)/sample
CMAKE_FLAGS ?=
# Clones in other folders share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test test-asan test-tsan fuzz functions format format-check clean

deps:
	@tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/host/quarn --game_data_root=$(GAME_DATA) $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Appends new guest functions to generated/default/assigned_functions.txt (commit it after).
functions:
	@python3 tools/gen_function_table.py --root . --fixed generated/default/fixed_functions.txt \
	  --assigned generated/default/assigned_functions.txt --update

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan \
	  CMAKE_FLAGS="-DQUARN_SANITIZE=asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" \
	  CTEST_ARGS="-L unit"

# The threaded tests under ThreadSanitizer.
test-tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan \
	  CMAKE_FLAGS="-DQUARN_SANITIZE=tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" \
	  CTEST_ARGS="-L threads"

# The libFuzzer targets, each run for FUZZ_SECONDS on its seed corpus (new finds are kept there).
FUZZ_SECONDS ?= 20
FUZZ_TARGETS := xex_image save_file lzx config directory image_file script sound bank text parts map
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DQUARN_FUZZ=ON -DQUARN_SANITIZE=asan \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@cd build-fuzz/tests/fuzz && mkdir -p artifacts && for t in $(FUZZ_TARGETS); do \
	  ./fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
	    -artifact_prefix=artifacts/$$t- corpus/$$t >artifacts/$$t.log 2>&1 \
	    || { tail -n 80 artifacts/$$t.log; echo "fuzz_$$t failed: see build-fuzz/tests/fuzz/artifacts/"; exit 1; }; \
	  echo "fuzz_$$t: $$(grep -o 'number_of_executed_units: [0-9]*' artifacts/$$t.log) in $(FUZZ_SECONDS) s, no fault"; \
	done

# What the tests reach, from a coverage build in build-coverage: the tests that play the sample
# (label game), then all end-to-end tests (label e2e). Tables on stdout; the HTML reports and
# unreached.txt in build-coverage/coverage/.
.PHONY: coverage
coverage: deps
	@cmake -S . -B build-coverage -G Ninja -DQUARN_COVERAGE=ON >/dev/null
	@cmake --build build-coverage -j $(JOBS)
	@tools/coverage-report --root . --build build-coverage --jobs $(JOBS)

# Every tracked C++ file follows .clang-format and every compiled one names its record fields as
# .clang-tidy says (format-check, after a build); format applies .clang-format.
format-check: configure
	@cmake --build $(BUILD) --target format_check

format:
	@tools/check-format --fix

clean:
	rm -rf build build-asan build-tsan
