# The two commands: `make test` and `make run`. Helpers: build, format, bench, fuzz.
TEST_BUILD := build/test
RUN_BUILD  := build/run
JOBS       ?= $(shell nproc)
# The sanitizer build of the tests is compiled with clang and linked with lld: about half the CPU
# time of g++ and its linker for this tree, which keeps a cold build on a small machine short.
# CI adds -DREELGATE_WERROR=ON here (.ci/run): its build stops at any warning.
EXTRA_CONFIG ?=
TEST_CONFIG := -DCMAKE_BUILD_TYPE=Debug -DREELGATE_SANITIZE=ON -DREELGATE_BENCH=OFF \
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(EXTRA_CONFIG)

.PHONY: test run build build-run format format-check bench fuzz clean

test:
	./scripts/setup $(TEST_BUILD) $(TEST_CONFIG)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	JOBS=$(JOBS) ./scripts/run-tests $(TEST_BUILD)

build:
	./scripts/setup $(TEST_BUILD) $(TEST_CONFIG)
	cmake --build $(TEST_BUILD) -j $(JOBS)

RUN_CONFIG := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELGATE_TESTS=OFF
# What `make run` starts: the sandbox and the application, and only what they are made of.
RUN_PROGRAMS := reelgate reelgate-sandbox

build-run:
	./scripts/setup $(RUN_BUILD) $(RUN_CONFIG)
	cmake --build $(RUN_BUILD) -j $(JOBS)

run:
	./scripts/setup $(RUN_BUILD) $(RUN_CONFIG)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target $(RUN_PROGRAMS)
	./scripts/run-app $(RUN_BUILD)

bench: build-run
	./scripts/run-bench $(RUN_BUILD)

# The fuzzers (libFuzzer, clang): build/fuzz/src/service/answer_reading_fuzzer.
FUZZ_BUILD := build/fuzz
fuzz:
	./scripts/setup $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELGATE_FUZZ=ON \
	  -DREELGATE_TESTS=OFF -DREELGATE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target answer_reading_fuzzer

format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

format-check:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf build
