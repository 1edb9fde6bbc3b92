# make run   - install missing packages, build, start the program
# make test  - install missing packages and the test servers, build, run every test
# make package - build the Debian package and its SHA-256 file in $(PKG_DIR)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
QRV_TEST_RUNDIR ?= /tmp/qrv-test-servers
PKG_DIR ?= build-package
export QRV_TEST_RUNDIR

.PHONY: all deps test-deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

test-deps:
	@bash scripts/install-deps.sh --test

configure:
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/quorvane

test: test-deps
	@bash scripts/test-servers.sh start
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $$(cd bench && ls bench_*.cpp | sed 's/\.cpp$$//')

clean:
	@rm -rf $(BUILD_DIR)

# A release build of its own, without tests and benchmarks.
.PHONY: package
package: deps
	@cmake -S . -B $(PKG_DIR) -DCMAKE_BUILD_TYPE=Release -DQRV_BUILD_TESTS=OFF -DQRV_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PKG_DIR) -j $(JOBS) --target package
	@ls -1 $(PKG_DIR)/*.deb $(PKG_DIR)/*.deb.sha256
