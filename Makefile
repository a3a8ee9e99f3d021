# Drives the CMake presets. `make run` builds and runs `ratiolab 2`;
# `make test` builds and runs every test, the Python module's pytest suite
# included; `make sanitize` does so under AddressSanitizer and
# UndefinedBehaviorSanitizer (without the Python module, which an ordinary
# interpreter cannot load once instrumented).
JOBS ?= $(shell nproc)
ARGS ?= 2

.PHONY: deps run build python test sanitize bench clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset release -DRATIOLAB_PYTHON=ON
	cmake --build --preset release -j $(JOBS)

# The Python module alone (build/release/python/ratiolab), without the
# program, tests or benchmarks.
python: deps
	cmake --preset release -DRATIOLAB_PYTHON=ON
	cmake --build --preset release -j $(JOBS) --target _ratiolab

run: build
	./build/release/ratiolab $(ARGS)

test: build
	ctest --preset release -j $(JOBS)

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench: build
	./build/release/bench/ratiolab_bench

clean:
	rm -rf build
