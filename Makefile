# Thin wrapper over CMake. `make demo` unpacks a sample package; `make test` runs every test.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all build test demo clean bench test-sanitize fuzz

# Separate build folders for the benchmark, the sanitized test run and the fuzz target.
BENCH_BUILD ?= build-bench
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 120
DECODER_FUZZ_TIME ?= 60
BENCH_ARGS ?=

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kelbo kelbo-pack make_demo_package
	tools/run_demo.sh $(BUILD)

# kelbo against cp on a realistic package and on hostile ones; prints the table and the targets.
bench:
	cmake -S . -B $(BENCH_BUILD) -DKELBO_BENCHMARKS=ON -DKELBO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kelbo_bench
	$(BENCH_BUILD)/benchmarks/kelbo_bench --kelbo $(BENCH_BUILD)/kelbo --kelbo-pack $(BENCH_BUILD)/kelbo-pack \
	  --demo-generator $(BENCH_BUILD)/make_demo_package --scratch $(BENCH_BUILD)/bench-scratch $(BENCH_ARGS)

# Every test again, with kelbo and the tests built with AddressSanitizer and UBSan.
test-sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DKELBO_SANITIZE=ON $(CMAKE_FLAGS)"

# The fuzz targets (clang, libFuzzer, ASan, UBSan): the whole run for FUZZ_TIME seconds, then
# kelbo-pack's picture and language decoders for DECODER_FUZZ_TIME seconds each.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DKELBO_FUZZ=ON -DKELBO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kelbo_fuzz make_fuzz_seeds make_demo_package \
	  image_fuzz make_image_seeds language_fuzz
	fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)
	fuzz/run_decoder_fuzz.sh $(FUZZ_BUILD) image_fuzz $(DECODER_FUZZ_TIME)
	fuzz/run_decoder_fuzz.sh $(FUZZ_BUILD) language_fuzz $(DECODER_FUZZ_TIME) fuzz/language.dict

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) demo
