# The two everyday commands, and the builds behind them.
#
#   make run    build the program in build/ and start it here
#               (build/addressbook-convert is built beside it)
#   make test   build and run every test, plainly and under ASan + UBSan
#   make bench  time the Release build on a long scripted run
#   make fuzz   fuzz the command loop for FUZZ_SECONDS seconds (clang)
#   make install        install both programs in $(DESTDIR)$(PREFIX)/bin
#   make windows        cross-build build-windows/addressbook.exe and
#                       addressbook-convert.exe (MinGW-w64), with a static
#                       libxlsxwriter built from Debian's source on the way
#   make test-windows   run the end-to-end tests on that .exe under Wine

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: run build build-test test test-plain test-sanitize bench fuzz windows \
  test-windows clean install

run: build
	./build/addressbook

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target addressbook addressbook-convert

# DESTDIR, when set, is put before PREFIX, as staged installs expect.
install: build
	DESTDIR='$(DESTDIR)' cmake --install build --prefix '$(PREFIX)'

test: test-plain test-sanitize

build-test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DADDRESSBOOK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-test -j $(JOBS)

test-plain: build-test
	cd build-test && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DADDRESSBOOK_WERROR=ON \
	  -DADDRESSBOOK_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build build -j $(JOBS) --target addressbook_bench addressbook_baseline
	./build/addressbook_bench ./build/addressbook ./build/addressbook_baseline

# The seed corpus is copied, so that what the fuzzer learns stays in
# build-fuzz/ and the committed seeds stay small.
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DADDRESSBOOK_FUZZ=ON \
	  -DADDRESSBOOK_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz_command_loop
	mkdir -p build-fuzz/corpus build-fuzz/findings
	cp fuzz/corpus/* build-fuzz/corpus/
	./build-fuzz/fuzz_command_loop -max_total_time=$(FUZZ_SECONDS) \
	  -dict=$(CURDIR)/fuzz/addressbook.dict \
	  -artifact_prefix=$(CURDIR)/build-fuzz/findings/ \
	  -print_final_stats=1 $(CURDIR)/build-fuzz/corpus

windows:
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows -j $(JOBS) --target addressbook addressbook-convert \
	  win32_console_test win32_codepage_dump

# The end-to-end tests of the Linux test binary, pointed at the .exe. Tests
# that need a POSIX-only fault or a pseudo-terminal skip themselves.
WINE_TESTS = Program.*:Export*:Pipe.*:Locale.*:Terminal.*:Convert*:*WineConsole.*:WineExport.*:WineConsoleEvent.*:WineCodec.*:BookFile*
# The workbook the .exe writes, read back by openpyxl.
WINE_TESTS := $(WINE_TESTS):Workbook.*
WINE_ENV = WINEPREFIX=$(CURDIR)/build-windows/wine WINEDEBUG=-all

test-windows: windows build-test
	# One wineserver for the whole run, started first: one that a test's
	# wine starts keeps that test's error pipe open until it exits, seconds
	# after the program, and so on for every test after it.
	$(WINE_ENV) wineserver -k 2>/dev/null || true
	mkdir -p build-windows/wine
	$(WINE_ENV) wineserver -p
	$(WINE_ENV) wineboot --init
	status=0; $(WINE_ENV) ADDRESSBOOK_WINE_EXE=$(CURDIR)/build-windows/addressbook.exe \
	  ADDRESSBOOK_WINE_CODEPAGE_DUMP=$(CURDIR)/build-windows/win32_codepage_dump.exe \
	  ./build-test/tests/addressbook_tests --gtest_filter='$(WINE_TESTS)' || status=$$?; \
	  $(WINE_ENV) wineserver -k; exit $$status

clean:
	rm -rf build-windows build build-test build-asan build-fuzz
