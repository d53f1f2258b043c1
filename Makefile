# The two commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
GAME_DATA ?= $(BUILD)/sample
CMAKE_FLAGS ?=
# Clones in other folders share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test test-asan test-tsan clean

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

clean:
	rm -rf build build-asan build-tsan
