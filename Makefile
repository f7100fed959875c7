# The two everyday commands, and the builds behind them.
#
#   make run    build the program in build/ and start it here
#               (build/addressbook-convert is built beside it); quietly,
#               so that the menu comes first. FILE=通讯录.dat opens that
#               record file; ARGS='-e gbk 通讯录.dat' passes any arguments
#   make test   build and run every test, plainly and under ASan + UBSan
#   make bench  time the Release build on a long scripted run
#   make fuzz   fuzz the command loop, the converter and its readers, for FUZZ_SECONDS
#               seconds each (clang)
#   make install        install both programs in $(DESTDIR)$(PREFIX)/bin,
#                       their manual pages in $(DESTDIR)$(PREFIX)/share/man
#   make uninstall      remove what make install put there
#   make package        build the Debian package dist/addressbook_VERSION_ARCH.deb
#   make windows        cross-build build-windows/addressbook.exe and
#                       addressbook-convert.exe (MinGW-w64), with a static
#                       libxlsxwriter built from Debian's source on the way,
#                       and the same for 32-bit Windows in build-windows-i686/
#   make package-windows  the zip for Windows users,
#                       dist/addressbook-VERSION-windows.zip
#   make test-windows   run the end-to-end tests on that .exe under Wine
#   make static         build-static/: both programs fully static (glibc)
#   make musl           build-musl/addressbook, statically against musl
#   make ci-clang, ci-i686, ci-qemu, ci-musl, ci-static, ci-windows-i686
#                       the jobs of the CI matrix (.ci/run), one each

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: run build build-test test test-plain test-sanitize bench fuzz windows \
  test-windows clean install uninstall package package-windows static musl ci-clang ci-i686 \
  ci-qemu ci-musl ci-static ci-windows-i686

run:
	@$(MAKE) --no-print-directory build >/dev/null
	@./build/addressbook $(ARGS) $(if $(FILE),'$(FILE)')

# The programs alone: no test is built, so GoogleTest need not be there.
build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX='$(PREFIX)' $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target addressbook addressbook-convert

# DESTDIR, when set, is put before PREFIX, as staged installs expect. The
# converter looks for its catalogue under PREFIX, where it is installed.
install: build
	DESTDIR='$(DESTDIR)' cmake --install build --prefix '$(PREFIX)'

# Removes every file that build/install_manifest.txt lists (the last
# install from build/, its paths without DESTDIR), and nothing else. Give
# the same DESTDIR as to make install.
uninstall:
	@test -f build/install_manifest.txt || \
	  { echo "make uninstall: nothing was installed from build/" >&2; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -fv -- '$(DESTDIR)'"$$f"; done < build/install_manifest.txt

# The Debian package, built by dpkg-buildpackage from a copy of the tree
# in build-deb/src, so that what it leaves beside its source (the .deb,
# .buildinfo, .changes) stays inside the tree; the .deb goes to dist/.
package:
	rm -rf build-deb
	mkdir -p build-deb/src dist
	tar -cf - --exclude=./.git --exclude=./build --exclude='./build-*' \
	  --exclude=./dist --exclude=./file.txt . | tar -xf - -C build-deb/src
	cd build-deb/src && dpkg-buildpackage -us -uc -b
	mv build-deb/addressbook_*.deb dist/

test: test-plain test-sanitize

build-test:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DADDRESSBOOK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-test -j $(JOBS)

# Each ends with the tests that skipped themselves, and why (a tool that
# is not installed); under CI=true such a test fails instead.
test-plain: build-test
	status=0; cd build-test && ctest --output-on-failure -j $(JOBS) || status=$$?; \
	  cd .. && tools/skipped_tests.sh build-test; exit $$status

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DADDRESSBOOK_WERROR=ON \
	  -DADDRESSBOOK_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)
	status=0; cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) || status=$$?; \
	  cd .. && tools/skipped_tests.sh build-asan; exit $$status

bench: build
	cmake --build build -j $(JOBS) --target addressbook_bench addressbook_baseline addressbook_model
	./build/addressbook_bench ./build/addressbook ./build/addressbook_baseline ./build/addressbook_model
	cmake --build build -j $(JOBS) --target addressbook_convert_bench
	./build/addressbook_convert_bench ./build/addressbook-convert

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
	cmake --build build-fuzz -j $(JOBS) --target fuzz_convert
	mkdir -p build-fuzz/corpus-convert
	cp fuzz/corpus-convert/* build-fuzz/corpus-convert/
	./build-fuzz/fuzz_convert -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(CURDIR)/build-fuzz/findings/ \
	  -print_final_stats=1 $(CURDIR)/build-fuzz/corpus-convert
	cmake --build build-fuzz -j $(JOBS) --target fuzz_import
	mkdir -p build-fuzz/corpus-import
	cp fuzz/corpus-import/* build-fuzz/corpus-import/
	./build-fuzz/fuzz_import -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 \
	  -artifact_prefix=$(CURDIR)/build-fuzz/findings/ \
	  -print_final_stats=1 $(CURDIR)/build-fuzz/corpus-import

windows:
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows -j $(JOBS) --target addressbook addressbook-convert \
	  win32_console_test win32_codepage_dump
	cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows-i686 -j $(JOBS) --target addressbook addressbook-convert \
	  win32_console_test win32_codepage_dump

# The version is the one the Windows build was configured with.
package-windows: windows
	version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt) && \
	  tools/windows_zip.sh "$$version" "dist/addressbook-$$version-windows.zip"

# The end-to-end tests of the Linux test binary, pointed at the .exe. Tests
# that need a POSIX-only fault or a pseudo-terminal skip themselves.
WINE_TESTS = Program.*:WineZip.*:Export*:Pipe.*:Locale.*:Terminal.*:Convert*:*WineConsole.*:WineExport.*:WineConsoleEvent.*:WineCodec.*:BookFile*
# The workbook the .exe writes, read back by openpyxl.
WINE_TESTS := $(WINE_TESTS):Workbook.*:WineBinary.*
# The sync, run again and again on the same directory.
WINE_TESTS := $(WINE_TESTS):Sync.*:SyncStory*
WINE_ENV = WINEPREFIX=$(CURDIR)/build-windows/wine WINEDEBUG=-all

test-windows: package-windows build-test
	# One wineserver for the whole run, started first: one that a test's
	# wine starts keeps that test's error pipe open until it exits, seconds
	# after the program, and so on for every test after it.
	$(WINE_ENV) wineserver -k 2>/dev/null || true
	# A fresh prefix each run: one made before wine32 was installed lacks
	# its 32-bit half, and one from an earlier run may hold its state.
	rm -rf build-windows/wine && mkdir -p build-windows/wine
	$(WINE_ENV) wineserver -p
	$(WINE_ENV) wineboot --init
	status=0; $(WINE_ENV) ADDRESSBOOK_WINE_EXE=$(CURDIR)/build-windows/addressbook.exe \
	  ADDRESSBOOK_WINE_CODEPAGE_DUMP=$(CURDIR)/build-windows/win32_codepage_dump.exe \
	  ./build-test/tests/addressbook_tests --gtest_filter='$(WINE_TESTS)' || status=$$?; \
	  $(WINE_ENV) wineserver -k; exit $$status

# ---- Other builds, and the CI matrix ----

# Fully static with glibc: libxlsxwriter built from its Debian source as
# for Windows (Debian ships no archive of it) against zlib1g-dev's.
static:
	cmake -S . -B build-static -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_WERROR=ON \
	  -DADDRESSBOOK_STATIC=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-static -j $(JOBS)

# The address book against musl (musl-tools): it needs the C library alone.
musl:
	cmake -S . -B build-musl -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_WERROR=ON -DADDRESSBOOK_TESTS=OFF \
	  -DADDRESSBOOK_CONVERT=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-musl -j $(JOBS) --target addressbook

# The plain suite in a GBK locale (made with localedef) on two
# processors, as someone in such an environment would run it: the tools
# that are not ours must still read our UTF-8, and nothing may sort by
# the locale's collation.
.PHONY: ci-gbk
ci-gbk: build-test
	mkdir -p build-test/locales
	localedef -i zh_CN -f GBK build-test/locales/zh_CN.GBK
	cd build-test && LOCPATH=$(CURDIR)/build-test/locales LC_ALL=zh_CN.GBK \
	  taskset -c 0,1 ctest --output-on-failure -j 2

# The whole suite built with clang.
ci-clang:
	cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADDRESSBOOK_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS) >/dev/null
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

# i686 Linux, built with the plain configure (no toolchain file: the
# libraries are found for the compiler's architecture), and the whole
# suite, its test binary i686 too, run through the kernel's 32-bit support.
I686 = -DCMAKE_C_COMPILER=i686-linux-gnu-gcc -DCMAKE_CXX_COMPILER=i686-linux-gnu-g++
ci-i686:
	cmake -S . -B build-i686-plain $(I686) -DADDRESSBOOK_TESTS=OFF >/dev/null
	cmake --build build-i686-plain -j $(JOBS) --target addressbook addressbook-convert
	cmake -S . -B build-i686 $(I686) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DADDRESSBOOK_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-i686 -j $(JOBS)
	cd build-i686 && ctest --output-on-failure -j $(JOBS)

# aarch64 and s390x (big-endian) under qemu-user: static builds, their
# encoding tables compared byte for byte with the native ones, and the
# native test binary's end-to-end tests (the reference runs, GBK, the
# converter's fixtures) run on them. CROSS_PREFIX_PATH: where else to
# look for an architecture's zlib.
QEMU_ARCHES = aarch64 s390x
# Less the tests that start a program through the shell or by themselves,
# which know no runner (two address books at once, the input changed while
# the converter writes, a catalogue mounted for the converter).
QEMU_TESTS = Program.*:Locale.*:Pipe.*:BookFile*:Convert*:-*Wine*:Convert.NothingOfTheCLibrarysConverterIsUsed:ConvertOutput.AFullStandardOutputIsAnError:ConvertErrors.AnInputCutShortWhileItIsReadEndsTheRunCleanly:BookFileHeld.*:ConvertErrors.AnInputChangedOnceCheckedIsNeverSeen:ConvertLanguage.AnInstalledLocaleReadsTheInstalledCatalogue
CROSS_PREFIX_PATH ?=
ci-qemu: build-test
	./build-test/gb_table_dump > build-test/gb_tables.txt
	set -e; for arch in $(QEMU_ARCHES); do \
	  CMAKE_PREFIX_PATH='$(CROSS_PREFIX_PATH)' cmake -S . -B build-$$arch -DCMAKE_BUILD_TYPE=Release -DADDRESSBOOK_WERROR=ON \
	    -DCMAKE_C_COMPILER=$$arch-linux-gnu-gcc -DCMAKE_CXX_COMPILER=$$arch-linux-gnu-g++ \
	    -DADDRESSBOOK_STATIC=ON -DADDRESSBOOK_TESTS=OFF \
	    -DCMAKE_PREFIX_PATH='$(CROSS_PREFIX_PATH)' $(CMAKE_FLAGS) >/dev/null; \
	  cmake --build build-$$arch -j $(JOBS) --target addressbook addressbook-convert gb_table_dump; \
	  qemu-$$arch build-$$arch/gb_table_dump > build-$$arch/gb_tables.txt; \
	  cmp build-test/gb_tables.txt build-$$arch/gb_tables.txt; \
	  echo "$$arch: the encoding tables are the native ones"; \
	  ADDRESSBOOK_TEST_RUNNER=qemu-$$arch \
	    ADDRESSBOOK_TEST_BIN=$(CURDIR)/build-$$arch/addressbook \
	    ADDRESSBOOK_TEST_CONVERT_BIN=$(CURDIR)/build-$$arch/addressbook-convert \
	    ./build-test/tests/addressbook_tests --gtest_filter='$(QEMU_TESTS)'; \
	done

# The musl address book under the native test binary.
MUSL_TESTS = Program.*:Locale.*:Pipe.*:Terminal.*:BookFile*:Export*:Replace*:-*Wine*
ci-musl: musl build-test
	ADDRESSBOOK_TEST_BIN=$(CURDIR)/build-musl/addressbook \
	  ./build-test/tests/addressbook_tests --gtest_filter='$(MUSL_TESTS)'

# The static pair and the whole suite on it.
ci-static: static
	cd build-static && ctest --output-on-failure -j $(JOBS)

# The i686 Windows pair ("make windows" builds it into build-windows-i686/)
# under Wine, with wine32 installed.
WINE_I686_ENV = WINEPREFIX=$(CURDIR)/build-windows-i686/wine WINEDEBUG=-all
ci-windows-i686: build-test
	@test -f build-windows-i686/addressbook.exe -a -f build-windows-i686/addressbook-convert.exe || \
	  { echo "ci-windows-i686: no build-windows-i686/addressbook.exe and addressbook-convert.exe;" \
	    "make windows builds them once the i686 Windows build is there"; exit 1; }
	$(WINE_I686_ENV) wineserver -k 2>/dev/null || true
	rm -rf build-windows-i686/wine && mkdir -p build-windows-i686/wine
	$(WINE_I686_ENV) wineserver -p
	$(WINE_I686_ENV) wineboot --init
	status=0; $(WINE_I686_ENV) ADDRESSBOOK_WINE_EXE=$(CURDIR)/build-windows-i686/addressbook.exe \
	  ADDRESSBOOK_WINE_CODEPAGE_DUMP=$(CURDIR)/build-windows-i686/win32_codepage_dump.exe \
	  ./build-test/tests/addressbook_tests --gtest_filter='$(WINE_TESTS)' || status=$$?; \
	  $(WINE_I686_ENV) wineserver -k; exit $$status

clean:
	rm -rf build-windows build-windows-i686 build-windows-zip build build-test build-asan \
	  build-fuzz build-deb dist build-static build-musl build-clang build-i686 build-i686-plain \
	  build-aarch64 build-s390x
