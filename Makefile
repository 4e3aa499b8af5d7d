# The two commands of the README are the contract:
#   make demo   builds everything, packs the example secondary setups and runs them under Wine
#   make test   builds everything and runs every test (host, sanitizers, Windows under Wine)
# Both install what is missing first (as root, from Debian's packages).
# `make build` (kivpack with setup.exe inside) and `make examples` need only
# cmake, a C++ compiler and the mingw-w64 cross compiler.

JOBS ?= 2
HOST := build/host
ASAN := build/host-asan
WIN32 := build/win32
WIN64 := build/win64
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
STUB := $(abspath $(WIN32)/bootstrap/setup.exe)
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-build build configure configure-build examples test test-build test-under-load \
	demo bench fuzz clean \
	install dist check-reproducible

all: build

# What the tests, the demo and the fuzzers run (Wine, Xvfb, clang, ...).
deps:
	@scripts/install-deps.sh

# What building needs, no more.
deps-build:
	@scripts/install-deps.sh build

# Configuring again is cheap and keeps each build's settings current (the
# host builds embed the stub that the Windows build makes). The builds that
# `make build` uses leave the tests out unless GoogleTest is there.
configure-build: deps-build
	cmake -S . -B $(WIN32) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	cmake -S . -B $(HOST) $(CMAKE_FLAGS) -DKIV_STUB=$(STUB) >/dev/null
	cmake -S . -B $(WIN64) --no-warn-unused-cli $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DKIV_KIVPACK_ONLY=ON -DKIV_TESTS=OFF -DKIV_STUB=$(STUB) >/dev/null

configure: deps
	cmake -S . -B $(WIN32) $(CMAKE_FLAGS) -DKIV_TESTS=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	cmake -S . -B $(HOST) $(CMAKE_FLAGS) -DKIV_TESTS=ON -DKIV_STUB=$(STUB) >/dev/null
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKIV_TESTS=ON -DKIV_SANITIZE=ON -DKIV_STUB=$(STUB) >/dev/null
	cmake -S . -B $(WIN64) --no-warn-unused-cli $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DKIV_KIVPACK_ONLY=ON -DKIV_TESTS=OFF -DKIV_STUB=$(STUB) >/dev/null

# The Windows build comes first: kivpack embeds the stub it makes.
build: configure-build
	cmake --build $(WIN32) -j$(JOBS) --target setup
	cp $(WIN32)/bootstrap/setup.exe $(WIN32)/setup.exe
	cmake --build $(HOST) -j$(JOBS) --target kivpack
	cp $(HOST)/tools/kivpack/kivpack $(HOST)/kivpack
	cmake --build $(WIN64) -j$(JOBS) --target kivpack
	cp $(WIN64)/tools/kivpack/kivpack.exe $(WIN64)/kivpack.exe

test-build: configure
	cmake --build $(WIN32) -j$(JOBS)
	cp $(WIN32)/bootstrap/setup.exe $(WIN32)/setup.exe
	cmake --build $(HOST) -j$(JOBS)
	cmake --build $(ASAN) -j$(JOBS)
	cmake --build $(WIN64) -j$(JOBS) --target kivpack
	cp $(WIN64)/tools/kivpack/kivpack.exe $(WIN64)/kivpack.exe

test: test-build
	scripts/run-tests.sh $(HOST) $(ASAN) $(WIN32)

# Not part of `make test`: the tests that run Wine, 5 times over, while two
# busy loops and a neighbour that writes large files and runs Wine of its own
# load the machine (README: "The two commands").
test-under-load: test-build
	scripts/test-under-load.sh

# The example secondary setups (a program and a library), their setup
# information and an icon, in build/examples: what the README's quick start
# packs.
examples: build
	cmake --build $(WIN32) -j$(JOBS) --target report_setup report_library
	mkdir -p build/examples
	cp $(WIN32)/examples/report_setup.exe $(WIN32)/examples/report_library.dll build/examples/
	cp examples/setup-info/* build/examples/
	cp resources/setup.ico build/examples/product.ico

demo: deps examples
	scripts/demo.sh

bench: deps build
	scripts/bench.sh

fuzz: deps
	scripts/fuzz.sh

clean:
	rm -rf build dist

# Installing and releasing kivpack (README: "Installing kivpack").
PREFIX ?= /usr/local
VERSION := $(shell cat VERSION)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(HOST) --prefix "$(PREFIX)" --strip

# The archives' times: SOURCE_DATE_EPOCH from the environment, else the
# last commit's time.
dist: build
	scripts/dist.sh "$(VERSION)" $(WIN32)/setup.exe $(HOST) $(WIN64)/kivpack.exe dist

check-reproducible: deps
	scripts/check-reproducible.sh
