# Two commands for a fresh Debian machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
TESSIVAR_WERROR ?= OFF
JOBS ?= $(shell nproc)
# Where `make install` puts the programs; DESTDIR=... stages the install below another root.
PREFIX ?= /usr/local
# ccache finds what it kept for another checkout of the project too.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build run run-cli test install package windows-qt windows macos bench clean format

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTESSIVAR_WERROR=$(TESSIVAR_WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run-window.sh $(BUILD_DIR)/src/ui/tessivar

run-cli: build
	@$(BUILD_DIR)/src/cli/tessivar-cli

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@cmake -DTALLY=$(BUILD_DIR)/tests/faults/faults_tally.txt -P tests/faults/summary.cmake

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A .deb in $(BUILD_DIR), installed under /usr by whoever installs it.
package: build
	@cmake --build $(BUILD_DIR) --target package

# Qt for Windows, cross-built once from Debian's qt6-base source into ~/.cache/tessivar (about
# 25 minutes on two cores); `make test` runs the window's Windows tests once it is there.
windows-qt: deps
	@bash scripts/build-qt-windows.sh >/dev/null

# What a Windows user installs, in build-windows/: Tessivar-<version>-setup.exe, the portable zip,
# and the folder both are made of (Tessivar/).
windows: windows-qt
	@cmake -S dist/windows -B build-windows -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64-dll.cmake \
		-DTESSIVAR_QT_WINDOWS_DIR=$$(bash scripts/build-qt-windows.sh --where) \
		-DTESSIVAR_SQLITE_AMALGAMATION_DIR=$$(bash scripts/fetch-sqlite-amalgamation.sh --where) >/dev/null
	@cmake --build build-windows -j $(JOBS)
	@ls -1 build-windows/Tessivar-*-setup.exe build-windows/Tessivar-*-windows-x64.zip

# tessivar-cli for macOS, cross-built with Zig for both Mac processors, in build-macos/:
# tessivar-cli-<version>-macos-arm64, -x86_64 and -universal (both in one file). The first time
# Zig builds libc++ for each processor into its cache (a few minutes); later builds find it.
macos: deps
	@JOBS=$(JOBS) bash scripts/build-macos.sh build-macos

bench:
	@$(MAKE) --no-print-directory build BUILD_DIR=build-release BUILD_TYPE=Release
	@bash bench/run.sh build-release

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) build-release build-windows build-macos
