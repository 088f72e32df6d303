# make test: install what is missing, build everything, run every test (also in
# a sanitizer build). make demo: build and run the main job on the example.
BUILD ?= build
BUILD_ASAN ?= build-asan
PREFIX ?= /opt/kilnforge2
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan test demo install clean

all: build

deps:
	scripts/setup-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKILN_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)

test: build build-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
