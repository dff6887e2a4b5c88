# Thin wrapper over CMake. `make demo` unpacks a sample package; `make test` runs every test.
# ./demo.sh and ./test.sh install the Debian packages these need, then run them.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?=

.PHONY: all build test demo install clean bench test-sanitize fuzz docs

# Separate build folders for the benchmark, the sanitized test run and the fuzz target.
BENCH_BUILD ?= build-bench
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 120
DECODER_FUZZ_TIME ?= 60
BENCH_ARGS ?=

# Every target configures its folder through tools/configure.sh, which configures afresh when
# the arguments differ from last time (a changed CMAKE_FLAGS, or the switch between the tests
# and the demo) and leaves no cache behind when configuring fails. The demo and the
# installation build without the tests, so they need neither GoogleTest nor netpbm.
CONFIGURE = tools/configure.sh
TEST_CONFIG = -DKELBO_TESTS=ON $(CMAKE_FLAGS)
TOOL_CONFIG = -DKELBO_TESTS=OFF $(CMAKE_FLAGS)

all: build

build:
	$(CONFIGURE) $(BUILD) $(TEST_CONFIG)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

demo:
	$(CONFIGURE) $(BUILD) $(TOOL_CONFIG)
	cmake --build $(BUILD) -j $(JOBS) --target kelbo kelbo-pack kelbo-diff make_demo_package
	tools/run_demo.sh $(BUILD)

# The programs and their manual pages into PREFIX (default: CMAKE_INSTALL_PREFIX, /usr/local).
install:
	$(CONFIGURE) $(BUILD) $(TOOL_CONFIG)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The diagram of docs/kelbo_package.ksy, as the Kaitai Struct compiler draws it, in
# docs/kelbo_package.svg (needs tools/install_packages.sh docs: Node, npm's packages, graphviz);
# dot -q: the compiler's diagram names ports for value instances that dot does not find.
docs:
	mkdir -p $(BUILD)
	node tools/kaitai/compile_ksy.js --graphviz docs/kelbo_package.ksy $(BUILD)/kelbo_package.dot
	dot -q -Tsvg -o docs/kelbo_package.svg $(BUILD)/kelbo_package.dot

# kelbo against cp on a realistic package and on hostile ones; prints the table and the targets.
bench:
	$(CONFIGURE) $(BENCH_BUILD) -DKELBO_BENCHMARKS=ON -DKELBO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kelbo_bench
	$(BENCH_BUILD)/benchmarks/kelbo_bench --kelbo $(BENCH_BUILD)/kelbo --kelbo-pack $(BENCH_BUILD)/kelbo-pack \
	  --kelbo-diff $(BENCH_BUILD)/kelbo-diff \
	  --demo-generator $(BENCH_BUILD)/make_demo_package --scratch $(BENCH_BUILD)/bench-scratch $(BENCH_ARGS)

# Every test again, with kelbo and the tests built with AddressSanitizer and UBSan.
test-sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DKELBO_SANITIZE=ON $(CMAKE_FLAGS)"

# The fuzz targets (clang, libFuzzer, ASan, UBSan): the whole run for FUZZ_TIME seconds, then
# kelbo-pack's picture and language decoders, its whole path and its PO path for
# DECODER_FUZZ_TIME seconds each.
fuzz:
	CC=clang CXX=clang++ $(CONFIGURE) $(FUZZ_BUILD) -DKELBO_FUZZ=ON -DKELBO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kelbo_fuzz make_fuzz_seeds make_demo_package \
	  image_fuzz make_image_seeds language_fuzz pack_fuzz po_fuzz
	fuzz/run_fuzz.sh $(FUZZ_BUILD) kelbo_fuzz $(FUZZ_TIME)
	fuzz/run_fuzz.sh $(FUZZ_BUILD) image_fuzz $(DECODER_FUZZ_TIME)
	fuzz/run_fuzz.sh $(FUZZ_BUILD) language_fuzz $(DECODER_FUZZ_TIME)
	fuzz/run_fuzz.sh $(FUZZ_BUILD) pack_fuzz $(DECODER_FUZZ_TIME)
	fuzz/run_fuzz.sh $(FUZZ_BUILD) po_fuzz $(DECODER_FUZZ_TIME)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) demo
