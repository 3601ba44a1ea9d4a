# Tonquill: the two commands of the README, and a few helpers.
#   make run   install what building and running need, build the program, start it
#   make test  install that and the test rig, build (plain and sanitized), run every test

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The program and its two libraries only: no test framework needed.
RUN_FLAGS   = -DTONQUILL_TESTS=OFF -DTONQUILL_BENCHMARKS=OFF
# Everything, with warnings as errors.
TEST_FLAGS  = -DTONQUILL_TESTS=ON -DTONQUILL_WERROR=ON

.PHONY: all deps deps-run build-run build build-asan run test test-plain test-asan bench clean

all: build

deps-run:
	bash scripts/install-deps.sh run

deps:
	bash scripts/install-deps.sh test

build-run: deps-run
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) -DTONQUILL_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) -DTONQUILL_SANITIZE=ON -DTONQUILL_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build-run
	$(BUILD)/bin/tonquill

test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
